// velnomar-devtool image-layout: reads an image with the image reader and
// prints its region map, one region a line as "<start LSN> <sectors> <kind>",
// then each problem the layout validation finds, one a line. Exit 0 when there
// is no problem, 1 otherwise (also when the image cannot be read).
//
// The kind is the span kind for a raw span ("FileSystemArea", "TrackArea" …),
// the record's name for a typed region ("MasterToc", "AreaToc" …, a master text
// with its copy and channel), and "Bytes/<kind>" or "BytesWithPadding" for
// regions built in memory.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "devtool.h"
#include "sacd/layout/image_reader.h"
#include "sacd/layout/layout.h"
#include "sacd/layout/layout_validation.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kImageLayoutName = "image-layout";

std::string kind_text(const sacd::Region& r) {
  if (auto* s = std::get_if<sacd::region::SourceSpan>(&r)) return std::string(sacd::span_kind_name(s->kind));
  if (auto* b = std::get_if<sacd::region::Bytes>(&r)) return "Bytes/" + std::string(sacd::span_kind_name(b->kind));
  if (auto* t = std::get_if<sacd::region::MasterText>(&r))
    return fmt::format("MasterText copy {} channel {}", t->copy, t->channel);
  return std::string(sacd::region_variant_name(r));
}

int run_image_layout(const Args& args) {
  if (args.size() != 1 || args[0].starts_with("--")) return usage_error(kImageLayoutName, "one image path is needed");
  auto disc = sacd::read_image(args[0]);
  if (!disc) {
    std::fprintf(stderr, "velnomar-devtool %s: %s\n", kImageLayoutName, disc.error().text().c_str());
    return 1;
  }
  const sacd::DiscLayout layout = sacd::compile_region_map(*disc);
  const auto starts = sacd::region_start_lsns(layout.regions);
  std::string out;
  for (std::size_t i = 0; i < layout.regions.size(); ++i)
    out += fmt::format("{} {} {}\n", starts[i], sacd::region_sectors(layout.regions[i]), kind_text(layout.regions[i]));
  const auto problems = sacd::validate_layout(layout.regions);
  for (const std::string& p : problems) out += p + "\n";
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) return 1;
  return problems.empty() ? 0 : 1;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(kImageLayoutName, "<image>", run_image_layout);

}  // namespace velnomar::devtool

// conform-source: builds the conformance views of a DSF or DSDIFF file (with
// --em also the Edited Master as the Edited Master reader gives it), runs the
// rules on source files in table order and prints what conform prints.
// Exit 0 when no rule failed, 1 when one did, 2 for a file that is neither DSF
// nor DSDIFF, a file that cannot be read or an Edited Master the reader refuses.
#include <cstdio>
#include <optional>
#include <string>

#include "conform_print.h"
#include "devtool.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/conformance/rule.h"
#include "sacd/conformance/source_views.h"
#include "sacd/fs/byte_source.h"

namespace velnomar::devtool {
namespace {

int refuse_source(const std::string& message) {
  std::fprintf(stderr, "velnomar-devtool conform-source: %s\n", message.c_str());
  return 2;
}

int conform_source(const Args& args) {
  constexpr const char* kName = "conform-source";
  using namespace sacd::conformance;
  bool em = false;
  std::optional<std::string> path;
  for (const std::string& a : args) {
    if (a == "--em") {
      em = true;
    } else if (a.starts_with("--") || path) {
      return usage_error(kName, "unexpected argument " + a);
    } else {
      path = a;
    }
  }
  if (!path) return usage_error(kName, "expected <file>");
  auto source = sacd::ByteSource::open_file(*path);
  if (!source) return refuse_source(*path + ": " + source.error().text());
  auto views = build_source_views(*source);
  if (!views) return refuse_source(*path + ": " + views.error().text());
  if (!*views) return refuse_source(*path + ": neither a DSF nor a DSDIFF file");
  if (em) {
    auto master = sacd::audio::read_edited_master(*path);
    if (!master) return refuse_source(*path + ": " + master.error().text());
    (*views)->edit_master = std::move(*master);
  }
  return print_verdicts(run_conformance_rules((*views)->subject(), kFirstSourceRule, kLastSourceRule));
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("conform-source", "[--em] <file>", conform_source);

}  // namespace velnomar::devtool

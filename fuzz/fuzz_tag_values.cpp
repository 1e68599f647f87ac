// Tag value parsers, output-name masks, safe file names and the version text on
// arbitrary bytes: no crash, and the promises callers rely on — a parsed genre
// is a valid code, a parsed date exists, a file name is one safe, non-empty
// component of bounded length.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sacd/desktop/names.h"
#include "sacd/desktop/version.h"
#include "velnomar/project/tag_values.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_file_name(const std::string& name) {
  require(!name.empty());
  require(name.size() <= sacd::desktop::kMaxNameBytes + 1);  // + the reserved-name "_"
  for (char c : name) {
    require(static_cast<unsigned char>(c) >= 0x20);
    require(std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos);
  }
  require(name.back() != ' ' && name.back() != '.' && name.front() != ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pr = velnomar::project;
  namespace desk = sacd::desktop;
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (auto g = pr::parse_genre_pair(text)) require((g->table == 1 && g->index >= 1 && g->index <= 29) ||
                                                   (g->table == 2 && g->index != 0));
  require(pr::parse_genre_list(text).size() <= 4);
  if (auto i = pr::general_genre_by_name(text)) require(*i >= 1 && *i <= 29);
  pr::parse_spec_version_text(text);
  if (auto d = pr::parse_disc_date_text(text)) {
    require(d->year >= 1 && d->month <= 12 && d->day <= 31);
    require(d->month != 0 || d->day == 0);
  }

  check_file_name(desk::sanitize_file_name(text));
  // The first byte picks which tokens have values; the rest is the mask.
  desk::MaskValues values;
  const std::uint8_t pick = size > 0 ? data[0] : 0;
  for (std::size_t i = 0; i < 8; ++i)
    if (pick & (1u << i)) values.values[i] = text.substr(0, std::min<std::size_t>(size, 300));
  const std::string name = desk::render_mask(size > 0 ? text.substr(1) : text, values);
  if (name != "disc") check_file_name(name);

  if (auto v = desk::parse_version_triple(text)) require(v->major <= 999999 && v->minor <= 999999 && v->patch <= 999999);
  return 0;
}

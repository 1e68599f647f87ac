// velnomar-devtool tag-value genre-pair|genre-list|genre-name|spec-version|disc-date <text>
//   Prints what the tag import makes of one tag value: "1/5", "1/5;2/7", "23",
//   "1 30", "2004 4 7", or "none" when the text gives nothing.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "velnomar/project/tag_values.h"

namespace velnomar::devtool {
namespace {

namespace pr = velnomar::project;

// Converts one text by the parser its kind selects and prints the result as short plain text. Each
// branch writes to the same string only when its parser returns something, so a string still empty
// at the end means no result and prints as "none", also with exit code 0. An unknown kind is
// refused before anything is printed.
std::string genre_text(const pr::Genre& g) { return std::to_string(g.table) + "/" + std::to_string(g.index); }

int run_tag_value(const Args& args) {
  if (args.size() != 2) return usage_error("tag-value", "expected a kind and one text");
  const std::string& kind = args[0];
  const std::string& text = args[1];
  std::string out;
  if (kind == "genre-pair") {
    if (auto g = pr::parse_genre_pair(text)) out = genre_text(*g);
  } else if (kind == "genre-list") {
    for (const auto& g : pr::parse_genre_list(text)) {
      // The separator goes in only before a second or later genre, so an empty list leaves out
      // empty.
      if (!out.empty()) out += ';';
      out += genre_text(g);
    }
  } else if (kind == "genre-name") {
    // Tests whether an index came back, not its value, so index 0 prints "0".
    if (auto i = pr::general_genre_by_name(text)) out = std::to_string(*i);
  } else if (kind == "spec-version") {
    if (auto v = pr::parse_spec_version_text(text)) out = std::to_string(v->major) + " " + std::to_string(v->minor);
  } else if (kind == "disc-date") {
    if (auto d = pr::parse_disc_date_text(text))
      out = std::to_string(d->year) + " " + std::to_string(d->month) + " " + std::to_string(d->day);
  } else {
    return usage_error("tag-value", "unknown kind " + kind);
  }
  std::printf("%s\n", out.empty() ? "none" : out.c_str());
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("tag-value", "genre-pair|genre-list|genre-name|spec-version|disc-date <text>",
                         run_tag_value);

}  // namespace velnomar::devtool

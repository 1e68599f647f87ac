// What the project and the audio issue texts share: a template pair and the
// list of values that fills it, with the track and area values both use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velnomar/project/issue_text.h"

namespace velnomar::project::detail {

// A count as its decimal digits.
inline std::string number(std::uint64_t n) { return std::to_string(n); }

// One literal template in both languages.
struct Texts {
  std::string_view en, ru;
  std::string_view in(Lang lang) const { return lang == Lang::Russian ? ru : en; }
};

class IssueArgs {
 public:
  IssueArgs(Lang lang, std::span<const AreaKind> area_kinds) : lang_(lang), area_kinds_(area_kinds) {}

  std::vector<messages::MessageArg>& args() { return args_; }
  Lang lang() const { return lang_; }

  void add(std::string_view name, std::string value) { args_.push_back({std::string(name), std::move(value)}); }
  void add_track(std::uint64_t track) { add("track", messages::one_based_text(track)); }
  // "{area}" and "{Area}".
  void add_area(std::uint64_t area) {
    add("area", area_name_text(area_kinds_, lang_, area));
    add("Area", area_name_capitalised(area_kinds_, lang_, area));
  }

 private:
  Lang lang_;
  std::span<const AreaKind> area_kinds_;
  std::vector<messages::MessageArg> args_;
};

}  // namespace velnomar::project::detail

// Small helpers shared by the self-check's stages.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd/layout/layout.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::build {

// Progress counts stop at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// The record of the first region of kind `R` (sacd::region::AreaToc, Trl1, ...), or null.
template <typename R>
const decltype(R::record)* first_record(const std::vector<sacd::Region>& regions) {
  for (const sacd::Region& r : regions) {
    if (const auto* found = std::get_if<R>(&r)) return &found->record;
  }
  return nullptr;
}

inline BuildError read_back(const char* what) { return build_error::ReadBackFailed{what}; }

// The image could not be read back at the self-check step `what`: the one
// failure of every read of the image the self-check makes.
inline BuildError unread_image(std::string_view what, std::string_view cause) {
  return build_error::ReadBackUnreadable{{std::string(what) + ": " + std::string(cause)}};
}

}  // namespace velnomar::build

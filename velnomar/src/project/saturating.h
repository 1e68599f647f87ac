// The saturating sum the project's size measures and checks share (not public).
#pragma once

#include <cstdint>
#include <limits>

namespace velnomar::project {

inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// a + b, or kU64Max where the sum would not fit.
inline std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kU64Max : r;
}

}  // namespace velnomar::project

// Small helpers shared by the self-check's stages.
#pragma once

#include <cstdint>
#include <limits>

#include "velnomar/build_error/build_error.h"

namespace velnomar::build {

// Progress counts stop at the largest value instead of wrapping.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

inline BuildError read_back(const char* what) { return build_error::ReadBackFailed{what}; }

}  // namespace velnomar::build

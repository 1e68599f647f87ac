// Whether a run of bytes is all zero, compared a block at a time: the readers
// of images ask it of every sector they pass.
#pragma once

#include <cstdint>
#include <cstring>

#include "sacd/base/bytes.h"

namespace sacd {

// True for an empty view too.
inline bool is_all_zero(ByteView v) {
  static constexpr std::uint8_t kZeros[256] = {};
  while (v.size() >= sizeof kZeros) {
    if (std::memcmp(v.data(), kZeros, sizeof kZeros) != 0) return false;
    v = v.subspan(sizeof kZeros);
  }
  return v.empty() || std::memcmp(v.data(), kZeros, v.size()) == 0;
}

}  // namespace sacd

// Chunk ids and sizes as the DSDIFF-family readers handle them: ids compared
// as raw bytes, sizes padded to even and summed with saturation, never wrapping.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include "sacd/base/checked.h"

namespace sacd::audio::chunk {

inline bool is(const std::array<std::uint8_t, 4>& id, const char (&text)[5]) {
  return std::memcmp(id.data(), text, 4) == 0;
}
// A chunk's size rounded up to even.
inline std::uint64_t padded(std::uint64_t size) { return saturating_add(size, size & 1); }

}  // namespace sacd::audio::chunk

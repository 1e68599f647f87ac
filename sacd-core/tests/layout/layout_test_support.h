// What the layout tests share: the sector size and blank signed structures.
#pragma once

#include <cstdint>
#include <cstring>

#include "sacd/base/bytes.h"

namespace sacd::layout_test {

inline constexpr std::uint64_t S = 2048;

// `len` zero bytes that start with the 8-byte signature `sig`.
inline Bytes signed_blank(const char* sig, std::size_t len = S) {
  Bytes b(len, 0);
  std::memcpy(b.data(), sig, 8);
  return b;
}

}  // namespace sacd::layout_test

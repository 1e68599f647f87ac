// Renormalisation of every arithmetic-coder interval width 1..4095 at once,
// shared by the decoder and the frame writer. Entry x holds the number of
// doublings that bring x to 2048..4095 (bits 0..3), the width after them
// (bits 8..19) and that width's split multiplier (w >> 8) | ((w >> 7) & 1)
// (bits 20..23). One look-up per width keeps the count of leading zeros and the
// shifts off the coders' serial chains; the doublings sit in the low bits so
// that the entry itself serves as a shift count.
#pragma once

#include <cstdint>

namespace dst::detail {

struct WidthTable {
  std::uint32_t v[4096];
};

constexpr WidthTable make_width_table() {
  WidthTable t{};
  for (std::uint32_t x = 1; x < 4096; ++x) {
    std::uint32_t w = x;
    std::uint32_t shift = 0;
    while (w < 2048) {
      w <<= 1;
      ++shift;
    }
    t.v[x] = shift | (w << 8) | (((w >> 8) | ((w >> 7) & 1u)) << 20);
  }
  return t;
}

inline constexpr WidthTable kWidths = make_width_table();

}  // namespace dst::detail

// The arithmetic coder's inner step, shared by dst_ac_encode_bits and the frame
// writer so that both produce exactly the same bits.
#pragma once

#include <cstdint>

#include "dst/arith.h"

namespace dst::detail {

struct ArithEncoder {
  std::uint32_t a;
  std::uint32_t c;
  std::uint32_t pending;

  // State after coding the implicit leading 0 bit of probability p0 from
  // A = 4095: the bit takes the lower part, width 4095 - 15 * p0.
  void start(std::uint32_t p0) {
    a = 4095 - 15 * p0;
    c = 0;
    pending = 0;
  }

  void emit(BitWriter& w, std::uint32_t bit) {
    bitwriter_put(w, bit);
    for (; pending > 0; --pending) bitwriter_put(w, bit ^ 1u);
  }

  void encode(BitWriter& w, std::uint32_t bit, std::uint32_t p) {
    const std::uint32_t ap = ((a >> 8) | ((a >> 7) & 1u)) * p;
    if (bit) {
      c += a - ap;
      a = ap;
    } else {
      a -= ap;
    }
    while (a < 2048) {
      if ((c & 6144u) == 2048u) {
        c &= ~2048u;
        ++pending;
      } else {
        emit(w, (c >> 12) & 1u);
        c &= 4095u;
      }
      a <<= 1;
      c <<= 1;
    }
  }

  // Two final bits (after any pending ones) that pin a value inside the interval.
  void finish(BitWriter& w) {
    const std::uint32_t v = (c <= 4096 && 4096 < c + a) ? 4096u : c + 2047u;
    emit(w, (v >> 12) & 1u);
    bitwriter_put(w, (v >> 11) & 1u);
  }
};

}  // namespace dst::detail

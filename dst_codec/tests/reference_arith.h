// The arithmetic decoding procedure written out step by step, one bit at a time:
// A = 4095, C = the 12 code bits after the first (which is skipped), then per
// symbol the interval split and the renormalisation. The slow reference the
// tests hold the coder and the frame decoder to.
#pragma once

#include <cstdint>

namespace dst_test {

class ReferenceArithDecoder {
 public:
  // The code that begins at bit `start` of `code`, which holds `total_bits` bits;
  // bits past the end read as 0.
  ReferenceArithDecoder(const std::uint8_t* code, std::uint64_t total_bits, std::uint64_t start)
      : code_(code), total_(total_bits), pos_(start + 1) {
    for (int i = 0; i < 12; ++i) c_ = (c_ << 1) | next();
  }

  // The next symbol (0 or 1), coded with `p` (1..128, in 256ths) as its probability of 1.
  std::uint32_t symbol(std::uint32_t p) {
    const std::uint32_t q = p * ((a_ >> 8) | ((a_ >> 7) & 1u));
    std::uint32_t out;
    if (c_ < a_ - q) {
      a_ -= q;
      out = 0;
    } else {
      c_ -= a_ - q;
      a_ = q;
      out = 1;
    }
    while (a_ < 2048) {
      a_ <<= 1;
      c_ = ((c_ << 1) & 4095u) | next();
    }
    return out;
  }

 private:
  std::uint32_t next() {
    const std::uint32_t b = pos_ < total_ ? (code_[pos_ / 8] >> (7 - pos_ % 8)) & 1u : 0u;
    ++pos_;
    return b;
  }

  const std::uint8_t* code_;
  std::uint64_t total_;
  std::uint64_t pos_;
  std::uint32_t a_ = 4095;
  std::uint32_t c_ = 0;
};

}  // namespace dst_test

// The arithmetic coder of DST frames and the bit writer it shares with the
// frame writer.
//
// The coder has a 12-bit interval width A (2048..4095 after renormalisation), a
// low end C below 8192 and a count of pending (carry-undecided) bits. A bit of 1
// takes the upper part of the interval, of width ((A >> 8) | ((A >> 7) & 1)) * p
// where p (1..128) is its probability in 256ths; a 0 bit takes the rest.
#pragma once

#include <cstdint>

namespace dst {

// Bits are stored most significant first: bit position i is bit 7 - (i mod 8) of
// byte i / 8. A write at the capacity sets the overflow flag; from then on
// nothing is written at all, and the flag is never cleared by a writer routine.
struct BitWriter {
  std::uint8_t* buffer;
  std::uint32_t capacity;  // in bits
  std::uint32_t position;  // next bit
  std::uint8_t overflow;   // 0 or 1
};

inline void bitwriter_put(BitWriter& w, std::uint32_t bit) {
  if (w.overflow) return;
  if (w.position >= w.capacity) {
    w.overflow = 1;
    return;
  }
  const std::uint32_t byte = w.position >> 3;
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (w.position & 7));
  w.buffer[byte] = static_cast<std::uint8_t>(bit ? (w.buffer[byte] | mask) : (w.buffer[byte] & ~mask));
  ++w.position;
}

// Appends the `bits` low bits of `value`, most significant first.
inline void bitwriter_put_bits(BitWriter& w, std::uint32_t value, std::uint32_t bits) {
  while (bits > 0) {
    --bits;
    bitwriter_put(w, (value >> bits) & 1u);
  }
}

// Appends the arithmetic code of `count` bits (bytes 0/1) with their
// probabilities (bytes 1..128), preceded by the implicit leading 0 bit of
// probability `leading_probability` (1..128), then terminates the code. Returns
// `writer`. Invalid arguments leave the writer untouched (see the .cpp); a full
// buffer shows as the writer's overflow flag.
BitWriter* dst_ac_encode_bits(BitWriter* writer, const std::uint8_t* bits, const std::uint8_t* probabilities,
                              std::int32_t count, std::int32_t leading_probability);

// Probability (1..128) of the leading implicit bit of a frame: the 7 low bits of
// filter 0's coefficient 0 in reversed order, plus 1.
inline std::uint32_t dst_leading_probability(std::int32_t coef0) {
  const std::uint32_t v = static_cast<std::uint32_t>(coef0) & 0x7Fu;
  std::uint32_t r = 0;
  for (int b = 0; b < 7; ++b) r |= ((v >> b) & 1u) << (6 - b);
  return r + 1;
}

}  // namespace dst

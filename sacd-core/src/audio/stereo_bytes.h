// Stereo byte interleaving, the inner loop of reading plain DSD and of packing
// it: 16 bytes of each channel at a time where SSE2 is there (every x86-64),
// byte by byte for the rest and elsewhere. The results equal the byte loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sacd::audio::stereo {

// Every byte with its bit order reversed (bit 0 becomes bit 7).
inline constexpr std::array<std::uint8_t, 256> kBitReversed = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned r = 0;
    for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
    t[v] = static_cast<std::uint8_t>(r);
  }
  return t;
}();

#if defined(__SSE2__)
// Swaps the bit groups of width Shift selected by High with their neighbours, in every byte.
template <int Shift, std::uint8_t High>
__m128i swap_bit_groups(__m128i x) {
  const __m128i high = _mm_set1_epi8(static_cast<char>(High));
  return _mm_or_si128(_mm_srli_epi16(_mm_and_si128(x, high), Shift), _mm_slli_epi16(_mm_andnot_si128(high, x), Shift));
}
// kBitReversed on 16 bytes: the nibbles, then the bit pairs, then the bits.
inline __m128i reverse_bits(__m128i v) {
  return swap_bit_groups<1, 0xAA>(swap_bit_groups<2, 0xCC>(swap_bit_groups<4, 0xF0>(v)));
}
inline __m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
#endif

// out[2i] = left[i], out[2i + 1] = right[i] for i < n; with Reverse, each byte
// bit-reversed on the way.
template <bool Reverse>
void interleave(const std::uint8_t* left, const std::uint8_t* right, std::size_t n, std::uint8_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // The whole blocks of 16 end at a point the compiler can see is at most n, so
  // it can bound the byte loop after them (with "i + 16 <= n" it cannot, and
  // g++ -O3 warns that 2 * i could overflow there).
  for (const std::size_t whole = n - n % 16; i < whole; i += 16) {
    __m128i a = load16(left + i);
    __m128i b = load16(right + i);
    if constexpr (Reverse) {
      a = reverse_bits(a);
      b = reverse_bits(b);
    }
    store16(out + 2 * i, _mm_unpacklo_epi8(a, b));
    store16(out + 2 * i + 16, _mm_unpackhi_epi8(a, b));
  }
#endif
  for (; i < n; ++i) {
    out[2 * i] = Reverse ? kBitReversed[left[i]] : left[i];
    out[2 * i + 1] = Reverse ? kBitReversed[right[i]] : right[i];
  }
}

// left[i] = in[2i], right[i] = in[2i + 1] for i < n.
inline void deinterleave(const std::uint8_t* in, std::size_t n, std::uint8_t* left, std::uint8_t* right) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  for (const std::size_t whole = n - n % 16; i < whole; i += 16) {  // as in interleave
    const __m128i v0 = load16(in + 2 * i);
    const __m128i v1 = load16(in + 2 * i + 16);
    store16(left + i, _mm_packus_epi16(_mm_and_si128(v0, low_bytes), _mm_and_si128(v1, low_bytes)));
    store16(right + i, _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8)));
  }
#endif
  for (; i < n; ++i) {
    left[i] = in[2 * i];
    right[i] = in[2 * i + 1];
  }
}

}  // namespace sacd::audio::stereo

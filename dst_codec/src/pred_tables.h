// Look-up tables for the 128-tap prediction, shared by the decoder and the
// frame writer.
//
// The prediction of sample n = 8m + j (byte m of the channel, phase j) is split
// in two:
// - taps 0..7, the 8 newest samples, from the near table indexed by those
//   samples (newest in bit 0);
// - taps 8..127, all from bytes m-1 .. m-16 of the channel, which are complete
//   when byte m starts. far[i-1][B][j] is the contribution of byte m-i holding
//   B at phase j, so one pass of 16 eight-lane look-ups per byte gives this part
//   for all eight phases at once.
// Sample t of a byte (t = 0 its most significant bit) stands at tap 8i + j - 1 - t.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dst::detail {

using FarTaps = std::int16_t[16][256][8];

// Near table from coefficients c[0..7] (zero beyond the order): bit p of the
// index is the sample at tap p. Entries by doubling: setting bit p adds 2 c[p]
// to the entry without it.
inline void build_near_taps(const std::int32_t* c, std::int16_t* near_taps) {
  std::int32_t base = 0;
  for (int p = 0; p < 8; ++p) base -= c[p];
  near_taps[0] = static_cast<std::int16_t>(base);
  for (int p = 0; p < 8; ++p) {
    const std::int32_t step = 2 * c[p];
    for (std::int32_t b = 0; b < (1 << p); ++b) {
      near_taps[b | (1 << p)] = static_cast<std::int16_t>(near_taps[b] + step);
    }
  }
}

// Fills the 256 eight-lane entries of one byte table from its base row (every
// bit 0) by doubling: setting bit p adds step[p][j] to lane j of the entry
// without it.
inline void expand_byte_table(const std::int16_t (*step)[8], const std::int16_t* base, std::int16_t (*t)[8]) {
#if defined(__SSE2__)
  _mm_store_si128(reinterpret_cast<__m128i*>(t[0]), _mm_loadu_si128(reinterpret_cast<const __m128i*>(base)));
  for (int p = 0; p < 8; ++p) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(step[p]));
    for (std::int32_t b = 0; b < (1 << p); ++b) {
      const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(t[b]));
      _mm_store_si128(reinterpret_cast<__m128i*>(t[b | (1 << p)]), _mm_add_epi16(v, d));
    }
  }
#else
  for (int j = 0; j < 8; ++j) t[0][j] = base[j];
  for (int p = 0; p < 8; ++p) {
    for (std::int32_t b = 0; b < (1 << p); ++b) {
      for (int j = 0; j < 8; ++j) t[b | (1 << p)][j] = static_cast<std::int16_t>(t[b][j] + step[p][j]);
    }
  }
#endif
}

// The table of byte m-i (bit p of the byte is sample 7 - p, at tap
// 8i + j + p - 8 for phase j), with the taps from `first_tap` up to 127 that
// lie below `order`; the others count 0. Entries sum at most 8 coefficients of
// at most 256, so 16-bit lanes hold them exactly.
inline void build_byte_table(const std::int32_t* coef, std::int32_t order, std::int32_t i, std::int32_t first_tap,
                             std::int16_t (*t)[8]) {
  alignas(16) std::int16_t step[8][8];  // [p][j]: twice the coefficient that bit p carries
  alignas(16) std::int16_t base[8] = {};
  for (int p = 0; p < 8; ++p) {
    for (int j = 0; j < 8; ++j) {
      const std::int32_t k = 8 * i + j + p - 8;
      const std::int32_t c = k >= first_tap && k < order ? coef[k] : 0;
      step[p][j] = static_cast<std::int16_t>(2 * c);
      base[j] = static_cast<std::int16_t>(base[j] - c);
    }
  }
  expand_byte_table(step, base, t);
}

// Far tables from 128 coefficients (zero beyond the order): bytes m-1 .. m-16,
// taps 8..127; taps below 8 belong to the near table.
inline void build_far_taps(const std::int32_t* coef, std::int16_t (*far)[256][8]) {
  for (std::int32_t i = 1; i <= 16; ++i) build_byte_table(coef, 128, i, 8, far[i - 1]);
}

// The encoder knows every sample in advance, so all 128 taps of byte m's eight
// phases come from the 17 bytes m-16 .. m: all[i] is the table of byte m-i
// (byte m itself holds the samples before each phase).
inline constexpr std::int32_t kByteTables = 17;
inline void build_all_taps(const std::int32_t* coef, std::int32_t order, std::int16_t (*all)[256][8]) {
  for (std::int32_t i = 0; i < kByteTables; ++i) build_byte_table(coef, order, i, 0, all[i]);
}

// Far-tap sums of byte m for its eight phases from the 16 bytes before it
// (prev[0] = byte m-16 .. prev[15] = byte m-1): 16 eight-lane look-ups, added in
// 16 bits in two halves of 8 bytes (each at most 64 taps of 256, so no
// overflow) and then in 32 bits, since the whole sum can reach +-32768.
inline void far_sums(const std::int16_t (*far)[256][8], const std::uint8_t* prev, std::int32_t* out) {
#if defined(__SSE2__)
  auto row = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(far[i - 1][prev[16 - i]])); };
  const __m128i h0 = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(row(1), row(2)), _mm_add_epi16(row(3), row(4))),
                                   _mm_add_epi16(_mm_add_epi16(row(5), row(6)), _mm_add_epi16(row(7), row(8))));
  const __m128i h1 = _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(row(9), row(10)), _mm_add_epi16(row(11), row(12))),
                                   _mm_add_epi16(_mm_add_epi16(row(13), row(14)), _mm_add_epi16(row(15), row(16))));
  const __m128i lo = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(h0, h0), 16),
                                   _mm_srai_epi32(_mm_unpacklo_epi16(h1, h1), 16));
  const __m128i hi = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(h0, h0), 16),
                                   _mm_srai_epi32(_mm_unpackhi_epi16(h1, h1), 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), hi);
#else
  for (int j = 0; j < 8; ++j) out[j] = 0;
  for (int i = 1; i <= 16; ++i) {
    for (int j = 0; j < 8; ++j) out[j] += far[i - 1][prev[16 - i]][j];
  }
#endif
}

}  // namespace dst::detail

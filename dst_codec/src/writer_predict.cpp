// Running a prediction filter over one channel's samples.
//
// The samples are all known in advance, so the whole prediction of each byte's
// eight bit phases (all 128 taps, from the 16 bytes before it and the byte
// itself) is formed at once from byte-indexed eight-lane tables
// (pred_tables.h), and the residual and index of the eight samples follow in
// the same lanes. Only the histogram is counted sample by sample.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "enc_state.h"
#include "frame_writer.h"
#include "pred_tables.h"

namespace dst {
namespace {

constexpr std::uint64_t kInitialHistory = 0xAAAAAAAAAAAAAAAAull;
constexpr std::uint32_t kKeys = kTableEntries * 2;  // histogram cell: index * 2 + residual

// Prediction value from the 16 history bytes (lo: bytes 0..7, hi: bytes 8..15),
// for lookups that do not have the form dst_build_filter_lookup gives.
inline std::int32_t predict(const FilterLookup& t, std::uint64_t lo, std::uint64_t hi) {
  return ((t[0][lo & 0xFF] + t[1][(lo >> 8) & 0xFF]) + (t[2][(lo >> 16) & 0xFF] + t[3][(lo >> 24) & 0xFF])) +
         ((t[4][(lo >> 32) & 0xFF] + t[5][(lo >> 40) & 0xFF]) + (t[6][(lo >> 48) & 0xFF] + t[7][lo >> 56])) +
         ((t[8][hi & 0xFF] + t[9][(hi >> 8) & 0xFF]) + (t[10][(hi >> 16) & 0xFF] + t[11][(hi >> 24) & 0xFF])) +
         ((t[12][(hi >> 32) & 0xFF] + t[13][(hi >> 40) & 0xFF]) + (t[14][(hi >> 48) & 0xFF] + t[15][hi >> 56]));
}

std::uint32_t sample_residual(std::uint32_t sample, std::int32_t p) { return sample ^ (p >= 0 ? 1u : 0u); }
std::uint32_t index_of(std::int32_t p) {
  return std::min<std::uint32_t>(static_cast<std::uint32_t>(p < 0 ? -p : p) >> 3, kTableEntries - 1);
}

// The direct form over the first `count` samples, for lookups of another form.
// With `residual` set, writes the residual and index bytes and counts the
// histogram; returns the residual ones.
std::uint32_t run_direct(const std::uint8_t* samples, const FilterLookup& lookup, std::uint32_t count,
                         std::uint8_t* residual, std::uint8_t* index, std::uint64_t (*histogram)[2]) {
  std::uint32_t total = 0;
  std::uint64_t lo = kInitialHistory;
  std::uint64_t hi = kInitialHistory;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::int32_t p = predict(lookup, lo, hi);
    const std::uint32_t sample = (samples[n >> 3] >> (7 - (n & 7))) & 1u;
    const std::uint32_t r = sample_residual(sample, p);
    if (residual != nullptr) {
      residual[n] = static_cast<std::uint8_t>(r);
      index[n] = static_cast<std::uint8_t>(index_of(p));
      ++histogram[index_of(p)][r];
    }
    total += r;
    hi = (hi << 1) | (lo >> 63);
    lo = (lo << 1) | sample;
  }
  return total;
}

// The channel's bytes after 16 bytes of the initial history, each as the byte
// offset of its entry in a table (16 bytes per entry), so that a look-up needs
// no address arithmetic of its own.
struct Window {
  std::uint32_t offsets[16 + kFrameBytes];
  explicit Window(const std::uint8_t* samples) {
    for (std::uint32_t i = 0; i < 16; ++i) offsets[i] = 0xAAu * 16;
    for (std::uint32_t i = 0; i < kFrameBytes; ++i) offsets[16 + i] = std::uint32_t{samples[i]} * 16;
  }
};

#if defined(__SSE2__)
// Predictions of the eight phases of byte m; w points at byte m (w[-i] is byte
// m-i). The 17 look-ups are added in 16 bits in two groups (taps 0..71 and
// 64..127 at most, so neither can overflow) and the groups with saturation: the
// only sum 16 bits cannot hold is +32768, which predicts 1 and has index 63
// just as 32767 does.
inline __m128i phase_predictions(const std::int16_t (*all)[256][8], const std::uint32_t* w) {
  const auto* base = reinterpret_cast<const char*>(all);
  auto row = [&](int i) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(base + static_cast<std::size_t>(i) * sizeof all[0] + w[-i]));
  };
  __m128i near = row(0);
  for (int i = 1; i <= 8; ++i) near = _mm_add_epi16(near, row(i));
  __m128i far = row(9);
  for (int i = 10; i < detail::kByteTables; ++i) far = _mm_add_epi16(far, row(i));
  return _mm_adds_epi16(near, far);
}

// Residual masks (all ones where the residual is 1) of the eight phases of a
// byte holding `sample_byte`, from their predictions.
inline __m128i residual_masks(__m128i p, std::uint32_t sample_offset) {
  // The offset is the byte times 16: bit 7 - j of the byte is bit 11 - j.
  const __m128i bit = _mm_setr_epi16(2048, 1024, 512, 256, 128, 64, 32, 16);
  const __m128i sample =
      _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<std::int16_t>(sample_offset)), bit), bit);
  const __m128i predicted = _mm_cmpgt_epi16(p, _mm_set1_epi16(-1));
  return _mm_xor_si128(sample, predicted);
}

// min(|p| / 8, 63) per lane; |p| is taken as an unsigned 16-bit value, so
// -32768 gives 4096 before the cap.
inline __m128i table_indexes(__m128i p) {
  const __m128i magnitude = _mm_max_epi16(p, _mm_sub_epi16(_mm_setzero_si128(), p));
  return _mm_min_epi16(_mm_srli_epi16(magnitude, 3), _mm_set1_epi16(kTableEntries - 1));
}

inline std::uint32_t lane_sum(__m128i v) {
  alignas(16) std::uint16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  std::uint32_t s = 0;
  for (std::uint16_t x : lanes) s += x;
  return s;
}
#endif

// Adds the four partial histograms into the caller's.
void add_ways(const std::uint32_t (*ways)[kKeys], std::uint64_t (*histogram)[2]) {
  for (std::uint32_t i = 0; i < kTableEntries; ++i) {
    for (std::uint32_t r = 0; r < 2; ++r) {
      histogram[i][r] += std::uint64_t{ways[0][2 * i + r]} + ways[1][2 * i + r] + ways[2][2 * i + r] + ways[3][2 * i + r];
    }
  }
}

// Residual and index bytes of all 37632 samples, the histogram of samples
// skip..37631 added into `histogram`; returns the residual ones of all samples.
std::uint32_t run_tables(const std::uint8_t* samples, const std::int16_t (*all)[256][8], std::uint8_t* residual,
                         std::uint8_t* index, std::uint64_t (*histogram)[2], std::uint32_t skip) {
  const Window win(samples);
  // Counted in four partial histograms, by sample number mod 4: neighbouring
  // samples often share a cell, and one counter would make every increment
  // wait for the one before it.
  std::uint32_t ways[4][kKeys] = {};
#if defined(__SSE2__)
  // The histogram cell of every sample, counted after the pass.
  alignas(16) std::uint8_t keys[kFrameBits];
  __m128i ones = _mm_setzero_si128();  // per lane at most 4704
  for (std::uint32_t m = 0; m < kFrameBytes; ++m) {
    const std::uint32_t* w = win.offsets + 16 + m;
    // Opaque to the optimiser: it would otherwise carry the 17 offsets from one
    // byte to the next in registers, which costs more moves than the loads.
    asm("" : "+r"(w));
    const __m128i p = phase_predictions(all, w);
    const __m128i res = residual_masks(p, w[0]);
    ones = _mm_sub_epi16(ones, res);
    // Bytes 0..7: the indexes, 8..15: the residuals.
    const __m128i both = _mm_packus_epi16(table_indexes(p), _mm_srli_epi16(res, 15));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(index + 8 * m), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(residual + 8 * m), _mm_srli_si128(both, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(keys + 8 * m),
                     _mm_add_epi8(_mm_add_epi8(both, both), _mm_srli_si128(both, 8)));
  }
  for (std::uint32_t n = 0; n < kFrameBits; n += 4) {
    ++ways[0][keys[n]];
    ++ways[1][keys[n + 1]];
    ++ways[2][keys[n + 2]];
    ++ways[3][keys[n + 3]];
  }
  const std::uint32_t total = lane_sum(ones);
#else
  std::uint32_t total = 0;
  for (std::uint32_t m = 0; m < kFrameBytes; ++m) {
    const std::uint32_t* w = win.offsets + 16 + m;
    for (std::uint32_t j = 0; j < 8; ++j) {
      std::int32_t p = 0;
      for (std::int32_t i = 0; i < detail::kByteTables; ++i) p += all[i][w[-i] / 16][j];
      const std::uint32_t r = sample_residual((w[0] >> (11 - j)) & 1u, p);
      const std::uint32_t x = index_of(p);
      residual[8 * m + j] = static_cast<std::uint8_t>(r);
      index[8 * m + j] = static_cast<std::uint8_t>(x);
      ++ways[j & 3][2 * x + r];
      total += r;
    }
  }
#endif
  // The first `skip` samples stay out of the histogram.
  for (std::uint32_t n = 0; n < skip && n < kFrameBits; ++n) --ways[n & 3][2u * index[n] + residual[n]];
  add_ways(ways, histogram);
  return total;
}

// Residual ones among the first `count` samples (at most 37632); writes nothing.
std::uint32_t count_tables(const std::uint8_t* samples, const std::int16_t (*all)[256][8], std::uint32_t count) {
  const Window win(samples);
  std::uint32_t total = 0;
  const std::uint32_t bytes = (count + 7) / 8;
  for (std::uint32_t m = 0; m < bytes; ++m) {
    const std::uint32_t* w = win.offsets + 16 + m;
    const std::uint32_t phases = std::min<std::uint32_t>(8, count - 8 * m);
#if defined(__SSE2__)
    const __m128i res = residual_masks(phase_predictions(all, w), w[0]);
    const auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(res, _mm_setzero_si128())));
    total += static_cast<std::uint32_t>(std::popcount(lanes & ((1u << phases) - 1u)));
#else
    for (std::uint32_t j = 0; j < phases; ++j) {
      std::int32_t p = 0;
      for (std::int32_t i = 0; i < detail::kByteTables; ++i) p += all[i][w[-i] / 16][j];
      total += sample_residual((w[0] >> (11 - j)) & 1u, p);
    }
#endif
  }
  return total;
}

// The coefficients of a lookup of the form dst_build_filter_lookup gives, or
// false for any other lookup.
bool lookup_coefficients(const FilterLookup& lookup, std::int32_t* coef) {
  // Entry 1 << k of table t differs from entry 0 by twice coefficient 8t + k.
  for (std::uint32_t t = 0; t < 16; ++t) {
    for (std::uint32_t k = 0; k < 8; ++k) coef[8 * t + k] = (lookup[t][1u << k] - lookup[t][0]) / 2;
  }
  FilterLookup again;
  dst_build_filter_lookup(coef, kMaxOrder, again);
  return std::memcmp(again, lookup, sizeof again) == 0;
}

// The byte tables of a lookup's filter, in the thread's working state; null
// when the lookup has another form or there is no working state.
const PredictionTables* lookup_tables(const FilterLookup& lookup) {
  DstEncoderState* st = dst_encoder_state();
  std::int32_t coef[kMaxOrder];
  if (st == nullptr || !lookup_coefficients(lookup, coef)) return nullptr;
  dst_build_prediction_tables(coef, kMaxOrder, st->taps);
  return &st->taps;
}

}  // namespace

void dst_build_filter_lookup(const std::int32_t* coefficients, std::int32_t order, FilterLookup& lookup) {
  for (std::int32_t t = 0; t < 16; ++t) {
    std::int16_t* tab = lookup[t];
    const std::int32_t taps = std::clamp(order - 8 * t, 0, 8);
    if (taps == 0) {
      std::memset(tab, 0, sizeof(std::int16_t) * 256);
      continue;
    }
    std::int32_t c[8] = {};
    std::int32_t base = 0;
    for (std::int32_t k = 0; k < taps; ++k) {
      c[k] = coefficients[8 * t + k];
      base -= c[k];
    }
    tab[0] = static_cast<std::int16_t>(base);
    for (std::int32_t v = 1; v < 256; ++v) {
      const std::int32_t low = std::countr_zero(static_cast<std::uint32_t>(v));
      tab[v] = static_cast<std::int16_t>(tab[v & (v - 1)] + 2 * c[low]);
    }
  }
}

void dst_build_prediction_tables(const std::int32_t* coefficients, std::int32_t order, PredictionTables& tables) {
  detail::build_all_taps(coefficients, order, tables.all);
}

std::uint32_t dst_predict_with_tables(const std::uint8_t* samples, const PredictionTables& tables,
                                      std::uint8_t* residual, std::uint8_t* index, std::uint64_t (*histogram)[2],
                                      std::uint32_t skip) {
  return run_tables(samples, tables.all, residual, index, histogram, skip);
}

std::uint32_t dst_count_errors_with_tables(const std::uint8_t* samples, const PredictionTables& tables,
                                           std::uint32_t n) {
  return count_tables(samples, tables.all, std::min(n, kFrameBits));
}

std::uint32_t dst_predict_channel(const std::uint8_t* samples, const FilterLookup& lookup, std::uint8_t* residual,
                                  std::uint8_t* index, std::uint64_t (*histogram)[2]) {
  const PredictionTables* tables = lookup_tables(lookup);
  if (tables == nullptr) return run_direct(samples, lookup, kFrameBits, residual, index, histogram);
  return run_tables(samples, tables->all, residual, index, histogram, 0);
}

std::uint32_t dst_count_prediction_errors(const std::uint8_t* samples, const FilterLookup& lookup, std::uint32_t n) {
  const std::uint32_t count = std::min(n, kFrameBits);
  const PredictionTables* tables = lookup_tables(lookup);
  if (tables == nullptr) return run_direct(samples, lookup, count, nullptr, nullptr, nullptr);
  return count_tables(samples, tables->all, count);
}

}  // namespace dst

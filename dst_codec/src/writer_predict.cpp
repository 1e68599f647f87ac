// Running a prediction filter over one channel's samples.
//
// The samples are all known in advance, so each byte's far-tap sums (taps
// 8..127, from the 16 bytes before it) are formed for its eight bit phases at
// once from byte-indexed eight-lane tables, and only the 8 newest samples are
// looked up per sample (pred_tables.h). The tables are derived from the filter's
// lookup and kept in the thread's working state while the same filter runs.
#include <algorithm>
#include <bit>
#include <cstring>

#include "enc_state.h"
#include "frame_writer.h"
#include "pred_tables.h"

namespace dst {
namespace {

constexpr std::uint64_t kInitialHistory = 0xAAAAAAAAAAAAAAAAull;

// Prediction value from the 16 history bytes (lo: bytes 0..7, hi: bytes 8..15),
// for lookups that do not have the form dst_build_filter_lookup gives.
inline std::int32_t predict(const FilterLookup& t, std::uint64_t lo, std::uint64_t hi) {
  return ((t[0][lo & 0xFF] + t[1][(lo >> 8) & 0xFF]) + (t[2][(lo >> 16) & 0xFF] + t[3][(lo >> 24) & 0xFF])) +
         ((t[4][(lo >> 32) & 0xFF] + t[5][(lo >> 40) & 0xFF]) + (t[6][(lo >> 48) & 0xFF] + t[7][lo >> 56])) +
         ((t[8][hi & 0xFF] + t[9][(hi >> 8) & 0xFF]) + (t[10][(hi >> 16) & 0xFF] + t[11][(hi >> 24) & 0xFF])) +
         ((t[12][(hi >> 32) & 0xFF] + t[13][(hi >> 40) & 0xFF]) + (t[14][(hi >> 48) & 0xFF] + t[15][hi >> 56]));
}

// Calls visit(n, sample, prediction) for the first `count` samples with the
// 16-lookup form; returns the sum of what visit returns.
template <typename Visit>
std::uint32_t run_direct(const std::uint8_t* samples, const FilterLookup& lookup, std::uint32_t count, Visit visit) {
  std::uint32_t total = 0;
  std::uint64_t lo = kInitialHistory;
  std::uint64_t hi = kInitialHistory;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::int32_t p = predict(lookup, lo, hi);
    const std::uint32_t sample = (samples[n >> 3] >> (7 - (n & 7))) & 1u;
    total += visit(n, sample, p);
    hi = (hi << 1) | (lo >> 63);
    lo = (lo << 1) | sample;
  }
  return total;
}

// The byte-phase tables for `lookup`, or null when the lookup does not have the
// form dst_build_filter_lookup gives (then the direct form runs).
const std::int16_t (*phase_tables(const FilterLookup& lookup))[256][8] {
  DstEncoderState* st = dst_encoder_state();
  if (st == nullptr) return nullptr;
  if (st->phase_valid && std::memcmp(st->phase_source, lookup, sizeof st->phase_source) == 0) return st->phase_far;
  // Entry 1 << k of table t differs from entry 0 by twice coefficient 8t + k.
  std::int32_t coef[kMaxOrder];
  for (std::uint32_t t = 0; t < 16; ++t) {
    for (std::uint32_t k = 0; k < 8; ++k) coef[8 * t + k] = (lookup[t][1u << k] - lookup[t][0]) / 2;
  }
  dst_build_filter_lookup(coef, kMaxOrder, st->phase_source);
  if (std::memcmp(st->phase_source, lookup, sizeof st->phase_source) != 0) {
    st->phase_valid = 0;
    return nullptr;
  }
  detail::build_far_taps(coef, st->phase_far);
  st->phase_valid = 1;
  return st->phase_far;
}

// Calls visit(n, sample, prediction) for the first `count` samples and returns
// the sum of what it returns (the residual ones). The visitor is taken by value
// and should capture by value: what it writes through its byte pointers could
// otherwise alias its own state and force reloads on every sample.
template <typename Visit>
std::uint32_t run_filter(const std::uint8_t* samples, const FilterLookup& lookup, std::uint32_t count, Visit visit) {
  const std::int16_t (*far)[256][8] = phase_tables(lookup);
  if (far == nullptr) return run_direct(samples, lookup, count, visit);
  std::uint32_t total = 0;
  // The channel's bytes after 16 bytes of the initial history.
  std::uint8_t bytes[16 + kFrameBytes];
  std::memset(bytes, 0xAA, 16);
  std::memcpy(bytes + 16, samples, kFrameBytes);
  const std::int16_t* near = lookup[0];
  const std::uint32_t whole = count / 8;
  alignas(16) std::int32_t sums[8];
  for (std::uint32_t m = 0; m <= whole && m < kFrameBytes; ++m) {
    const std::uint32_t phases = m < whole ? 8 : count % 8;
    if (phases == 0) break;
    detail::far_sums(far, bytes + m, sums);
    // Byte m-1 then byte m: the 8 samples before phase j sit at bits 8-j .. 15-j.
    const std::uint32_t w = (static_cast<std::uint32_t>(bytes[15 + m]) << 8) | bytes[16 + m];
    for (std::uint32_t j = 0; j < phases; ++j) {
      const std::int32_t p = sums[j] + near[(w >> (8 - j)) & 0xFFu];
      total += visit(8 * m + j, (w >> (7 - j)) & 1u, p);
    }
  }
  return total;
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

std::uint32_t dst_predict_channel(const std::uint8_t* samples, const FilterLookup& lookup, std::uint8_t* residual,
                                  std::uint8_t* index, std::uint64_t (*histogram)[2]) {
  // Counted in four local histograms, by sample number mod 4: neighbouring
  // samples often share an index, and one counter would make every increment
  // wait for the one before it.
  constexpr std::uint32_t kWays = 4;
  std::uint32_t counts[kWays][kTableEntries][2] = {};
  std::uint32_t (*const way)[kTableEntries][2] = counts;  // the visitor captures this pointer, not a copy
  // |P| reaches 32768, so the prediction is an int32.
  const std::uint32_t ones =
      run_filter(samples, lookup, kFrameBits, [=](std::uint32_t n, std::uint32_t sample, std::int32_t p) {
        const std::uint32_t r = sample ^ (p >= 0 ? 1u : 0u);
        const std::uint32_t mag = static_cast<std::uint32_t>(p < 0 ? -p : p) >> 3;
        const std::uint32_t i = std::min<std::uint32_t>(mag, kTableEntries - 1);
        residual[n] = static_cast<std::uint8_t>(r);
        index[n] = static_cast<std::uint8_t>(i);
        ++way[n % kWays][i][r];
        return r;
      });
  for (std::uint32_t i = 0; i < kTableEntries; ++i) {
    for (std::uint32_t v = 0; v < kWays; ++v) {
      histogram[i][0] += counts[v][i][0];
      histogram[i][1] += counts[v][i][1];
    }
  }
  return ones;
}

std::uint32_t dst_count_prediction_errors(const std::uint8_t* samples, const FilterLookup& lookup, std::uint32_t n) {
  return run_filter(samples, lookup, std::min(n, kFrameBits), [](std::uint32_t, std::uint32_t sample, std::int32_t p) {
    return sample ^ (p >= 0 ? 1u : 0u);
  });
}

}  // namespace dst

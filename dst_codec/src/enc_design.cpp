// Filter-set design (direct and search forms) and the second design pass.
#include "enc_design.h"

#include <bit>
#include <cstring>

#include "enc_analysis.h"
#include "enc_filter.h"
#include "frame_writer.h"
#include "enc_profile.h"

namespace dst {
namespace {

// The kind each cache row is computed with.
constexpr std::uint32_t kRowKind[kAcfRows] = {1, 5, 6, 7};

// Samples the masked estimate must cover, summed over the filter's channels,
// before a second design at `max_order` is trusted.
std::uint32_t refine_min_samples(std::int32_t max_order) { return static_cast<std::uint32_t>(max_order + 256) * 4; }

// Fills every needed, not yet computed row of channel c.
void fill_cache(DstEncoderState& st, const std::uint8_t* samples, std::uint32_t c) {
  std::uint8_t* computed = st.acf_computed[c];
  const std::uint8_t* needed = st.acf_needed;
  // The three rows are filled in one pass over the words only when all of them are needed and none
  // is there yet; the outputs go in kRowKind order, kinds 1, 5 and 6. Any other combination, and
  // row 3, falls to the loop below.
  if (needed[0] && needed[1] && needed[2] && !computed[0] && !computed[1] && !computed[2]) {
    dst_autocorrelation_triple(samples, st.acf_cache[c][0], st.acf_cache[c][1], st.acf_cache[c][2]);
    computed[0] = computed[1] = computed[2] = 1;
  }
  for (std::uint32_t row = 0; row < kAcfRows; ++row) {
    if (needed[row] && !computed[row]) {
      dst_autocorrelation_full(samples, kRowKind[row], st.acf_cache[c][row]);
      computed[row] = 1;
    }
  }
}

// Scales lag 0 alone: a boost of 0.5 multiplies sum[0] by 1.5, while zero or a negative boost
// changes nothing. It works in place, so it must run once per freshly formed sum and before the
// design.
void apply_boost(double* sum, float boost) {
  if (boost > 0.0f) sum[0] *= 1.0 + static_cast<double>(boost);
}

// The predictor of the summed estimate in st.acf_sum, from the search's memo
// when `memo` names one (row and channels of the sum) and it holds it.
std::int32_t predictor_of_sum(DstEncoderState& st, const EncParams& params, const DstEncoderState::DesignMemo* memo,
                              double* b) {
  if (memo == nullptr) return dst_design_predictor(st.acf_sum, params.max_order, params, b);
  DstEncoderState::DesignMemo key = *memo;
  // The floats are compared by bit pattern, so a hit needs exactly the same setting; 0.0 and -0.0
  // count as different, which costs only a recomputation. Any further field of params that affects
  // the predictor has to join this key.
  key.boost = std::bit_cast<std::uint32_t>(params.lag0_boost);
  key.floor = std::bit_cast<std::uint32_t>(params.error_floor);
  key.max_order = params.max_order;
  key.coef_guard = params.coef_guard;
  const auto same = [&](const DstEncoderState::DesignMemo& m) {
    return m.row == key.row && m.channels == key.channels && m.boost == key.boost && m.floor == key.floor &&
           m.max_order == key.max_order && m.coef_guard == key.coef_guard;
  };
  for (std::uint32_t i = 0; i < st.design_memo_count; ++i) {
    const DstEncoderState::DesignMemo& m = st.design_memo[i];
    if (!same(m)) continue;
    // A stored order of 0 or less is a hit too: the failed design is not repeated, and b is left
    // unwritten, so callers must check the order before reading b.
    if (m.order > 0) std::memcpy(b, m.b, sizeof(double) * static_cast<std::size_t>(m.order));
    return m.order;
  }
  const std::int32_t p = dst_design_predictor(st.acf_sum, params.max_order, params, b);
  // Once the table is full, new results are returned but not stored. Nothing is evicted, so
  // entries stay valid until dst_reset_acf_cache sets the count to zero.
  if (st.design_memo_count < DstEncoderState::kDesignMemos) {
    DstEncoderState::DesignMemo& m = st.design_memo[st.design_memo_count++];
    m = key;
    m.order = p;
    if (p > 0) std::memcpy(m.b, b, sizeof(double) * static_cast<std::size_t>(p));
  }
  return p;
}

// Steps common to both forms once the summed estimate is in st.acf_sum: design,
// covariance refinement, fallback. Returns the order (at least 1).
std::int32_t design_from_sum(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                             const EncParams& params, const std::uint8_t* map, std::uint32_t f,
                             const DstEncoderState::DesignMemo* memo = nullptr) {
  std::int32_t* coef = st.coef[f];
  double b[kMaxOrder];
  const std::int32_t designed = predictor_of_sum(st, params, memo, b);
  std::int32_t order = designed > 0 ? dst_finish_predictor(b, designed, params, coef) : 0;
  if (params.covariance == 1 && order != 0) {
    // The matrices are packed with a row width of order + 1, not kMaxOrder + 1: order 32 uses 33 *
    // 33 = 1089 entries. Clearing and summing therefore cover just w * w values.
    const auto w = static_cast<std::size_t>(order + 1);
    std::memset(st.cov_sum, 0, sizeof(double) * w * w);
    for (std::uint32_t c = 0; c < channels; ++c) {
      if (map[c] != f) continue;
      dst_covariance_matrix(dst_channel_samples(input, c), order, st.cov_channel);
      for (std::size_t i = 0; i < w * w; ++i) st.cov_sum[i] += st.cov_channel[i];
    }
    std::int32_t refined[kMaxOrder];
    // The refined coefficients go to a separate array and replace the first design only if the
    // same order comes back; otherwise coef and order stay a matching pair.
    if (dst_design_filter_covariance(st.cov_sum, order, params, refined) == order) {
      std::memcpy(coef, refined, sizeof(std::int32_t) * static_cast<std::size_t>(order));
    }
  }
  // With no usable design the filter becomes a single tap of 1, which keeps the order at 1 or more
  // for the later steps.
  if (order == 0) {
    coef[0] = 1;
    order = 1;
  }
  return order;
}

void finish_set(DstEncoderState& st, std::uint32_t filters, std::int32_t* orders) {
  for (std::uint32_t f = 0; f < filters; ++f) {
    // Taps beyond the order are zero, so the writer and the hash see a clean slot.
    std::memset(st.coef[f] + st.order[f], 0, sizeof(std::int32_t) * (kMaxOrder - static_cast<std::uint32_t>(st.order[f])));
    orders[f] = st.order[f];
  }
  // Forces the first coefficient of filter 0 to be odd: 4 becomes 5, -4 becomes -3, and 5 stays.
  // This comes last, so it applies whichever design step produced the coefficient.
  st.coef[0][0] |= 1;
}

}  // namespace

// Inverse of kRowKind. Every kind other than 1, 5 and 6 shares row 3, which is computed as kind 7.
std::uint32_t dst_cache_row(std::uint8_t analysis_kind) {
  switch (analysis_kind) {
    case 1: return 0;
    case 5: return 1;
    case 6: return 2;
    default: return 3;
  }
}

// Neither the cached rows nor the memo keys identify the input they came from, so this must run
// before the state is used with other samples. It also clears acf_needed, so rows have to be
// announced after the reset, not before.
void dst_reset_acf_cache(DstEncoderState& st) {
  std::memset(st.acf_computed, 0, sizeof st.acf_computed);
  std::memset(st.acf_needed, 0, sizeof st.acf_needed);
  st.design_memo_count = 0;
}

void dst_design_filter_set_direct(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                                  const EncParams& params, const std::uint8_t* map, std::uint32_t filters,
                                  std::int32_t* orders) {
  // For max_order 32 this is 33 lags, 0 to 32. max_order may not exceed kMaxOrder:
  // dst_autocorrelation would then leave acf_channel unwritten, and old values would be summed.
  const std::uint32_t lags = params.max_order + 1u;
  for (std::uint32_t f = 0; f < filters; ++f) {
    std::uint64_t t0 = dst_cycles();
    std::memset(st.acf_sum, 0, sizeof st.acf_sum);
    for (std::uint32_t c = 0; c < channels; ++c) {
      if (map[c] != f) continue;
      dst_autocorrelation(dst_channel_samples(input, c), params.max_order, params.analysis_kind, st.acf_channel);
      for (std::uint32_t k = 0; k < lags; ++k) st.acf_sum[k] += st.acf_channel[k];
    }
    std::uint64_t t1 = dst_cycles();
    dst_profile_add(kProfAutocorrelationCycles, t1 - t0);
    apply_boost(st.acf_sum, params.lag0_boost);
    st.order[f] = design_from_sum(st, input, channels, params, map, f);
    dst_profile_add(kProfDesignCycles, dst_cycles() - t1);
  }
  finish_set(st, filters, orders);
}

void dst_design_filter_set(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                           const EncParams& params, const std::uint8_t* map, std::uint32_t filters,
                           std::int32_t* orders, std::uint32_t refine_threshold) {
  const std::uint32_t row = dst_cache_row(params.analysis_kind);
  for (std::uint32_t f = 0; f < filters; ++f) {
    std::memset(st.acf_sum, 0, sizeof st.acf_sum);
    DstEncoderState::DesignMemo memo{};
    memo.row = row;
    for (std::uint32_t c = 0; c < channels; ++c) {
      if (map[c] != f) continue;
      // The channel set is part of the memo key: channels 0 and 2 give 1 | 4 = 5. Filters of
      // different maps that group the same channels thus share one design, whatever their index f.
      memo.channels |= 1u << c;
      if (!st.acf_computed[c][row]) {
        const std::uint64_t t0 = dst_cycles();
        fill_cache(st, dst_channel_samples(input, c), c);
        // A row the search did not announce (a caller outside the search) is
        // computed on demand rather than read stale.
        if (!st.acf_computed[c][row]) {
          dst_autocorrelation_full(dst_channel_samples(input, c), kRowKind[row], st.acf_cache[c][row]);
          st.acf_computed[c][row] = 1;
        }
        dst_profile_add(kProfAutocorrelationCycles, dst_cycles() - t0);
      }
      const double* r = st.acf_cache[c][row];
      for (std::uint32_t k = 0; k < kAcfLags; ++k) st.acf_sum[k] += r[k];
    }
    const std::uint64_t t1 = dst_cycles();
    apply_boost(st.acf_sum, params.lag0_boost);
    std::int32_t order = design_from_sum(st, input, channels, params, map, f, &memo);
    if (refine_threshold != 0) {
      const std::int32_t refined =
          dst_refine_filter(st, input, channels, params, map, f, order, params.max_order, refine_threshold);
      // Zero means no second design was obtained, and the first order stands.
      if (refined != 0) order = refined;
    }
    st.order[f] = order;
    dst_profile_add(kProfDesignCycles, dst_cycles() - t1);
  }
  finish_set(st, filters, orders);
}

std::int32_t dst_refine_filter(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                               const EncParams& params, const std::uint8_t* map, std::uint32_t f,
                               std::int32_t order, std::int32_t max_order, std::uint32_t refine_threshold) {
  // The tables must be built from the first design here, because the final step writes the new
  // coefficients into the same st.coef[f].
  dst_build_prediction_tables(st.coef[f], order, st.taps);
  std::uint8_t mask[kFrameBytes];
  std::uint32_t count = 0;
  std::memset(st.acf_sum, 0, sizeof st.acf_sum);
  const auto lags = static_cast<std::uint32_t>(max_order) + 1u;
  for (std::uint32_t c = 0; c < channels; ++c) {
    if (map[c] != f) continue;
    Prediction& p = st.prediction();  // scratch: only the indexes are read
    dst_predict_with_tables(dst_channel_samples(input, c), st.taps, p.residual[c], p.index[c], p.histogram[c], 0);
    const std::uint8_t* idx = p.index[c];
    for (std::uint32_t i = 0; i < kFrameBytes; ++i) {
      std::uint32_t byte = 0;
      // The first sample of each eight ends up in bit 7, matching the frame's bit order. With
      // threshold 3, the indexes 0, 5, 2, 9, 3, 4, 1, 7 give 10101010, or 0xAA, and add 4 to
      // count.
      for (std::uint32_t j = 0; j < 8; ++j) byte = (byte << 1) | (idx[8 * i + j] <= refine_threshold ? 1u : 0u);
      mask[i] = static_cast<std::uint8_t>(byte);
      count += static_cast<std::uint32_t>(std::popcount(byte));
    }
    // Taper 1 applies the kind 1 ramp whatever params.analysis_kind says. The mask is tested at
    // the later sample of each pair only.
    dst_masked_autocorrelation(dst_channel_samples(input, c), mask, static_cast<std::uint32_t>(max_order), 1,
                               st.acf_channel);
    for (std::uint32_t k = 0; k < lags; ++k) st.acf_sum[k] += st.acf_channel[k];
  }
  // For max_order 32 the minimum is (32 + 256) * 4 = 1152 samples over all channels of the filter.
  // Returning here leaves st.coef[f] as it was, though st.acf_sum has been overwritten.
  if (count < refine_min_samples(max_order)) return 0;
  apply_boost(st.acf_sum, params.lag0_boost);
  return dst_design_filter(st.acf_sum, max_order, params, st.coef[f]);
}

}  // namespace dst

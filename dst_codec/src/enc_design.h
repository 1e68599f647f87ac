// Filter-set design: one prediction filter per filter of a channel-to-filter
// map, designed from the autocorrelation estimates of the channels that share it.
//
// Two forms. The direct form (single parameter record) computes each channel's
// estimate afresh. The search form draws the estimates from a per-channel cache
// in the working state that lives for one frame search, and can run a second
// design pass from the samples a filter predicts poorly. Both leave filters
// 0..F-1 in DstEncoderState::coef / ::order, every filter of order at least 1,
// and coefficient 0 of filter 0 odd (the arithmetic coder's first interval
// depends on it).
#pragma once

#include <cstdint>

#include "dst/enc_params.h"
#include "enc_state.h"

namespace dst {

// Cache row serving an analysis kind: 1 -> 0, 5 -> 1, 6 -> 2, anything else -> 3
// (computed with kind 7).
std::uint32_t dst_cache_row(std::uint8_t analysis_kind);

// Clears every channel's computed flags and the needed flags of the cache; the
// search then marks the rows its candidates need.
void dst_reset_acf_cache(DstEncoderState& st);

// Direct form: designs filters 0..F-1 from `params` for the channel-major frame
// `input`; writes their orders into `orders` (and the working state).
void dst_design_filter_set_direct(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                                  const EncParams& params, const std::uint8_t* map, std::uint32_t filters,
                                  std::int32_t* orders);

// Search form: as above with the cached estimates (the search must have reset
// the cache for this frame) and, when `refine_threshold` is not 0, the second
// design pass of each filter.
void dst_design_filter_set(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                           const EncParams& params, const std::uint8_t* map, std::uint32_t filters,
                           std::int32_t* orders, std::uint32_t refine_threshold);

// Second design pass of filter f (current order `order`): redesigns it at
// `max_order` from the taper-1 masked estimate of the samples whose prediction
// index is at most `refine_threshold`. Returns the new order with the new
// coefficients in filter f's place, or 0 when filter f keeps its coefficients
// (too few such samples, or no design).
std::int32_t dst_refine_filter(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                               const EncParams& params, const std::uint8_t* map, std::uint32_t f,
                               std::int32_t order, std::int32_t max_order, std::uint32_t refine_threshold);

}  // namespace dst

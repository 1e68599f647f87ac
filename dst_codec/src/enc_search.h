// Frame search: codes one frame with the best of up to 64 candidate parameter
// records without writing the frame once per candidate.
//
// Each candidate's filter set is designed and the frame it would give is
// estimated (the exact header size plus the ideal code length of the residuals
// under the candidate's own probability tables). The best filter any candidate
// produced for each slot of each filter map is remembered, and from those up to
// two synthetic candidates are formed; only the two lowest estimates are written
// in full, and the shorter frame is kept.
#pragma once

#include <cstdint>

#include "dst/enc_params.h"
#include "enc_state.h"

namespace dst {

// Estimates at or above this value exclude a candidate.
inline constexpr double kExcludedEstimate = 1e300;

// Hash of a designed filter set, used to skip candidates whose filters are
// identical to an earlier candidate's (FNV-1a style over map, flags, orders and
// coefficients).
std::uint64_t dst_filter_set_hash(std::uint8_t filter_map, std::uint8_t code_tables, std::uint8_t trim_tables,
                                  std::uint32_t filters, const std::int32_t* orders,
                                  const std::int32_t (*coefficients)[kMaxOrder]);

// Pre-selection's survivors: candidate i stays when fewer than `keep`
// candidates j score lower, or equal with j < i (ties go to the earlier one).
void dst_preselect_survivors(const std::uint64_t* scores, std::int32_t count, std::int32_t keep, bool* selected);

// The search body, arguments already checked by dst_encoder_search_frame.
// Returns the frame length with *dst_coded set, or -4.
DstStatus dst_search_frame(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                           const EncParams* candidates, std::int32_t count, std::uint8_t* output,
                           std::uint32_t capacity, std::uint8_t* dst_coded, const EncodeBudget& budget);

}  // namespace dst

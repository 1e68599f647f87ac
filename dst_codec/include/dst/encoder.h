// The DST encoder's flat procedural interface. Every entry point checks all of
// its arguments before it touches anything and answers with an integer status;
// nothing aborts, and no call allocates beyond the calling thread's working
// state (obtained once per thread).
//
// dst_encoder_encode_frame codes one frame with one parameter record;
// dst_encoder_search_frame tries a list of records and keeps the best;
// dst_encoder_encode_with_filters writes a frame with filters the caller
// designed. (Entry points to single stages of the encoder, for its tests, are
// in the codec's own enc_stages.h.)
#pragma once

#include <cstdint>

#include "dst/enc_params.h"

namespace dst {

// Codes one frame (channels x 4704 bytes, channel-major) with `params`. Checks,
// in this order: a pointer missing -> -2; channels not 2, 5 or 6 -> -1; a
// parameter out of range -> -2; capacity below channels*4704 + 1 -> -3. Returns
// the frame length with *dst_coded set (1 DST-coded, 0 plain form), or -4.
DstStatus dst_encoder_encode_frame(const std::uint8_t* input, std::uint32_t channels, const EncParams* params,
                                   std::uint8_t* output, std::uint32_t capacity, std::uint8_t* dst_coded);

// Codes one frame with the best of `count` (1..64) candidates. Checks, in this
// order: a pointer missing -> -2; preselect_bits above 37632 or preselect_keep
// negative -> -2; refine_threshold above 63 -> -2; channels not 2, 5 or 6 -> -1;
// count not 1..64 -> -2; capacity too small -> -3; a candidate out of range,
// with analysis_kind other than 1, 5, 6, 7, or with code_tables / trim_tables
// differing from candidate 0's -> -2.
DstStatus dst_encoder_search_frame(const std::uint8_t* input, std::uint32_t channels, const EncParams* candidates,
                                   std::int32_t count, std::uint8_t* output, std::uint32_t capacity,
                                   std::uint8_t* dst_coded, std::uint32_t preselect_bits,
                                   std::int32_t preselect_keep, std::uint32_t refine_threshold);

// Writes a frame of `channels` (2, 5, 6) with caller-given filters:
// `orders` has one order per filter of `filter_map`'s map, `coefficients` 128
// values per filter. Checks, in this order: a pointer missing, channels not 2/5/6,
// either flag above 1 or the map above 2 -> -2; capacity below the plain size ->
// -3; an order not 1..128 or a coefficient (within the order) outside -255..255
// -> -2. Then copies the filters into the working state, sets the lowest bit of
// coefficient 0 of filter 0 and writes the frame as dst_encoder_encode_frame
// does once its filters are designed.
DstStatus dst_encoder_encode_with_filters(const std::uint8_t* input, std::uint32_t channels,
                                          std::uint8_t filter_map, const std::int32_t* orders,
                                          const std::int32_t* coefficients, std::uint8_t code_tables,
                                          std::uint8_t trim_tables, std::uint8_t* output, std::uint32_t capacity,
                                          std::uint8_t* dst_coded);

}  // namespace dst

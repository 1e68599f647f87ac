// The DST frame decoder: one DST-coded frame (DST_Coded = 1) of 1 to 6 channels
// back to the DSD bits of each channel.
#pragma once

#include <cstdint>

#include "dst/enc_params.h"

namespace dst {

// Decoder statuses.
inline constexpr DstStatus kDecOk = 0;
inline constexpr DstStatus kDecTruncated = -1;             // frame ends before the header is complete
inline constexpr DstStatus kDecBadSegmentation = -2;
inline constexpr DstStatus kDecBadMapping = -3;
inline constexpr DstStatus kDecBadFilterCoefSets = -4;
inline constexpr DstStatus kDecBadProbabilityTables = -5;
inline constexpr DstStatus kDecInconsistentHeader = -6;
inline constexpr DstStatus kDecBadArguments = -7;          // also a frame with DST_Coded = 0
inline constexpr DstStatus kDecADataTooLong = -8;

// Most A_Data bits a frame may carry (6 channels x 4704 bytes x 8).
inline constexpr std::uint32_t kMaxADataBits = 225792;

// Decodes `length` bytes at `frame` into `channels` (1..6) buffers of
// `bytes_per_channel` (1..4704) bytes each; sample n of a channel is bit
// 7 - (n mod 8) of its byte n / 8. Returns kDecOk or a negative status. Every
// failure is found before the first output byte is written, so on any other
// status the output buffers are untouched. Uses the calling thread's working
// state; allocates only on the thread's first call.
DstStatus dst_decoder_decode_frame(const std::uint8_t* frame, std::int32_t length, std::int32_t channels,
                                   std::int32_t bytes_per_channel, std::uint8_t* const* outputs);

}  // namespace dst

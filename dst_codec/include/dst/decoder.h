// The DST frame decoder: one DST-coded frame (DST_Coded = 1) of 1 to 6 channels
// back to the DSD bits of each channel.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dst/enc_params.h"

namespace dst {

// The decoder's result.
enum class DecodeStatus : std::int32_t {
  Ok = 0,
  Truncated = -1,             // the frame ends before its header is complete
  BadSegmentation = -2,
  BadMapping = -3,
  BadFilterCoefSets = -4,
  BadProbabilityTables = -5,
  InconsistentHeader = -6,
  BadArguments = -7,          // also a frame with DST_Coded = 0
  ADataTooLong = -8,
};

// The name of every decoder status.
inline constexpr std::array<StatusName<DecodeStatus>, 9> kDecodeStatusNames{{
    {DecodeStatus::Ok, "Ok"},
    {DecodeStatus::Truncated, "Truncated"},
    {DecodeStatus::BadSegmentation, "BadSegmentation"},
    {DecodeStatus::BadMapping, "BadMapping"},
    {DecodeStatus::BadFilterCoefSets, "BadFilterCoefSets"},
    {DecodeStatus::BadProbabilityTables, "BadProbabilityTables"},
    {DecodeStatus::InconsistentHeader, "InconsistentHeader"},
    {DecodeStatus::BadArguments, "BadArguments"},
    {DecodeStatus::ADataTooLong, "ADataTooLong"},
}};
static_assert(counts_down_from(kDecodeStatusNames, 0), "every decoder status once, from 0 down");

constexpr std::string_view decode_status_name(DecodeStatus status) { return status_name(kDecodeStatusNames, status); }

// Most A_Data bits a frame may carry (6 channels x 4704 bytes x 8).
inline constexpr std::uint32_t kMaxADataBits = 225792;

// Decodes `length` bytes at `frame` into `channels` (1..6) buffers of
// `bytes_per_channel` (1..4704) bytes each; sample n of a channel is bit
// 7 - (n mod 8) of its byte n / 8. Returns Ok or the refusal. Every
// failure is found before the first output byte is written, so on any other
// status the output buffers are untouched. Uses the calling thread's working
// state; allocates only on the thread's first call.
DecodeStatus dst_decoder_decode_frame(const std::uint8_t* frame, std::int32_t length, std::int32_t channels,
                                      std::int32_t bytes_per_channel, std::uint8_t* const* outputs);

// The arguments of one frame's decoding, as dst_decoder_decode_frame takes them.
struct DecodeFrameArgs {
  const std::uint8_t* frame;
  std::int32_t length;
  std::int32_t channels;
  std::int32_t bytes_per_channel;
  std::uint8_t* const* outputs;
};

// Decodes two frames at once, faster than one after the other: each gets
// exactly the status and output dst_decoder_decode_frame gives it alone (a
// refused frame's buffers untouched, the other frame decoded all the same).
// The two frames' output buffers must not overlap. Uses the calling thread's
// two working states; allocates only on the thread's first call.
std::array<DecodeStatus, 2> dst_decoder_decode_two_frames(const DecodeFrameArgs& first, const DecodeFrameArgs& second);

}  // namespace dst

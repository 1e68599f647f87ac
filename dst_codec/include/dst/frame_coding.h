// The typed face of the DST codec: one coded frame to the planar DSD of its
// channels and back, the decode-back check, the preset candidate lists of each
// compression level, and the two error types the rest of the system sees.
//
// A frame is 1/75 s: 4704 bytes (37 632 one-bit samples) per channel. Decoding
// takes 1 to 6 channels of 1 to 4704 bytes; encoding exactly 2, 5 or 6 channels
// of 4704 bytes. All operations may run on any number of threads at once; each
// thread keeps its own staging buffer and codec working state.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "dst/compression_level.h"
#include "dst/enc_params.h"

namespace dst {

// One frame in planar form: one byte vector per channel in channel order, each
// plane_len bytes; sample n of a plane is bit 7 - (n mod 8) of byte n / 8.
struct ChannelPlanes {
  std::vector<std::vector<std::uint8_t>> planes;
  std::uint32_t plane_len = kFrameBytes;
  std::uint8_t channels = 0;
  bool operator==(const ChannelPlanes&) const = default;
};

// The result of encoding one frame: its bytes and whether they are DST-coded
// (DST_Coded = 1) or the plain form the encoder fell back to.
struct EncodedFrame {
  std::vector<std::uint8_t> bytes;
  bool dst_coded = false;
  bool operator==(const EncodedFrame&) const = default;
};

// The alternatives of DstError.
namespace decode_error {

// The bit reader ran out of bits: `need` bits asked for, `have` left. (The only
// sector-reader failure a frame can raise: an empty frame.)
struct Sector {
  std::uint64_t need, have;
  bool operator==(const Sector&) const = default;
};
struct BadChannelCount {
  std::uint8_t value;
  bool operator==(const BadChannelCount&) const = default;
};
struct BadBytesPerChannel {
  std::uint32_t value;
  bool operator==(const BadBytesPerChannel&) const = default;
};
struct ReservedBitsSet {
  std::string_view text;  // "DST Processing_Mode 0 Reserved"
  bool operator==(const ReservedBitsSet&) const = default;
};
struct PlainLengthMismatch {
  std::uint64_t expected, actual;
  bool operator==(const PlainLengthMismatch&) const = default;
};
struct BadSegmentation {
  std::string_view text;
  bool operator==(const BadSegmentation&) const = default;
};
struct BadMapping {
  std::string_view text;
  bool operator==(const BadMapping&) const = default;
};
struct BadFilterCoefSets {
  std::string_view text;
  bool operator==(const BadFilterCoefSets&) const = default;
};
struct BadProbabilityTables {
  std::string_view text;
  bool operator==(const BadProbabilityTables&) const = default;
};
struct DecoderFailed {
  std::string_view text;
  bool operator==(const DecoderFailed&) const = default;
};
// The value of a parallel decoder's result slot until its frame is decoded.
struct NotDecoded {
  bool operator==(const NotDecoded&) const = default;
};

}  // namespace decode_error

// The failure of decode_dst_frame. It has no text form of its own: its texts are
// the fixed ones its alternatives carry, and callers that report it add their
// own context.
class DstError
    : public common::VariantError<decode_error::Sector, decode_error::BadChannelCount,
                                  decode_error::BadBytesPerChannel, decode_error::ReservedBitsSet,
                                  decode_error::PlainLengthMismatch, decode_error::BadSegmentation,
                                  decode_error::BadMapping, decode_error::BadFilterCoefSets,
                                  decode_error::BadProbabilityTables, decode_error::DecoderFailed,
                                  decode_error::NotDecoded> {
 public:
  using VariantError::VariantError;
};

// The alternatives of EncodeError.
namespace encode_error {

struct BadChannels {
  std::uint8_t value;
  bool operator==(const BadChannels&) const = default;
};
struct BadFrameLength {
  std::uint32_t value;
  bool operator==(const BadFrameLength&) const = default;
};
struct ChannelLengthMismatch {
  std::uint64_t channel, need, have;
  bool operator==(const ChannelLengthMismatch&) const = default;
};
struct ChannelCountMismatch {
  std::uint64_t need, have;
  bool operator==(const ChannelCountMismatch&) const = default;
};
struct InternalEncodeError {
  std::string reason;
  bool operator==(const InternalEncodeError&) const = default;
};
// The value of a parallel encoder's result slot until its frame is encoded.
struct EncodeWorkerPanicked {
  bool operator==(const EncodeWorkerPanicked&) const = default;
};
struct SelfCheckFailed {
  std::uint64_t frame_index;
  bool operator==(const SelfCheckFailed&) const = default;
};
struct CEncoderContract {
  std::int32_t code;
  bool operator==(const CEncoderContract&) const = default;
};

}  // namespace encode_error

// The failure of encoding one frame. Its text form (text()) is fixed: the
// alternative's name, then " { field: value, ... }" for alternatives with fields.
class EncodeError
    : public common::VariantError<encode_error::BadChannels, encode_error::BadFrameLength,
                                  encode_error::ChannelLengthMismatch, encode_error::ChannelCountMismatch,
                                  encode_error::InternalEncodeError, encode_error::EncodeWorkerPanicked,
                                  encode_error::SelfCheckFailed, encode_error::CEncoderContract> {
 public:
  using VariantError::VariantError;

  std::string text() const;
};

// One compression level's candidate list for one kind of area.
struct EncodePresetList {
  CompressionLevel level;
  bool multichannel;   // false: 2-channel frames; true: 5- and 6-channel frames
  std::span<const EncParams> entries;
};

// The eight preset lists: max, high, fast, turbo, each stereo then multichannel.
extern const EncodePresetList ENCODE_PRESETS[8];

// The preset list for a level (a number above 3 selects max) and a channel
// count (2: stereo, else multichannel).
std::span<const EncParams> preset_candidates(CompressionLevel level, std::uint8_t channels);

// Decodes a frame of either kind (DST-coded or plain) into `channels` planes of
// `bytes_per_channel` bytes.
std::expected<ChannelPlanes, DstError> decode_dst_frame(std::span<const std::uint8_t> frame, std::uint8_t channels,
                                                        std::uint32_t bytes_per_channel);

// One frame for decode_dst_frames_together: its bytes, channel count and
// bytes per channel, as decode_dst_frame takes them.
struct FrameToDecode {
  std::span<const std::uint8_t> frame;
  std::uint8_t channels;
  std::uint32_t bytes_per_channel;
};

// Decodes two frames, faster than one after the other when both are
// DST-coded; each result is exactly what decode_dst_frame gives that frame.
std::pair<std::expected<ChannelPlanes, DstError>, std::expected<ChannelPlanes, DstError>> decode_dst_frames_together(
    const FrameToDecode& first, const FrameToDecode& second);

// Checks a frame for the encoder and joins its planes channel after channel.
std::expected<std::vector<std::uint8_t>, EncodeError> encoder_input_bytes(const ChannelPlanes& frame);

// Whether an encoding decodes its result back and compares it with the input.
enum class DecodeBackCheck : std::uint8_t { Run, Skip };

// Codes one frame with one parameter record. With the check run, `frame_index`
// labels a failed check.
std::expected<EncodedFrame, EncodeError> encode_dst_frame(const ChannelPlanes& frame, const EncParams& params,
                                                          DecodeBackCheck check, std::uint64_t frame_index);

// Codes one frame with the best of a candidate list (a one-entry list goes to
// encode_dst_frame, and the budget is then not used).
std::expected<EncodedFrame, EncodeError> encode_dst_frame_search(const ChannelPlanes& frame,
                                                                 std::span<const EncParams> candidates,
                                                                 DecodeBackCheck check, std::uint64_t frame_index,
                                                                 const EncodeBudget& budget);

// The decode-back check: the coded bytes must decode to exactly the input planes.
std::expected<void, EncodeError> verify_encoded_frame(const ChannelPlanes& frame, std::span<const std::uint8_t> coded,
                                                      std::uint64_t frame_index);

// The decode-back checks of two frames, their decoding done together: each
// verdict is what verify_encoded_frame gives that frame.
std::pair<std::expected<void, EncodeError>, std::expected<void, EncodeError>> verify_encoded_frames_together(
    const ChannelPlanes& first, std::span<const std::uint8_t> coded_first, std::uint64_t first_index,
    const ChannelPlanes& second, std::span<const std::uint8_t> coded_second, std::uint64_t second_index);

}  // namespace dst

// One 1/75-second frame of DSD in its two forms: planar (one 4704-byte plane per
// channel, what the DST codec takes and gives) and interleaved (byte j of channel
// c at j x channels + c, how plain-DSD sectors and interleaved files hold it).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "dst/frame_coding.h"
#include "sacd/audio/sector.h"
#include "sacd/base/bytes.h"

namespace sacd::audio {

// 2 822 400 one-bit samples per second / 75 frames / 8 bits.
inline constexpr std::uint32_t FRAME_BYTES_PER_CHANNEL = 4704;
inline constexpr std::uint8_t DSD_SILENCE_BYTE = 0x69;

// One frame in planar form: one 4704-byte plane per channel. The codec's type,
// so that decoded frames move between the codec and the packers without copies.
using ChannelPlanes = dst::ChannelPlanes;

namespace plain_dsd {
struct LengthMismatch {
  std::uint64_t expected, got;
  bool operator==(const LengthMismatch&) const = default;
};
struct PlaneCountMismatch {
  std::uint64_t channels, planes;
  bool operator==(const PlaneCountMismatch&) const = default;
};
}  // namespace plain_dsd

// A frame whose planes or interleaved bytes do not fit its channel count.
class PlainDsdError : public common::VariantError<plain_dsd::LengthMismatch, plain_dsd::PlaneCountMismatch> {
 public:
  using VariantError::VariantError;

  std::string text() const;
};

Bytes silent_plane();
ChannelPlanes silent_stereo_frame();

std::expected<Bytes, PlainDsdError> interleave_planes(const ChannelPlanes& frame, std::uint8_t channels);
// The same into `out`, which must be channels x 4704 bytes long (else LengthMismatch).
std::expected<void, PlainDsdError> interleave_planes_into(const ChannelPlanes& frame, std::uint8_t channels,
                                                          std::span<std::uint8_t> out);
std::expected<ChannelPlanes, PlainDsdError> deinterleave_frame(ByteView interleaved, std::uint8_t channels);

std::expected<Bytes, PlainDsdError> plain_dsd_interleave(const ChannelPlanes& frame);
std::expected<ChannelPlanes, PlainDsdError> plain_dsd_deinterleave(ByteView interleaved);

}  // namespace sacd::audio

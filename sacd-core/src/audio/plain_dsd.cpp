/*
 * Converts one frame of plain DSD between separate channel planes and a single buffer where the
 * channels take turns byte by byte. Sizes are checked before any byte is moved, and a mismatch
 * comes back as an error value. Two channels go through the faster stereo routines, other counts
 * through a plain loop with the same byte order.
 */
#include "sacd/audio/plain_dsd.h"

#include <fmt/format.h>

#include "stereo_bytes.h"

namespace sacd::audio {

std::string PlainDsdError::text() const {
  return visit(common::overloaded{
      [](const plain_dsd::LengthMismatch& e) { return fmt::format("a frame of {} bytes where {} were due", e.got, e.expected); },
      [](const plain_dsd::PlaneCountMismatch& e) {
        return fmt::format("plane count mismatch: {} channels, {} planes", e.channels, e.planes);
      },
  });
}

// The parentheses mean count and value; with braces this would be a list of two bytes.
Bytes silent_plane() { return Bytes(FRAME_BYTES_PER_CHANNEL, DSD_SILENCE_BYTE); }

ChannelPlanes silent_stereo_frame() {
  // planes, plane_len and channels must agree, or interleave_planes_into refuses the frame.
  ChannelPlanes f;
  f.planes = {silent_plane(), silent_plane()};
  f.plane_len = FRAME_BYTES_PER_CHANNEL;
  f.channels = 2;
  return f;
}

std::expected<void, PlainDsdError> interleave_planes_into(const ChannelPlanes& frame, std::uint8_t channels,
                                                          std::span<std::uint8_t> out) {
  // Without this test a frame with no channels and no planes would pass for an empty output.
  if (channels == 0) return std::unexpected(plain_dsd::PlaneCountMismatch{0, frame.planes.size()});
  if (channels != frame.channels || channels != frame.planes.size())
    return std::unexpected(plain_dsd::PlaneCountMismatch{frame.channels, frame.planes.size()});
  for (const Bytes& p : frame.planes) {
    if (p.size() != FRAME_BYTES_PER_CHANNEL)
      return std::unexpected(plain_dsd::LengthMismatch{FRAME_BYTES_PER_CHANNEL, p.size()});
  }
  const std::size_t len = std::size_t{channels} * FRAME_BYTES_PER_CHANNEL;
  // The output must fit exactly, not just be large enough. This is the last check, so a refused
  // call leaves out untouched.
  if (out.size() != len) return std::unexpected(plain_dsd::LengthMismatch{len, out.size()});
  if (channels == 2) {
    // The false argument keeps the bit order within each byte.
    stereo::interleave<false>(frame.planes[0].data(), frame.planes[1].data(), out.size() / 2, out.data());
    return {};
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const std::uint8_t* src = frame.planes[c].data();
    // Byte j of channel c lands at j * channels + c: with 5 channels, channel 2 fills offsets 2,
    // 7, 12 and so on.
    std::uint8_t* dst = out.data() + c;
    for (std::size_t j = 0; j < FRAME_BYTES_PER_CHANNEL; ++j) dst[j * channels] = src[j];
  }
  return {};
}

std::expected<Bytes, PlainDsdError> interleave_planes(const ChannelPlanes& frame, std::uint8_t channels) {
  Bytes out(std::size_t{channels} * FRAME_BYTES_PER_CHANNEL);
  VN_TRY(interleave_planes_into(frame, channels, out));
  return out;
}

std::expected<ChannelPlanes, PlainDsdError> deinterleave_frame(ByteView in, std::uint8_t channels) {
  const std::uint64_t expected = std::uint64_t{channels} * FRAME_BYTES_PER_CHANNEL;
  // Exactly one frame is accepted, neither a partial one nor several in a row. Zero channels needs
  // its own test, since an empty input would match an expected length of 0.
  if (channels == 0 || in.size() != expected) return std::unexpected(plain_dsd::LengthMismatch{expected, in.size()});
  ChannelPlanes f;
  f.planes.resize(channels);
  for (Bytes& p : f.planes) p.resize(FRAME_BYTES_PER_CHANNEL);
  if (channels == 2) {
    stereo::deinterleave(in.data(), FRAME_BYTES_PER_CHANNEL, f.planes[0].data(), f.planes[1].data());
  } else {
    for (std::size_t c = 0; c < channels; ++c) {
      const std::uint8_t* src = in.data() + c;
      for (std::size_t j = 0; j < FRAME_BYTES_PER_CHANNEL; ++j) f.planes[c][j] = src[j * channels];
    }
  }
  f.plane_len = FRAME_BYTES_PER_CHANNEL;
  f.channels = channels;
  return f;
}

std::expected<Bytes, PlainDsdError> plain_dsd_interleave(const ChannelPlanes& frame) {
  return interleave_planes(frame, 2);
}
std::expected<ChannelPlanes, PlainDsdError> plain_dsd_deinterleave(ByteView in) { return deinterleave_frame(in, 2); }

}  // namespace sacd::audio

/*
 * Turns a frame of separate channel planes into interleaved bytes in the caller's buffer, and
 * reports a failed interleave as a build error.
 */
#include "velnomar/audio_source/frame_source.h"

namespace velnomar::audio_source {

build::BuildResult<void> interleave_frame_into(const ChannelPlanes& frame, std::uint8_t channels,
                                               std::span<std::uint8_t> out) {
  if (interleave_planes_into(frame, channels, out)) return {};
  // Summed only on failure, so the error can set the planes' total bytes against the size of
  // `out`.
  std::uint64_t sum = 0;
  for (const Bytes& p : frame.planes) sum += p.size();
  return std::unexpected(build::BuildError(area_encode::FrameShape{out.size(), sum}));
}

build::BuildResult<bool> FrameSource::next_stereo_frame_into(std::span<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> out) {
  VN_TRY_ASSIGN(const std::optional<ChannelPlanes> frame, next_frame());
  // No frame is a success holding false, with `out` unwritten; a failed read has already returned
  // its error above.
  if (!frame) return false;
  VN_TRY(interleave_frame_into(*frame, 2, out));
  return true;
}

}  // namespace velnomar::audio_source

// A source of an area's frames, one 1/75-second frame at a time in play order,
// pause frames included. The plain-DSD packer draws on it, whatever feeds it
// (track files, or the windows of an Edited Master).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sacd/audio/plain_dsd.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::audio_source {

// The track sources and packers stand on the core's frame and sector types.
using namespace sacd::audio;  // NOLINT(google-build-using-namespace)
using sacd::Bytes;
using sacd::ByteView;

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame, nothing at the end of the area, or the build failure that
  // stopped it (the source is not used after a failure).
  virtual build::BuildResult<std::optional<ChannelPlanes>> next_frame() = 0;

  // The next frame of a two-channel area in the form its plain-DSD sectors
  // hold (byte j of the left channel at 2j, of the right at 2j + 1), written
  // into `out`; false at the end of the area. By default the planes of
  // next_frame() interleaved, planes that are not two of 4704 bytes being the
  // area-encoding error FrameShape; a source that reads interleaved bytes
  // hands them out without making planes first.
  virtual build::BuildResult<bool> next_stereo_frame_into(std::span<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> out);
};

// The planes of a frame of `channels` channels interleaved into `out`; planes
// of another count or length are the area-encoding error FrameShape.
build::BuildResult<void> interleave_frame_into(const ChannelPlanes& frame, std::uint8_t channels,
                                               std::span<std::uint8_t> out);

}  // namespace velnomar::audio_source

// A source of an area's frames, one 1/75-second frame at a time in play order,
// pause frames included. The plain-DSD packer draws on it, whatever feeds it
// (track files, or the windows of an Edited Master).
#pragma once

#include <optional>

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
};

}  // namespace velnomar::audio_source

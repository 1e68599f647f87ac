// The frames of a stereo area fed by one audio file per track: pause frames of
// DSD silence before each track, then the track's audio as two 4704-byte planes
// per frame, its last frame padded with silence. DSF, plain DSDIFF and DST-coded
// DSDIFF files are read; a mono file plays on both sides; a track's two
// channels can be routed or swapped.
//
// Track files are streamed: one frame's bytes (a DSF block per channel) are held
// at a time, so memory stays flat whatever the track's length. A file that is
// shorter than its header promises fails at the frame where its data ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/container/dsf_read.h"
#include "velnomar/audio_source/frame_source.h"
#include "sacd/audio/plain_dsd.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::audio_source {

// The track sources and packers stand on the core's frame and sector types.
using namespace sacd::audio;  // NOLINT(google-build-using-namespace)
using sacd::Bytes;
using sacd::ByteView;

// One track of the area.
struct TrackInput {
  std::string path;         // ".dsf" in any letter case is DSF; anything else DSDIFF
  std::uint32_t pause = 0;  // silent frames before the track
  bool mono = false;        // the file holds one channel, played on both sides
  // The file channel feeding the left and the right output (0 first, 1 second);
  // none, or 2 in the first byte, plays the file as it is.
  std::optional<std::array<std::uint8_t, 2>> routing;
};

// Frames of one track file, for any channel count: `channels` planes of 4704
// bytes each, the last one padded with 0x69. Errors name the track.
class TrackCursor {
 public:
  virtual ~TrackCursor() = default;
  virtual std::uint8_t channels() const = 0;
  // The number of frames the track gives, padding included.
  virtual std::uint32_t frame_count() const = 0;
  virtual build::BuildResult<std::optional<ChannelPlanes>> next() = 0;
  // The next frame interleaved into `out` (channels x 4704 bytes); false at
  // the end. By default next()'s planes interleaved.
  virtual build::BuildResult<bool> next_interleaved(std::span<std::uint8_t> out);
};

// Opens a track file and reads its header; a file without audio is EmptyTrack.
build::BuildResult<std::unique_ptr<TrackCursor>> open_track_cursor(const std::string& path, std::uint64_t track);

class TrackFrameSource final : public FrameSource {
 public:
  explicit TrackFrameSource(std::vector<TrackInput> tracks);
  build::BuildResult<std::optional<ChannelPlanes>> next_frame() override;
  // Plain track files are read straight into `out`: their payload is already
  // interleaved. Routed tracks go through the planes.
  build::BuildResult<bool> next_stereo_frame_into(std::span<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> out) override;

 private:
  // Opens the track at index_ and checks its channel count.
  build::BuildResult<void> open_current();
  // Walks the pauses and tracks: `read(track)` takes the next frame of the
  // open track (false at its end), `pause()` gives a pause frame; false at
  // the end of the area.
  template <typename Read, typename Pause>
  build::BuildResult<bool> walk(Read read, Pause pause);

  std::vector<TrackInput> tracks_;
  Bytes mono_;  // one channel's frame of a mono track, read before it is doubled
  std::unique_ptr<TrackCursor> loaded_;
  std::size_t index_ = 0;
  std::uint32_t pause_left_ = 0;
};

inline build::BuildResult<std::optional<ChannelPlanes>> next_track_frame(TrackFrameSource& source) {
  return source.next_frame();
}

// The next frame of a plain track file (its payload reader over `channels`
// channels) split into planes, the last one filled with 0x69; none at its end.
// Reader failures name the track.
build::BuildResult<std::optional<ChannelPlanes>> next_payload_planes(DffInfo& reader, std::uint8_t channels,
                                                                    std::uint64_t track);
build::BuildResult<std::optional<ChannelPlanes>> next_payload_planes(DsfReader& reader, std::uint8_t channels,
                                                                    std::uint64_t track);

// ".dsf" in any letter case is DSF (the core's one test).
using sacd::audio::is_dsf_path;
ChannelPlanes mono_to_stereo_frame(ByteView channel);
ChannelPlanes remap_stereo_planes(ChannelPlanes frame, std::uint8_t left, std::uint8_t right);

// The frames of a track of `a` bytes cut into frames of `b` bytes, and the
// padding of the last frame.
struct FrameCount {
  std::uint32_t frames = 0;
  std::uint64_t padding = 0;
  bool operator==(const FrameCount&) const = default;
};
AreaResult<FrameCount> frame_count_with_padding(std::uint64_t a, std::uint64_t b, std::uint64_t track);

// True when the plain DSDIFF reader refused the file because its sound is DST-coded.
bool dff_compression_kind(const DffReadError& e);

// The next DSTF frame's coded bytes; the end once the FRTE count was read;
// FramesMissing when the sound chunk ends before that.
DffResult<std::optional<Bytes>> next_dstf_frame(DstFrameReader& reader);

}  // namespace velnomar::audio_source

// The frames of a multichannel area fed by one audio file per track: for each
// track its pause frames of silence, then every frame of its file, each frame's
// channels put on the area's loudspeaker positions by the track's roles and
// checked against the track's mute mask. One file is open at a time: DSF,
// plain DSDIFF, or DST-coded DSDIFF decoded 512 frames at a time on worker
// threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/roles.h"
#include "velnomar/audio_source/frame_source.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

// DST-coded track files are decoded this many frames at a time.
inline constexpr std::size_t kMcDecodeBatch = 512;

// The open source of one track.
struct McTrackReader {
  struct DstQueue {
    DstFrameReader reader;
    std::deque<ChannelPlanes> decoded;
  };
  std::vector<std::uint8_t> roles;
  std::vector<std::size_t> silent_file_channels;  // replaced by silence in every frame
  std::variant<std::monostate, DffInfo, DsfReader, DstQueue> source;  // monostate only while opening
  std::uint64_t frame_len = 0;  // file channels x 4704
  std::uint8_t area_channels = 0;
  MuteMask mask = 0;
  std::uint8_t max_available_channels = 0;
  std::uint8_t file_channels = 0;
};

struct McInterleaver {
  std::vector<std::string> paths;
  std::vector<std::uint32_t> pauses;  // per track; empty for a scan
  std::vector<std::vector<std::uint8_t>> roles;
  std::vector<MuteMask> mute_masks;
  std::vector<bool> marked_mute;
  std::vector<std::uint32_t> lead_in;
  std::unique_ptr<McTrackReader> reader;
  std::uint64_t area = 0;
  std::size_t current = 0;
  std::size_t end = 0;
  std::uint32_t frames_given = 0;
  std::uint32_t pause_left = 0;
  bool silence_empty_channels = false;
  project::ChannelConfig channels;
};

McInterleaver new_mc_interleaver(std::vector<std::string> paths, std::vector<std::uint32_t> pauses,
                                 project::ChannelConfig channels, std::vector<std::vector<std::uint8_t>> roles,
                                 std::vector<MuteMask> mute_masks, std::uint64_t area, bool silence_empty_channels);
McInterleaver with_marked_sound_flags(McInterleaver state, std::span<const std::uint8_t> flags);
McInterleaver with_lead_in_frames(McInterleaver state, std::span<const std::uint32_t> frames);

// The next frame in position order; none once the tracks current to end are done.
build::BuildResult<std::optional<ChannelPlanes>> interleave_mc_frames(McInterleaver& state);

// The tracks, in order, that put a file channel on a position their mask
// switches off, leaving out the tracks marked "mute".
std::vector<std::size_t> tracks_with_muted_positions(std::span<const std::vector<std::uint8_t>> roles,
                                                     std::span<const MuteMask> mute_masks, std::uint8_t channels,
                                                     std::span<const std::uint8_t> marked);

// Reads each listed track alone through a copy of `state` (no pauses), frame
// by frame, so that a track carrying sound on a switched-off position is
// refused before anything is coded. The cancel flag is tested before every frame.
build::BuildResult<void> scan_muted_tracks(const McInterleaver& state, std::span<const std::size_t> tracks,
                                           const std::atomic<bool>& cancel);

// The interleaver as a frame source of the area preparation.
class McFrameSource final : public FrameSource {
 public:
  explicit McFrameSource(McInterleaver state) : state_(std::move(state)) {}
  build::BuildResult<std::optional<ChannelPlanes>> next_frame() override { return interleave_mc_frames(state_); }

 private:
  McInterleaver state_;
};

}  // namespace velnomar::audio_source

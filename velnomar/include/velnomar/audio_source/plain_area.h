// The plain-DSD (Frame_Format 2) packing of a stereo area: every three frames
// fill exactly fourteen 2048-byte sectors, each opening with the sector header
// and a supplementary packet that pads it to 32 bytes, then 2016 audio bytes.
// Frame k therefore starts in sector (k / 3) x 14 + [0, 4, 9][k mod 3], with
// no packer state needed to find it. A short last group ends in a padding
// packet; an area of a multiple of three frames ends with one filler sector.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sacd/audio/area_error.h"
#include "velnomar/audio_source/frame_source.h"
#include "sacd/audio/sector_sink.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/build/progress.h"

namespace velnomar::audio_source {

// The track sources and packers stand on the core's frame and sector types.
using namespace sacd::audio;  // NOLINT(google-build-using-namespace)
using sacd::Bytes;
using sacd::ByteView;

inline constexpr std::uint32_t PLAIN_FRAME_BYTES = 2 * FRAME_BYTES_PER_CHANNEL;  // 9408
inline constexpr std::uint32_t PLAIN_GROUP_FRAMES = 3;
inline constexpr std::uint32_t PLAIN_GROUP_SECTORS = 14;
// A write buffer of four groups keeps an area's whole packing path well under 1 MiB.
inline constexpr std::size_t kSinkBufferBytes = 4 * PLAIN_GROUP_SECTORS * SECTOR_BYTES;

// The sector of the area, counted from its first audio sector, in which frame
// n starts; Overflow "track start sector overflow" when it leaves 32 bits.
AreaResult<std::uint32_t> plain_dsd_frame_sector(std::uint32_t n);

// The Time_Code of n frames; none from 1 152 000 frames (256 minutes) on.
std::optional<TimeCode> frames_to_time_code_checked(std::uint32_t n);

// The index of the first value at or above `key`; the last index when there is
// none (0 for an empty list).
std::size_t first_index_at_or_after(std::span<const std::uint64_t> sorted, std::uint64_t key);

// A frame source that counts the frames it hands out, reports progress, mirrors
// the count into the build's shared counter and polls the cancel flag before
// the first frame, every 4096 frames and at every change of track.
struct ProgressFrameSource {
  FrameSource& source;
  const std::atomic<bool>& cancel;
  std::vector<std::uint64_t> track_ends;  // per track: the area frame count at its end
  velnomar::build::BuildObserver observer;
  std::uint64_t frames_total = 0;
  std::atomic<std::uint64_t>* shared_frames_done = nullptr;
  bool started = false;
  std::uint64_t last_track = 0;
  std::uint64_t delivered = 0;
};

// Packs the next group of n (1 to 3) frames from the source into sectors
// appended to `sectors`; `group` is left holding the group's frames back to
// back, interleaved, for the demultiplex check. A failure of the source goes to
// `slot` and the result is AudioShort.
AreaResult<void> pack_plain_dsd_area(std::uint32_t n, ProgressFrameSource& source, std::optional<build::BuildError>& slot,
                                     std::uint32_t frames_promised, Bytes& sectors, Bytes& group,
                                     std::uint32_t& frame_counter, std::uint32_t& sector_counter);
// The same packing over the per-track source of the disc build.
inline AreaResult<void> pack_plain_dsd_area_from_tracks(std::uint32_t n, ProgressFrameSource& source,
                                                        std::optional<build::BuildError>& slot,
                                                        std::uint32_t frames_promised, Bytes& sectors, Bytes& group,
                                                        std::uint32_t& frame_counter, std::uint32_t& sector_counter) {
  return pack_plain_dsd_area(n, source, slot, frames_promised, sectors, group, frame_counter, sector_counter);
}

AreaResult<void> append_filler_audio_sector(Bytes& sectors, std::uint32_t& sector_counter);

// Packs a whole area of `frames_total` frames: each group is packed, read back
// by the demultiplex check and only then written; then the short last group or
// the filler sector. Gives the number of sectors written.
build::BuildResult<std::uint32_t> pack_plain_area(ProgressFrameSource& source, std::uint32_t frames_total,
                                                  SectorSink& sink);

}  // namespace velnomar::audio_source

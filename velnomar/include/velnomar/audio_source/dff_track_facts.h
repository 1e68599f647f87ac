// Two facts of a DSDIFF track file read before any audio: its channel
// identifiers (or their number) and the length of its DSD audio in bytes for
// all channels together, plain or DST-coded. For a DST file the length is that
// of the decoded audio (FRTE frames x channels x 4704), so that the track's
// frame count, the length over channels x 4704 rounded up, is the FRTE count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sacd/audio/roles.h"
#include "sacd/base/checked.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::audio_source {

struct DffTrackSourceInfo {
  std::vector<sacd::audio::DffChannelId> channel_ids;
  std::uint64_t dsd_bytes = 0;
  bool operator==(const DffTrackSourceInfo&) const = default;
};

struct DffTrackDsdSize {
  std::uint64_t channel_count = 0;
  std::uint64_t dsd_bytes = 0;
  bool operator==(const DffTrackDsdSize&) const = default;
};

// FRTE frames x channels x 4704, or the overflow naming the DST track's length.
sacd::CheckedNum<std::uint64_t> decoded_dst_bytes(std::uint32_t frames, std::uint64_t channels);

// TrackDffUnreadable (with the track) when neither reading succeeds; AreaEncode
// Overflow when a DST file's decoded length passes 64 bits.
build::BuildResult<DffTrackSourceInfo> dff_track_source_info(const std::string& path, std::uint64_t track);
build::BuildResult<DffTrackDsdSize> dff_track_dsd_size(const std::string& path, std::uint64_t track);

}  // namespace velnomar::audio_source

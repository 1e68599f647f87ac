// The frames of an area taken from one Edited Master: for each track its pause
// frames of silence, then the frames of its window of the master (plain DSD, or
// DST decoded), placed on the area's channels. The master is opened once per
// window and read with one positioned read per frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/frame_source.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

struct EmFrameSource {
  // What the source needs of the master as read_edited_master found it.
  struct Master {
    EmSound sound;
    std::uint32_t frame_count = 0;
    std::uint8_t channel_count = 0;
  };
  // The open window: plain DSD (next byte, frames left) or DST (its entries).
  struct Window {
    sacd::File file;
    std::uint64_t position = 0;
    std::uint32_t frames_left = 0;
    std::vector<DstiEntry> entries;
    std::size_t next_entry = 0;
    bool dst = false;
  };

  Master edit_master;
  std::string path;
  std::vector<project::EmTrackWindow> windows;
  std::vector<std::uint32_t> pauses;
  std::vector<std::vector<std::uint8_t>> roles;
  std::vector<MuteMask> mute_masks;
  std::vector<std::optional<project::StereoChannels>> stereo_routing;
  std::vector<bool> marked_mute;
  std::vector<std::uint32_t> lead_in;
  std::uint64_t area = 0;
  std::uint8_t channels = 0;
  // The cursor: tracks current <= t < end are given.
  std::size_t current = 0;
  std::size_t end = 0;
  std::uint32_t pause_left = 0;
  std::uint32_t frames_given = 0;
  std::optional<Window> window;
};

// The source at the first track with its pause, no window open.
EmFrameSource new_em_frame_source(const EditedMaster& master, std::string path,
                                  std::vector<project::EmTrackWindow> windows, std::vector<std::uint32_t> pauses,
                                  std::uint64_t area, std::uint8_t channels);

// The next frame of the area, none once the tracks current to end are done.
build::BuildResult<std::optional<ChannelPlanes>> next_source_frame(EmFrameSource& source);

}  // namespace velnomar::audio_source

// The audio of one area fed by track files, turned into the area's audio
// sectors in a temporary file of their own: the channel settings checked, every
// track's frames and pause planned, the frames DST-coded on worker threads (or
// packed plain in a two-channel area) and written sector by sector.
//
// Memory stays flat however long the area is: frames are read, coded and
// written one batch (at most about 64 MiB of plain DSD) at a time. The
// temporary file is private to the user (mode 0600), never follows a link
// planted at its name, and is removed on every failure, cancellation included.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sacd/audio/area_encode.h"
#include "sacd/base/posix_file.h"
#include "velnomar/audio_source/frame_source.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

// (track, tracks, frames done, frames total), called on the preparing thread only.
using EncodeProgressFn = std::function<void(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t)>;

// What the disc build passes for one area; per-track lists may be shorter than
// the track list (a missing entry counts as 0 / none).
struct AreaAudioInput {
  std::vector<std::string> files;           // one per track, in track order
  std::vector<std::uint32_t> pause_before;  // silence added in front of each track
  std::vector<std::uint32_t> pause_in_file; // frames at the head of each file that belong to the pause
  bool dst = true;                          // the area's frameFormat is "dst"
  project::ChannelConfig channels;
  project::CompressionLevel level = project::CompressionLevel::Max;  // two-channel DST areas only
  bool silence_empty_channels = false;
  std::optional<std::vector<std::uint8_t>> area_channel_map;
  std::vector<std::optional<std::vector<std::uint8_t>>> track_channel_maps;
  std::vector<std::optional<project::StereoChannels>> stereo_routing;
  // Each track's markedChannelSound answer: "mute" silences its switched-off
  // positions, "keep" sets the file's switch-off marks aside, none lets them stand.
  std::vector<std::optional<project::MarkedChannelSound>> marked_sound;
  std::string temp_folder;
  EncodeProgressFn progress;
  std::atomic<std::uint64_t>* frames_counter = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // the build's cancel flag; none: never cancelled
  std::uint64_t area = 0;
  std::uint32_t workers = 0;  // DST coding threads; 0: coding_workers()
};

// The prepared area. `layout` holds, per track, its sector placement and
// Time_Codes and the area's audio sector count; for a DST area also the
// Access_List and Max_Byte_Rate.
struct AreaAudio {
  std::string path;  // the temporary area file; the caller owns and removes it from now on
  sacd::audio::PackedArea layout;
  // Per track its MuteMask: the resolved masks of a multichannel area (the
  // channels its file lacks or marks switched off), 0 for a stereo area.
  std::vector<std::uint8_t> track_flags;
  std::uint64_t frames_total = 0;
  std::uint64_t coded_bytes = 0;  // bytes of all coded DST frames; 0 for plain DSD
  // The lock that marks the temporary file as in use, and its registration
  // for removal by a program that ends at once (forced_stop.h), both shared
  // by the copies; the caller holds them for as long as it keeps the file.
  sacd::FileLock lock{};
  std::shared_ptr<sacd::RemoveOnForcedStop> removal{};
};

build::BuildResult<AreaAudio> encode_area_audio(const AreaAudioInput& input);

// The input an area's own settings give: its track files, frame format,
// channels, compression, silenceEmptyChannels, channel maps, and each track's
// routing and marked-sound answer. Pauses, folder, progress and the rest stay
// for the caller.
AreaAudioInput area_audio_input(const project::Area& area);

// What follows the frame source, for any source (track files, or the windows
// of an Edited Master): the temporary file, then DST coding in batches of
// ranges of 512 frames, or plain-DSD packing in checked groups of three (per
// `input.dst`); progress, cancel polls, flush and sync. `tracks` gives each
// track's pause frames and the frames after them, in the order the source
// yields them. Of `input` only the flags, the folder, the progress, counter,
// cancel flag and workers are read.
build::BuildResult<AreaAudio> write_area_frames(const AreaAudioInput& input, FrameSource& source,
                                                std::span<const sacd::audio::TrackFrames> tracks,
                                                std::uint8_t channels, project::CompressionLevel level);

// A new file for writing, created with O_EXCL|O_NOFOLLOW and mode 0600, with
// the guard that removes it (sacd::create_temp_file); failure is BuildFileIo
// "create audio temp file" naming the path.
build::BuildResult<sacd::NewTempFile> create_audio_temp_file(const std::string& path);

// [0, 512), [512, 1024), ... covering 0 to n; none for n = 0.
std::vector<std::pair<std::size_t, std::size_t>> encode_chunk_ranges(std::size_t n);

// The workers for coding: the processors this process may run on, at least 1.
std::uint32_t coding_workers();

}  // namespace velnomar::audio_source

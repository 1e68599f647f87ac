// What one build carries from step to step, and the steps that fill it. Each
// step is one function with the work as its input and output; the build driver
// calls them in order and owns the cleanup.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sacd/audio/sector.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/layout/layout.h"
#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"
#include "velnomar/audio_source/area_prepare.h"
#include "velnomar/build/bridge.h"
#include "velnomar/build/build_disc.h"

namespace velnomar::build {

// How one area's pauses are laid out, one entry per track (every value
// saturates at 2^32 - 1). Kept until the self-check, which rebuilds the
// sources' frames from it rather than from the prepared audio.
struct EmWindow {
  std::uint32_t start = 0;   // first frame of the Edited Master the track takes, its gap included
  std::uint32_t frames = 0;  // gap + the window's frame count
  bool operator==(const EmWindow&) const = default;
};
struct PausePlan {
  std::vector<std::uint32_t> silence_frames;     // pause frames made as silence before the track
  std::vector<std::uint32_t> file_pause_frames;  // pause frames taken from the source's own lead-in
  std::vector<std::uint32_t> file_skip_frames;   // lead-in frames past the pause, kept before the marked start
  std::vector<EmWindow> em_windows;              // Edited Master areas only
  bool operator==(const PausePlan&) const = default;
};

// A track's start and length Time_Codes and its index Time_Codes: the start
// first, then one per index mark on the area's time line.
struct TrackTimeCodes {
  sacd::audio::TimeCode start;
  sacd::audio::TimeCode length;
  std::vector<sacd::audio::TimeCode> indexes;
  bool operator==(const TrackTimeCodes&) const = default;
};

// One prepared area. `audio.path` is its audio temp, after combining the
// combined file, where the area's sectors begin at byte `audio_offset`.
struct EncodedArea {
  audio_source::AreaAudio audio;
  std::uint64_t audio_offset = 0;
  std::vector<TrackTimeCodes> time_codes;  // one per track
};

// The service structures of one area, set from the project and its prepared
// audio, and where the area lies on the disc. Track_List_1 holds absolute LSNs.
struct AreaStructures {
  sacd::AreaToc toc;
  sacd::Trl1 trl1;
  sacd::Trl2 trl2;
  sacd::IsrcGenreList igl;
  std::optional<sacd::TrackText> track_text;
  std::optional<sacd::Bytes> access_list;   // the 65 536-byte block of a DST area
  std::optional<sacd::Bytes> index_list;    // whole sectors, present when a track has index marks
  std::optional<sacd::Bytes> weblink_list;  // whole sectors, present when a track has a web link
  AreaGeometry geometry;
  std::uint16_t toc_length = 0;             // Area_TOC_Length in sectors
};

struct BuildWork {
  const project::Project& project;
  std::filesystem::path output;
  const std::atomic<bool>& cancel;
  BuildProgressShared* progress = nullptr;
  const BuildObserver& observer;
  std::uint32_t workers = 1;
  std::string temp_folder;  // the output's folder, "." for a bare file name

  // Area audio temps still owned by the build; dropping the work removes them.
  std::vector<sacd::TempFileGuard> area_temps{};

  // Filled by the steps in order: the prepared audio and pause plan of every
  // area (project order), the Master TOC (its area values set by the areas'
  // placement) with one Master_Text per declared text channel in the master
  // channel order, every area's structures, and the region map to write.
  std::vector<EncodedArea> encoded{};
  std::vector<PausePlan> pause_plans{};
  sacd::MasterToc master_toc{};
  std::vector<sacd::MasterText> master_texts{};
  std::vector<AreaStructures> areas{};
  sacd::DiscLayout layout{};
  // The lock on the temporary image that the assembly leaves for the build to hold.
  sacd::FileLock image_lock{};

  // Encoding progress: records the track, track count and total, then tells the observer.
  void encode_progress(std::uint64_t track, std::uint64_t total_tracks, std::uint64_t frames_done,
                       std::uint64_t frames_total) const;
  // Self-check progress: records both counts, then tells the observer.
  void selfcheck_progress(std::uint64_t frames_done, std::uint64_t frames_total) const;
  void set_state(std::uint8_t state) const;
  bool cancelled() const { return cancel.load(std::memory_order_relaxed); }
};

// The steps after the preflight, in the driver's order. Each reads what the
// steps before it left in the work and adds its own part.
// Every area's audio: fills `encoded`, `pause_plans` and `area_temps`.
BuildResult<void> prepare_area_audio(BuildWork& work);
// Two or more areas: appends each further area's audio to the first area's temp.
BuildResult<void> combine_audio_temps(BuildWork& work);
// The Master TOC and Master_Text contents: `master_toc`, `master_texts`.
BuildResult<void> build_master_structures(BuildWork& work);
// Per area its lists, TOC and placement: `areas`, and the area values of `master_toc`.
BuildResult<void> build_area_structures(BuildWork& work);
// The disc end, the bridge, the master regions, the region map and its check: `layout`.
BuildResult<void> lay_out_disc(BuildWork& work);
// Writes `layout` into `temp_image` (through its scratch file) and leaves the
// lock on it in `image_lock`. A file that fails is named with the cause.
BuildResult<void> assemble_image(BuildWork& work, const std::string& temp_image);
// Reads `temp_image` back and checks it against the project and the work.
BuildResult<void> self_check(BuildWork& work, const std::string& temp_image);

}  // namespace velnomar::build

// How a track's pause is laid out: the whole pause (pauseBefore + pauseInFile,
// saturating), how much of it the head of the file holds (its lead-in: the
// larger of pauseInFile and the file's own frames before its first TrackStart),
// and therefore how many frames of silence go in front and how many lead-in
// frames stay in the track before its marked start.
//
// An Edited Master track's lead-in is the gap between the end of the window
// before it (the program start for the first) and its own window: the pause
// takes what it needs of the gap, the rest stays in the track before its
// marked start, and the track's window is widened to cover the whole gap.
//
// The audio plan judges track lengths and index marks with it, the area
// preparation lays the audio out with it, and the build's index marks count
// from the marked start it implies.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sacd/audio/container/edit_master_read.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

struct TrackPausePlan {
  std::uint32_t whole = 0;     // pauseBefore + pauseInFile, saturating
  std::uint32_t capacity = 0;  // lead-in frames the file holds: max(pauseInFile, file's own)
  std::uint32_t lead = 0;      // pause frames taken from the head of the file: min(capacity, whole)
  std::uint32_t silence = 0;   // pause frames added in front: whole - lead
  std::uint32_t skip = 0;      // lead-in frames past the pause, kept before the marked start: capacity - lead
  bool operator==(const TrackPausePlan&) const = default;
};

// One track; `file_lead_in` is dff_pause_in_file of its file (0 for a DSF file
// or when the track has no file).
TrackPausePlan track_pause_plan(std::uint32_t pause_before, std::uint32_t pause_in_file, std::uint32_t file_lead_in);

// The frames of the Edited Master a track takes: its gap, then its window.
struct EmPlanWindow {
  std::uint32_t start = 0;   // the window's start frame minus the gap
  std::uint32_t frames = 0;  // gap + the window's frame count, saturating
  bool operator==(const EmPlanWindow&) const = default;
};

struct AreaPausePlan {
  std::vector<TrackPausePlan> tracks;  // per track (track files) or per window (Edited Master)
  std::vector<EmPlanWindow> windows;   // Edited Master only, one per window
  bool operator==(const AreaPausePlan&) const = default;
};

// The position of the first ProgramStart marker, 0 without one.
std::uint32_t em_program_start(std::span<const sacd::audio::DiinMarker> markers);

// The plan of an Edited Master's windows, in window order: a window's gap is
// the frames between the previous window's end (the program start for the
// first) and its start, 0 when it starts earlier. Windows beyond the track
// list have no pause; its `capacity` is the gap.
AreaPausePlan em_pause_plan(std::span<const sacd::audio::DiinMarker> markers,
                            std::span<const project::EmTrackWindow> windows, std::span<const project::Track> tracks);

// The plan of an area: per track, the i-th file's lead-in read from it (0 when
// the area lists no i-th file); for an Edited Master area the master is read
// (failure: EditMasterUnusable) and its windows planned.
build::BuildResult<AreaPausePlan> area_pause_plan(const project::Area& area);

}  // namespace velnomar::audio_source

// How a track's pause is laid out: the whole pause (pauseBefore + pauseInFile,
// saturating), how much of it the head of the file holds (its lead-in: the
// larger of pauseInFile and the file's own frames before its first TrackStart),
// and therefore how many frames of silence go in front and how many lead-in
// frames stay in the track before its marked start.
//
// The audio plan judges track lengths and index marks with it, the area
// preparation lays the audio out with it, and the build's index marks count
// from the marked start it implies.
#pragma once

#include <cstdint>
#include <vector>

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

// Every track of an area fed by track files, in track order; the i-th file's
// lead-in is read from it (0 when the area lists no i-th file).
std::vector<TrackPausePlan> area_pause_plan(const project::Area& area);

}  // namespace velnomar::audio_source

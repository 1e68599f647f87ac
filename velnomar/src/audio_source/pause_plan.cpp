/*
 * Splits each track's pause into frames taken from the audio file and frames of added silence.
 * area_pause_plan picks the route: an edit master goes through em_pause_plan, which measures the
 * gaps between track windows, while separate track files go one by one through track_pause_plan. A
 * file that can't be read ends the work with an error.
 */
#include "velnomar/audio_source/pause_plan.h"

#include <algorithm>
#include <limits>

#include "sacd/audio/container/edit_master_read.h"
#include "support.h"

namespace velnomar::audio_source {

// Lead plus silence equals whole, and lead plus skip equals capacity, so at most one of silence
// and skip is nonzero. With 0 before, 50 in the file and a lead-in of 80, whole is 50, lead 50,
// silence 0 and skip 30.
TrackPausePlan track_pause_plan(std::uint32_t pause_before, std::uint32_t pause_in_file, std::uint32_t file_lead_in) {
  TrackPausePlan p;
  p.whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{pause_before} + pause_in_file,
                                                               std::numeric_limits<std::uint32_t>::max()));
  p.capacity = std::max(pause_in_file, file_lead_in);
  p.lead = std::min(p.capacity, p.whole);
  p.silence = p.whole - p.lead;
  p.skip = p.capacity - p.lead;
  return p;
}

std::uint32_t em_program_start(std::span<const sacd::audio::DiinMarker> markers) {
  for (const sacd::audio::DiinMarker& m : markers)
    if (m.markType == sacd::audio::mark_type::ProgramStart) return m.position;
  return 0;
}

AreaPausePlan em_pause_plan(std::span<const sacd::audio::DiinMarker> markers,
                            std::span<const project::EmTrackWindow> windows, std::span<const project::Track> tracks) {
  AreaPausePlan plan;
  std::uint32_t prev_end = em_program_start(markers);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const project::EmTrackWindow& w = windows[i];
    // A window starting before the previous end gets a gap of 0, because the unsigned subtraction
    // would wrap.
    const std::uint32_t gap = w.start_frame > prev_end ? w.start_frame - prev_end : 0;
    const std::uint32_t whole =
        i < tracks.size() ? track_pause_plan(tracks[i].pause_before, tracks[i].pause_in_file, 0).whole : 0;
    TrackPausePlan p;
    p.whole = whole;
    p.capacity = gap;
    p.lead = std::min(gap, whole);
    p.silence = whole - p.lead;
    p.skip = gap - p.lead;
    plan.tracks.push_back(p);
    // The window is widened backwards over the gap: a start of 150 after an end of 100 with 1000
    // frames becomes {100, 1050}.
    plan.windows.push_back({w.start_frame - gap, saturating_add(gap, w.frame_count)});
    prev_end = saturating_add(w.start_frame, w.frame_count);
  }
  return plan;
}

build::BuildResult<AreaPausePlan> area_pause_plan(const project::Area& area) {
  if (const auto& em = area.audio.edit_master) {
    auto master = sacd::audio::read_edited_master(em->path.string());
    if (!master) return std::unexpected(build::BuildError(build::build_error::EditMasterUnusable{master.error()}));
    return em_pause_plan(master->markers, em->tracks, area.tracks);
  }
  AreaPausePlan plan;
  plan.tracks.reserve(area.tracks.size());
  for (std::size_t i = 0; i < area.tracks.size(); ++i) {
    std::uint32_t lead_in = 0;
    if (i < area.audio.tracks.size()) {
      auto in_file = sacd::audio::dff_pause_in_file(area.audio.tracks[i].dff_path.string());
      if (!in_file) return std::unexpected(build::BuildError(build::build_error::TrackDffUnreadable{in_file.error(), i}));
      lead_in = *in_file;
    }
    plan.tracks.push_back(track_pause_plan(area.tracks[i].pause_before, area.tracks[i].pause_in_file, lead_in));
  }
  return plan;
}

}  // namespace velnomar::audio_source

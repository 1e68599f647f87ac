#include "velnomar/audio_source/pause_plan.h"

#include <algorithm>
#include <limits>

#include "sacd/audio/container/edit_master_read.h"

namespace velnomar::audio_source {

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

std::vector<TrackPausePlan> area_pause_plan(const project::Area& area) {
  std::vector<TrackPausePlan> plan;
  plan.reserve(area.tracks.size());
  for (std::size_t i = 0; i < area.tracks.size(); ++i) {
    const std::uint32_t lead_in =
        i < area.audio.tracks.size() ? sacd::audio::dff_pause_in_file(area.audio.tracks[i].dff_path.string()) : 0;
    plan.push_back(track_pause_plan(area.tracks[i].pause_before, area.tracks[i].pause_in_file, lead_in));
  }
  return plan;
}

}  // namespace velnomar::audio_source

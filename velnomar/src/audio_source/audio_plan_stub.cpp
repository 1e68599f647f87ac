// TEMPORARY: stands in for the audio plan until it is implemented; reads no file.
#include "velnomar/audio_source/audio_plan.h"

namespace velnomar::audio_source {

AudioPlan plan_area_audio(std::span<const project::Area> areas) {
  AudioPlan plan;
  for (const project::Area& a : areas) {
    AreaAudioPlan facts;
    facts.is_stereo = a.kind == project::AreaKind::Stereo;
    facts.channel_count = a.channels.count;
    facts.mute_flags = a.channels.track_mute_flags;
    facts.from_edit_master = a.audio.edit_master.has_value();
    plan.areas.push_back(std::move(facts));
    plan.sources += a.audio.tracks.size() + (a.audio.edit_master ? 1 : 0);
  }
  return plan;
}

std::optional<std::vector<project::AudioIssue>> check_area_audio(std::span<const project::Area> areas) {
  return plan_area_audio(areas).issues;
}

}  // namespace velnomar::audio_source

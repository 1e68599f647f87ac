// The per-area audio plan: every audio source a project names, opened and
// judged against the area it feeds, without writing anything. Problems become
// audio issues and the pass goes on; beside them the plan tells what the review
// needs to describe each area's audio.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "sacd/audio/roles.h"
#include "velnomar/project/audio_issues.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

// One area's facts, in the project's area order.
struct AreaAudioPlan {
  std::vector<std::uint64_t> mono_tracks;  // tracks whose usable file has one channel
  // Multichannel tracks whose playing loudspeakers fit a legal mute mask only
  // once the partners of half-present pairs are added, with those partners.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pair_completions;
  bool is_stereo = false;
  bool roles_resolve = false;  // the roles resolve without a channel map
  bool from_edit_master = false;
  std::uint8_t channel_count = 0;  // as the area declares it
  std::uint8_t mute_flags = 0;     // effective: from the resolved roles, else as configured
  // Some track's channel map places its channels otherwise than the names in
  // its file do: the build follows the map (only looked at when the names resolve).
  bool map_overrides_names = false;
  // The measured sound of some track's channel does not fit the role the build
  // gives it (a low-only channel off the LFE, a full-band one on it). The plan
  // reads no sound: the review measures and sets this.
  bool sound_against_roles = false;
  // Some usable file names a loudspeaker for at least one of its channels (a
  // DSDIFF channel id, or a DSF channel type), whether or not its names place
  // every channel.
  bool names_recorded = false;
  bool operator==(const AreaAudioPlan&) const = default;
};

struct AudioPlan {
  std::optional<std::vector<project::AudioIssue>> issues;  // absent when there is none; in raise order
  std::vector<AreaAudioPlan> areas;
  std::optional<std::uint32_t> sample_rate;  // of the first source read, in area and track order
  std::uint64_t sources = 0;                 // track files plus Edited Masters the project names
  std::uint64_t usable_sources = 0;
  bool operator==(const AudioPlan&) const = default;
};

// Plans every area; never fails. Relative paths resolve from the working directory.
AudioPlan plan_area_audio(std::span<const project::Area> areas);

// The plan's issues alone (absent when there is none).
std::optional<std::vector<project::AudioIssue>> check_area_audio(std::span<const project::Area> areas);

// 0x0F AND every track mask; the default when there is no track.
std::uint8_t area_mute_flags(std::uint8_t default_flags, std::span<const sacd::audio::MuteMask> masks);

// Frames (1/75 s) as minutes, seconds and frames; minutes stay at 255 from
// 1 152 000 frames (256 minutes) on, seconds and frames still from n.
project::TrackPoint frames_to_time_code(std::uint32_t n);
std::uint32_t time_code_to_frames(const project::TrackPoint& t);

}  // namespace velnomar::audio_source

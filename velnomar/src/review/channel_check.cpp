/*
 * Turns the channel findings of the audio source's check into localized lines for the multichannel
 * tracks. Data runs from check_multichannel_tracks, which tags the findings with their area and
 * track indices, to channel_finding_lines, which uses those indices to look up the channel maps
 * and lets channel_finding_note word or drop each finding. channel_warnings runs the whole chain
 * and keeps the texts marked as warnings. The indices tie a list of checks to its project, so both
 * have to be passed on together and the areas must keep their order.
 */
#include "velnomar/review/channel_check.h"

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/project/validate.h"

namespace velnomar::review {
namespace {

namespace as = velnomar::audio_source;
namespace msg = velnomar::messages;
using as::TrackChannelFindingKind;
using msg::ChannelText;
using msg::Lang;

// A role's loudspeaker name.
std::string loudspeaker_name(Lang lang, sacd::audio::SpeakerRole role) {
  return std::string(msg::speaker_role_name(lang, role));
}

// Sorts the kinds into warnings and mere notes; channel_warnings drops the notes by this mark. The
// switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added kind.
bool is_warning(TrackChannelFindingKind kind) {
  switch (kind) {
    case TrackChannelFindingKind::LowNotLfe:
    case TrackChannelFindingKind::FullBandLfe:
    case TrackChannelFindingKind::SilentNotSwitchedOff: return true;
    case TrackChannelFindingKind::NoChannelNames:
    case TrackChannelFindingKind::NotMeasurable: return false;
  }
  return false;
}

}  // namespace

std::vector<TrackChannelCheck> check_multichannel_tracks(const project::Project& project) {
  std::vector<TrackChannelCheck> checks;
  for (std::size_t a = 0; a < project.areas.size(); ++a) {
    const project::Area& area = project.areas[a];
    if (area.kind != project::AreaKind::Multichannel) continue;
    std::vector<std::vector<as::TrackChannelFinding>> tracks = as::check_area_track_channels(area);
    // a indexes project.areas, not the multichannel areas alone: with a stereo area first and a
    // multichannel one second, the entries carry area 1. A track without findings gets an entry
    // too.
    for (std::size_t t = 0; t < tracks.size(); ++t) checks.push_back({a, t, std::move(tracks[t])});
  }
  return checks;
}

// An empty result means the finding needs no line, either because of its kind or because the
// project already settles the matter.
std::optional<std::string> channel_finding_note(Lang lang, std::uint64_t track, const as::TrackChannelFinding& finding,
                                                bool has_map, bool silence_empty_channels) {
  const std::string t = msg::one_based_text(track);
  switch (finding.kind) {
    case TrackChannelFindingKind::LowNotLfe:
      return msg::render_channel_text(lang, ChannelText::LowNotLfeWarning,
                                      {{"track", t},
                                       {"n", msg::one_based_text(finding.channel)},
                                       {"role", loudspeaker_name(lang, finding.role)}});
    case TrackChannelFindingKind::FullBandLfe:
      return msg::render_channel_text(lang, ChannelText::FullBandLfeWarning,
                                      {{"track", t}, {"n", msg::one_based_text(finding.channel)}});
    case TrackChannelFindingKind::NoChannelNames:
      // With a map the channels have their places, so missing names need no mention.
      if (has_map) return std::nullopt;
      return msg::render_channel_text(lang, ChannelText::NoRolesNote, {{"track", t}});
    case TrackChannelFindingKind::SilentNotSwitchedOff:
      // The setting already writes silence into empty channels, so a silent one needs no warning.
      if (silence_empty_channels) return std::nullopt;
      return msg::render_channel_text(lang, ChannelText::SilentChannelWarning,
                                      {{"track", t},
                                       {"n", msg::one_based_text(finding.channel)},
                                       {"role", loudspeaker_name(lang, finding.role)}});
    case TrackChannelFindingKind::NotMeasurable: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<ChannelFindingLine> channel_finding_lines(Lang lang, const project::Project& project,
                                                      const std::vector<TrackChannelCheck>& checks) {
  std::vector<ChannelFindingLine> lines;
  for (const TrackChannelCheck& c : checks) {
    // The area index is used as it is and has to be valid in this project; the track index is
    // tested below.
    const project::Area& area = project.areas[c.area];
    // A channel map, the track's own or the area's, places the channels
    // whatever the file records.
    const bool has_map =
        area.channel_map.has_value() || (c.track < area.tracks.size() && area.tracks[c.track].channel_map);
    for (const as::TrackChannelFinding& f : c.findings) {
      if (auto line = channel_finding_note(lang, c.track, f, has_map, as::writes_silence_into_empty_channels(area))) {
        lines.push_back({c.area, c.track, is_warning(f.kind), std::move(*line)});
      }
    }
  }
  return lines;
}

std::vector<std::string> channel_warnings(Lang lang, const project::Project& project) {
  // Author prints these lines only for a project it goes on to build: one the
  // project or audio checks refuse (a channel map of another length than its
  // file, say) gets that refusal and no channel lines.
  if (!project::check_project(project)) return {};
  // An absent list of issues and an empty one both let the warnings through.
  if (const auto issues = audio_source::check_area_audio(project.areas); issues && !issues->empty()) return {};
  std::vector<std::string> warnings;
  for (ChannelFindingLine& line : channel_finding_lines(lang, project, check_multichannel_tracks(project))) {
    if (line.warning) warnings.push_back(std::move(line.text));
  }
  return warnings;
}

}  // namespace velnomar::review

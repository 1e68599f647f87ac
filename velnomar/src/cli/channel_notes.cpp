#include "velnomar/cli/channel_notes.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace msg = velnomar::messages;
using as::TrackChannelFindingKind;
using msg::ChannelText;
using msg::Lang;

// A role's loudspeaker name.
std::string role_name(Lang lang, sacd::audio::SpeakerRole role) { return std::string(msg::speaker_role_name(lang, role)); }

}  // namespace

std::optional<std::string> channel_finding_note(Lang lang, std::uint64_t track, const as::TrackChannelFinding& finding,
                                                bool has_map, bool silence_empty_channels) {
  const std::string t = msg::one_based_text(track);
  switch (finding.kind) {
    case TrackChannelFindingKind::LowNotLfe:
      return msg::render_channel_text(lang, ChannelText::LowNotLfeWarning, {{"track", t},
                                                        {"n", msg::one_based_text(finding.channel)},
                                                        {"role", role_name(lang, finding.role)}});
    case TrackChannelFindingKind::FullBandLfe:
      return msg::render_channel_text(lang, ChannelText::FullBandLfeWarning,
                                      {{"track", t}, {"n", msg::one_based_text(finding.channel)}});
    case TrackChannelFindingKind::NoChannelNames:
      if (has_map) return std::nullopt;
      return msg::render_channel_text(lang, ChannelText::NoRolesNote, {{"track", t}});
    case TrackChannelFindingKind::SilentNotSwitchedOff:
      if (silence_empty_channels) return std::nullopt;
      return msg::render_channel_text(lang, ChannelText::SilentChannelWarning, {{"track", t},
                                                            {"n", msg::one_based_text(finding.channel)},
                                                            {"role", role_name(lang, finding.role)}});
    case TrackChannelFindingKind::NotMeasurable: return std::nullopt;
  }
  return std::nullopt;
}

std::string silence_written_line(Lang lang, std::uint64_t track, std::uint64_t channel) {
  return msg::render_channel_text(lang, ChannelText::SilenceWritten,
                              {{"track", msg::one_based_text(track)}, {"n", msg::one_based_text(channel)}});
}

std::vector<TrackChannelCheck> check_multichannel_tracks(const project::Project& project) {
  std::vector<TrackChannelCheck> checks;
  for (std::size_t a = 0; a < project.areas.size(); ++a) {
    const project::Area& area = project.areas[a];
    if (area.kind != project::AreaKind::Multichannel) continue;
    std::vector<std::vector<as::TrackChannelFinding>> tracks = as::check_area_track_channels(area);
    for (std::size_t t = 0; t < tracks.size(); ++t) checks.push_back({a, t, std::move(tracks[t])});
  }
  return checks;
}

std::vector<std::string> channel_finding_notes(Lang lang, const project::Project& project,
                                               const std::vector<TrackChannelCheck>& checks) {
  std::vector<std::string> lines;
  for (const TrackChannelCheck& c : checks) {
    const project::Area& area = project.areas[c.area];
    // A channel map, the track's own or the area's, places the channels
    // whatever the file records.
    const bool has_map = area.channel_map.has_value() || (c.track < area.tracks.size() && area.tracks[c.track].channel_map);
    for (const as::TrackChannelFinding& f : c.findings) {
      if (auto line = channel_finding_note(lang, c.track, f, has_map, area.silence_empty_channels)) {
        lines.push_back(std::move(*line));
      }
    }
  }
  return lines;
}

std::vector<std::string> silence_written_lines(Lang lang, const project::Project& project,
                                               const std::vector<TrackChannelCheck>& checks) {
  std::vector<std::string> lines;
  for (const TrackChannelCheck& c : checks) {
    if (!project.areas[c.area].silence_empty_channels) continue;
    for (const as::TrackChannelFinding& f : c.findings) {
      if (f.kind == TrackChannelFindingKind::SilentNotSwitchedOff) lines.push_back(silence_written_line(lang, c.track, f.channel));
    }
  }
  return lines;
}

}  // namespace velnomar::cli

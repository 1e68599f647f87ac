// The notes printed before a build.
#include <fmt/format.h>

#include <algorithm>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/roles.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/cli/author_report.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::ChannelText;
using msg::Lang;
namespace audio = sacd::audio;
namespace as = velnomar::audio_source;

constexpr std::uint64_t kFrameBytesPerChannel = 4704;
constexpr std::uint64_t kBytesPerSecondPerChannel = 352'800;

struct SoundFacts {
  std::uint64_t channels = 0;
  std::uint64_t bytes = 0;
};

// The channel count and sound bytes of a plain track file; none for a
// DST-coded DSDIFF or a file that cannot be read.
std::optional<SoundFacts> probe_sound(const std::string& path) {
  if (audio::is_dsf_path(path)) {
    const auto header = audio::read_dsf_header_file(path);
    if (!header) return std::nullopt;
    return SoundFacts{header->channel_num, header->payload_bytes};
  }
  const auto header = audio::read_dff_header_file(path);
  if (!header) return std::nullopt;
  return SoundFacts{header->channels.size(), header->sound_bytes};
}

void note_incomplete_frames(const project::Area& area, Lang lang, std::vector<std::string>& out) {
  for (std::size_t t = 0; t < area.audio.tracks.size(); ++t) {
    const std::optional<SoundFacts> facts = probe_sound(area.audio.tracks[t].dff_path.string());
    if (!facts || facts->channels == 0) continue;
    const std::uint64_t frame = facts->channels * kFrameBytesPerChannel;
    if (facts->bytes % frame == 0) continue;
    const std::uint64_t missing = frame - facts->bytes % frame;
    const double ms = static_cast<double>(missing / facts->channels) * 1000.0 / kBytesPerSecondPerChannel;
    out.push_back(msg::render_channel_text(lang, ChannelText::LastFrameNote,
                              {{"track", std::to_string(t + 1)}, {"ms", fmt::format("{:.1f}", ms)}}));
  }
}

void note_one_sided(const project::Area& area, Lang lang, std::vector<std::string>& out) {
  for (std::size_t t = 0; t < area.audio.tracks.size(); ++t) {
    const std::optional<project::StereoChannels> routing =
        t < area.tracks.size() ? area.tracks[t].stereo_channels : std::nullopt;
    if (routing && routing->left == routing->right) continue;
    const std::string path = area.audio.tracks[t].dff_path.string();
    if (!audio_source::dsd_file_kind(path)) continue;
    const auto measured = audio_source::measure_channels_file(path);
    if (!measured || measured->levels.size() != 2) continue;
    const std::vector<std::size_t> silent = audio_source::silent_channel_indexes(measured->levels);
    if (silent.size() != 1) continue;
    const bool left_sounds = silent.front() == 1;
    const std::string track = std::to_string(t + 1);
    out.push_back(msg::render_channel_text(lang, ChannelText::OneSidedNote,
                              {{"track", track},
                               {"channel", std::string(msg::channel_text(lang, left_sounds ? ChannelText::LeftChannel
                                                                                           : ChannelText::RightChannel))},
                               {"name", left_sounds ? "left" : "right"}}));
  }
}

// A multichannel track as the unlike-tracks note weighs it: where the build
// puts its channels and what decided that, whether the file's own names could
// place them, and what each channel's sound is.
struct TrackLayout {
  as::TrackChannelPlacement placement;
  bool names_place = false;
  std::vector<as::ChannelEvidence> evidence;
};

// None when the file cannot be measured or the build cannot place its channels
// (validation names those).
std::optional<TrackLayout> track_layout(const project::Area& area, std::span<const as::ChannelMap> maps,
                                        std::size_t track) {
  const std::string path = area.audio.tracks[track].dff_path.string();
  const auto measured = as::measure_channels_file(path);
  if (!measured) return std::nullopt;
  const auto source = as::track_file_source(path, track);
  if (!source) return std::nullopt;
  const std::uint8_t count = area.channels.count;
  auto placement = as::track_channel_placement(*source, count, maps, area.channel_map, track);
  if (!placement) return std::nullopt;
  return TrackLayout{std::move(*placement), as::file_channel_positions(*source, count, std::nullopt).has_value(),
                     as::classify_channel_evidence(measured->levels)};
}

// Laid out on these positions, a channel of only low frequencies lands off the
// LFE, or a full-band one on it.
bool sound_lands_wrong(const TrackLayout& t, std::uint8_t area_channels) {
  for (std::size_t k = 0; k < t.evidence.size() && k < t.placement.positions.size(); ++k) {
    const bool lfe = as::role_at_position(t.placement.positions[k], area_channels) == audio::kRoleLfe;
    if ((t.evidence[k] == as::ChannelEvidence::Low) != lfe && t.evidence[k] != as::ChannelEvidence::Silent) return true;
  }
  return false;
}

std::vector<std::size_t> low_channels(const TrackLayout& t) {
  std::vector<std::size_t> low;
  for (std::size_t k = 0; k < t.evidence.size(); ++k)
    if (t.evidence[k] == as::ChannelEvidence::Low) low.push_back(k);
  return low;
}

// A track is listed only when the warning holds for it: it has no map of its
// own and its file's names could not place its channels, so the area's channel
// map lays it out, exactly as the area's first track that can be measured and
// placed; its sound is arranged otherwise than the first file's (the low-only
// channels sit elsewhere); and laid out so, its sound goes to a wrong
// loudspeaker. A track with a map of its own is built as that map says. A file
// whose names could place it is not listed, as the warning says of named
// files; where the area's map puts its sound wrong, the channel findings say so.
void note_unlike_tracks(const project::Area& area, Lang lang, std::vector<std::string>& out) {
  const std::vector<as::ChannelMap> maps = as::track_channel_maps(area);
  const std::uint8_t count = area.channels.count;
  std::optional<TrackLayout> first;
  std::vector<std::string> listed;
  for (std::size_t t = 0; t < area.audio.tracks.size(); ++t) {
    std::optional<TrackLayout> layout = track_layout(area, maps, t);
    if (!layout) continue;
    if (!first) {
      first = std::move(layout);
      continue;
    }
    const bool follows_first = layout->placement.by == as::PlacedBy::AreaMap && !layout->names_place &&
                               layout->placement.positions == first->placement.positions;
    if (!follows_first || low_channels(*layout) == low_channels(*first) || !sound_lands_wrong(*layout, count)) continue;
    listed.push_back(msg::render_channel_text(
        lang, ChannelText::UnlikeChannelOrder,
        {{"n", std::to_string(t + 1)},
         {"file", sacd::escape_name_for_terminal(area.audio.tracks[t].dff_path.filename().string())}}));
  }
  if (listed.empty()) return;
  out.push_back(std::string(msg::channel_text(lang, ChannelText::UnlikeTracks)));
  out.insert(out.end(), listed.begin(), listed.end());
}

}  // namespace

std::vector<std::string> prebuild_notes(const project::Project& project, Lang lang) {
  std::vector<std::string> out;
  for (const project::Area& area : project.areas) note_incomplete_frames(area, lang, out);
  for (const project::Area& area : project.areas)
    if (area.kind == project::AreaKind::Stereo) note_one_sided(area, lang, out);
  for (const project::Area& area : project.areas)
    if (area.kind == project::AreaKind::Multichannel) note_unlike_tracks(area, lang, out);
  return out;
}

}  // namespace velnomar::cli

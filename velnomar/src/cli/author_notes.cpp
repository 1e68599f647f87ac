// The notes printed before a build.
#include <fmt/format.h>

#include <algorithm>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "sacd/audio/container/file_tags.h"
#include "sacd/audio/roles.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/cli/author_report.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::ChannelText;
using msg::Lang;
namespace audio = sacd::audio;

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

// How a multichannel file lays out its channels: the roles it names, or where
// its low-frequency-only channels are when it names none.
struct Signature {
  std::size_t channels = 0;
  std::string text;
};

std::optional<Signature> layout_signature(const std::string& path) {
  const auto measured = audio_source::measure_channels_file(path);
  if (!measured) return std::nullopt;
  const std::size_t count = measured->levels.size();
  std::vector<std::string> names;
  for (const audio::SpeakerRole role : audio::known_roles_of_channel_ids(audio_source::recorded_channel_ids(*measured)))
    names.push_back(std::to_string(role));
  if (!names.empty()) {
    std::sort(names.begin(), names.end());
    return Signature{count, fmt::format("{}:names:{}", count, fmt::join(names, ","))};
  }
  std::vector<std::string> low;
  const std::vector<audio_source::ChannelEvidence> evidence = audio_source::classify_channel_evidence(measured->levels);
  for (std::size_t c = 0; c < evidence.size(); ++c)
    if (evidence[c] == audio_source::ChannelEvidence::Low) low.push_back(std::to_string(c + 1));
  return Signature{count, fmt::format("{}:low:{}", count, fmt::join(low, "+"))};
}

void note_unlike_tracks(const project::Area& area, Lang lang, std::vector<std::string>& out) {
  std::optional<Signature> first;
  std::vector<std::string> listed;
  for (std::size_t t = 0; t < area.audio.tracks.size(); ++t) {
    const std::filesystem::path& path = area.audio.tracks[t].dff_path;
    const std::optional<Signature> signature = layout_signature(path.string());
    if (!signature) continue;
    if (!first) {
      first = signature;
      continue;
    }
    if (signature->text == first->text) continue;
    const ChannelText code =
        signature->channels != first->channels ? ChannelText::UnlikeChannelCount : ChannelText::UnlikeChannelOrder;
    listed.push_back(
        msg::render_channel_text(lang, code, {{"n", std::to_string(t + 1)}, {"file", sacd::escape_name_for_terminal(path.filename().string())}}));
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

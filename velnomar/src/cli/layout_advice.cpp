#include "velnomar/cli/layout_advice.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/cli/asked_layout.h"
#include "velnomar/cli/author_options.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/project_commands.h"
#include "velnomar/project/validate.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;

// The project project-from-folder writes for the file alone, its layout
// decided by `proposal`; it has a title, so that only what the options do can
// make it invalid.
std::optional<project::Project> one_file_project(const std::string& path, const SourceMeasurer& measure) {
  const auto channels = probe_track_channels(path);
  if (!channels) return std::nullopt;
  const ProbedFile file{path, *channels};
  auto area = area_from_files(std::span(&file, 1), project::AreaKind::Multichannel);
  if (!area) return std::nullopt;
  project::Project p = as::em_project_records("en", sacd::CharacterSet::named(sacd::CharsetKind::Iso8859_1));
  p.areas = {std::move(*area)};
  p.master_text.front().album_title = "channels";
  apply_measured_layouts(p.areas, measure);
  return p;
}

// What author builds from the project with the option words: the layout the
// disc's Area TOC gets, and the role of every channel of the file; none where
// it refuses them or the project they make.
struct Built {
  au::ChannelLayout layout;
  std::vector<au::SpeakerRole> roles;
};
std::optional<Built> author_builds(project::Project project, std::span<const std::string> words,
                                   const SourceMeasurer& measure) {
  std::vector<std::string> args = {"author", "project.json", "disc.iso", "--yes"};
  args.insert(args.end(), words.begin(), words.end());
  const AuthorExtraction extraction = extract_author_options(args);
  if (!check_command_line(extraction)) return std::nullopt;
  std::vector<std::string> notes;
  if (!apply_author_options(project, extraction.options, messages::Lang::English, notes, measure)) return std::nullopt;
  if (!project::check_project(project)) return std::nullopt;
  const project::Area& area = project.areas.front();
  const auto resolved = as::area_track_roles(area, 0);
  if (!resolved || resolved->roles.size() != 1) return std::nullopt;
  const auto layout =
      layout_of(area.channels.count, as::area_mute_flags(area.channels.track_mute_flags, resolved->mute_masks));
  if (!layout) return std::nullopt;
  return Built{*layout, as::roles_at_positions(resolved->roles.front(), area.channels.count)};
}

std::string joined(std::span<const std::string> words) { return fmt::format("{}", fmt::join(words, " ")); }

// The asked layout's roles for a file whose channels go to `current`: each
// channel keeps its role where the layout has it (its first channel only),
// the others take the layout's remaining roles in its order.
std::vector<au::SpeakerRole> keep_names_fill_rest(std::span<const au::SpeakerRole> current,
                                                  std::span<const au::SpeakerRole> asked) {
  std::vector<au::SpeakerRole> out(current.size(), au::kNoRole);
  std::vector<au::SpeakerRole> taken;
  const auto holds = [](std::span<const au::SpeakerRole> roles, au::SpeakerRole role) {
    return std::ranges::find(roles, role) != roles.end();
  };
  for (std::size_t k = 0; k < current.size(); ++k) {
    if (!holds(asked, current[k]) || holds(taken, current[k])) continue;
    out[k] = current[k];
    taken.push_back(current[k]);
  }
  auto next = asked.begin();
  for (au::SpeakerRole& role : out) {
    if (role != au::kNoRole) continue;
    next = std::find_if(next, asked.end(), [&](au::SpeakerRole r) { return !holds(taken, r); });
    if (next == asked.end()) break;
    role = *next;
    taken.push_back(*next);
  }
  return out;
}

bool alike(std::span<const std::vector<au::SpeakerRole>> maps) {
  return std::all_of(maps.begin(), maps.end(), [&](const auto& m) { return m == maps.front(); });
}

// The area, in the asked layout's channel count, with track t's channels
// placed by `maps[t]` builds the asked layout's mask:
// one map for all (the area's, as --channel-map sets it) or each track its
// own.
bool maps_build(const project::Area& area, std::uint64_t index, std::span<const std::vector<au::SpeakerRole>> maps,
                const au::ChannelConfig& asked) {
  const bool one = alike(maps);
  project::Area mapped = area;
  mapped.channels.count = asked.channels;
  mapped.channels.track_mute_flags = asked.mute_mask;
  mapped.channel_map.reset();
  for (std::size_t t = 0; t < mapped.tracks.size(); ++t) {
    mapped.tracks[t].channel_map.reset();
    if (one || t >= maps.size()) continue;
    mapped.tracks[t].channel_map = positions_of_roles(maps[t], asked.channels);
    if (!mapped.tracks[t].channel_map) return false;
  }
  if (one) {
    mapped.channel_map = positions_of_roles(maps.front(), asked.channels);
    if (!mapped.channel_map) return false;
  }
  return written_area_mask(mapped, index) == asked.mute_mask;
}

// Tracks that need the same map together, in the order of their first track.
std::vector<TracksMap> grouped(std::span<const std::vector<au::SpeakerRole>> maps) {
  std::vector<TracksMap> out;
  for (std::size_t t = 0; t < maps.size(); ++t) {
    const auto same = std::find_if(out.begin(), out.end(), [&](const TracksMap& g) { return g.roles == maps[t]; });
    if (same != out.end()) {
      same->tracks.push_back(t);
    } else {
      out.push_back({{t}, maps[t]});
    }
  }
  return out;
}

}  // namespace

AreaMapAdvice area_map_advice(const project::Area& area, std::uint64_t index,
                              std::span<const std::vector<au::SpeakerRole>> placed, std::uint64_t first,
                              au::ChannelLayout asked, const SourceMeasurer& measure) {
  if (placed.empty()) return {};
  const std::vector<au::SpeakerRole> asked_roles = au::layout_roles(asked);
  const au::ChannelConfig asked_config = au::layout_channel_config(asked);

  // Per track: its names kept, and its file's proposal where that is the
  // asked layout (each file measured once).
  const AreaSources sources = area_sources(area);
  const std::vector<SourceMeasurement> measured = measure_area_sources(sources, measure);
  std::vector<std::vector<au::SpeakerRole>> kept;
  std::vector<std::optional<std::vector<au::SpeakerRole>>> proposed;
  for (std::size_t t = 0; t < placed.size(); ++t) {
    kept.push_back(keep_names_fill_rest(placed[t], asked_roles));
    std::optional<std::vector<au::SpeakerRole>> roles;
    const std::optional<std::size_t> source = t < sources.tracks.size() ? sources.tracks[t] : std::nullopt;
    const auto& proposal = source ? measured[*source].measurement : std::nullopt;
    if (proposal && proposal->layout == asked && proposal->rows.size() == asked_roles.size()) {
      roles.emplace();
      for (const as::ChannelRow& row : proposal->rows) roles->push_back(row.role);
    }
    proposed.push_back(std::move(roles));
  }
  std::vector<std::vector<au::SpeakerRole>> preferred;
  for (std::size_t t = 0; t < placed.size(); ++t) preferred.push_back(proposed[t].value_or(kept[t]));

  AreaMapAdvice advice;
  if (alike(preferred) && maps_build(area, index, preferred, asked_config)) {
    // Named by the proposal of the first track it is the proposal for,
    // `first` before the others; else every track's names gave it.
    std::optional<std::uint64_t> by;
    if (first < proposed.size() && proposed[first]) by = first;
    for (std::size_t t = 0; t < proposed.size() && !by; ++t)
      if (proposed[t]) by = t;
    advice.map = preferred.front();
    advice.map_track = by;
    return advice;
  }
  if (alike(kept) && maps_build(area, index, kept, asked_config)) {
    advice.map = kept.front();
    return advice;
  }
  // Else each track its own map, the tracks together building the layout.
  for (const auto* maps : {&preferred, &kept}) {
    if (!alike(*maps) && maps_build(area, index, *maps, asked_config)) {
      advice.track_maps = grouped(*maps);
      return advice;
    }
  }
  return advice;
}

LayoutAdvice layout_advice(const std::string& path, const as::LayoutProposal& proposal) {
  // The build refuses a channel the file switches off that carries sound
  // until the project says whether to keep that sound or to silence it (the
  // report says how to choose); no option builds the file before that.
  if (!marked_channels_with_sound(proposal).empty()) return {};
  const SourceMeasurer measure = [&](const std::filesystem::path&) { return std::optional(proposal); };
  const std::optional<project::Project> project = one_file_project(path, measure);
  if (!project) return {};

  std::vector<au::SpeakerRole> proposed;
  std::vector<std::string_view> names;
  for (const as::ChannelRow& row : proposal.rows) {
    proposed.push_back(row.role);
    names.push_back(au::role_short_name(row.role));
  }
  const std::string map = fmt::format("{}", fmt::join(names, ","));
  // Built as proposed: the proposal's layout, every channel on its role.
  const auto builds_proposal = [&](std::span<const std::string> words) {
    const std::optional<Built> built = author_builds(*project, words, measure);
    return built && built->layout == proposal.layout && built->roles == proposed;
  };

  const std::vector<std::string> layout_alone = {"--mc-layout", au::layout_name(proposal.layout)};
  const std::vector<std::string> layout_mapped = {"--mc-layout", au::layout_name(proposal.layout), "--channel-map", map};
  // A map alone keeps the project's channel count and switches nothing off,
  // so it builds only where the channels fill that count.
  const std::vector<std::string> map_alone = {"--channel-map", map};
  const bool mapped = builds_proposal(layout_mapped);
  LayoutAdvice advice;
  if (builds_proposal(layout_alone)) {
    advice.agreed = joined(layout_alone);
  } else if (mapped) {
    advice.agreed = joined(layout_mapped);
  }
  if (builds_proposal(map_alone)) {
    advice.own_placement = joined(map_alone);
  } else if (mapped) {
    advice.own_placement = joined(layout_mapped);
  }
  return advice;
}

}  // namespace velnomar::cli

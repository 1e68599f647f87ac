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
  name_placed_layouts(p.areas);
  return p;
}

// The same project as one written by hand, or saved before new projects held
// maps and named their layout: no channel map, no layout named. The build then
// places the file by its names.
project::Project without_maps(project::Project p) {
  for (project::Area& area : p.areas) {
    area.channel_map.reset();
    area.channels.track_mute_flags = 0;
    for (project::Track& track : area.tracks) track.channel_map.reset();
  }
  return p;
}

// Per track of an area, the warnings author prints for its channels: a
// channel whose sound does not fit its loudspeaker, or a silent one the file
// does not switch off (unless the area writes silence into it).
using ChannelWarnings = std::vector<std::vector<as::TrackChannelFinding>>;
ChannelWarnings channel_warnings(const project::Area& area) {
  ChannelWarnings tracks = as::check_area_track_channels(area);
  for (std::vector<as::TrackChannelFinding>& findings : tracks) {
    std::erase_if(findings, [&](const as::TrackChannelFinding& f) {
      const bool silent = f.kind == as::TrackChannelFindingKind::SilentNotSwitchedOff &&
                          !as::writes_silence_into_empty_channels(area);
      return !as::sound_against_role(f) && !silent;
    });
  }
  return tracks;
}

// The first warning track `t` gets under `advised` that the plain build does
// not give it.
std::optional<as::TrackChannelFinding> new_warning(const ChannelWarnings& plain, const ChannelWarnings& advised,
                                                   std::size_t t) {
  if (t >= advised.size()) return std::nullopt;
  for (const as::TrackChannelFinding& f : advised[t]) {
    if (t >= plain.size() || std::ranges::find(plain[t], f) == plain[t].end()) return f;
  }
  return std::nullopt;
}

// What author builds from the project with the option words: the layout the
// disc's Area TOC gets, and the role of every channel of the file; none where
// it refuses them or the project they make.
struct Built {
  au::ChannelLayout layout;
  std::vector<au::SpeakerRole> roles;
  project::Area area;  // as the build takes it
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
  return Built{*layout, as::roles_at_positions(resolved->roles.front(), area.channels.count), area};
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
// placed by `maps[t]`: one map for all (the area's, as --channel-map sets it)
// or each track its own; none where a map names a loudspeaker the count lacks.
std::optional<project::Area> mapped_area(const project::Area& area, std::span<const std::vector<au::SpeakerRole>> maps,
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
    if (!mapped.tracks[t].channel_map) return std::nullopt;
  }
  if (one && !maps.empty()) {
    mapped.channel_map = positions_of_roles(maps.front(), asked.channels);
    if (!mapped.channel_map) return std::nullopt;
  }
  return mapped;
}

// The maps build the asked layout's mask.
bool maps_build(const project::Area& area, std::uint64_t index, std::span<const std::vector<au::SpeakerRole>> maps,
                const au::ChannelConfig& asked) {
  const std::optional<project::Area> mapped = mapped_area(area, maps, asked);
  return mapped && written_area_mask(*mapped, index) == asked.mute_mask;
}

// Per track, the first channel warning it gets in the asked layout with its
// channels placed by `maps[t]` that the plain build (`plain`) does not give it.
using Misplaced = std::optional<as::TrackChannelFinding>;
std::vector<Misplaced> warnings_under(const project::Area& area, const ChannelWarnings& plain,
                                      std::span<const std::vector<au::SpeakerRole>> maps,
                                      const au::ChannelConfig& asked) {
  std::vector<Misplaced> out(maps.size());
  const std::optional<project::Area> mapped = mapped_area(area, maps, asked);
  if (!mapped) return out;
  const ChannelWarnings advised = channel_warnings(*mapped);
  for (std::size_t t = 0; t < maps.size(); ++t) out[t] = new_warning(plain, advised, t);
  return out;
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

  // The build's channel check judges every track under each map: one that
  // gives a track a channel warning the area as it stands does not give it is
  // not advised for that track.
  const ChannelWarnings plain = channel_warnings(area);
  const std::vector<Misplaced> preferred_warnings = warnings_under(area, plain, preferred, asked_config);
  const std::vector<Misplaced> kept_warnings =
      kept == preferred ? preferred_warnings : warnings_under(area, plain, kept, asked_config);
  const auto all_fit = [](std::span<const Misplaced> w) {
    return std::none_of(w.begin(), w.end(), [](const Misplaced& m) { return m.has_value(); });
  };

  AreaMapAdvice advice;
  if (alike(preferred) && all_fit(preferred_warnings) && maps_build(area, index, preferred, asked_config)) {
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
  if (alike(kept) && all_fit(kept_warnings) && maps_build(area, index, kept, asked_config)) {
    advice.map = kept.front();
    return advice;
  }
  // Else each track the first of its maps that fits its sound, the tracks
  // together building the layout.
  std::vector<std::vector<au::SpeakerRole>> chosen;
  bool every_track_fits = true;
  for (std::size_t t = 0; t < placed.size(); ++t) {
    if (!preferred_warnings[t]) {
      chosen.push_back(preferred[t]);
    } else if (!kept_warnings[t]) {
      chosen.push_back(kept[t]);
    } else {
      every_track_fits = false;
      chosen.push_back(kept[t]);
      const MapAgainstSound against{{t}, kept[t], kept_warnings[t]->channel, kept_warnings[t]->role,
                                    kept_warnings[t]->kind};
      const auto same = std::find_if(advice.against_sound.begin(), advice.against_sound.end(),
                                     [&](const MapAgainstSound& a) {
                                       return a.roles == against.roles && a.channel == against.channel &&
                                              a.role == against.role && a.kind == against.kind;
                                     });
      if (same != advice.against_sound.end()) {
        same->tracks.push_back(t);
      } else {
        advice.against_sound.push_back(against);
      }
    }
  }
  if (!every_track_fits || !maps_build(area, index, chosen, asked_config)) return advice;
  if (alike(chosen)) {
    advice.map = chosen.front();
  } else {
    advice.track_maps = grouped(chosen);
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
  // A line is followed on whatever project holds the file: the one
  // project-from-folder writes, whose map places the channels as proposed,
  // and the same without maps, which the names place.
  const project::Project unmapped = without_maps(*project);
  const std::optional<Built> plain = author_builds(*project, {}, measure);
  const ChannelWarnings plain_warnings = channel_warnings(plain ? plain->area : project->areas.front());
  // Built as proposed on both: the proposal's layout, every channel on its
  // role, and no channel warning the plain build does not give.
  const auto builds_proposal = [&](std::span<const std::string> words) {
    for (const project::Project* held : {&*project, &unmapped}) {
      const std::optional<Built> built = author_builds(*held, words, measure);
      if (!built || built->layout != proposal.layout || built->roles != proposed) return false;
      if (new_warning(plain_warnings, channel_warnings(built->area), 0)) return false;
    }
    return true;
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

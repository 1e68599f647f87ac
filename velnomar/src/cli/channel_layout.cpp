#include "velnomar/cli/channel_layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace msg = velnomar::messages;
using au::SpeakerRole;
using msg::ChannelText;
using msg::Lang;

bool has_lfe(const std::optional<std::vector<SpeakerRole>>& roles) {
  return roles && std::find(roles->begin(), roles->end(), au::kRoleLfe) != roles->end();
}

// A role list that counts: present and not empty.
bool usable(const std::optional<std::vector<SpeakerRole>>& roles) { return roles && !roles->empty(); }

// The positions stand when they fit a legal mask, or do once their half-present
// pairs are completed.
bool positions_stand(std::uint8_t c, std::span<const std::uint8_t> positions) {
  if (au::mute_mask_for_active_channels(c, positions)) return true;
  const std::vector<au::ChannelPosition> added = au::complete_channel_pairs(c, positions);
  if (added.empty()) return false;
  std::vector<au::ChannelPosition> completed(positions.begin(), positions.end());
  completed.insert(completed.end(), added.begin(), added.end());
  return au::mute_mask_for_active_channels(c, completed).has_value();
}

// The roles of a channel map's positions in an area of `count` channels; none
// when a position is 0 or beyond the count.
std::optional<std::vector<SpeakerRole>> roles_from_channel_map(std::span<const std::uint8_t> map, std::uint8_t count) {
  std::vector<SpeakerRole> roles;
  for (const std::uint8_t p : map) {
    if (p == 0 || p > count) return std::nullopt;
    if (p <= 3) roles.push_back(static_cast<SpeakerRole>(p - 1));
    else if (count == 6) roles.push_back(static_cast<SpeakerRole>(p - 1));
    else roles.push_back(static_cast<SpeakerRole>(p));  // five channels: 4 Ls, 5 Rs
  }
  return roles;
}

SourceRoles roles_of(std::span<const SourceMeasurement> measured) {
  std::vector<std::optional<as::LayoutProposal>> proposals;
  for (const SourceMeasurement& m : measured) proposals.push_back(m.measurement);
  return as::measured_channel_roles(proposals);
}

std::string role_text(Lang lang, SpeakerRole role) { return std::string(msg::speaker_role_name(lang, role)); }

bool listed(std::span<const std::size_t> list, std::size_t k) { return std::find(list.begin(), list.end(), k) != list.end(); }

// Whether the decision's change of one track places it as its map in force
// said at the declared count: the map is kept, or the decision writes exactly
// the map, or the map read at the declared count names the same loudspeakers as
// the decision's positions at its count (a five-channel map moved to six
// positions). A map the decision drops, or replaces by other loudspeakers, it
// does not: the map the person wrote is built or refused as written, never
// swapped for the files' own order unsaid.
bool keeps_track_map(const std::optional<std::vector<std::uint8_t>>& map, std::uint8_t declared,
                     const TrackMapDecision& change, std::uint8_t count) {
  if (!map || change.change == TrackMapChange::Keep) return true;
  if (change.change == TrackMapChange::Clear) return false;
  if (*map == change.positions) return true;
  const std::optional<std::vector<SpeakerRole>> placed = roles_from_channel_map(change.positions, count);
  return placed && roles_from_channel_map(*map, declared) == placed;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> positions_of_roles(std::span<const SpeakerRole> roles, std::uint8_t c) {
  std::vector<std::uint8_t> out;
  for (const SpeakerRole r : roles) {
    switch (r) {
      case au::kRoleL: out.push_back(1); break;
      case au::kRoleR: out.push_back(2); break;
      case au::kRoleC: out.push_back(3); break;
      case au::kRoleLfe:
        if (c != 6) return std::nullopt;
        out.push_back(4);
        break;
      case au::kRoleLs: out.push_back(c == 6 ? 5 : 4); break;
      case au::kRoleRs: out.push_back(c == 6 ? 6 : 5); break;
      default: return std::nullopt;
    }
  }
  return out;
}

AreaSources area_sources(const project::Area& area) {
  AreaSources s;
  if (area.audio.edit_master) {
    s.paths.push_back(area.audio.edit_master->path);
    s.first_track.push_back(0);
    s.tracks.assign(area.tracks.size(), std::size_t{0});
    return s;
  }
  for (std::size_t t = 0; t < area.tracks.size(); ++t) {
    if (t >= area.audio.tracks.size()) {
      s.tracks.emplace_back();
      continue;
    }
    const std::filesystem::path& path = area.audio.tracks[t].dff_path;
    const auto it = std::find(s.paths.begin(), s.paths.end(), path);
    if (it != s.paths.end()) {
      s.tracks.emplace_back(static_cast<std::size_t>(it - s.paths.begin()));
      continue;
    }
    s.tracks.emplace_back(s.paths.size());
    s.paths.push_back(path);
    s.first_track.push_back(t);
  }
  return s;
}

std::optional<as::LayoutProposal> measure_layout_source(const std::filesystem::path& path) {
  const auto measured = as::measure_channels_file(path.string());
  if (!measured) return std::nullopt;
  const as::LayoutHints hints = as::probe_layout_hints(path.string());
  return as::measure_channel_layout(*measured, hints.sacd_data, hints.file_mask);
}

std::vector<SourceMeasurement> measure_area_sources(const AreaSources& sources, const SourceMeasurer& measure) {
  std::vector<SourceMeasurement> out;
  out.reserve(sources.paths.size());
  for (const std::filesystem::path& path : sources.paths) out.push_back({path, measure(path)});
  return out;
}

AreaLayoutDecision area_layout_from_roles(std::uint8_t area_count, const SourceRoles& roles,
                                          std::span<const std::optional<std::size_t>> track_sources) {
  AreaLayoutDecision d;
  const bool any = std::any_of(roles.begin(), roles.end(), usable);
  const bool all = std::all_of(roles.begin(), roles.end(), usable);
  d.count = area_count;
  if (any && std::any_of(roles.begin(), roles.end(), has_lfe)) {
    d.count = 6;
    d.count_decided = true;
  } else if (any && all) {
    d.count = 5;
    d.count_decided = true;
  }

  d.every_track_measured = !track_sources.empty();
  for (const std::optional<std::size_t>& source : track_sources) {
    TrackMapDecision t;
    if (!source || *source >= roles.size() || !usable(roles[*source])) {
      d.every_track_measured = false;
      d.tracks.push_back(t);
      continue;
    }
    t.change = TrackMapChange::Clear;
    if (d.count == 5 || d.count == 6) {
      if (auto positions = positions_of_roles(*roles[*source], d.count); positions && positions_stand(d.count, *positions)) {
        t.change = TrackMapChange::Set;
        t.positions = std::move(*positions);
      }
    }
    d.tracks.push_back(std::move(t));
  }
  return d;
}

void apply_area_layout(project::Area& area, const AreaLayoutDecision& decision) {
  if (decision.count_decided) area.channels.count = decision.count;
  if (decision.every_track_measured) {
    area.channels.track_mute_flags = 0;
    area.channel_map.reset();
  }
  for (std::size_t t = 0; t < decision.tracks.size() && t < area.tracks.size(); ++t) {
    const TrackMapDecision& change = decision.tracks[t];
    if (change.change == TrackMapChange::Clear) area.tracks[t].channel_map.reset();
    if (change.change == TrackMapChange::Set) area.tracks[t].channel_map = change.positions;
  }
}

std::vector<SourceMeasurement> apply_measured_layouts(std::vector<project::Area>& areas, const SourceMeasurer& measure) {
  std::vector<SourceMeasurement> all;
  for (project::Area& area : areas) {
    if (area.kind != project::AreaKind::Multichannel) continue;
    const AreaSources sources = area_sources(area);
    std::vector<SourceMeasurement> measured = measure_area_sources(sources, measure);
    apply_area_layout(area, area_layout_from_roles(area.channels.count, roles_of(measured), sources.tracks));
    all.insert(all.end(), std::make_move_iterator(measured.begin()), std::make_move_iterator(measured.end()));
  }
  return all;
}

void name_placed_layouts(std::vector<project::Area>& areas) {
  for (std::size_t i = 0; i < areas.size(); ++i) {
    project::Area& area = areas[i];
    if (area.kind != project::AreaKind::Multichannel) continue;
    const auto placed = as::area_track_roles(area, i);
    if (!placed) continue;
    // The same area with every file's switch-off marks set aside.
    project::Area unmarked = area;
    for (project::Track& t : unmarked.tracks) t.marked_channel_sound = project::MarkedChannelSound::Keep;
    const auto without_marks = as::area_track_roles(unmarked, i);
    if (!without_marks || without_marks->mute_masks != placed->mute_masks) continue;
    area.channels.track_mute_flags = as::area_mute_flags(0, placed->mute_masks);
  }
}

AreaCountCall call_area_count(const project::Area& area, const AreaSources& sources, SourceRoles roles,
                              std::span<const SourceHold> holds) {
  const std::uint8_t declared = area.channels.count;
  const auto hold_of = [&](std::size_t s) { return s < holds.size() ? holds[s] : SourceHold::Measured; };
  const auto map_in_force = [&](std::size_t t) -> const std::optional<std::vector<std::uint8_t>>& {
    return area.tracks[t].channel_map ? area.tracks[t].channel_map : area.channel_map;
  };
  AreaCountCall call;
  roles.resize(sources.paths.size());
  if (area.channels.track_mute_flags != 0) {
    call.decision.count = declared;
    call.roles = std::move(roles);
    return call;
  }
  if (declared == 5 || declared == 6) {
    // The project's own channel maps stand before the measured roles.
    for (std::size_t s = 0; s < roles.size(); ++s) {
      if (hold_of(s) == SourceHold::Shown) continue;
      for (std::size_t t = 0; t < sources.tracks.size() && t < area.tracks.size(); ++t) {
        if (sources.tracks[t] != s) continue;
        const std::optional<std::vector<std::uint8_t>>& map = map_in_force(t);
        if (!map || map->empty()) continue;
        std::optional<std::vector<SpeakerRole>> from_map = roles_from_channel_map(*map, declared);
        if (!from_map || (roles[s] && roles[s]->size() != from_map->size())) continue;
        roles[s] = std::move(from_map);
        call.mapped.push_back(s);
        break;
      }
    }
  }
  call.decision = area_layout_from_roles(declared, roles, sources.tracks);
  call.roles = std::move(roles);
  if (!call.decision.count_decided || call.decision.count == declared) return call;
  // Where the new count would move a channel off the loudspeaker a map puts
  // it on, the area stays as declared: the build's own check then refuses it
  // (or builds it) in the same words as the window's review and Build.
  const std::uint8_t count = call.decision.count;
  for (std::size_t t = 0; t < sources.tracks.size() && t < area.tracks.size(); ++t) {
    const std::optional<std::size_t> s = sources.tracks[t];
    if (!s) continue;
    const std::optional<std::vector<std::uint8_t>>& map = map_in_force(t);
    bool kept = true;
    switch (hold_of(*s)) {
      case SourceHold::Shown: break;
      case SourceHold::Kept:
        kept = !map || roles_from_channel_map(*map, declared) == roles_from_channel_map(*map, count);
        break;
      case SourceHold::Measured: kept = keeps_track_map(map, declared, call.decision.tracks[t], count); break;
    }
    if (!kept && std::find(call.holding.begin(), call.holding.end(), *s) == call.holding.end()) {
      call.holding.push_back(*s);
    }
  }
  std::sort(call.holding.begin(), call.holding.end());
  call.changes = call.holding.empty();
  return call;
}

std::vector<std::string> check_area_channel_counts(std::vector<project::Area>& areas, Lang lang, bool user_layout,
                                                   const SourceMeasurer& measure) {
  std::vector<std::string> notes;
  for (project::Area& area : areas) {
    const std::uint8_t declared = area.channels.count;
    const std::string declared_text = std::to_string(declared);
    if (area.kind == project::AreaKind::Stereo) {
      if (declared == 2) continue;
      area.channels.count = 2;
      notes.push_back(msg::render_channel_text(lang, ChannelText::StereoDeclared, {{"declared", declared_text}}));
      continue;
    }
    // A layout the project or --mc-layout names is built or refused as named,
    // never changed to the one the files call for.
    if (user_layout || area.channels.track_mute_flags != 0) continue;
    const AreaSources sources = area_sources(area);
    const AreaCountCall call = call_area_count(area, sources, roles_of(measure_area_sources(sources, measure)), {});
    if (!call.changes) continue;
    // A track no channel map places gets none: at the new count its file's
    // names place it, as in a project that declares that count, and where
    // they cannot, the build refuses it in that project's words. The measured
    // roles decide the count only; the usual order they fill in for a file
    // that names nothing is a guess no build makes unsaid.
    AreaLayoutDecision decision = call.decision;
    for (std::size_t t = 0; t < decision.tracks.size() && t < area.tracks.size(); ++t) {
      if (!area.tracks[t].channel_map && !area.channel_map) decision.tracks[t] = TrackMapDecision{};
    }
    apply_area_layout(area, decision);
    const std::string count_text = std::to_string(call.decision.count);
    if (call.decision.count == 6) {
      const auto lfe_source =
          static_cast<std::size_t>(std::find_if(call.roles.begin(), call.roles.end(), has_lfe) - call.roles.begin());
      notes.push_back(msg::render_channel_text(lang, ChannelText::DeclaredWithLfe,
                                               {{"declared", declared_text},
                                                {"count", count_text},
                                                {"track", msg::one_based_text(sources.first_track[lfe_source])}}));
    } else {
      notes.push_back(msg::render_channel_text(lang, ChannelText::DeclaredWithoutLfe,
                                               {{"declared", declared_text}, {"count", count_text}}));
    }
  }
  return notes;
}

std::vector<std::size_t> marked_channels_with_sound(const as::LayoutProposal& m) {
  std::vector<std::size_t> out;
  for (const std::size_t k : m.unavailable) {
    if (k < m.rows.size() && !m.rows[k].silent) out.push_back(k);
  }
  return out;
}

std::vector<std::filesystem::path> sources_with_marked_sound(std::span<const SourceMeasurement> measurements) {
  std::vector<std::filesystem::path> out;
  for (const SourceMeasurement& m : measurements) {
    if (m.measurement && !marked_channels_with_sound(*m.measurement).empty()) out.push_back(m.path);
  }
  return out;
}

std::uint64_t apply_marked_sound(std::vector<project::Area>& areas, std::span<const SourceMeasurement> measurements,
                                 project::MarkedChannelSound choice) {
  const std::vector<std::filesystem::path> marked = sources_with_marked_sound(measurements);
  std::uint64_t count = 0;
  for (project::Area& area : areas) {
    if (area.kind != project::AreaKind::Multichannel) continue;
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
      const std::filesystem::path* path = area.audio.edit_master ? &area.audio.edit_master->path
                                          : t < area.audio.tracks.size() ? &area.audio.tracks[t].dff_path
                                                                         : nullptr;
      if (path == nullptr || std::find(marked.begin(), marked.end(), *path) == marked.end()) continue;
      area.tracks[t].marked_channel_sound = choice;
      ++count;
    }
  }
  return count;
}

std::string layout_text(Lang lang, au::ChannelLayout layout) {
  const auto code = static_cast<std::uint8_t>(ChannelText::Layout51) + static_cast<std::uint8_t>(layout);
  return std::string(msg::channel_text(lang, static_cast<ChannelText>(code)));
}

namespace {

bool names_no_channel(const as::LayoutProposal& m) {
  return std::none_of(m.rows.begin(), m.rows.end(), [](const as::ChannelRow& row) { return row.declared_role.has_value(); });
}

std::vector<std::uint64_t> low_channels(const as::LayoutProposal& m) {
  std::vector<std::uint64_t> out;
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    if (m.rows[k].low) out.push_back(k);
  }
  return out;
}

// The low-only channel the proposal makes the LFE: the one the sound placed
// (another low one may be switched off by the file's marks).
std::optional<std::size_t> lfe_found(const as::LayoutProposal& m) {
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    if (m.rows[k].low && m.rows[k].role == au::kRoleLfe) return k;
  }
  return std::nullopt;
}

// The sentence under the likely layout: what decided it, and where the usual
// order of the layout stood in for what nothing decided, which channel the
// sound found and the roles the others were given in that order.
std::string verdict_line(Lang lang, const as::LayoutProposal& m) {
  const ChannelText verdict = conclusion_verdict(m);
  // The roles of the channels the usual order placed, in file order: every
  // channel but `found`, or only those the file does not name.
  const auto usual_order = [&](std::optional<std::size_t> found, bool unnamed_only) {
    std::vector<SpeakerRole> roles;
    for (std::size_t k = 0; k < m.rows.size(); ++k) {
      if (k != found && !(unnamed_only && m.rows[k].declared_role)) roles.push_back(m.rows[k].role);
    }
    return role_names_text(lang, roles);
  };
  const auto number = [](std::optional<std::size_t> k) { return k ? msg::one_based_text(*k) : std::string(); };
  const std::optional<std::size_t> lfe = lfe_found(m);
  switch (verdict) {
    case ChannelText::ConfidenceMeasured: return msg::render_channel_text(lang, verdict, {{"n", number(lfe)}});
    case ChannelText::LfeFoundOthersUsual:
    case ChannelText::LfeFoundUnnamedUsual:
      return msg::render_channel_text(
          lang, verdict,
          {{"n", number(lfe)}, {"order", usual_order(lfe, verdict == ChannelText::LfeFoundUnnamedUsual)}});
    case ChannelText::UnnamedNoLowUsual:
      return msg::render_channel_text(lang, verdict, {{"order", usual_order(std::nullopt, false)}});
    case ChannelText::UnnamedSeveralLowUsual: {
      const std::vector<std::uint64_t> lows = low_channels(m);
      return msg::render_channel_text(
          lang, verdict, {{"list", one_based_list_text(lows)}, {"order", usual_order(std::nullopt, false)}});
    }
    case ChannelText::UnnamedLowNoLfeUsual:
      return msg::render_channel_text(lang, verdict,
                                      {{"n", number(as::single_low_channel(m.rows))},
                                       {"layout", layout_text(lang, m.layout)},
                                       {"order", usual_order(std::nullopt, false)}});
    default: return std::string(msg::channel_text(lang, verdict));
  }
}

}  // namespace

std::string one_based_list_text(std::span<const std::uint64_t> indexes) {
  std::vector<std::string> numbers;
  for (const std::uint64_t i : indexes) numbers.push_back(msg::one_based_text(i));
  return fmt::format("{}", fmt::join(numbers, ", "));
}

std::string role_names_text(Lang lang, std::span<const SpeakerRole> roles) {
  std::vector<std::string_view> names;
  for (const SpeakerRole role : roles) names.push_back(msg::speaker_role_name(lang, role));
  return fmt::format("{}", fmt::join(names, ", "));
}

ChannelText conclusion_verdict(const as::LayoutProposal& m) {
  switch (m.confidence) {
    case as::ProposalConfidence::Confirmed: return ChannelText::ConfidenceConfirmed;
    case as::ProposalConfidence::Measured: return ChannelText::ConfidenceMeasured;
    // Names that claim a role twice named nothing the usual order kept.
    case as::ProposalConfidence::LfeOnly:
      return m.names_contradict || names_no_channel(m) ? ChannelText::LfeFoundOthersUsual
                                                       : ChannelText::LfeFoundUnnamedUsual;
    // The file says otherwise only where the proposal gives a sounding channel
    // another role than the file does; where it keeps every role the file
    // gives, the file says so and it is the sound that does not agree.
    case as::ProposalConfidence::Conflict:
      return m.disputed.empty() ? ChannelText::ConfidenceNamesKept : ChannelText::ConfidenceConflict;
    case as::ProposalConfidence::Unknown: {
      // A file that names nothing is in the usual order; what the sound
      // showed says why no channel was found to be the LFE.
      if (m.names_contradict || !names_no_channel(m)) return ChannelText::ConfidenceUnknown;
      const std::size_t lows = low_channels(m).size();
      if (lows == 0) return ChannelText::UnnamedNoLowUsual;
      if (lows > 1) return ChannelText::UnnamedSeveralLowUsual;
      const std::vector<SpeakerRole> lr = au::layout_roles(m.layout);
      return std::find(lr.begin(), lr.end(), au::kRoleLfe) == lr.end() ? ChannelText::UnnamedLowNoLfeUsual
                                                                        : ChannelText::ConfidenceUnknown;
    }
    case as::ProposalConfidence::NamesOnly: return ChannelText::ConfidenceNamesOnly;
  }
  return ChannelText::ConfidenceUnknown;
}

std::vector<std::string> layout_conclusion_lines(Lang lang, const as::LayoutProposal& m) {
  std::vector<std::string> lines;
  lines.push_back(msg::render_channel_text(lang, ChannelText::MostLikely, {{"layout", layout_text(lang, m.layout)}}));
  lines.push_back(verdict_line(lang, m));
  if (m.names_contradict) {
    std::string names;
    for (const as::ChannelRow& row : m.rows) {
      if (!names.empty()) names += ' ';
      names += row.declared ? channel_id_text(*row.declared) : "-";
    }
    lines.push_back(msg::render_channel_text(lang, ChannelText::NamesContradict, {{"names", names}}));
  }
  // A remark for every channel that the proposal places otherwise than the
  // file names it, and for every one whose sound contradicts the role the
  // file names and the proposal keeps.
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const as::ChannelRow& row = m.rows[k];
    if (!row.declared_role) continue;
    const std::string n = msg::one_based_text(k);
    const std::string named = role_text(lang, *row.declared_role);
    if (listed(m.disputed, k)) {
      const bool looks_like_lfe = (row.low || row.silent) && row.role == au::kRoleLfe;
      lines.push_back(looks_like_lfe ? msg::render_channel_text(lang, ChannelText::NamedButLowOnly, {{"n", n}, {"role", named}})
                                     : msg::render_channel_text(lang, ChannelText::NamedButProposed,
                                                                {{"n", n}, {"role", named}, {"proposed", role_text(lang, row.role)}}));
    } else if (!row.silent && !listed(m.unavailable, k) && !as::sound_fits_role(as::row_evidence(row), *row.declared_role)) {
      lines.push_back(row.low ? msg::render_channel_text(lang, ChannelText::NamedButLowOnly, {{"n", n}, {"role", named}})
                              : msg::render_channel_text(lang, ChannelText::NamedLfeFullBand, {{"n", n}}));
    }
  }
  for (const std::size_t k : marked_channels_with_sound(m)) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::SwitchedOffHasSound, {{"n", msg::one_based_text(k)}}));
  }
  return lines;
}

std::vector<std::string> layout_report_lines(Lang lang, std::span<const SourceMeasurement> measurements,
                                             MarkedSound choice) {
  std::vector<std::string> lines;
  if (measurements.empty()) return lines;
  lines.emplace_back(msg::channel_text(lang, ChannelText::LayoutFromAudio));
  bool closing = false;
  for (const SourceMeasurement& s : measurements) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::FileLine, {{"file", sacd::escape_name_for_terminal(s.path.filename().string())}}));
    if (!s.measurement) {
      lines.emplace_back(msg::channel_text(lang, ChannelText::FileUnreadable));
      closing = true;
      continue;
    }
    if (s.measurement->confidence != as::ProposalConfidence::Confirmed) closing = true;
    for (const std::string& line : layout_conclusion_lines(lang, *s.measurement)) lines.push_back("  " + line);
    const std::size_t marked = marked_channels_with_sound(*s.measurement).size();
    if (marked == 0) continue;
    switch (choice) {
      case MarkedSound::Absent: lines.push_back("  " + std::string(msg::channel_text(lang, ChannelText::MarkedSoundChoose))); break;
      case MarkedSound::Keep:
        lines.push_back("  " + msg::render_channel_text(lang, ChannelText::MarkedSoundKeep, {{"n", std::to_string(marked)}}));
        break;
      case MarkedSound::Mute:
        lines.push_back("  " + msg::render_channel_text(lang, ChannelText::MarkedSoundMute, {{"n", std::to_string(marked)}}));
        break;
    }
  }
  if (closing) {
    lines.emplace_back(msg::channel_text(lang, ChannelText::CheckFileHint));
    lines.emplace_back(msg::channel_text(lang, ChannelText::SetLayoutHint));
  }
  return lines;
}

}  // namespace velnomar::cli

/*
 * Compares the multichannel layout someone asked for with the one the track files' channels give,
 * and turns the difference into message lines. check_asked_layout does the comparison: it resolves
 * where each file channel goes, sorts the mismatches by cause, then looks for a way out through a
 * channel map, channels to switch off, or another layout name. check_named_layout feeds it the
 * layout the project itself names, and asked_layout_lines renders the result. An empty optional
 * from either check means there is nothing to report, which covers both a match and a case that
 * cannot be judged here.
 */
#include "velnomar/cli/asked_layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;
namespace msg = velnomar::messages;
using au::ChannelLayout;
using au::SpeakerRole;
using msg::ChannelText;
using msg::Lang;

bool holds(std::span<const SpeakerRole> roles, SpeakerRole role) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// How one track's file channels are placed: the role each goes to and what
// put it there.
struct TrackPlacement {
  std::vector<SpeakerRole> roles;
  PlacedBy by = PlacedBy::Name;
  std::vector<std::string> names;  // the file's names of its channels (by Name)
  // Copied from the source whatever placed the track; it counts only when by is ChannelType, and
  // unplaced_channels reports 0 otherwise.
  std::uint8_t channel_type = 0;
};

// Fills in everything but the roles, which the caller adds, because they are found differently
// when the build resolves the area and when it does not.
TrackPlacement placement_of(const as::ChannelSource& source, bool mapped) {
  TrackPlacement p;
  // A map outranks whatever the file says about its channels; without one, a DSF file goes by its
  // channel type and any other file by its channel names.
  p.by = mapped ? PlacedBy::Map : source.is_dsf ? PlacedBy::ChannelType : PlacedBy::Name;
  p.channel_type = source.dsf_channel_type;
  // A source without channel ids leaves names empty, so code that indexes names must check its
  // size first, as unplaced_channels does.
  if (source.channel_ids) {
    for (const au::DffChannelId id : *source.channel_ids) p.names.push_back(au::channel_id_name(id));
  }
  return p;
}

// Each track's placement where the build resolves it: the roles of the
// positions it gives every channel.
std::vector<TrackPlacement> resolved_placements(const project::Area& area, std::span<const as::ChannelSource> sources,
                                                const as::TrackRoles& resolved) {
  const std::vector<as::ChannelMap> maps = as::track_channel_maps(area);
  std::vector<TrackPlacement> out;
  // Stops at the shorter of the two lists, so both sources[t] and resolved.roles[t] are valid.
  for (std::size_t t = 0; t < sources.size() && t < resolved.roles.size(); ++t) {
    TrackPlacement p = placement_of(sources[t], as::track_channel_map(maps, area.channel_map, t).has_value());
    // The order is kept per file channel: roles[k] is where channel k of this track goes.
    // unplaced_channels and the switch-off advice rely on that to turn k into a channel number.
    p.roles = as::roles_at_positions(resolved.roles[t], area.channels.count);
    out.push_back(std::move(p));
  }
  return out;
}

// Each track's placement where a name has no position in the area's channel
// count, so the build places nothing: the roles the names (or a map) give.
// None when some channel has neither.
std::optional<std::vector<TrackPlacement>> named_placements(const project::Area& area,
                                                            std::span<const as::ChannelSource> sources) {
  const std::vector<as::ChannelMap> maps = as::track_channel_maps(area);
  std::vector<TrackPlacement> out;
  for (std::size_t t = 0; t < sources.size(); ++t) {
    const as::ChannelMap& map = as::track_channel_map(maps, area.channel_map, t);
    TrackPlacement p = placement_of(sources[t], map.has_value());
    if (map) {
      p.roles = as::roles_at_positions(*map, area.channels.count);
    } else {
      const auto ids = as::source_channel_ids(sources[t]);
      // One track that cannot be told gives up the whole area: the layout is later taken from the
      // roles of all tracks together, and a missing track would make it wrong.
      if (!ids) return std::nullopt;
      for (const au::DffChannelId id : *ids) {
        const SpeakerRole role = au::dff_channel_id_role(id);
        // An id that stands for no loudspeaker role ends the attempt too, for the same reason as a
        // track without ids.
        if (role == au::kNoRole) return std::nullopt;
        p.roles.push_back(role);
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

// The channels of every track that go where the asked layout has no
// loudspeaker, tracks with the same channel, role and naming together.
std::vector<UnplacedChannel> unplaced_channels(std::span<const TrackPlacement> placements,
                                               std::span<const SpeakerRole> asked) {
  std::vector<UnplacedChannel> out;
  for (std::size_t t = 0; t < placements.size(); ++t) {
    const TrackPlacement& p = placements[t];
    for (std::size_t k = 0; k < p.roles.size(); ++k) {
      if (holds(asked, p.roles[k])) continue;
      // The name and the channel type are filled in only where they decided the placement, and
      // stay "" and 0 otherwise. The comparison below looks at both, so a leftover value would
      // split tracks that belong in one entry.
      UnplacedChannel u{{}, k, p.roles[k], p.by, p.by == PlacedBy::Name && k < p.names.size() ? p.names[k] : "",
                        p.by == PlacedBy::ChannelType ? p.channel_type : std::uint8_t{0}};
      // Tracks 0 and 2 whose channel 3 has the same role, name and cause share one entry with
      // tracks {0, 2}. Since t rises, each track list is ascending and the first entry starts with
      // the lowest track that has an unplaced channel.
      const auto same = std::find_if(out.begin(), out.end(), [&](const UnplacedChannel& o) {
        return o.channel == u.channel && o.role == u.role && o.by == u.by && o.name == u.name &&
               o.channel_type == u.channel_type;
      });
      if (same != out.end()) {
        same->tracks.push_back(t);
      } else {
        u.tracks.push_back(t);
        out.push_back(std::move(u));
      }
    }
  }
  return out;
}

}  // namespace

// Combines the area's own mute flags with the mute masks of its resolved tracks. Empty when the
// track roles do not resolve, so callers must not read that as a mask of 0.
std::optional<au::MuteMask> written_area_mask(const project::Area& area, std::uint64_t index) {
  const auto roles = as::area_track_roles(area, index);
  if (!roles) return std::nullopt;
  return as::area_mute_flags(area.channels.track_mute_flags, roles->mute_masks);
}

std::optional<AskedLayoutNotBuilt> check_asked_layout(const project::Area& area, std::uint64_t index,
                                                      const LayoutAsk& ask, const SourceMeasurer& measure) {
  const std::uint8_t count = area.channels.count;
  const au::MuteMask asked_mask = ask.channels.track_mute_flags;
  const std::optional<ChannelLayout> asked = layout_of(ask.channels.count, asked_mask);
  // A channel count and mask that make up no known layout leave nothing to compare with.
  if (!asked) return std::nullopt;

  // What the build writes; where a name has no place in the asked channel
  // count the build writes nothing, and the names say what the files are.
  const auto resolved = as::area_track_roles(area, index);
  const au::MuteMask written =
      resolved ? as::area_mute_flags(area.channels.track_mute_flags, resolved->mute_masks) : asked_mask;
  // Both the mask and the channel count have to match, since the same mask under another count
  // describes other loudspeakers. This common case returns before the sources are fetched.
  if (resolved && written == asked_mask && count == ask.channels.count) return std::nullopt;
  const auto sources = as::area_channel_sources(area);
  if (!sources || sources->empty()) return std::nullopt;
  std::vector<TrackPlacement> placements;
  std::vector<SpeakerRole> given;  // the loudspeakers the files' channels go to
  std::optional<ChannelLayout> built;
  if (resolved) {
    placements = resolved_placements(area, *sources, *resolved);
    // Taken from the written mask rather than from the placements, so a loudspeaker that some
    // track places but the mask mutes is missing here. That difference is what separates
    // switched_off from unfilled below.
    given = as::roles_at_positions(au::active_channel_numbers(count, written), count);
    built = layout_of(count, written);
  } else {
    // Of the ways resolving can fail, just a channel name without a position in the area is
    // explained here; any other error yields no report.
    if (!resolved.error().get_if<build::build_error::ChannelNameNotInArea>()) return std::nullopt;
    auto named = named_placements(area, *sources);
    if (!named) return std::nullopt;
    placements = std::move(*named);
    // The union of the roles over all tracks, each role once: two tracks giving {A, B} and {B, C}
    // make {A, B, C}.
    for (const TrackPlacement& p : placements)
      for (const SpeakerRole r : p.roles)
        if (!holds(given, r)) given.push_back(r);
    built = au::layout_from_roles(given);
  }
  // Roles that form no known layout end here, as do differing masks or counts that still come to
  // the same layout.
  if (!built || *built == *asked) return std::nullopt;

  AskedLayoutNotBuilt r;
  r.option = ask.option;
  r.asked = *asked;
  r.built = *built;
  const std::vector<SpeakerRole> asked_roles = au::layout_roles(*asked);
  r.unplaced = unplaced_channels(placements, asked_roles);
  // An asked loudspeaker missing from given is either placed by some track and muted in the
  // written mask (switched_off), or placed by no track (unfilled). When the names decided, given
  // already holds all placed roles, so switched_off stays empty.
  for (const SpeakerRole role : asked_roles) {
    if (holds(given, role)) continue;
    const bool placed = std::any_of(placements.begin(), placements.end(),
                                    [role](const TrackPlacement& p) { return holds(p.roles, role); });
    (placed ? r.switched_off : r.unfilled).push_back(role);
  }

  // A map for each loudspeaker of the asked layout: every file must have a
  // channel for each.
  const bool one_per_loudspeaker = std::all_of(sources->begin(), sources->end(), [&](const as::ChannelSource& s) {
    // A file with six channels rules out a map for a layout of five loudspeakers, and so does one
    // with four. The sources were checked not to be empty, so this cannot hold for want of files.
    return s.channel_count == asked_roles.size();
  });
  if (one_per_loudspeaker) {
    std::vector<std::vector<SpeakerRole>> placed;
    for (const TrackPlacement& p : placements) placed.push_back(p.roles);
    // The advice starts from the first track with a channel that has no place, or from track 0
    // when the mismatch is only missing or muted loudspeakers.
    const std::uint64_t first = r.unplaced.empty() ? 0 : r.unplaced.front().tracks.front();
    r.advice = area_map_advice(area, index, placed, first, *asked, measure);
  }

  // Without a map, a file's channels that go where the asked layout has no
  // loudspeaker are what stands in the way; once silent and switched off in
  // the file, the build leaves them out. Only when no loudspeaker of the
  // asked layout lacks a channel is that all it takes.
  if (!r.advice.map && r.advice.track_maps.empty() && resolved && r.unfilled.empty() && r.switched_off.empty()) {
    for (std::size_t t = 0; t < placements.size(); ++t) {
      // Collected in rising order, so comparing two lists compares the sets of channels.
      std::vector<std::uint64_t> channels;
      for (std::size_t k = 0; k < placements[t].roles.size(); ++k)
        if (!holds(asked_roles, placements[t].roles[k])) channels.push_back(k);
      if (channels.empty()) continue;
      // Tracks are grouped by exactly equal lists: two tracks with channels {4, 5} in the way
      // share an entry, while a track with just {5} gets its own.
      const auto same = std::find_if(r.switch_off.begin(), r.switch_off.end(),
                                     [&](const ChannelsToSwitchOff& s) { return s.channels == channels; });
      if (same != r.switch_off.end()) {
        same->tracks.push_back(t);
      } else {
        r.switch_off.push_back({{t}, std::move(channels)});
      }
    }
  }

  // The layout the files give, asked for with the same placement.
  const au::ChannelConfig files = au::layout_channel_config(*built);
  // A trial on a copy: the caller's area keeps its channels and map.
  project::Area other = area;
  other.channels = project::ChannelConfig{files.channels, files.mute_mask, 0};
  std::optional<std::vector<std::uint8_t>> positions = other.channel_map;
  // Positions depend on the channel count, so roles given with the ask are placed anew for the
  // count of the files' layout. Without such roles the area's own map is tried as it stands.
  if (ask.roles) positions = positions_of_roles(*ask.roles, files.channels);
  // Roles that have no positions in that count skip the trial, and built_by_option keeps its
  // initial value.
  if (!ask.roles || positions) {
    other.channel_map = std::move(positions);
    // The written mask must equal the layout's mask exactly. An area that does not resolve gives
    // an empty optional, which compares unequal, so the option is not offered.
    r.built_by_option = written_area_mask(other, index) == files.mute_mask;
  }
  return r;
}

std::optional<au::MuteMask> placed_layout_mask(const project::Area& area, std::uint64_t index) {
  return written_area_mask(area, index);
}

// Empty in two cases a caller cannot tell apart: the track roles do not resolve, or the written
// mask and the channel count form no known layout.
std::optional<ChannelLayout> placed_layout(const project::Area& area, std::uint64_t index) {
  const std::optional<au::MuteMask> written = written_area_mask(area, index);
  if (!written) return std::nullopt;
  return layout_of(area.channels.count, *written);
}

std::optional<AskedLayoutNotBuilt> check_named_layout(const project::Area& area, std::uint64_t index,
                                                      const SourceMeasurer& measure) {
  const au::MuteMask named = area.channels.track_mute_flags;
  // Flags of 0 count as naming no layout, so such an area is not checked.
  if (named == 0) return std::nullopt;
  const std::optional<ChannelLayout> layout = layout_of(area.channels.count, named);
  if (!layout) return std::nullopt;
  // The ask repeats the area's own channels, so the counts agree and only the mask can differ.
  // Passing no roles makes the trial of the files' layout keep the area's channel map.
  auto r = check_asked_layout(area, index, LayoutAsk{au::layout_name(*layout), area.channels, std::nullopt}, measure);
  // Keeps the flags themselves, because asked_layout_lines prints their number and picks its first
  // line by whether this is set.
  if (r) r->named_by_project = named;
  return r;
}

// The order of the lines is fixed: what was asked and what is built, then the causes, then the
// remedies. Text from the option and from the files' channel names is escaped for the terminal.
std::vector<std::string> asked_layout_lines(Lang lang, const AskedLayoutNotBuilt& r) {
  const std::string asked = layout_text(lang, r.asked);
  const std::string option = sacd::escape_name_for_terminal(r.option);
  const std::string built = layout_text(lang, r.built);
  std::vector<std::string> lines;
  if (r.named_by_project) {
    lines.push_back(msg::render_channel_text(
        lang, ChannelText::NamedLayoutNotBuilt,
        {{"flags", std::to_string(*r.named_by_project)}, {"asked", asked}, {"built", built}}));
  } else {
    lines.push_back(msg::render_channel_text(lang, ChannelText::AskedLayoutNotBuilt,
                                             {{"option", option}, {"asked", asked}, {"built", built}}));
  }
  for (const UnplacedChannel& u : r.unplaced) {
    const ChannelText code = u.by == PlacedBy::Name          ? ChannelText::UnplacedByName
                             : u.by == PlacedBy::ChannelType ? ChannelText::UnplacedByChannelType
                                                             : ChannelText::UnplacedByMap;
    // All three texts get the same parameters; the name is empty and the type 0 where they did not
    // decide the placement. Tracks and channels are counted from 0 inside and from 1 in the text.
    lines.push_back(msg::render_channel_text(lang, code,
                                             {{"count", std::to_string(u.tracks.size())},
                                              {"tracks", one_based_list_text(u.tracks)},
                                              {"n", msg::one_based_text(u.channel)},
                                              {"name", sacd::escape_name_for_terminal(u.name)},
                                              {"type", std::to_string(u.channel_type)},
                                              {"role", std::string(msg::speaker_role_name(lang, u.role))},
                                              {"asked", asked}}));
  }
  if (!r.unfilled.empty()) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::AskedRolesUnfilled,
                                             {{"asked", asked}, {"roles", role_names_text(lang, r.unfilled)}}));
  }
  if (!r.switched_off.empty()) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::AskedRolesSwitchedOff,
                                             {{"asked", asked}, {"roles", role_names_text(lang, r.switched_off)}}));
  }
  // Joins the short role names with commas and no spaces, in file channel order.
  const auto map_text = [](std::span<const SpeakerRole> roles) {
    std::vector<std::string_view> short_names;
    for (const SpeakerRole role : roles) short_names.push_back(au::role_short_name(role));
    return fmt::format("{}", fmt::join(short_names, ","));
  };
  const AreaMapAdvice& advice = r.advice;
  if (advice.map) {
    // Without a map_track the other text is chosen, and the empty track parameter goes with it.
    const std::string track = advice.map_track ? msg::one_based_text(*advice.map_track) : "";
    lines.push_back(msg::render_channel_text(lang, advice.map_track ? ChannelText::AskedMapProposed : ChannelText::AskedMapNamesKept,
                                             {{"asked", asked}, {"track", track}, {"option", option}, {"map", map_text(*advice.map)}}));
  } else if (!advice.track_maps.empty()) {
    // Reached when no single map serves the area but maps for groups of tracks do: a heading, then
    // one line per group.
    lines.push_back(msg::render_channel_text(lang, ChannelText::AskedMapsPerTrack, {{"asked", asked}}));
    for (const TracksMap& m : advice.track_maps) {
      lines.push_back(msg::render_channel_text(lang, ChannelText::TracksMapLine,
                                               {{"count", std::to_string(m.tracks.size())},
                                                {"tracks", one_based_list_text(m.tracks)},
                                                {"map", map_text(m.roles)}}));
    }
  } else {
    // With against_sound empty there is no map to speak of; otherwise maps were found but what the
    // channels sound like contradicts them, and each gets a line with the channel and role at
    // odds.
    if (advice.against_sound.empty()) {
      lines.push_back(msg::render_channel_text(lang, ChannelText::NoMapBuildsAsked, {{"asked", asked}}));
    } else {
      lines.push_back(msg::render_channel_text(lang, ChannelText::NoMapFitsSound, {{"asked", asked}}));
      for (const MapAgainstSound& a : advice.against_sound) {
        // Any kind other than the two named is described as silence, so a new finding kind needs
        // its own branch here.
        const ChannelText sound = a.kind == as::TrackChannelFindingKind::LowNotLfe    ? ChannelText::LowOnly
                                  : a.kind == as::TrackChannelFindingKind::FullBandLfe ? ChannelText::FullBand
                                                                                       : ChannelText::Silence;
        lines.push_back(msg::render_channel_text(lang, ChannelText::MapAgainstSoundLine,
                                                 {{"count", std::to_string(a.tracks.size())},
                                                  {"tracks", one_based_list_text(a.tracks)},
                                                  {"map", map_text(a.roles)},
                                                  {"n", msg::one_based_text(a.channel)},
                                                  {"sound", std::string(msg::channel_text(lang, sound))},
                                                  {"role", std::string(msg::speaker_role_name(lang, a.role))}}));
      }
    }
    // Belongs to the branch without a map because check_asked_layout fills switch_off just when it
    // found neither a common map nor maps per track.
    for (const ChannelsToSwitchOff& s : r.switch_off) {
      lines.push_back(msg::render_channel_text(lang, ChannelText::ChannelsToSwitchOff,
                                               {{"asked", asked},
                                                {"n", std::to_string(s.channels.size())},
                                                {"list", one_based_list_text(s.channels)},
                                                {"count", std::to_string(s.tracks.size())},
                                                {"tracks", one_based_list_text(s.tracks)}}));
    }
  }
  // Offered after whichever remedies came before, since it gives up the asked layout and names the
  // one the files give.
  if (r.built_by_option) {
    lines.push_back(msg::render_channel_text(lang, ChannelText::BuiltLayoutOption, {{"layout", au::layout_name(r.built)}}));
  }
  return lines;
}

}  // namespace velnomar::cli

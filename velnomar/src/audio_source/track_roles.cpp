/*
 * Works out, for each track of an area, which area position every file channel takes and which
 * mute mask the track carries. Positions come from the track's own channel map, else the area's
 * map, else the channel names in the file. The track's switch-off flags, read from its markers
 * unless the project answers "keep", then take channels out, and what still plays must fit a
 * layout that has a mask. Tracks come either from a file each or as windows on one edited master;
 * both ways end in the same placement and mask steps. Results are matched to tracks by index
 * alone, so the lists have to stay in track order.
 */
#include "velnomar/audio_source/track_roles.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/audio_source/dff_track_facts.h"
#include "velnomar/audio_source/track_frames.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;
using au::ChannelPosition;
using au::MuteMask;

std::string PositionFailure::text() const {
  return visit(common::overloaded{
      [](const au::placement::MapLengthMismatch& e) {
        return fmt::format("the channel map names {} channels but the file has {}", e.map_length, e.file_channels);
      },
      [](const au::placement::DsfChannelSet& e) {
        return fmt::format("the DSF channel type {} names no channel set", e.channel_type);
      },
      [](const position_failure::ChannelNotInArea& e) {
        // The stored channel index counts from 0 and the message counts from 1, so index 0 reads
        // as "file channel 1".
        return fmt::format("file channel {} ({}) has no position in the area", e.channel + 1, e.name);
      },
  });
}

// Names held by the source win over the DSF header's channel type. An empty result means there is
// nothing to place by; `file_channel_positions` then reports the DSF type, and it asks only when
// no map applies.
std::optional<std::vector<au::DffChannelId>> source_channel_ids(const ChannelSource& source) {
  if (source.channel_ids) return source.channel_ids;
  if (source.is_dsf) return au::dsf_channel_type_ids(source.dsf_channel_type);
  return std::nullopt;
}

// Gives one entry per track, with unset maps kept as empty optionals. Dropping those would shift
// the later entries, and `track_channel_map` would hand a track its neighbour's map.
std::vector<ChannelMap> track_channel_maps(const project::Area& area) {
  std::vector<ChannelMap> maps;
  maps.reserve(area.tracks.size());
  for (const project::Track& t : area.tracks) maps.push_back(t.channel_map);
  return maps;
}

// Tracks without an answer keep their empty slot, so index k still means track k when
// `keeps_marked` looks it up.
std::vector<std::optional<project::MarkedChannelSound>> marked_sound_answers(const project::Area& area) {
  std::vector<std::optional<project::MarkedChannelSound>> answers;
  answers.reserve(area.tracks.size());
  for (const project::Track& t : area.tracks) answers.push_back(t.marked_channel_sound);
  return answers;
}

// The result refers into `track_maps` or to `area_map` and is not a copy, so both must outlive its
// use. A track index past the end of `track_maps` counts as a track without a map of its own.
const ChannelMap& track_channel_map(std::span<const ChannelMap> track_maps, const ChannelMap& area_map,
                                    std::uint64_t track) {
  if (track < track_maps.size() && track_maps[track]) return track_maps[track];
  return area_map;
}

// Returns one position per channel, in file order. A map replaces the file's names altogether;
// without one, each name must have a position in an area of `area_channels` channels, and the
// first that has none ends the attempt.
std::expected<std::vector<ChannelPosition>, PositionFailure> file_channel_positions(const ChannelSource& source,
                                                                                   std::uint8_t area_channels,
                                                                                   const ChannelMap& map) {
  if (map) {
    // A map has to name each channel of the file: two entries for a six-channel file fail here
    // with 2 and 6 in the error.
    if (map->size() != source.channel_count) {
      return std::unexpected(au::placement::MapLengthMismatch{map->size(), source.channel_count});
    }
    // Only the length has been checked. A position of 0, one above `area_channels` or a repeated
    // one passes through here and is turned down later in `track_mute_mask`.
    return *map;
  }
  const std::optional<std::vector<au::DffChannelId>> ids = source_channel_ids(source);
  if (!ids) return std::unexpected(au::placement::DsfChannelSet{source.dsf_channel_type});
  std::vector<ChannelPosition> positions;
  positions.reserve(ids->size());
  for (std::size_t k = 0; k < ids->size(); ++k) {
    const auto p = au::dff_channel_id_position((*ids)[k], area_channels);
    if (!p) return std::unexpected(position_failure::ChannelNotInArea{au::channel_id_name((*ids)[k]), k});
    positions.push_back(*p);
  }
  return positions;
}

// Has to make the same choice, by the same test, as `track_channel_map`. If one changes without
// the other, the label no longer tells where the positions came from.
PlacedBy track_placed_by(std::span<const ChannelMap> track_maps, const ChannelMap& area_map, std::uint64_t track) {
  if (track < track_maps.size() && track_maps[track]) return PlacedBy::OwnMap;
  return area_map ? PlacedBy::AreaMap : PlacedBy::FileNames;
}

std::expected<TrackChannelPlacement, PositionFailure> track_channel_placement(const ChannelSource& source,
                                                                              std::uint8_t area_channels,
                                                                              std::span<const ChannelMap> track_maps,
                                                                              const ChannelMap& area_map,
                                                                              std::uint64_t track) {
  const ChannelMap& map = track_channel_map(track_maps, area_map, track);
  VN_TRY_ASSIGN(std::vector<ChannelPosition> positions, file_channel_positions(source, area_channels, map));
  return TrackChannelPlacement{track_placed_by(track_maps, area_map, track), std::move(positions)};
}

// Gathers what placement needs from the file. A DSF source carries no names, only the header's
// channel type, which `source_channel_ids` turns into names later; a DFF source carries its names,
// and its channel count is their number.
build::BuildResult<ChannelSource> track_file_source(const std::string& path, std::uint64_t track) {
  if (is_dsf_path(path)) {
    auto header = au::read_dsf_header_file(path);
    if (!header) return std::unexpected(build::build_error::TrackDsfUnreadable{std::move(header.error()), track});
    return ChannelSource{std::nullopt, header->channel_num, true, header->channel_type};
  }
  VN_TRY_ASSIGN(DffTrackSourceInfo info, dff_track_source_info(path, track));
  // Taken before the names are moved out in the next statement; read after the move, the size
  // could no longer be relied on.
  const std::uint64_t count = info.channel_ids.size();
  return ChannelSource{std::move(info.channel_ids), count, false, 0};
}

// Runs `file_channel_positions` and adds the area and track numbers to a failure. A name without a
// place in the area becomes an error of its own kind; the other failures are wrapped as a
// `PlacementError`.
build::BuildResult<std::vector<ChannelPosition>> track_channel_positions(const ChannelSource& source,
                                                                         std::uint64_t track, std::uint64_t area,
                                                                         std::uint8_t area_channels,
                                                                         const ChannelMap& map) {
  auto positions = file_channel_positions(source, area_channels, map);
  if (positions) return std::move(*positions);
  return std::unexpected(positions.error().visit(common::overloaded{
      [&](const position_failure::ChannelNotInArea& e) -> build::BuildError {
        // This handler is an exact match, so it is chosen over the generic one below. Both spell
        // out `build::BuildError` as their return type because the visit needs one common type.
        return build::build_error::ChannelNameNotInArea{e.name, area, track, e.channel, area_channels};
      },
      [&](const auto& kind) -> build::BuildError {
        return build::build_error::ChannelPlacement{au::PlacementError(kind), area, track};
      },
  }));
}

namespace {
MuteMask mask_of(const au::DiinMarker& m) { return au::mute_mask_from_track_flags(m.TrackFlags); }
}  // namespace

// Takes the first TrackStart marker in list order, whatever its position, and ignores later ones.
// A file without such a marker gives mask 0.
MuteMask track_file_mute_flags(std::span<const au::DiinMarker> markers) {
  for (const au::DiinMarker& m : markers) {
    if (m.markType == au::mark_type::TrackStart) return mask_of(m);
  }
  return MuteMask{0};
}

au::DffResult<MuteMask> dff_track_mute_flags(const std::string& path) {
  VN_TRY_ASSIGN(const std::vector<au::DiinMarker> markers, au::track_file_markers(path));
  return track_file_mute_flags(markers);
}

// Gives one mask per window, in window order. Each window takes the flags of the TrackStart marker
// with the lowest position inside it, so the markers need not be sorted.
std::vector<MuteMask> em_track_mute_flags(std::span<const au::DiinMarker> markers,
                                          std::span<const project::EmTrackWindow> windows) {
  std::vector<MuteMask> masks;
  masks.reserve(windows.size());
  for (const project::EmTrackWindow& w : windows) {
    // The sum is made in 64 bits so that it cannot wrap, then capped at the 32-bit maximum. The
    // end is exclusive: start 100 with 50 frames takes positions 100 to 149, and a marker at 150
    // is left to a window that starts there.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{w.start_frame} + w.frame_count,
                                                      std::numeric_limits<std::uint32_t>::max());
    const au::DiinMarker* first = nullptr;
    for (const au::DiinMarker& m : markers) {
      if (m.markType != au::mark_type::TrackStart || m.position < w.start_frame || m.position >= end) continue;
      // The strict comparison keeps the earlier marker in the list when two share a position.
      if (first == nullptr || m.position < first->position) first = &m;
    }
    // A window without a marker still pushes a mask, since `resolve_em_track_roles` looks the
    // masks up by window index.
    masks.push_back(first != nullptr ? mask_of(*first) : MuteMask{0});
  }
  return masks;
}

// Finds the mask for the channels that play: the placed positions less those the flags switch off.
// It tries that set as it is, then with missing pair partners added, and fails with `NoSuchLayout`
// if neither has a mask.
std::expected<MuteMask, au::PlacementError> track_mute_mask(std::span<const ChannelPosition> positions,
                                                           MuteMask flags, std::uint8_t area_channels) {
  // Only a channel map gives such a position: a file's names never do.
  for (std::size_t k = 0; k < positions.size(); ++k) {
    // Positions count from 1, so in a five-channel area both 0 and 6 fail. The error carries the
    // channel's index in the file, counted from 0.
    if (positions[k] == 0 || positions[k] > area_channels) {
      return std::unexpected(au::placement::MapPositionNotInArea{k, positions[k], area_channels});
    }
  }
  const std::vector<ChannelPosition> muted = au::muted_channel_numbers(area_channels, flags);
  std::vector<ChannelPosition> playing;
  for (const ChannelPosition p : positions) {
    // Keeps file order. With positions 1 2 3 4 5 and 3 switched off, 1 2 4 5 are left.
    if (std::find(muted.begin(), muted.end(), p) == muted.end()) playing.push_back(p);
  }
  // `adjacent_find` sees only neighbours, hence the sorted copy. The test covers all placed
  // positions and not just the playing ones, so 1 2 2 fails even when 2 is switched off.
  std::vector<ChannelPosition> sorted(positions.begin(), positions.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    return std::unexpected(au::placement::NoSuchLayout{std::move(sorted), area_channels});
  }
  if (auto m = au::mute_mask_for_active_channels(area_channels, playing)) return *m;
  // The pair search gets every placed position, switched-off ones included, but its extras are
  // added to the playing ones only. A mask found this way counts channels as active that the file
  // itself does not have.
  const std::vector<ChannelPosition> extra = au::complete_channel_pairs(area_channels, positions);
  if (!extra.empty()) {
    std::vector<ChannelPosition> completed = playing;
    completed.insert(completed.end(), extra.begin(), extra.end());
    if (auto m = au::mute_mask_for_active_channels(area_channels, completed)) return *m;
  }
  // The order has no bearing on the lookups above; sorting here gives the error its positions in
  // ascending order.
  std::sort(playing.begin(), playing.end());
  return std::unexpected(au::placement::NoSuchLayout{std::move(playing), area_channels});
}

build::BuildResult<MuteMask> resolve_track_mute_mask(std::span<const ChannelPosition> positions, MuteMask flags,
                                                     std::uint8_t area_channels, std::uint64_t area,
                                                     std::uint64_t track) {
  auto mask = track_mute_mask(positions, flags, area_channels);
  if (!mask) return std::unexpected(build::build_error::ChannelPlacement{std::move(mask.error()), area, track});
  return *mask;
}

namespace {

// Only an explicit Keep counts. An index past the end and a track left unanswered both give false,
// so the file's flags then apply.
bool keeps_marked(std::span<const std::optional<project::MarkedChannelSound>> answers, std::size_t k) {
  return k < answers.size() && answers[k] == project::MarkedChannelSound::Keep;
}

// The roles of the files in track order; `flags_of(k, path)` gives track k's
// switch-off flags, asked only where no "keep" answer sets them aside.
template <typename FlagsOf>
build::BuildResult<TrackRoles> resolve_file_roles(std::span<const project::TrackAudio> files,
                                                  std::uint8_t area_channels, const ChannelMap& area_map,
                                                  std::span<const ChannelMap> track_maps,
                                                  std::span<const std::optional<project::MarkedChannelSound>> answers,
                                                  std::uint64_t area, const FlagsOf& flags_of) {
  // `roles` and `mute_masks` grow together, one entry per file. The first failing track ends the
  // loop with its error, and the entries gathered so far are dropped.
  TrackRoles out;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string path = files[k].dff_path.string();
    const ChannelMap& map = track_channel_map(track_maps, area_map, k);
    VN_TRY_ASSIGN(const ChannelSource source, track_file_source(path, k));
    VN_TRY_ASSIGN(std::vector<ChannelPosition> positions,
                  track_channel_positions(source, k, area, area_channels, map));
    MuteMask flags = 0;
    // With a "keep" answer the flags are not even asked for, so markers that cannot be read do not
    // fail such a track.
    if (!keeps_marked(answers, k)) {
      au::DffResult<MuteMask> read = flags_of(k, path);
      if (!read) return std::unexpected(build::build_error::TrackDffUnreadable{std::move(read.error()), k});
      flags = *read;
    }
    VN_TRY_ASSIGN(const MuteMask mask, resolve_track_mute_mask(positions, flags, area_channels, area, k));
    // Moved only now, because the mask step above still views these positions through a span.
    out.roles.push_back(std::move(positions));
    out.mute_masks.push_back(mask);
  }
  return out;
}

}  // namespace

build::BuildResult<TrackRoles> resolve_area_track_roles(
    std::span<const project::TrackAudio> files, std::uint8_t area_channels, const ChannelMap& area_map,
    std::span<const ChannelMap> track_maps, std::span<const std::optional<project::MarkedChannelSound>> answers,
    std::uint64_t area) {
  return resolve_file_roles(files, area_channels, area_map, track_maps, answers, area,
                            [](std::size_t, const std::string& path) { return dff_track_mute_flags(path); });
}

// Takes flags that were read beforehand, by track index, and reads the file itself for tracks past
// the end of that list. A stored read error fails its track just as a fresh one would, unless a
// "keep" answer bypasses it.
build::BuildResult<TrackRoles> resolve_area_track_roles(
    std::span<const project::TrackAudio> files, std::span<const au::DffResult<MuteMask>> file_flags,
    std::uint8_t area_channels, const ChannelMap& area_map, std::span<const ChannelMap> track_maps,
    std::span<const std::optional<project::MarkedChannelSound>> answers, std::uint64_t area) {
  return resolve_file_roles(files, area_channels, area_map, track_maps, answers, area,
                            [&](std::size_t k, const std::string& path) -> au::DffResult<MuteMask> {
                              if (k < file_flags.size()) return file_flags[k];
                              return dff_track_mute_flags(path);
                            });
}

build::BuildResult<TrackRoles> resolve_em_track_roles(
    std::span<const au::DffChannelId> channel_ids, std::uint64_t channel_count,
    std::span<const project::EmTrackWindow> windows, std::uint8_t area_channels, const ChannelMap& area_map,
    std::span<const ChannelMap> track_maps, std::span<const MuteMask> window_masks,
    std::span<const std::optional<project::MarkedChannelSound>> answers, std::uint64_t area) {
  // All windows are cut from one master, so one source serves every track; only the maps, flags
  // and answers differ between them.
  const ChannelSource source{std::vector<au::DffChannelId>(channel_ids.begin(), channel_ids.end()), channel_count,
                             false, 0};
  TrackRoles out;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const ChannelMap& map = track_channel_map(track_maps, area_map, k);
    VN_TRY_ASSIGN(std::vector<ChannelPosition> positions,
                  track_channel_positions(source, k, area, area_channels, map));
    // A window without an entry in `window_masks` has no flags, and a "keep" answer then clears
    // whatever was found.
    MuteMask flags = k < window_masks.size() ? window_masks[k] : MuteMask{0};
    if (keeps_marked(answers, k)) flags = 0;
    VN_TRY_ASSIGN(const MuteMask mask, resolve_track_mute_mask(positions, flags, area_channels, area, k));
    out.roles.push_back(std::move(positions));
    out.mute_masks.push_back(mask);
  }
  return out;
}

// Gives the sources without placing anything. With an edited master the list holds one copy per
// project track; otherwise it holds one entry per audio file, and the first unreadable file ends
// it.
build::BuildResult<std::vector<ChannelSource>> area_channel_sources(const project::Area& area) {
  std::vector<ChannelSource> sources;
  if (area.audio.edit_master) {
    const auto master = au::read_edited_master(area.audio.edit_master->path.string());
    if (!master) return std::unexpected(build::build_error::EditMasterUnusable{master.error()});
    sources.assign(area.tracks.size(), ChannelSource{master->channel_ids, master->channel_count, false, 0});
    return sources;
  }
  for (std::size_t k = 0; k < area.audio.tracks.size(); ++k) {
    VN_TRY_ASSIGN(ChannelSource source, track_file_source(area.audio.tracks[k].dff_path.string(), k));
    sources.push_back(std::move(source));
  }
  return sources;
}

build::BuildResult<TrackRoles> area_track_roles(const project::Area& area, std::uint64_t index) {
  const std::vector<ChannelMap> maps = track_channel_maps(area);
  if (area.audio.edit_master) {
    const project::EditMasterSource& em = *area.audio.edit_master;
    const auto master = au::read_edited_master(em.path.string());
    if (!master) return std::unexpected(build::build_error::EditMasterUnusable{master.error()});
    // The masks and answers are temporaries passed as spans. They live until the call has
    // returned, and the result owns its vectors, so nothing in it points back to them.
    return resolve_em_track_roles(master->channel_ids, master->channel_count, em.tracks, area.channels.count,
                                  area.channel_map, maps, em_track_mute_flags(master->markers, em.tracks),
                                  marked_sound_answers(area), index);
  }
  return resolve_area_track_roles(area.audio.tracks, area.channels.count, area.channel_map, maps,
                                  marked_sound_answers(area), index);
}

// Returns the flags that would be written when they differ from those the area names. Empty means
// either that the area names none or that the two agree.
std::optional<MuteMask> named_layout_not_given(const project::ChannelConfig& channels,
                                               std::span<const MuteMask> track_masks) {
  const MuteMask named = channels.track_mute_flags;
  if (named == 0) return std::nullopt;
  const MuteMask written = area_mute_flags(named, track_masks);
  if (written == named) return std::nullopt;
  return written;
}

// Compares as sets, so order and repeats in `positions` do not matter: 2 1 2 is looked up as 1 2.
// Types 3 to 7 are tried in turn and the lowest match wins.
std::optional<std::uint8_t> dsf_type_for_positions(std::span<const ChannelPosition> positions,
                                                   std::uint8_t area_channels) {
  std::vector<ChannelPosition> target(positions.begin(), positions.end());
  std::sort(target.begin(), target.end());
  target.erase(std::unique(target.begin(), target.end()), target.end());
  for (std::uint8_t type = 3; type <= 7; ++type) {
    const auto ids = au::dsf_channel_type_ids(type);
    if (!ids) continue;
    std::vector<ChannelPosition> placed;
    bool all = true;
    for (const au::DffChannelId id : *ids) {
      const auto p = au::dff_channel_id_position(id, area_channels);
      if (!p) {
        all = false;
        break;
      }
      placed.push_back(*p);
    }
    // A type with even one channel that has no position in this area is passed over whole;
    // comparing its partial list could give a false match.
    if (!all) continue;
    std::sort(placed.begin(), placed.end());
    if (placed == target) return type;
  }
  return std::nullopt;
}

// True only when there is no map, no DSF type gives the playing positions, and the header does not
// speak against it. A header with 4 channels for 4 playing positions gives true, one with 6 gives
// false; an unread header counts as no objection.
bool dsf_track_cannot_describe(bool header_read, std::uint64_t channel_num, std::span<const ChannelPosition> playing,
                               std::uint8_t area_channels, bool has_map) {
  if (has_map || dsf_type_for_positions(playing, area_channels)) return false;
  return !header_read || channel_num == playing.size();
}

}  // namespace velnomar::audio_source

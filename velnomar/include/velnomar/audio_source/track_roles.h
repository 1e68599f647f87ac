// Which area position each channel of a track's audio feeds, and which
// positions the track switches off.
//
// Evidence, strongest first: a channel map the user gave (the track's own, else
// the area's) taken as it stands; else the file's naming of its channels (DSDIFF
// CHNL identifiers, or a DSF channel type); then the switch-off marks of the
// file (TrackFlags of a TrackStart marker), which a "keep" answer sets aside.
// The track's mute mask is the one legal mask whose playing positions are the
// fed positions minus the switched-off ones, with the front pair and a
// half-present surround pair completed when needed.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/placement_error.h"
#include "sacd/audio/roles.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

using ChannelMap = std::optional<std::vector<std::uint8_t>>;

// What is known of the channels of one audio file.
struct ChannelSource {
  std::optional<std::vector<sacd::audio::DffChannelId>> channel_ids;  // absent for a DSF file
  std::uint64_t channel_count = 0;
  bool is_dsf = false;
  std::uint8_t dsf_channel_type = 0;  // meaningful when is_dsf
  bool operator==(const ChannelSource&) const = default;
};

// Per track, in track order: the area position of each file channel, and the
// track's switch-off mask.
struct TrackRoles {
  std::vector<std::vector<sacd::audio::ChannelPosition>> roles;
  std::vector<sacd::audio::MuteMask> mute_masks;
  bool operator==(const TrackRoles&) const = default;
};

namespace position_failure {
// A channel identifier has no position in an area of this channel count.
struct ChannelNotInArea {
  std::string name;          // as channel_id_name gives it
  std::uint64_t channel = 0;  // 0-based file channel
  bool operator==(const ChannelNotInArea&) const = default;
};
}  // namespace position_failure

// Why a file's channels have no positions: the map's length, an unusable DSF
// channel set, or a channel the area does not have.
class PositionFailure : public common::VariantError<sacd::audio::placement::MapLengthMismatch,
                                                    sacd::audio::placement::DsfChannelSet,
                                                    position_failure::ChannelNotInArea> {
 public:
  using VariantError::VariantError;
  std::string text() const;
};

// The identifiers that name a file's channels: a DSDIFF file's own, or those a
// DSF file's channel type stands for; none for a DSF channel type that names no
// channel set.
std::optional<std::vector<sacd::audio::DffChannelId>> source_channel_ids(const ChannelSource& source);

// The per-track inputs of an area, as the resolutions take them.
std::vector<ChannelMap> track_channel_maps(const project::Area& area);
std::vector<std::optional<project::MarkedChannelSound>> marked_sound_answers(const project::Area& area);

// The track's own map when it has one, else the area's (which may be absent).
const ChannelMap& track_channel_map(std::span<const ChannelMap> track_maps, const ChannelMap& area_map,
                                    std::uint64_t track);

std::expected<std::vector<sacd::audio::ChannelPosition>, PositionFailure> file_channel_positions(
    const ChannelSource& source, std::uint8_t area_channels, const ChannelMap& map);
// What decided where a track's channels go: a channel map the user gave (the
// track's own, else the area's), or the file's own naming of its channels.
enum class PlacedBy : std::uint8_t { OwnMap, AreaMap, FileNames };
// What decides track `track`'s positions: its own map, else the area's, else
// the file's names (as track_channel_map picks the map).
PlacedBy track_placed_by(std::span<const ChannelMap> track_maps, const ChannelMap& area_map, std::uint64_t track);
struct TrackChannelPlacement {
  PlacedBy by = PlacedBy::FileNames;
  std::vector<sacd::audio::ChannelPosition> positions;  // per file channel, in file order
  bool operator==(const TrackChannelPlacement&) const = default;
};
// Where the build puts each channel of track `track`, and what decided it:
// track_channel_map and file_channel_positions, as the build resolves them.
std::expected<TrackChannelPlacement, PositionFailure> track_channel_placement(const ChannelSource& source,
                                                                              std::uint8_t area_channels,
                                                                              std::span<const ChannelMap> track_maps,
                                                                              const ChannelMap& area_map,
                                                                              std::uint64_t track);
// The channel facts of a track file as the build reads them: a DSF header's
// count and channel type, or a DSDIFF file's channel ids (plain or DST-coded).
build::BuildResult<ChannelSource> track_file_source(const std::string& path, std::uint64_t track);

// file_channel_positions with its failures as build errors naming the area and the track.
build::BuildResult<std::vector<sacd::audio::ChannelPosition>> track_channel_positions(const ChannelSource& source,
                                                                                      std::uint64_t track,
                                                                                      std::uint64_t area,
                                                                                      std::uint8_t area_channels,
                                                                                      const ChannelMap& map);

// The switch-off flags of a track file's markers: the mask of the first
// TrackStart marker in list order; 0 without one.
sacd::audio::MuteMask track_file_mute_flags(std::span<const sacd::audio::DiinMarker> markers);
// The same of a DSDIFF track file read from its path; 0 for a DSF path. A file
// whose markers could not be read is its error (track_file_markers).
sacd::audio::DffResult<sacd::audio::MuteMask> dff_track_mute_flags(const std::string& path);
// Per window: the mask of the earliest TrackStart marker inside it (the first
// listed on equal positions); 0 when there is none.
std::vector<sacd::audio::MuteMask> em_track_mute_flags(std::span<const sacd::audio::DiinMarker> markers,
                                                       std::span<const project::EmTrackWindow> windows);

// The legal mask for the positions with `flags` switched off; MapPositionNotInArea
// for the first position with no loudspeaker in the area (0, or past its
// count: only a map gives one), or NoSuchLayout with the positions that no
// mask fits.
std::expected<sacd::audio::MuteMask, sacd::audio::PlacementError> track_mute_mask(
    std::span<const sacd::audio::ChannelPosition> positions, sacd::audio::MuteMask flags, std::uint8_t area_channels);
build::BuildResult<sacd::audio::MuteMask> resolve_track_mute_mask(std::span<const sacd::audio::ChannelPosition> positions,
                                                                  sacd::audio::MuteMask flags,
                                                                  std::uint8_t area_channels, std::uint64_t area,
                                                                  std::uint64_t track);

// Roles of an area fed by one file per track; the first failure ends it. Each
// file's switch-off flags are read from its markers (dff_track_mute_flags),
// except where a "keep" answer sets them aside.
build::BuildResult<TrackRoles> resolve_area_track_roles(
    std::span<const project::TrackAudio> files, std::uint8_t area_channels, const ChannelMap& area_map,
    std::span<const ChannelMap> track_maps, std::span<const std::optional<project::MarkedChannelSound>> answers,
    std::uint64_t area);
// The same with each file's flags as its caller read them already, one per file
// in track order (a file whose markers could not be read holds that error): no
// marker is read again. A file past the list has its flags read.
build::BuildResult<TrackRoles> resolve_area_track_roles(
    std::span<const project::TrackAudio> files,
    std::span<const sacd::audio::DffResult<sacd::audio::MuteMask>> file_flags, std::uint8_t area_channels,
    const ChannelMap& area_map, std::span<const ChannelMap> track_maps,
    std::span<const std::optional<project::MarkedChannelSound>> answers, std::uint64_t area);
// Roles of an area whose tracks are windows of one Edited Master.
build::BuildResult<TrackRoles> resolve_em_track_roles(
    std::span<const sacd::audio::DffChannelId> channel_ids, std::uint64_t channel_count,
    std::span<const project::EmTrackWindow> windows, std::uint8_t area_channels, const ChannelMap& area_map,
    std::span<const ChannelMap> track_maps, std::span<const sacd::audio::MuteMask> window_masks,
    std::span<const std::optional<project::MarkedChannelSound>> answers, std::uint64_t area);

// The channels of the file that feeds each track of an area, in track order:
// the track's own file, or the Edited Master for every window. The first file
// whose header cannot be read ends it with its error.
build::BuildResult<std::vector<ChannelSource>> area_channel_sources(const project::Area& area);

// The roles the build gives every track of the multichannel area `area` (its
// index in the project): the resolution above on its track files, or on its
// Edited Master's windows, with the project's channel maps and marked-sound
// answers as the build takes them. The area's Area_Mute_Flags are
// area_mute_flags over the masks; what the disc says of the area's layout is
// decided here and nowhere else.
build::BuildResult<TrackRoles> area_track_roles(const project::Area& area, std::uint64_t index);

// An area's channels name its layout when their trackMuteFlags is not zero;
// zero leaves the layout to the tracks' placement. A named layout is built as
// named or not at all: this gives the Area_Mute_Flags the placement of the
// tracks (their resolved masks) would write instead, or none when the area
// names no layout or the placement gives the one it names.
std::optional<sacd::audio::MuteMask> named_layout_not_given(const project::ChannelConfig& channels,
                                                            std::span<const sacd::audio::MuteMask> track_masks);

// The DSF channel type (3 to 7) whose channels sit on exactly these positions.
std::optional<std::uint8_t> dsf_type_for_positions(std::span<const sacd::audio::ChannelPosition> positions,
                                                   std::uint8_t area_channels);
// True when a DSF track without a map cannot describe the area's playing
// positions: no channel type names them, and the header could not be read or
// the file has exactly as many channels as play.
bool dsf_track_cannot_describe(bool header_read, std::uint64_t channel_num,
                               std::span<const sacd::audio::ChannelPosition> playing, std::uint8_t area_channels,
                               bool has_map);

}  // namespace velnomar::audio_source

// The service structures of one audio area, in the order the build makes
// them: the Track_WebLink_List and Index_List, the Area TOC sector with its
// Text_Channels and Area_Text, Track_List_1 and 2, the ISRC and genre list,
// the Track_Text, then the area's placement, its list pointers, the rebase of
// Track_List_1 to disc LSNs and the Access_List block of a DST area. Every
// structure is parsed from its empty block and then set, so every byte not set
// is zero; TOC-2 is laid out from the same values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "build_work.h"
#include "master_structures.h"
#include "sacd/audio/roles.h"

namespace velnomar::build {

// The Track_WebLink_List of an area with `n_tracks` tracks, none when no track has a link.
BuildResult<std::optional<sacd::Bytes>> build_weblink_list(const project::Area& area, std::size_t n_tracks);
// The Index_List from each track's index Time_Codes (the first, the track's
// start, is not stored); none when no track has a mark.
BuildResult<std::optional<sacd::Bytes>> build_index_list(std::span<const TrackTimeCodes> tracks);

// base + relative as a 24-bit Access_List address; refusals are BlockBuild "Access_List".
BuildResult<std::uint32_t> rebase_lsn(std::uint32_t base, std::uint32_t relative, std::string_view name);
// The 65 536-byte Access_List block of a DST area whose audio begins at `track_area_start`.
BuildResult<sacd::Bytes> build_access_list(std::span<const sacd::audio::AccessEntry> entries,
                                           std::uint32_t main_step_size, std::uint32_t track_area_start);

// How many of the channels 1..count the mask leaves playing.
std::uint8_t active_channel_count(std::uint8_t count, sacd::audio::MuteMask mask);

// The start and length Time_Codes of track i, and whether it has stored index marks.
struct TrackTimes {
  sacd::audio::TimeCode start, length;
  bool has_marks = false;
};
TrackTimes track_times(const EncodedArea& encoded, std::size_t i);

// Track_List_1 with area-relative starts, Track_List_2, the ISRC and genre
// list, and the Track_Text of `order`'s channels (none without track text).
BuildResult<sacd::Trl1> build_trl1(const EncodedArea& encoded);
BuildResult<sacd::Trl2> build_trl2(const project::Area& area, const EncodedArea& encoded);
BuildResult<sacd::IsrcGenreList> build_isrc_genre_list(const project::Area& area, std::size_t n_tracks);
BuildResult<std::optional<sacd::TrackText>> build_track_text(const project::Project& project, const project::Area& area,
                                                             std::span<const std::uint64_t> order,
                                                             std::size_t n_tracks);
// Adds the area's first audio LSN to every Track_Start_Address.
BuildResult<void> rebase_trl1(sacd::Trl1& trl1, std::uint32_t track_area_start);

// Every structure of area `index`, its TOC-1 block placed at `toc_1_start`.
BuildResult<AreaStructures> build_area(const project::Project& project, std::size_t index, const EncodedArea& encoded,
                                       std::uint64_t toc_1_start);

}  // namespace velnomar::build

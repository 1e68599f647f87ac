// The layout shared by the Index_List ("SACD_Ind", 1 to 10 sectors) and the
// Track_WebLink_List ("SACD_WLL", 1 to 4 sectors) of an Area TOC block: the
// 8-byte signature, then one big-endian 16-bit pointer per track from byte 8
// (the byte offset of the track's entry from the first byte of the list, 0
// when the track has none), reserved bytes up to byte 524, then the entries.
// An Index_List entry is N_Stored_Indexes (1..254) followed by that many
// 3-byte Index_Start_TC; a Track_WebLink_List entry is a zero-ended link of at
// most 128 bytes, the zero included.
//
// The build's list writer, the conformance rules that read these lists and the
// disc-doc descriptions all take the layout from here.
#pragma once

#include <cstddef>
#include <string_view>

namespace sacd {

inline constexpr std::string_view INDEX_LIST_SIGNATURE = "SACD_Ind";
inline constexpr std::string_view TRACK_WEBLINK_LIST_SIGNATURE = "SACD_WLL";

inline constexpr std::size_t TRACK_POINTERS_OFFSET = 8;
inline constexpr std::size_t TRACK_POINTER_BYTES = 2;
// Where the first entry stands (and the reserved bytes after the pointers end).
inline constexpr std::size_t TRACK_LIST_ENTRIES_OFFSET = 524;

// The pointer of track `track_index` (0-based).
constexpr std::size_t track_pointer_offset(std::size_t track_index) {
  return TRACK_POINTERS_OFFSET + TRACK_POINTER_BYTES * track_index;
}

inline constexpr std::size_t INDEX_LIST_MAX_SECTORS = 10;
inline constexpr std::size_t INDEX_LIST_MAX_STORED = 254;  // N_Stored_Indexes
inline constexpr std::size_t INDEX_START_TC_BYTES = 3;
inline constexpr std::size_t TRACK_WEBLINK_LIST_MAX_SECTORS = 4;
inline constexpr std::size_t TRACK_WEBLINK_MAX_BYTES = 128;  // the terminating zero included

// The pointers of 255 tracks end before the entries.
static_assert(track_pointer_offset(255) <= TRACK_LIST_ENTRIES_OFFSET);

}  // namespace sacd

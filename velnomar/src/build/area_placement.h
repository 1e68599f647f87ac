// Where each audio area lies on the disc: its TOC-1 block, its audio sectors
// (the Track Area) and its TOC-2 block, one area after the other from LSN 544,
// and the Area TOC length that sizes both blocks. The area structures step
// places each area while it builds the area's TOC; the layout step reads the
// geometries back from the work.
#pragma once

#include <cstdint>

#include "sacd/structures/master_toc.h"
#include "velnomar/build/bridge.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::build {

// The first area's TOC-1 block begins here, after the Master TOC area and its gap.
inline constexpr std::uint64_t kFirstAreaTocLsn = 544;
// The largest Area TOC block, in sectors.
inline constexpr std::uint16_t kMaxAreaTocSectors = 79;

// Area_TOC_Length: 5 fixed sectors, 32 more for a DST area's Access_List, then
// the Track_Text, Index_List and Track_WebLink_List sectors. An overflow is
// FormatLimitExceeded "Area_TOC_Length overflow"; 80 or more is BlockBuild
// "Area_TOC_Length".
BuildResult<std::uint16_t> area_toc_length(std::uint64_t track_text_sectors, bool dst, std::uint64_t index_list_sectors,
                                           std::uint64_t weblink_list_sectors);

struct AreaPlacement {
  AreaGeometry geometry;                   // toc1, audio (track area) and toc2 LSNs, audio sector count
  std::uint64_t next_toc_1_start = 0;      // where the next area's TOC-1 block begins
  std::uint32_t track_area_start = 0;      // Track_Area_Start_Address: the first audio LSN
  std::uint32_t track_area_end = 0;        // Track_Area_End_Address: the LSN before TOC-2
};

// Places one area whose TOC-1 block begins at `toc_1_start` (544, or the
// previous area's `next_toc_1_start`). Refusals, in order: FormatLimitExceeded
// "audio LSN overflow"; BlockBuild "audio area" for an area without sectors;
// "audio end LSN overflow", "next area TOC-1 LSN overflow", "area toc_1_start
// overflow", "area toc_2_start overflow", "track_start overflow", "track_end
// overflow" (the last four: beyond 32 bits).
BuildResult<AreaPlacement> place_area(std::uint64_t toc_1_start, std::uint16_t toc_length,
                                      std::uint64_t audio_sectors, bool multichannel);

// Tells the Master TOC where the area lies: the two-channel area's TOC LSNs
// and length go to area 1's fields, the multichannel area's to area 2's.
void set_master_area_values(sacd::MasterToc& toc, const AreaGeometry& geometry, std::uint16_t toc_length);

}  // namespace velnomar::build

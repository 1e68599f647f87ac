// The disc layout's pieces after the areas are placed: where the disc ends,
// the master regions in front of the first area, and the typed disc that the
// region map is compiled from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "build_work.h"

namespace velnomar::build {

// LSN 0..509: the file-system area, zeros unless the bridge writes there.
inline constexpr std::uint64_t kPreMasterSectors = 510;

// The LSN after the last area's TOC-2 block.
BuildResult<std::uint64_t> disc_end_lsn(const AreaGeometry& last);

// The 32 regions in front of the first area: the PreMaster (510 sectors),
// three copies of the Master TOC, its eight Master_Text slots (the given
// sectors first, every further slot the empty "SACDText" sector) and the
// Manuf_Info sector, then the four zero sectors at 540..543.
BuildResult<std::vector<sacd::Region>> build_master_regions(const sacd::MasterToc& toc,
                                                            std::span<const sacd::MasterText> texts,
                                                            sacd::Bytes premaster);

// One area's TOC block (TOC-1 and TOC-2 alike) in sector order.
std::vector<sacd::Region> area_toc_block(const AreaStructures& area);

}  // namespace velnomar::build

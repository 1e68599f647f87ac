// The ISO 9660 half of the bridge and the builder's entry point: every sector
// of the ISO 9660 + UDF 1.02 bridge, as (LSN, 2048 bytes) pairs for the disc
// build to place. All dates are one fixed moment, so a layout always gives the
// same bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "sacd/fs/build/tree.h"
#include "sacd/fs/build/udf.h"
#include "sacd/fs/fs_error.h"

namespace sacd::bridge {

// `layout.total_sectors` must already count the tail (the spilled blocks and
// the backup anchor); `extra_area_start` is the first LSN behind the SACD content.
std::expected<std::vector<BridgeSector>, FsError> build_bridge_iso9660(const BridgeLayout& layout,
                                                                       std::uint64_t extra_area_start);

}  // namespace sacd::bridge

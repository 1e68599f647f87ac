// The UDF 1.02 half of the bridge, and the planner of the whole bridge.
//
// build_bridge_udf places the ISO 9660 directory extents, the UDF volume
// structures and every UDF block. Blocks that do not fit below LSN 400 spill
// into an Extra Data Area behind the SACD content; the disc build asks the
// planner once with the area at LSN 400 to learn how many, grows the image by
// that many sectors plus one for the backup anchor, then builds for real.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/fs/build/tree.h"
#include "sacd/fs/fs_error.h"

namespace sacd::bridge {

// One output sector: the disc build copies `bytes` (2048 of them) to `lsn`.
struct BridgeSector {
  std::uint64_t lsn = 0;
  Bytes bytes;
  bool operator==(const BridgeSector&) const = default;
};

inline constexpr std::uint32_t kFsAreaLast = 399;        // last LSN of the head window
inline constexpr std::uint32_t kPartitionStart = 257;    // LSN of partition block 0
inline constexpr std::uint32_t kAnchorLsn = 256;

struct BridgePlan {
  std::vector<std::uint32_t> iso_dir_lsns;
  std::vector<std::uint32_t> iso_dir_sectors;
  std::uint32_t l_path_table_lsn = 21;
  std::uint32_t m_path_table_lsn = 22;
  std::vector<std::uint32_t> dir_fe_blocks;      // directory-list order
  std::vector<std::uint32_t> dir_data_blocks;    // first FID block of each directory
  std::vector<std::uint32_t> dir_block_counts;   // FID blocks of each directory
  std::vector<std::uint32_t> file_fe_blocks;     // files in layout order
  bool spill_allowed = true;
  std::uint32_t extra_area_start = 0;
  std::uint32_t partition_start = kPartitionStart;
  std::uint32_t partition_length = 0;
  std::uint32_t recognition_start = 18;
  std::uint32_t main_vds_lsn = 0;
  std::uint32_t reserve_vds_lsn = 0;
  std::uint32_t integrity_lsn = 0;
  std::uint32_t anchor_lsn = kAnchorLsn;
  std::uint32_t backup_anchor_lsn = 0;
  std::uint32_t fsd_block = 0;
  std::uint32_t extra_blocks = 0;                // blocks placed in the Extra Data Area
};

std::expected<BridgePlan, FsError> build_bridge_udf(const BridgeLayout& layout, std::uint64_t extra_area_start);

// Every UDF descriptor of the plan as a sector, in emission order.
std::expected<std::vector<BridgeSector>, FsError> emit_bridge_udf(const BridgeLayout& layout,
                                                                  const BridgePlan& plan);

// The CRC of ECMA-167 descriptor tags (CRC-16/XMODEM: x^16 + x^12 + x^5 + 1, initial 0).
std::uint16_t udf_crc16(ByteView data);

}  // namespace sacd::bridge

// The bridge file system of a disc: which files it names (the Master TOC
// copies, SRM0.LST, each area's TOC copies, track area and tracks), and the
// steps that size it, build it and place its sectors around the SACD content.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/fs/build/tree.h"
#include "sacd/fs/build/udf.h"
#include "velnomar/build_error/build_error.h"
#include "velnomar/project/model.h"

namespace velnomar::build {

// Where the build laid out one audio area.
struct AreaGeometry {
  std::uint64_t toc1_lsn = 0;            // first sector of the Area TOC-1
  std::uint64_t toc2_lsn = 0;            // first sector of the Area TOC-2
  std::uint64_t track_area_lsn = 0;      // first sector of the track area
  std::uint64_t track_area_sectors = 0;  // its length
  bool multichannel = false;
};

// One track of an area: its first sector counted from the track area's start,
// and its length in sectors (its Track_Length).
struct TrackPlacement {
  std::uint32_t start_sector = 0;
  std::uint32_t sectors = 0;
};

// The file list; entry i of `tracks` belongs to entry i of `areas`.
std::expected<sacd::bridge::BridgeLayout, BuildError> build_bridge_layout(
    const project::Project& project, std::span<const std::vector<TrackPlacement>> tracks,
    std::span<const AreaGeometry> areas, std::uint64_t total_sectors);

// A file entry; refused when the start LSN does not fit 32 bits.
std::expected<sacd::bridge::BridgeEntry, BuildError> bridge_entry(sacd::bridge::Path path, std::uint64_t start_lsn,
                                                                  std::uint64_t length_bytes);

// TRACK001.2CH ... TRACK255.2CH or TRACK001.MCH ... TRACK255.MCH, by 0-based index.
const std::array<std::string, 255>& track_file_names(bool multichannel);

// The volume label: the first album title, trimmed, at most 30 characters; "SACD" without one.
std::string bridge_volume_label(const project::Project& project);

// The bridge's sectors placed in the image: `head` is LSN 0..509 (sectors the
// bridge does not name stay zero), `tail` is LSN C..C+X behind the SACD
// content, its last sector the backup anchor.
struct BridgeImage {
  sacd::Bytes head;
  sacd::Bytes tail;
  std::uint64_t content_end = 0;    // C: the first LSN behind the SACD content
  std::uint64_t extra_sectors = 0;  // X: the blocks that spilled behind it
  std::uint64_t total_sectors = 0;  // C + X + 1
};

inline constexpr std::uint64_t kBridgeHeadSectors = 510;

// Places built sectors: LSN 0..509 into the head, C..C+X into the tail; the
// last LSN C+X must be among them.
std::expected<BridgeImage, BuildError> place_bridge_sectors(std::span<const sacd::bridge::BridgeSector> sectors,
                                                            std::uint64_t content_end, std::uint64_t extra_sectors);

// The whole bridge for a disc whose SACD content ends before LSN `content_end`:
// the two layouts, the sizing with the Extra Data Area at 400, the build at C
// and the placement.
std::expected<BridgeImage, BuildError> build_disc_bridge(const project::Project& project,
                                                         std::span<const std::vector<TrackPlacement>> tracks,
                                                         std::span<const AreaGeometry> areas,
                                                         std::uint64_t content_end);

}  // namespace velnomar::build

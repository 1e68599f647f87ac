// The ISO 9660 reader: the Primary Volume Descriptor at sector 16 and the whole
// directory tree under its root, strictly. Every record is checked against its
// logical block and its directory extent; directories are capped in size and
// nesting, a revisited directory extent is refused, and multi-extent files must
// end. What fails a check is refused with a precise text, never read on a guess.
//
// Also the inventory record shared with the UDF reader, the normalised FileSpan
// in which both inventories are compared, and the walk totals that bound every
// tree walk of either file system.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/fs_error.h"

namespace sacd {

inline constexpr std::uint64_t kIsoPvdOffset = 32768;
inline constexpr std::uint32_t kIsoMaxDirectoryBytes = 16'777'216;
inline constexpr unsigned kMaxDirectoryDepth = 32;

// The Primary Volume Descriptor, numbers as recorded (both-endian fields from
// their little-endian half).
struct Iso9660Pvd {
  std::string volume_id;  // bytes 40..71, lossy UTF-8, trailing blanks removed
  std::uint64_t descriptor_offset = kIsoPvdOffset;
  std::uint32_t volume_space_size = 0;
  std::uint16_t logical_block_size = 0;
  std::uint32_t path_table_size = 0;
  std::uint32_t type_l_path_table = 0;
  std::uint32_t optional_type_l_path_table = 0;
  std::uint32_t type_m_path_table = 0;
  std::uint32_t optional_type_m_path_table = 0;
  std::array<std::uint8_t, 34> root_record{};
  bool operator==(const Iso9660Pvd&) const = default;
};

struct DirectoryRecord {
  Bytes identifier;            // LEN_FI bytes from byte 33, version suffix included
  std::uint64_t position = 0;  // byte offset of the record
  std::uint32_t extent = 0;    // logical block of the extent
  std::uint32_t data_length = 0;
  bool is_directory = false;
  bool multi_extent = false;
  std::uint8_t len_dr = 0;
  bool operator==(const DirectoryRecord&) const = default;
};

// One extent of a file: for ISO 9660 in logical blocks, for UDF an absolute sector.
struct FileExtent {
  std::uint32_t start = 0;
  std::uint32_t length = 0;  // bytes
  bool operator==(const FileExtent&) const = default;
};

// One file of an inventory (directories are not listed).
struct InventoryFile {
  std::string path;  // "/2C_AUDIO/TRACK001.2CH"
  std::vector<FileExtent> extents;
  bool operator==(const InventoryFile&) const = default;
};

// A file's extents normalised for comparison: runs of contiguous sectors.
struct FileSpan {
  std::uint32_t start_lsn = 0;  // start of the first extent, even an empty one
  std::uint64_t sectors = 0;    // sum of ceil(length / 2048) over non-empty extents
  std::vector<std::pair<std::uint32_t, std::uint64_t>> runs;
  bool operator==(const FileSpan&) const = default;
  // `FileSpan { start_lsn: 510, sectors: 1, runs: [(510, 1)] }`
  std::string debug() const;
};

// Nothing for a file without extents.
std::optional<FileSpan> file_span(const std::vector<FileExtent>& extents);

// The two totals every tree walk keeps. The per-directory cap, the depth limit
// and the visited set alone do not bound a walk: distinct directory extents can
// overlap one run of records (or share one FID stream), so a small image could
// list millions of files in each of thousands of directories.
inline constexpr std::uint64_t kMaxWalkBytes = 67'108'864;
struct WalkTotals {
  std::uint64_t directory_bytes = 0;  // directory data entered
  std::uint64_t text_bytes = 0;       // path and label text stored
  // `file_system` names the tree in the refusal: "ISO9660" or "UDF".
  std::expected<void, FsError> enter_directory(std::string_view file_system, std::uint64_t bytes);
  std::expected<void, FsError> store_text(std::uint64_t bytes);
};

// The walk's by-products, which the conformance rules keep.
struct Iso9660WalkProducts {
  std::vector<std::pair<std::string, std::uint32_t>> directories;  // path ("/" for the root), data length
  std::vector<std::pair<std::string, std::vector<Bytes>>> records; // path, raw identifiers without 0x00 / 0x01
  std::set<std::uint32_t> visited;                                 // directory extent locations
};

std::expected<Iso9660Pvd, FsError> read_iso9660_pvd(const ByteSource& source);

// The root directory's (extent, data_length) from the descriptor's 34 bytes.
std::expected<std::pair<std::uint32_t, std::uint32_t>, FsError> read_iso9660_root_record(
    const std::array<std::uint8_t, 34>& root_record);

// Nothing when the position holds a zero LEN_DR byte.
std::expected<std::optional<DirectoryRecord>, FsError> parse_directory_record(const ByteSource& source,
                                                                              std::uint64_t position);

// Appends everything under one directory; `path` is empty for the root.
std::expected<void, FsError> walk_iso9660_directory(const ByteSource& source, std::uint16_t block_size,
                                                    std::uint32_t extent, std::uint32_t data_length,
                                                    std::string_view path, std::vector<InventoryFile>& inventory,
                                                    Iso9660WalkProducts& products, WalkTotals& totals,
                                                    unsigned depth);

std::expected<std::vector<InventoryFile>, FsError> read_iso9660_tree(const ByteSource& source,
                                                                     const Iso9660Pvd& pvd);
// The same, keeping the walk's directory list and record identifiers.
std::expected<std::vector<InventoryFile>, FsError> read_iso9660_tree(const ByteSource& source, const Iso9660Pvd& pvd,
                                                                     Iso9660WalkProducts& products);

}  // namespace sacd

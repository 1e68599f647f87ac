// The bridge file list as the builder reads it, its validation, and the ISO 9660
// directory machinery shared by both halves of the bridge: the numbered
// directory list (path-table order), the records of one directory with their
// identifiers and file sections, and the encoding of a directory extent.
//
// Every failure is an fs_error::Unrecognised with a fixed text; nothing partial
// is returned.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/fs/fs_error.h"

namespace sacd::bridge {

using Path = std::vector<std::string>;

// One directory or file of the bridge. A file is one contiguous extent.
struct BridgeEntry {
  Path path;                       // name components from the root
  std::uint64_t length_bytes = 0;  // 0 for a directory
  std::uint32_t start_lsn = 0;     // 0 for a directory
  bool is_dir = false;
  bool operator==(const BridgeEntry&) const = default;
};

struct BridgeLayout {
  std::string volume_label;
  std::vector<BridgeEntry> entries;  // each directory before anything inside it
  std::uint64_t total_sectors = 0;   // the image in 2048-byte sectors
  bool operator==(const BridgeLayout&) const = default;
};

inline constexpr std::uint64_t kSectorBytes = 2048;
// Largest part of a file recorded as one section / allocation descriptor.
inline constexpr std::uint64_t kSectionBytes = 0x3FFFF800;
inline constexpr std::uint32_t kSectionSectors = 524'287;

// A path as the builder's texts show it: ["2C_AUDIO", "TRACK001.2CH"].
std::string path_text(std::span<const std::string> path);

std::expected<void, FsError> validate_bridge_layout(const BridgeLayout& layout);

struct IsoDirectory {
  Path path;                    // empty for the root
  std::uint32_t extent_lsn = 0;
  std::uint16_t number = 0;     // path-table number, from 1
  std::uint16_t parent = 0;     // the root's parent is the root (1)
};

struct IsoDirRecord {
  Bytes identifier;              // 1 to 255 bytes
  std::uint64_t data_length = 0;
  std::uint32_t extent_lsn = 0;
  bool is_directory = false;
  bool more_sections = false;    // another section of the same file follows
};

struct FileSection {
  std::uint32_t lsn = 0;
  std::uint64_t length = 0;
  bool operator==(const FileSection&) const = default;
};

// The root, then every directory entry in layout order (no sorting).
std::expected<std::vector<IsoDirectory>, FsError> build_directory_list(std::span<const BridgeEntry> entries,
                                                                       std::span<const std::uint32_t> extent_lsns);

// The records of the directory at `index`: ".", "..", then the children sorted
// by identifier. Without `data_lengths` every directory's data length is 0.
std::expected<std::vector<IsoDirRecord>, FsError> directory_records(
    std::span<const IsoDirectory> directories, std::span<const BridgeEntry> entries, std::size_t index,
    std::optional<std::span<const std::uint64_t>> data_lengths);

// The extent body (not padded); no record crosses a sector boundary.
std::expected<Bytes, FsError> encode_directory_extent(std::span<const IsoDirRecord> records);

// Sectors (at least 1) of an encoded directory body.
std::expected<std::uint32_t, FsError> directory_body_sectors(std::size_t body_bytes);

// For each directory in list order, the sectors its records need.
std::expected<std::vector<std::uint32_t>, FsError> directory_extent_sectors(
    std::span<const IsoDirectory> directories, std::span<const BridgeEntry> entries);

std::expected<std::vector<FileSection>, FsError> file_sections(std::uint32_t start_lsn, std::uint64_t length);

// A-Z 0-9 . ; _ kept, a-z upper-cased, any other byte "_" (no length check).
Bytes map_iso_bytes(std::string_view name);
// map_iso_bytes, refused outside 1..255 bytes.
std::expected<Bytes, FsError> map_iso_identifier(std::string_view name);

// ISO 9660 identifier order: name, then extension, each padded with blanks;
// the version after ";" is ignored. Negative, zero or positive.
int compare_iso_identifiers(ByteView a, ByteView b);

// The child entries (indices into `entries`) one level below `dir`, in layout order.
std::vector<std::size_t> children_of(std::span<const BridgeEntry> entries, std::span<const std::string> dir);

}  // namespace sacd::bridge

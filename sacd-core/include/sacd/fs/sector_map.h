// The file-system sector map: names every sector of an LSN range by what the
// ISO 9660 and UDF file systems put there (a volume descriptor, a recognition
// sequence descriptor, a UDF descriptor found by its tag, a path table, a
// directory, an all-zero sector), or says that it cannot name it.
//
// The map follows only what the ISO 9660 Primary Volume Descriptor and its type
// L path table point at; it does not walk the UDF volume or file structure. Its
// reads are bounded: each sector of the range once, the path table in one read
// of at most 1 MiB, the first sector of at most 4096 directories.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/fs/byte_source.h"
#include "sacd/fs/fs_error.h"

namespace sacd {

enum class SectorNameKind : std::uint8_t { Iso9660, Udf, Zero, Unnamed };

struct SectorName {
  std::string name;          // "ISO9660 Primary Volume Descriptor", "zero", "UNNAMED (first 16 bytes ...)"
  std::string_view section;  // the standard's section, or a short note
  std::uint64_t lsn = 0;
  SectorNameKind kind = SectorNameKind::Unnamed;
  bool operator==(const SectorName&) const = default;
};

// A run of sectors the Primary Volume Descriptor or its path table names.
struct NamedExtent {
  std::string_view name;
  std::uint64_t first_lsn = 0;
  std::uint64_t sectors = 0;
  std::string_view section;
  bool operator==(const NamedExtent&) const = default;
};

// The path tables and the root directory the Primary Volume Descriptor names,
// then every directory of its type L path table, in the order found; empty
// without a readable Primary Volume Descriptor.
std::vector<NamedExtent> iso9660_named_extents(const ByteSource& source);

// One entry per LSN from `first` to `last` inclusive (none when first > last),
// or the error of the first sector that could not be read.
std::expected<std::vector<SectorName>, FsError> build_sector_map(const ByteSource& source, std::uint64_t first,
                                                                 std::uint64_t last);

// The map, or an empty list for a failed one.
std::vector<SectorName> sector_map_or_empty(std::expected<std::vector<SectorName>, FsError> map);

}  // namespace sacd

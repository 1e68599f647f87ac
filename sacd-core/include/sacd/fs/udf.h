// The UDF reader, as far as a single-partition UDF 1.02 volume of the kind the
// bridge writes: the anchor, the Volume Descriptor Sequence with its one
// Partition Descriptor and one Logical Volume Descriptor, the File Set
// Descriptor, and the whole directory tree with every File Entry and File
// Identifier Descriptor.
//
// Every tag is checked (checksum, identifier and, for file-level descriptors,
// the recorded location); anything beyond the single-partition model is refused
// with a text that says so; sizes, nesting and revisits are bounded.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/fs_error.h"
#include "sacd/fs/iso9660.h"

namespace sacd {

inline constexpr std::uint32_t kUdfMaxVdsSectors = 64;
inline constexpr std::uint64_t kUdfMaxDirectoryBytes = 16'777'216;
inline constexpr std::size_t kUdfMaxAllocationDescriptors = 256;

// An extent_ad: length in bytes, location sector.
struct UdfExtent {
  std::uint32_t length = 0;
  std::uint32_t location = 0;
  bool operator==(const UdfExtent&) const = default;
};

struct UdfAvdp {
  std::uint64_t position = 0;
  UdfExtent main_vds;
  UdfExtent reserve_vds;
  bool operator==(const UdfAvdp&) const = default;
};

namespace vds {
struct PrimaryVolume {
  std::uint64_t position = 0;
  std::uint16_t crc_length = 0;
  UdfExtent volume_abstract;
  UdfExtent notice_extent;
  bool operator==(const PrimaryVolume&) const = default;
};
struct ImplementationUse {
  std::uint64_t position = 0;
  bool operator==(const ImplementationUse&) const = default;
};
struct Partition {
  std::uint64_t position = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint16_t crc_length = 0;
  std::uint16_t number = 0;
  bool operator==(const Partition&) const = default;
};
struct LogicalVolume {
  std::uint64_t position = 0;
  UdfExtent integrity_sequence;
  std::uint32_t logical_block_size = 0;
  std::uint16_t crc_length = 0;
  bool operator==(const LogicalVolume&) const = default;
};
struct UnallocatedSpace {
  std::uint64_t position = 0;
  std::uint16_t crc_length = 0;
  std::uint32_t descriptor_count = 0;
  std::uint64_t descriptors_position = 0;
  bool operator==(const UnallocatedSpace&) const = default;
};
struct Terminating {
  std::uint64_t position = 0;
  bool operator==(const Terminating&) const = default;
};
}  // namespace vds

// One descriptor of a Volume Descriptor Sequence.
struct VdsEntry {
  std::variant<vds::PrimaryVolume, vds::ImplementationUse, vds::Partition, vds::LogicalVolume,
               vds::UnallocatedSpace, vds::Terminating>
      v;
  std::uint64_t position() const;
  bool operator==(const VdsEntry&) const = default;
};

// A long_ad: 30-bit length, its top 2 bits the extent type, a block and a partition reference.
struct LongAd {
  std::uint32_t length = 0;
  std::uint32_t block = 0;
  std::uint16_t partition = 0;
  std::uint8_t extent_type = 0;
  bool operator==(const LongAd&) const = default;
};

struct UdfFsd {
  std::uint64_t position = 0;
  std::uint32_t block = 0;
  LongAd root_icb;
  std::uint16_t crc_length = 0;
  bool operator==(const UdfFsd&) const = default;
};

struct UdfPartitionInfo {
  UdfFsd fsd;
  std::uint32_t partition_start = 0;
  std::uint64_t lvd_position = 0;
  UdfExtent integrity_sequence;
  std::uint32_t logical_block_size = 0;
  std::uint16_t crc_length = 0;  // the LVD's
  bool operator==(const UdfPartitionInfo&) const = default;
};

struct AllocationDescriptor {
  std::uint64_t position = 0;  // image byte offset of the descriptor + 4 (its location field)
  std::uint32_t location = 0;  // partition-relative block
  std::uint32_t length = 0;    // low 30 bits
  std::uint8_t extent_type = 0;
  bool operator==(const AllocationDescriptor&) const = default;
};

struct FileEntry {
  std::vector<AllocationDescriptor> descriptors;
  std::uint64_t position = 0;
  std::uint64_t information_length = 0;
  std::uint64_t logical_blocks_recorded = 0;
  std::uint32_t block = 0;
  std::uint16_t crc_length = 0;
  bool relative_location = false;  // Tag Location holds the block, not the absolute sector
  std::uint8_t file_type = 0;      // 4: directory
  bool operator==(const FileEntry&) const = default;
};

struct Fid {
  std::string name;
  std::uint64_t length = 0;  // padded length
  std::uint64_t position = 0;
  LongAd icb;
  std::uint16_t crc_length = 0;
  bool is_directory = false;
  bool is_deleted = false;
  bool is_parent = false;
  bool operator==(const Fid&) const = default;
};

// One File Entry visited by a walk.
struct FileEntryDetail {
  std::string path;  // "/" for the root
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pieces;  // (length, extent type) per descriptor
  std::uint64_t information_length = 0;
  std::uint64_t logical_blocks_recorded = 0;
  bool is_directory = false;
  bool operator==(const FileEntryDetail&) const = default;
};

// One piece of a directory's data: where it sits in the concatenated bytes and in the image.
struct DirectoryPiece {
  std::uint64_t offset = 0;
  std::uint64_t image_offset = 0;
  std::uint64_t length = 0;
  bool operator==(const DirectoryPiece&) const = default;
};
struct DirectoryData {
  Bytes bytes;
  std::vector<DirectoryPiece> pieces;
};

std::expected<UdfAvdp, FsError> read_udf_avdp(const ByteSource& source, std::uint64_t sector);
std::expected<std::vector<VdsEntry>, FsError> read_udf_vds(const ByteSource& source, UdfExtent extent);
std::expected<UdfPartitionInfo, FsError> read_udf_partition_info(const ByteSource& source, UdfExtent main_vds);
std::expected<UdfFsd, FsError> read_udf_fsd(const ByteSource& source, std::uint32_t partition_start,
                                            std::uint32_t block);
std::expected<FileEntry, FsError> read_file_entry(const ByteSource& source, std::uint32_t partition_start,
                                                  std::uint32_t block);
std::expected<DirectoryData, FsError> read_directory_data(const ByteSource& source, std::uint32_t partition_start,
                                                          const std::vector<AllocationDescriptor>& descriptors);
// Nothing when the 38-byte fixed part does not fit in the bytes left.
std::expected<std::optional<Fid>, FsError> parse_fid(ByteView directory, std::uint64_t offset,
                                                     std::uint64_t image_offset);

// Appends everything under one directory; `path` is empty for the root.
std::expected<void, FsError> walk_udf_directory(const ByteSource& source, std::uint32_t partition_start,
                                                std::uint32_t block, std::string_view path,
                                                std::vector<InventoryFile>& inventory,
                                                std::vector<FileEntryDetail>& details,
                                                std::set<std::uint32_t>& visited, WalkTotals& totals,
                                                unsigned depth);

std::expected<std::vector<InventoryFile>, FsError> read_udf_tree(const ByteSource& source, UdfExtent main_vds);

}  // namespace sacd

// UDF descriptor inspection, for the conformance rules on the UDF side of the
// bridge: the File Entry details of a whole tree, the descriptor CRC check, the
// tag-location check, and a second walk of the tree that lists every
// file-level descriptor with every address field and, for the area TOC files,
// every length field.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/fs/byte_source.h"
#include "sacd/fs/fs_error.h"
#include "sacd/fs/udf.h"

namespace sacd {

// One file-level descriptor to be CRC-checked.
struct DescriptorPosition {
  std::uint64_t tag_position = 0;
  std::uint64_t body_position = 0;  // tag_position + 16
  std::uint16_t crc_length = 0;
  bool operator==(const DescriptorPosition&) const = default;
};

// Field kinds of a FieldRef.
inline constexpr std::uint8_t kFieldBlockAddress = 0;       // 32-bit block address
inline constexpr std::uint8_t kFieldInformationLength = 1;  // File Entry, 64-bit
inline constexpr std::uint8_t kFieldExtentLength = 2;       // allocation descriptor's length word
inline constexpr std::uint8_t kFieldBlocksRecorded = 3;     // File Entry, 64-bit

// One field of the image that holds a block address or a length.
struct FieldRef {
  std::uint8_t kind = 0;
  std::uint64_t position = 0;
  std::string label;
  std::uint64_t value = 0;
  // Kind 0: 1 partition-relative, 0 absolute. Kinds 1..3: the file's area class.
  std::uint8_t qualifier = 0;
  bool operator==(const FieldRef&) const = default;
};

enum class CrcVerdict { Good, Bad, Unchecked };

struct CrcSummary {
  std::size_t checked = 0;  // good or bad
  bool any_bad = false;
  std::optional<std::uint64_t> first_bad;
  bool operator==(const CrcSummary&) const = default;
};

// As read_udf_tree, with its checks and texts, but the File Entry details of
// the walk (every File Entry, directories included, the root first as "/").
std::expected<std::vector<FileEntryDetail>, FsError> read_udf_tree_detailed(const ByteSource& source,
                                                                            UdfExtent main_vds);

// A descriptor that lies past the end of the image, or has a CRC length of 0,
// is Unchecked; bytes that could not be read are the read's error.
std::expected<CrcVerdict, FsError> verify_descriptor_crc(const ByteSource& source, std::uint64_t tag_position);
std::expected<CrcSummary, FsError> verify_descriptor_crcs(const ByteSource& source,
                                                          const std::vector<VdsEntry>& entries);

// Appends `label`.tag_location when the tag at `tag_position` records `block`
// (qualifier 1) or partition start + block (qualifier 0).
std::expected<void, FsError> read_descriptor_tag_at(const ByteSource& source, std::uint64_t tag_position,
                                                    std::uint32_t block, std::uint32_t partition_start,
                                                    std::string_view label, std::vector<FieldRef>& fields);

// The walk of walk_udf_directory that lists descriptors and fields instead of
// files; the lists keep what was appended before a failure.
std::expected<void, FsError> list_udf_length_fields(const ByteSource& source, std::uint32_t partition_start,
                                                    std::uint32_t block, std::string_view path,
                                                    std::vector<FieldRef>& fields,
                                                    std::vector<DescriptorPosition>& descriptors,
                                                    std::vector<FieldRef>& length_fields,
                                                    std::set<std::uint32_t>& visited, WalkTotals& totals,
                                                    unsigned depth);

// 0 and 1 for the stereo area's TOC copies 1-2 and 3-4, 2 and 3 for the
// multichannel area's; nothing for any other path (exact, case-sensitive).
std::optional<std::uint8_t> classify_area_toc_path(std::string_view path);

}  // namespace sacd

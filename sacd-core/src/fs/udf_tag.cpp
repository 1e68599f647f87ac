/*
 * Helpers for ECMA-167 descriptor tags: the tag's byte checksum, a name for its identifier, and
 * the CRC stored in it. They work on bytes the caller has already read. The CRC table is built on
 * first use and then kept.
 */
#include "sacd/fs/udf_tag.h"

#include <array>

namespace sacd {

// Adds the tag's bytes modulo 256, leaving out byte 4, where the checksum itself is stored; a sum
// of 300 gives 44. tag must point at kTagBytes readable bytes.
std::uint8_t udf_tag::checksum(const std::uint8_t* tag) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kTagBytes; ++i) {
    if (i != 4) sum = static_cast<std::uint8_t>(sum + tag[i]);
  }
  return sum;
}

std::optional<UdfTagName> udf_tag_name(std::uint16_t tag_identifier) {
  struct Entry {
    std::uint16_t id;
    UdfTagName name;
  };
  static constexpr Entry kNames[] = {
      {udf_tag::kPrimaryVd, {"Primary Volume Descriptor", "ECMA-167 §3/10.1"}},
      {udf_tag::kAnchor, {"Anchor Volume Descriptor Pointer", "ECMA-167 §3/10.2"}},
      {udf_tag::kVolumePointer, {"Volume Descriptor Pointer", "ECMA-167 §3/10.3"}},
      {udf_tag::kImplUseVd, {"Implementation Use Volume Descriptor", "ECMA-167 §3/10.4"}},
      {udf_tag::kPartitionVd, {"Partition Descriptor", "ECMA-167 §3/10.5"}},
      {udf_tag::kLogicalVd, {"Logical Volume Descriptor", "ECMA-167 §3/10.6"}},
      {udf_tag::kUnallocatedSpace, {"Unallocated Space Descriptor", "ECMA-167 §3/10.8"}},
      {udf_tag::kTerminating, {"Terminating Descriptor", "ECMA-167 §3/10.9"}},
      {udf_tag::kIntegrity, {"Logical Volume Integrity Descriptor", "ECMA-167 §3/10.10"}},
      {udf_tag::kFileSet, {"File Set Descriptor", "ECMA-167 §4/14.1"}},
      {udf_tag::kFileId, {"File Identifier Descriptor", "ECMA-167 §4/14.4"}},
      {udf_tag::kAllocationExtent, {"Allocation Extent Descriptor", "ECMA-167 §4/14.5"}},
      {udf_tag::kIndirectEntry, {"Indirect Entry", "ECMA-167 §4/14.7"}},
      {udf_tag::kTerminalEntry, {"Terminal Entry", "ECMA-167 §4/14.8"}},
      {udf_tag::kFileEntry, {"File Entry", "ECMA-167 §4/14.9"}},
      {udf_tag::kExtendedAttributeHeader, {"Extended Attribute Header Descriptor", "ECMA-167 §4/14.10.1"}},
      {udf_tag::kUnallocatedSpaceEntry, {"Unallocated Space Entry", "ECMA-167 §4/14.11"}},
      {udf_tag::kSpaceBitmap, {"Space Bitmap Descriptor", "ECMA-167 §4/14.12"}},
      {udf_tag::kPartitionIntegrity, {"Partition Integrity Entry", "ECMA-167 §4/14.13"}},
      {udf_tag::kExtendedFileEntry, {"Extended File Entry", "ECMA-167 §4/14.17"}},
  };
  for (const Entry& e : kNames)
    if (e.id == tag_identifier) return e.name;
  return std::nullopt;
}

// Works high bit first from a start value of 0 with polynomial 0x1021, so empty data gives 0 and
// the ASCII bytes 123456789 give 0x31C3.
std::uint16_t udf_crc16(ByteView data) {
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 8;
      // Bits pushed above 16 stay in c until the cast drops them. Entry 1 starts as 0x0100,
      // reaches 0x8000 after seven shifts, and the eighth leaves 0x1021.
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

}  // namespace sacd

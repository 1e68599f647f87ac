// What the UDF builder and the UDF readers share about ECMA-167 descriptor
// tags: the tag identifiers, the tag checksum and the descriptor CRC.
//
// A tag is 16 bytes: Tag Identifier (2), Descriptor Version (2), Tag Checksum
// (1), reserved (1), Tag Serial Number (2), Descriptor CRC (2), Descriptor CRC
// Length (2), Tag Location (4), all little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sacd/base/bytes.h"

namespace sacd::udf_tag {

inline constexpr std::uint16_t kPrimaryVd = 1;
inline constexpr std::uint16_t kAnchor = 2;
inline constexpr std::uint16_t kVolumePointer = 3;
inline constexpr std::uint16_t kImplUseVd = 4;
inline constexpr std::uint16_t kPartitionVd = 5;
inline constexpr std::uint16_t kLogicalVd = 6;
inline constexpr std::uint16_t kUnallocatedSpace = 7;
inline constexpr std::uint16_t kTerminating = 8;
inline constexpr std::uint16_t kIntegrity = 9;
inline constexpr std::uint16_t kFileSet = 256;
inline constexpr std::uint16_t kFileId = 257;
inline constexpr std::uint16_t kAllocationExtent = 258;
inline constexpr std::uint16_t kIndirectEntry = 259;
inline constexpr std::uint16_t kTerminalEntry = 260;
inline constexpr std::uint16_t kFileEntry = 261;
inline constexpr std::uint16_t kExtendedAttributeHeader = 262;
inline constexpr std::uint16_t kUnallocatedSpaceEntry = 263;
inline constexpr std::uint16_t kSpaceBitmap = 264;
inline constexpr std::uint16_t kPartitionIntegrity = 265;
inline constexpr std::uint16_t kExtendedFileEntry = 266;

inline constexpr std::size_t kTagBytes = 16;

// The sum modulo 256 of bytes 0..3 and 5..15 of a 16-byte tag.
std::uint8_t checksum(const std::uint8_t* tag);
// True when byte 4 of the tag holds its checksum.
inline bool checksum_ok(const std::uint8_t* tag) { return tag[4] == checksum(tag); }

}  // namespace sacd::udf_tag

namespace sacd {

// The name and section of a descriptor by its tag identifier, as disc-doc
// shows them ("Anchor Volume Descriptor Pointer", "ECMA-167 §3/10.2").
struct UdfTagName {
  std::string_view name;
  std::string_view section;
  bool operator==(const UdfTagName&) const = default;
};
// Identifiers 1..9 and 256..266; nothing for any other.
std::optional<UdfTagName> udf_tag_name(std::uint16_t tag_identifier);

// The descriptor CRC (CRC-16/XMODEM: x^16 + x^12 + x^5 + 1, initial 0, most
// significant bit first, no final inversion).
std::uint16_t udf_crc16(ByteView data);

}  // namespace sacd

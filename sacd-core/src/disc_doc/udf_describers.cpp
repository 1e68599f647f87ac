// The UDF structures of the head of an image: the volume recognition sequence
// descriptors, the nine volume descriptors, the File Set Descriptor, a sector
// of File Identifier Descriptors and a File Entry. Every count and length
// taken from the descriptor is capped at what the sector can hold.
#include <algorithm>

#include <fmt/format.h>

#include "sacd/disc_doc/fs_describers.h"
#include "fs_describe_support.h"
#include "sacd/fs/udf_fields.h"

namespace sacd::disc_doc {
namespace {

namespace udf_f = udf_fields;

// Length passed as the defined part for volume descriptors, which fill only the first quarter of
// the sector.
constexpr std::uint32_t kVolumeDescriptorBytes = 512;

// Serves the descriptors whose fields all lie at fixed places. Those with counts or lengths of
// their own have separate functions below, because their defined end must be computed.
FieldBlock fixed(ByteView sector, ecma::Table table, std::uint32_t defined) {
  FieldRows rows;
  ecma_field_rows(sector, 0, table, "", rows);
  return close_fs_sector(sector, std::move(rows), defined);
}

// Does not check the offset: the caller must keep all four bytes inside the sector.
std::uint32_t u32le_at(ByteView sector, std::uint32_t offset) { return raw::u32le(sector.data() + offset); }

// Logical Volume Descriptor: the partition maps end at the sector's end.
constexpr ecma::Field kPartitionMaps = ecma::field(udf_f::kLogicalVolumeDescriptor, "Partition_Maps");

// Unallocated Space Descriptor: as many extents as fill the sector after the head.
constexpr ecma::Field kAllocationDescriptors = ecma::field(udf_f::kUnallocatedSpaceDescriptor, "Allocation_Descriptor");
constexpr std::uint32_t kExtentAdBytes = 8;
// The extents begin at byte 24, so (2048 - 24) / 8 = 253 fit. The assertion stops the build if a
// change to the field table moves that start.
constexpr std::uint32_t kMaxUnallocatedExtents = (kFsSectorBytes - kAllocationDescriptors.offset) / kExtentAdBytes;
static_assert(kMaxUnallocatedExtents == 253);

// Logical Volume Integrity Descriptor: the two tables and the implementation
// use share the bytes after the head.
constexpr ecma::Field kFreeSpaceTable = ecma::field(udf_f::kLogicalVolumeIntegrityDescriptor, "Free_Space_Table");
constexpr ecma::Field kSizeTable = ecma::field(udf_f::kLogicalVolumeIntegrityDescriptor, "Size_Table");
constexpr ecma::Field kIntegrityImplUse = ecma::field(udf_f::kLogicalVolumeIntegrityDescriptor, "Implementation_Use");
constexpr std::uint32_t kIntegrityTail = kFsSectorBytes - kFreeSpaceTable.offset;
// Each partition takes 8 bytes, 4 in each of the two tables, so 1968 / 8 = 246 fit when no
// implementation use follows.
constexpr std::uint32_t kMaxIntegrityPartitions = kIntegrityTail / 8;
static_assert(kIntegrityTail == 1968 && kMaxIntegrityPartitions == 246);

// File Identifier Descriptor.
constexpr ecma::Table kFidBody = ecma::Table(udf_f::kFileIdentifierDescriptor).subspan(1);
constexpr ecma::Field kFidImplUse = ecma::field(udf_f::kFileIdentifierDescriptor, "Implementation_Use");
constexpr ecma::Field kFidIdentifier = ecma::field(udf_f::kFileIdentifierDescriptor, "File_Identifier");
constexpr ecma::Field kFidPadding = ecma::field(udf_f::kFileIdentifierDescriptor, "Padding");

// File Entry.
constexpr ecma::Field kExtendedAttributes = ecma::field(udf_f::kFileEntry, "Extended_Attributes");
constexpr ecma::Field kAllocationArea = ecma::field(udf_f::kFileEntry, "Allocation_Descriptors");
// Shared by the extended attributes and the allocation descriptors, which is why the second is
// capped by what the first leaves.
constexpr std::uint32_t kFileEntryTail = kFsSectorBytes - udf_f::kFileEntryFixed;
static_assert(kFileEntryTail == 1872);

}  // namespace

// Here the whole sector is passed as defined, unlike the 512 bytes of the volume descriptors.
FieldBlock describe_vrs_descriptor(ByteView sector) { return fixed(sector, udf_f::kVolumeStructureDescriptor, kFsSectorBytes); }

FieldBlock describe_udf_pvd(ByteView sector) {
  return fixed(sector, udf_f::kPrimaryVolumeDescriptor, kVolumeDescriptorBytes);
}
FieldBlock describe_udf_avdp(ByteView sector) {
  return fixed(sector, udf_f::kAnchorVolumeDescriptorPointer, kVolumeDescriptorBytes);
}
FieldBlock describe_udf_vdp(ByteView sector) {
  return fixed(sector, udf_f::kVolumeDescriptorPointer, kVolumeDescriptorBytes);
}
FieldBlock describe_udf_iuvd(ByteView sector) {
  return fixed(sector, udf_f::kImplementationUseVolumeDescriptor, kVolumeDescriptorBytes);
}
FieldBlock describe_udf_pd(ByteView sector) { return fixed(sector, udf_f::kPartitionDescriptor, kVolumeDescriptorBytes); }
FieldBlock describe_udf_td(ByteView sector) { return fixed(sector, udf_f::kTerminatingDescriptor, kVolumeDescriptorBytes); }
FieldBlock describe_udf_fsd(ByteView sector) { return fixed(sector, udf_f::kFileSetDescriptor, kVolumeDescriptorBytes); }

FieldBlock describe_udf_lvd(ByteView sector) {
  FieldRows rows;
  ecma_field_rows(sector, 0, udf_f::kLogicalVolumeDescriptor, "", rows);
  // The length comes from the disc and may be anything: 0xFFFFFFFF is cut to the bytes between the
  // start of the maps and the end of the sector. A length of 0 adds no row.
  const std::uint32_t maps = std::min(u32le_at(sector, udf_f::lvd::kMapTableLength), kFsSectorBytes - kPartitionMaps.offset);
  if (maps != 0)
    rows.push_back(ecma_row(sector, kPartitionMaps.offset, maps, kPartitionMaps, std::string(kPartitionMaps.name)));
  return close_fs_sector(sector, std::move(rows), kPartitionMaps.offset + maps);
}

FieldBlock describe_udf_usd(ByteView sector) {
  FieldRows rows;
  ecma_field_rows(sector, 0, udf_f::kUnallocatedSpaceDescriptor, "", rows);
  // Capped before it is multiplied, so the offsets below can neither overflow nor leave the
  // sector. Names count from 1 and offsets from 0: the third extent is at 24 + 8 * 2 = 40.
  const std::uint32_t count = std::min(u32le_at(sector, udf_f::usd::kCount), kMaxUnallocatedExtents);
  for (std::uint32_t i = 1; i <= count; ++i)
    udf_extent_ad_rows(sector, kAllocationDescriptors.offset + kExtentAdBytes * (i - 1),
                       fmt::format("{}[{}]", kAllocationDescriptors.name, i), rows);
  return close_fs_sector(sector, std::move(rows), kAllocationDescriptors.offset + kExtentAdBytes * count);
}

FieldBlock describe_udf_lvid(ByteView sector) {
  FieldRows rows;
  ecma_field_rows(sector, 0, udf_f::kLogicalVolumeIntegrityDescriptor, "", rows);
  const std::uint32_t k = std::min(u32le_at(sector, udf_f::lvid::kPartitions), kMaxIntegrityPartitions);
  // The second table begins where the first ends, so its place depends on the partition count and
  // cannot be taken from the field table. With 2 partitions the free space values are at 80 and
  // 84, the sizes at 88 and 92, and the implementation use at 96.
  const std::uint32_t sizes = kFreeSpaceTable.offset + 4 * k;
  for (std::uint32_t i = 1; i <= k; ++i)
    rows.push_back(ecma_row(sector, kFreeSpaceTable.offset + 4 * (i - 1), 4, kFreeSpaceTable,
                            fmt::format("{}[{}]", kFreeSpaceTable.name, i)));
  for (std::uint32_t i = 1; i <= k; ++i)
    rows.push_back(ecma_row(sector, sizes + 4 * (i - 1), 4, kSizeTable, fmt::format("{}[{}]", kSizeTable.name, i)));
  const std::uint32_t use_at = kFreeSpaceTable.offset + 8 * k;
  // With the full 246 partitions use_at is 2048, so the subtraction gives 0 and cannot wrap; the
  // cap on k guarantees that.
  const std::uint32_t use = std::min(u32le_at(sector, udf_f::lvid::kImplementationUseLength), kFsSectorBytes - use_at);
  if (use != 0)
    rows.push_back(ecma_row(sector, use_at, use, kIntegrityImplUse, std::string(kIntegrityImplUse.name)));
  return close_fs_sector(sector, std::move(rows), use_at + use);
}

// Walks the descriptors packed one after another from the start of the sector, s being the start
// of the current one. The walk ends at the first that is not recognised, does not fit, or has no
// room for its fixed part. If the first is not recognised, there are no rows and the defined
// length is 0.
FieldBlock describe_udf_fids(ByteView sector) {
  FieldRows rows;
  std::uint32_t s = 0;
  for (unsigned n = 1; s + udf_f::kFileIdentifierFixed <= kFsSectorBytes; ++n) {
    // A descriptor is recognised by its identifier bytes alone (257: 01 01).
    if (sector[s] != 1 || sector[s + 1] != 1) break;
    const std::string prefix = fmt::format("FID[{}]", n);
    // udf_tag_rows() takes no offset, so it serves only the descriptor at byte 0. Later ones get a
    // single row that sums up their tag.
    if (n == 1) {
      udf_tag_rows(sector, rows);
    } else {
      FieldRow tag;
      tag.name = prefix + ".Descriptor_Tag";
      tag.value = fmt::format("Tag_Identifier 257, Tag_Location {}", u32le_at(sector, s + udf_f::tag::kLocation));
      tag.type_text = udf_f::kFidTagType;
      tag.section = udf_f::kFidTagSection;
      tag.offset = s;
      tag.length = static_cast<std::uint32_t>(udf_tag::kTagBytes);
      rows.push_back(std::move(tag));
    }
    // The table used here leaves out its first entry, the tag, because the branch above has
    // already written it.
    ecma_field_rows(sector, s, kFidBody, prefix, rows);
    const std::uint32_t l_fi = sector[s + udf_f::fid::kIdentifierLength];
    const std::uint32_t l_iu = raw::u16le(sector.data() + s + udf_f::fid::kImplementationUseLength);
    // The two lengths are one and two bytes wide, so this sum cannot overflow 32 bits.
    const std::uint32_t length = udf_f::kFileIdentifierFixed + l_iu + l_fi;
    // Must come before the variable parts are read: a descriptor running past the sector ends the
    // walk here.
    if (s + length > kFsSectorBytes) break;
    if (l_iu != 0)
      rows.push_back(ecma_row(sector, s + kFidImplUse.offset, l_iu, kFidImplUse,
                              fmt::format("{}.{}", prefix, kFidImplUse.name)));
    if (l_fi != 0)
      rows.push_back(ecma_row(sector, s + kFidIdentifier.offset + l_iu, l_fi, kFidIdentifier,
                              fmt::format("{}.{}", prefix, kFidIdentifier.name)));
    // Rounds up to a multiple of 4: a length of 49 becomes 52, with 3 bytes of padding. As s and
    // the sector size are also multiples of 4, a descriptor that fits still fits once padded.
    const std::uint32_t padded = (length + 3) / 4 * 4;
    if (padded > length)
      rows.push_back(ecma_row(sector, s + length, padded - length, kFidPadding,
                              fmt::format("{}.{}", prefix, kFidPadding.name)));
    s += padded;
  }
  return close_fs_sector(sector, std::move(rows), s);
}

FieldBlock describe_udf_file_entry(ByteView sector) {
  FieldRows rows;
  ecma_field_rows(sector, 0, udf_f::kFileEntry, "", rows);
  // The order of the two caps matters: ea is limited first, so the tail minus ea cannot wrap. With
  // ea at 1800, at most 72 bytes are left for the allocation descriptors.
  const std::uint32_t ea = std::min(u32le_at(sector, udf_f::fe::kExtendedAttributesLength), kFileEntryTail);
  const std::uint32_t ad = std::min(u32le_at(sector, udf_f::fe::kAllocationLength), kFileEntryTail - ea);
  if (ea != 0)
    rows.push_back(ecma_row(sector, kExtendedAttributes.offset, ea, kExtendedAttributes,
                            std::string(kExtendedAttributes.name)));
  // The offset in the field table holds for empty extended attributes, so their length is added to
  // reach the real start.
  if (ad != 0)
    rows.push_back(
        ecma_row(sector, kAllocationArea.offset + ea, ad, kAllocationArea, std::string(kAllocationArea.name)));
  return close_fs_sector(sector, std::move(rows), udf_f::kFileEntryFixed + ea + ad);
}

}  // namespace sacd::disc_doc

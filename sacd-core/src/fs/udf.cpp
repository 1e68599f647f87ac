/*
 * Follows a UDF volume from its descriptors down to a list of files with their absolute extents.
 * The anchor gives the main volume descriptor sequence, the sequence gives the partition start and
 * the File Set Descriptor, and that descriptor gives the root directory, from which
 * walk_udf_directory recurses. Block numbers are relative to the partition start and become
 * absolute sectors only when read or reported. Layouts outside the supported subset, such as
 * several partitions or chained descriptors, come back as errors instead of partial results. One
 * set of visited blocks and one WalkTotals are shared by the whole recursion.
 */
#include "sacd/fs/udf.h"

#include <fmt/format.h>

#include "sacd/base/utf8.h"
#include "sacd/fs/udf_fields.h"
#include "sacd/fs/udf_tag.h"
#include "udf_walk.h"
#include "fs_refuse.h"

namespace sacd {

namespace {

namespace u = udf_fields;

// Used for checksum and location failures in the File Set, File Entry and File Identifier tags; a
// wrong tag identifier goes through refuse_unrecognised instead.
std::unexpected<FsError> bad_tag(std::string reason) {
  return std::unexpected(FsError(fs_error::BadDescriptorTag{std::move(reason)}));
}

UdfExtent extent_at(const std::uint8_t* p) { return {raw::u32le(p), raw::u32le(p + u::group::kExtentLocation)}; }

// The top two bits of the first word are the extent type and the low 30 bits the length:
// 0x40000800 is type 1 with 2048 bytes. The caller must have the whole long_ad in its buffer.
LongAd long_ad_at(const std::uint8_t* p) {
  const std::uint32_t word = raw::u32le(p);
  return {word & 0x3FFFFFFFu, raw::u32le(p + u::group::kLongAdBlock), raw::u16le(p + u::group::kLongAdPartition),
          static_cast<std::uint8_t>(word >> 30)};
}

// The 2048-byte block at partition start + block, computed in 64 bits.
std::expected<Bytes, FsError> read_block(const ByteSource& source, std::uint32_t partition_start,
                                         std::uint32_t block) {
  const std::uint64_t sector = std::uint64_t{partition_start} + block;
  return source.read_at(sector * kFsSector, kFsSector);
}

// Tag Location equal to the block (first) or the absolute sector.
std::optional<bool> location_is_relative(std::uint32_t location, std::uint32_t partition_start, std::uint32_t block) {
  if (location == block) return true;
  // With partition start 300 and block 5, location 5 gives true, 305 gives false and 6 gives no
  // value. The 64-bit sum can't wrap round to a false match.
  if (location == std::uint64_t{partition_start} + block) return false;
  return std::nullopt;
}

// The OSTA CS0 decoding of a file identifier.
std::expected<std::string, FsError> decode_cs0(ByteView id) {
  std::string out;
  // An empty identifier must succeed: parse_fid decodes the name before the caller skips the
  // parent entry, which carries none.
  if (id.empty()) return out;
  const std::uint8_t compression = id[0];
  const ByteView units = id.subspan(1);
  if (compression == 8) {
    // Each byte is a code point from U+0000 to U+00FF, so values from 0x80 up become two UTF-8
    // bytes.
    for (std::uint8_t c : units) append_utf8(out, c);
  } else if (compression == 16) {
    // Checked up front because the loop below reads two bytes at a time and would run past an odd
    // end.
    if (units.size() % 2 != 0) return refuse_unrecognised("UDF File Identifier OSTA CS0 16-bit name has an odd byte length");
    for (std::size_t i = 0; i < units.size(); i += 2) {
      const char32_t c = raw::u16be(units.data() + i);
      // Surrogates are not paired up: each half becomes its own U+FFFD, so D83D DE00 yields two
      // replacement characters.
      append_utf8(out, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c);
    }
  } else {
    return refuse_unrecognised(fmt::format("UDF File Identifier OSTA CS0 compression ID {} unsupported (only 8 or 16)",
                              compression));
  }
  return out;
}

}  // namespace

// Each alternative of the variant has to provide a position member for this to compile.
std::uint64_t VdsEntry::position() const {
  return std::visit([](const auto& e) { return e.position; }, v);
}

std::expected<UdfAvdp, FsError> read_udf_avdp(const ByteSource& source, std::uint64_t sector) {
  // 2^53 - 1 is the last sector whose byte offset, sector * 2048, still fits in 64 bits.
  if (sector > (std::uint64_t{1} << 53) - 1) return std::unexpected(fs_error::Truncated{sector, kFsSector, 0});
  const std::uint64_t position = sector * kFsSector;
  // 32 bytes are enough: the 16-byte tag and the two 8-byte extents, main and reserve.
  VN_TRY_ASSIGN(const Bytes d, source.read_at(position, 32));
  if (!udf_tag::checksum_ok(d.data())) {
    return refuse_unrecognised(fmt::format("UDF AVDP at logical sector {} has an invalid Descriptor Tag checksum", sector));
  }
  const std::uint16_t id = raw::u16le(d.data());
  if (id != udf_tag::kAnchor) {
    return refuse_unrecognised(fmt::format("UDF AVDP tag_id != 2 at logical sector {} (got tag_id {})", sector, id));
  }
  return UdfAvdp{position, extent_at(d.data() + u::avdp::kMain), extent_at(d.data() + u::avdp::kReserve)};
}

// Returns the descriptors in disc order, duplicates included, and leaves it to the caller to judge
// them. The list ends at a Terminating Descriptor, at a tag identifier of 0 or at the end of the
// extent.
std::expected<std::vector<VdsEntry>, FsError> read_udf_vds(const ByteSource& source, UdfExtent extent) {
  std::vector<VdsEntry> list;
  // Counts whole sectors only: a length of 5000 bytes gives 2, and a length below one sector gives
  // an empty list.
  const std::uint32_t n = extent.length / static_cast<std::uint32_t>(kFsSector);
  const std::uint32_t examined = std::min(n, kUdfMaxVdsSectors);
  for (std::uint32_t i = 0; i < examined; ++i) {
    const std::uint64_t sector = std::uint64_t{extent.location} + i;
    const std::uint64_t position = sector * kFsSector;
    VN_TRY_ASSIGN(const Bytes d, source.read_at(position, kFsSector));
    const std::uint8_t* p = d.data();
    const std::uint16_t id = raw::u16le(p);
    // Must come before the checksum test, so that a sector with tag identifier 0 ends the sequence
    // without being judged as a descriptor.
    if (id == 0) return list;
    if (!udf_tag::checksum_ok(p)) {
      return refuse_unrecognised(fmt::format("UDF volume descriptor at logical sector {} has an invalid Descriptor Tag checksum",
                                sector));
    }
    const std::uint16_t crc_length = raw::u16le(p + u::tag::kCrcLength);
    switch (id) {
      case udf_tag::kPrimaryVd:
        list.push_back(
            {vds::PrimaryVolume{position, crc_length, extent_at(p + u::pvd::kVolumeAbstract), extent_at(p + u::pvd::kCopyrightNotice)}});
        break;
      case udf_tag::kImplUseVd:
        list.push_back({vds::ImplementationUse{position}});
        break;
      case udf_tag::kPartitionVd:
        list.push_back({vds::Partition{position, raw::u32le(p + u::pd::kStart), raw::u32le(p + u::pd::kLength), crc_length,
                                       raw::u16le(p + u::pd::kNumber)}});
        break;
      case udf_tag::kLogicalVd:
        list.push_back({vds::LogicalVolume{position, extent_at(p + u::lvd::kIntegrity), raw::u32le(p + u::lvd::kBlockSize),
                                           crc_length}});
        break;
      case udf_tag::kUnallocatedSpace:
        // The last value is the image byte position where the allocation descriptors begin, not an
        // offset within the sector.
        list.push_back(
            {vds::UnallocatedSpace{position, crc_length, raw::u32le(p + u::usd::kCount), position + u::usd::kDescriptors}});
        break;
      case udf_tag::kTerminating:
        // The terminator itself goes into the list, so a caller can tell this ending from the
        // other two.
        list.push_back({vds::Terminating{position}});
        return list;
      default:
        return refuse_unrecognised(
            fmt::format("UDF volume descriptor sequence has an unhandled descriptor type {} at sector {}", id, sector));
    }
  }
  // Reached only when no terminator turned up in the examined sectors. If the cap cut the extent
  // short, later descriptors could change the picture, so this is an error; an extent examined to
  // its end is accepted below.
  if (n > kUdfMaxVdsSectors) {
    return refuse_unrecognised(fmt::format(
        "UDF Volume Descriptor Sequence at logical sector {} has no Terminating Descriptor within the first {} "
        "Sector(s) (the extent declares {}); refusing rather than acting on a partial descriptor set",
        extent.location, kUdfMaxVdsSectors, n));
  }
  return list;
}

// Needs exactly one Partition Descriptor, numbered 0, and exactly one Logical Volume Descriptor.
// That is what lets the rest of the walk use a single partition start for every block number.
std::expected<UdfPartitionInfo, FsError> read_udf_partition_info(const ByteSource& source, UdfExtent main_vds) {
  VN_TRY_ASSIGN(const auto list, read_udf_vds(source, main_vds));
  // Both pointers refer to entries in list, which must stay alive and unchanged until the result
  // is built.
  const vds::Partition* pd = nullptr;
  const vds::LogicalVolume* lvd = nullptr;
  bool second_pd = false;
  bool second_lvd = false;
  for (const VdsEntry& e : list) {
    if (const auto* p = std::get_if<vds::Partition>(&e.v)) {
      // Remembers a second descriptor without replacing the first, so the checks below can report
      // missing and duplicate ones apart.
      second_pd = second_pd || pd != nullptr;
      if (pd == nullptr) pd = p;
    } else if (const auto* l = std::get_if<vds::LogicalVolume>(&e.v)) {
      second_lvd = second_lvd || lvd != nullptr;
      if (lvd == nullptr) lvd = l;
    }
  }
  if (pd == nullptr) return refuse_unrecognised("UDF volume has no Partition Descriptor");
  if (second_pd) return refuse_unrecognised("UDF volume has more than one Partition Descriptor (unsupported)");
  if (pd->number != 0) {
    return refuse_unrecognised(
        fmt::format("UDF Partition Descriptor number {} != 0 (unsupported single-partition assumption)", pd->number));
  }
  if (lvd == nullptr) return refuse_unrecognised("UDF volume has no Logical Volume Descriptor");
  if (second_lvd) return refuse_unrecognised("UDF volume has more than one Logical Volume Descriptor (unsupported)");
  // The list entry keeps only the position of the Logical Volume Descriptor, so this field, which
  // holds the long_ad of the File Set Descriptor, is read separately.
  VN_TRY_ASSIGN(const Bytes use, source.read_at(lvd->position + u::lvd::kContentsUse.offset, u::lvd::kContentsUse.length));
  const LongAd fsd_ad = long_ad_at(use.data());
  if (fsd_ad.partition != 0) {
    return refuse_unrecognised(
        fmt::format("UDF FSD long_ad partition reference {} != 0 (single-partition assumption)", fsd_ad.partition));
  }
  if (fsd_ad.length == 0) return refuse_unrecognised("UDF Logical Volume Contents Use FSD long_ad has length 0 (no File Set Descriptor)");
  VN_TRY_ASSIGN(UdfFsd fsd, read_udf_fsd(source, pd->start, fsd_ad.block));
  return UdfPartitionInfo{std::move(fsd),       pd->start,  lvd->position, lvd->integrity_sequence,
                          lvd->logical_block_size, lvd->crc_length};
}

std::expected<UdfFsd, FsError> read_udf_fsd(const ByteSource& source, std::uint32_t partition_start,
                                            std::uint32_t block) {
  VN_TRY_ASSIGN(const Bytes d, read_block(source, partition_start, block));
  const std::uint8_t* p = d.data();
  const std::uint64_t absolute = std::uint64_t{partition_start} + block;
  if (!udf_tag::checksum_ok(p)) {
    return bad_tag(fmt::format("UDF FSD at partition block {} has an invalid Descriptor Tag checksum", block));
  }
  const std::uint16_t id = raw::u16le(p);
  if (id != udf_tag::kFileSet) {
    return refuse_unrecognised(fmt::format("UDF FSD tag_id != 256 at partition block {} (got {})", block, id));
  }
  const std::uint32_t location = raw::u32le(p + u::tag::kLocation);
  // This tests whether the optional holds a value, not whether it is true: a location given as an
  // absolute sector yields false and is accepted.
  if (!location_is_relative(location, partition_start, block)) {
    return bad_tag(fmt::format("UDF FSD Tag Location {} matches neither block {} nor absolute LSN {}", location,
                               block, absolute));
  }
  // The mask drops the two type bits, so only a nonzero length counts as a further extent.
  if ((raw::u32le(p + u::fsd::kNextExtent) & 0x3FFFFFFFu) != 0) {
    return refuse_unrecognised("UDF FSD has a Next Extent (chained File Set Descriptor sequence) - unsupported");
  }
  return UdfFsd{absolute * kFsSector, block, long_ad_at(p + u::fsd::kRoot), raw::u16le(p + u::tag::kCrcLength)};
}

// Checks the tag first, then the bounds of the allocation area, and only then reads the
// descriptors. The whole File Entry must fit in the one block that was read.
std::expected<FileEntry, FsError> read_file_entry(const ByteSource& source, std::uint32_t partition_start,
                                                  std::uint32_t block) {
  VN_TRY_ASSIGN(const Bytes d, read_block(source, partition_start, block));
  const std::uint8_t* p = d.data();
  const std::uint64_t absolute = std::uint64_t{partition_start} + block;
  if (!udf_tag::checksum_ok(p)) {
    return bad_tag(fmt::format("UDF File Entry at partition block {} has an invalid Descriptor Tag checksum", block));
  }
  const std::uint16_t id = raw::u16le(p);
  if (id != udf_tag::kFileEntry) {
    return refuse_unrecognised(fmt::format("UDF File Entry tag_id != 261 at partition block {} (got {})", block, id));
  }
  const std::uint32_t location = raw::u32le(p + u::tag::kLocation);
  const auto relative = location_is_relative(location, partition_start, block);
  if (!relative) {
    return bad_tag(fmt::format("UDF File Entry Tag Location {} matches neither block {} nor absolute LSN {}",
                               location, block, absolute));
  }
  // Type 0 is short_ad and type 1 is long_ad. The other forms, including file data embedded in the
  // entry itself, are refused here.
  const unsigned ad_type = raw::u16le(p + u::fe::kFlags) & u::kIcbFlagsAdTypeMask;
  if (ad_type > 1) {
    return refuse_unrecognised(
        fmt::format("UDF icbtag allocation-descriptor type {} unsupported (only short_ad/long_ad handled)", ad_type));
  }
  const std::uint64_t ad_size = ad_type == 0 ? 8 : 16;
  const std::uint64_t l_ea = raw::u32le(p + u::fe::kExtendedAttributesLength);
  const std::uint64_t l_ad = raw::u32le(p + u::fe::kAllocationLength);
  // Both lengths come from the disc as 32-bit values; adding them in 64 bits keeps end from
  // wrapping below the limit tested next.
  const std::uint64_t start = u::fe::kExtendedAttributes + l_ea;
  const std::uint64_t end = start + l_ad;
  if (end > kFsSector) {
    return refuse_unrecognised(fmt::format(
        "UDF File Entry at block {}: allocation-descriptor area [{}..{}) exceeds the logical block (multi-block FE "
        "unsupported)",
        block, start, end));
  }
  // An area of 24 bytes holds three short_ads but is refused for long_ads, as 24 % 16 leaves 8
  // bytes over.
  if (l_ad % ad_size != 0) {
    return refuse_unrecognised(fmt::format(
        "UDF File Entry at block {}: L_AD {} is not a multiple of the {}-byte allocation descriptor ({} byte(s) left "
        "over)",
        block, l_ad, ad_size, l_ad % ad_size));
  }
  FileEntry fe;
  fe.position = absolute * kFsSector;
  fe.information_length = raw::u64le(p + u::fe::kInformationLength);
  fe.logical_blocks_recorded = raw::u64le(p + u::fe::kBlocksRecorded);
  fe.block = block;
  fe.crc_length = raw::u16le(p + u::tag::kCrcLength);
  fe.relative_location = *relative;
  fe.file_type = p[u::fe::kFileType];
  for (std::uint64_t ad = start; ad + ad_size <= end; ad += ad_size) {
    const std::uint32_t word = raw::u32le(p + ad);
    const std::uint32_t length = word & 0x3FFFFFFFu;
    const auto type = static_cast<std::uint8_t>(word >> 30);
    // A zero length ends the list even if bytes remain. It is tested before the type, so an empty
    // descriptor of type 3 also just ends it.
    if (length == 0) break;
    // Type 3 points to more descriptors elsewhere; passing over it would silently shorten the
    // file. Types 0 to 2 are kept together with their type.
    if (type == 3) {
      return refuse_unrecognised(
          fmt::format("UDF File Entry at block {} uses a continuation allocation extent (type 3) - unsupported", block));
    }
    // Only a long_ad has a partition field; in a short_ad these bytes would belong to the next
    // descriptor.
    if (ad_type == 1 && raw::u16le(p + ad + u::group::kLongAdPartition) != 0) {
      return refuse_unrecognised(fmt::format(
          "UDF File Entry at block {} has a long_ad extent with partition reference {} != 0 (single-partition "
          "assumption)",
          block, raw::u16le(p + ad + u::group::kLongAdPartition)));
    }
    // Tested before the append, so exactly kUdfMaxAllocationDescriptors entries are still allowed.
    if (fe.descriptors.size() == kUdfMaxAllocationDescriptors) {
      return refuse_unrecognised(fmt::format("UDF File Entry at block {} has more than {} allocation descriptors", block,
                                kUdfMaxAllocationDescriptors));
    }
    // A short_ad's position and a long_ad's block number both follow the length word.
    fe.descriptors.push_back({fe.position + ad + u::group::kLongAdBlock, raw::u32le(p + ad + u::group::kLongAdBlock), length, type});
  }
  return fe;
}

// Joins the extents into one buffer, so an entry may cross from one extent to the next. The pieces
// record where each part came from, which lets a buffer offset be turned back into an image
// offset.
std::expected<DirectoryData, FsError> read_directory_data(const ByteSource& source, std::uint32_t partition_start,
                                                          const std::vector<AllocationDescriptor>& descriptors) {
  DirectoryData out;
  for (const AllocationDescriptor& ad : descriptors) {
    const std::uint64_t image_offset = (std::uint64_t{partition_start} + ad.location) * kFsSector;
    VN_TRY_ASSIGN(const Bytes piece, source.read_at(image_offset, ad.length));
    if (out.bytes.size() + piece.size() > kUdfMaxDirectoryBytes) {
      return refuse_unrecognised("UDF directory data exceeds the size cap (malformed)");
    }
    // Must precede the insert, while the buffer size is still the start of this piece: extents of
    // 2048 and 100 bytes get offsets 0 and 2048.
    out.pieces.push_back({out.bytes.size(), image_offset, ad.length});
    out.bytes.insert(out.bytes.end(), piece.begin(), piece.end());
  }
  return out;
}

// Has three outcomes: an entry, an error, or an empty optional when too few bytes remain for the
// fixed part. The image offset only serves messages and the recorded position; parsing uses the
// directory offset.
std::expected<std::optional<Fid>, FsError> parse_fid(ByteView directory, std::uint64_t offset,
                                                     std::uint64_t image_offset) {
  // The first test keeps the subtraction in the second from wrapping when offset lies past the
  // end.
  if (offset > directory.size() || directory.size() - offset < u::kFileIdentifierFixed)
    return std::optional<Fid>{};
  const ByteView d = directory.subspan(static_cast<std::size_t>(offset));
  const std::uint8_t* p = d.data();
  if (!udf_tag::checksum_ok(p)) {
    return bad_tag(fmt::format("UDF File Identifier Descriptor at image byte {} has an invalid Descriptor Tag checksum",
                               image_offset));
  }
  const std::uint16_t id = raw::u16le(p);
  if (id != udf_tag::kFileId) {
    return refuse_unrecognised(
        fmt::format("UDF File Identifier Descriptor tag_id != 257 at image byte {} (got {})", image_offset, id));
  }
  const std::uint64_t l_fi = p[u::fid::kIdentifierLength];
  const std::uint64_t l_iu = raw::u16le(p + u::fid::kImplementationUseLength);
  // Rounds up to a multiple of 4, because entries are padded: a sum of 47 becomes 48, and 48 stays
  // 48.
  const std::uint64_t length = (u::fid::kImplementationUse + l_iu + l_fi + 3) / 4 * 4;
  if (length > d.size()) {
    return refuse_unrecognised(
        fmt::format("UDF FID at image byte {} (length {}) runs past the directory data", image_offset, length));
  }
  Fid fid;
  // The name follows the variable-length implementation use area. The length check above
  // guarantees that both lie inside d.
  VN_TRY_ASSIGN(fid.name, decode_cs0(d.subspan(static_cast<std::size_t>(u::fid::kImplementationUse + l_iu),
                                                static_cast<std::size_t>(l_fi))));
  fid.length = length;
  fid.position = image_offset;
  fid.icb = long_ad_at(p + u::fid::kIcb);
  fid.crc_length = raw::u16le(p + u::tag::kCrcLength);
  const std::uint8_t characteristics = p[u::fid::kCharacteristics];
  fid.is_directory = (characteristics & u::kFidDirectory) != 0;
  fid.is_deleted = (characteristics & u::kFidDeleted) != 0;
  fid.is_parent = (characteristics & u::kFidParent) != 0;
  return std::optional<Fid>(std::move(fid));
}

namespace udf_walk {

FileEntryDetail detail_of(const FileEntry& fe, std::string path) {
  FileEntryDetail d{std::move(path), {}, fe.information_length, fe.logical_blocks_recorded, fe.file_type == 4};
  d.pieces.reserve(fe.descriptors.size());
  for (const auto& ad : fe.descriptors) d.pieces.emplace_back(ad.length, ad.extent_type);
  return d;
}

const DirectoryPiece* piece_at(const std::vector<DirectoryPiece>& pieces, std::uint64_t offset) {
  for (const DirectoryPiece& p : pieces) {
    // The first comparison makes the subtraction valid, and comparing the difference avoids adding
    // offset and length. A piece of length 0 never matches.
    if (p.offset <= offset && offset - p.offset < p.length) return &p;
  }
  return nullptr;
}

std::expected<std::uint32_t, FsError> root_block(const UdfFsd& fsd) {
  if (fsd.root_icb.length == 0) return refuse_unrecognised("UDF FSD Root Directory ICB has length 0");
  if (fsd.root_icb.partition != 0) {
    return refuse_unrecognised("UDF FSD Root Directory ICB partition reference != 0 (single-partition assumption)");
  }
  return fsd.root_icb.block;
}

// Checks depth and cycles before anything is read, then loads only the File Entry. The directory's
// contents stay empty until read_data is called.
std::expected<Directory, FsError> enter_directory(const ByteSource& source, std::uint32_t partition_start,
                                                  std::uint32_t block, std::set<std::uint32_t>& visited,
                                                  unsigned depth) {
  if (depth > kMaxDirectoryDepth) {
    return refuse_unrecognised(fmt::format("UDF directory nesting exceeds {} (malformed or cyclic)", kMaxDirectoryDepth));
  }
  // The set covers the whole tree and not just the current branch, so two entries naming the same
  // directory block are refused as well as true cycles.
  if (!visited.insert(block).second) {
    return refuse_unrecognised(fmt::format("UDF directory File Entry block {} visited twice (cyclic tree)", block));
  }
  Directory dir;
  VN_TRY_ASSIGN(dir.fe, read_file_entry(source, partition_start, block));
  if (dir.fe.file_type != 4) {
    return refuse_unrecognised(fmt::format("UDF File Entry at block {} is not a directory (File Type {})", block, dir.fe.file_type));
  }
  return dir;
}

std::expected<void, FsError> read_data(const ByteSource& source, std::uint32_t partition_start,
                                       std::uint32_t block, Directory& dir, WalkTotals& totals) {
  VN_TRY_ASSIGN(dir.data, read_directory_data(source, partition_start, dir.fe.descriptors));
  VN_TRY(totals.enter_directory("UDF", dir.data.bytes.size()));
  // next_fid relies on this: any offset below the Information Length lies inside the joined data.
  // The data may be longer, and the walk stops at the Information Length.
  if (dir.fe.information_length > dir.data.bytes.size()) {
    return refuse_unrecognised(fmt::format("UDF directory at block {}: Information Length {} exceeds its extent data ({} bytes)",
                              block, dir.fe.information_length, dir.data.bytes.size()));
  }
  return {};
}

std::expected<std::optional<FidAt>, FsError> next_fid(const Directory& dir, std::uint64_t o) {
  const DirectoryPiece* piece = piece_at(dir.data.pieces, o);
  // The information length is within the data, so a piece always holds o.
  const std::uint64_t image_offset = piece ? piece->image_offset + (o - piece->offset) : 0;
  VN_TRY_ASSIGN(auto fid, parse_fid(dir.data.bytes, o, image_offset));
  if (!fid) return std::optional<FidAt>{};
  // The caller advances by this length, so a zero would make its loop run forever.
  if (fid->length == 0) return refuse_unrecognised("UDF FID has zero length (malformed, would not advance)");
  if (o + fid->length > dir.fe.information_length) {
    return refuse_unrecognised("UDF FID crosses the directory Information Length boundary (malformed)");
  }
  // The piece pointer refers into dir, so the result must not outlive it or a change to its
  // pieces.
  return std::optional<FidAt>(FidAt{std::move(*fid), piece});
}

}  // namespace udf_walk

// Works depth first: a directory's own detail is stored before those of its children, which follow
// in disc order. On an error, inventory and details keep what was added before it.
std::expected<void, FsError> walk_udf_directory(const ByteSource& source, std::uint32_t partition_start,
                                                std::uint32_t block, std::string_view path,
                                                std::vector<InventoryFile>& inventory,
                                                std::vector<FileEntryDetail>& details,
                                                std::set<std::uint32_t>& visited, WalkTotals& totals,
                                                unsigned depth) {
  VN_TRY_ASSIGN(auto dir, udf_walk::enter_directory(source, partition_start, block, visited, depth));
  // The root is passed as an empty path and stored as "/". Keeping path itself empty makes its
  // children "/A" and not "//A".
  const std::string own_path = path.empty() ? std::string("/") : std::string(path);
  VN_TRY(totals.store_text(own_path.size()));
  details.push_back(udf_walk::detail_of(dir.fe, own_path));
  VN_TRY(udf_walk::read_data(source, partition_start, block, dir, totals));

  const std::uint64_t end = dir.fe.information_length;
  for (std::uint64_t o = 0; o < end;) {
    VN_TRY_ASSIGN(auto next, udf_walk::next_fid(dir, o));
    if (!next) break;
    auto* fid = &next->fid;
    // Advance before the skips below, or a parent or deleted entry would be read again without
    // end.
    o += fid->length;
    // A parent entry leads back to a directory already in visited, so following it would be
    // refused as a cycle.
    if (fid->is_parent || fid->is_deleted) continue;
    if (fid->icb.partition != 0) return refuse_unrecognised("UDF FID ICB partition reference != 0 (single-partition assumption)");
    std::string child = fmt::format("{}/{}", path, fid->name);
    if (fid->is_directory) {
      VN_TRY(walk_udf_directory(source, partition_start, fid->icb.block, child, inventory, details, visited, totals,
                                depth + 1));
      continue;
    }
    VN_TRY_ASSIGN(const FileEntry fe, read_file_entry(source, partition_start, fid->icb.block));
    VN_TRY(totals.store_text(2 * child.size()));  // the detail and the inventory each keep the path
    // child is copied here and moved from on the next line, so the order of the two matters.
    details.push_back(udf_walk::detail_of(fe, child));
    InventoryFile file{std::move(child), {}};
    for (const AllocationDescriptor& ad : fe.descriptors) {
      const std::uint64_t absolute = std::uint64_t{partition_start} + ad.location;
      // The partition start and block are 32-bit values whose sum can need 33 bits, while an
      // inventory extent stores only 32.
      if (absolute > 0xFFFFFFFFu) {
        return refuse_unrecognised(fmt::format(
            "UDF file {}: extent absolute LSN {} (partition start {} + block {}) does not fit a 32-bit sector address",
            file.path, absolute, partition_start, ad.location));
      }
      file.extents.push_back({static_cast<std::uint32_t>(absolute), ad.length});
    }
    inventory.push_back(std::move(file));
  }
  return {};
}

// Each call starts with a fresh visited set and fresh totals, so the limits apply to one tree. The
// root is entered at depth 0.
std::expected<void, FsError> udf_walk::walk_tree(const ByteSource& source, UdfExtent main_vds,
                                                 std::vector<InventoryFile>& inventory,
                                                 std::vector<FileEntryDetail>& details) {
  VN_TRY_ASSIGN(const auto info, read_udf_partition_info(source, main_vds));
  VN_TRY_ASSIGN(const std::uint32_t root, udf_walk::root_block(info.fsd));
  std::set<std::uint32_t> visited;
  WalkTotals totals;
  return walk_udf_directory(source, info.partition_start, root, "", inventory, details, visited, totals, 0);
}

// Drops the details and returns the inventory only if the whole walk succeeded.
std::expected<std::vector<InventoryFile>, FsError> read_udf_tree(const ByteSource& source, UdfExtent main_vds) {
  std::vector<InventoryFile> inventory;
  std::vector<FileEntryDetail> details;
  VN_TRY(udf_walk::walk_tree(source, main_vds, inventory, details));
  return inventory;
}

}  // namespace sacd

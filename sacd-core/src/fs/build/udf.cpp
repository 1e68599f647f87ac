/*
 * Plans and writes the UDF half of the bridge volume. build_bridge_udf measures all directories,
 * places the ISO extents first and the UDF structures behind them, and returns only numbers.
 * emit_bridge_udf then builds the sectors from that plan and must be given the same layout, since
 * plan entries are matched to directories and files by position. Volume structures are addressed
 * by LSN, while everything inside the partition is addressed by block relative to the partition
 * start. Descriptors are assembled in a writer that remembers its first error and completes the
 * tag last.
 */
#include "sacd/fs/build/udf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "sacd/base/utf8.h"
#include "sacd/fs/udf_fields.h"
#include "../fs_refuse.h"

namespace sacd::bridge {

namespace {

namespace u = udf_fields;

// The OSTA UDF suffix of a domain identifier: the UDF revision, then the domain flags.
constexpr std::size_t kDomainRevision = u::group::kRegidSuffix;
constexpr std::size_t kDomainFlags = u::group::kRegidSuffix + 2;
// The CRC of a 512-byte volume descriptor covers what follows its tag.
constexpr std::size_t kVolumeDescriptorBody = 512 - udf_tag::kTagBytes;

constexpr std::uint32_t kFsAreaEndBlock = 143;  // exclusive: block 143 is LSN 400
constexpr std::size_t kMaxShortAds = 234;       // 176 + 234 x 8 = 2048
// Ties the descriptor limit to the block size: if the fixed part changed, the count would no
// longer fill one block exactly and the build would stop here.
static_assert(u::kFileEntryFixed + kMaxShortAds * 8 == 2048);

// Every date of the bridge: 2004-04-07 16:47:21, type 1, time zone not specified.
constexpr std::array<std::uint8_t, 12> kTimestamp = {0x01, 0x18, 0xD4, 0x07, 0x04, 0x07,
                                                     0x10, 0x2F, 0x15, 0x00, 0x00, 0x00};

using namespace udf_tag;  // NOLINT: the tag identifiers

// Writes one descriptor into a zeroed buffer. The first write outside the
// buffer is kept and returned by finish(); later writes are ignored.
class DescWriter {
 public:
  // The size is one sector unless a caller asks for less, as file_identifier does. Fields that are
  // not written stay zero, and many descriptors depend on that.
  explicit DescWriter(std::size_t size = 2048) : buf_(size, 0) {}
  void u8(std::size_t at, std::uint8_t v) {
    if (fits(at, 1, "UDF emit: byte write out of range")) buf_[at] = v;
  }
  void u16(std::size_t at, std::uint16_t v) {
    if (fits(at, 2, "UDF emit: u16 write out of range")) raw::put_u16le(buf_.data() + at, v);
  }
  void u32(std::size_t at, std::uint32_t v) {
    if (fits(at, 4, "UDF emit: u32 write out of range")) raw::put_u32le(buf_.data() + at, v);
  }
  // Writes the low half first, which gives little-endian order over all 8 bytes.
  void u64(std::size_t at, std::uint64_t v) {
    u32(at, static_cast<std::uint32_t>(v));
    u32(at + 4, static_cast<std::uint32_t>(v >> 32));
  }
  // An empty view may hold a null pointer, which memcpy must not be given even for a length of 0.
  void bytes(std::size_t at, ByteView v) {
    if (fits(at, v.size(), "UDF emit: byte write out of range") && !v.empty()) {
      std::memcpy(buf_.data() + at, v.data(), v.size());
    }
  }
  void text(std::size_t at, std::string_view s) { bytes(at, as_bytes_view(s)); }
  void timestamp(std::size_t at) { bytes(at, kTimestamp); }
  // Only the text is written. The character set type in front of it stays 0, the value for the
  // OSTA compressed set.
  void charspec(std::size_t at) { text(at + u::group::kCharspecInformation, "OSTA Compressed Unicode"); }
  // Implementation Identifier "*Philips DVD Video" with a zero suffix.
  void impl_id(std::size_t at) { text(at + u::group::kRegidIdentifier, "*Philips DVD Video"); }
  void domain_id(std::size_t at) {
    text(at + u::group::kRegidIdentifier, "*OSTA UDF Compliant");
    u16(at + kDomainRevision, 0x0102);
    u8(at + kDomainFlags, 3);
  }
  // The partition reference and the implementation use of the descriptor are left zero, so the
  // block counts within partition 0, the only one described.
  void long_ad(std::size_t at, std::uint32_t length, std::uint32_t block) {
    u32(at + u::group::kLongAdLength, length);
    u32(at + u::group::kLongAdBlock, block);
  }
  void extent_ad(std::size_t at, std::uint32_t length, std::uint32_t location) {
    u32(at + u::group::kExtentLength, length);
    u32(at + u::group::kExtentLocation, location);
  }
  // Fills a fixed-length string field: a leading 8 for one byte per character, the characters, and
  // the used length in the last byte. "DISC" in a 32-byte field puts 8 at offset 0, the letters at
  // 1 to 4, and 5 at offset 31.
  void dstring(std::size_t at, std::size_t field, std::string_view label) {
    const std::size_t chars = utf8_length(label);
    // The text and its leading byte must leave the final byte free for the length, so a 32-byte
    // field takes at most 30 characters.
    if (chars + 1 >= field) {
      fail(fmt::format("UDF emit: dstring {} ({} bytes) does not fit field length {}", label, chars + 1, field));
      return;
    }
    u8(at, 8);
    std::size_t i = 1;
    // A character above 255 has no one-byte form and becomes a single underscore. Each character
    // therefore takes one byte, which is what the length computed above counts on. The ISO mapping
    // differs, as it replaces every byte of such a character.
    for_each_char(label, [&](char32_t c) { u8(at + i++, c < 256 ? static_cast<std::uint8_t>(c) : '_'); });
    u8(at + field - 1, static_cast<std::uint8_t>(chars + 1));
  }

  // Completes the tag (CRC over `crc_len` bytes after it, then the checksum).
  std::expected<Bytes, FsError> finish(std::uint16_t tag, std::uint32_t location, std::size_t crc_len) {
    // An error from any earlier write surfaces here, so callers need not test each field. The
    // buffer is moved out on success, which makes a writer good for one descriptor.
    if (error_) return std::unexpected(*error_);
    if (crc_len > 0xFFFF || kTagBytes + crc_len > buf_.size()) return refuse_unrecognised("UDF emit: crc body exceeds descriptor");
    std::uint8_t* p = buf_.data();
    raw::put_u16le(p + u::tag::kIdentifier, tag);
    raw::put_u16le(p + u::tag::kVersion, 2);
    raw::put_u16le(p + u::tag::kCrc, udf_crc16(ByteView(p + kTagBytes, crc_len)));
    raw::put_u16le(p + u::tag::kCrcLength, static_cast<std::uint16_t>(crc_len));
    raw::put_u32le(p + u::tag::kLocation, location);
    // The checksum must come last, because it covers the other tag fields, including the CRC and
    // the location just stored.
    p[u::tag::kChecksum] = checksum(p);
    return std::move(buf_);
  }

 private:
  // The test subtracts instead of adding, so a very large `at` or `n` cannot wrap around and
  // appear to fit.
  bool fits(std::size_t at, std::size_t n, const char* what) {
    if (at <= buf_.size() && n <= buf_.size() - at) return true;
    fail(what);
    return false;
  }
  void fail(std::string text) {
    // Keeps the first error, which is the cause; later ones may only follow from it.
    if (!error_) error_ = FsError::unrecognised(std::move(text));
  }
  Bytes buf_;
  std::optional<FsError> error_;
};

// Hands out runs of partition blocks, first from the FS Area and then from the Extra Data Area.
// Both counters are relative to the partition start, and `spilled` tells how many blocks the
// second area received. Those blocks are contiguous, so its start and that count describe the
// whole range.
struct Allocator {
  std::uint32_t next_extra = 0;
  std::uint32_t next_fs = 1;
  std::uint32_t spilled = 0;

  // A run is never split between the areas. At next_fs = 140 a request for 4 would end at 144,
  // past 143, and goes to the extra area; a following request for 1 still gets block 140. Block
  // order therefore need not follow request order.
  std::expected<std::uint32_t, FsError> take(std::uint32_t n) {
    if (std::uint64_t{next_fs} + n <= kFsAreaEndBlock) {
      const std::uint32_t at = next_fs;
      next_fs += n;
      return at;
    }
    const std::uint32_t at = next_extra;
    // The builtins store the sum even when it overflows, so the allocator is not usable after this
    // error; the planner gives up at that point.
    if (__builtin_add_overflow(next_extra, n, &next_extra) || __builtin_add_overflow(spilled, n, &spilled)) {
      return refuse_unrecognised("UDF partition block overflow");
    }
    return at;
  }
};

// The UDF directory list: the root, then the layout's directories in order.
std::vector<Path> udf_directories(const BridgeLayout& layout) {
  // Gives the same order as build_directory_list, with the root at index 0, so one index fits the
  // ISO and the UDF vectors of the plan.
  std::vector<Path> dirs{Path{}};
  for (const auto& e : layout.entries) {
    if (e.is_dir) dirs.push_back(e.path);
  }
  return dirs;
}

std::vector<std::size_t> udf_files(const BridgeLayout& layout) {
  // The indices come out in ascending order, which the binary search in emit_bridge_udf needs.
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    if (!layout.entries[i].is_dir) files.push_back(i);
  }
  return files;
}

// Rounds the descriptor up to a multiple of 4. With the 38 fixed bytes of the standard, no name
// gives 41 / 4 * 4 = 40, and a 4-character name, 5 bytes with its leading byte, gives 46 / 4 * 4 =
// 44.
std::uint64_t fid_length(std::size_t l_fi) { return (u::kFileIdentifierFixed + l_fi + 3) / 4 * 4; }

std::expected<Bytes, FsError> sector_of(DescWriter w, std::uint16_t tag, std::uint32_t location,
                                        std::size_t crc_len) {
  // The writer is taken by value because finishing empties it. The result is as long as the
  // writer's buffer, so an identifier descriptor is shorter than a sector.
  return w.finish(tag, location, crc_len);
}

// A File Entry whose data is one run of `length` bytes from block `start`.
std::expected<Bytes, FsError> file_entry(std::uint32_t block, bool directory, std::uint16_t link_count,
                                         std::uint32_t start, std::uint64_t length) {
  std::vector<FileSection> extents;
  // An empty file has no allocation descriptors. file_sections would return one section of length
  // 0, which the ISO records need but a File Entry does not.
  if (length > 0) {
    VN_TRY_ASSIGN(extents, file_sections(start, length));
  }
  if (extents.size() > kMaxShortAds) {
    return refuse_unrecognised(fmt::format(
        "UDF file needs {} allocation descriptors but only {} fit one File Entry block (multi-block / continuation "
        "FE unsupported)",
        extents.size(), kMaxShortAds));
  }
  const std::uint64_t l_ad = std::uint64_t{8} * extents.size();
  if (l_ad > 0xFFFFFFFFu) return refuse_unrecognised("UDF FE L_AD overflow");
  // The CRC runs from behind the tag to the end of the last allocation descriptor. With 176 fixed
  // bytes, a 16-byte tag and one extent that is 160 + 8 = 168 bytes; the unused rest of the block
  // is not covered.
  const std::uint64_t crc_len = u::kFileEntryFixed - kTagBytes + l_ad;
  if (crc_len > 0xFFFF) return refuse_unrecognised("UDF FE crc_len overflow");
  DescWriter w;
  w.u16(u::fe::kStrategyType, 4);
  w.u16(u::fe::kMaximumEntries, 1);
  w.u8(u::fe::kFileType, directory ? u::kFileTypeDirectory : u::kFileTypeBytes);
  w.u32(u::fe::kUid, 0xFFFFFFFF);
  w.u32(u::fe::kGid, 0xFFFFFFFF);
  w.u32(u::fe::kPermissions, directory ? 0x14A5 : 0x1084);
  w.u16(u::fe::kLinkCount, link_count);
  w.u64(u::fe::kInformationLength, length);
  // Counts whole blocks, rounded up, while the information length above keeps the exact byte
  // count: 2049 bytes take 2 blocks.
  w.u64(u::fe::kBlocksRecorded, length / 2048 + (length % 2048 != 0));
  w.timestamp(u::fe::kAccessTime);
  w.timestamp(u::fe::kModificationTime);
  w.timestamp(u::fe::kAttributeTime);
  w.u32(u::fe::kCheckpoint, 1);
  w.impl_id(u::fe::kImplementation);
  w.u32(u::fe::kAllocationLength, static_cast<std::uint32_t>(l_ad));
  for (std::size_t k = 0; k < extents.size(); ++k) {
    // The upper two bits of the length field hold the extent type, so only 30 bits remain for the
    // length. The position written below is a partition block despite the field name `lsn`, since
    // `start` was given as a block.
    if (extents[k].length > 0x3FFFFFFF) return std::unexpected(fs_error::ExtentTooLong{extents[k].length});
    // short_ad: the extent length, then its position.
    w.extent_ad(u::kFileEntryFixed + 8 * k, static_cast<std::uint32_t>(extents[k].length), extents[k].lsn);
  }
  return sector_of(std::move(w), kFileEntry, block, static_cast<std::size_t>(crc_len));
}

// One File Identifier Descriptor, padded to a multiple of 4 bytes.
std::expected<Bytes, FsError> file_identifier(std::uint32_t location, std::uint8_t characteristics,
                                              const std::string* name, std::uint32_t icb_block) {
  // A null name means the parent entry, which has an identifier length of 0. Otherwise the length
  // includes the leading 8, so a name may have up to 254 characters.
  std::size_t l_fi = 0;
  if (name != nullptr) {
    l_fi = utf8_length(*name) + 1;
    if (l_fi > 255) return refuse_unrecognised(fmt::format("UDF FID identifier for {} exceeds 255 bytes", *name));
  }
  const std::size_t len = static_cast<std::size_t>(fid_length(l_fi));
  DescWriter w(len);
  w.u16(u::fid::kVersion, 1);
  w.u8(u::fid::kCharacteristics, characteristics);
  w.u8(u::fid::kIdentifierLength, static_cast<std::uint8_t>(l_fi));
  w.long_ad(u::fid::kIcb, 2048, icb_block);
  if (name != nullptr) {
    w.u8(u::kFileIdentifierFixed, 8);
    std::size_t i = u::kFileIdentifierFixed + 1;
    for_each_char(*name, [&](char32_t c) { w.u8(i++, c < 256 ? static_cast<std::uint8_t>(c) : '_'); });
  }
  // The CRC covers the padding as well. `location` has to be the block in which this descriptor
  // begins, so the caller computes it from the position in the directory.
  return sector_of(std::move(w), kFileId, location, len - kTagBytes);
}

std::optional<std::size_t> find_path(const std::vector<Path>& paths, std::span<const std::string> path) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (std::ranges::equal(paths[i], path)) return i;
  }
  return std::nullopt;
}

}  // namespace

// Decides where everything goes without building any UDF sector. The order matters: the ISO
// extents fix where the volume structures start, and the directory sizes must be known before
// blocks are handed out.
std::expected<BridgePlan, FsError> build_bridge_udf(const BridgeLayout& layout, std::uint64_t extra_area_start) {
  VN_TRY(validate_bridge_layout(layout));
  BridgePlan plan;

  // ISO 9660 directory extents: the root at LSN 23, each next one behind the last.
  const std::size_t dir_count = 1 + static_cast<std::size_t>(std::ranges::count_if(
                                        layout.entries, [](const BridgeEntry& e) { return e.is_dir; }));
  // The extents have no position yet, so zeros stand in for them. Only the record sizes are
  // wanted, and these do not depend on the LSNs.
  const std::vector<std::uint32_t> zeros(dir_count, 0);
  VN_TRY_ASSIGN(auto iso_dirs, build_directory_list(layout.entries, zeros));
  VN_TRY_ASSIGN(plan.iso_dir_sectors, directory_extent_sectors(iso_dirs, layout.entries));
  std::uint64_t next = 23;
  std::uint64_t last_iso = 22;
  for (std::uint32_t sectors : plan.iso_dir_sectors) {
    // `next` is the first free LSN, so an extent may end exactly on the last sector of the FS
    // Area. This check keeps `next` small enough for the cast below.
    if (sectors == 0 || next + sectors > std::uint64_t{kFsAreaLast} + 1) {
      return refuse_unrecognised(fmt::format("ISO9660 bridge metadata does not fit in the FS Area (LSN {}..={})", 21,
                                kFsAreaLast));
    }
    plan.iso_dir_lsns.push_back(static_cast<std::uint32_t>(next));
    next += sectors;
    last_iso = std::max(last_iso, next - 1);
  }
  if (last_iso >= 0xFFFFFFFFu) return refuse_unrecognised("bridge: UDF base LSN overflows u32");
  if (extra_area_start > 0xFFFFFFFFu) return refuse_unrecognised("bridge: Extra Data Area LSN overflows u32");

  const std::vector<Path> dirs = udf_directories(layout);
  const std::vector<std::size_t> files = udf_files(layout);

  // Volume structures: main and reserve sequences of 16 sectors, then the
  // integrity sequence of 2, all below the anchor.
  const std::uint64_t main = (last_iso / 16 + 1) * 16;
  // Rounds up to the next multiple of 16 behind the ISO extents. A last ISO sector of 23 gives a
  // main sequence at 32, a reserve at 48 and the integrity sequence at 64; a last sector of 32
  // gives 48, 64 and 80.
  if (main > 0xFFFFFFFFu) return refuse_unrecognised("UDF volume LSN overflow");
  for (std::uint64_t start : {main, main + 16}) {
    if (start + 16 > kAnchorLsn) {
      return refuse_unrecognised(fmt::format("UDF volume descriptors (LSN {}..{}) do not fit below the anchor at LSN {}", start,
                                start + 16, kAnchorLsn));
    }
  }
  const std::uint64_t integrity = main + 32;
  // The integrity sequence needs two sectors below the anchor. With the anchor at 256 the highest
  // possible main start is 208, so the ISO extents may reach at most LSN 207.
  if (integrity > kAnchorLsn - 2) {
    return refuse_unrecognised(fmt::format("UDF volume descriptors (LSN {}..{}) do not fit below the anchor at LSN {}", integrity,
                              integrity + 2, kAnchorLsn));
  }
  plan.main_vds_lsn = static_cast<std::uint32_t>(main);
  plan.reserve_vds_lsn = static_cast<std::uint32_t>(main + 16);
  plan.integrity_lsn = static_cast<std::uint32_t>(integrity);

  // Directory sizes: a 40-byte parent entry, then one padded entry per child.
  for (const Path& d : dirs) {
    // The 40 bytes equal fid_length(0). This sum has to match the stream that emit_bridge_udf
    // builds, which checks it again. A directory with one 3-character child needs 40 + 44 = 84
    // bytes, hence one block.
    std::uint64_t bytes = 40;
    for (std::size_t c : children_of(layout.entries, d)) {
      const std::size_t chars = utf8_length(layout.entries[c].path.back());
      if (chars >= 255) {
        return refuse_unrecognised(fmt::format("UDF directory {}: a name cannot be written, or the length overflows",
                                  path_text(d)));
      }
      bytes += fid_length(chars + 1);
    }
    const std::uint64_t blocks = std::max<std::uint64_t>(1, bytes / 2048 + (bytes % 2048 != 0));
    if (blocks > 0xFFFFFFFFu) return refuse_unrecognised(fmt::format("UDF directory {}: block count overflows", path_text(d)));
    plan.dir_block_counts.push_back(static_cast<std::uint32_t>(blocks));
  }

  // Blocks handed out from this area must not overlap those of the FS Area. The bound also keeps
  // the subtraction of the partition start below from going negative.
  if (extra_area_start < 400) {
    return refuse_unrecognised(fmt::format("UDF: the Extra Data Area start LSN {} is not past the FS Area (LSN {})",
                              extra_area_start, kFsAreaLast));
  }
  plan.extra_area_start = static_cast<std::uint32_t>(extra_area_start);

  // Sets only the first member, the next free extra block; the others keep their defaults. An area
  // starting at LSN 400 begins at block 143.
  Allocator alloc{plan.extra_area_start - kPartitionStart};
  // The two blocks are the File Set Descriptor and its terminator. Then come all directory File
  // Entries, all directory data, and the file entries. A root with two files and one data block
  // gets 1, 3, 4, and then 5 and 6. What comes last is the first to spill when the FS Area runs
  // full.
  VN_TRY_ASSIGN(plan.fsd_block, alloc.take(2));
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    VN_TRY_ASSIGN(std::uint32_t b, alloc.take(1));
    plan.dir_fe_blocks.push_back(b);
  }
  for (std::uint32_t count : plan.dir_block_counts) {
    VN_TRY_ASSIGN(std::uint32_t b, alloc.take(count));
    plan.dir_data_blocks.push_back(b);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    VN_TRY_ASSIGN(std::uint32_t b, alloc.take(1));
    plan.file_fe_blocks.push_back(b);
  }

  const std::uint64_t total = layout.total_sectors;
  if (total == 0) return refuse_unrecognised("UDF: total_sectors is 0");
  // The smallest total accepted gives an empty partition; a lower one would make the unsigned
  // subtractions below wrap.
  if (total < 258) return refuse_unrecognised("UDF: total_sectors-1 is below the partition start");
  if (total - 258 > 0xFFFFFFFFu) return refuse_unrecognised("UDF partition length overflows u32");
  if (total - 1 > 0xFFFFFFFFu) return refuse_unrecognised("UDF backup AVDP LSN overflows u32");
  // The partition ends just before the backup anchor. For 1000 sectors the length is 742, blocks 0
  // to 741 are LSN 257 to 998, and the anchor is at 999.
  plan.partition_length = static_cast<std::uint32_t>(total - 258);
  plan.backup_anchor_lsn = static_cast<std::uint32_t>(total - 1);
  // Read after the last allocation, so that it covers the file entries too. build_bridge_iso9660
  // uses it to bound the continuation.
  plan.extra_blocks = alloc.spilled;
  return plan;
}

// Returns the sectors in order of construction, not of LSN. It does not look for collisions or for
// sectors past the volume end; build_bridge_iso9660 does that with the returned list.
std::expected<std::vector<BridgeSector>, FsError> emit_bridge_udf(const BridgeLayout& layout,
                                                                  const BridgePlan& plan) {
  const std::vector<Path> dirs = udf_directories(layout);
  const std::vector<std::size_t> files = udf_files(layout);
  // The three vectors are read by directory index below, so their sizes are settled before any
  // indexing.
  if (plan.dir_fe_blocks.size() != dirs.size() || plan.dir_data_blocks.size() != dirs.size() ||
      plan.dir_block_counts.size() != dirs.size()) {
    return refuse_unrecognised(fmt::format(
        "UDF placement has {} dir FE / {} dir data blocks / {} dir data lengths but the layout has {} directories",
        plan.dir_fe_blocks.size(), plan.dir_data_blocks.size(), plan.dir_block_counts.size(), dirs.size()));
  }
  if (plan.file_fe_blocks.size() != files.size()) {
    return refuse_unrecognised(fmt::format("UDF placement has {} file FE blocks but the layout has {} files",
                              plan.file_fe_blocks.size(), files.size()));
  }
  for (std::size_t f : files) {
    if (layout.entries[f].path.empty()) return refuse_unrecognised("UDF: file with empty path");
  }

  std::vector<BridgeSector> out;
  // Takes the result of a descriptor build directly, so an error stored in the writer ends the
  // whole emission. Shorter results are filled with zeros to a full sector.
  auto put = [&](std::uint64_t lsn, std::expected<Bytes, FsError> bytes) -> std::expected<void, FsError> {
    if (!bytes) return std::unexpected(std::move(bytes).error());
    bytes->resize(2048, 0);
    out.push_back({lsn, std::move(*bytes)});
    return {};
  };

  // Volume Recognition Sequence.
  const std::string_view vrs[3] = {"BEA01", "NSR02", "TEA01"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    Bytes s(2048, 0);
    // Byte 0 stays zero as the structure type, the five letters follow it, and byte 6 holds the
    // version. These sectors have no UDF tag and so bypass DescWriter.
    std::memcpy(s.data() + 1, vrs[i].data(), 5);
    s[6] = 1;
    out.push_back({plan.recognition_start + i, std::move(s)});
  }

  // Main and reserve Volume Descriptor Sequences.
  const std::string& label = layout.volume_label;
  // The two sequences have the same content but are built separately, because each tag records its
  // own LSN and the tag checksum changes with it.
  for (std::uint32_t s : {plan.main_vds_lsn, plan.reserve_vds_lsn}) {
    // No sequence number is written here, so this descriptor has 0; the following ones count 1, 2,
    // 3 and 4.
    DescWriter pvd;
    pvd.dstring(u::pvd::kVolumeIdentifier.offset, u::pvd::kVolumeIdentifier.length, label);
    pvd.u16(u::pvd::kVolumeSequenceNumber, 1);
    pvd.u16(u::pvd::kMaximumVolumeSequenceNumber, 1);
    pvd.u16(u::pvd::kInterchangeLevel, 1);
    pvd.u16(u::pvd::kMaximumInterchangeLevel, 1);
    pvd.u32(u::pvd::kCharacterSetList, 1);
    pvd.u32(u::pvd::kMaximumCharacterSetList, 1);
    pvd.dstring(u::pvd::kVolumeSetIdentifier.offset, u::pvd::kVolumeSetIdentifier.length, label);
    pvd.charspec(u::pvd::kDescriptorCharset);
    pvd.charspec(u::pvd::kExplanatoryCharset);
    pvd.timestamp(u::pvd::kRecordingTime);
    pvd.impl_id(u::pvd::kImplementation);
    VN_TRY(put(s, sector_of(std::move(pvd), kPrimaryVd, s, kVolumeDescriptorBody)));

    // The implementation use of the UDF logical volume information: its
    // character set, the volume identifier, then three lines of information.
    constexpr std::size_t kLvInfo = u::iuvd::kImplementationUse;
    constexpr std::size_t kLvInfoIdentifier = kLvInfo + 64;
    constexpr std::size_t kLvInfo1 = kLvInfoIdentifier + 128;
    DescWriter iuvd;
    iuvd.u32(u::kSequenceNumber, 1);
    iuvd.text(u::iuvd::kImplementation + u::group::kRegidIdentifier, "*UDF LV Info");
    iuvd.u16(u::iuvd::kImplementation + kDomainRevision, 0x0102);
    iuvd.u8(u::iuvd::kImplementation + kDomainFlags, 3);
    iuvd.charspec(kLvInfo);
    iuvd.dstring(kLvInfoIdentifier, 128, label);
    iuvd.text(kLvInfo1 + 1, "*Philips");
    VN_TRY(put(s + 1, sector_of(std::move(iuvd), kImplUseVd, s + 1, kVolumeDescriptorBody)));

    // The partition number is left at 0. The partition map in the logical volume descriptor and
    // the long descriptors refer to that same number, so a change must be made in all of them.
    DescWriter pd;
    pd.u32(u::kSequenceNumber, 2);
    pd.u16(u::pd::kFlags, 1);
    pd.text(u::pd::kContents + u::group::kRegidIdentifier, "+NSR02");
    pd.u32(u::pd::kAccessType, 1);
    pd.u32(u::pd::kStart, plan.partition_start);
    pd.u32(u::pd::kLength, plan.partition_length);
    pd.impl_id(u::pd::kImplementation);
    VN_TRY(put(s + 2, sector_of(std::move(pd), kPartitionVd, s + 2, kVolumeDescriptorBody)));

    // One type 1 partition map: type, length, volume sequence number, partition number.
    constexpr std::size_t kMap = u::lvd::kPartitionMaps;
    constexpr std::uint32_t kMapLength = 6;
    DescWriter lvd;
    lvd.u32(u::kSequenceNumber, 3);
    lvd.charspec(u::lvd::kDescriptorCharset);
    lvd.dstring(u::lvd::kIdentifier.offset, u::lvd::kIdentifier.length, label);
    lvd.u32(u::lvd::kBlockSize, 2048);
    lvd.domain_id(u::lvd::kDomain);
    // This is how a reader finds the file system: the contents use holds a descriptor for the File
    // Set Descriptor. Its 4096 bytes are the two blocks that were allocated together, the
    // descriptor and its terminator.
    lvd.long_ad(u::lvd::kContentsUse.offset, 4096, plan.fsd_block);
    lvd.u32(u::lvd::kMapTableLength, kMapLength);
    lvd.u32(u::lvd::kMapCount, 1);
    lvd.impl_id(u::lvd::kImplementation);
    // Again two sectors, the integrity descriptor and the terminator behind it.
    lvd.extent_ad(u::lvd::kIntegrity, 4096, plan.integrity_lsn);
    lvd.u8(kMap, 1);
    lvd.u8(kMap + 1, kMapLength);
    lvd.u16(kMap + 2, 1);
    lvd.u16(kMap + 4, 0);
    // The CRC ends with the last byte of the partition map, so its length has to grow if another
    // map is added.
    VN_TRY(put(s + 3, sector_of(std::move(lvd), kLogicalVd, s + 3, kMap + kMapLength - kTagBytes)));

    DescWriter usd;
    usd.u32(u::kSequenceNumber, 4);
    // No unallocated space is listed, so the CRC stops where the list of extents would begin.
    VN_TRY(put(s + 4, sector_of(std::move(usd), kUnallocatedSpace, s + 4, u::usd::kDescriptors - kTagBytes)));
    // The terminator is a tag over a zero body. It ends the sequence at its sixth sector; the
    // other ten of the sixteen reserved are not emitted.
    VN_TRY(put(s + 5, sector_of(DescWriter{}, kTerminating, s + 5, kVolumeDescriptorBody)));
  }

  // Logical Volume Integrity Sequence.
  if (files.size() > 0xFFFFFFFFu) return refuse_unrecognised("UDF LVID: too many files");
  if (dirs.size() > 0xFFFFFFFFu) return refuse_unrecognised("UDF LVID: too many directories");
  // One partition: its free space and size entries, then the UDF implementation
  // use (implementation identifier, file and directory counts, UDF revisions).
  constexpr std::size_t kFreeSpace = u::lvid::kTables;
  constexpr std::size_t kSize = kFreeSpace + 4;
  constexpr std::size_t kUse = kSize + 4;
  // The sum of the fields written below: 32 bytes of identifier, two 4-byte counts and three
  // 2-byte revisions, 32 + 8 + 6 = 46.
  constexpr std::uint32_t kUseLength = 46;
  DescWriter lvid;
  lvid.timestamp(u::lvid::kRecordingTime);
  lvid.u32(u::lvid::kType, 1);
  lvid.u64(u::lvid::kContentsUse, 16);  // the next unique id
  lvid.u32(u::lvid::kPartitions, 1);
  lvid.u32(u::lvid::kImplementationUseLength, kUseLength);
  // The volume is written complete, so no free space is recorded, and the size entry next to it is
  // the whole partition.
  lvid.u32(kFreeSpace, 0);
  lvid.u32(kSize, plan.partition_length);
  lvid.impl_id(kUse);
  lvid.u32(kUse + 32, static_cast<std::uint32_t>(files.size()));
  // The count includes the root, as `dirs` does, so a volume without subdirectories records 1.
  lvid.u32(kUse + 36, static_cast<std::uint32_t>(dirs.size()));
  lvid.u16(kUse + 40, 0x0102);
  lvid.u16(kUse + 42, 0x0102);
  lvid.u16(kUse + 44, 0x0102);
  VN_TRY(put(plan.integrity_lsn,
             sector_of(std::move(lvid), kIntegrity, plan.integrity_lsn, kUse + kUseLength - kTagBytes)));
  if (plan.integrity_lsn == 0xFFFFFFFFu) return refuse_unrecognised("UDF: LVID terminator LSN overflow");
  VN_TRY(put(plan.integrity_lsn + 1,
             sector_of(DescWriter{}, kTerminating, plan.integrity_lsn + 1, kVolumeDescriptorBody)));

  // Anchors: at LSN 256 and at the volume's last sector.
  for (std::uint32_t at : {plan.anchor_lsn, plan.backup_anchor_lsn}) {
    DescWriter avdp;
    // The extent is 16 sectors of 2048 bytes, the full reserved length of each sequence and not
    // just the six sectors in use.
    avdp.extent_ad(u::avdp::kMain, 32768, plan.main_vds_lsn);
    avdp.extent_ad(u::avdp::kReserve, 32768, plan.reserve_vds_lsn);
    VN_TRY(put(at, sector_of(std::move(avdp), kAnchor, at, kVolumeDescriptorBody)));
  }

  // File Set Descriptor and its terminator.
  if (plan.dir_fe_blocks.empty()) return refuse_unrecognised("UDF: no root directory FE block");
  // Descriptors inside the partition carry their block number in the tag but are stored by LSN.
  // Each call below therefore passes the LSN to `put` and the block to `sector_of`; block 1 is
  // stored at LSN 258.
  auto block_lsn = [&](std::uint32_t block) { return std::uint64_t{kPartitionStart} + block; };
  DescWriter fsd;
  fsd.timestamp(u::fsd::kRecordingTime);
  fsd.u16(u::fsd::kInterchangeLevel, 3);
  fsd.u16(u::fsd::kMaximumInterchangeLevel, 3);
  fsd.u32(u::fsd::kCharacterSetList, 1);
  fsd.u32(u::fsd::kMaximumCharacterSetList, 1);
  fsd.charspec(u::fsd::kVolumeCharset);
  fsd.dstring(u::fsd::kVolumeIdentifier.offset, u::fsd::kVolumeIdentifier.length, label);
  fsd.charspec(u::fsd::kFileSetCharset);
  fsd.dstring(u::fsd::kIdentifier.offset, u::fsd::kIdentifier.length, label);
  // Links the file set to the File Entry of the root, the first in the list. From there a reader
  // reaches the other directories through the ICB in each identifier descriptor.
  fsd.long_ad(u::fsd::kRoot, 2048, plan.dir_fe_blocks[0]);
  fsd.domain_id(u::fsd::kDomain);
  VN_TRY(put(block_lsn(plan.fsd_block), sector_of(std::move(fsd), kFileSet, plan.fsd_block, kVolumeDescriptorBody)));
  if (plan.fsd_block == 0xFFFFFFFFu) return refuse_unrecognised("UDF: FSD terminator block overflow");
  VN_TRY(put(block_lsn(plan.fsd_block) + 1,
             sector_of(DescWriter{}, kTerminating, plan.fsd_block + 1, kVolumeDescriptorBody)));

  // Directories: the FID stream, then the File Entry.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const Path& d = dirs[i];
    // The root keeps its own index, so its parent entry points back at itself.
    std::size_t parent = i;
    if (!d.empty()) {
      auto p = find_path(dirs, std::span(d).first(d.size() - 1));
      if (!p) return refuse_unrecognised("UDF: directory has no resolved parent");
      parent = *p;
    }
    const std::uint32_t data = plan.dir_data_blocks[i];
    Bytes stream;
    // Appends one entry and tags it with the block in which it starts. With data at block 4, an
    // entry at offset 2040 is tagged 4 although it runs on into the next block, and one at offset
    // 2048 is tagged 5. Unlike ISO records, these entries are packed across block boundaries.
    auto append_fid = [&](std::uint8_t characteristics, const std::string* name,
                          std::uint32_t icb) -> std::expected<void, FsError> {
      const std::uint64_t offset = stream.size();
      if (offset >= (std::uint64_t{1} << 43) || std::uint64_t{data} + offset / 2048 > 0xFFFFFFFFu) {
        return refuse_unrecognised("UDF FID tag location overflows");
      }
      VN_TRY_ASSIGN(Bytes fid, file_identifier(static_cast<std::uint32_t>(data + offset / 2048), characteristics,
                                               name, icb));
      stream.insert(stream.end(), fid.begin(), fid.end());
      return {};
    };
    // The parent entry has to come first and has no name. Its value combines the directory bit
    // 0x02, also used for subdirectories below, with the parent bit 0x08.
    VN_TRY(append_fid(0x0A, nullptr, plan.dir_fe_blocks[parent]));
    // Counts direct subdirectories for the link count and stops at 0xFFFF instead of wrapping. The
    // link count limits it once more before adding 1, so the sum still fits 16 bits.
    std::uint16_t subdirs = 0;
    for (std::size_t c : children_of(layout.entries, d)) {
      const BridgeEntry& e = layout.entries[c];
      std::uint32_t icb = 0;
      if (e.is_dir) {
        auto k = find_path(dirs, e.path);
        if (!k) return refuse_unrecognised("UDF: child dir not resolved");
        icb = plan.dir_fe_blocks[*k];
        if (subdirs < 0xFFFF) ++subdirs;
      } else {
        // Paths are unique, so the file with the child's path is the child itself.
        auto k = std::ranges::lower_bound(files, c);
        // `files` holds entry indices in ascending order, so the position found is also the index
        // into the plan's file blocks.
        if (k == files.end() || *k != c) return refuse_unrecognised("UDF: child file not resolved");
        icb = plan.file_fe_blocks[static_cast<std::size_t>(k - files.begin())];
      }
      // Entries follow the layout order, whereas the ISO records of the same directory are sorted.
      VN_TRY(append_fid(e.is_dir ? 0x02 : 0x00, &e.path.back(), icb));
    }
    const std::uint64_t blocks = std::max<std::uint64_t>(1, stream.size() / 2048 + (stream.size() % 2048 != 0));
    // The planner allocated exactly this many blocks. A larger stream would run into whatever was
    // placed behind it.
    if (blocks != plan.dir_block_counts[i]) {
      return refuse_unrecognised(fmt::format("UDF directory {}: its FIDs need {} block(s), the placement gives {}",
                                path_text(d), blocks, plan.dir_block_counts[i]));
    }
    // Must be read before the padding below, because the File Entry records the bytes in use and
    // not the padded size. The ISO side records whole sectors instead.
    const std::uint64_t stream_length = stream.size();
    stream.resize(static_cast<std::size_t>(blocks) * 2048, 0);
    for (std::uint64_t k = 0; k < blocks; ++k) {
      if (std::uint64_t{data} + k > 0xFFFFFFFFu) return refuse_unrecognised("UDF directory block overflows");
      const auto first = stream.begin() + static_cast<std::ptrdiff_t>(k * 2048);
      out.push_back({block_lsn(data) + k, Bytes(first, first + 2048)});
    }
    // A directory is identified by the FID in its parent and by the parent
    // entry of each subdirectory: its link count is 1 + its subdirectories.
    const auto links = static_cast<std::uint16_t>(1 + std::min<std::uint16_t>(subdirs, 0xFFFE));
    VN_TRY(put(block_lsn(plan.dir_fe_blocks[i]),
               file_entry(plan.dir_fe_blocks[i], true, links, data, stream_length)));
  }

  // Files: one File Entry each, naming sectors the disc build lays out.
  for (std::size_t k = 0; k < files.size(); ++k) {
    const BridgeEntry& e = layout.entries[files[k]];
    // Applies to empty files as well. Without it the subtraction below would wrap to a huge block
    // number. A file at LSN 600 starts at block 343.
    if (e.start_lsn < kPartitionStart) {
      return refuse_unrecognised(fmt::format("UDF: file {} audio LSN {} is below the partition start {}", e.path.back(),
                                e.start_lsn, kPartitionStart));
    }
    // Only the File Entry is produced, and it refers to the same sectors as the ISO record of the
    // file. The link count is 1, as each file is named by one directory entry.
    VN_TRY(put(block_lsn(plan.file_fe_blocks[k]),
               file_entry(plan.file_fe_blocks[k], false, 1, e.start_lsn - kPartitionStart, e.length_bytes)));
  }
  return out;
}

}  // namespace sacd::bridge

/*
 * Turns a bridge layout into the metadata sectors of a volume readable as both ISO 9660 and UDF.
 * The UDF planner runs first and fixes the position of every structure; this code checks that
 * placement, then encodes the directory extents, both path tables, the volume descriptor and its
 * terminator at the planned LSNs. Directories are encoded twice, once to learn their lengths and
 * once to write them. The UDF sectors are generated last and checked against the ISO ones before
 * the two lists are joined, so a refusal at any stage yields no sectors at all.
 */
#include "sacd/fs/build/iso9660.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "sacd/fs/iso9660_fields.h"
#include "../fs_refuse.h"

namespace sacd::bridge {

namespace {

namespace pvd_at = iso9660_fields::pvd;
namespace record_at = iso9660_fields::record;
namespace path_at = iso9660_fields::path_record;

constexpr std::uint32_t kIsoWindowFirst = 21;
// These bytes equal the date array in encode_directory_extent, so the root record inside the
// volume descriptor and the root's own "." record carry the same date. Change both together.
constexpr std::uint8_t kRecordDate[7] = {104, 4, 7, 16, 47, 21, 4};

// ISO 9660 stores many numbers twice, little-endian first and big-endian right behind, so the
// field takes 8 bytes here and 4 in the 16-bit variant. A block size of 2048 through put_both16
// becomes 00 08 08 00.
void put_both32(std::uint8_t* p, std::uint32_t v) {
  raw::put_u32le(p, v);
  raw::put_u32be(p + 4, v);
}
void put_both16(std::uint8_t* p, std::uint16_t v) {
  raw::put_u16le(p, v);
  raw::put_u16be(p + 2, v);
}

// One path table, type L (little-endian) or type M (big-endian).
std::expected<Bytes, FsError> path_table(std::span<const IsoDirectory> dirs, bool big_endian) {
  // Records follow the order of `dirs`, because a parent number is the 1-based position of a
  // record in this table. Both byte orders come from the same loop, so the two tables have equal
  // length and differ only in how the extent and the parent number are stored.
  Bytes out;
  for (const IsoDirectory& d : dirs) {
    // The root has no name and is recorded with a single zero byte as its identifier, so its
    // length byte is 1 and not 0.
    Bytes id{0x00};
    if (!d.path.empty()) {
      id = map_iso_bytes(d.path.back());
      if (id.empty() || id.size() > 255) {
        return refuse_unrecognised(fmt::format("ISO9660 path table identifier length {} out of range", id.size()));
      }
    }
    const std::size_t at = out.size();
    // An odd identifier gets one zero byte behind it to keep the next record on an even offset. A
    // 5-byte name takes 6 bytes here, while the length byte still says 5.
    out.resize(at + iso9660_fields::kPathTableRecordFixed + id.size() + (id.size() % 2), 0);
    std::uint8_t* p = out.data() + at;
    p[path_at::kIdentifierLength] = static_cast<std::uint8_t>(id.size());
    if (big_endian) {
      raw::put_u32be(p + path_at::kExtent, d.extent_lsn);
      raw::put_u16be(p + path_at::kParent, d.parent);
    } else {
      raw::put_u32le(p + path_at::kExtent, d.extent_lsn);
      raw::put_u16le(p + path_at::kParent, d.parent);
    }
    std::memcpy(p + path_at::kIdentifier, id.data(), id.size());
    if (out.size() > 0xFFFFFFFFu) return refuse_unrecognised("path table exceeds u32 bytes");
  }
  return out;
}

// Fills one 2048-byte sector that starts as zeros, so a field not written below is recorded as
// zero. `root_length` is the padded extent length in bytes, whereas `path_table_size` is the
// unpadded table length.
std::expected<Bytes, FsError> primary_volume_descriptor(const BridgeLayout& layout, const IsoDirectory& root,
                                                        std::uint64_t root_length, std::uint32_t path_table_size,
                                                        std::uint32_t l_lsn, std::uint32_t m_lsn) {
  // Both 64-bit values are narrowed to 32 bits further down; these checks come first so that the
  // casts cannot drop high bits.
  if (layout.total_sectors > 0xFFFFFFFFu) return refuse_unrecognised("total_sectors exceeds u32 (>2TiB image)");
  if (root_length > 0xFFFFFFFFu) {
    return refuse_unrecognised(fmt::format("ISO9660 single-extent data length {} exceeds u32 (multi-extent unsupported)",
                              root_length));
  }
  Bytes s(2048, 0);
  std::uint8_t* p = s.data();
  auto blanks = [&](std::size_t at, std::size_t n) { std::memset(p + at, ' ', n); };
  p[pvd_at::kType] = 1;
  std::memcpy(p + pvd_at::kStandardIdentifier, "CD001", 5);
  p[pvd_at::kVersion] = 1;
  blanks(pvd_at::kSystemIdentifier.offset, pvd_at::kSystemIdentifier.length);
  blanks(pvd_at::kVolumeIdentifier.offset, pvd_at::kVolumeIdentifier.length);
  Bytes volume_id = map_iso_bytes(layout.volume_label);
  // The field was filled with spaces just before, so a short label stays space-padded and a long
  // one is cut at the field length without an error. The label "Disc 1" is recorded as DISC_1.
  std::copy_n(volume_id.begin(), std::min<std::size_t>(volume_id.size(), pvd_at::kVolumeIdentifier.length),
              p + pvd_at::kVolumeIdentifier.offset);
  put_both32(p + pvd_at::kSpaceSize, static_cast<std::uint32_t>(layout.total_sectors));
  put_both16(p + pvd_at::kSetSize, 1);
  put_both16(p + pvd_at::kSequenceNumber, 1);
  put_both16(p + pvd_at::kBlockSize, 2048);
  put_both32(p + pvd_at::kPathTableSize, path_table_size);
  // Unlike the other numbers, each table location is stored in one byte order only, the same order
  // as the table it points to.
  raw::put_u32le(p + pvd_at::kTypeL, l_lsn);
  raw::put_u32be(p + pvd_at::kTypeM, m_lsn);
  std::uint8_t* r = p + pvd_at::kRootRecord;
  // The root record is embedded here with a one-byte identifier. That byte is zero and is already
  // there from the zeroed buffer, which is why only its length is written.
  r[record_at::kLength] = static_cast<std::uint8_t>(iso9660_fields::kDirectoryRecordFixed + 1);
  put_both32(r + record_at::kExtent, root.extent_lsn);
  put_both32(r + record_at::kDataLength, static_cast<std::uint32_t>(root_length));
  std::memcpy(r + record_at::kDate, kRecordDate, 7);
  r[record_at::kFlags] = iso9660_fields::kFlagDirectory;
  put_both16(r + record_at::kSequenceNumber, 1);
  r[record_at::kIdentifierLength] = 1;
  blanks(pvd_at::kIdentifiersFirst, pvd_at::kIdentifiersEnd - pvd_at::kIdentifiersFirst);
  // The date is sixteen ASCII digits followed by one binary zone byte, so the zone needs its own
  // write. Expiration and effective dates below use sixteen '0' digits and keep a zero zone byte,
  // the ISO 9660 form of an unspecified date.
  std::memcpy(p + pvd_at::kCreation, "2004040716472100", 16);
  p[pvd_at::kCreation + pvd_at::kDateZone] = 4;
  std::memcpy(p + pvd_at::kModification, "2004040716472100", 16);
  p[pvd_at::kModification + pvd_at::kDateZone] = 4;
  std::memcpy(p + pvd_at::kExpiration, "0000000000000000", 16);
  std::memcpy(p + pvd_at::kEffective, "0000000000000000", 16);
  p[pvd_at::kStructureVersion] = 1;
  return s;
}

}  // namespace

// The result is in order of construction, not of LSN: directory extents, L table, M table, LSN 16,
// LSN 17, then the UDF sectors. Each element holds its own LSN and a full 2048 bytes.
std::expected<std::vector<BridgeSector>, FsError> build_bridge_iso9660(const BridgeLayout& layout,
                                                                       std::uint64_t extra_area_start) {
  VN_TRY(validate_bridge_layout(layout));
  VN_TRY_ASSIGN(const BridgePlan plan, build_bridge_udf(layout, extra_area_start));

  // The plan must agree with the layout.
  const std::size_t n = 1 + static_cast<std::size_t>(std::ranges::count_if(
                                layout.entries, [](const BridgeEntry& e) { return e.is_dir; }));
  if (plan.iso_dir_lsns.size() != n) {
    return refuse_unrecognised(fmt::format("ISO9660 placement has {} directory extent(s) but the layout has {} directories",
                              plan.iso_dir_lsns.size(), n));
  }
  if (plan.iso_dir_sectors.size() != n) {
    return refuse_unrecognised(fmt::format(
        "ISO9660 placement gives {} directory extent length(s) but the layout has {} directories",
        plan.iso_dir_sectors.size(), n));
  }
  // A zero length must be refused before the end is computed, since the end is the start plus the
  // length minus one. The sum is done in 64 bits: an extent at 0xFFFFFFFF passes with one sector
  // and is refused with two.
  for (std::size_t i = 0; i < n; ++i) {
    if (plan.iso_dir_sectors[i] == 0) {
      return refuse_unrecognised(fmt::format(
          "ISO9660 placement gives directory extent {} zero sectors; a directory holds at least its \".\" and "
          "\"..\" records",
          i));
    }
    if (std::uint64_t{plan.iso_dir_lsns[i]} + plan.iso_dir_sectors[i] - 1 > 0xFFFFFFFFu) {
      return refuse_unrecognised(fmt::format("ISO9660 placement: a directory extent at LSN {} of {} sectors passes LSN u32::MAX",
                                plan.iso_dir_lsns[i], plan.iso_dir_sectors[i]));
    }
  }

  // Every metadata sector inside the window, none used twice.
  std::set<std::uint64_t> used;
  // Records an LSN as taken and fails if it lies outside the window or was taken before. It is
  // called for every sector of an extent and not just the first, so partly overlapping extents are
  // caught too.
  auto claim = [&](std::uint64_t lsn, std::string_view what) -> std::expected<void, FsError> {
    if (lsn < kIsoWindowFirst || lsn > kFsAreaLast) {
      return refuse_unrecognised(fmt::format(
          "ISO9660 placement puts the {} at LSN {}, outside the assignable FS Area window (LSN {}..={}); LSN 16/17 "
          "hold the PVD and the terminator, 18..20 the UDF recognition sequence, and anything past {} is audio",
          what, lsn, kIsoWindowFirst, kFsAreaLast, kFsAreaLast));
    }
    if (!used.insert(lsn).second) {
      return refuse_unrecognised(fmt::format(
          "ISO9660 placement uses LSN {} twice (the {} collides with an earlier metadata sector); one of the two "
          "sectors would silently overwrite the other",
          lsn, what));
    }
    return {};
  };
  VN_TRY(claim(plan.l_path_table_lsn, "L path table"));
  VN_TRY(claim(plan.m_path_table_lsn, "M path table"));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t k = 0; k < plan.iso_dir_sectors[i]; ++k) {
      VN_TRY(claim(std::uint64_t{plan.iso_dir_lsns[i]} + k, "directory extent"));
    }
  }

  // The earlier count check guarantees one LSN per directory here. The list begins with the root
  // and then follows the layout, so index i means the same directory in `dirs`, `lengths` and the
  // plan's vectors.
  VN_TRY_ASSIGN(const auto dirs, build_directory_list(layout.entries, plan.iso_dir_lsns));

  // Sizing pass: the records' sizes do not depend on the data lengths.
  std::vector<std::uint64_t> lengths;
  // A second pass is needed because a directory's records hold the lengths of its parent and its
  // subdirectories, and those subdirectories come later in the list. All lengths must be known
  // before the first extent can be written.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    VN_TRY_ASSIGN(auto records, directory_records(dirs, layout.entries, i, std::nullopt));
    VN_TRY_ASSIGN(Bytes body, encode_directory_extent(records));
    VN_TRY_ASSIGN(std::uint32_t sectors, directory_body_sectors(body.size()));
    if (i >= plan.iso_dir_sectors.size()) return refuse_unrecognised("missing directory extent length");
    // The planner sized the extents with the same record code, so a difference means that plan and
    // layout do not belong together. Writing on would overrun the extent or leave stray sectors
    // behind it.
    if (sectors != plan.iso_dir_sectors[i]) {
      return refuse_unrecognised(fmt::format("ISO9660 directory {}: its records need {} sector(s), the placement gives {}",
                                path_text(dirs[i].path), sectors, plan.iso_dir_sectors[i]));
    }
    // The recorded length is whole sectors, not the bytes in use: a directory with 200 bytes of
    // records is listed as 2048.
    lengths.push_back(std::uint64_t{sectors} * 2048);
  }

  std::vector<BridgeSector> out;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    VN_TRY_ASSIGN(auto records, directory_records(dirs, layout.entries, i, lengths));
    VN_TRY_ASSIGN(Bytes body, encode_directory_extent(records));
    if (body.size() > lengths[i]) return refuse_unrecognised("directory body exceeds its extent");
    // Zero padding up to the whole extent makes the slices below exact: sector k takes bytes k *
    // 2048 up to (k + 1) * 2048, and the last slice ends at the end of the body.
    body.resize(static_cast<std::size_t>(lengths[i]), 0);
    for (std::uint32_t k = 0; k < plan.iso_dir_sectors[i]; ++k) {
      const auto first = body.begin() + static_cast<std::ptrdiff_t>(std::size_t{k} * 2048);
      out.push_back({std::uint64_t{dirs[i].extent_lsn} + k, Bytes(first, first + 2048)});
    }
  }

  VN_TRY_ASSIGN(Bytes l_table, path_table(dirs, false));
  VN_TRY_ASSIGN(Bytes m_table, path_table(dirs, true));
  if (l_table.size() != m_table.size()) return refuse_unrecognised("L and M path tables differ in size (internal error)");
  // The plan holds one LSN for each table and only that sector was claimed, so a longer table has
  // no room to continue.
  if (l_table.size() > 2048) return refuse_unrecognised("ISO9660 path table exceeds one sector (unsupported for the bridge)");
  // The recorded size is the table's own length, without the sector padding.
  const auto path_table_size = static_cast<std::uint32_t>(l_table.size());
  l_table.resize(2048, 0);
  m_table.resize(2048, 0);
  out.push_back({plan.l_path_table_lsn, std::move(l_table)});
  out.push_back({plan.m_path_table_lsn, std::move(m_table)});

  if (dirs.empty()) return refuse_unrecognised("no root directory resolved");
  // Entry 0 is the root in both `dirs` and `lengths`. The descriptor can be built only now,
  // because it needs the root's length and the path table size.
  VN_TRY_ASSIGN(Bytes pvd, primary_volume_descriptor(layout, dirs[0], lengths[0],
                                                     path_table_size, plan.l_path_table_lsn,
                                                     plan.m_path_table_lsn));
  out.push_back({16, std::move(pvd)});
  Bytes terminator(2048, 0);
  terminator[pvd_at::kType] = 255;
  std::memcpy(terminator.data() + pvd_at::kStandardIdentifier, "CD001", 5);
  terminator[pvd_at::kVersion] = 1;
  out.push_back({17, std::move(terminator)});
  // Marks how many sectors belong to ISO 9660; the collision check below reads exactly this
  // leading part of `out`.
  const std::size_t iso_count = out.size();

  VN_TRY_ASSIGN(auto udf, emit_bridge_udf(layout, plan));

  // Final checks: UDF sectors in the head window, the backup anchor, or the
  // Extra Data Area continuation; never on an ISO 9660 sector.
  const std::uint64_t e = plan.extra_area_start;
  const std::uint64_t u = plan.extra_blocks;
  const std::uint64_t b = plan.backup_anchor_lsn;
  // The continuation covers e up to but not including e + u. With e = 1000 and u = 3 it uses 1000
  // to 1002, so a backup anchor at 1003 is accepted and one at 1002 is refused.
  if (u > 0 && e + u > b) {
    return refuse_unrecognised(fmt::format(
        "bridge: the Extra Data Area continuation (LSN {}..{}) runs into the backup AVDP at LSN {} - the image is "
        "too short for its file system",
        e, e + u, b));
  }
  std::set<std::uint64_t> iso_lsns;
  for (std::size_t i = 0; i < iso_count; ++i) iso_lsns.insert(out[i].lsn);
  for (const BridgeSector& s : udf) {
    const bool in_tail = u > 0 && s.lsn >= e && s.lsn < e + u;
    if (s.lsn > kFsAreaLast && s.lsn != b && !in_tail) {
      return refuse_unrecognised(fmt::format(
          "bridge: UDF metadata sector LSN {} is past the FS Area (0..={}) and outside the Extra Data Area "
          "continuation",
          s.lsn, kFsAreaLast));
    }
    if (iso_lsns.contains(s.lsn)) {
      return refuse_unrecognised(fmt::format("bridge: UDF metadata sector LSN {} collides with an ISO 9660 metadata sector", s.lsn));
    }
  }
  // A volume too small for its own structures would put a sector behind its
  // end or two sectors on one LSN (the File Set Descriptor's terminator on the
  // backup anchor); neither may be handed to the disc build.
  std::set<std::uint64_t> udf_lsns;
  for (const BridgeSector& s : udf) {
    // The layout was refused earlier if it had zero sectors, so the subtraction in the message
    // cannot wrap. The last usable LSN is total_sectors - 1, which is also where the backup anchor
    // sits.
    if (s.lsn >= layout.total_sectors) {
      return refuse_unrecognised(fmt::format("bridge: UDF metadata sector LSN {} lies past the volume's last LSN {}", s.lsn,
                                layout.total_sectors - 1));
    }
    if (!udf_lsns.insert(s.lsn).second) {
      return refuse_unrecognised(fmt::format("bridge: two UDF metadata sectors target LSN {}", s.lsn));
    }
  }
  // Moves the sector buffers over instead of copying them; `udf` must not be read after this.
  out.insert(out.end(), std::make_move_iterator(udf.begin()), std::make_move_iterator(udf.end()));
  return out;
}

}  // namespace sacd::bridge

/*
 * Gives each sector in an inclusive LSN range a name. build_sector_map first collects the extents
 * that the ISO 9660 Primary Volume Descriptor and its type L path table point to, then reads the
 * range one sector at a time. A sector is named by its own bytes where they are recognised, and
 * otherwise by the extent that holds it. ExtentSweep keeps its place between lookups, so sectors
 * must be named in ascending order. A failed read inside the range fails the whole map.
 */
#include "sacd/fs/sector_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
#include <set>

#include <fmt/format.h>

#include "sacd/base/all_zero.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf_tag.h"

namespace sacd {
namespace {

constexpr std::uint64_t kMaxPathTableBytes = 1'048'576;
constexpr std::size_t kMaxDirectories = 4096;

constexpr std::string_view kZeroSection = "SACD §2.2.1 / unused";
constexpr std::string_view kRootDirectory = "ISO9660 root directory";
constexpr std::string_view kDirectory = "ISO9660 directory";

// Zero bytes still count as one sector, so an extent always covers its first sector: 0 and 2048
// give 1, 2049 gives 2.
std::uint64_t sectors_for(std::uint64_t bytes) { return bytes == 0 ? 1 : (bytes + kFsSector - 1) / kFsSector; }

struct VolumeDescriptorName {
  std::string_view name;
  std::string_view section;
};
VolumeDescriptorName iso_descriptor_name(std::uint8_t type) {
  switch (type) {
    case 255: return {"ISO9660 Volume Descriptor Set Terminator", "ECMA-119 2nd ed. §8.3 / 6th ed. §9.3"};
    case 0: return {"ISO9660 Boot Record", "ECMA-119 2nd ed. §8.2 / 6th ed. §9.2"};
    case 1: return {"ISO9660 Primary Volume Descriptor", "ECMA-119 2nd ed. §8.4 / 6th ed. §9.4"};
    case 2: return {"ISO9660 Supplementary Volume Descriptor", "ECMA-119 2nd ed. §8.5 / 6th ed. §9.5"};
    case 3: return {"ISO9660 Volume Partition Descriptor", "ECMA-119 2nd ed. §8.6 / 6th ed. §9.6"};
    default: return {"ISO9660 Volume Descriptor (reserved type)", "ECMA-119 2nd ed. §8.1 / 6th ed. §9.1"};
  }
}

constexpr std::array<std::string_view, 5> kStructureIdentifiers = {"BEA01", "NSR02", "NSR03", "TEA01", "CDW02"};

// The directories of a type L path table: each record's extent, sized by the
// data length of the first directory record found there.
void append_path_table_directories(const ByteSource& source, const Iso9660Pvd& pvd, std::vector<NamedExtent>& out) {
  if (pvd.type_l_path_table == 0 || pvd.path_table_size == 0) return;
  const std::uint64_t want = std::min<std::uint64_t>(pvd.path_table_size, kMaxPathTableBytes);
  const auto table = source.read_at(std::uint64_t(pvd.type_l_path_table) * kFsSector, want);
  // Eight bytes are the fixed part of a record. The loop needs offset + 8 to stay within the
  // table, which holds from here and is checked again after each step.
  if (!table || table->size() < 8) return;
  const Bytes& t = *table;
  std::array<std::uint8_t, kFsSector> sector{};
  std::size_t taken = 0;
  std::size_t offset = 0;
  while (taken < kMaxDirectories) {
    const std::uint8_t len_di = t[offset];
    if (len_di == 0) break;
    const std::uint32_t location = raw::u32le(t.data() + offset + 2);
    if (location != 0) {
      // One sector is the fallback when the directory can't be read or its first record is
      // implausible, so its start still gets a name.
      std::uint64_t sectors = 1;
      if (source.read_into(std::uint64_t(location) * kFsSector, sector)) {
        const std::uint32_t data_length = raw::u32le(sector.data() + 10);
        // A directory record takes at least 34 bytes: 33 fixed ones and an identifier of one byte
        // or more.
        if (sector[0] >= 34 && data_length != 0) sectors = sectors_for(data_length);
      }
      out.push_back({kDirectory, location, sectors, "ECMA-119 2nd ed. §6.8.1 / 6th ed. §7.8.1"});
      ++taken;
    }
    // Records are padded to an even length: an identifier of 1 byte gives 8 + 1 + 1 = 10, one of 6
    // bytes gives 14.
    offset += 8 + std::size_t(len_di) + (len_di & 1u);
    if (offset + 8 > t.size()) break;
  }
}

// Answers "the first extent in list order that holds this LSN" for LSNs asked
// in ascending order, in logarithmic time per LSN however many extents overlap.
class ExtentSweep {
 public:
  explicit ExtentSweep(const std::vector<NamedExtent>& extents) : extents_(extents) {
    by_start_.resize(extents.size());
    for (std::size_t i = 0; i < extents.size(); ++i) by_start_[i] = i;
    std::stable_sort(by_start_.begin(), by_start_.end(),
                     [&](std::size_t a, std::size_t b) { return extents[a].first_lsn < extents[b].first_lsn; });
  }

  // Admits extents that have started, retires those that have ended, then takes the lowest list
  // index still active. With extent 0 covering [10, 12) and extent 1 covering [8, 20), LSN 9 gives
  // extent 1, LSN 10 gives extent 0 and LSN 12 gives extent 1 again. LSNs may be skipped but must
  // not go back.
  const NamedExtent* at(std::uint64_t lsn) {
    while (next_ < by_start_.size() && extents_[by_start_[next_]].first_lsn <= lsn) {
      const std::size_t i = by_start_[next_++];
      const NamedExtent& e = extents_[i];
      // Saturates, so that an end past the 64-bit range doesn't wrap to a small LSN.
      const std::uint64_t end = e.sectors > std::numeric_limits<std::uint64_t>::max() - e.first_lsn
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : e.first_lsn + e.sectors;
      if (end <= lsn) continue;
      active_.insert(i);
      ends_.push({end, i});
    }
    while (!ends_.empty() && ends_.top().first <= lsn) {
      active_.erase(ends_.top().second);
      ends_.pop();
    }
    return active_.empty() ? nullptr : &extents_[*active_.begin()];
  }

 private:
  using End = std::pair<std::uint64_t, std::size_t>;
  // Held by reference: the vector must outlive the sweep and stay unchanged, as at() returns
  // pointers into it.
  const std::vector<NamedExtent>& extents_;
  std::vector<std::size_t> by_start_;
  std::size_t next_ = 0;
  std::set<std::size_t> active_;
  std::priority_queue<End, std::vector<End>, std::greater<End>> ends_;
};

SectorName name_sector(const std::array<std::uint8_t, kFsSector>& s, std::uint64_t lsn, ExtentSweep& extents) {
  if (is_all_zero(s))
    return {"zero", kZeroSection, lsn, SectorNameKind::Zero};
  const std::string_view id(reinterpret_cast<const char*>(s.data() + 1), 5);
  if (id == "CD001") {
    const VolumeDescriptorName n = iso_descriptor_name(s[0]);
    return {std::string(n.name), n.section, lsn, SectorNameKind::Iso9660};
  }
  if (std::find(kStructureIdentifiers.begin(), kStructureIdentifiers.end(), id) != kStructureIdentifiers.end())
    return {fmt::format("UDF Volume Structure Descriptor \"{}\"", id), "ECMA-167 §2/9.1", lsn, SectorNameKind::Udf};
  if (udf_tag::checksum_ok(s.data())) {
    // A valid checksum with an unknown tag identifier is not enough for a name; such a sector
    // falls through to the extents.
    if (const auto tag = udf_tag_name(raw::u16le(s.data())))
      return {fmt::format("UDF {} (tag_location {})", tag->name, raw::u32le(s.data() + 12)), tag->section, lsn,
              SectorNameKind::Udf};
  }
  if (const NamedExtent* e = extents.at(lsn)) return {std::string(e->name), e->section, lsn, SectorNameKind::Iso9660};
  std::string hex;
  for (std::size_t i = 0; i < 16; ++i) hex += fmt::format("{:02x}", s[i]);
  return {fmt::format("UNNAMED (first 16 bytes {})", hex), "-", lsn, SectorNameKind::Unnamed};
}

}  // namespace

std::vector<NamedExtent> iso9660_named_extents(const ByteSource& source) {
  std::vector<NamedExtent> extents;
  const auto pvd = read_iso9660_pvd(source);
  if (!pvd) return extents;
  const std::uint64_t table_sectors = sectors_for(pvd->path_table_size);
  const NamedExtent candidates[] = {
      {"ISO9660 type L Path Table", pvd->type_l_path_table, table_sectors,
       "ECMA-119 2nd ed. §8.4.14 / 6th ed. §9.4.15"},
      {"ISO9660 optional type L Path Table", pvd->optional_type_l_path_table, table_sectors,
       "ECMA-119 2nd ed. §8.4.15 / 6th ed. §9.4.16"},
      {"ISO9660 type M Path Table", pvd->type_m_path_table, table_sectors,
       "ECMA-119 2nd ed. §8.4.16 / 6th ed. §9.4.17"},
      {"ISO9660 optional type M Path Table", pvd->optional_type_m_path_table, table_sectors,
       "ECMA-119 2nd ed. §8.4.17 / 6th ed. §9.4.18"},
      {kRootDirectory, raw::u32le(pvd->root_record.data() + 2), sectors_for(raw::u32le(pvd->root_record.data() + 10)),
       "ECMA-119 2nd ed. §8.4.18 / 6th ed. §9.4.19"},
  };
  // LSN 0 marks a table that is not recorded. The order of the candidates matters, because the
  // earlier of two overlapping extents gives the name.
  for (const NamedExtent& c : candidates)
    if (c.first_lsn != 0) extents.push_back(c);
  // Appended last, so the root directory, which the path table lists too, keeps its own name.
  append_path_table_directories(source, *pvd, extents);
  return extents;
}

std::expected<std::vector<SectorName>, FsError> build_sector_map(const ByteSource& source, std::uint64_t first,
                                                                 std::uint64_t last) {
  std::vector<SectorName> map;
  if (first > last) return map;
  const std::vector<NamedExtent> extents = iso9660_named_extents(source);
  ExtentSweep sweep(extents);
  std::array<std::uint8_t, kFsSector> sector{};
  // The exit test sits at the bottom, before the increment, so the range includes last and lsn
  // can't wrap.
  for (std::uint64_t lsn = first;; ++lsn) {
    // Beyond this LSN the byte offset lsn * kFsSector would overflow 64 bits.
    if (lsn > std::numeric_limits<std::uint64_t>::max() / kFsSector)
      return std::unexpected(fs_error::Truncated{std::numeric_limits<std::uint64_t>::max(), kFsSector, 0});
    if (auto r = source.read_into(lsn * kFsSector, sector); !r) return std::unexpected(r.error());
    map.push_back(name_sector(sector, lsn, sweep));
    if (lsn == last) break;
  }
  return map;
}

// Turns a failed map into an empty one; the caller can no longer tell it from an empty range.
std::vector<SectorName> sector_map_or_empty(std::expected<std::vector<SectorName>, FsError> map) {
  return map ? std::move(*map) : std::vector<SectorName>{};
}

}  // namespace sacd

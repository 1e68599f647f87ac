/*
 * Reads an ISO 9660 volume into a flat list of files with their extents. The volume descriptor
 * supplies the block size and the raw root record; the root record gives the first directory
 * extent, and a recursive walk descends from there, parsing one directory record at a time. The
 * walk shares one inventory, one set of products and one WalkTotals across all levels, which is
 * how cycles and oversized trees are caught. Malformed structure is refused rather than repaired.
 * file_span reduces a file's extents to sector runs for comparison.
 */
#include "sacd/fs/iso9660.h"

#include <cstring>

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"
#include "sacd/base/utf8.h"
#include "sacd/fs/iso9660_fields.h"
#include "fs_refuse.h"

namespace sacd {

namespace {

namespace pvd_at = iso9660_fields::pvd;
namespace record_at = iso9660_fields::record;

// Rounds up, so kFsSector + 1 bytes need 2 sectors and 0 bytes need none. The length is widened
// first because adding to a value near 2^32 would wrap in 32 bits.
std::uint64_t ceil_sectors(std::uint32_t length) { return (std::uint64_t{length} + kFsSector - 1) / kFsSector; }

std::string chain_error(const std::string& path, std::size_t extents) {
  return fmt::format(
      "ISO9660 file {}: multi-extent chain ends after {} extent(s) with the Multi-extent flag still set - no final "
      "directory record",
      path, extents);
}

}  // namespace

std::string FileSpan::debug() const {
  std::vector<std::string> forms;
  forms.reserve(runs.size());
  for (const auto& [start, count] : runs) forms.push_back(fmt::format("({}, {})", start, count));
  return DebugStruct("FileSpan").num("start_lsn", start_lsn).num("sectors", sectors).raw("runs", debug_list(forms)).finish();
}

// Returns nullopt only when there are no extents at all. Extents that are all of length zero still
// give a span, with 0 sectors and no runs.
std::optional<FileSpan> file_span(const std::vector<FileExtent>& extents) {
  if (extents.empty()) return std::nullopt;
  FileSpan span;
  span.start_lsn = extents.front().start;
  for (const FileExtent& e : extents) {
    if (e.length == 0) continue;
    const std::uint64_t n = ceil_sectors(e.length);
    span.sectors += n;
    // An extent that begins where the last run ends extends it: run (100, 4) followed by a
    // 2-sector extent at 104 becomes (100, 6). Anything else opens a new run, so the order of
    // extents is kept.
    if (!span.runs.empty() && std::uint64_t{span.runs.back().first} + span.runs.back().second == e.start) {
      span.runs.back().second += n;
    } else {
      span.runs.emplace_back(e.start, n);
    }
  }
  return span;
}

// Charges a directory's declared size before its records are read. The total spans the whole walk,
// so many directories that each pass their own limit still cannot add up without bound.
std::expected<void, FsError> WalkTotals::enter_directory(std::string_view file_system, std::uint64_t bytes) {
  directory_bytes += bytes;  // each addend is below 2^32 per directory; the sum stops near the cap
  if (directory_bytes > kMaxWalkBytes) {
    return refuse_unrecognised(fmt::format("{} directory tree exceeds {} bytes of directory data in total (malformed or hostile "
                              "image)",
                              file_system, kMaxWalkBytes));
  }
  return {};
}

// Bounds the memory spent on stored names, which can outgrow the directory data because each path
// repeats all of its parents.
std::expected<void, FsError> WalkTotals::store_text(std::uint64_t bytes) {
  text_bytes += bytes;
  if (text_bytes > kMaxWalkBytes) {
    return refuse_unrecognised(fmt::format(
        "file-system walk exceeds {} bytes of path and label text (malformed or hostile image)", kMaxWalkBytes));
  }
  return {};
}

std::expected<Iso9660Pvd, FsError> read_iso9660_pvd(const ByteSource& source) {
  VN_TRY_ASSIGN(const Bytes s, source.read_at(kIsoPvdOffset, kFsSector));
  const ByteView v(s);
  if (v[pvd_at::kType] != 1 || std::memcmp(v.data() + pvd_at::kStandardIdentifier, "CD001", 5) != 0) {
    return refuse_unrecognised("logical sector 16 is not an ISO9660 Primary Volume Descriptor (type 1 / CD001)");
  }
  Iso9660Pvd pvd;
  std::string id = utf8_lossy(v.subspan(pvd_at::kVolumeIdentifier.offset, pvd_at::kVolumeIdentifier.length));
  while (!id.empty() && id.back() == ' ') id.pop_back();
  pvd.volume_id = std::move(id);
  pvd.volume_space_size = raw::u32le(v.data() + pvd_at::kSpaceSize);
  pvd.logical_block_size = raw::u16le(v.data() + pvd_at::kBlockSize);
  pvd.path_table_size = raw::u32le(v.data() + pvd_at::kPathTableSize);
  pvd.type_l_path_table = raw::u32le(v.data() + pvd_at::kTypeL);
  pvd.optional_type_l_path_table = raw::u32le(v.data() + pvd_at::kOptionalTypeL);
  // Type M path tables are recorded big-endian, as are the fields that locate them, unlike the
  // type L pair above.
  pvd.type_m_path_table = raw::u32be(v.data() + pvd_at::kTypeM);
  pvd.optional_type_m_path_table = raw::u32be(v.data() + pvd_at::kOptionalTypeM);
  // The root record is kept as raw bytes here; read_iso9660_root_record parses it when a tree is
  // read.
  std::memcpy(pvd.root_record.data(), v.data() + pvd_at::kRootRecord, pvd.root_record.size());
  return pvd;
}

std::expected<std::optional<DirectoryRecord>, FsError> parse_directory_record(const ByteSource& source,
                                                                              std::uint64_t position) {
  constexpr std::size_t kFixed = iso9660_fields::kDirectoryRecordFixed;
  // The record's size is known only from its first byte, so that byte is read alone. Zero means no
  // record here, which is returned as an empty optional rather than an error so that the walk can
  // skip padding.
  VN_TRY_ASSIGN(const Bytes first, source.read_at(position + record_at::kLength, 1));
  const std::uint8_t len_dr = first[0];
  if (len_dr == 0) return std::optional<DirectoryRecord>{};
  if (len_dr < kFixed + 1) {
    return refuse_unrecognised(fmt::format("ISO9660 directory record at byte {} has LEN_DR {} < {} (minimum)", position, len_dr,
                              kFixed + 1));
  }
  VN_TRY_ASSIGN(const Bytes r, source.read_at(position, len_dr));
  const std::uint8_t len_fi = r[record_at::kIdentifierLength];
  // The minimum checked above puts the fixed fields inside r; this check does the same for the
  // identifier before it is copied.
  if (len_dr < kFixed + len_fi) {
    return refuse_unrecognised(fmt::format("ISO9660 directory record at byte {}: file id (LEN_FI {}) exceeds LEN_DR {}", position,
                              len_fi, len_dr));
  }
  DirectoryRecord rec;
  rec.identifier.assign(r.begin() + record_at::kIdentifier, r.begin() + record_at::kIdentifier + len_fi);
  rec.position = position;
  rec.extent = raw::u32le(r.data() + record_at::kExtent);
  rec.data_length = raw::u32le(r.data() + record_at::kDataLength);
  rec.is_directory = (r[record_at::kFlags] & iso9660_fields::kFlagDirectory) != 0;
  rec.multi_extent = (r[record_at::kFlags] & iso9660_fields::kFlagMultiExtent) != 0;
  rec.len_dr = len_dr;
  return std::optional<DirectoryRecord>(std::move(rec));
}

std::expected<std::pair<std::uint32_t, std::uint32_t>, FsError> read_iso9660_root_record(
    const std::array<std::uint8_t, 34>& root_record) {
  // Wrapping the 34 bytes as a source lets the ordinary record parser handle them and confines it
  // to them. A LEN_DR of 40, for example, fails in read_at with Truncated{0, 40, 34}.
  const ByteSource source = ByteSource::memory(root_record);
  VN_TRY_ASSIGN(auto rec, parse_directory_record(source, 0));
  if (!rec) return refuse_unrecognised("ISO9660 root directory record is empty (LEN_DR 0)");
  return std::pair{rec->extent, rec->data_length};
}

// Walks one directory and, depth first, those below it. The path is empty for the root, so its
// children become "/NAME", while the root itself is listed as "/". Inventory and products are
// filled as the walk goes, so after an error they hold partial results.
std::expected<void, FsError> walk_iso9660_directory(const ByteSource& source, std::uint16_t block_size,
                                                    std::uint32_t extent, std::uint32_t data_length,
                                                    std::string_view path, std::vector<InventoryFile>& inventory,
                                                    Iso9660WalkProducts& products, WalkTotals& totals,
                                                    unsigned depth) {
  if (depth > kMaxDirectoryDepth) {
    return refuse_unrecognised(fmt::format("ISO9660 directory nesting exceeds {} (malformed or cyclic)", kMaxDirectoryDepth));
  }
  const std::string own_path = path.empty() ? std::string("/") : std::string(path);
  VN_TRY(totals.store_text(own_path.size()));
  products.directories.emplace_back(own_path, data_length);
  products.records.emplace_back(own_path, std::vector<Bytes>{});
  // An index is kept instead of a reference because the recursion below appends to
  // products.records, which may move its elements.
  const std::size_t record_list = products.records.size() - 1;
  // A directory may be entered once per walk. An extent seen before means that a child points back
  // to an ancestor, or that two entries share a directory, and both are refused.
  if (!products.visited.insert(extent).second) {
    return refuse_unrecognised(fmt::format("ISO9660 directory extent LBA {} visited twice (cyclic tree)", extent));
  }
  if (data_length > kIsoMaxDirectoryBytes) {
    return refuse_unrecognised(fmt::format("ISO9660 directory claims {} bytes, above the {}-byte limit", data_length,
                              kIsoMaxDirectoryBytes));
  }
  VN_TRY(totals.enter_directory("ISO9660", data_length));

  // Block sizes are at most 2048 and extents 32-bit, so these sums stay far below 2^64.
  const std::uint64_t block = block_size;
  const std::uint64_t start = std::uint64_t{extent} * block;
  const std::uint64_t end = start + data_length;
  std::optional<InventoryFile> chain;
  std::uint64_t pos = start;
  while (pos < end) {
    VN_TRY_ASSIGN(auto rec, parse_directory_record(source, pos));
    if (!rec) {
      // Records do not cross block boundaries, so a zero length byte means the rest of the block
      // is unused. With 2048-byte blocks, pos 5000 moves to (2 + 1) * 2048 = 6144; pos always
      // advances, so the loop ends.
      pos = (pos / block + 1) * block;
      continue;
    }
    const std::uint64_t record_end = pos + rec->len_dr;
    const std::uint64_t block_end = (pos / block + 1) * block;
    if (record_end > block_end) {
      return refuse_unrecognised(fmt::format(
          "ISO9660 directory record at byte {} declares LEN_DR {} and would end at byte {}, past the end of its "
          "logical sector ({})",
          pos, rec->len_dr, record_end, block_end));
    }
    if (record_end > end) {
      return refuse_unrecognised(fmt::format(
          "ISO9660 directory record at byte {} declares LEN_DR {} and would end at byte {}, past the end of the "
          "directory extent ({})",
          pos, rec->len_dr, record_end, end));
    }
    pos = record_end;
    // The single-byte identifiers 0 and 1 are the directory's entries for itself and its parent.
    // Following them would reach an extent already in visited and refuse every normal tree.
    if (rec->identifier.size() == 1 && rec->identifier[0] <= 1) continue;

    std::string name = utf8_lossy(ByteView(rec->identifier));
    // Cuts the version suffix from the last semicolon, so "TRACK.BIN;1" becomes "TRACK.BIN". The
    // uncut identifier is still what goes into products.records.
    if (const auto semi = name.rfind(';'); semi != std::string::npos) name.resize(semi);
    std::string child = fmt::format("{}/{}", path, name);
    VN_TRY(totals.store_text(rec->identifier.size() + child.size()));
    products.records[record_list].second.push_back(std::move(rec->identifier));

    if (rec->is_directory) {
      if (chain) return refuse_unrecognised(chain_error(chain->path, chain->extents.size()));
      VN_TRY(walk_iso9660_directory(source, block_size, rec->extent, rec->data_length, child, inventory, products,
                                    totals, depth + 1));
      continue;
    }
    // Joins the records of a multi-extent file. A record with the flag set leaves the chain open,
    // the next must carry the same path, and the first without the flag closes it. Two records for
    // /A, flagged then unflagged, thus yield one file with two extents; an ordinary file opens and
    // closes its chain in one pass.
    if (!chain) {
      chain = InventoryFile{std::move(child), {}};
    } else if (chain->path != child) {
      return refuse_unrecognised(chain_error(chain->path, chain->extents.size()));
    }
    chain->extents.push_back({rec->extent, rec->data_length});
    if (!rec->multi_extent) {
      inventory.push_back(std::move(*chain));
      chain.reset();
    }
  }
  // A chain cannot continue into another directory, so one still open here lacks its final record.
  if (chain) return refuse_unrecognised(chain_error(chain->path, chain->extents.size()));
  return {};
}

std::expected<std::vector<InventoryFile>, FsError> read_iso9660_tree(const ByteSource& source,
                                                                     const Iso9660Pvd& pvd) {
  Iso9660WalkProducts products;
  return read_iso9660_tree(source, pvd, products);
}

std::expected<std::vector<InventoryFile>, FsError> read_iso9660_tree(const ByteSource& source, const Iso9660Pvd& pvd,
                                                                     Iso9660WalkProducts& products) {
  const std::uint16_t b = pvd.logical_block_size;
  // Clearing the lowest set bit leaves zero only for a power of two: 1536 & 1535 is 1024, so 1536
  // is refused. The lower bound also excludes 0, by which the walk would otherwise divide.
  if (b < 512 || b > 2048 || (b & (b - 1)) != 0) {
    return refuse_unrecognised(fmt::format(
        "ISO9660 logical block size {} is not a power of two between {} and {} (ECMA-119 2nd ed. §6.2.2 / 6th ed. "
        "§7.2.2)",
        b, 512, 2048));
  }
  VN_TRY_ASSIGN(const auto root, read_iso9660_root_record(pvd.root_record));
  std::vector<InventoryFile> inventory;
  WalkTotals totals;
  VN_TRY(walk_iso9660_directory(source, b, root.first, root.second, "", inventory, products, totals, 0));
  return inventory;
}

}  // namespace sacd

/*
 * Holds the tree logic shared by the ISO 9660 and UDF builders: checking a layout, numbering its
 * directories, mapping names to ISO identifiers and encoding directory extents. A layout is a flat
 * list of entries in which a parent precedes its children, and that order decides directory
 * numbers and indices everywhere. Records are first built as plain values by directory_records and
 * then turned into bytes by encode_directory_extent. Their size depends on the identifiers alone,
 * so extents can be measured before any position or length is known.
 */
#include "sacd/fs/build/tree.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"
#include "sacd/fs/iso9660_fields.h"
#include "../fs_refuse.h"

namespace sacd::bridge {

namespace {

// The path must not be empty, since the size minus one would wrap; callers test for the root
// first. The result is a view into the caller's path and lives no longer than it.
std::span<const std::string> parent_of(std::span<const std::string> path) { return path.first(path.size() - 1); }

bool same_path(std::span<const std::string> a, std::span<const std::string> b) {
  return std::ranges::equal(a, b);
}

// The first directory of the list whose path equals `path`.
std::optional<std::size_t> find_directory(std::span<const IsoDirectory> dirs, std::span<const std::string> path) {
  // A linear scan with exact, case-sensitive comparison. It is called once per directory in
  // several loops, so the cost grows with the square of the directory count.
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    if (same_path(dirs[i].path, path)) return i;
  }
  return std::nullopt;
}

// Rounds up without adding to `bytes` first, so values near the 64-bit limit do not overflow. With
// 2048-byte sectors, 0 gives 0, 1 and 2048 give 1, and 2049 gives 2.
std::uint64_t sectors_of(std::uint64_t bytes) { return bytes / kSectorBytes + (bytes % kSectorBytes != 0); }

}  // namespace

std::string path_text(std::span<const std::string> path) {
  std::vector<std::string> quoted;
  quoted.reserve(path.size());
  for (const auto& c : path) quoted.push_back(debug_quote(c));
  return debug_list(quoted);
}

// Later code relies on what is established here: no empty path, no path listed twice, a parent
// directory listed before its children, and file data that ends within the image.
std::expected<void, FsError> validate_bridge_layout(const BridgeLayout& layout) {
  if (layout.total_sectors == 0) return refuse_unrecognised("bridge layout total_sectors is 0");
  // First entry of each path; later duplicates are refused, so each path maps once.
  std::map<std::span<const std::string>, std::size_t,
           decltype([](std::span<const std::string> a, std::span<const std::string> b) {
             return std::ranges::lexicographical_compare(a, b);
           })>
      seen;
  // The map keys are views into the paths of `layout.entries`, so they stay valid because the
  // layout is not changed during the loop. Entries are added at the end of each turn, which makes
  // a lookup see earlier entries only.
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    const BridgeEntry& e = layout.entries[i];
    if (e.path.empty()) return refuse_unrecognised("bridge layout has an entry with an empty path");
    if (auto it = seen.find(e.path); it != seen.end()) {
      return refuse_unrecognised(fmt::format(
          "bridge layout lists the path {} twice (entries {} and {}); one of the two would silently not appear on "
          "the volume",
          path_text(e.path), it->second, i));
    }
    // A path with one component sits in the root, which has no entry of its own, so there is
    // nothing to look up. For deeper paths, a parent that is listed later or is a file is refused.
    if (e.path.size() >= 2) {
      const auto parent = parent_of(e.path);
      auto it = seen.find(parent);
      if (it == seen.end() || !layout.entries[it->second].is_dir) {
        return refuse_unrecognised(fmt::format("bridge layout entry {} has no parent directory entry {} before it",
                                  path_text(e.path), path_text(parent)));
      }
    }
    if (!e.is_dir) {
      // `end` is exclusive: a file at LSN 400 with 4097 bytes needs 3 sectors and ends at 403,
      // which fits an image of 403 sectors. An empty file needs none. Directories skip this test,
      // as their start and length are not used.
      const std::uint64_t end = std::uint64_t{e.start_lsn} + sectors_of(e.length_bytes);
      if (end > layout.total_sectors) {
        return refuse_unrecognised(fmt::format("bridge layout entry {} spans LSN {}..{}, past the image end ({} Sector(s))",
                                  path_text(e.path), e.start_lsn, end, layout.total_sectors));
      }
    }
    seen.emplace(e.path, i);
  }
  return {};
}

// Numbers the directories from 1 in list order and then resolves parents. For the entries A and
// A/B the list is root, A, A/B with numbers 1, 2, 3 and parents 1, 1, 2. The LSNs are only copied
// in, so the planner can pass zeros while it is still measuring.
std::expected<std::vector<IsoDirectory>, FsError> build_directory_list(std::span<const BridgeEntry> entries,
                                                                       std::span<const std::uint32_t> extent_lsns) {
  std::vector<IsoDirectory> dirs;
  auto add = [&](const Path& path) -> std::expected<void, FsError> {
    const std::size_t k = dirs.size();
    if (k >= extent_lsns.size()) return refuse_unrecognised("missing directory extent LSN");
    // Index 65534 gets number 65535, the largest that fits; one more would wrap to 0 in the cast
    // below.
    if (k == 65535) return refuse_unrecognised("too many directories for a u16 path-table number");
    dirs.push_back(IsoDirectory{path, extent_lsns[k], static_cast<std::uint16_t>(k + 1), 0});
    return {};
  };
  VN_TRY(add(Path{}));
  for (const auto& e : entries) {
    if (e.is_dir) VN_TRY(add(e.path));
  }
  // Parents are filled in after the list is complete. The root is its own parent, as the ISO 9660
  // path table requires, so it gets number 1.
  for (auto& d : dirs) {
    if (d.path.empty()) {
      d.parent = 1;
      continue;
    }
    auto p = find_directory(dirs, parent_of(d.path));
    if (!p) return refuse_unrecognised(fmt::format("directory {} has no resolved parent directory", path_text(d.path)));
    d.parent = dirs[*p].number;
  }
  return dirs;
}

// Works on bytes, not characters, so a two-byte UTF-8 letter turns into two underscores and the
// output is as long as the input. "Track 1.dsd" becomes TRACK_1.DSD. An empty name gives an empty
// result, which callers must handle.
Bytes map_iso_bytes(std::string_view name) {
  Bytes out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto c = static_cast<std::uint8_t>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ';' || c == '_') {
      out.push_back(c);
    } else if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<std::uint8_t>(c - 'a' + 'A'));
    } else {
      out.push_back('_');
    }
  }
  return out;
}

// Used for directory names, which carry no version suffix. File names get ";1" appended in
// directory_records and are length-checked there.
std::expected<Bytes, FsError> map_iso_identifier(std::string_view name) {
  Bytes out = map_iso_bytes(name);
  if (out.empty() || out.size() > 255) {
    return refuse_unrecognised(fmt::format("ISO9660 directory identifier {} encodes to {} bytes (out of 1..=255)", name,
                              out.size()));
  }
  return out;
}

// Gives the sort order of directory records: the name first, then the extension, with whatever
// follows the first ';' ignored. A;1 sorts before A.B;1, because the names are equal and the empty
// extension is below B. Two identifiers that differ only in version compare as equal.
int compare_iso_identifiers(ByteView a, ByteView b) {
  auto split = [](ByteView id) {
    // Without a ';' the search ends at the end of the identifier and keeps all of it. The split is
    // at the first dot, so A.B.C has the name A and the extension B.C.
    const auto semi = std::ranges::find(id, std::uint8_t{';'});
    id = id.first(static_cast<std::size_t>(semi - id.begin()));
    const auto dot = std::ranges::find(id, std::uint8_t{'.'});
    const auto n = static_cast<std::size_t>(dot - id.begin());
    return std::pair{id.first(n), dot == id.end() ? ByteView{} : id.subspan(n + 1)};
  };
  auto padded = [](ByteView x, ByteView y) {
    // The shorter side is compared as if filled up with spaces. Mapped names contain no byte below
    // '.', so a name that is a prefix of another sorts first: AB comes before ABC.
    const std::size_t len = std::max(x.size(), y.size());
    for (std::size_t i = 0; i < len; ++i) {
      const std::uint8_t cx = i < x.size() ? x[i] : 0x20;
      const std::uint8_t cy = i < y.size() ? y[i] : 0x20;
      if (cx != cy) return cx < cy ? -1 : 1;
    }
    return 0;
  };
  const auto [an, ae] = split(a);
  const auto [bn, be] = split(b);
  if (int c = padded(an, bn); c != 0) return c;
  return padded(ae, be);
}

// Cuts a file into consecutive pieces small enough for one length field each. A length of two full
// sections plus one byte gives three sections, of kSectionBytes, kSectionBytes and 1. The UDF side
// calls it with a partition block as the start instead of an LSN.
std::expected<std::vector<FileSection>, FsError> file_sections(std::uint32_t start_lsn, std::uint64_t length) {
  // An empty file still yields one section of length 0, so that it gets a directory record and
  // stays visible.
  if (length == 0) return std::vector<FileSection>{{start_lsn, 0}};
  const std::uint64_t count = length / kSectionBytes + (length % kSectionBytes != 0);
  std::vector<FileSection> out;
  // A section past LSN u32::MAX ends the loop long before `count` could be large.
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t lsn = std::uint64_t{start_lsn} + k * kSectionSectors;
    if (lsn > 0xFFFFFFFFu) {
      return refuse_unrecognised(fmt::format("file section {} of a file at LSN {} lies past LSN u32::MAX", k, start_lsn));
    }
    const std::uint64_t len = k + 1 == count ? length - k * kSectionBytes : kSectionBytes;
    out.push_back({static_cast<std::uint32_t>(lsn), len});
  }
  return out;
}

// Returns entry indices in layout order, for direct children only. The size test comes first and
// guarantees that the path is long enough for the prefix comparison. An empty `dir` selects the
// entries directly in the root.
std::vector<std::size_t> children_of(std::span<const BridgeEntry> entries, std::span<const std::string> dir) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& p = entries[i].path;
    if (p.size() == dir.size() + 1 && std::equal(dir.begin(), dir.end(), p.begin())) out.push_back(i);
  }
  return out;
}

// Builds the unencoded records of one directory: itself, its parent, then the sorted children.
// Without `data_lengths` all directory lengths are 0, which is enough for measuring; the writing
// pass supplies the real ones, indexed like `directories`.
std::expected<std::vector<IsoDirRecord>, FsError> directory_records(
    std::span<const IsoDirectory> directories, std::span<const BridgeEntry> entries, std::size_t index,
    std::optional<std::span<const std::uint64_t>> data_lengths) {
  if (index >= directories.size()) return refuse_unrecognised("directory index out of range");
  auto length_of = [&](std::size_t i) -> std::uint64_t {
    return data_lengths && i < data_lengths->size() ? (*data_lengths)[i] : 0;
  };
  if (data_lengths && index >= data_lengths->size()) return refuse_unrecognised("directory records out of range");
  const IsoDirectory& d = directories[index];

  // The root has no parent, so its ".." record points back at the root itself.
  std::size_t parent = index;
  if (!d.path.empty()) {
    auto p = find_directory(directories, parent_of(d.path));
    if (!p) return refuse_unrecognised("parent directory index not found");
    parent = *p;
  }
  if (data_lengths && parent >= data_lengths->size()) return refuse_unrecognised("parent directory out of range");

  std::vector<IsoDirRecord> records;
  // The one-byte identifiers 0x00 and 0x01 stand for "." and "..". They go into a separate list
  // from the children, so sorting cannot move them from the front.
  records.push_back({Bytes{0x00}, length_of(index), d.extent_lsn, true, false});
  records.push_back({Bytes{0x01}, length_of(parent), directories[parent].extent_lsn, true, false});

  std::vector<IsoDirRecord> children;
  for (std::size_t i : children_of(entries, d.path)) {
    const BridgeEntry& e = entries[i];
    const std::string& name = e.path.back();
    if (e.is_dir) {
      VN_TRY_ASSIGN(Bytes id, map_iso_identifier(name));
      auto c = find_directory(directories, e.path);
      if (!c) return refuse_unrecognised(fmt::format("directory child {} not in resolved dir set", path_text(e.path)));
      children.push_back({std::move(id), length_of(*c), directories[*c].extent_lsn, true, false});
      continue;
    }
    Bytes id = map_iso_bytes(name);
    id.push_back(';');
    id.push_back('1');
    if (id.size() > 255) {
      return refuse_unrecognised(fmt::format("ISO9660 file identifier {} encodes to {} bytes (out of 1..=255)", name, id.size()));
    }
    VN_TRY_ASSIGN(auto sections, file_sections(e.start_lsn, e.length_bytes));
    // A file of several sections gets one record per section under the same identifier. The
    // continuation flag is set on all but the last: three sections give true, true, false.
    for (std::size_t s = 0; s < sections.size(); ++s) {
      children.push_back({id, sections[s].length, sections[s].lsn, false, s + 1 < sections.size()});
    }
  }
  // The sort must be stable, because the sections of one file compare as equal and a reader joins
  // them in the order in which they are recorded.
  std::ranges::stable_sort(children, [](const IsoDirRecord& a, const IsoDirRecord& b) {
    return compare_iso_identifiers(a.identifier, b.identifier) < 0;
  });
  records.insert(records.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
  return records;
}

std::expected<Bytes, FsError> encode_directory_extent(std::span<const IsoDirRecord> records) {
  Bytes out;
  for (const IsoDirRecord& r : records) {
    const std::size_t len_fi = r.identifier.size();
    if (len_fi == 0 || len_fi > 255) {
      return refuse_unrecognised(fmt::format("ISO9660 directory record identifier length {} out of range (1..=255)", len_fi));
    }
    // The fixed part has an odd length, so an even identifier needs one pad byte to make the
    // record even. With the standard 33 fixed bytes, 5 identifier bytes give 38 and 6 give 40. The
    // one-byte length field then limits identifiers to 221 bytes.
    const std::size_t len_dr = iso9660_fields::kDirectoryRecordFixed + len_fi + (len_fi % 2 == 0 ? 1 : 0);
    if (len_dr > 255) return refuse_unrecognised(fmt::format("ISO9660 directory record length {} exceeds 255", len_dr));
    if (r.data_length > 0xFFFFFFFFu) {
      return refuse_unrecognised(fmt::format("ISO9660 single-extent data length {} exceeds u32 (multi-extent unsupported)",
                                r.data_length));
    }
    // A record may not cross a sector boundary. With 2020 bytes written and a 40-byte record next,
    // the rest of the sector is filled with zeros and the record starts at 2048. This is why the
    // order of the records can affect the number of sectors.
    if (out.size() % kSectorBytes + len_dr > kSectorBytes) out.resize(sectors_of(out.size()) * kSectorBytes, 0);
    const std::size_t at = out.size();
    out.resize(at + len_dr, 0);
    std::uint8_t* p = out.data() + at;
    const auto length32 = static_cast<std::uint32_t>(r.data_length);
    namespace rec = iso9660_fields::record;
    p[rec::kLength] = static_cast<std::uint8_t>(len_dr);
    raw::put_u32le(p + rec::kExtent, r.extent_lsn);
    raw::put_u32be(p + rec::kExtent + 4, r.extent_lsn);
    raw::put_u32le(p + rec::kDataLength, length32);
    raw::put_u32be(p + rec::kDataLength + 4, length32);
    const std::uint8_t date[7] = {104, 4, 7, 16, 47, 21, 4};
    std::memcpy(p + rec::kDate, date, 7);
    p[rec::kFlags] = static_cast<std::uint8_t>((r.is_directory ? iso9660_fields::kFlagDirectory : 0) |
                                              (r.more_sections ? iso9660_fields::kFlagMultiExtent : 0));
    raw::put_u16le(p + rec::kSequenceNumber, 1);
    raw::put_u16be(p + rec::kSequenceNumber + 2, 1);
    p[rec::kIdentifierLength] = static_cast<std::uint8_t>(len_fi);
    std::memcpy(p + rec::kIdentifier, r.identifier.data(), len_fi);
  }
  return out;
}

// The limit is 0xFFFFFFFF sectors of 2048 bytes, so the cast below cannot lose bits. The result is
// at least 1, even for an empty body.
std::expected<std::uint32_t, FsError> directory_body_sectors(std::size_t body_bytes) {
  if (body_bytes > 0x7FFFFFFF800u) {
    return refuse_unrecognised(fmt::format("ISO9660 directory of {} bytes: sector count overflows", body_bytes));
  }
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, sectors_of(body_bytes)));
}

// Measures every directory in list order. The planner calls this before it assigns LSNs, which
// works because positions and lengths fill fixed-size fields and do not change the record sizes.
std::expected<std::vector<std::uint32_t>, FsError> directory_extent_sectors(
    std::span<const IsoDirectory> directories, std::span<const BridgeEntry> entries) {
  std::vector<std::uint32_t> out;
  out.reserve(directories.size());
  for (std::size_t i = 0; i < directories.size(); ++i) {
    VN_TRY_ASSIGN(auto records, directory_records(directories, entries, i, std::nullopt));
    VN_TRY_ASSIGN(Bytes body, encode_directory_extent(records));
    VN_TRY_ASSIGN(std::uint32_t sectors, directory_body_sectors(body.size()));
    out.push_back(sectors);
  }
  return out;
}

}  // namespace sacd::bridge

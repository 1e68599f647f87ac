#include "sacd/layout/image_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "sacd/base/all_zero.h"
#include "sacd/structures/area_toc.h"
#include "sacd/text/charset.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"
#include "sacd/base/checked.h"

namespace sacd {
namespace {

constexpr std::uint64_t kSector = SECTOR_BYTES_U64;

// The master template: the file-system area up to the first Master TOC copy,
// three copies of ten sectors (Master_TOC_0, eight Master_Text sectors, one
// Manuf_Info), then reserved sectors up to the first LSN an area may use.
constexpr std::uint64_t kFirstMasterTocLsn = MASTER_TOC_COPY_LSNS[0];
constexpr std::uint64_t kMasterCopySectors = 10;
constexpr std::uint64_t kMasterTextSectors = 8;
constexpr std::uint64_t kFirstMasterTextLsn = kFirstMasterTocLsn + 1;
constexpr std::uint64_t kMasterReservedLsn = MASTER_TOC_COPY_LSNS[2] + kMasterCopySectors;
constexpr std::uint64_t kMasterEnd = 544;          // first LSN after the master template

constexpr std::uint64_t kZeroSearchLimit = 4096;   // sectors looked at after the last TOC-2 block
constexpr std::uint64_t kMaxTrackTextBytes = 32 * kSector;

// The list structures of an Area TOC block, known by their signatures, and the
// sectors each takes.
constexpr std::uint64_t kTrackListSectors = 1;
constexpr std::uint64_t kIglSectors = IsrcGenreList::BLOCK_BYTES / kSector;
constexpr std::uint64_t kAccessListSectors = 32;

bool has_signature(ByteView sector, std::string_view sig) {
  return sector.size() >= sig.size() && std::memcmp(sector.data(), sig.data(), sig.size()) == 0;
}

Region span(std::uint64_t first_lsn, std::uint64_t end_lsn, SpanKind kind) {
  return region::SourceSpan{first_lsn * kSector, (end_lsn - first_lsn) * kSector, kind};
}

std::uint64_t span_lsn(const region::SourceSpan& s) { return s.offset / kSector; }
std::uint64_t span_end_lsn(const region::SourceSpan& s) { return (s.offset + s.len) / kSector; }

std::optional<std::uint64_t> sector_offset(std::uint64_t lsn) {
  std::uint64_t off;
  if (__builtin_mul_overflow(lsn, kSector, &off)) return std::nullopt;
  return off;
}

IoResult<void> read_exact_sector(const SectorSource& src, std::uint64_t lsn, std::span<std::uint8_t> out) {
  auto off = sector_offset(lsn);
  if (!off) return std::unexpected(IoError{EINVAL, false, IoOp::Read, {}});
  return src.read_exact(out, *off);
}

// The 32 spans that every image passing the entry checks starts with.
void append_master_template(std::vector<Region>& flat) {
  flat.push_back(span(0, kFirstMasterTocLsn, SpanKind::FileSystemArea));
  for (const std::uint64_t copy : MASTER_TOC_COPY_LSNS) {
    flat.push_back(span(copy, copy + 1, SpanKind::MasterTocCopy));
    for (std::uint64_t c = 1; c <= kMasterTextSectors; ++c)
      flat.push_back(span(copy + c, copy + c + 1, SpanKind::MasterTextCopy));
    flat.push_back(span(copy + kMasterTextSectors + 1, copy + kMasterCopySectors, SpanKind::ManufInfoCopy));
  }
  flat.push_back(span(kMasterReservedLsn, kMasterEnd, SpanKind::MasterReserved));
}

TypedDisc opaque_disc(std::uint64_t size, const std::string& source) {
  TypedDisc disc;
  disc.source = source;
  disc.master_regions.push_back(region::SourceSpan{0, size, SpanKind::OpaqueImage});
  return disc;
}

struct AreaAddresses {
  std::uint64_t toc_1 = 0;
  std::uint64_t toc_2 = 0;
};

// The areas the Master TOC declares, in disc order: the two-channel area when
// its TOC-1 address is set, then the multichannel area.
std::vector<AreaAddresses> declared_areas(const MasterToc& m) {
  std::vector<AreaAddresses> areas;
  if (m.area_1_toc_1_start != 0) areas.push_back({m.area_1_toc_1_start, m.area_1_toc_2_start});
  if (m.area_2_toc_1_start != 0) areas.push_back({m.area_2_toc_1_start, m.area_2_toc_2_start});
  return areas;
}

// What the layout takes from an area's TOC-1 sector.
struct AreaExtent {
  std::uint64_t length = 0;  // Area_TOC_Length, sectors
  std::uint64_t start = 0;   // first audio sector
  std::uint64_t end = 0;     // last audio sector
  // The pointers of the lists that follow the track text (Index_List,
  // Track_WebLink_List, Track_List_3, Set_Of_PlayLists), sorted, without
  // duplicates; Access_List_Ptr is not used.
  std::vector<std::uint64_t> pointers;
  std::uint64_t text_end = 0;  // end of the track text, sectors from the Area TOC
};

AreaExtent area_extent(const AreaToc& toc) {
  AreaExtent x{toc.area_toc_length, toc.track_area_start_address, toc.track_area_end_address, {}, 0};
  const std::uint64_t text_ptr = toc.track_text_ptr;
  for (const std::uint64_t p : {toc.index_list_ptr, toc.track_weblink_list_ptr, toc.track_list_3_ptr,
                                toc.set_of_playlists_ptr})
    if (p > text_ptr) x.pointers.push_back(p);
  std::sort(x.pointers.begin(), x.pointers.end());
  x.pointers.erase(std::unique(x.pointers.begin(), x.pointers.end()), x.pointers.end());
  x.text_end = x.pointers.empty() ? x.length : std::min(x.pointers.front(), x.length);
  return x;
}

// The TOC-1 block comes before the audio, the TOC-2 block after it.
bool audio_between_tocs(const AreaAddresses& at, const AreaExtent& x) {
  return at.toc_1 < x.start && at.toc_2 >= x.start && at.toc_2 > x.end && x.end + 1 >= x.start;
}

// The end of the last TOC-2 block: nothing follows it to bound it, so it is taken
// as long as the TOC-1 block and then cut where its unrecognised run stops
// looking like part of it. Sectors within the declared block length stay, and so
// do zero sectors after it (up to kZeroSearchLimit looked at); the first
// non-zero sector starts the tail. Returns the new end.
std::uint64_t trim_last_toc_2_block(const SectorSource& src, std::vector<Region>& block, std::uint64_t toc_2,
                                    std::uint64_t length, std::uint64_t block_end) {
  auto* last = block.empty() ? nullptr : std::get_if<region::SourceSpan>(&block.back());
  if (!last || last->kind != SpanKind::Unlisted) return block_end;
  const std::uint64_t u = span_lsn(*last);
  const std::uint64_t c = std::max(u, saturating_add(toc_2, length));
  if (c >= block_end) return block_end;
  std::optional<std::uint64_t> stop;
  if (block_end - c <= kZeroSearchLimit) {
    for (std::uint64_t k = c; k < block_end; ++k) {
      auto sector = read_sector_zero_filled(src, k);
      if (!sector || !is_all_zero(*sector)) {
        stop = k;
        break;
      }
    }
  } else {
    stop = c;
  }
  if (!stop) return block_end;
  if (*stop > u) last->len = (*stop - u) * kSector;
  else block.pop_back();
  return *stop;
}

void append(std::vector<Region>& flat, std::vector<Region>&& more) {
  flat.insert(flat.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Lays out area `a` from the cursor `v` (the first LSN not yet covered): a gap
// before its TOC-1 block, the block, the audio, a gap, the TOC-2 block. Returns
// the new cursor, or nothing when the area does not fit the SACD layout.
std::optional<std::uint64_t> lay_out_area(const SectorSource& src, std::uint64_t total,
                                          const std::vector<AreaAddresses>& areas, std::size_t a, std::uint64_t v,
                                          std::vector<Region>& flat) {
  const AreaAddresses at = areas[a];
  if (at.toc_1 < v) return std::nullopt;
  if (at.toc_1 > v) flat.push_back(span(v, at.toc_1, SpanKind::Unlisted));

  auto sector = read_sector_zero_filled(src, at.toc_1);
  if (!sector) return std::nullopt;
  auto toc = AreaToc::parse(*sector);
  if (!toc) return std::nullopt;
  const AreaExtent x = area_extent(*toc);
  if (!audio_between_tocs(at, x)) return std::nullopt;

  std::vector<Region> block_1 = scan_area_toc_list(src, at.toc_1, x.start, x.text_end);
  split_tail_span(block_1, at.toc_1, x.pointers, x.length);
  append(flat, std::move(block_1));

  flat.push_back(span(x.start, x.end + 1, SpanKind::TrackArea));
  if (at.toc_2 > x.end + 1) flat.push_back(span(x.end + 1, at.toc_2, SpanKind::Unlisted));

  std::uint64_t block_end;
  std::vector<Region> block_2;
  if (a + 1 < areas.size()) {
    block_end = areas[a + 1].toc_1;
    if (block_end <= at.toc_2) return std::nullopt;
    block_2 = scan_area_toc_list(src, at.toc_2, block_end, x.text_end);
  } else {
    // The TOC-2 block is assumed as long as the TOC-1 block.
    block_end = std::min(at.toc_2 + (x.start - at.toc_1), total);
    block_2 = scan_area_toc_list(src, at.toc_2, block_end, x.text_end);
    block_end = trim_last_toc_2_block(src, block_2, at.toc_2, x.length, block_end);
  }
  split_tail_span(block_2, at.toc_2, x.pointers, x.length);
  append(flat, std::move(block_2));
  return block_end;
}

// Step 1 of the reader: lays the whole file out as SourceSpan regions. Nothing
// when the file does not fit the SACD layout.
std::optional<std::vector<Region>> lay_out_spans(const SectorSource& src, std::uint64_t size, const MasterToc& master) {
  const std::uint64_t total = size / kSector;
  std::vector<Region> flat;
  append_master_template(flat);

  const std::vector<AreaAddresses> areas = declared_areas(master);
  std::uint64_t v = kMasterEnd;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    auto next = lay_out_area(src, total, areas, a, v, flat);
    if (!next) return std::nullopt;
    v = *next;
  }
  if (v < total) flat.push_back(span(v, total, SpanKind::TailArea));

  std::uint64_t sum = 0;
  for (const Region& r : flat) sum = saturating_add(sum, std::get<region::SourceSpan>(r).len);
  if (sum != size) return std::nullopt;
  return flat;
}

std::vector<CharacterSet> area_charsets(const AreaToc& toc) {
  const std::uint8_t n = toc.n_text_channels();
  std::vector<CharacterSet> sets;
  sets.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t at = text_channel_charset_offset(j);
    sets.push_back(CharacterSet::from_code(at < toc.text_channels.size() ? toc.text_channels[at] : 0));
  }
  return sets;
}

// Step 2: replaces each span whose structure is known and parses by its record.
void parse_known_spans(const SectorSource& src, std::vector<Region>& flat) {
  bool master_parsed = false;
  std::uint8_t master_text_channels = 0;
  bool area_parsed = false;
  std::uint8_t area_tracks = 0;
  std::uint8_t area_text_channels = 0;
  std::vector<CharacterSet> area_sets;

  for (Region& r : flat) {
    const region::SourceSpan s = std::get<region::SourceSpan>(r);
    const std::uint64_t lsn = span_lsn(s);
    switch (s.kind) {
      case SpanKind::MasterTocCopy: {
        auto sector = read_sector_zero_filled(src, lsn);
        if (!sector) break;
        auto toc = MasterToc::parse(*sector);
        if (!toc) break;
        if (!master_parsed) {
          master_parsed = true;
          master_text_channels = toc->n_text_channels();
        }
        r = region::MasterToc{std::move(*toc)};
        break;
      }
      case SpanKind::MasterTextCopy: {
        if (!master_parsed || lsn < kFirstMasterTextLsn) break;
        const std::uint64_t copy = (lsn - kFirstMasterTextLsn) / kMasterCopySectors;
        const std::uint64_t channel = lsn - kFirstMasterTextLsn - kMasterCopySectors * copy;
        if (copy >= MASTER_TOC_COPY_LSNS.size() || channel >= kMasterTextSectors) break;
        auto sector = read_sector_zero_filled(src, lsn);
        if (!sector) break;
        auto text = MasterText::parse(*sector, master_text_channels, std::uint8_t(channel));
        if (!text) break;
        r = region::MasterText{std::move(*text), std::uint8_t(copy), std::uint8_t(channel)};
        break;
      }
      case SpanKind::AreaTocSector: {
        // An unreadable or unparseable Area TOC makes the lists after it stay
        // spans until the next Area TOC parses.
        area_parsed = false;
        auto sector = read_sector_zero_filled(src, lsn);
        if (!sector) break;
        auto toc = AreaToc::parse(*sector);
        if (!toc) break;
        area_parsed = true;
        area_tracks = toc->track_count;
        area_text_channels = toc->n_text_channels();
        area_sets = area_charsets(*toc);
        r = region::AreaToc{std::move(*toc)};
        break;
      }
      case SpanKind::TrackList1:
      case SpanKind::TrackList2: {
        if (!area_parsed || s.len != kTrackListSectors * kSector) break;
        auto sector = read_sector_zero_filled(src, lsn);
        if (!sector) break;
        if (s.kind == SpanKind::TrackList1) {
          if (auto list = Trl1::parse(*sector, area_tracks)) r = region::Trl1{std::move(*list)};
        } else {
          if (auto list = Trl2::parse(*sector, area_tracks)) r = region::Trl2{std::move(*list)};
        }
        break;
      }
      case SpanKind::IsrcGenreBlock: {
        if (!area_parsed || s.len != kIglSectors * kSector) break;
        auto block = read_sectors(src, lsn, kIglSectors);
        if (!block) break;
        if (auto list = IsrcGenreList::parse(*block, area_tracks)) r = region::Igl{std::move(*list)};
        break;
      }
      case SpanKind::TrackTextBlock: {
        if (!area_parsed || s.len % kSector != 0 || s.len < kSector || s.len > kMaxTrackTextBytes) break;
        auto block = read_sectors(src, lsn, s.len / kSector);
        if (!block) break;
        if (auto text = TrackText::parse(*block, area_text_channels, area_tracks, area_sets))
          r = region::TrackText{std::move(*text)};
        break;
      }
      default: break;
    }
  }
}

bool is_span_of(const Region& r, SpanKind kind) { return is_source_span_of(r, kind); }

// Step 3: groups the flat list into master regions, areas and tail.
std::optional<TypedDisc> group(std::vector<Region>& flat, const std::string& source) {
  TypedDisc disc;
  disc.source = source;
  const std::size_t n = flat.size();
  std::size_t i = 0;
  while (i < n && !is_area_toc_region(flat[i])) ++i;
  if (i == n || i < 32) return std::nullopt;
  auto take = [&](std::size_t from, std::size_t to) {
    return std::vector<Region>(std::make_move_iterator(flat.begin() + std::ptrdiff_t(from)),
                               std::make_move_iterator(flat.begin() + std::ptrdiff_t(to)));
  };
  disc.master_regions = take(0, i);

  while (i < n) {
    if (!is_area_toc_region(flat[i])) {
      // The tail: raw spans only, merged into one TailArea span.
      region::SourceSpan tail{0, 0, SpanKind::TailArea};
      bool first = true;
      for (std::size_t j = i; j < n; ++j) {
        auto* s = std::get_if<region::SourceSpan>(&flat[j]);
        if (!s) return std::nullopt;
        if (first) tail.offset = s->offset;
        first = false;
        tail.len = saturating_add(tail.len, s->len);
      }
      disc.tail_region = tail;
      break;
    }
    DiscArea area;
    std::size_t j = i + 1;
    while (j < n && !is_span_of(flat[j], SpanKind::TrackArea)) {
      if (is_area_toc_region(flat[j]) || is_span_of(flat[j], SpanKind::TailArea)) return std::nullopt;
      ++j;
    }
    if (j == n) return std::nullopt;
    area.toc_1_block = take(i, j);
    area.audio = std::get<region::SourceSpan>(flat[j]);

    std::size_t k = j + 1;
    while (k < n && !is_area_toc_region(flat[k]) && !is_span_of(flat[k], SpanKind::TrackArea) &&
           !is_span_of(flat[k], SpanKind::TailArea))
      ++k;
    if (k == n || !is_area_toc_region(flat[k])) return std::nullopt;
    area.post_audio = take(j + 1, k);

    std::size_t m = k + 1;
    while (m < n && !is_area_toc_region(flat[m]) && !is_span_of(flat[m], SpanKind::TrackArea) &&
           !is_span_of(flat[m], SpanKind::TailArea))
      ++m;
    area.toc_2_block = take(k, m);
    disc.areas.push_back(std::move(area));
    i = m;
  }
  return disc;
}

// A window that ends past the largest offset pread takes (a signed 64-bit
// one): no file reaches it, so it is refused before the file is asked, with
// the EINVAL pread would give.
std::optional<IoError> beyond_any_file(std::uint64_t offset, std::size_t size, const std::string& path) {
  if (offset <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) - size) return std::nullopt;
  return IoError{EINVAL, false, IoOp::Read, path};
}

// The image file as the reader's sector source, keeping the first read that
// the file itself failed. Its own refusal of an offset no file reaches and a
// read past the end are the image's shape and are not kept; whatever the
// file answered is, whatever its errno (EINVAL from a kernel or a FUSE file
// system is a failed read like any other).
class FailureRecordingSource final : public SectorSource {
 public:
  explicit FailureRecordingSource(const File& file) : file_(file) {}
  IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override {
    if (auto refused = beyond_any_file(offset, out.size(), file_.path())) return std::unexpected(std::move(*refused));
    auto r = file_.pread_exact(out, offset);
    if (!r && !r.error().eof && !failure_) failure_ = r.error();
    return r;
  }
  const std::optional<IoError>& failure() const { return failure_; }

 private:
  const File& file_;
  mutable std::optional<IoError> failure_;
};

}  // namespace

IoResult<void> FileSectorSource::read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const {
  if (auto refused = beyond_any_file(offset, out.size(), file_.path())) return std::unexpected(std::move(*refused));
  return file_.pread_exact(out, offset);
}

IoResult<void> MemorySectorSource::read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const {
  if (offset > data_.size() || out.size() > data_.size() - offset)
    return std::unexpected(IoError{0, true, IoOp::Read, {}});
  if (!out.empty()) std::memcpy(out.data(), data_.data() + offset, out.size());
  return {};
}

std::expected<TypedDisc, ImageReadError> read_image(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(image_read::Io{IoError{errno, false, IoOp::Stat, path}});
  if (S_ISDIR(st.st_mode)) return std::unexpected(image_read::Localized{ReaderFault::PathIsADirectory});
  auto file = File::open_regular(path);  // a FIFO or a device is refused, never waited for
  if (!file) return std::unexpected(image_read::Io{file.error()});
  auto size = file->size();
  if (!size) return std::unexpected(image_read::Io{size.error()});
  const FailureRecordingSource recorded(*file);
  TypedDisc disc = read_image_from(recorded, *size, path);
  if (recorded.failure()) return std::unexpected(image_read::Io{*recorded.failure()});
  return disc;
}

TypedDisc read_image_from(const SectorSource& src, std::uint64_t size, const std::string& source) {
  if (size % kSector != 0 || size < kMasterEnd * kSector) return opaque_disc(size, source);
  auto sector = read_sector_zero_filled(src, kFirstMasterTocLsn);
  if (!sector) return opaque_disc(size, source);
  auto master = MasterToc::parse(*sector);
  if (!master) return opaque_disc(size, source);

  auto flat = lay_out_spans(src, size, *master);
  if (!flat) return opaque_disc(size, source);
  parse_known_spans(src, *flat);
  auto disc = group(*flat, source);
  if (!disc) return opaque_disc(size, source);
  return std::move(*disc);
}

std::optional<Bytes> read_sector_zero_filled(const SectorSource& src, std::uint64_t lsn) {
  Bytes sector(kSector);
  if (!read_exact_sector(src, lsn, sector)) return std::nullopt;
  return sector;
}

std::optional<Bytes> read_sector_zero_filled(const File& file, std::uint64_t lsn) {
  return read_sector_zero_filled(FileSectorSource(file), lsn);
}

std::optional<Bytes> read_sectors(const SectorSource& src, std::uint64_t first_lsn, std::uint64_t count) {
  std::uint64_t bytes;
  if (__builtin_mul_overflow(count, kSector, &bytes) || bytes > std::numeric_limits<std::size_t>::max())
    return std::nullopt;
  Bytes out;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto sector = read_sector_zero_filled(src, saturating_add(first_lsn, i));
    if (!sector) return std::nullopt;
    // Grow with what was actually read, so that a huge count over a short
    // source fails before it allocates.
    out.insert(out.end(), sector->begin(), sector->end());
  }
  return out;
}

std::optional<Bytes> read_sectors(const File& file, std::uint64_t first_lsn, std::uint64_t count) {
  return read_sectors(FileSectorSource(file), first_lsn, count);
}

std::vector<Region> scan_area_toc_list(const SectorSource& src, std::uint64_t toc_lsn, std::uint64_t end_lsn,
                                       std::uint64_t text_end) {
  std::vector<Region> out;
  out.push_back(span(toc_lsn, toc_lsn + 1, SpanKind::AreaTocSector));
  std::uint64_t d = toc_lsn + 1;
  while (d < end_lsn) {
    auto sector = read_sector_zero_filled(src, d);
    if (!sector) break;
    std::uint64_t n;
    SpanKind kind;
    if (has_signature(*sector, Trl1::SIGNATURE)) {
      n = kTrackListSectors, kind = SpanKind::TrackList1;
    } else if (has_signature(*sector, Trl2::SIGNATURE)) {
      n = kTrackListSectors, kind = SpanKind::TrackList2;
    } else if (has_signature(*sector, IsrcGenreList::SIGNATURE)) {
      n = kIglSectors, kind = SpanKind::IsrcGenreBlock;
    } else if (has_signature(*sector, "SACD_ACC")) {
      n = kAccessListSectors, kind = SpanKind::AccessListBlock;
    } else if (has_signature(*sector, "SACDTTxt")) {
      // The text runs to the Track_Text end, and takes at least one sector.
      const std::uint64_t text_end_lsn = saturating_add(toc_lsn, text_end);
      n = text_end_lsn > d ? text_end_lsn - d : 1;
      kind = SpanKind::TrackTextBlock;
    } else {
      break;
    }
    n = std::min(n, end_lsn - d);
    out.push_back(span(d, d + n, kind));
    d += n;
  }
  if (d < end_lsn) out.push_back(span(d, end_lsn, SpanKind::Unlisted));
  return out;
}

std::vector<Region> scan_area_toc_list(const File& file, std::uint64_t toc_lsn, std::uint64_t end_lsn,
                                       std::uint64_t text_end) {
  return scan_area_toc_list(FileSectorSource(file), toc_lsn, end_lsn, text_end);
}

void split_tail_span(std::vector<Region>& regions, std::uint64_t toc_lsn, const std::vector<std::uint64_t>& pointers,
                     std::uint64_t toc_length) {
  if (pointers.empty() || regions.empty()) return;
  auto* last = std::get_if<region::SourceSpan>(&regions.back());
  if (!last || last->kind != SpanKind::Unlisted) return;
  const std::uint64_t a = span_lsn(*last), b = span_end_lsn(*last);
  regions.pop_back();

  std::uint64_t e = a;
  for (std::size_t j = 0; j < pointers.size(); ++j) {
    const std::uint64_t next = j + 1 < pointers.size() ? pointers[j + 1] : toc_length;
    const std::uint64_t h = std::clamp(saturating_add(toc_lsn, pointers[j]), e, b);
    const std::uint64_t x = std::clamp(saturating_add(toc_lsn, next), h, b);
    if (h > e) regions.push_back(span(e, h, SpanKind::Unlisted));
    if (x > h) regions.push_back(span(h, x, SpanKind::ListedAreaData));
    e = std::max(e, x);
  }
  if (e < b) regions.push_back(span(e, b, SpanKind::Unlisted));
}

std::optional<Bytes> try_read_sector(const SectorSource& src, std::uint64_t lsn) {
  return read_sector_zero_filled(src, lsn);
}

std::optional<Bytes> try_read_sector(const File& file, std::uint64_t lsn) {
  return read_sector_zero_filled(FileSectorSource(file), lsn);
}

std::expected<Bytes, ImageReadError> read_sector(const SectorSource& src, std::uint64_t lsn) {
  Bytes sector(kSector);
  auto r = read_exact_sector(src, lsn, sector);
  if (!r) {
    if (r.error().eof) return std::unexpected(image_read::Truncated{});
    return std::unexpected(image_read::Io{r.error()});
  }
  return sector;
}

std::expected<Bytes, ImageReadError> read_sector(const File& file, std::uint64_t lsn) {
  return read_sector(FileSectorSource(file), lsn);
}

}  // namespace sacd

#include "sacd/layout/image_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "sacd/structures/area_toc.h"
#include "sacd/text/charset.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"

namespace sacd {
namespace {

constexpr std::uint64_t kSector = SECTOR_BYTES_U64;
constexpr std::uint64_t kMasterEnd = 544;          // first LSN after the master template
constexpr std::uint64_t kZeroSearchLimit = 4096;   // sectors looked at after the last TOC-2 block
constexpr std::uint64_t kMaxTrackTextBytes = 32 * kSector;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
  return r;
}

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

bool all_zero(ByteView v) {
  return std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; });
}

// The 32 spans that every image passing the entry checks starts with.
void append_master_template(std::vector<Region>& flat) {
  flat.push_back(span(0, 510, SpanKind::FileSystemArea));
  for (std::uint64_t copy = 510; copy <= 530; copy += 10) {
    flat.push_back(span(copy, copy + 1, SpanKind::MasterTocCopy));
    for (std::uint64_t c = 1; c <= 8; ++c) flat.push_back(span(copy + c, copy + c + 1, SpanKind::MasterTextCopy));
    flat.push_back(span(copy + 9, copy + 10, SpanKind::ManufInfoCopy));
  }
  flat.push_back(span(540, kMasterEnd, SpanKind::MasterReserved));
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

// Step 1 of the reader: lays the whole file out as SourceSpan regions. Nothing
// when the file does not fit the SACD layout.
std::optional<std::vector<Region>> lay_out_spans(const SectorSource& src, std::uint64_t size, ByteView master_toc) {
  const std::uint64_t total = size / kSector;
  std::vector<Region> flat;
  append_master_template(flat);

  std::vector<AreaAddresses> areas;
  if (raw::u32be(master_toc.data() + 64) != 0)
    areas.push_back({raw::u32be(master_toc.data() + 64), raw::u32be(master_toc.data() + 68)});
  if (raw::u32be(master_toc.data() + 72) != 0)
    areas.push_back({raw::u32be(master_toc.data() + 72), raw::u32be(master_toc.data() + 76)});

  std::uint64_t v = kMasterEnd;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const std::uint64_t toc_1 = areas[a].toc_1, toc_2 = areas[a].toc_2;
    if (toc_1 < v) return std::nullopt;
    if (toc_1 > v) flat.push_back(span(v, toc_1, SpanKind::Unlisted));

    auto toc = read_sector_zero_filled(src, toc_1);
    if (!toc || !(has_signature(*toc, "TWOCHTOC") || has_signature(*toc, "MULCHTOC"))) return std::nullopt;
    const std::uint8_t* t = toc->data();
    const std::uint64_t length = raw::u16be(t + 10);
    const std::uint64_t start = raw::u32be(t + 72);
    const std::uint64_t end = raw::u32be(t + 76);
    const std::uint64_t text_ptr = raw::u16be(t + 128);
    // Index_List, Track_WebLink_List, Track_List_3 and Set_Of_PlayLists.
    const std::array<std::uint64_t, 4> list_ptrs = {raw::u16be(t + 130), raw::u16be(t + 134), raw::u16be(t + 136),
                                                    raw::u16be(t + 138)};

    std::vector<std::uint64_t> pointers;
    for (std::uint64_t p : list_ptrs)
      if (p > text_ptr) pointers.push_back(p);
    std::sort(pointers.begin(), pointers.end());
    pointers.erase(std::unique(pointers.begin(), pointers.end()), pointers.end());
    const std::uint64_t text_end = pointers.empty() ? length : std::min(pointers.front(), length);

    if (!(toc_1 < start && toc_2 >= start && toc_2 > end && end + 1 >= start)) return std::nullopt;

    std::vector<Region> block_1 = scan_area_toc_list(src, toc_1, start, text_end);
    split_tail_span(block_1, toc_1, pointers, length);
    flat.insert(flat.end(), std::make_move_iterator(block_1.begin()), std::make_move_iterator(block_1.end()));

    flat.push_back(span(start, end + 1, SpanKind::TrackArea));
    if (toc_2 > end + 1) flat.push_back(span(end + 1, toc_2, SpanKind::Unlisted));

    std::uint64_t block_end;
    std::vector<Region> block_2;
    if (a + 1 < areas.size()) {
      block_end = areas[a + 1].toc_1;
      if (block_end <= toc_2) return std::nullopt;
      block_2 = scan_area_toc_list(src, toc_2, block_end, text_end);
    } else {
      // The TOC-2 block is assumed as long as the TOC-1 block.
      block_end = std::min(toc_2 + (start - toc_1), total);
      block_2 = scan_area_toc_list(src, toc_2, block_end, text_end);
      // Trim an unrecognised run at its end: sectors within the declared block
      // length stay, and so do zero sectors after it (up to 4096 looked at);
      // the first non-zero sector starts the tail.
      auto* last = block_2.empty() ? nullptr : std::get_if<region::SourceSpan>(&block_2.back());
      if (last && last->kind == SpanKind::Unlisted) {
        const std::uint64_t u = span_lsn(*last);
        const std::uint64_t c = std::max(u, saturating_add(toc_2, length));
        if (c < block_end) {
          std::optional<std::uint64_t> stop;
          if (block_end - c <= kZeroSearchLimit) {
            for (std::uint64_t k = c; k < block_end; ++k) {
              auto sector = read_sector_zero_filled(src, k);
              if (!sector || !all_zero(*sector)) {
                stop = k;
                break;
              }
            }
          } else {
            stop = c;
          }
          if (stop) {
            if (*stop > u) last->len = (*stop - u) * kSector;
            else block_2.pop_back();
            block_end = *stop;
          }
        }
      }
    }
    split_tail_span(block_2, toc_2, pointers, length);
    flat.insert(flat.end(), std::make_move_iterator(block_2.begin()), std::make_move_iterator(block_2.end()));
    v = block_end;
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
    const std::size_t at = 10 + 4 * j;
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
        if (!master_parsed || lsn < 511) break;
        const std::uint64_t copy = (lsn - 511) / 10;
        const std::uint64_t channel = lsn - 511 - 10 * copy;
        if (copy > 2 || channel > 7) break;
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
        if (!area_parsed || s.len != kSector) break;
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
        if (!area_parsed || s.len != 2 * kSector) break;
        auto block = read_sectors(src, lsn, 2);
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

}  // namespace

IoResult<void> FileSectorSource::read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const {
  if (offset > std::uint64_t(std::numeric_limits<std::int64_t>::max()) - out.size())
    return std::unexpected(IoError{EINVAL, false, IoOp::Read, file_.path()});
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
  auto file = File::open_read(path);
  if (!file) return std::unexpected(image_read::Io{file.error()});
  auto size = file->size();
  if (!size) return std::unexpected(image_read::Io{size.error()});
  return read_image_from(FileSectorSource(*file), *size, path);
}

TypedDisc read_image_from(const SectorSource& src, std::uint64_t size, const std::string& source) {
  if (size % kSector != 0 || size < kMasterEnd * kSector) return opaque_disc(size, source);
  auto master_toc = read_sector_zero_filled(src, 510);
  if (!master_toc || !has_signature(*master_toc, "SACDMTOC")) return opaque_disc(size, source);

  auto flat = lay_out_spans(src, size, *master_toc);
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
    if (has_signature(*sector, "SACDTRL1")) {
      n = 1, kind = SpanKind::TrackList1;
    } else if (has_signature(*sector, "SACDTRL2")) {
      n = 1, kind = SpanKind::TrackList2;
    } else if (has_signature(*sector, "SACD_IGL")) {
      n = 2, kind = SpanKind::IsrcGenreBlock;
    } else if (has_signature(*sector, "SACD_ACC")) {
      n = 32, kind = SpanKind::AccessListBlock;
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

// The volume_space family: the fixed places of the master area, the presence
// and position of the audio areas, the zero-filled gaps, the File System Area
// of a disc without a file system, the DTCP Area without an SRM List, and
// whether everything the region map names lies inside the image.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <variant>

#include "rules.h"
#include "sacd/base/checked.h"
#include "sacd/fs/byte_source.h"

namespace sacd::conformance::rules {

namespace {

// Result given to an address sum that does not fit in 64 bits. Used as an end it exceeds any
// sector count of an image, and used as the start of a gap it lies at or past any end, so neither
// comparison is made with a wrapped, small number.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// Reads LSN first..last-1 from an open image; the first sector that is not all
// zero as (LSN, byte), a failure as its text, or nothing when all are zero.
struct ZeroScan {
  // At most one of the two fields is set. Callers look at the error before they take an empty
  // nonzero as proof that the range is zero, because a scan cut short by a failed read leaves
  // nonzero empty too.
  std::optional<std::pair<std::uint64_t, std::size_t>> nonzero;
  std::optional<std::string> error;
};

// The range is half-open and an empty one counts as all zero. The scan stops at the first sector
// that decides the result, so later sectors may be unread.
ZeroScan scan_zero(const File& image, std::uint64_t first, std::uint64_t end) {
  for (std::uint64_t lsn = first; lsn < end; ++lsn) {
    SectorRead r = read_open_image_sector(image, lsn);
    if (r.kind != SectorRead::Kind::Sector) return {std::nullopt, r.error};
    if (auto at = first_nonzero(r.sector)) return {std::pair{lsn, *at}, std::nullopt};
  }
  return {};
}

bool starts_with(const Bytes& sector, std::string_view sig) {
  // The length test comes first so that memcmp stays inside a short sector.
  return sector.size() >= sig.size() && std::memcmp(sector.data(), sig.data(), sig.size()) == 0;
}

}  // namespace

// The places are read in table order and the first failed read or wrong signature decides the
// outcome. Places without an image are skipped.
RuleOutcome volume_space_master_toc_at_510_520_530(const CheckSubject& s) {
  bool read = false;
  struct Place {
    std::uint64_t lsn;
    std::string_view sig;
  };
  // The three Master TOC copies come before the Manuf_Info copies, which sit nine sectors after
  // each of them (510 + 9 = 519). When both are damaged, the Master TOC is therefore the one
  // reported.
  for (const Place& p : {Place{510, "SACDMTOC"}, Place{520, "SACDMTOC"}, Place{530, "SACDMTOC"}, Place{519, "SACD_Man"},
                         Place{529, "SACD_Man"}, Place{539, "SACD_Man"}}) {
    SectorRead r = read_image_sectors(s.image_path, p.lsn);
    if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
    // Leaves read false, so that a subject without an image ends as not applicable and not as a
    // pass over nothing.
    if (r.kind == SectorRead::Kind::NoImage) continue;
    read = true;
    if (starts_with(r.sector, p.sig)) continue;
    if (p.sig == "SACDMTOC")
      return RuleOutcome::fail(fmt::format("Master TOC copy at LSN {} does not carry the \"SACDMTOC\" magic (the SACD "
                                           "standard places the copies at LSN 510/520/530)",
                                           p.lsn));
    return RuleOutcome::fail(fmt::format("Manuf_Info copy at LSN {} does not carry the \"SACD_Man\" magic (the SACD "
                                         "standard places it as the 10th sector)",
                                         p.lsn));
  }
  return read ? RuleOutcome::pass() : RuleOutcome::not_applicable();
}

RuleOutcome volume_space_at_least_one_audio_area(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  // A zero address means that the area is not declared. One non-zero TOC-1 address is enough to
  // pass; where it points is judged by the other rules.
  if (m->area_1_toc_1_start == 0 && m->area_2_toc_1_start == 0)
    return RuleOutcome::fail("the Master TOC declares NO audio area (both 2CH_TOC_1_Address and MC_TOC_1_Address are "
                             "zero); a disc must contain minimally one Audio Area");
  return RuleOutcome::pass();
}

RuleOutcome volume_space_first_area_at_544(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  // Area 1 is taken whenever it is declared, and area 2 only when area 1's address is zero. The
  // two addresses are not compared with each other.
  const std::uint32_t first = m->area_1_toc_1_start != 0 ? m->area_1_toc_1_start : m->area_2_toc_1_start;
  // No area is declared at all. volume_space_at_least_one_audio_area reports that, so this rule
  // stays out of it.
  if (first == 0) return RuleOutcome::not_applicable();
  if (first == 544) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("the first present audio area's TOC-1 starts at LSN {}, not 544", first));
}

RuleOutcome volume_space_rev_toc_gap_zero(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // Below version 2 the gap is the four sectors 540..543, otherwise the three sectors 541..543.
  // Without a Master TOC the version is unknown and the shorter range is used, which leaves LSN
  // 540 unjudged.
  const std::uint64_t first = m && m->spec_version_major < 2 ? 540 : 541;
  bool read = false;
  for (std::uint64_t lsn = first; lsn <= 543; ++lsn) {
    SectorRead r = read_image_sectors(s.image_path, lsn);
    if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
    if (r.kind == SectorRead::Kind::NoImage) continue;
    read = true;
    if (first_nonzero(r.sector))
      return RuleOutcome::fail(
          fmt::format("the gap sector at LSN {} before the first Audio Area @544 is not all zero", lsn));
  }
  return read ? RuleOutcome::pass() : RuleOutcome::not_applicable();
}

// Works from the outside in: the end of the region map, then the four addresses of the Master TOC,
// then the track spans of the areas. The first violation found is the one reported.
RuleOutcome volume_space_areas_within_iso_bounds(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m || !s.image_path) return RuleOutcome::not_applicable();
  auto file = File::open_read(*s.image_path);
  if (!file) return RuleOutcome::read_error(fmt::format("stat failed: {}", io_kind_name(file.error())));
  auto length = file->size();
  if (!length) return RuleOutcome::read_error(fmt::format("stat failed: {}", io_kind_name(length.error())));
  // Besides having nothing to judge, an image shorter than one sector would make sectors - 1 below
  // wrap around to a huge last LSN.
  if (*length < 2048) return RuleOutcome::not_applicable();
  // A partial sector at the end is not counted: 4196 bytes give 2 sectors and a last LSN of 1.
  const std::uint64_t sectors = *length / 2048, last = sectors - 1;

  const DiscLayout map = compile_region_map(*s.disc);
  if (!map.regions.empty()) {
    const std::vector<std::uint64_t> starts = region_start_lsns(map.regions);
    const std::uint64_t size = region_size(map.regions.back());
    // The end is exclusive and a partly filled sector counts as a whole one: a last region of 2049
    // bytes starting at LSN 10 takes 1 + 1 sectors and ends at 12. An overflowing sum becomes
    // kU64Max and so fails the test that follows.
    const std::uint64_t end = checked_add(starts.back(), size / 2048 + (size % 2048 != 0), "").value_or(kU64Max);
    // Both sides are counts, so an end equal to the sector count still fits. The checks further
    // down compare addresses and therefore use last.
    if (end > sectors)
      return RuleOutcome::fail(
          fmt::format("the compiled region map ends at LSN {} but the ISO holds only {} sector(s)", end, sectors));
  }
  struct Field {
    std::string_view name;
    std::uint32_t value;
  };
  // Zero marks an address that is not declared and is skipped; the last LSN itself is still
  // allowed.
  for (const Field& f : {Field{"2CH_TOC_1_Address", m->area_1_toc_1_start}, Field{"2CH_TOC_2_Address", m->area_1_toc_2_start},
                         Field{"MC_TOC_1_Address", m->area_2_toc_1_start}, Field{"MC_TOC_2_Address", m->area_2_toc_2_start}})
    if (f.value != 0 && f.value > last)
      return RuleOutcome::fail(fmt::format("Master TOC {} = {} lies beyond the ISO (last LSN {})", f.name, f.value, last));

  // An area whose TOC did not parse does not end the check at once. The remaining areas are still
  // examined, so that a definite violation among them is reported in preference to an inconclusive
  // result.
  bool unjudged = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (const DiscArea& area : s.disc->areas) {
    const AreaToc* toc = area_toc_of(area);
    if (!toc) {
      unjudged = true;
      continue;
    }
    const std::uint32_t start = toc->track_area_start_address, end = toc->track_area_end_address;
    // Both addresses are inclusive, so a span with equal ends covers one sector and is accepted.
    if (end < start)
      return RuleOutcome::fail(fmt::format(
          "audio area Track_Area_End_Address LSN {} is before its Track_Area_Start_Address LSN {}", end, start));
    if (end > last)
      return RuleOutcome::fail(
          fmt::format("audio area Track_Area_End_Address LSN {} lies beyond the ISO (last LSN {})", end, last));
    spans.emplace_back(start, end);
  }
  // Once the spans are sorted by start, comparing neighbours is enough, because if any two spans
  // overlap, some neighbouring pair does. The ends are inclusive, hence <=: spans 600..900 and
  // 900..1200 share LSN 900 and fail.
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first <= spans[i - 1].second)
      return RuleOutcome::fail(fmt::format("audio-area track spans overlap: one ends at LSN {} but the next starts at LSN {}",
                                           spans[i - 1].second, spans[i].first));
  if (unjudged)
    return RuleOutcome::inconclusive("an audio area's TOC did not parse, so its track span is unknown and the volume map "
                                     "could not be certified as within bounds and non-overlapping");
  return RuleOutcome::pass();
}

// Recognition of a file system comes first, since only its absence makes the zero requirement
// apply. A failure to recognise is a read error, not an absence.
RuleOutcome volume_space_file_system_area_zero_when_absent(const CheckSubject& s) {
  if (!s.image_path) return RuleOutcome::not_applicable();
  auto file = File::open_read(*s.image_path);
  if (!file)
    return RuleOutcome::read_error(fmt::format("cannot open the image to tell whether it carries a file system: {}",
                                               file.error().system_text()));
  if (auto size = file->size(); !size)
    return RuleOutcome::read_error(fmt::format("cannot size the image: {}", size.error().system_text()));
  auto source = ByteSource::from_file(std::move(*file));
  if (!source) return RuleOutcome::read_error(fmt::format("cannot size the image: {}", source.error().text()));
  auto recognised = recognise_volume(*source);
  if (!recognised)
    return RuleOutcome::read_error(
        fmt::format("could not read the file-system recognition area: {}", recognised.error().debug()));
  // A file system was found, and its own structures may fill these sectors.
  if (*recognised) return RuleOutcome::not_applicable();
  // The first handle was moved into the byte source, so the scan needs one of its own.
  auto image = File::open_read(*s.image_path);
  if (!image) return RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(image.error())));
  ZeroScan scan = scan_zero(*image, 0, 400);
  if (scan.error) return RuleOutcome::read_error(*scan.error);
  if (scan.nonzero)
    return RuleOutcome::fail(fmt::format("this disc carries no file system, so every Sector of the File System Area "
                                         "(LSN 0..399) must be zero - LSN {} is not, first at byte {}",
                                         scan.nonzero->first, scan.nonzero->second));
  return RuleOutcome::pass();
}

RuleOutcome volume_space_dtcp_area_zero_when_list_absent(const CheckSubject& s) {
  SectorRead first = read_image_sectors(s.image_path, 400);
  if (first.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(first.error);
  // With a list present the area holds real content, and this rule has nothing to say about it.
  if (first.kind == SectorRead::Kind::NoImage || starts_with(first.sector, "SACDSRM0")) return RuleOutcome::not_applicable();
  const MasterToc* m = master_toc_of(*s.disc);
  // Below version 2 the area runs over LSN 400..509, right up to the first Master TOC copy at 510;
  // otherwise it is the 48 sectors 400..447. Without a Master TOC the smaller count is used.
  const std::uint64_t count = m && m->spec_version_major < 2 ? 110 : 48;
  auto image = File::open_read(*s.image_path);
  if (!image) return RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(image.error())));
  ZeroScan scan = scan_zero(*image, 400, 400 + count);
  if (scan.error) return RuleOutcome::read_error(*scan.error);
  if (scan.nonzero)
    return RuleOutcome::fail(fmt::format("the DTCP Area holds no DTCP SRM List (no SACDSRM0 signature at LSN 400), so all "
                                         "{} of its Sectors must be zero - LSN {} is not, first at byte {}",
                                         count, scan.nonzero->first, scan.nonzero->second));
  return RuleOutcome::pass();
}

RuleOutcome volume_space_inter_area_gap_zero(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // Exactly two areas are needed because the loop below pairs index 0 with the area 1 addresses
  // and index 1 with those of area 2.
  if (!m || !s.image_path || m->area_1_toc_1_start == 0 || m->area_2_toc_1_start == 0 || s.disc->areas.size() != 2)
    return RuleOutcome::not_applicable();
  struct Placed {
    std::uint64_t toc_1, toc_2, track_start;
  };
  std::array<Placed, 2> placed{};
  for (std::size_t i = 0; i < 2; ++i) {
    const AreaToc* toc = area_toc_of(s.disc->areas[i]);
    const std::uint64_t toc_1 = i == 0 ? m->area_1_toc_1_start : m->area_2_toc_1_start;
    const std::uint64_t toc_2 = i == 0 ? m->area_1_toc_2_start : m->area_2_toc_2_start;
    // The Track Area must start after TOC-1, or the unsigned subtraction that yields block would
    // wrap or give zero.
    if (!toc || toc_1 >= toc->track_area_start_address) return RuleOutcome::not_applicable();
    placed[i] = {toc_1, toc_2, toc->track_area_start_address};
  }
  // From here on index 0 is the area that comes first on the disc, whichever of the two it is.
  if (placed[1].toc_1 < placed[0].toc_1) std::swap(placed[0], placed[1]);
  // The room between TOC-1 and the tracks is the most a TOC can occupy, so its mirror can be no
  // longer. With TOC-1 at 544, tracks at 560 and TOC-2 at 9000, block is 16 and the gap starts at
  // 9016; if the next TOC-1 is at 9020, LSN 9016..9019 are scanned.
  const std::uint64_t block = placed[0].track_start - placed[0].toc_1;
  const std::uint64_t j = checked_add(placed[0].toc_2, block, "").value_or(kU64Max);
  const std::uint64_t end = placed[1].toc_1;
  // No sector is left between the areas. A sum that overflowed ends here as well.
  if (j >= end) return RuleOutcome::pass();
  // Limits the reading to 2048 sectors, 4 MiB; a gap of exactly that size is still scanned.
  if (end - j > 2048)
    return RuleOutcome::inconclusive(fmt::format(
        "the gap between two areas spans {} sectors, more than the {} this row will read; a real inter-area gap is a "
        "handful of sectors, so rather than scan a multi-megabyte region of a possibly-malformed image the row reports "
        "that it could not judge it",
        end - j, 2048));
  auto image = File::open_read(*s.image_path);
  if (!image) return RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(image.error())));
  ZeroScan scan = scan_zero(*image, j, end);
  if (scan.error) return RuleOutcome::read_error(*scan.error);
  if (scan.nonzero)
    return RuleOutcome::fail(fmt::format("the inter-area gap sector at LSN {} (past the earlier area's largest legal TOC-2 "
                                         "mirror at LSN {}, before the next area's TOC-1 at LSN {}) is not all zero",
                                         scan.nonzero->first, j, end));
  return RuleOutcome::pass();
}

RuleOutcome volume_space_area_toc_gap_zero(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // Only a known version of 2 or later excludes the disc; without a Master TOC the gaps are still
  // checked.
  if ((m && m->spec_version_major >= 2) || s.disc->areas.empty()) return RuleOutcome::not_applicable();
  // Opened at the first gap that needs it and kept for the rest, so a disc without such gaps never
  // touches the image.
  std::optional<File> image;
  std::optional<std::string> pending;
  std::uint64_t checked = 0;
  for (std::size_t a = 0; a < s.disc->areas.size(); ++a) {
    const DiscArea& area = s.disc->areas[a];
    for (const std::vector<Region>* list : {&area.toc_1_block, &area.post_audio, &area.toc_2_block}) {
      for (const Region& r : *list) {
        auto* span = std::get_if<region::SourceSpan>(&r);
        // Only unlisted spans that hold at least one whole sector count as gaps; other regions
        // have a meaning of their own.
        if (!span || span->kind != SpanKind::Unlisted || span->len < 2048) continue;
        const std::uint64_t first = span->offset / 2048;
        if (!s.image_path) {
          // Nothing can be read: this gap stays unjudged.
          if (checked == 0) pending = fmt::format("area {}: the gap at LSN {} could not be read", a + 1, first);
          continue;
        }
        if (!image) {
          auto f = File::open_read(*s.image_path);
          if (!f) return RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(f.error())));
          image.emplace(std::move(*f));
        }
        // Whole sectors only: a span of 5000 bytes gives two reads, and its last 904 bytes are not
        // examined.
        for (std::uint64_t i = 0; i < span->len / 2048; ++i) {
          const std::uint64_t lsn = checked_add(first, i, "").value_or(kU64Max);
          SectorRead sector = read_open_image_sector(*image, lsn);
          if (sector.kind != SectorRead::Kind::Sector) return RuleOutcome::read_error(sector.error);
          if (auto at = first_nonzero(sector.sector))
            return RuleOutcome::fail(fmt::format(
                "area {}: the gap before or after the Track Area is not all zero - LSN {} carries a non-zero byte at "
                "offset {}. Either the gap, which the SACD standard requires to be zero, has content in it, or a "
                "structure this build cannot name sits there",
                a + 1, lsn, *at));
          // Tells a pass over real sectors from a disc that had no gap to read.
          ++checked;
        }
      }
    }
  }
  if (pending) return RuleOutcome::inconclusive(*pending);
  return checked > 0 ? RuleOutcome::pass() : RuleOutcome::not_applicable();
}

}  // namespace sacd::conformance::rules

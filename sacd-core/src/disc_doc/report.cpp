// describe_disc: the report frame. The header, the volume layout of the
// standard, the file-system sectors at the head, the walk over every region of
// the image in LSN order, and the totals with the sector balance.
//
// A write that fails ends the report at the next block or run of sectors:
// the rest would be written for nobody. The final flush names the failure.
#include <algorithm>

#include <fmt/format.h>

#include "precheck.h"
#include "sacd/base/all_zero.h"
#include "sacd/disc_doc/disc_doc.h"
#include "sacd/disc_doc/dispatch.h"
#include "sacd/fs/sector_map.h"
#include "sacd/text/text_helpers.h"
#include "text_columns.h"

namespace sacd::disc_doc {
namespace {

// Sector size used to turn the image size into sectors and a track's sectors into bytes. The
// division drops a trailing partial sector, so a file of 5000 bytes counts as 2 sectors.
constexpr std::uint64_t kReportSectorBytes = 2048;
// Last LSN, inclusive, that the head listing maps. The Master TOC Area row of volume_layout_rows()
// starts right after it, at 510.
constexpr std::uint64_t kLastHeadLsn = 509;

// The report's writes; a failure is only remembered (see the file comment).
class Out {
 public:
  explicit Out(ReportSink& sink) : sink_(sink) {}
  void text(std::string_view t) { note(sink_.write(t)); }
  void line(std::string_view t) { note(write_line(sink_, t)); }
  // The flag is sticky: a later successful write does not clear it. Output that bypasses text()
  // and line(), such as print_block(), must pass its result here or its failure goes unseen by the
  // loops.
  void note(const std::optional<IoError>& failure) { failed_ = failed_ || failure.has_value(); }
  // True once a write has failed: the report stops at its next step.
  bool failed() const { return failed_; }
  // The templates come from the language texts at run time, so fmt cannot check them while
  // compiling. A template whose placeholders do not fit the arguments throws fmt::format_error
  // when its line is printed.
  template <typename... Args>
  void line_fmt(std::string_view templ, Args&&... args) {
    line(fmt::format(fmt::runtime(templ), std::forward<Args>(args)...));
  }
  ReportSink& sink() { return sink_; }

 private:
  ReportSink& sink_;
  bool failed_ = false;
};

// These names are more than labels: Report::regions() recognises the master TOC by the prefix
// "master TOC", which the mirror shares. Rewording an entry can therefore change how the sectors
// after it are described.
std::string_view kind_name(SpanKind kind) {
  switch (kind) {
    case SpanKind::FileSystemArea: return "pre-master";
    case SpanKind::MasterTocCopy: return "master TOC";
    case SpanKind::MasterTextCopy: return "master text";
    case SpanKind::ManufInfoCopy: return "SACD_Man";
    case SpanKind::MasterReserved: return "master TOC mirror";
    case SpanKind::AreaTocSector: return "area TOC";
    case SpanKind::TrackList1: return "SACDTRL1";
    case SpanKind::TrackList2: return "SACDTRL2";
    case SpanKind::IsrcGenreBlock: return "SACD_IGL";
    case SpanKind::AccessListBlock: return "SACD_ACC";
    case SpanKind::TrackTextBlock: return "SACDTTxt";
    case SpanKind::ListedAreaData: return "area TOC list";
    case SpanKind::Unlisted: return "area TOC padding";
    case SpanKind::TrackArea: return "audio";
    case SpanKind::TailArea: return "tail";
    case SpanKind::OpaqueImage: return "whole file";
  }
  // Reached only by a value that no case above names. The numeric value 3 still gets a name, and
  // the rest give an empty one.
  return static_cast<std::uint8_t>(kind) == 3 ? "master text reserved" : "";
}

// The visitor has no catch-all, so a new alternative of Region stops the build until it gets a
// name here.
std::string_view region_name(const Region& r) {
  return std::visit(common::overloaded{
                        [](const region::SourceSpan& s) { return kind_name(s.kind); },
                        [](const region::MasterToc&) { return std::string_view("master TOC (typed)"); },
                        [](const region::MasterText&) { return std::string_view("master text (typed)"); },
                        [](const region::AreaToc&) { return std::string_view("area TOC (typed)"); },
                        [](const region::Trl1&) { return std::string_view("SACDTRL1 (typed)"); },
                        [](const region::Trl2&) { return std::string_view("SACDTRL2 (typed)"); },
                        [](const region::Igl&) { return std::string_view("SACD_IGL (typed)"); },
                        [](const region::TrackText&) { return std::string_view("SACDTTxt (typed)"); },
                        [](const region::Bytes& b) { return kind_name(b.kind); },
                        [](const region::BytesWithPadding&) { return std::string_view("tail"); },
                    },
                    r);
}

// A track as the report prints it: area and track are counted from 1, while lsn and sectors come
// unchanged from the track list.
struct TrackStart {
  std::uint64_t area = 0;
  std::uint64_t track = 0;
  std::uint64_t lsn = 0;
  std::uint64_t sectors = 0;
};

// Per area (from 1), the tracks of the first Track_List_1 of its TOC-1 block.
std::vector<TrackStart> track_starts(const TypedDisc& disc) {
  std::vector<TrackStart> starts;
  for (std::size_t a = 0; a < disc.areas.size(); ++a) {
    for (const Region& r : disc.areas[a].toc_1_block) {
      const auto* trl1 = std::get_if<region::Trl1>(&r);
      if (!trl1) continue;
      const auto& list = trl1->record;
      // The two arrays are paired by index, so the shorter one sets the count. With 12 addresses
      // and 10 lengths, 10 tracks are listed.
      const std::size_t n = std::min(list.track_start_addresses.size(), list.track_lengths.size());
      for (std::size_t t = 0; t < n; ++t)
        starts.push_back({a + 1, t + 1, list.track_start_addresses[t], list.track_lengths[t]});
      // One list per area is enough: going on to a second one in the same block would enter its
      // tracks again.
      break;
    }
  }
  return starts;
}

// One report in progress: the open image, the region map, the counters.
class Report {
 public:
  // Most arguments are kept as references, so the caller must keep them alive as long as the
  // report. Members are initialised in the order they are declared, so texts_ must stay above
  // dispatch_, and size_, file_sectors_ and last_lsn_ must keep their order. An image of 1,048,576
  // bytes gives 512 sectors and a last LSN of 511; an empty one gives 0 for both.
  Report(const std::string& path, const ImageAccess& image, const TypedDisc& disc, const RegionIndex& regions,
         const DiscDocRange& range, ReportSink& sink, const DescriberTable& describers, const SectorSource& walk,
         std::uint64_t size)
      : path_(path),
        image_(image),
        disc_(disc),
        regions_(regions),
        range_(range),
        texts_(report_texts(range.language)),
        describers_(describers),
        out_(sink),
        walk_(walk),
        size_(size),
        file_sectors_(size / kReportSectorBytes),
        last_lsn_(file_sectors_ == 0 ? 0 : file_sectors_ - 1),
        dispatch_{walk, regions, texts_, describers} {}

  void header();
  void volume_layout();
  // The only section that can end the report with an error of its own. It also fills the head
  // counters that totals_section() adds up.
  std::expected<void, DiscDocError> head_file_system();
  void regions();
  void totals_section();
  DiscDocTotals totals() const;

 private:
  // Here and in the two walks below, end is exclusive: the region covers start up to end - 1.
  void audio_region(std::uint64_t start, std::uint64_t end);
  void tail_region(std::uint64_t start, std::uint64_t end);
  void general_walk(std::uint64_t start, std::uint64_t end, std::optional<std::uint64_t> master_toc_start);
  // A block inside the audio: a track's first sector or one of the range.
  void audio_block(std::uint64_t lsn);
  void named_sector_line(std::string_view prefix, std::string_view ones, const SectorName& entry);

  const std::string& path_;
  const ImageAccess& image_;
  const TypedDisc& disc_;
  const RegionIndex& regions_;
  const DiscDocRange& range_;
  const ReportTexts& texts_;
  const DescriberTable& describers_;
  Out out_;
  const SectorSource& walk_;
  std::uint64_t size_;
  std::uint64_t file_sectors_;
  std::uint64_t last_lsn_;
  DispatchContext dispatch_;
  // Counters grow while the sections are written. The refusal count, the file's sector count and
  // the balance sum are set only by totals_section().
  DiscDocTotals t_;
  // Every refused block, from the audio as well as from the general walk, in the order met. The
  // lines are shown where they occur and repeated in the totals.
  std::vector<std::string> refusal_lines_;
};

void Report::header() {
  out_.line(texts_.title);
  // Counted in characters, because a byte count would make the underline too long under a title
  // with multi-byte letters.
  out_.text(std::string(text_chars(texts_.title), '=') + "\n\n");
  // The path as typed, in its escaped form: a tab, a line feed or a control
  // character in it would otherwise break the header, in the --out file too.
  out_.line(std::string(texts_.file_label) + escape_name_for_terminal(path_));
  out_.line(fmt::format("{}{}", texts_.size_label, size_));
  out_.line_fmt(texts_.sectors_line, file_sectors_);
  // Null when the map has no master TOC. The version then stays unset in the totals, and the
  // header prints the text for a missing version.
  const sacd::MasterToc* toc = regions_.master_toc();
  std::string version;
  if (!toc) {
    version = texts_.version_none;
  } else {
    t_.spec_version = std::pair{toc->spec_version_major, toc->spec_version_minor};
    version = fmt::format(fmt::runtime(toc->spec_version_major >= 2 ? texts_.version_2_or_later : texts_.version_1),
                          spec_version_text(toc->spec_version_major, toc->spec_version_minor));
  }
  out_.line(std::string(texts_.version_label) + version);
  out_.text(fmt::format("{}{}\n\n", texts_.areas_label, disc_.areas.size()));
  for (const std::string_view t : {texts_.notation_heading, texts_.notation_row, texts_.notation_bits,
                                   texts_.notation_alias, texts_.notation_marks, texts_.notation_counts,
                                   texts_.notation_not_parsed})
    out_.line(t);
  out_.text(std::string(texts_.notation_reserved) + "\n\n");
}

void Report::volume_layout() {
  out_.text("\n" + std::string(texts_.section1_heading) + "\n\n");
  const sacd::MasterToc* toc = regions_.master_toc();
  // Without a master TOC the rows of version 1 are shown.
  for (const LayoutRow& row : volume_layout_rows(toc && toc->spec_version_major >= 2)) {
    // The range is printed with an inclusive end: a row starting at 510 with 30 sectors reads
    // 510..539.
    std::string line = fmt::format("  LSN {:>9}..{:<9} {:>7} sec  ", row.first_lsn, row.first_lsn + row.sectors - 1,
                                   row.sectors);
    append_left(line, row.name, 32);
    line += ' ';
    append_left(line, row.section, 8);
    line += ' ';
    line += obligation_name(row.obligation);
    out_.line(line);
  }
  if (toc && (toc->disc_flags & 0x80) != 0) out_.text("\n" + std::string(texts_.hybr_note) + "\n");
}

// The caller passes the count already padded in `ones`, because the two listings use different
// widths: 6 digits in the head and 8 in the tail. It must match the width of the zero-run lines
// beside it, or the columns shift.
void Report::named_sector_line(std::string_view prefix, std::string_view ones, const SectorName& entry) {
  std::string line = fmt::format("{}LSN {:>9} {}  ", prefix, entry.lsn, ones);
  append_left(line, entry.name, 52);
  line += ' ';
  line += entry.section;
  out_.line(line);
}

std::expected<void, DiscDocError> Report::head_file_system() {
  auto bytes = image_.open_bytes();
  if (!bytes) return std::unexpected(disc_doc_error::Io{bytes.error()});
  // Both bounds are inclusive. An image of 100 sectors is mapped from 0 to 99, a longer one only
  // to 509.
  const std::vector<SectorName> map =
      sector_map_or_empty(build_sector_map(*bytes, 0, std::min(last_lsn_, kLastHeadLsn)));
  out_.text("\n\n" + std::string(texts_.section2_heading) + "\n\n");
  out_.line(texts_.section2_intro1);
  out_.line(texts_.section2_intro2);
  out_.text(std::string(texts_.section2_note) + "\n\n");
  for (std::size_t i = 0; i < map.size() && !out_.failed();) {
    const SectorName& entry = map[i];
    if (entry.kind == SectorNameKind::Zero) {
      // Folds neighbouring zero sectors into one line. The LSN test ends the run at a gap in the
      // map, so the printed start and count always describe adjacent sectors: entries for 20 to
      // 255 become one line with a count of 236.
      std::size_t j = i + 1;
      while (j < map.size() && map[j].kind == SectorNameKind::Zero && map[j].lsn == map[j - 1].lsn + 1) ++j;
      out_.line(fmt::format("  LSN {:>9} +{:>6}  {}", entry.lsn, j - i, texts_.zeros));
      i = j;
      continue;
    }
    named_sector_line("  ", "+     1", entry);
    // Stays empty when there is no describer for these sectors, the sector cannot be read, or the
    // describer returns nothing. All three end in the same "fields not listed" line.
    std::optional<FieldBlock> block;
    if (describers_.fs_sector) {
      if (const std::optional<Bytes> sector = read_raw_sector(walk_, entry.lsn))
        block = describers_.fs_sector(*sector, entry.name);
    }
    if (block) {
      // The counters must be read before the block is moved into print_block() below.
      ++t_.fs_parsed;
      t_.fs_not_parsed_bytes += block->not_parsed;
      t_.fs_reserved_bytes += block->reserved;
      out_.note(print_block(DescribedBlock{std::move(*block), entry.name, 1}, entry.lsn, "    ", texts_, out_.sink()));
    } else {
      out_.line("      " + std::string(texts_.fields_not_listed));
      ++t_.fs_not_parsed;
    }
    ++i;
  }
  // Taken from the map and not from the loop, so zero sectors are included. This number is the
  // head's share of the sector balance.
  t_.fs_head_sectors = map.size();
  t_.fs_head_unnamed = static_cast<std::uint64_t>(
      std::count_if(map.begin(), map.end(), [](const SectorName& s) { return s.kind == SectorNameKind::Unnamed; }));
  out_.line("\n" + fmt::format(fmt::runtime(texts_.named_count_line), t_.fs_head_sectors, t_.fs_head_unnamed));
  out_.line_fmt(texts_.parsed_count_line, t_.fs_parsed, t_.fs_not_parsed);
  return {};
}

// Describes one block and adds to the detail counters only. Its sectors are already part of the
// region total that audio_region() adds, so neither a success nor a refusal here may touch a
// counter of the balance.
void Report::audio_block(std::uint64_t lsn) {
  auto block = describe_blocks(dispatch_, lsn, 0);
  if (!block) {
    // Print first, then move: the next line empties the error text.
    out_.line("    " + block.error());
    refusal_lines_.push_back(std::move(block.error()));
    return;
  }
  t_.audio_detailed += block->sectors;
  t_.not_parsed_bytes += block->block.not_parsed;
  t_.reserved_bytes += block->block.reserved;
  out_.note(print_block(*block, lsn, "    ", texts_, out_.sink()));
}

void Report::audio_region(std::uint64_t start, std::uint64_t end) {
  const std::optional<std::uint8_t> frame_format = regions_.audio_area_at(start);
  out_.line_fmt(texts_.frame_format_line,
                frame_format ? fmt::format("{}", *frame_format) : std::string(texts_.not_determined));
  std::vector<TrackStart> here;
  // Keeps the tracks that begin in this region, whichever area's list names them. A track that
  // starts earlier and runs into the region is not listed.
  for (const TrackStart& t : track_starts(disc_))
    if (t.lsn >= start && t.lsn < end) here.push_back(t);
  out_.line_fmt(texts_.tracks_here_line, here.size());
  for (const TrackStart& t : here)
    out_.line_fmt(texts_.track_line, t.area, t.track, t.lsn, t.sectors, t.sectors * kReportSectorBytes);
  if (!here.empty()) {
    out_.line(texts_.first_sectors_heading);
    for (const TrackStart& t : here) audio_block(t.lsn);
  }
  // The test on end also protects end - 1 below from wrapping round when the region is empty.
  if (range_.from && range_.to && end > start) {
    // Cuts the asked range to this region. For a region of 1000..1999 and a range of 1990..2100
    // that leaves 1990..1999, 10 sectors; without an overlap first exceeds last and nothing is
    // printed.
    const std::uint64_t first = std::max(start, *range_.from);
    const std::uint64_t last = std::min(end - 1, *range_.to);
    if (first <= last) {
      out_.line_fmt(texts_.asked_range_line, *range_.from, *range_.to, first, last, last - first + 1);
      for (std::uint64_t lsn = first; !out_.failed(); ++lsn) {
        audio_block(lsn);
        // Leaving on equality, before the increment, keeps the loop finite even if last is the
        // largest 64-bit value.
        if (lsn == last) break;
      }
    }
  }
  // The whole region counts as audio, however few of its sectors were described.
  t_.audio_sectors += end - start;
}

void Report::tail_region(std::uint64_t start, std::uint64_t end) {
  std::vector<SectorName> map;
  // Guards end - 1 against wrapping. If the bytes cannot be opened, the map stays empty: only the
  // heading appears, and these sectors are missing from the balance sum.
  if (end > 0) {
    if (auto bytes = image_.open_bytes())
      map = sector_map_or_empty(build_sector_map(*bytes, std::min(start, last_lsn_), std::min(last_lsn_, end - 1)));
  }
  // Added, not assigned, because more than one region of the map can be handled as a tail.
  t_.fs_tail_sectors += map.size();
  t_.fs_tail_unnamed += static_cast<std::uint64_t>(
      std::count_if(map.begin(), map.end(), [](const SectorName& s) { return s.kind == SectorNameKind::Unnamed; }));
  out_.line(texts_.fs_tail_heading);
  for (std::size_t i = 0; i < map.size() && !out_.failed();) {
    if (map[i].kind == SectorNameKind::Zero) {
      std::size_t j = i + 1;
      while (j < map.size() && map[j].kind == SectorNameKind::Zero && map[j].lsn == map[j - 1].lsn + 1) ++j;
      out_.line(fmt::format("    LSN {:>9} +{:>8}  {}", map[i].lsn, j - i, texts_.zeros));
      i = j;
      continue;
    }
    named_sector_line("    ", "+       1", map[i]);
    ++i;
  }
}

// Covers a region from start to end, trying three outcomes in a fixed order at each position: a
// described block, a run of zero sectors, or one unassigned sector. Each outcome adds to its own
// counter of the balance and moves lsn forward by at least one.
void Report::general_walk(std::uint64_t start, std::uint64_t end, std::optional<std::uint64_t> master_toc_start) {
  std::uint64_t lsn = start;
  while (lsn < end && !out_.failed()) {
    std::uint8_t mt_index = 0;
    if (master_toc_start && lsn >= *master_toc_start) {
      // Sectors 1 to 8 after the start of the master TOC get the indexes 0 to 7. With a start of
      // 510, LSN 511 gives 0 and LSN 518 gives 7; elsewhere the index stays 0.
      const std::uint64_t d = lsn - *master_toc_start;
      if (d >= 1 && d <= 8) mt_index = static_cast<std::uint8_t>(d - 1);
    }
    auto block = describe_blocks(dispatch_, lsn, mt_index);
    if (block) {
      out_.note(print_block(*block, lsn, "  ", texts_, out_.sink()));
      ++t_.blocks_described;
      // The block counts in full even where it reaches past the end of the region; the balance
      // would then report more sectors counted than the file has.
      t_.sectors_described += block->sectors;
      t_.not_parsed_bytes += block->block.not_parsed;
      t_.reserved_bytes += block->block.reserved;
      // A block that reports 0 sectors still moves the walk by one, otherwise the loop would never
      // end.
      const std::uint64_t step = std::max<std::uint64_t>(block->sectors, 1);
      // Compares with the sectors left instead of adding first, so a huge step cannot overflow
      // lsn. At LSN 540 with end 544, a block of 4 sectors finishes the region.
      if (step >= end - lsn) break;
      lsn += step;
      continue;
    }
    // Zero sectors are looked for only after the describers have refused the position, so a
    // structure they accept is never taken for padding.
    const std::optional<Bytes> sector = read_raw_sector(walk_, lsn);
    if (sector && is_all_zero(*sector)) {
      std::uint64_t run = 1;
      // The run stops at the region's end, at a sector with data or at one that cannot be read.
      // That sector is then offered to the describers on the next round.
      while (lsn + run < end) {
        const std::optional<Bytes> next = read_raw_sector(walk_, lsn + run);
        if (!next || !is_all_zero(*next)) break;
        ++run;
      }
      out_.line(fmt::format("  LSN {:>9} +{:>8}  {}", lsn, run, texts_.zero_padding));
      t_.zero_sectors += run;
      lsn += run;
      continue;
    }
    // Neither described nor zero, which includes a sector that could not be read. Only one sector
    // is given up, so a structure starting at the next one is still found.
    out_.line("  " + block.error());
    refusal_lines_.push_back(std::move(block.error()));
    ++t_.unassigned_sectors;
    ++lsn;
  }
}

void Report::regions() {
  out_.text("\n\n" + std::string(texts_.section3_heading) + "\n\n");
  const std::vector<Region>& list = regions_.layout().regions;
  const std::vector<RegionExtent>& extents = regions_.extents();
  std::optional<std::uint64_t> master_toc_start;
  for (std::size_t i = 0; i < list.size() && !out_.failed(); ++i) {
    const Region& r = list[i];
    // The extents are matched to the regions by index, so both lists must keep the same order and
    // length.
    const std::uint64_t start = extents[i].start;
    const std::uint64_t end = start + extents[i].sectors;
    const std::string_view name = region_name(r);
    out_.line_fmt(texts_.region_heading, i, start, extents[i].sectors, region_size(r), name);
    // Set before the region is walked, because general_walk() needs it for this very region. It
    // stays in force for the regions that follow, until another name with this prefix replaces it.
    if (name.starts_with("master TOC")) master_toc_start = start;
    // Nothing is counted here: head_file_system() has already added the head sectors, and a second
    // count would upset the balance.
    if (is_source_span_of(r, SpanKind::FileSystemArea)) {
      out_.line(texts_.listed_above);
    } else if (is_source_span_of(r, SpanKind::TrackArea)) {
      audio_region(start, end);
    } else if (is_source_span_of(r, SpanKind::TailArea) || std::holds_alternative<region::BytesWithPadding>(r)) {
      tail_region(start, end);
    } else {
      general_walk(start, end, master_toc_start);
    }
  }
}

void Report::totals_section() {
  if (out_.failed()) return;  // the report is lost: its totals would be written for nobody
  t_.refusals = refusal_lines_.size();
  t_.total_sectors = file_sectors_;
  // The six counters are meant to be disjoint and to add up to the whole file. The sectors in
  // audio_detailed are left out because audio_sectors already holds them.
  t_.balance_sum = t_.fs_head_sectors + t_.fs_tail_sectors + t_.sectors_described + t_.zero_sectors +
                   t_.audio_sectors + t_.unassigned_sectors;
  out_.text("\n\n" + std::string(texts_.section4_heading) + "\n\n");
  out_.line_fmt(texts_.total_blocks_line, t_.blocks_described);
  out_.line_fmt(texts_.total_sectors_line, t_.sectors_described);
  out_.line_fmt(texts_.total_not_parsed_line, t_.not_parsed_bytes);
  out_.line_fmt(texts_.total_reserved_line, t_.reserved_bytes);
  // The head listing raises one of these counters for each sector that is not zero, so both are 0
  // only when it met none.
  if (t_.fs_parsed == 0 && t_.fs_not_parsed == 0) {
    out_.line_fmt(texts_.fs_untouched_line, t_.fs_head_sectors, t_.fs_tail_sectors);
  } else {
    out_.line(texts_.fs_totals_heading);
    out_.line_fmt(texts_.fs_parsed_line, t_.fs_parsed);
    out_.line_fmt(texts_.fs_not_parsed_line, t_.fs_not_parsed);
    out_.line_fmt(texts_.fs_not_parsed_bytes_line, t_.fs_not_parsed_bytes);
    out_.line_fmt(texts_.fs_reserved_line, t_.fs_reserved_bytes);
  }
  out_.line_fmt(texts_.failed_blocks_line, t_.refusals);
  for (const std::string& line : refusal_lines_) out_.line("    " + line);
  out_.line(texts_.balance_heading);
  out_.line(texts_.balance_rule_note);
  out_.line_fmt(texts_.balance_head_line, t_.fs_head_sectors);
  out_.line_fmt(texts_.balance_tail_line, t_.fs_tail_sectors);
  out_.line_fmt(texts_.balance_service_line, t_.sectors_described);
  out_.line_fmt(texts_.balance_zero_line, t_.zero_sectors);
  out_.line_fmt(texts_.balance_audio_line, t_.audio_sectors);
  out_.line_fmt(texts_.balance_unassigned_line, t_.unassigned_sectors);
  out_.line("    " + std::string(41, '-'));
  out_.line_fmt(texts_.balance_sum_line, t_.balance_sum);
  out_.line_fmt(texts_.balance_file_line, t_.total_sectors);
  std::string answer;
  // The values are unsigned, so the larger side is found before subtracting. A sum of 1000 against
  // 1010 sectors in the file reports 10 not covered.
  if (t_.balance_sum == t_.total_sectors)
    answer = texts_.yes;
  else if (t_.balance_sum > t_.total_sectors)
    answer = fmt::format(fmt::runtime(texts_.more_counted), t_.balance_sum - t_.total_sectors);
  else
    answer = fmt::format(fmt::runtime(texts_.not_covered), t_.total_sectors - t_.balance_sum);
  out_.line_fmt(texts_.balance_matches_line, answer);
  out_.line_fmt(texts_.inside_audio_line, t_.audio_detailed);
  out_.line(texts_.already_counted_note);
  if (t_.fs_head_unnamed == 0 && t_.fs_tail_unnamed == 0)
    out_.line(texts_.all_named);
  else
    out_.line_fmt(texts_.unnamed_fs_line, t_.fs_head_unnamed, t_.fs_tail_unnamed);
}

// Complete only after totals_section(), which sets the last fields.
DiscDocTotals Report::totals() const { return t_; }

}  // namespace

// The minor number is padded to two digits: 2 and 0 give "2.00", 1 and 3 give "1.03".
std::string spec_version_text(std::uint8_t major, std::uint8_t minor) { return fmt::format("{}.{:02}", major, minor); }

std::string_view obligation_name(Obligation o) {
  switch (o) {
    case Obligation::Mandatory: return "Mandatory";
    case Obligation::Optional: return "Optional";
    case Obligation::Conditional: return "Conditional";
    case Obligation::ForeignStandard: return "ForeignStandard";
  }
  // Reached only by a value outside the enumeration, which prints as an empty name.
  return {};
}

// The rows follow one another without holes from LSN 0 to 543 in both variants. Version 2 splits
// the 110 sectors from 400 into 48 and 62, and adds one sector at 540.
std::vector<LayoutRow> volume_layout_rows(bool version_2_or_later) {
  std::vector<LayoutRow> rows;
  rows.push_back({"File System Area", "§2.2.1", 0, 400, Obligation::ForeignStandard});
  if (version_2_or_later) {
    rows.push_back({"DTCP Area", "§2.2.2", 400, 48, Obligation::ForeignStandard});
    rows.push_back({"EKB1 Area", "§2.2.3", 448, 62, Obligation::Mandatory});
  } else {
    rows.push_back({"DTCP Area", "§2.2.2", 400, 110, Obligation::ForeignStandard});
  }
  rows.push_back({"Master TOC Area", "§2.2.4", 510, 30, Obligation::Mandatory});
  if (version_2_or_later) rows.push_back({"Rev TOC Area", "§2.2.5", 540, 1, Obligation::Mandatory});
  // Derived from the last row, so it follows the optional one: the gap is 541..543 in version 2
  // and 540..543 otherwise. This must run after all the other rows are in place.
  const std::uint64_t gap_start = rows.back().first_lsn + rows.back().sectors;
  rows.push_back({"gap before the first Audio Area", "§2.2", gap_start, 544 - gap_start, Obligation::Mandatory});
  return rows;
}

std::expected<DiscDocTotals, DiscDocError> describe_disc(const std::string& path, const ImageAccess& image,
                                                         const TypedDisc& disc, const DiscDocRange& range,
                                                         ReportSink& sink, const DescriberTable& describers) {
  const RegionIndex regions(disc);
  // Runs before the first write, so a refusal leaves the sink untouched.
  if (auto pre = precheck_image(image, regions, range); !pre) return std::unexpected(pre.error());
  auto opened = image.open();
  if (!opened) return std::unexpected(disc_doc_error::Io{opened.error()});
  // The report keeps a reference to the sector source inside `opened`, which must therefore
  // outlive it.
  Report report(path, image, disc, regions, range, sink, describers, *opened->sectors, opened->size);
  report.header();
  report.volume_layout();
  if (auto head = report.head_file_system(); !head) return std::unexpected(head.error());
  report.regions();
  report.totals_section();
  // The only place where a failed write becomes an error for the caller. It relies on the sink
  // still reporting an earlier failure when it is flushed.
  if (auto e = sink.flush()) return std::unexpected(disc_doc_error::Io{*e});
  return report.totals();
}

std::expected<DiscDocTotals, DiscDocError> describe_disc(const std::string& path, const TypedDisc& disc,
                                                         const DiscDocRange& range, ReportSink& sink) {
  // The temporary image access lives until the call returns, which is long enough because the
  // result is returned by value.
  return describe_disc(path, FileImageAccess(path), disc, range, sink, default_describers());
}

}  // namespace sacd::disc_doc

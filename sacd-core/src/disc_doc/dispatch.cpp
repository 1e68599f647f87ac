/*
 * Turns a sector number of a disc image into a described block with its title and sector count.
 * describe_blocks reads the sector, looks up its first 8 bytes in the signature table, reads on if
 * the structure is longer, and calls the matching describer; a sector without a known signature is
 * tried as audio. RegionIndex supplies what the sector alone does not tell, such as track counts,
 * charsets and region lengths. Its constructor builds lists that run parallel to the region list,
 * and the lookups depend on that shared indexing.
 */
#include "sacd/disc_doc/dispatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/base/checked.h"

namespace sacd::disc_doc {
namespace {

constexpr std::uint64_t kDispatchSectorBytes = 2048;
constexpr std::uint64_t kMasterTocByte = 510 * kDispatchSectorBytes;
// 2^53 sectors of 2048 bytes make 2^64 bytes, so the byte offset of a smaller LSN still fits in 64
// bits.
constexpr std::uint64_t kFirstUnaddressableLsn = std::uint64_t(1) << 53;

// The structures the dispatch recognises by the 8 bytes a sector begins with.
enum class Structure : std::uint8_t {
  MasterToc,
  ManufInfo,
  MasterText,
  AreaTocStereo,
  AreaTocMultichannel,
  TrackList1,
  TrackList2,
  IsrcGenreList,
  TrackText,
  IndexList,
  TrackWebLinkList,
  AccessList,
  TrackList3,
  SetOfPlayLists,
};

// Ties a signature to its structure and to the number of sectors to read. Where the minimum and
// maximum agree, the size is fixed and the region map is not asked.
struct SignatureRow {
  std::string_view signature;
  Structure structure;
  std::string_view name;       // in the error lines
  std::uint64_t sectors;       // read when no region starts at the LSN (or always, when min == max)
  std::uint64_t min_sectors;   // a region's count is kept inside [min, max]
  std::uint64_t max_sectors;
};

// Track_Text, Index_List, Track_WebLink_List and Set_Of_PlayLists vary in size; the other rows are
// fixed.
constexpr SignatureRow kSignatureTable[] = {
    {"SACDMTOC", Structure::MasterToc, "Master_TOC_0", 1, 1, 1},
    {"SACD_Man", Structure::ManufInfo, "Manuf_Info", 1, 1, 1},
    {"SACDText", Structure::MasterText, "Master_Text", 1, 1, 1},
    {"TWOCHTOC", Structure::AreaTocStereo, "Area_TOC_0", 1, 1, 1},
    {"MULCHTOC", Structure::AreaTocMultichannel, "Area_TOC_0", 1, 1, 1},
    {"SACDTRL1", Structure::TrackList1, "Track_List_1", 1, 1, 1},
    {"SACDTRL2", Structure::TrackList2, "Track_List_2", 1, 1, 1},
    {"SACD_IGL", Structure::IsrcGenreList, "ISRC_and_Genre_List", 2, 2, 2},
    {"SACDTTxt", Structure::TrackText, "Track_Text", 3, 1, 32},
    {"SACD_Ind", Structure::IndexList, "Index_List", 1, 1, 10},
    {"SACD_WLL", Structure::TrackWebLinkList, "Track_WebLink_List", 1, 1, 4},
    {"SACD_ACC", Structure::AccessList, "Access_List", 32, 32, 32},
    {"SACDTRL3", Structure::TrackList3, "Track_List_3", 8, 8, 8},
    {"SACDPLAY", Structure::SetOfPlayLists, "Set_Of_PlayLists", 5, 1, 5},
};

const SignatureRow* find_signature(ByteView sector) {
  // The length is given explicitly, so zero bytes do not end the comparison early. The sector must
  // have at least 8 bytes.
  const std::string_view head(reinterpret_cast<const char*>(sector.data()), 8);
  for (const SignatureRow& row : kSignatureTable)
    if (row.signature == head) return &row;
  // Null means no known signature, and the caller then tries the sector as audio. A pointer that
  // is found refers to the constant table and stays valid.
  return nullptr;
}

// While a slot is empty: the parser's own field table as rows of raw bytes, or
// no rows for a structure without one.
FieldBlock table_rows(ByteView block, std::span<const sacd::FieldDescriptor> table) {
  std::vector<FieldRow> rows;
  for (const sacd::FieldRow& f : sacd::field_rows(table)) {
    FieldRow row;
    row.name = std::string(f.name);
    row.offset = static_cast<std::uint32_t>(f.offset);
    row.length = static_cast<std::uint32_t>(f.width);
    // The value is the field's raw bytes as text; nothing is interpreted without a describer.
    row.value = bytes_value_text(block, row.offset, row.length);
    rows.push_back(std::move(row));
  }
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(block.size()));
}

std::string title_of(const SignatureRow& row, std::uint64_t sectors, const AreaContext& area, std::uint8_t mt_index,
                     std::uint8_t master_channels) {
  // There is no default case, so a new Structure needs a title here, or it ends up with the empty
  // one below.
  switch (row.structure) {
    case Structure::MasterToc: return "Master_TOC_0";
    case Structure::ManufInfo: return "Manuf_Info";
    case Structure::MasterText: return fmt::format("Master_Text[{}] of {} text channel(s)", mt_index, master_channels);
    case Structure::AreaTocStereo: return "Area_TOC_0 (stereo)";
    case Structure::AreaTocMultichannel: return "Area_TOC_0 (multichannel)";
    case Structure::TrackList1: return fmt::format("Track_List_1, {} track(s)", area.n_tracks);
    case Structure::TrackList2: return fmt::format("Track_List_2, {} track(s)", area.n_tracks);
    case Structure::IsrcGenreList: return fmt::format("ISRC_and_Genre_List (2 sectors), {} track(s)", area.n_tracks);
    case Structure::TrackText:
      return fmt::format("Track_Text ({} sectors), {} channel(s), {} track(s)", sectors, area.n_channels,
                         area.n_tracks);
    case Structure::IndexList: return fmt::format("Index_List ({} sectors), {} track(s)", sectors, area.n_tracks);
    case Structure::TrackWebLinkList:
      return fmt::format("Track_WebLink_List ({} sectors), {} track(s)", sectors, area.n_tracks);
    case Structure::AccessList: return "Access_List (32 sectors)";
    case Structure::TrackList3: return fmt::format("Track_List_3 (8 sectors), {} track(s)", area.n_tracks);
    case Structure::SetOfPlayLists: return fmt::format("Set_Of_PlayLists ({} sectors)", sectors);
  }
  return {};
}

// Calls the structure's slot, or falls back to the interim rows.
DescribeResult describe_structure(const SacdDescribers& d, Structure s, ByteView block, const AreaContext& area,
                                  std::uint8_t mt_index, const MasterTocContext& master) {
  // An unset slot is not an error: it yields an empty block, or the rows of table_rows where the
  // structure has a field table.
  const auto empty = [] { return DescribeResult(FieldBlock{}); };
  switch (s) {
    case Structure::MasterToc:
      // Both arms of the conditional must agree on a type, hence the explicit DescribeResult
      // around the call.
      return d.master_toc ? DescribeResult(d.master_toc(block)) : table_rows(block, sacd::MasterToc::fields());
    case Structure::ManufInfo: return d.manuf_info ? d.manuf_info(block) : empty();
    case Structure::MasterText:
      return d.master_text ? d.master_text(block, master.channel_count, mt_index, master.charset) : empty();
    case Structure::AreaTocStereo:
    case Structure::AreaTocMultichannel:
      return d.area_toc ? DescribeResult(d.area_toc(block)) : table_rows(block, sacd::AreaToc::fields());
    case Structure::TrackList1:
      return d.track_list_1 ? d.track_list_1(block, area.n_tracks) : table_rows(block, sacd::Trl1::fields());
    case Structure::TrackList2:
      return d.track_list_2 ? d.track_list_2(block, area.n_tracks) : table_rows(block, sacd::Trl2::fields());
    case Structure::IsrcGenreList:
      return d.isrc_genre_list ? d.isrc_genre_list(block, area.n_tracks)
                               : table_rows(block, sacd::IsrcGenreList::fields());
    case Structure::TrackText:
      return d.track_text ? d.track_text(block, area.n_channels, area.n_tracks, area.charsets) : empty();
    case Structure::IndexList: return d.index_list ? d.index_list(block, area.n_tracks) : empty();
    case Structure::TrackWebLinkList:
      return d.track_weblink_list ? d.track_weblink_list(block, area.n_tracks) : empty();
    case Structure::AccessList: return d.access_list ? d.access_list(block) : empty();
    case Structure::TrackList3:
      return d.track_list_3 ? d.track_list_3(block, area.n_tracks, area.n_channels) : empty();
    case Structure::SetOfPlayLists: return d.set_of_playlists ? d.set_of_playlists(block, area.n_channels) : empty();
  }
  return empty();
}

std::optional<CharacterSet> named_charset(std::uint8_t code) {
  // Other codes give no charset, and the callers differ in what follows: area_context_at falls
  // back to ISO 8859-1, while master_toc_context leaves the charset unset.
  if (code >= 1 && code <= 7) return CharacterSet::from_code(code);
  return std::nullopt;
}

}  // namespace

// Each start is the sum of the lengths before it: regions of 510, 1 and 9 sectors start at 0, 510
// and 511.
std::vector<RegionExtent> region_extents(const std::vector<Region>& regions) {
  std::vector<RegionExtent> extents;
  extents.reserve(regions.size());
  std::uint64_t start = 0;
  for (const Region& r : regions) {
    const std::uint64_t sectors = region_sectors(r);
    extents.push_back({start, sectors});
    // The sum stops at the largest value and does not wrap, so the starts never decrease. The
    // binary searches below need that order.
    start = saturating_add(start, sectors);
  }
  return extents;
}

RegionIndex::RegionIndex(const TypedDisc& disc) : layout_(compile_region_map(disc)) {
  extents_ = region_extents(layout_.regions);
  last_area_toc_.resize(layout_.regions.size());
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < layout_.regions.size(); ++i) {
    if (std::holds_alternative<region::AreaToc>(layout_.regions[i])) last = i;
    // Each region records the nearest Area TOC at or before it, and a TOC records itself. Regions
    // ahead of the first one stay empty.
    last_area_toc_[i] = last;
  }
  // The master regions lead the map; the Master TOC counts only when a region
  // starts exactly at LSN 510 and is one.
  std::uint64_t offset = 0;
  // This offset counts bytes, not sectors, and the loop ends as soon as it reaches or passes LSN
  // 510.
  for (std::size_t i = 0; i < disc.master_regions.size() && offset <= kMasterTocByte; ++i) {
    if (offset == kMasterTocByte) {
      // The index is found in disc.master_regions but later used on layout_.regions, which works
      // because the master regions come first in the map.
      if (std::holds_alternative<region::MasterToc>(disc.master_regions[i])) master_toc_ = i;
      break;
    }
    offset = saturating_add(offset, region_size(disc.master_regions[i]));
  }
}

// Answers only for the LSN at which a region starts; one inside a region gives no value.
std::optional<std::uint64_t> RegionIndex::region_sectors_at(std::uint64_t lsn) const {
  const auto it = std::lower_bound(extents_.begin(), extents_.end(), lsn,
                                   [](const RegionExtent& e, std::uint64_t v) { return e.start < v; });
  if (it == extents_.end() || it->start != lsn) return std::nullopt;
  return it->sectors;
}

std::optional<std::uint8_t> RegionIndex::audio_area_at(std::uint64_t lsn) const {
  // upper_bound finds the first region that starts after the LSN, and one step back gives the last
  // that starts at or before it. With starts 0, 510 and 511, LSN 510 gives the second region.
  const auto it = std::upper_bound(extents_.begin(), extents_.end(), lsn,
                                   [](std::uint64_t v, const RegionExtent& e) { return v < e.start; });
  if (it == extents_.begin()) return std::nullopt;
  const auto i = static_cast<std::size_t>(it - extents_.begin()) - 1;
  // The start is not above the LSN here, so the subtraction cannot wrap. An LSN past the region's
  // last sector is rejected.
  if (extents_[i].sectors <= lsn - extents_[i].start) return std::nullopt;
  if (!is_source_span_of(layout_.regions[i], SpanKind::TrackArea) || !last_area_toc_[i]) return std::nullopt;
  const auto& toc = std::get<region::AreaToc>(layout_.regions[*last_area_toc_[i]]).record;
  // The frame format is the low four bits of the area flags: 0x23 would give 3.
  return static_cast<std::uint8_t>(toc.area_flags & 0x0F);
}

// Uses the same search as audio_area_at but has no test for the region's end, so an LSN past the
// last region takes that region's Area TOC. Without a TOC the context stays at its defaults.
AreaContext RegionIndex::area_context_at(std::uint64_t lsn) const {
  AreaContext context;
  const auto it = std::upper_bound(extents_.begin(), extents_.end(), lsn,
                                   [](std::uint64_t v, const RegionExtent& e) { return v < e.start; });
  if (it == extents_.begin()) return context;
  const auto i = static_cast<std::size_t>(it - extents_.begin()) - 1;
  if (!last_area_toc_[i]) return context;
  const sacd::AreaToc& toc = std::get<region::AreaToc>(layout_.regions[*last_area_toc_[i]]).record;
  context.n_channels = toc.n_text_channels();
  context.n_tracks = toc.track_count;
  for (std::size_t c = 0; c < context.n_channels; ++c) {
    const std::size_t at = text_channel_charset_offset(c);
    const std::optional<CharacterSet> named = at < toc.text_channels.size() ? named_charset(toc.text_channels[at])
                                                                            : std::nullopt;
    // Each channel adds exactly one entry, even when its code is unknown, so charsets can be
    // indexed by channel.
    context.charsets.push_back(named.value_or(CharacterSet::named(CharsetKind::Iso8859_1)));
  }
  return context;
}

const sacd::MasterToc* RegionIndex::master_toc() const {
  // The pointer leads into layout_, so it is valid only as long as this index keeps its regions.
  return master_toc_ ? &std::get<region::MasterToc>(layout_.regions[*master_toc_]).record : nullptr;
}

MasterTocContext RegionIndex::master_toc_context(std::uint8_t channel) const {
  if (!master_toc_) return {};
  const sacd::MasterToc& toc = *master_toc();
  MasterTocContext context;
  context.channel_count = toc.n_text_channels();
  const std::size_t at = text_channel_charset_offset(channel);
  // A channel beyond the count still gets the channel count back, but no charset.
  if (channel < context.channel_count && at < toc.text_channels.size())
    context.charset = named_charset(toc.text_channels[at]);
  return context;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> RegionIndex::audio_runs() const {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  for (std::size_t i = 0; i < layout_.regions.size(); ++i) {
    // Empty regions are skipped because the run's end is inclusive: 50 sectors from 1000 give 1000
    // to 1049, while 0 sectors would end before the start.
    if (is_source_span_of(layout_.regions[i], SpanKind::TrackArea) && extents_[i].sectors >= 1)
      runs.emplace_back(extents_[i].start, extents_[i].start + extents_[i].sectors - 1);
  }
  return runs;
}

std::optional<std::uint64_t> region_sectors_at(const TypedDisc& disc, std::uint64_t lsn) {
  // The whole index is built for one question; a caller with many should keep a RegionIndex.
  return RegionIndex(disc).region_sectors_at(lsn);
}

std::optional<std::uint8_t> audio_area_at(const TypedDisc& disc, std::uint64_t lsn) {
  return RegionIndex(disc).audio_area_at(lsn);
}

std::expected<DescribedBlock, std::string> describe_blocks(const DispatchContext& context, std::uint64_t lsn,
                                                           std::uint8_t mt_index) {
  const ReportTexts& texts = context.texts;
  const auto line = [&](std::string_view templ, auto&&... args) {
    // The LSN is the first argument for each template. The templates are run-time text, so a
    // mismatch with the arguments is not caught when compiling.
    return std::unexpected(fmt::format(fmt::runtime(templ), lsn, args...));
  };
  // This test must come before the LSN is multiplied into a byte offset.
  if (lsn >= kFirstUnaddressableLsn) return line(texts.error_unreadable, "out of range");
  Bytes sector(kDispatchSectorBytes);
  if (auto r = context.image.read_exact(sector, lsn * kDispatchSectorBytes); !r)
    return line(texts.error_unreadable, r.error().system_text());

  const AreaContext area = context.regions.area_context_at(lsn);
  const MasterTocContext master = context.regions.master_toc_context(mt_index);

  const SignatureRow* row = find_signature(sector);
  // A signature wins over position, so a sector in a track area that begins with one is described
  // as that structure.
  if (!row) {
    const std::optional<std::uint8_t> frame_format = context.regions.audio_area_at(lsn);
    if (!frame_format) return line(texts.error_no_signature);
    DescribeResult block = context.describers.sacd.audio_sector
                               ? context.describers.sacd.audio_sector(sector, *frame_format)
                               : DescribeResult(FieldBlock{});
    if (!block) return line(texts.error_track_area, block.error().text());
    return DescribedBlock{std::move(*block), fmt::format("Audio Sector, Frame_Format = {}", *frame_format), 1};
  }

  std::uint64_t sectors = row->sectors;
  if (row->min_sectors != row->max_sectors) {
    // A region that starts at this LSN decides the size within the row's limits: a Track_Text
    // region of 40 sectors is read as 32, and 3 are read if none starts here.
    sectors = context.regions.region_sectors_at(lsn).value_or(row->sectors);
    sectors = std::clamp(sectors, row->min_sectors, row->max_sectors);
  }
  // The first sector is already read, so it is moved into the block and only the sectors after it
  // are fetched.
  Bytes block = std::move(sector);
  if (sectors > 1) {
    block.resize(sectors * kDispatchSectorBytes, 0);
    // The span is taken after the resize, which may move the buffer.
    const std::span<std::uint8_t> rest(block.data() + kDispatchSectorBytes, block.size() - kDispatchSectorBytes);
    if (auto r = context.image.read_exact(rest, (lsn + 1) * kDispatchSectorBytes); !r)
      return line(texts.error_needs_sectors, row->name, sectors, r.error().system_text());
  }
  DescribeResult described = describe_structure(context.describers.sacd, row->structure, block, area, mt_index, master);
  if (!described) return line(texts.error_did_not_parse, row->name, described.error().text());
  return DescribedBlock{std::move(*described), title_of(*row, sectors, area, mt_index, master.channel_count), sectors};
}

}  // namespace sacd::disc_doc

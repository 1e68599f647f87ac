// The Track_WebLink_List, the Index_List and the Access_List block of an area.
#include <fmt/format.h>

#include <limits>

#include "area_structures.h"
#include "sacd/structures/track_pointer_lists.h"
#include "sacd/text/disc_text.h"
#include "structure_support.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {

namespace {

namespace be = build_error;

constexpr std::size_t kMaxWeblinkSectors = sacd::TRACK_WEBLINK_LIST_MAX_SECTORS;
constexpr std::size_t kMaxWeblinkBytes = sacd::TRACK_WEBLINK_MAX_BYTES;
constexpr std::size_t kMaxStoredIndexes = sacd::INDEX_LIST_MAX_STORED;
constexpr std::size_t kMaxIndexSectors = sacd::INDEX_LIST_MAX_SECTORS;
// The largest sector number a 24-bit address field can hold.
constexpr std::uint32_t kMaxUint24 = 0xFFFFFF;

// A list block: `sectors` zero sectors, the signature and one pointer per track.
sacd::Bytes list_block(std::string_view signature, std::size_t sectors, std::span<const std::uint16_t> pointers) {
  // The zero fill does real work: a track without an entry keeps pointer 0, and the space after
  // the last entry is padding up to the sector end.
  sacd::Bytes block(sectors * project::kSectorBytes, 0);
  sacd::SpanWriter w(block);
  (void)w.put_bytes(0, sacd::ByteView(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));
  for (std::size_t t = 0; t < pointers.size(); ++t) (void)w.put_u16be(sacd::track_pointer_offset(t), pointers[t]);
  return block;
}

BuildError access_list_error(std::string detail) { return be::BlockBuild{std::move(detail), "Access_List"}; }

}  // namespace

// Works in two passes: first each link is checked and encoded, then the sizes fix the pointers and
// the sector count. An area without links gives an empty optional, not an empty block.
BuildResult<std::optional<sacd::Bytes>> build_weblink_list(const project::Area& area, std::size_t n_tracks) {
  // build_area calls this before the other per-track steps, and they rely on this range: the 8-bit
  // track count and the index of the last track both need it.
  if (n_tracks < 1 || n_tracks > sacd::SACD_MAX_TRACKS) {
    return std::unexpected(be::BlockBuild{
        fmt::format("N_Tracks {} outside the spec range 1..={}", n_tracks, sacd::SACD_MAX_TRACKS), "Track_WebLink_List"});
  }
  std::vector<sacd::Bytes> strings(n_tracks);
  std::vector<std::uint64_t> sizes(n_tracks, 0);
  bool any = false;
  for (std::size_t t = 0; t < n_tracks && t < area.tracks.size(); ++t) {
    const auto& link = area.tracks[t].web_link;
    // An absent link and an empty one are treated alike: the track's string stays empty and its
    // pointer 0.
    if (!link || link->empty()) continue;
    if (!project::is_web_address(*link)) {
      return std::unexpected(be::BlockBuild{
          fmt::format("Track_WebLink \"{}\" is not a full URL (a scheme://authority is required)", *link),
          "Track_WebLink_List"});
    }
    auto enc = sacd::encode_text_charset(sacd::CharacterSet::named(sacd::CharsetKind::Iso646), *link, "Track_WebLink");
    if (!enc) return std::unexpected(core_error_to_build_error("Track_WebLink", enc.error()));
    // The closing zero is added before the size test, so it uses one byte of the limit and the
    // text may have at most kMaxWeblinkBytes - 1.
    enc->push_back(0);
    if (enc->size() > kMaxWeblinkBytes) {
      return std::unexpected(be::TextField{text_field::FieldTooLong{enc->size(), kMaxWeblinkBytes}, "Track_WebLink"});
    }
    sizes[t] = enc->size();
    strings[t] = std::move(*enc);
    any = true;
  }
  if (!any) return std::optional<sacd::Bytes>{};
  std::vector<std::uint16_t> pointers(n_tracks, 0);
  // Pointers are byte offsets from the start of the block. With entries from 524 and strings of
  // 20, 0 and 30 bytes, the pointers are 524, 0 and 544.
  std::size_t cursor = sacd::TRACK_LIST_ENTRIES_OFFSET;
  for (std::size_t t = 0; t < n_tracks; ++t) {
    if (strings[t].empty()) continue;
    pointers[t] = static_cast<std::uint16_t>(cursor);  // at most 524 + 255 x 128
    cursor += strings[t].size();
  }
  // A measure that can't be computed becomes the largest number, so the limit test below refuses
  // it too.
  const auto sectors = project::weblink_list_sectors(sizes).value_or(std::numeric_limits<std::uint64_t>::max());
  if (sectors > kMaxWeblinkSectors) {
    return std::unexpected(be::BlockBuild{
        fmt::format("Track_WebLink_List needs {} Sectors, exceeds the spec maximum {}", sectors, kMaxWeblinkSectors),
        "Track_WebLink_List"});
  }
  sacd::Bytes block = list_block(sacd::TRACK_WEBLINK_LIST_SIGNATURE, sectors, pointers);
  sacd::SpanWriter w(block);
  for (std::size_t t = 0; t < n_tracks; ++t)
    if (!strings[t].empty()) (void)w.put_bytes(pointers[t], strings[t]);
  return block;
}

// The first time code of each track is not stored, so a track with a single code needs no entry.
// If no track has more than one, the area gets no Index_List at all.
BuildResult<std::optional<sacd::Bytes>> build_index_list(std::span<const TrackTimeCodes> tracks) {
  bool any = false;
  for (const TrackTimeCodes& t : tracks) {
    // The test for an empty list keeps size() - 1 from wrapping to a huge count.
    const std::size_t stored = t.indexes.empty() ? 0 : t.indexes.size() - 1;
    if (stored > kMaxStoredIndexes) {
      return std::unexpected(be::BlockBuild{
          fmt::format("a track has {} stored indexes, exceeds the spec maximum {}", stored, kMaxStoredIndexes),
          "Index_List"});
    }
    any = any || stored > 0;
  }
  if (!any) return std::optional<sacd::Bytes>{};
  std::vector<std::uint16_t> pointers(tracks.size(), 0);
  std::size_t cursor = sacd::TRACK_LIST_ENTRIES_OFFSET;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const std::size_t stored = tracks[t].indexes.empty() ? 0 : tracks[t].indexes.size() - 1;
    if (stored == 0) continue;
    // Tested before the cast, which would otherwise cut the offset down to a wrong but plausible
    // pointer. Tracks that store nothing have already been passed over, so they can't cause this
    // refusal.
    if (cursor > std::numeric_limits<std::uint16_t>::max()) {
      return std::unexpected(be::BlockBuild{fmt::format("Index_Ptr {} exceeds the Uint16 field", cursor), "Index_List"});
    }
    pointers[t] = static_cast<std::uint16_t>(cursor);
    // One count byte plus the stored codes. The writing loop below puts three bytes per code, so
    // the size used here has to match it or entries would overlap.
    cursor += sacd::INDEX_START_TC_BYTES * stored + 1;
  }
  // Rounds up to whole sectors: a track with four codes stores three, so the cursor ends at 524 +
  // 9 + 1 = 534 and one sector is enough.
  const std::size_t sectors = (cursor + project::kSectorBytes - 1) / project::kSectorBytes;
  if (sectors > kMaxIndexSectors) {
    return std::unexpected(be::BlockBuild{
        fmt::format("Index_List needs {} Sectors, exceeds the spec maximum {}", sectors, kMaxIndexSectors),
        "Index_List"});
  }
  sacd::Bytes block = list_block(sacd::INDEX_LIST_SIGNATURE, sectors, pointers);
  sacd::SpanWriter w(block);
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    // Entries start well past byte 0, so pointer 0 can only mean that the track stores nothing.
    if (pointers[t] == 0) continue;
    const auto& marks = tracks[t].indexes;
    std::size_t at = pointers[t];
    (void)w.put_u8(at++, static_cast<std::uint8_t>(marks.size() - 1));
    // Starts at 1 to agree with the count byte just written, which also leaves out the first code.
    for (std::size_t k = 1; k < marks.size(); ++k) {
      (void)w.put_u8(at++, marks[k].minutes);
      (void)w.put_u8(at++, marks[k].seconds);
      (void)w.put_u8(at++, marks[k].frames);
    }
  }
  return block;
}

// Turns a sector counted from the Track Area's start into an absolute one. The 32-bit overflow is
// tested first because a wrapped sum could pass the 24-bit limit: 0xFFFFFFFF + 2 would come out as
// 1.
BuildResult<std::uint32_t> rebase_lsn(std::uint32_t base, std::uint32_t relative, std::string_view name) {
  std::uint32_t lsn = 0;
  if (__builtin_add_overflow(base, relative, &lsn)) {
    return std::unexpected(access_list_error(fmt::format("{} LSN rebase overflow (base {} + {})", name, base, relative)));
  }
  if (lsn > kMaxUint24) {
    return std::unexpected(
        access_list_error(fmt::format("{} absolute LSN {} exceeds the Uint24 maximum {}", name, lsn, kMaxUint24)));
  }
  return lsn;
}

// Entries arrive with sectors relative to the Track Area and are handed on that way, together with
// the area's start.
BuildResult<sacd::Bytes> build_access_list(std::span<const sacd::audio::AccessEntry> entries,
                                           std::uint32_t main_step_size, std::uint32_t track_area_start) {
  // Every refusal is made here, in order, before the block is written.
  if (main_step_size < 10 || main_step_size > 180 || main_step_size % 10 != 0) {
    return std::unexpected(
        access_list_error(fmt::format("Main_Step_Size {} must be a multiple of 10 in 10..=180", main_step_size)));
  }
  if (entries.empty()) return std::unexpected(access_list_error("N_Entries must be >= 1"));
  if (entries.size() > sacd::audio::ACCESS_LIST_MAX_ENTRIES) {
    return std::unexpected(access_list_error(fmt::format("N_Entries {} exceeds the spec maximum {}", entries.size(),
                                                         sacd::audio::ACCESS_LIST_MAX_ENTRIES)));
  }
  // back() needs at least one entry, so the empty list must be refused above.
  if (entries.back().detailed != 0) {
    return std::unexpected(access_list_error("the last Interval of a Track Area must have Detailed = 0"));
  }
  std::uint32_t detailed_lists = 0;
  for (const auto& e : entries) {
    // Only the check matters here; the absolute value is dropped.
    VN_TRY(rebase_lsn(track_area_start, e.entry_sector, "Entry"));
    // An entry with a detailed list has its sub-entries checked, and only one without has its
    // margin checked.
    if (e.detailed != 0) {
      // Compared before the count is raised, so exactly the maximum number of lists is accepted.
      if (detailed_lists >= sacd::audio::ACCESS_LIST_MAX_DETAILED) {
        return std::unexpected(access_list_error(
            fmt::format("more than {} Detailed_Lists (the maximum)", sacd::audio::ACCESS_LIST_MAX_DETAILED)));
      }
      for (const std::uint32_t sub : e.detail_sectors) VN_TRY(rebase_lsn(track_area_start, sub, "Sub_Entry"));
      ++detailed_lists;
    } else if (e.access_margin > sacd::audio::ACCESS_FLAGS_VALUE) {
      return std::unexpected(access_list_error(fmt::format("Access_Margin {} does not fit the 15-bit field (maximum {})",
                                                           e.access_margin, sacd::audio::ACCESS_FLAGS_VALUE)));
    }
  }
  // A refusal by the writer itself is reported under the same Access_List name, with its own text.
  auto block = sacd::audio::emit_access_list(entries, main_step_size, track_area_start);
  if (!block) return std::unexpected(access_list_error(block.error().text()));
  return std::move(*block);
}

}  // namespace velnomar::build

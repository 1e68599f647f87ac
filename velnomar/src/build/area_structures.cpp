// The Area TOC sector of each area and the per-area order of the structure
// steps: lists, Area TOC, track structures, placement, pointers, rebases.
#include "area_structures.h"

#include <fmt/format.h>

#include <algorithm>

#include "area_placement.h"
#include "sacd/text/disc_text.h"
#include "structure_support.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {

namespace {

namespace be = build_error;

constexpr std::uint8_t kFsCode64 = 4;  // 64 x 44 100 Hz
constexpr std::uint32_t kMaxTimeCodeFrames = 1'151'999;  // 255:59:74
constexpr std::uint16_t kAccessListSectors = 32;
constexpr std::uint16_t kFixedTocSectors = 5;

BuildError play_time_error(const char* detail) { return be::BlockBuild{detail, "Total_Area_Play_Time"}; }

// Must be asked before frames_of, which would count such a code as 1 166 880 ordinary frames.
bool invalid(const sacd::audio::TimeCode& tc) { return tc.minutes == 0xFF && tc.seconds == 0xFF && tc.frames == 0xFF; }

std::uint32_t frames_of(const sacd::audio::TimeCode& tc) {
  // The minutes are widened to 32 bits first, so even 255 of them can't overflow.
  return (std::uint32_t{tc.minutes} * 60 + tc.seconds) * 75 + tc.frames;
}

// The last track's end on the area's time line.
BuildResult<std::array<std::uint8_t, 3>> total_play_time(const EncodedArea& encoded, std::size_t n_tracks) {
  // Needs at least one track, or the index would wrap; the web link list has refused zero by then.
  const TrackTimes last = track_times(encoded, n_tracks - 1);
  if (invalid(last.start)) return std::unexpected(play_time_error("invalid start TimeCode"));
  if (invalid(last.length)) return std::unexpected(play_time_error("invalid duration TimeCode"));
  std::uint32_t end = 0;
  if (__builtin_add_overflow(frames_of(last.start), frames_of(last.length), &end)) {
    return std::unexpected(play_time_error("frame total overflow"));
  }
  if (end > kMaxTimeCodeFrames) return std::unexpected(play_time_error("minutes exceed 255"));
  // A last track starting at 60:00:00 (270 000 frames) and lasting 3:30:40 (15 790) ends at frame
  // 285 790, which gives 63:30:40. The limit above keeps the minutes within 8 bits.
  return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(end / 4500), static_cast<std::uint8_t>(end / 75 % 60),
                                     static_cast<std::uint8_t>(end % 75)};
}

// The per-track MuteMasks the encoded area carries; the area's trackMuteFlags when it carries none.
std::vector<sacd::audio::MuteMask> track_masks(const project::Area& area, const EncodedArea& encoded) {
  // A multichannel Edited Master area fills these flags during preparation. Without them, the
  // single area mask stands for all tracks.
  if (!encoded.audio.track_flags.empty()) return encoded.audio.track_flags;
  return {area.channels.track_mute_flags};
}

std::uint8_t max_available_channels(const project::Area& area, const EncodedArea& encoded) {
  const std::uint8_t count = area.channels.count;
  // A value set in the project wins over the computed one, also for two channels.
  if (area.channels.max_available_channels != 0) return area.channels.max_available_channels;
  if (count == 2) return 0;
  std::uint8_t m = 0;
  for (const auto mask : track_masks(area, encoded)) m = std::max(m, active_channel_count(count, mask));
  // The busiest track decides. With six channels and tracks of 5 and 4 active ones the result is
  // 5; if one track uses all 6, the result is 0, as no track then falls below the full count in a
  // way this field tells.
  return m < count ? m : 0;
}

// Area_Text: each declared channel's four texts packed from sector byte 208.
BuildResult<void> set_area_text(sacd::AreaToc& toc, const project::Area& area, std::span<const std::uint64_t> order) {
  const project::AreaTextLocale none{};
  // Filled here and copied to the TOC only at the end, so a text that fails leaves toc.area_text
  // as it was.
  std::array<std::uint8_t, sacd::AreaToc::AREA_TEXT_BYTES> field{};
  std::size_t cursor = sacd::AreaToc::AREA_TEXT_HEAP;
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Two indexes are at work: k is the channel's place in the Area TOC and order[k] its place in
    // the project. A channel without texts of its own uses the empty locale.
    const project::AreaTextLocale& l = order[k] < area.area_text.size() ? area.area_text[order[k]] : none;
    // The character set is read back from the TOC, so text_channels must be filled before this
    // runs.
    const sacd::CharacterSet cs =
        sacd::CharacterSet::from_code(toc.text_channels[sacd::text_channel_charset_offset(k)]);
    const std::array<const std::string*, 4> texts = {&l.description, &l.copyright, &l.description_phonetic,
                                                     &l.copyright_phonetic};
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // An empty text takes no room and its pointer stays 0.
      if (texts[i]->empty()) continue;
      const char* label = sacd::AREA_TEXT_FIELD_NAMES[i].data();
      auto enc = sacd::encode_text_charset(cs, *texts[i], label);
      if (!enc) return std::unexpected(core_error_to_build_error("Area_Text", enc.error()));
      // The terminator's length depends on the character set. Its bytes are counted but not
      // written, because the field is already zero there.
      const std::size_t len = enc->size() + cs.terminator_len();
      if (cursor + len > field.size()) {
        return std::unexpected(
            core_error_to_build_error("Area_Text", sacd::edit::FieldTooLong{label, cursor + len, field.size()}));
      }
      sacd::SpanWriter w(field);
      (void)w.put_u16be(8 * k + 2 * i, static_cast<std::uint16_t>(cursor + sacd::AreaToc::AREA_TEXT_OFFSET));
      (void)w.put_bytes(cursor, *enc);
      cursor += len;
    }
  }
  toc.area_text = field;
  return {};
}

// Sizes are in sectors, and 0 means the list is absent. The TOC length and the list pointers are
// both worked out from this one set, so they can't disagree.
struct ListSizes {
  std::uint64_t track_text = 0, index = 0, weblink = 0;
  bool dst = false;
};

// The Area TOC sector's own fields, Text_Channels and Area_Text; the area
// channel order is handed back for the Track_Text.
BuildResult<sacd::AreaToc> build_area_toc(const project::Project& project, std::size_t index,
                                          const EncodedArea& encoded, std::uint16_t toc_length,
                                          std::vector<std::uint64_t>& order) {
  const project::Area& area = project.areas[index];
  const auto& layout = encoded.audio.layout;
  const std::uint8_t count = area.channels.count;
  const std::size_t n = layout.tracks.size();
  // Frame format 0 is the DST one, the only format a multichannel area may have here.
  if (count != 2 && layout.frame_format != 0) {
    return std::unexpected(be::BlockBuild{
        fmt::format("N_Channels {} with Frame_Format {}: Frame_Format 2/3 are 2-Channel Stereo Plain DSD by definition, "
                    "so the Multi Channel Area must be DST coded",
                    count, layout.frame_format),
        "multichannel area frame format"});
  }
  if (layout.channels != count) {
    return std::unexpected(be::BlockBuild{
        fmt::format("the project declares {} channel(s) but the encoder placed {} (N_Channels is the number of "
                    "channels encoded in each Frame)",
                    count, layout.channels),
        "area N_Channels"});
  }
  // Starting from a parsed empty sector gives the fields not set below a defined value. Both kinds
  // of area start from the two-channel signature; multichannel is set further down.
  VN_TRY_ASSIGN(sacd::AreaToc toc,
                parsed(sacd::AreaToc::parse(empty_block(sacd::AreaToc::SIGNATURE_2CH, sacd::SACD_SECTOR_BYTES)),
                       "Area TOC"));
  toc.spec_version_major = project.spec_version.major;
  toc.spec_version_minor = project.spec_version.minor;
  toc.area_toc_length = toc_length;
  switch (layout.frame_format) {
    case 0:
      // DST frames vary in size, so the rate must come from the encoder, and zero means it gave
      // none. The two plain DSD formats have fixed rates.
      if (layout.max_byte_rate == 0) return std::unexpected(be::NoMaxByteRate{});
      toc.max_byte_rate = layout.max_byte_rate;
      break;
    case 2: toc.max_byte_rate = 716'800; break;
    case 3: toc.max_byte_rate = 819'200; break;
    default: return std::unexpected(be::FrameFormatUnsupported{layout.frame_format});
  }
  toc.fs_code = kFsCode64;
  toc.area_flags = layout.frame_format;
  toc.multichannel = count != 2;
  toc.n_channels = count;
  // Only 2, 5 and 6 channels have a configuration code; another count is refused even if the
  // encoder placed it.
  switch (count) {
    case 2: toc.area_config = 0; break;
    case 5: toc.area_config = 3; break;
    case 6: toc.area_config = 4; break;
    default: return std::unexpected(be::AreaChannelCount{count});
  }
  toc.max_available_channels = max_available_channels(area, encoded);
  // The flags belong in bits 3 to 6: a value of 5 becomes 0x28. The mask keeps higher flags out of
  // the top bit.
  toc.area_mute_flags = static_cast<std::uint8_t>(
      (audio_source::area_mute_flags(area.channels.track_mute_flags, track_masks(area, encoded)) << 3) & 0x78);
  toc.area_copy_management = 0;
  toc.first_bonus_track_number = 0;
  toc.track_count = static_cast<std::uint8_t>(n);  // 1..255, the web link list has refused any other count
  // Comes before the cast to 8 bits below. If there are several issues, only the first is
  // reported.
  const auto offset_issues = project::check_track_offset(index, project.set.sequence, area.track_offset, n);
  if (!offset_issues.empty()) {
    return std::unexpected(be::BlockBuild{project::issue_text_en(offset_issues.front()), "Track_Offset"});
  }
  toc.track_offset = static_cast<std::uint8_t>(area.track_offset);
  VN_TRY_ASSIGN(toc.total_area_play_time, total_play_time(encoded, n));

  auto checked_order = project::check_area_channel_order(area, project.text_channels.size());
  if (!checked_order) return std::unexpected(channel_order_error(checked_order.error()));
  order = std::move(*checked_order);
  // With no text channels in order, text_channels and area_text keep their values from the empty
  // sector.
  if (!order.empty()) {
    // Must stand before set_area_text, which takes each channel's character set from this block.
    VN_TRY_ASSIGN(toc.text_channels, text_channels_block(channels_in_order(project, order)));
    if (!area.area_text.empty()) VN_TRY(set_area_text(toc, area, order));
  }
  return toc;
}

// The list pointers, in sectors from the start of the TOC block.
void set_list_pointers(sacd::AreaToc& toc, const ListSizes& sizes) {
  // The lists follow each other without gaps. A DST area with 2 Track_Text, 1 Index_List and 3 web
  // link sectors gets the pointers 5, 37, 39 and 40. An absent list gets pointer 0 and adds
  // nothing to the offset.
  std::uint16_t offset = kFixedTocSectors;
  if (sizes.dst) offset = static_cast<std::uint16_t>(offset + kAccessListSectors);
  toc.access_list_ptr = sizes.dst ? kFixedTocSectors : 0;
  toc.track_text_ptr = sizes.track_text != 0 ? offset : 0;
  offset = static_cast<std::uint16_t>(offset + sizes.track_text);  // all below 80: the TOC length is
  toc.index_list_ptr = sizes.index != 0 ? offset : 0;
  toc.track_weblink_list_ptr = sizes.weblink != 0 ? static_cast<std::uint16_t>(offset + sizes.index) : 0;
  toc.track_list_3_ptr = 0;
  toc.set_of_playlists_ptr = 0;
}

// The lists are built in whole sectors, so the division leaves no remainder.
std::uint64_t sectors_of(const std::optional<sacd::Bytes>& block) {
  return block ? block->size() / project::kSectorBytes : 0;
}

}  // namespace

std::uint8_t active_channel_count(std::uint8_t count, sacd::audio::MuteMask mask) {
  return static_cast<std::uint8_t>(sacd::audio::active_channel_numbers(count, mask).size());
}

// The order follows what each step needs: the lists give the TOC length, the length and the audio
// sectors give the placement, and only the placement gives the absolute addresses filled in at the
// end.
BuildResult<AreaStructures> build_area(const project::Project& project, std::size_t index, const EncodedArea& encoded,
                                       std::uint64_t toc_1_start) {
  const project::Area& area = project.areas[index];
  const auto& layout = encoded.audio.layout;
  const std::size_t n = layout.tracks.size();
  // The steps below pair the project's tracks with the placed ones by index, so the counts must
  // match first.
  if (area.tracks.size() != n) return std::unexpected(be::TrackStartCountMismatch{n, area.tracks.size()});

  AreaStructures s;
  VN_TRY_ASSIGN(s.weblink_list, build_weblink_list(area, n));
  VN_TRY_ASSIGN(s.index_list, build_index_list(encoded.time_codes));

  // DST is recognised by the presence of access entries, so the 32 sectors are reserved exactly
  // when an Access_List is built below.
  ListSizes sizes{.track_text = project::track_text_sectors(project.text_channels, area.track_text),
                  .index = sectors_of(s.index_list),
                  .weblink = sectors_of(s.weblink_list),
                  .dst = !layout.access_entries.empty()};
  VN_TRY_ASSIGN(s.toc_length, area_toc_length(sizes.track_text, sizes.dst, sizes.index, sizes.weblink));
  std::vector<std::uint64_t> order;
  // Also fills the channel order, so it has to run before build_track_text.
  VN_TRY_ASSIGN(s.toc, build_area_toc(project, index, encoded, s.toc_length, order));

  VN_TRY_ASSIGN(s.trl1, build_trl1(encoded));
  VN_TRY_ASSIGN(s.trl2, build_trl2(area, encoded));
  VN_TRY_ASSIGN(s.igl, build_isrc_genre_list(area, n));
  VN_TRY_ASSIGN(s.track_text, build_track_text(project, area, order, n));

  VN_TRY_ASSIGN(const AreaPlacement placed, place_area(toc_1_start, s.toc_length, layout.audio_sectors,
                                                        area.kind == project::AreaKind::Multichannel));
  s.geometry = placed.geometry;
  s.toc.track_area_start_address = placed.track_area_start;
  s.toc.track_area_end_address = placed.track_area_end;
  set_list_pointers(s.toc, sizes);
  // The list was built before the area's position was known, so the shift to absolute addresses
  // has to wait for place_area.
  VN_TRY(rebase_trl1(s.trl1, placed.track_area_start));
  if (sizes.dst) {
    VN_TRY_ASSIGN(s.access_list, build_access_list(layout.access_entries, layout.main_step_size, placed.track_area_start));
  }
  return s;
}

BuildResult<void> build_area_structures(BuildWork& work) {
  const project::Project& project = work.project;
  // Runs before the loop, which reads work.encoded by the area's index without a test.
  VN_TRY(check_prepared_areas(work));
  std::vector<AreaStructures> areas;
  // The loop works on a copy of the Master TOC and a local list. Both are stored only after the
  // last area has succeeded, so a refusal halfway leaves no mix of old and new values.
  sacd::MasterToc master = work.master_toc;
  std::uint64_t next = kFirstAreaTocLsn;
  for (std::size_t a = 0; a < project.areas.size(); ++a) {
    VN_TRY_ASSIGN(AreaStructures s, build_area(project, a, work.encoded[a], next));
    set_master_area_values(master, s.geometry, s.toc_length);
    // The same value as the placement's next_toc_1_start, so areas follow each other without a
    // gap.
    next = s.geometry.toc2_lsn + s.toc_length;  // place_area has checked this sum
    areas.push_back(std::move(s));
  }
  work.master_toc = master;
  work.areas = std::move(areas);
  return {};
}

}  // namespace velnomar::build

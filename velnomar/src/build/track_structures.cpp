// Track_List_1, Track_List_2, the ISRC_and_Genre_List and the Track_Text of an area.
#include <fmt/format.h>

#include <limits>

#include "area_structures.h"
#include "sacd/text/disc_text.h"
#include "sacd/text/language.h"
#include "structure_support.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {

namespace {

namespace be = build_error;

// Tested before the block is allocated, so overlong track text is refused with advice to shorten
// it.
constexpr std::uint64_t kMaxTrackTextSectors = 32;

BuildError trl1_error(std::string detail) { return be::BlockBuild{std::move(detail), "Trl1"}; }

// The texts of a track in Text_Type order.
std::array<const std::string*, 16> track_texts(const project::TrackTextFields& f) {
  // A text's position here is cast to TrackField in build_track_text, so this order must match
  // that enumeration; swapping two entries would store both texts under the wrong type.
  return {&f.title,          &f.performer,          &f.songwriter,          &f.composer,
          &f.arranger,       &f.message,            &f.extra_message,       &f.copyright,
          &f.title_phonetic, &f.performer_phonetic, &f.songwriter_phonetic, &f.composer_phonetic,
          &f.arranger_phonetic, &f.message_phonetic, &f.extra_message_phonetic, &f.copyright_phonetic};
}

// An item's bytes: Text_Type, Padding1, the text, its terminator, zeros to a multiple of 4.
std::size_t item_bytes(std::size_t text_len, std::size_t terminator) { return (text_len + 2 + terminator + 3) / 4 * 4; }

}  // namespace

// Prepared time codes win over the layout's own. Where neither has an entry for the track, the
// default TrackTimes is returned rather than an error.
TrackTimes track_times(const EncodedArea& encoded, std::size_t i) {
  TrackTimes t;
  if (i < encoded.time_codes.size()) {
    const TrackTimeCodes& tc = encoded.time_codes[i];
    t.start = tc.start;
    t.length = tc.length;
    // One index alone does not count as a mark; the flag needs at least two.
    t.has_marks = tc.indexes.size() > 1;
  } else if (i < encoded.audio.layout.tracks.size()) {
    t.start = encoded.audio.layout.tracks[i].start_time_code;
    t.length = encoded.audio.layout.tracks[i].duration_time_code;
  }
  return t;
}

// Start addresses are counted from the start of the area here; rebase_trl1 shifts them afterwards.
// The tracks must start in rising order and end inside the area, or the first one that does not is
// named in the error.
BuildResult<sacd::Trl1> build_trl1(const EncodedArea& encoded) {
  const auto& layout = encoded.audio.layout;
  // Must come before the cast below, which would silently drop the high bits.
  if (layout.audio_sectors > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(trl1_error("area sector_count exceeds u32"));
  }
  const auto sectors = static_cast<std::uint32_t>(layout.audio_sectors);
  const std::size_t n = layout.tracks.size();
  std::vector<std::uint32_t> starts(n), lengths(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The last track takes all that remains of the area instead of its own length. With 1000
    // sectors and a last start of 900 it gets 100; a start of 1000 or more gives 0, not a wrapped
    // difference, and is refused as zero length.
    const std::uint32_t start = layout.tracks[i].start_sector;
    const std::uint32_t length =
        i + 1 < n ? layout.tracks[i].length_sectors : (sectors > start ? sectors - start : 0);
    if (length == 0) return std::unexpected(trl1_error(fmt::format("track {} has zero length", i)));
    if (i > 0 && start <= starts[i - 1]) {
      return std::unexpected(trl1_error(
          fmt::format("track {} starts at area sector {} but track {} starts at {} - Track_Start_Address is out of order",
                      i, start, i - 1, starts[i - 1])));
    }
    // Added in 64 bits so the sum cannot wrap: 4294967290 + 10 stays 4294967300 and fails the
    // test, where 32 bits would give 4 and pass.
    const std::uint64_t end = std::uint64_t{start} + length;
    if (end > sectors) {
      return std::unexpected(trl1_error(
          fmt::format("track {} runs to area sector {} but the area is {} sector(s) - Track_Start_Address must be in "
                      "the Track Area, so this track runs past the area end",
                      i, end, sectors)));
    }
    starts[i] = start;
    lengths[i] = length;
  }
  // Parsing an empty block gives a structure set up for n tracks, whose two lists are then
  // replaced by lists of the same length.
  VN_TRY_ASSIGN(sacd::Trl1 trl1, parsed(sacd::Trl1::parse(empty_block(sacd::Trl1::SIGNATURE, 2048), n), "Trl1"));
  trl1.track_start_addresses = std::move(starts);
  trl1.track_lengths = std::move(lengths);
  return trl1;
}

// Works in place, so call it once per list: a second call would add the offset again. On overflow
// the entries before the failing one are already shifted, so the list must not be used after a
// failure.
BuildResult<void> rebase_trl1(sacd::Trl1& trl1, std::uint32_t track_area_start) {
  for (std::uint32_t& start : trl1.track_start_addresses) {
    if (__builtin_add_overflow(start, track_area_start, &start)) {
      return std::unexpected(be::FormatLimitExceeded{"TRL1 track_start_address rebase overflow"});
    }
  }
  return {};
}

BuildResult<sacd::Trl2> build_trl2(const project::Area& area, const EncodedArea& encoded) {
  const std::size_t n = encoded.audio.layout.tracks.size();
  VN_TRY_ASSIGN(sacd::Trl2 trl2, parsed(sacd::Trl2::parse(empty_block(sacd::Trl2::SIGNATURE, 2048), n), "Trl2"));
  const auto& masks = encoded.audio.track_flags;
  for (std::size_t i = 0; i < n; ++i) {
    const TrackTimes t = track_times(encoded, i);
    // A track without flags of its own falls back to the mute flags of the whole area.
    const std::uint8_t mask = i < masks.size() ? masks[i] : area.channels.track_mute_flags;
    // Bit 7 says the track has marks, and the low four mask bits move to bits 3 to 6. Mask 0x05
    // becomes 0x28, or 0xA8 with marks.
    const auto flags = static_cast<std::uint8_t>((t.has_marks ? 0x80 : 0) | ((mask & 0x0F) << 3));
    trl2.starts[i] = {t.start.minutes, t.start.seconds, t.start.frames, 0};
    trl2.durations[i] = {t.length.minutes, t.length.seconds, t.length.frames, flags};
  }
  return trl2;
}

// Fewer rows than tracks is accepted, and the remaining tracks keep what the empty block gave
// them. More rows than tracks is an error.
BuildResult<sacd::IsrcGenreList> build_isrc_genre_list(const project::Area& area, std::size_t n_tracks) {
  VN_TRY_ASSIGN(sacd::IsrcGenreList igl,
                parsed(sacd::IsrcGenreList::parse(empty_block(sacd::IsrcGenreList::SIGNATURE,
                                                              sacd::IsrcGenreList::BLOCK_BYTES),
                                                  n_tracks),
                       "SACD_IGL"));
  for (std::size_t r = 0; r < area.isrc_genre.size(); ++r) {
    // Stops before anything is indexed past the last track. Earlier rows have been handled by
    // then, so a bad ISRC among them is reported first.
    if (r == n_tracks) {
      return std::unexpected(be::BlockBuild{
          fmt::format("isrc_genre has {} rows but the area has {} tracks", area.isrc_genre.size(), n_tracks),
          "SACD_IGL"});
    }
    const project::TrackIsrcGenre& row = area.isrc_genre[r];
    const std::string isrc = sacd::normalize_isrc(row.isrc);
    if (!isrc.empty()) {
      if (!sacd::is_isrc_shape(isrc)) {
        // The error carries the ISRC as the project has it, not the normalized form that was
        // tested.
        return std::unexpected(core_error_to_build_error("ISRC", sacd::edit::InvalidIsrc{row.isrc}));
      }
      std::copy(isrc.begin(), isrc.end(), igl.isrcs[r].begin());
    }
    if (row.genre) {
      const sacd::GenreCode code{row.genre->table, 0, row.genre->index};
      if (auto ok = sacd::check_track_genre(code); !ok) return std::unexpected(core_error_to_build_error("Genre", ok.error()));
      igl.genres[r] = code;
    }
  }
  return igl;
}

// A disc channel's position c selects its character set and its entries, while order[c] selects
// its texts in the project. With order {2, 0}, disc channel 0 takes the texts of project channel
// 2.
BuildResult<std::optional<sacd::TrackText>> build_track_text(const project::Project& project, const project::Area& area,
                                                             std::span<const std::uint64_t> order,
                                                             std::size_t n_tracks) {
  const ChannelList channels = channels_in_order(project, order);
  const std::uint64_t sectors = project::track_text_sectors(project.text_channels, area.track_text);
  // No text to store is a success with an empty optional, so the caller must test for a value.
  if (sectors == 0) return std::optional<sacd::TrackText>{};
  if (sectors > kMaxTrackTextSectors) {
    return std::unexpected(be::BlockBuild{
        fmt::format("track text needs {} sectors - the spec maximum is {}; shorten the track text", sectors,
                    kMaxTrackTextSectors),
        "Track_Text"});
  }
  std::vector<sacd::CharacterSet> charsets;
  for (const auto& c : channels) charsets.push_back(c.second);
  VN_TRY_ASSIGN(sacd::TrackText tt,
                parsed(sacd::TrackText::parse(empty_block("SACDTTxt", sectors * project::kSectorBytes),
                                              static_cast<std::uint8_t>(channels.size()),
                                              static_cast<std::uint8_t>(n_tracks), charsets),
                       "Track_Text"));
  // Items are added in the order they would be set one by one, and the space
  // they need is kept as a running sum; the heap is laid out once at the end,
  // so the refusals and the bytes are those of setting each item in turn.
  const std::size_t space = tt.block_len - tt.first_entry_offset;
  std::size_t needed = 0;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const std::uint64_t j = order[c];
    // A channel without a text row in this area is allowed and simply gets no entries.
    if (j >= area.track_text.size()) continue;
    const auto& rows = area.track_text[j].tracks;
    const sacd::CharacterSet cs = charsets[c];
    for (std::size_t t = 0; t < rows.size(); ++t) {
      if (t == n_tracks) {
        return std::unexpected(be::BlockBuild{
            fmt::format("channel {} track_text has {} rows but the area has {} tracks", c, rows.size(), n_tracks),
            "Track_Text"});
      }
      const auto texts = track_texts(rows[t]);
      auto& entry = tt.entries[c][t];
      for (std::size_t k = 0; k < texts.size(); ++k) {
        if (texts[k]->empty()) continue;
        const auto field = sacd::TrackField(k);
        const char* label = sacd::track_field_name(field).data();
        // A missing entry holds no items yet, so the cap is tested only once one exists. The error
        // numbers the track from 1.
        if (entry && entry->items.size() >= sacd::TrackText::MAX_ITEMS) {
          return std::unexpected(core_error_to_build_error(
              label, sacd::edit::TrackTextItemsCapExceeded{static_cast<std::uint8_t>(t + 1), entry->items.size()}));
        }
        auto enc = sacd::encode_text_charset(cs, *texts[k], label);
        if (!enc) return std::unexpected(core_error_to_build_error(label, enc.error()));
        // The entry is made at the first text that is not empty, so a track without texts takes no
        // space. Its 4 bytes are counted once, not per item.
        if (!entry) {
          entry = sacd::TrackTextEntry{};
          needed += 4;
        }
        // Five text bytes with a one-byte terminator take 8 bytes, and with a two-byte terminator
        // 12.
        needed += item_bytes(enc->size(), cs.terminator_len());
        // The sum covers all channels and tracks so far, so the error names the whole block and
        // its total, not the length of the text that crossed the limit.
        if (needed > space) {
          return std::unexpected(core_error_to_build_error(label, sacd::edit::FieldTooLong{"TrackText.block", needed, space}));
        }
        entry->items.push_back(sacd::TrackTextItem{sacd::track_field_text_type(field), 0x20, std::move(*enc)});
      }
    }
  }
  if (auto packed = sacd::pack_track_text_entries(tt); !packed) {
    return std::unexpected(core_error_to_build_error("Track_Text", packed.error()));
  }
  return tt;
}

}  // namespace velnomar::build

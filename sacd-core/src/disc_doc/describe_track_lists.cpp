// The per-track lists of an area: Track_List_1, Track_List_2, the
// ISRC_and_Genre_List, the Index_List, the Track_WebLink_List, and the two the
// build never writes, the Set_Of_PlayLists and Track_List_3.
#include <algorithm>

#include "describe_support.h"
#include "sacd/disc_doc/sacd_structures.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_pointer_lists.h"

namespace sacd::disc_doc {

using namespace detail;

namespace {

// Rows 0, 1 and 2 of a list's field table: the signature and its two arrays.
constexpr std::size_t kSignature = 0, kFirstList = 1, kSecondList = 2;

// The Reserved rest after `count` entries of a list row of a field table, up
// to `end` (the next row's offset, or the end of the structure).
void push_list_rest(std::vector<FieldRow>& rows, ByteView block, const FieldDescriptor& list, std::size_t count,
                    std::size_t end, std::string_view section) {
  // The rest begins right after the last used entry. For a row at offset 8 with 4-byte entries and
  // a count of 3, that is 8 + 4 * 3 = 20.
  const std::size_t from = list.offset + list.width * count;
  // A full list leaves nothing to report and gets no row; the test also keeps the unsigned `end -
  // from` from wrapping.
  if (from < end) rows.push_back(reserved_row(block, section, from, end - from));
}

// An entry of a list row as a row named "<table name>[i]" (i from 1).
FieldRow entry_row(ByteView block, const FieldDescriptor& list, std::size_t index, std::string_view type_text,
                   std::string_view section) {
  // `index` counts from 0 because field_spec works out the entry's position from it, while the
  // printed name counts from 1, so the name is replaced after the row is built.
  FieldRow row = row_from_spec(block, field_spec(list, index, type_text, section));
  row.name = indexed(list.name, index + 1);
  return row;
}

// The signature row from a field table's first row.
FieldRow table_signature_row(ByteView block, std::span<const FieldDescriptor> table, std::string_view type_text,
                             std::string_view section) {
  // The signature is a single field, so it is taken as entry 0 and keeps its name from the table
  // without an "[i]" suffix.
  return row_from_spec(block, field_spec(table[kSignature], 0, type_text, section));
}

// Track_Mode and Track_Flags of Track_List_2.
constexpr std::string_view kTrackModeSection = "§3.2.3.3";
constexpr std::string_view kTrackFlagsSection = "§3.2.3.5";

std::vector<BitField> track_mode_bits(std::uint8_t b) {
  // The two groups cover the whole byte: three bits from 7 to 5 and five bits from 4 to 0. For
  // 0x60 Extra_Use is 3 and the reserved group is 0.
  return {bit_group("Extra_Use", "§3.2.3.3.1", b, 7, 5), bit_group(kReserved, kTrackModeSection, b, 4, 0)};
}
std::vector<BitField> track_flags_bits(std::uint8_t b) {
  // The TMF numbers fall with the bit position, from TMF4 in bit 6 to TMF1 in bit 3. The value
  // 0x88 sets ILP and TMF1.
  return {bit_group("ILP", "§3.2.3.5.1", b, 7, 7),  bit_group("TMF4", "§3.2.3.5.2", b, 6, 6),
          bit_group("TMF3", "§3.2.3.5.2", b, 5, 5), bit_group("TMF2", "§3.2.3.5.2", b, 4, 4),
          bit_group("TMF1", "§3.2.3.5.2", b, 3, 3), bit_group(kReserved, kTrackFlagsSection, b, 2, 0)};
}

// A one-byte flag row: "0x" and two hex digits, with its bit groups.
FieldRow flag_row(ByteView block, std::string name, std::string_view type_text, std::string_view section,
                  std::size_t at, std::vector<BitField> bits) {
  FieldRow row = field_row(block, std::move(name), type_text, section, at, 1);
  // The hex text replaces the value from field_row just when the byte exists; otherwise the row
  // keeps what field_row gave it.
  if (inside(block, at, 1)) row.value = hex_byte(block[at]);
  // The groups arrive already decoded, so the caller has read the same byte beforehand and must
  // know that `at` lies within the block.
  row.bits = std::move(bits);
  return row;
}

// The end of an Index_List or Track_WebLink_List: Reserved from the last
// pointer up to the entries, and from the end of the last entry (`high_water`,
// at least the entries' start) to the end of the block.
FieldBlock close_pointer_list(ByteView block, std::vector<FieldRow> rows, std::size_t n_tracks,
                              std::size_t high_water, std::string_view section) {
  // The offset of pointer number n_tracks, counted from 0, is one past the last pointer in use and
  // so marks the end of the table.
  const std::size_t pointers_end = track_pointer_offset(n_tracks);
  if (pointers_end < TRACK_LIST_ENTRIES_OFFSET)
    rows.push_back(reserved_row(block, section, pointers_end, TRACK_LIST_ENTRIES_OFFSET - pointers_end));
  // Callers start `high_water` at the entries' start, so a list without entries reports everything
  // from there to the block's end as reserved. An entry that reaches the end leaves no row.
  if (high_water < block.size()) rows.push_back(reserved_row(block, section, high_water, block.size() - high_water));
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(block.size()));
}

// Set_Of_PlayLists.
constexpr std::size_t kPlayListNamePointers = 16;
// Between offset 16 and this one there is room for (272 - 16) / 2 = 128 two-byte pointers. Name
// offsets below this value are not followed.
constexpr std::size_t kPlayListNamesEnd = 272;  // the pointers and names of the first sector end here
constexpr std::size_t kPlayLists = 2048;
// Sixteen lists of 512 bytes take 8192 bytes, or four sectors after the first, which gives five
// sectors for a full structure.
constexpr std::size_t kPlayListBytes = 512;
constexpr std::size_t kMaxPlayLists = 16;

// Track_List_3.
constexpr std::size_t kTrackList3Bytes = 16384;
// Track t has its entry at 16 * t. The first 16 bytes hold the signature, the area flags and
// reserved bytes, so there is room for 255 entries before kAudioCci.
constexpr std::size_t kTrackList3EntryBytes = 16;
constexpr std::size_t kAudioCci = 4096;
constexpr std::size_t kSlides = 8192;
constexpr std::size_t kSlideAddresses = kSlides + 4;
// The address table ends exactly with the block: 8196 + 4 * 2047 = 16384.
constexpr std::size_t kMaxSlides = 2047;

}  // namespace

// The parser goes first and its error is passed on unchanged, so rows are built just for a sector
// it accepted. They follow the order of the bytes: signature, start addresses, rest, lengths,
// rest.
DescribeResult describe_track_list_1(ByteView sector, std::size_t n_tracks) {
  auto list = Trl1::parse(sector, n_tracks);
  if (!list) return std::unexpected(std::move(list.error()));
  // Offsets and widths come from the parser's own field table, which keeps the description in step
  // with the parse.
  const auto table = Trl1::fields();
  // The count comes from the parsed list, and this one count drives both arrays.
  const std::size_t c = list->track_start_addresses.size();
  std::vector<FieldRow> rows;
  // Two rows per track, plus the signature and up to two rests: 23 rows for 10 tracks.
  rows.reserve(2 * c + 3);
  rows.push_back(table_signature_row(sector, table, "String \"SACDTRL1\"", "§3.2.2.1"));
  for (std::size_t i = 0; i < c; ++i) rows.push_back(entry_row(sector, table[kFirstList], i, "Uint32 (LSN)", "§3.2.2.2"));
  push_list_rest(rows, sector, table[kFirstList], c, table[kSecondList].offset, "§3.2.2");
  for (std::size_t i = 0; i < c; ++i)
    rows.push_back(entry_row(sector, table[kSecondList], i, "Uint32 (Sectors)", "§3.2.2.3"));
  push_list_rest(rows, sector, table[kSecondList], c, kSector, "§3.2.2");
  return finish_block(sector, std::move(rows), kSector);
}

// The sequence is that of describe_track_list_1, except that each entry is split into a time code
// row and a flag row.
DescribeResult describe_track_list_2(ByteView sector, std::size_t n_tracks) {
  auto list = Trl2::parse(sector, n_tracks);
  if (!list) return std::unexpected(std::move(list.error()));
  const auto table = Trl2::fields();
  const std::size_t c = list->starts.size();
  std::vector<FieldRow> rows;
  // Two arrays with two rows per entry, plus the signature and up to two rests: 43 rows for 10
  // tracks.
  rows.reserve(4 * c + 3);
  rows.push_back(table_signature_row(sector, table, "String \"SACDTRL2\"", "§3.2.3.1"));
  // Each 4-byte entry is a Time_Code and one flag byte (Track_Mode, Track_Flags).
  const auto push_entries = [&](const FieldDescriptor& list_row, std::string_view time_section,
                                std::string_view flag_name, std::string_view flag_section, auto bits) {
    for (std::size_t i = 0; i < c; ++i) {
      // The time code takes the first three bytes of the entry and the flag byte is the fourth, at
      // `at + 3`.
      const std::size_t at = list_row.offset + list_row.width * i;
      rows.push_back(time_code_row(sector, static_cast<std::uint32_t>(at), indexed(list_row.name, i + 1), time_section));
      // The flag byte is read directly to decode its bits, which relies on the parse above having
      // accepted the sector for these c entries.
      rows.push_back(flag_row(sector, indexed(flag_name, i + 1), flag_name, flag_section, at + 3, bits(sector[at + 3])));
    }
  };
  // The bit decoder is passed in as a function, so the same loop serves both arrays, whose entries
  // differ only in the meaning of the fourth byte.
  push_entries(table[kFirstList], "§3.2.3.2", "Track_Mode", kTrackModeSection, track_mode_bits);
  push_list_rest(rows, sector, table[kFirstList], c, table[kSecondList].offset, "§3.2.3");
  push_entries(table[kSecondList], "§3.2.3.4", "Track_Flags", kTrackFlagsSection, track_flags_bits);
  push_list_rest(rows, sector, table[kSecondList], c, kSector, "§3.2.3");
  return finish_block(sector, std::move(rows), kSector);
}

DescribeResult describe_isrc_genre_list(ByteView block, std::size_t n_tracks) {
  // The exact size is checked before anything else because the last rest row and finish_block
  // below use BLOCK_BYTES as the end of the block.
  if (block.size() != IsrcGenreList::BLOCK_BYTES) return refuse("ISRC_and_Genre_List block is not two sectors");
  auto list = IsrcGenreList::parse(block, n_tracks);
  if (!list) return std::unexpected(std::move(list.error()));
  const auto table = IsrcGenreList::fields();
  const FieldDescriptor& isrcs = table[kFirstList];
  const FieldDescriptor& genres = table[kSecondList];
  const std::size_t c = list->isrcs.size();
  std::vector<FieldRow> rows;
  // Each track gives four ISRC rows and three genre rows, plus the signature and up to two rests:
  // 73 rows for 10 tracks.
  rows.reserve(7 * c + 3);
  rows.push_back(table_signature_row(block, table, "String \"SACD_IGL\"", "§3.2.4.1"));
  // An ISRC's four parts: country, owner, year of recording, designation.
  struct Part {
    std::string_view name;
    // `at` is relative to the start of the ISRC, not of the block.
    std::size_t at, length;
    std::string_view section;
  };
  // The parts follow each other without gaps and add up to 2 + 3 + 2 + 5 = 12 bytes. The year of
  // an ISRC that starts at b is therefore at b + 5 and b + 6.
  static constexpr Part kIsrcParts[] = {{"Country_Code", 0, 2, "§3.2.4.2.1"},
                                        {"Owner_Code", 2, 3, "§3.2.4.2.2"},
                                        {"Recording_Year", 5, 2, "§3.2.4.2.3"},
                                        {"Designation_Code", 7, 5, "§3.2.4.2.4"}};
  for (std::size_t i = 0; i < c; ++i) {
    const std::size_t b = isrcs.offset + isrcs.width * i;
    for (const Part& part : kIsrcParts)
      rows.push_back(field_row(block, indexed(part.name, i + 1), "String", part.section, b + part.at, part.length));
  }
  push_list_rest(rows, block, isrcs, c, genres.offset, "§3.2.4");
  for (std::size_t i = 0; i < c; ++i) {
    // A genre entry is one byte for the table, one reserved byte and a 16-bit index, at g, g + 1
    // and g + 2.
    const std::size_t g = genres.offset + genres.width * i;
    rows.push_back(field_row(block, indexed("Genre_Table", i + 1), "Genre_Table", "§1.7.2.2.1", g, 1));
    rows.push_back(reserved_row(block, "§1.7.2.2", g + 1, 1));
    rows.push_back(field_row(block, indexed("Genre_Index", i + 1), "Uint16", "§1.7.2.2.2", g + 2, 2));
  }
  push_list_rest(rows, block, genres, c, IsrcGenreList::BLOCK_BYTES, "§3.2.4");
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(IsrcGenreList::BLOCK_BYTES));
}

// No parser is called here. Two passes check all pointers and counts before the first row is made,
// so a bad list is refused as a whole and the row loop can read without further tests.
DescribeResult describe_index_list(ByteView block, std::size_t n_tracks) {
  const std::size_t len = block.size();
  if (!has_signature(block, INDEX_LIST_SIGNATURE)) return refuse("missing SACD_Ind magic");
  if (n_tracks > SACD_MAX_TRACKS)
    return refuse(fmt::format("Index_List track_count {} exceeds maximum {}", n_tracks, SACD_MAX_TRACKS));
  // Once the end of the pointer table is known to lie within the block, the loops below can read
  // each pointer without a test of their own.
  if (track_pointer_offset(n_tracks) > len) return refuse("Index_List: short pointer table");
  bool first = true;
  for (std::size_t t = 0; t < n_tracks; ++t) {
    const std::uint16_t p = u16_at(block, track_pointer_offset(t));
    // A zero pointer means that the track stores no indexes, so it takes no part in the checks.
    if (p == 0) continue;
    // Just the first track that has an entry is tied to the entries' start. Later pointers may
    // hold other offsets, which the second pass checks.
    if (first && p != TRACK_LIST_ENTRIES_OFFSET)
      return refuse(fmt::format("Index_List: first non-zero Index_Ptr is {}, must be {}", p, TRACK_LIST_ENTRIES_OFFSET));
    first = false;
  }
  for (std::size_t t = 0; t < n_tracks; ++t) {
    const std::uint16_t p = u16_at(block, track_pointer_offset(t));
    if (p == 0) continue;
    // The pointer must be below the block's length before the count byte at `p` can be read.
    if (p >= len) return refuse("Index_List: N_Stored_Indexes past end");
    const std::size_t n = block[p];
    // A count of zero is refused, since a track without indexes is expressed by a zero pointer.
    if (n < 1 || n > INDEX_LIST_MAX_STORED)
      return refuse(fmt::format("Index_List: N_Stored_Indexes {} outside 1..={}", n, INDEX_LIST_MAX_STORED));
    // The time codes follow the count byte directly, and all n of them must fit in the block.
    if (!inside(block, p + 1, INDEX_START_TC_BYTES * n)) return refuse("Index_List: Index_Start_TC past end");
  }

  std::vector<FieldRow> rows;
  rows.push_back(signature_row(block, "Index_List_Signature", "String \"SACD_Ind\"", "§3.2.7.1"));
  std::size_t high_water = TRACK_LIST_ENTRIES_OFFSET;
  for (std::size_t t = 0; t < n_tracks; ++t) {
    const std::size_t at = track_pointer_offset(t);
    rows.push_back(field_row(block, indexed("Index_Ptr", t + 1), "Uint16", "§3.2.7.2", at, TRACK_POINTER_BYTES));
    const std::uint16_t p = u16_at(block, at);
    if (p == 0) continue;
    const std::size_t n = block[p];
    rows.push_back(field_row(block, indexed("N_Stored_Indexes", t + 1), "Uint8 (1..254)", "§3.2.7.3", p, 1));
    // k is the index number used in the name. It starts at 2, so n = 3 gives the names for indexes
    // 2, 3 and 4, with the first time code at p + 1.
    for (std::size_t k = 2; k <= n + 1; ++k)
      rows.push_back(time_code_row(block, static_cast<std::uint32_t>(p + 1 + INDEX_START_TC_BYTES * (k - 2)),
                                   indexed("Index_Start_TC", t + 1, k), "§3.2.7"));
    // Entries need not come in track order, so the furthest end seen is kept instead of the last
    // one.
    high_water = std::max(high_water, p + 1 + INDEX_START_TC_BYTES * n);
  }
  return close_pointer_list(block, std::move(rows), n_tracks, high_water, "§3.2.7");
}

// Only a wrong signature is refused here. A pointer that leads nowhere costs just its own string
// row, and the other tracks are still described.
DescribeResult describe_track_weblink_list(ByteView block, std::size_t n_tracks) {
  const std::size_t len = block.size();
  if (!has_signature(block, TRACK_WEBLINK_LIST_SIGNATURE)) return refuse("missing SACD_WLL magic");
  std::vector<FieldRow> rows;
  rows.push_back(signature_row(block, "Track_WebLink_List_Signature", "String \"SACD_WLL\"", "§3.2.8.1"));
  std::size_t high_water = TRACK_LIST_ENTRIES_OFFSET;
  for (std::size_t t = 0; t < n_tracks; ++t) {
    const std::size_t at = track_pointer_offset(t);
    rows.push_back(field_row(block, indexed("Track_WL_Start_Ptr", t + 1), "Uint16", "§3.2.8.2", at, TRACK_POINTER_BYTES));
    // The pointer row is already in place at this point, so a track whose pointer lies past the
    // block's end still appears in the output.
    if (!inside(block, at, TRACK_POINTER_BYTES)) continue;
    const std::size_t v = u16_at(block, at);
    // Zero means no link, and an offset at or past the end has no text to show.
    if (v == 0 || v >= len) continue;
    rows.push_back(text_row(block, indexed("Track_WebLink", t + 1), "WebLink_String", "§3.2.8.3", v,
                            v + TRACK_WEBLINK_MAX_BYTES, 1));
    // The row just added carries the length that text_row settled on, so the reserved rest starts
    // after the text itself and not after the largest length allowed.
    high_water = std::max(high_water, v + rows.back().length);
  }
  return close_pointer_list(block, std::move(rows), n_tracks, high_water, "§3.2.8");
}

DescribeResult describe_set_of_playlists(ByteView block, std::size_t n_channels) {
  const std::size_t len = block.size();
  if (!has_signature(block, "SACDPLAY")) return refuse("missing SACDPLAY magic");
  // If the block ends before the count byte, the count is taken as 0 and no pointers, names or
  // lists follow.
  const std::size_t declared = inside(block, 8, 1) ? block[8] : 0;
  // The cap limits how many lists are laid out, while the N_PlayLists row still shows the stored
  // byte.
  const std::size_t playlists = std::min(declared, kMaxPlayLists);
  const std::size_t channels = std::min(n_channels, kMaxTextChannels);
  std::vector<FieldRow> rows;
  rows.push_back(signature_row(block, "Set_Of_PlayLists_Signature", "String \"SACDPLAY\"", "§3.2.10.1"));
  rows.push_back(field_row(block, "N_PlayLists", "Uint8 (1..16)", "§3.2.10.2", 8, 1));
  rows.push_back(reserved_row(block, "§3.2.10", 9, 7));

  // A name found through a pointer, with its channel and playlist counted from 1. Names are
  // gathered first and turned into rows later, because their offsets need not follow the order of
  // the pointers.
  struct Name {
    std::size_t at, channel, playlist;
  };
  std::vector<Name> names;
  std::size_t pointers_end = kPlayListNamePointers;
  for (std::size_t c = 0; c < channels && playlists != 0; ++c) {
    for (std::size_t k = 0; k < playlists; ++k) {
      // Pointers are grouped by channel, and a group is as long as the number of playlists in use,
      // not 16. With 3 playlists, the second channel's third pointer is at 16 + 2 * (1 * 3 + 2) =
      // 26.
      const std::size_t at = kPlayListNamePointers + 2 * (c * playlists + k);
      if (at + 2 > kPlayListNamesEnd) break;
      rows.push_back(field_row(block, indexed("PlayList_Name_Ptr", c + 1, k + 1), "Uint16", "§3.2.10.3", at, 2));
      pointers_end = at + 2;
      if (!inside(block, at, 2)) continue;
      const std::size_t v = u16_at(block, at);
      // Offsets are kept from 272 to 2047. A zero pointer drops out by the same test.
      if (v >= kPlayListNamesEnd && v < kSector) names.push_back({v, c + 1, k + 1});
    }
  }
  // With 2 channels and 3 playlists the pointers end at 28, which leaves 244 reserved bytes.
  if (pointers_end < kPlayListNamesEnd)
    rows.push_back(reserved_row(block, "§3.2.10", pointers_end, kPlayListNamesEnd - pointers_end));
  // The sort is stable, so names that share an offset stay in channel and then playlist order.
  std::stable_sort(names.begin(), names.end(), [](const Name& a, const Name& b) { return a.at < b.at; });
  // The names lie in the first sector.
  const std::size_t names_end = std::min<std::size_t>(len, kSector);
  std::size_t high_water = kPlayListNamesEnd;
  for (const Name& name : names) {
    // In a block shorter than one sector a pointer can lead past the data; its name is left out.
    if (name.at >= names_end) continue;
    rows.push_back(text_row(block, indexed("PlayList_Name", name.channel, name.playlist), "Special_String",
                            "§3.2.10.4", name.at, names_end, 1));
    high_water = std::max(high_water, name.at + rows.back().length);
  }
  if (high_water < names_end) rows.push_back(reserved_row(block, "§3.2.10", high_water, names_end - high_water));
  for (std::size_t k = 0; k < playlists; ++k) {
    const std::size_t at = kPlayLists + kPlayListBytes * k;
    // The block may hold fewer sectors than the count calls for, so the loop ends at the first
    // list that does not fit in full.
    if (!inside(block, at, kPlayListBytes)) break;
    rows.push_back(field_row(block, indexed("PlayList", k + 1), "PlayList", "§3.2.10.5", at, kPlayListBytes));
  }
  const std::size_t lists_end = kPlayLists + kPlayListBytes * playlists;
  // The end follows from the count, not from the rows made. For 3 playlists it is 2048 + 3 * 512 =
  // 3584; if the block is shorter than that, there is no rest.
  if (lists_end < len) rows.push_back(reserved_row(block, "§3.2.10", lists_end, len - lists_end));
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(len));
}

DescribeResult describe_track_list_3(ByteView block, std::size_t n_tracks, std::size_t n_channels) {
  // The fixed size is what allows the direct reads of flag bytes below, such as `block[8]`.
  if (block.size() != kTrackList3Bytes) return refuse("Track_List_3 block is not 8 sectors (§3.2.9)");
  if (!has_signature(block, "SACDTRL3")) return refuse("missing SACDTRL3 magic");
  // Counts above the maximum are cut down here, whereas describe_index_list refuses them.
  const std::size_t tracks = std::min(n_tracks, SACD_MAX_TRACKS);
  const std::size_t channels = std::min(n_channels, kMaxTextChannels);
  std::vector<FieldRow> rows;
  rows.push_back(signature_row(block, "Track_List_3_Signature", "String \"SACDTRL3\"", "§3.2.9.1"));
  rows.push_back(flag_row(block, "Area_Flags_2", "Area_Flags_2", "§3.2.9.2.1", 8, flag_bit_fields("Area_Flags_2", block[8])));
  rows.push_back(reserved_row(block, "§3.2.9.2", 9, 7));
  for (std::size_t t = 1; t <= tracks; ++t) {
    // Tracks count from 1, so track 1 is at 16 and track 3 at 48. An entry holds a 4-byte address,
    // a 3-byte time code, one picture flag byte and eight text flag bytes.
    const std::size_t b = kTrackList3EntryBytes * t;
    rows.push_back(field_row(block, indexed("PreLoad_Start_Address", t), "Uint32 (LSN)", "§3.2.9.2.2.1", b, 4));
    rows.push_back(time_code_row(block, static_cast<std::uint32_t>(b + 4), indexed("PreLoad_Start_TC", t),
                                 "§3.2.9.2.2.2"));
    rows.push_back(flag_row(block, indexed("Track_Pic_Presence", t), "Track_Pic_Presence", "§3.2.9.2.3", b + 7,
                            flag_bit_fields("Track_Pic_Presence", block[b + 7])));
    for (std::size_t c = 1; c <= channels; ++c) {
      const std::size_t at = b + 8 + (c - 1);
      rows.push_back(flag_row(block, indexed("Track_Txt_Sub_Presence", t, c), "Track_Txt_Sub_Presence", "§3.2.9.2.4",
                              at, flag_bit_fields("Track_Txt_Sub_Presence", block[at])));
    }
    // The flag bytes of unused text channels are reserved: with 2 channels, the 6 bytes from b +
    // 10.
    if (channels < kMaxTextChannels) rows.push_back(reserved_row(block, "§3.2.9.2", b + 8 + channels, 8 - channels));
  }
  // The header slot counts as one entry. For 10 tracks the entries end at 176 and 3920 bytes are
  // reserved.
  const std::size_t entries_end = kTrackList3EntryBytes * (tracks + 1);
  if (entries_end < kAudioCci) rows.push_back(reserved_row(block, "§3.2.9.2", entries_end, kAudioCci - entries_end));
  rows.push_back(field_row(block, "Audio_CCI", "Audio_CCI (defined in Part 3)", "§3.2.9.3", kAudioCci, 4096));
  rows.push_back(field_row(block, "N_SD_Slides", "Uint16 (0..2047)", "§3.2.9.4.1", kSlides, 2));
  rows.push_back(reserved_row(block, "§3.2.9.4", kSlides + 2, 2));
  // The row above shows the stored count, while the cap keeps the address rows inside the block.
  const std::size_t slides = std::min<std::size_t>(u16_at(block, kSlides), kMaxSlides);
  for (std::size_t s = 0; s < slides; ++s)
    rows.push_back(field_row(block, indexed("SD_Slide_Address", s + 1), "Uint32 (LSN)", "§3.2.9.4.2",
                             kSlideAddresses + 4 * s, 4));
  // For 5 slides the rest starts at 8196 + 20 = 8216 and runs for 4 * 2042 = 8168 bytes, to the
  // end of the block.
  if (slides < kMaxSlides)
    rows.push_back(reserved_row(block, "§3.2.9.4", kSlideAddresses + 4 * slides, 4 * (kMaxSlides - slides)));
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(kTrackList3Bytes));
}

}  // namespace sacd::disc_doc

// The Area TOC sector, the Track_Text block and the Access_List block.
#include <algorithm>

#include "describe_support.h"
#include "sacd/audio/access_list.h"
#include "sacd/disc_doc/sacd_structures.h"
#include "sacd/structures/area_toc.h"
#include "sacd/structures/track_text.h"

namespace sacd::disc_doc {

using namespace detail;

namespace {

// Name, type text and section for the Area TOC fields, joined with AreaToc::fields() by
// field_specs below. "Reserved" recurs with different sections, so a name alone does not identify
// an entry. describe_area_toc looks for the name "Area_Text", so that spelling must stay.
constexpr FieldNote kAreaTocNotes[] = {
    {"Area_TOC_Signature", "String \"TWOCHTOC\"/\"MULCHTOC\"", "§3.2.1.1.1"},
    {"Spec_Version", "Spec_Version", "§3.2.1.1.2"},
    {"Area_TOC_Length", "Uint16 (5..)", "§3.2.1.1.3"},
    {"Reserved", "Uint8 = 0", "§3.2.1.1"},
    {"Max_Byte_Rate", "Uint32", "§3.2.1.2.1"},
    {"FS_Code", "FS_Code", "§3.2.1.2.2"},
    {"Area_Flags", "Area_Flags", "§3.2.1.2.3"},
    {"Reserved", "Uint8 = 0", "§3.2.1.2"},
    {"N_Channels", "Uint8 (2, 5, 6)", "§3.2.1.2.4"},
    {"Area_Config", "Area_Config", "§3.2.1.2.5"},
    {"Max_Available_Channels", "Uint8 (0..6)", "§3.2.1.2.6"},
    {"Area_Mute_Flags", "Uint8", "§3.2.1.2.7"},
    {"Reserved", "Uint8 = 0", "§3.2.1.2"},
    {"Area_Copy_Management", "Area_Copy_Management", "§3.2.1.2.8"},
    {"Reserved", "Uint8 = 0", "§3.2.1.2"},
    {"Total_Area_Play_Time", "Time_Code", "§3.2.1.2.9"},
    {"Reserved", "Uint8 = 0", "§3.2.1.2"},
    {"Track_Offset", "Uint8 (0..255)", "§3.2.1.2.10"},
    {"N_Tracks", "Uint8 (1..255)", "§3.2.1.2.11"},
    {"First_Bonus_Track_Number", "Uint8", "§3.2.1.2.12"},
    {"Reserved", "Uint8 = 0", "§3.2.1.2"},
    {"Track_Area_Start_Address", "Uint32", "§3.2.1.2.13"},
    {"Track_Area_End_Address", "Uint32", "§3.2.1.2.14"},
    {"Text_Channels", "Text_Channels", "§3.2.1.2.15"},
    {"Reserved", "Uint8 = 0", "§3.2.1.2"},
    {"Track_Text_Ptr", "Uint16 (0, 5, 37)", "§3.2.1.3.1"},
    {"Index_List_Ptr", "Uint16", "§3.2.1.3.2"},
    {"Access_List_Ptr", "Uint16 (0 or 5)", "§3.2.1.3.3"},
    {"Track_WebLink_List_Ptr", "Uint16", "§3.2.1.3.4"},
    {"Track_List_3_Ptr", "Uint16 (0 in TOC-A)", "§3.2.1.3.5"},
    {"Set_Of_PlayLists_Ptr", "Uint16 (0 in TOC-A)", "§3.2.1.3.6"},
    {"Reserved", "Uint8 = 0", "§3.2.1.3"},
    {"Area_Text", "Area_Text", "§3.2.1.4"},
};

// The Area_Text pointer table: per text channel four 16-bit pointers from 144;
// the texts lie from 208, after the table of eight channels.
constexpr std::size_t kAreaTextPointers = AreaToc::AREA_TEXT_OFFSET;
constexpr std::size_t kAreaTextPointersPerChannel = 8;
// Eight channels of eight bytes. This must agree with kMaxTextChannels, which bounds the loop over
// the pointers.
constexpr std::size_t kAreaTextPointerTable = 64;
// 144 + 64 = 208. A smaller pointer value would lead into the fixed fields or the pointer table,
// so it gets no text row.
constexpr std::size_t kAreaTextTexts = kAreaTextPointers + kAreaTextPointerTable;
constexpr std::size_t kTextChannelsOffset = 80;  // N_Text_Channels, the first byte of Text_Channels

constexpr std::string_view kAreaTextSection = "§3.2.1.4";

// Track_Text: the pointer table from 8, reserved up to 4096 (or the end of a
// shorter block).
constexpr std::size_t kTrackTextPointers = 8;
constexpr std::size_t kTrackTextTableEnd = 4096;

// Rounds up to a multiple of four by adding 3 and clearing the two low bits: 9 gives 12, and 12
// stays 12.
constexpr std::size_t round_up4(std::size_t v) { return (v + 3) & ~std::size_t(3); }

// Codes 1 to 8 index TEXT_TYPE_NAMES after subtracting 1; 0x81 to 0x88 do the same with their low
// four bits. So 0x82 gives "130 (Performer(s), phonetic text)". The range checks come first
// because 0 or 0x80 would otherwise index before the array.
std::string text_type_value(std::uint8_t code) {
  if (code >= 1 && code <= 8) return fmt::format("{} ({})", code, TEXT_TYPE_NAMES[code - 1u]);
  if (code >= 0x81 && code <= 0x88) return fmt::format("{} ({}, phonetic text)", code, TEXT_TYPE_NAMES[(code & 0x0F) - 1u]);
  return fmt::format("{} (reserved)", code);
}

}  // namespace

// Filled during static initialisation, so a static initialiser in another source file must not
// count on it being ready.
const std::vector<FieldSpec> AREA_TOC_FIELDS = field_specs(AreaToc::fields(), kAreaTocNotes);

// The index is the pointer's slot within a channel's eight bytes, so the order is part of the
// layout: entry k is read at byte 2 * k of the group.
const std::array<AreaTextPointer, 4> AREA_TEXT_POINTERS = {{
    {"Area_Description_Ptr", "§3.2.1.4.1", "Area_Description", "§3.2.1.4.5"},
    {"Area_Copyright_Ptr", "§3.2.1.4.2", "Area_Copyright", "§3.2.1.4.6"},
    {"Area_Description_Phonetic_Ptr", "§3.2.1.4.3", "Area_Description_Phonetic", "§3.2.1.4.7"},
    {"Area_Copyright_Phonetic_Ptr", "§3.2.1.4.4", "Area_Copyright_Phonetic", "§3.2.1.4.8"},
}};

// Indexed by the text type code minus 1, so the order must not change.
const std::array<std::string_view, 8> TEXT_TYPE_NAMES = {
    "Title", "Performer(s)", "Songwriter(s)", "Composer(s)", "Arranger(s)", "Message(s)", "Extra message(s)",
    "Copyright"};

// Takes the fixed fields from the spec table, then replaces the single Area_Text field by its
// pointers, the unused part of the pointer table and the texts. finish_block completes the block,
// and the unclaimed stretches among the texts are relabelled last. There is no signature check and
// no way to refuse.
FieldBlock describe_area_toc(ByteView sector) {
  std::vector<FieldRow> rows;
  // Each of the 4 * 8 pointers can give two rows, one for itself and one for its text.
  rows.reserve(AREA_TOC_FIELDS.size() + 2 * 4 * kMaxTextChannels);
  for (const FieldSpec& spec : AREA_TOC_FIELDS) {
    // A row for the whole field would overlap the pointer and text rows added below.
    if (spec.name == "Area_Text") continue;
    FieldRow row = row_from_spec(sector, spec);
    // Bits are looked up for one-byte fields only, and the byte must be inside the block before it
    // is read.
    if (spec.length == 1 && inside(sector, spec.offset, 1)) row.bits = flag_bit_fields(spec.name, sector[spec.offset]);
    rows.push_back(std::move(row));
  }

  // When the count byte lies outside the input, the count is 0 and the whole pointer table is
  // shown as reserved.
  const std::size_t n = inside(sector, kTextChannelsOffset, 1) ? sector[kTextChannelsOffset] : 0;
  // The count byte can say up to 255. A ninth channel would have its pointers at 208, where the
  // texts begin.
  const std::size_t channels = std::min(n, kMaxTextChannels);
  // A text's position and its index in AREA_TEXT_POINTERS, held back so that the texts can be
  // sorted before their rows are made.
  struct Text {
    std::uint16_t at;
    std::size_t item;
  };
  std::vector<Text> texts;
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t k = 0; k < AREA_TEXT_POINTERS.size(); ++k) {
      // For the second channel (c = 1) and the third pointer (k = 2) this is 144 + 8 + 4 = 156.
      const std::size_t at = kAreaTextPointers + kAreaTextPointersPerChannel * c + 2 * k;
      // The row is added before the bounds check, so a pointer cut off by a short input is still
      // listed.
      rows.push_back(field_row(sector, indexed(AREA_TEXT_POINTERS[k].pointer_name, c + 1), "Uint16",
                               AREA_TEXT_POINTERS[k].pointer_section, at, 2));
      if (!inside(sector, at, 2)) continue;
      const std::uint16_t v = u16_at(sector, at);
      // Values below 208 or at 2048 and beyond give no text row; the pointer row still shows what
      // was stored.
      if (v >= kAreaTextTexts && v < kSector) texts.push_back({v, k});
    }
  }
  // With two channels the reserved stretch starts at 144 + 16 = 160 and is 48 bytes long, up to
  // 208.
  if (channels < kMaxTextChannels) {
    const std::size_t from = kAreaTextPointers + kAreaTextPointersPerChannel * channels;
    rows.push_back(reserved_row(sector, kAreaTextSection, from, kAreaTextTexts - from));
  }
  // Orders the texts by position. The stable sort keeps pointers to the same position in pointer
  // order, and each of them still gets its own row.
  std::stable_sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.at < b.at; });
  for (const Text& t : texts)
    rows.push_back(text_row(sector, std::string(AREA_TEXT_POINTERS[t.item].text_name), "Special_String",
                            AREA_TEXT_POINTERS[t.item].text_section, t.at, kSector, 1));

  FieldBlock block = finish_block(sector, std::move(rows), kSector);
  // This has to follow finish_block, since no row pushed above carries the kUnclaimed name. From
  // 208 on such a row is space no text uses, so it becomes reserved and its length is taken off
  // not_parsed. Unclaimed rows below 208 stay as they are.
  for (FieldRow& row : block.rows) {
    if (row.name != kUnclaimed || row.offset < kAreaTextTexts) continue;
    row.name = "Area_Text unused";
    row.type_text = kReservedType;
    row.section = kAreaTextSection;
    block.not_parsed -= row.length;
  }
  return block;
}

// TrackText::parse decides whether the block is valid and gives the entry positions and text
// lengths; the rows are then made from the raw bytes. A parse error is passed on unchanged.
DescribeResult describe_track_text(ByteView block, std::uint8_t n_channels, std::uint8_t n_tracks,
                                   std::span<const CharacterSet> charsets) {
  auto parsed = TrackText::parse(block, n_channels, n_tracks, charsets);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const std::size_t len = block.size();
  const std::size_t channels = n_channels, tracks = n_tracks;
  std::vector<FieldRow> rows;
  rows.push_back(signature_row(block, "Track_Text_Signature", "String \"SACDTTxt\"", "§3.2.6.1"));

  // Two channels of ten tracks end the table at 8 + 2 * 20 = 48.
  const std::size_t table_end = kTrackTextPointers + 2 * channels * tracks;
  for (std::size_t c = 0; c < channels; ++c) {
    for (std::size_t t = 0; t < tracks; ++t) {
      // All tracks of one channel come before the next channel. With ten tracks, c = 1 and t = 2
      // give 8 + 2 * 12 = 32.
      const std::size_t at = kTrackTextPointers + 2 * (c * tracks + t);
      if (!inside(block, at, 2)) break;
      rows.push_back(field_row(block, indexed("Track_Text_Item_Ptr", c + 1, t + 1), "Uint16", "§3.2.6.2", at, 2));
    }
  }
  const std::size_t fixed_end = std::min(len, kTrackTextTableEnd);
  // Eight channels of 255 tracks would end at 4088, just below 4096. No row is added when nothing
  // lies between the table and the fixed end.
  if (table_end < fixed_end) rows.push_back(reserved_row(block, "§3.2.6", table_end, fixed_end - table_end));

  // Tracks the end of the furthest item. Starting at the fixed end makes the closing reserved row
  // begin there when no entry has items.
  std::size_t high_water = fixed_end;
  for (std::size_t c = 0; c < parsed->entries.size(); ++c) {
    // The terminator width belongs to the channel's character set; a channel without one in
    // charsets counts one byte.
    const std::size_t w = c < charsets.size() ? charsets[c].terminator_len() : 1;
    for (std::size_t t = 0; t < parsed->entries[c].size(); ++t) {
      const auto& entry = parsed->entries[c][t];
      // A track without an entry in this channel keeps only its pointer row.
      if (!entry) continue;
      const std::size_t e = entry->position;
      // An entry opens with four bytes, the item count and three reserved, which must all be
      // inside the block.
      if (!inside(block, e, 4)) continue;
      rows.push_back(field_row(block, indexed("N_Items", c + 1, t + 1), "Uint8 (1..10)", "§3.2.6.3", e, 1));
      rows.push_back(reserved_row(block, "§3.2.6.3", e + 1, 3));
      std::size_t p = e + 4;
      for (std::size_t i = 0; i < entry->items.size(); ++i) {
        // The parse ends a text at the first all-zero unit of the terminator's
        // width, which in the two-byte sets (whose one-byte characters give a
        // text an odd length) can keep a stray zero; no character holds a zero
        // byte, so the text itself ends at its first zero.
        const std::size_t parsed_len = entry->items[i].text.size();
        // Type byte, padding byte, text and terminator, rounded up to four. It uses the parsed
        // length, so a shorter text found below does not shift the next item. Six text bytes and a
        // one-byte terminator give 9, rounded to 12.
        const std::size_t size = round_up4(2 + parsed_len + w);
        if (!inside(block, p, size)) break;
        // Can be shorter than parsed_len but not longer. With a two-byte terminator and a parsed
        // length of 6 that includes one stray zero, the text is 5, the item 12 and Padding2 3
        // bytes.
        const std::size_t text = text_length(block, p + 2, p + 2 + parsed_len);
        rows.push_back(field_row(block, indexed("Text_Type", c + 1, t + 1, i + 1), "Text_Type", "§1.7.2.10.1", p, 1));
        rows.back().value = text_type_value(block[p]);
        rows.push_back(field_row(block, "Padding1", "Char = $20", "§1.7.2.10.2", p + 1, 1));
        // The row's length includes the terminator; its value is replaced below by the text alone.
        FieldRow sp = field_row(block, indexed("Sp_String", c + 1, t + 1, i + 1), "Special_String", "§1.7.2.10.3",
                                p + 2, text + w);
        sp.value = bytes_value_text(block, sp.offset, static_cast<std::uint32_t>(text));
        rows.push_back(std::move(sp));
        // Whatever the text and terminator leave of the item, so that the rows fill it exactly.
        if (const std::size_t pad = size - 2 - (text + w); pad != 0)
          rows.push_back(field_row(block, "Padding2", "Uint8 = 0", "§1.7.2.10.4", p + 2 + text + w, pad));
        p += size;
      }
      // The maximum is needed because entries need not lie in ascending order.
      high_water = std::max(high_water, p);
    }
  }
  if (high_water < len) rows.push_back(reserved_row(block, "§3.2.6", high_water, len - high_water));
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(len));
}

// The exact size is checked first, which lets the reads below use the fixed offsets without a
// bounds check each. Both refusals come before any row is made.
DescribeResult describe_access_list(ByteView block) {
  using namespace audio;
  if (block.size() != ACCESS_LIST_BYTES) return refuse("Access_List block is not 65536 bytes (32 sectors)");
  if (!has_signature(block, ACCESS_LIST_SIGNATURE)) return refuse("missing SACD_ACC magic");
  // The stored count can exceed the table, so the loop is capped; the N_Entries row still shows
  // the stored value.
  const std::size_t n_entries = std::min<std::size_t>(u16_at(block, ACCESS_LIST_N_ENTRIES_OFFSET), ACCESS_LIST_MAX_ENTRIES);
  std::vector<FieldRow> rows;
  // The six are the signature, N_Entries, Main_Step_Size and three reserved rows.
  rows.reserve(6 + 2 * n_entries + ACCESS_LIST_MAX_DETAILED);
  rows.push_back(signature_row(block, "Access_List_Signature", "String \"SACD_ACC\"", "§3.2.5.1"));
  rows.push_back(field_row(block, "N_Entries", "Uint16 (1..6550)", "§3.2.5.2", ACCESS_LIST_N_ENTRIES_OFFSET, 2));
  rows.push_back(field_row(block, "Main_Step_Size", "Uint8 (10..180, multiple of 10)", "§3.2.5.3",
                           ACCESS_LIST_STEP_OFFSET, 1));
  rows.push_back(reserved_row(block, "§3.2.5", ACCESS_LIST_STEP_OFFSET + 1,
                              ACCESS_LIST_ENTRIES_OFFSET - (ACCESS_LIST_STEP_OFFSET + 1)));
  std::size_t detailed = 0;
  for (std::size_t i = 0; i < n_entries; ++i) {
    const std::size_t at = access_entry_offset(i);
    const std::uint16_t flags = u16_at(block, at);
    const bool is_detailed = (flags & ACCESS_FLAGS_DETAILED) != 0;
    FieldRow f = field_row(block, indexed("Access_Flags", i), "Access_Flags", "§3.2.5.4.1", at, 2);
    f.value = fmt::format("0x{:04X}", flags);
    // The low 15 bits have two readings, chosen by is_detailed. For 0x8003, bit 15 gives 1 and the
    // low bits give 3.
    f.bits = {bit_group("Detailed", "§3.2.5.4.1.1", flags, 15, 15),
              is_detailed ? bit_group("Detailed_List_Ptr", "§3.2.5.4.1.2", flags, 14, 0)
                          : bit_group("Access_Margin", "§3.2.5.4.1.3", flags, 14, 0)};
    rows.push_back(std::move(f));
    FieldRow entry = field_row(block, indexed("Entry", i), "Uint24", "§3.2.5.4.2", at + 2, 3);
    entry.value = fmt::format("{}", u24_at(block, at + 2));
    rows.push_back(std::move(entry));
    if (is_detailed) ++detailed;
  }
  const std::size_t entries_end = access_entry_offset(n_entries);
  rows.push_back(reserved_row(block, "§3.2.5", entries_end, ACCESS_LIST_DETAILED_OFFSET - entries_end));
  // The number of records comes from counting detailed entries, not from their Detailed_List_Ptr
  // values. Records are shown from 0 on without gaps, up to the table's limit.
  const std::size_t lists = std::min<std::size_t>(detailed, ACCESS_LIST_MAX_DETAILED);
  // The records hold nine 3-byte LSNs (the Sub_Entries), which is what the
  // writer stores; their value is shown as raw bytes.
  for (std::size_t j = 0; j < lists; ++j)
    rows.push_back(field_row(block, indexed("Detailed_List", j), "9 x Uint24 (LSN)", "§3.2.5.5.1",
                             detailed_list_offset(j), DETAILED_LIST_BYTES));
  const std::size_t lists_end = detailed_list_offset(lists);
  rows.push_back(reserved_row(block, "§3.2.5", lists_end, ACCESS_LIST_BYTES - lists_end));
  return finish_block(block, std::move(rows), static_cast<std::uint32_t>(ACCESS_LIST_BYTES));
}

}  // namespace sacd::disc_doc

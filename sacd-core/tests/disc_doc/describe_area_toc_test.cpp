// The Area TOC, Track_Text and Access_List descriptions.
#include <gtest/gtest.h>

#include "describe_test_support.h"
#include "sacd/audio/access_list.h"
#include "sacd/disc_doc/sacd_structures.h"

namespace sacd::disc_doc {
namespace {

using namespace testing;

// Builds a one-sector Area TOC with no text pointers set. Bytes 8 and 9 read back as version
// "1.30", and byte 80 sets how many text channels have pointers, which is what the tests vary.
Bytes area_toc_sector(std::uint8_t text_channels) {
  Bytes s = block_of("TWOCHTOC");
  s[8] = 1, s[9] = 30;
  s[20] = 4;
  s[21] = 0x02;  // Frame_Format 2
  s[33] = 0x24;  // Extra_Setting 1, Loudspeaker_Config 4
  s[80] = text_channels;
  return s;
}

// Each text channel has four 2-byte pointers, starting at 144. Two channels take 16 bytes, so
// Reserved runs from 160 for 48 bytes up to the texts at 208. A count of 9 is held at 8 channels:
// 32 pointers fill 64 bytes and leave no Reserved row.
TEST(DescribeAreaToc, PointerRowsFollowTheTextChannelCount) {
  struct Case {
    std::uint8_t channels;
    std::size_t pointer_rows;
    std::size_t reserved_at, reserved_len;  // 0: no Reserved row after the pointers
  };
  for (const Case c : {Case{0, 0, 144, 64}, Case{2, 8, 160, 48}, Case{9, 32, 0, 0}}) {
    const FieldBlock b = describe_area_toc(area_toc_sector(c.channels));
    // The opening bracket in each prefix keeps the plain and the phonetic pointer names apart, so
    // no row is counted twice.
    EXPECT_EQ(count_prefixed(b, "Area_Description_Ptr[") + count_prefixed(b, "Area_Copyright_Ptr[") +
                  count_prefixed(b, "Area_Description_Phonetic_Ptr[") + count_prefixed(b, "Area_Copyright_Phonetic_Ptr["),
              c.pointer_rows)
        << int(c.channels);
    bool found = false;
    for (const FieldRow& r : b.rows)
      if (r.name == "Reserved" && r.section == "§3.2.1.4") found = r.offset == c.reserved_at && r.length == c.reserved_len;
    EXPECT_EQ(found, c.reserved_len != 0) << int(c.channels);
    // No text: everything from 208 on is unused Area_Text, not unparsed bytes.
    const FieldRow& unused = row(b, "Area_Text unused");
    EXPECT_EQ(unused.offset, 208u);
    EXPECT_EQ(unused.length, 1840u);
    EXPECT_EQ(unused.type_text, "Uint8 = 0");
    EXPECT_EQ(b.not_parsed, 0u) << int(c.channels);
    EXPECT_TRUE(tiles(b, 2048));
  }
  const FieldBlock two = describe_area_toc(area_toc_sector(2));
  // Channel 2 starts at 144 + 8 = 152, and its fourth pointer lies 6 bytes further, at 158.
  EXPECT_EQ(row(two, "Area_Copyright_Phonetic_Ptr[2]").offset, 158u);
  EXPECT_EQ(row(two, "Area_Copyright_Phonetic_Ptr[2]").section, "§3.2.1.4.4");
}

TEST(DescribeAreaToc, FixedFieldsAndFlagBytes) {
  const FieldBlock b = describe_area_toc(area_toc_sector(1));
  EXPECT_EQ(row(b, "Spec_Version").value, "1.30");
  EXPECT_EQ(row(b, "FS_Code").value, "4 (64 x 44100 Hz)");
  const FieldRow& flags = row(b, "Area_Flags");
  EXPECT_EQ(flags.value, "0x02");
  // A BitField here is name, section, value, highest bit, lowest bit: 0x02 splits into 0 in bits 7
  // to 4 and 2 in bits 3 to 0.
  EXPECT_EQ(flags.bits, (std::vector<BitField>{{"Reserved", "§3.2.1.2.3", 0, 7, 4}, {"Frame_Format", "§3.2.1.2.3.1", 2, 3, 0}}));
  const FieldRow& config = row(b, "Area_Config");
  EXPECT_EQ(config.bits,
            (std::vector<BitField>{{"Extra_Setting", "§3.2.1.2.5.1", 1, 7, 5}, {"Loudspeaker_Config", "§3.2.1.2.5.2", 4, 4, 0}}));
  EXPECT_TRUE(row(b, "Area_Copy_Management").bits.empty());
  // The field table ends in one Area_Text span, 144 + 1904 = 2048, but the description replaces it
  // with pointer, Reserved, text and unused rows, so no row keeps that plain name.
  EXPECT_TRUE(rows_named(b, "Area_Text").empty());
  EXPECT_EQ(AREA_TOC_FIELDS.size(), 33u);
  EXPECT_EQ(AREA_TOC_FIELDS.back(), (FieldSpec{"Area_Text", "Area_Text", "§3.2.1.4", 144, 1904}));
}

// Texts are found by pointer value, and only values from 208 up to the sector's end give a text
// row. Channel 1 has its pointers at 144 to 150, channel 2 at 152 to 158.
TEST(DescribeAreaToc, TextsByPointerValue) {
  Bytes s = area_toc_sector(2);
  put_u16(s, 144, 208);      // channel 1 Area_Description
  put_u16(s, 146, 207);      // below the texts: no row
  put_u16(s, 148, 2048);     // past the sector: no row
  put_u16(s, 152, 208);      // channel 2 shares the description
  put_u16(s, 154, 220);      // channel 2 Area_Copyright
  put_text(s, 208, "Stereo mix");
  put_text(s, 220, "(c) 2024");
  const FieldBlock b = describe_area_toc(s);

  const auto descriptions = rows_named(b, "Area_Description");
  ASSERT_EQ(descriptions.size(), 2u);
  EXPECT_EQ(descriptions[0]->value, "\"Stereo mix\"");
  EXPECT_EQ(descriptions[0]->length, 11u);
  EXPECT_EQ(descriptions[0]->section, "§3.2.1.4.5");
  EXPECT_FALSE(descriptions[0]->alias);
  // Both channels point at 208, so the bytes are described twice; the second row is marked as an
  // alias of the first.
  EXPECT_TRUE(descriptions[1]->alias);
  EXPECT_EQ(row(b, "Area_Copyright").offset, 220u);
  EXPECT_EQ(row(b, "Area_Copyright").value, "\"(c) 2024\"");
  EXPECT_TRUE(rows_named(b, "Area_Description_Phonetic").empty());
  // A pointer that leads to no text still shows its raw value in its own row.
  EXPECT_EQ(row(b, "Area_Copyright_Ptr[1]").value, "207");
  // The gap between the two texts and the rest of the sector are unused Area_Text.
  EXPECT_EQ(rows_named(b, "Area_Text unused").size(), 2u);
  EXPECT_EQ(b.not_parsed, 0u);
  EXPECT_TRUE(tiles(b, 2048));
}

// A Track_Text block of 3 sectors with one channel and one track whose entry
// holds `items` at 4096.
Bytes track_text(std::initializer_list<std::vector<std::uint8_t>> items) {
  Bytes b = block_of("SACDTTxt", 3);
  // The single pointer sits at byte 8 and leads to the start of the third sector. There the entry
  // has its item count, three reserved bytes, and then the items from 4100.
  put_u16(b, 8, 4096);
  b[4096] = std::uint8_t(items.size());
  std::size_t at = 4100;
  for (const auto& item : items) {
    for (std::size_t i = 0; i < item.size(); ++i) b[at + i] = item[i];
    // Items start on 4-byte boundaries, so the length is rounded up: 5 bytes advance by 8, and 8
    // bytes by 8.
    at += (item.size() + 3) & ~std::size_t(3);
  }
  return b;
}

// An item is a type byte, a second byte, then the zero-ended text and its padding. The first item
// fills 4100 to 4107 exactly. The second starts at 4108, its text with the zero takes 4110 to
// 4114, and byte 4115 is left as padding.
TEST(DescribeTrackText, ItemsTheirTypesAndPadding) {
  const Bytes b = track_text({{0x81, 0x20, 'a', 'b', 'c', 'd', 'e', 0}, {9, 0x20, 'w', 'x', 'y', 'z', 0, 0}});
  // The set needs a name of its own because the span passed below only refers to it.
  const CharacterSet latin = CharacterSet::named(CharsetKind::Iso8859_1);
  const auto d = describe_track_text(b, 1, 1, std::span(&latin, 1));
  ASSERT_TRUE(d) << d.error().text();

  EXPECT_EQ(row(*d, "Track_Text_Item_Ptr[1][1]").value, "4096");
  EXPECT_EQ(row(*d, "N_Items[1][1]").value, "2");
  EXPECT_EQ(row(*d, "Text_Type[1][1][1]").value, "129 (Title, phonetic text)");
  EXPECT_EQ(row(*d, "Text_Type[1][1][2]").value, "9 (reserved)");
  // A 5-byte text fills its 8-byte item: no Padding2; a 4-byte one leaves one byte.
  EXPECT_EQ(row(*d, "Sp_String[1][1][1]").length, 6u);
  EXPECT_EQ(row(*d, "Sp_String[1][1][1]").value, "\"abcde\"");
  const FieldRow& pad = row(*d, "Padding2");
  EXPECT_EQ(pad.offset, 4115u);
  EXPECT_EQ(pad.length, 1u);
  EXPECT_EQ(row(*d, "Sp_String[1][1][2]").value, "\"wxyz\"");

  const auto reserved = rows_named(*d, "Reserved");
  ASSERT_EQ(reserved.size(), 3u);  // after the pointers, the entry's three bytes, after the entry
  EXPECT_EQ(reserved[0]->offset, 10u);
  // The pointer ends at 10 and the entry begins at 4096, hence 4086 bytes between them.
  EXPECT_EQ(reserved[0]->length, 4086u);
  EXPECT_EQ(reserved[2]->offset, 4116u);
  EXPECT_EQ(reserved[2]->length, 6144u - 4116u);
  EXPECT_EQ(d->not_parsed, 0u);
  EXPECT_TRUE(tiles(*d, 6144));
}

TEST(DescribeTrackText, TwoByteSetTextOfOddLengthEndsAtItsFirstZero) {
  // "A" in RIS-506 with its two-zero terminator: the text is one byte, the
  // rest of the 8-byte item is Padding2.
  const Bytes b = track_text({{1, 0x20, 0x41, 0, 0}});
  const CharacterSet sjis = CharacterSet::named(CharsetKind::RisShiftJis);
  const auto d = describe_track_text(b, 1, 1, std::span(&sjis, 1));
  ASSERT_TRUE(d) << d.error().text();
  const FieldRow& text = row(*d, "Sp_String[1][1][1]");
  EXPECT_EQ(text.value, "\"A\"");
  // One text byte and two zeros. With the two bytes before the text that makes 5 of the item's 8,
  // so 3 are padding.
  EXPECT_EQ(text.length, 3u);
  EXPECT_EQ(row(*d, "Padding2").length, 3u);
  EXPECT_TRUE(tiles(*d, 6144));
}

// The block has the same three sectors as the valid ones and differs in the last letter of its
// magic, so the error is about the magic and reaches the caller with its text unchanged.
TEST(DescribeTrackText, TheParsersRefusalIsPassedOn) {
  const auto d = describe_track_text(block_of("SACDTTxX", 3), 0, 0, {});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "missing SACDTTxt magic");
}

// Builds a 32-sector block, 65536 bytes, with the given entry count and no entries filled in.
Bytes access_list(std::uint16_t n_entries) {
  Bytes b = block_of("SACD_ACC", 32);
  put_u16(b, 8, n_entries);
  b[10] = 10;
  return b;
}

// With no entries, the space for them, 16 to 32767, and the second half of the block, kept for
// detailed lists, each become one Reserved row.
TEST(DescribeAccessList, EmptyListShowsItsHeadAndTwoReservedStretches) {
  const auto d = describe_access_list(access_list(0));
  ASSERT_TRUE(d) << d.error().text();
  ASSERT_EQ(d->rows.size(), 6u);
  EXPECT_EQ(d->rows[1].name, "N_Entries");
  EXPECT_EQ(d->rows[2].value, "10");
  EXPECT_EQ(d->rows[4].offset, 16u);
  EXPECT_EQ(d->rows[4].length, 32752u);
  EXPECT_EQ(d->rows[5].offset, 32768u);
  EXPECT_EQ(d->rows[5].length, 32768u);
  EXPECT_TRUE(tiles(*d, 65536));
}

// An entry is 5 bytes, 2 of flags and a 3-byte Entry, and entries start at 16. 6550 of them end at
// 32766; one more would run into the detailed lists at 32768, so the declared 7000 is cut to 6550.
TEST(DescribeAccessList, EntriesFlagsAndDetailedLists) {
  Bytes b = access_list(7000);  // more than a list can hold: 6550 are shown
  put_u16(b, audio::access_entry_offset(0), 0x8003);
  put_bytes(b, audio::access_entry_offset(0) + 2, {0x00, 0x02, 0x20});
  put_u16(b, audio::access_entry_offset(1), 0x0005);
  put_bytes(b, audio::detailed_list_offset(0), {0, 2, 0x21});
  const auto d = describe_access_list(b);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(count_prefixed(*d, "Access_Flags["), 6550u);
  EXPECT_EQ(count_prefixed(*d, "Entry["), 6550u);

  const FieldRow& flags = row(*d, "Access_Flags[0]");
  EXPECT_EQ(flags.value, "0x8003");
  EXPECT_EQ(flags.bits, (std::vector<BitField>{{"Detailed", "§3.2.5.4.1.1", 1, 15, 15},
                                               {"Detailed_List_Ptr", "§3.2.5.4.1.2", 3, 14, 0}}));
  // The three bytes 00 02 20 are read high byte first: 2 x 256 + 32 = 544.
  EXPECT_EQ(row(*d, "Entry[0]").value, "544");
  // The top bit decides what the other 15 mean: set, as in 0x8003, they are Detailed_List_Ptr;
  // clear, as in 0x0005, they are Access_Margin.
  EXPECT_EQ(row(*d, "Access_Flags[1]").bits[1], (BitField{"Access_Margin", "§3.2.5.4.1.3", 5, 14, 0}));
  EXPECT_EQ(row(*d, "Entry[6549]").offset, 16u + 5u * 6549u + 2u);

  // One Detailed entry: one Detailed_List, nine 3-byte LSNs.
  const FieldRow& list = row(*d, "Detailed_List[0]");
  EXPECT_EQ(list.offset, 32768u);
  EXPECT_EQ(list.length, 27u);
  EXPECT_EQ(list.type_text, "9 x Uint24 (LSN)");
  // Long values are shortened to their first eight bytes and the total length.
  EXPECT_EQ(list.value, "00 02 21 00 00 00 00 00 ... (27 B)");
  EXPECT_EQ(d->rows.back().offset, 32768u + 27u);
  EXPECT_TRUE(tiles(*d, 65536));
}

// Size is checked before the magic: a short block gets the size message with or without its magic,
// and the magic is reported only for a block of full size.
TEST(DescribeAccessList, RefusalsInTheirOrder) {
  const auto small = describe_access_list(block_of("SACD_ACC"));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(), "Access_List block is not 65536 bytes (32 sectors)");
  const auto small_unsigned = describe_access_list(Bytes(2048, 0));
  ASSERT_FALSE(small_unsigned);
  EXPECT_EQ(small_unsigned.error().text(), "Access_List block is not 65536 bytes (32 sectors)");
  const auto unsigned_list = describe_access_list(Bytes(65536, 0));
  ASSERT_FALSE(unsigned_list);
  EXPECT_EQ(unsigned_list.error().text(), "missing SACD_ACC magic");
}

}  // namespace
}  // namespace sacd::disc_doc

// The master area's descriptions: Master_TOC_0, Manuf_Info, Master_Text.
#include <gtest/gtest.h>

#include "describe_test_support.h"
#include "sacd/disc_doc/sacd_structures.h"
#include "sacd/structures/master_toc.h"

namespace sacd::disc_doc {
namespace {

using namespace testing;

TEST(DescribeMasterToc, TwentyFiveRowsCoverTheSectorAndDiscFlagsShowsItsBits) {
  // The sector is zero except for the fields set here, so each expected value below can be traced
  // to one write. Bytes 8 and 9 hold 1 and 20 and print as "1.20".
  Bytes s = block_of("SACDMTOC");
  s[8] = 1, s[9] = 20;
  put_u16(s, 16, 1), put_u16(s, 18, 1);
  // The address is big-endian: 0x0220 = 2 * 256 + 32 = 544.
  put_bytes(s, 64, {0, 0, 2, 0x20});  // 2CH_TOC_1_Address 544
  s[80] = 0x80;
  // The year is a big-endian 16-bit number, 0x07E5 = 2021, followed by one byte each for month and
  // day.
  put_bytes(s, 120, {0x07, 0xE5, 0x03, 0x09});
  const FieldBlock b = describe_master_toc(s);

  ASSERT_EQ(b.rows.size(), 25u);
  EXPECT_EQ(b.not_parsed, 0u);
  // The counter stays 0 although the last row is named Reserved and covers 1688 bytes. It counts
  // the bytes in which the spec defines no content, as in the Master_Text test, not the rows the
  // table itself calls Reserved.
  EXPECT_EQ(b.reserved, 0u);
  EXPECT_TRUE(tiles(b, 2048));
  EXPECT_EQ(b.rows.back().name, "Reserved");
  EXPECT_EQ(b.rows.back().offset, 360u);
  EXPECT_EQ(b.rows.back().length, 1688u);
  EXPECT_EQ(b.rows[0].type_text, "String \"SACDMTOC\"");
  EXPECT_EQ(b.rows[0].value, "\"SACDMTOC\"");
  EXPECT_EQ(row(b, "Spec_Version").value, "1.20");
  EXPECT_EQ(row(b, "2CH_TOC_1_Address").value, "544");
  EXPECT_EQ(row(b, "2CH_TOC_1_Address").type_text, "Uint32 (0 or 544)");
  EXPECT_EQ(row(b, "Disc_Date").value, "2021-03-09");
  EXPECT_EQ(row(b, "Disc_Info_2").length, 64u);

  const FieldRow& flags = row(b, "Disc_Flags");
  EXPECT_EQ(flags.value, "0x80");
  EXPECT_EQ(flags.section, "§3.1.1.3.5");
  ASSERT_EQ(flags.bits.size(), 2u);
  // 0x80 sets bit 7 alone, so Hybr is 1 and the seven bits below it read 0.
  EXPECT_EQ(flags.bits[0], (BitField{"Hybr", "§3.1.1.3.5.1", 1, 7, 7}));
  EXPECT_EQ(flags.bits[1], (BitField{"Reserved", "§3.1.1.3.5", 0, 6, 0}));
}

TEST(DescribeMasterToc, TheTableFollowsTheParsersOwnFields) {
  // Names, offsets and lengths come from MasterToc::fields(); a table that
  // drifted from it would not even be built.
  ASSERT_EQ(MASTER_TOC_FIELDS.size(), 25u);
  EXPECT_EQ(MASTER_TOC_FIELDS[13], (FieldSpec{"Disc_Flags", "Disc_Flags", "§3.1.1.3.5", 80, 1}));
  // This entry ends at 296 + 64 = 360, exactly where the closing Reserved row starts in the test
  // above.
  EXPECT_EQ(MASTER_TOC_FIELDS[23], (FieldSpec{"Disc_Info_2", "Disc_Info_2", "§3.1.1.6", 296, 64}));
}

TEST(DescribeManufInfo, AllZeroOrTheRawBytes) {
  Bytes s = block_of("SACD_Man");
  auto zero = describe_manuf_info(s);
  ASSERT_TRUE(zero) << zero.error().text();
  EXPECT_EQ(row(*zero, "Information").value, "all zero (no manufacturer information stored)");
  EXPECT_EQ(row(*zero, "Information").length, 2040u);
  EXPECT_TRUE(tiles(*zero, 2048));

  // Only the last of the 2040 bytes changes. The all-zero wording must go even though the eight
  // bytes shown in the value are still zero, so the describer has to look at the whole field and
  // not just at the part it prints.
  s[2047] = 0x01;
  auto one = describe_manuf_info(s);
  ASSERT_TRUE(one);
  EXPECT_EQ(row(*one, "Information").value, "00 00 00 00 00 00 00 00 ... (2040 B)");

  // The same sector is used again with its signature damaged, so the refusal can only come from
  // the magic.
  s[0] = 'X';
  auto refused = describe_manuf_info(s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "missing SACD_Man magic");
}

// A Master_Text sector with the given pointers and bytes.
Bytes master_text(std::initializer_list<std::pair<std::size_t, std::uint16_t>> pointers) {
  Bytes s = block_of("SACDText");
  // The pointer table starts at byte 16 with two bytes a slot, so slot 8 lies at 32. Slots that
  // are not given keep 0, which means an absent text.
  for (auto [slot, value] : pointers) put_u16(s, 16 + 2 * slot, value);
  return s;
}

TEST(DescribeMasterText, TextsPointersAndTheTextArea) {
  // Slots 0 and 1 share one text, slot 2 is absent, slot 3 points just past the sector and slot 8
  // is the disc title. The texts need no explicit terminator, because the sector around them is
  // already zero.
  Bytes s = master_text({{0, 64}, {1, 64}, {2, 0}, {3, 2048}, {8, 68}});
  put_text(s, 64, "abc");
  put_text(s, 68, "Disc");
  const auto b = describe_master_text(s, 1, 0, CharacterSet::named(CharsetKind::Iso646));
  ASSERT_TRUE(b) << b.error().text();

  const FieldRow& title = row(*b, "Album_Title");
  EXPECT_EQ(title.offset, 64u);
  // The length includes the terminator: three characters and one zero byte.
  EXPECT_EQ(title.length, 4u);
  EXPECT_EQ(title.value, "\"abc\"");
  EXPECT_EQ(title.type_text, "Special_String");
  EXPECT_EQ(title.section, "§3.1.2.18");
  EXPECT_FALSE(title.alias);
  // Equal pointers: one text, the second row an alias of it.
  const FieldRow& artist = row(*b, "Album_Artist");
  EXPECT_EQ(artist.offset, 64u);
  EXPECT_TRUE(artist.alias);
  // Pointer 0 (absent) and 2048 (outside) give no row.
  EXPECT_TRUE(rows_named(*b, "Album_Publisher").empty());
  EXPECT_TRUE(rows_named(*b, "Album_Copyright").empty());
  EXPECT_EQ(row(*b, "Disc_Title").value, "\"Disc\"");
  EXPECT_EQ(row(*b, "Album_Title_Ptr").value, "64");

  EXPECT_EQ(b->not_parsed, 0u);
  // "abc" with its zero covers 64 to 67 and "Disc" with its zero 68 to 72, so the rest without
  // defined content starts at 73. The alias row adds nothing to this sum.
  EXPECT_EQ(b->reserved, 2048u - 73u);
  EXPECT_EQ(b->rows.back().name, "(spec defines no content)");
  EXPECT_TRUE(tiles(*b, 2048));
}

// In the two-byte sets a text ends at its first zero byte, whatever its length:
// their one-byte characters make odd lengths possible.
TEST(DescribeMasterText, TwoByteSetTextsEndAtTheirFirstZeroByte) {
  struct Case {
    const char* what;
    CharsetKind set;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> pointers;
    // Runs parallel to pointers: entry p is what the text behind pointer slot p must give.
    std::vector<std::pair<std::string, std::uint32_t>> rows;  // value, length
  };
  // A scan in steps of two would read the first case as 41 00, 00 42, 00 00 and run both texts
  // together. Ending at the first zero byte gives "A" with two terminator bytes, 3 in all, and "B"
  // begins at the odd offset 67. The one-byte set ends after a single zero, so its "abc" takes 4
  // bytes and not 5.
  const Case cases[] = {
      {"RIS-506 A and B", CharsetKind::RisShiftJis, {0x41, 0, 0, 0x42, 0, 0}, {64, 67}, {{"\"A\"", 3}, {"\"B\"", 3}}},
      {"Big5 abc", CharsetKind::Big5, {'a', 'b', 'c', 0, 0, 0}, {64}, {{"\"abc\"", 5}}},
      {"Big5 ab", CharsetKind::Big5, {'a', 'b', 0, 0}, {64}, {{"\"ab\"", 4}}},
      {"ISO 8859-1 abc", CharsetKind::Iso8859_1, {'a', 'b', 'c', 0, 0, 0}, {64}, {{"\"abc\"", 4}}},
  };
  for (const Case& c : cases) {
    Bytes s = block_of("SACDText");
    for (std::size_t i = 0; i < c.bytes.size(); ++i) s[64 + i] = c.bytes[i];
    for (std::size_t p = 0; p < c.pointers.size(); ++p) put_u16(s, 16 + 2 * p, c.pointers[p]);
    const auto b = describe_master_text(s, 1, 0, CharacterSet::named(c.set));
    ASSERT_TRUE(b) << c.what;
    for (std::size_t p = 0; p < c.rows.size(); ++p) {
      // Looking the name up by p relies on MASTER_TEXT_ITEMS being in the same order as the
      // pointer slots.
      const FieldRow& r = row(*b, MASTER_TEXT_ITEMS[p].name);
      EXPECT_EQ(r.offset, c.pointers[p]) << c.what;
      EXPECT_EQ(r.value, c.rows[p].first) << c.what;
      EXPECT_EQ(r.length, c.rows[p].second) << c.what;
      EXPECT_FALSE(r.alias) << c.what;
    }
  }
}

TEST(DescribeMasterText, UnknownSetAndTextsThatReachTheEnd) {
  // The eight letters fill 2040 to 2047, up to the last byte of the sector. The second pointer
  // lands on the final letter, inside the first text.
  Bytes s = master_text({{0, 2040}, {1, 2047}});
  put_text(s, 2040, "ABCDEFGH");
  // No character set known: one terminator byte; a text without zero runs to
  // the end of the sector.
  const auto b = describe_master_text(s, 1, 0, std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_EQ(row(*b, "Album_Title").length, 8u);
  EXPECT_EQ(row(*b, "Album_Title").value, "\"ABCDEFGH\"");
  // A text that starts inside another one is an alias too, not just one with an equal pointer.
  // Without that mark the byte at 2047 would be counted twice.
  EXPECT_TRUE(row(*b, "Album_Artist").alias);
  EXPECT_EQ(row(*b, "Album_Artist").length, 1u);
}

TEST(DescribeMasterText, TheParsersRefusalsArePassedOn) {
  // The two inputs separate the checks: this one has the right size and no signature, the next has
  // the right signature but two sectors.
  const auto no_magic = describe_master_text(Bytes(2048, 0), 1, 0, std::nullopt);
  ASSERT_FALSE(no_magic);
  EXPECT_EQ(no_magic.error().text(), "missing SACDText magic");
  const auto short_sector = describe_master_text(block_of("SACDText", 2), 1, 0, std::nullopt);
  ASSERT_FALSE(short_sector);
  EXPECT_EQ(short_sector.error().text(), "master text sector is not 2048 bytes");
}

}  // namespace
}  // namespace sacd::disc_doc

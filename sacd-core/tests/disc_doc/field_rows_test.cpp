/*
 * Checks how raw block bytes become the rows of a printed report. A row is built by hand or by
 * row_from_spec, then finish_block sorts the rows, marks overlaps as aliases and fills gaps with
 * "(unclaimed)" rows. After that close_block splits the unclaimed bytes at a defined length and
 * print_block writes the table. The totals not_parsed and reserved follow the same path and end up
 * in the last printed line. Expected texts are compared exactly, so a change of wording or column
 * width shows here.
 */
#include "sacd/disc_doc/field_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_support.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"

namespace sacd::disc_doc {
namespace {

// The value is a fixed "v", so any other value text seen after finish_block belongs to a row that
// finish_block added itself.
FieldRow row(std::string name, std::uint32_t offset, std::uint32_t length, std::string_view section = "§1") {
  FieldRow r;
  r.name = std::move(name);
  r.offset = offset;
  r.length = length;
  r.section = section;
  r.value = "v";
  return r;
}

struct ValueCase {
  const char* what;
  Bytes block;
  std::uint32_t offset;
  std::uint32_t length;
  std::string_view type;
  std::string expected;
};

TEST(FieldValueText, ChosenByTypeText) {
  // The type text picks the format, and a note after the type name does not disturb it: 00 00 02
  // 20 under "Uint32 (0 or 544)" gives 2 * 256 + 32 = 544. "Uint8 = 0" still prints the byte
  // found, 7, not the value the type asks for. Uint24 has no number format here and falls back to
  // raw bytes. A number that does not fit in the block gives an empty text, while raw bytes are
  // cut at its end.
  const std::vector<ValueCase> cases = {
      {"spec version 1.20", {1, 20}, 0, 2, "Spec_Version", "1.20"},
      {"spec version 2.00", {2, 0}, 0, 2, "Spec_Version", "2.00"},
      {"Uint32 big-endian", {0, 0, 2, 0x20}, 0, 4, "Uint32 (0 or 544)", "544"},
      {"Uint16 with a note", {0x01, 0x00}, 0, 2, "Uint16 (0 or 5..)", "256"},
      {"Uint8 = 0 of one byte", {7}, 0, 1, "Uint8 = 0", "7"},
      {"FS_Code 4", {4}, 0, 1, "FS_Code", "4 (64 x 44100 Hz)"},
      {"FS_Code 0", {0}, 0, 1, "FS_Code", "0 (reserved for future use)"},
      {"Date all zero", {0, 0, 0, 0}, 0, 4, "Date", "not used (all zero)"},
      {"Date", {0x07, 0xE5, 3, 9}, 0, 4, "Date", "2021-03-09"},
      {"flag byte", {0x80}, 0, 1, "Disc_Flags", "0x80"},
      {"not a flag byte: raw bytes", {0x05}, 0, 1, "Area_Copy_Management", "05"},
      {"Uint32 past the block", {0, 0, 0}, 0, 4, "Uint32", ""},
      {"Uint24 is raw bytes", {0, 0x41, 0}, 0, 3, "Uint24", "00 41 00"},
      {"raw bytes cut at the block end", {'S', 'A', 'C', 'D'}, 2, 8, "String", "\"CD\""},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(field_value_text(c.block, c.offset, c.length, c.type), c.expected) << c.what;
}

TEST(BytesValueText, ZerosTextAndHex) {
  const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bytes sacd = {'S', 'A', 'C', 'D'};
  const Bytes zeros(2048, 0);
  const Bytes mixed = {0x00, 0x41};
  EXPECT_EQ(bytes_value_text(zeros, 0, 2048), "all zero (2048 B)");
  EXPECT_EQ(bytes_value_text(sacd, 0, 4), "\"SACD\"");
  EXPECT_EQ(bytes_value_text(mixed, 0, 2), "00 41");
  // Ten bytes are shown as the first eight and the full count, so the length stays visible when
  // the bytes are cut.
  EXPECT_EQ(bytes_value_text(ten, 0, 10), "01 02 03 04 05 06 07 08 ... (10 B)");
  // An offset equal to the block size leaves no byte to show, which gives an empty text.
  EXPECT_EQ(bytes_value_text(ten, 10, 5), "");
  EXPECT_EQ(bytes_value_text(ten, 8, 0xFFFFFFFFu), "09 0A");  // the end saturates, then is cut
}

TEST(TimeCodeRow, ValuesAndShortSector) {
  // A time code takes three bytes: 0, 2, 5 prints as 0:02:05. Offset 3 just fits in bytes 3..5,
  // while offset 4 would need byte 6 of a six-byte block.
  const Bytes block = {0, 2, 5, 0xFF, 0xFF, 0xFF};
  const FieldRow a = time_code_row(block, 0, "Total_Area_Play_Time", "§3");
  EXPECT_EQ(a.value, "0:02:05");
  EXPECT_EQ(a.type_text, "Time_Code");
  EXPECT_EQ(a.length, 3u);
  EXPECT_EQ(time_code_row(block, 3, "x", "§3").value, "$FF:$FF:$FF (no valid Time_Code)");
  EXPECT_EQ(time_code_row(block, 4, "x", "§3").value, "(sector too short)");
}

TEST(FlagBitFields, GroupsHighestFirst) {
  const std::vector<BitField> disc = flag_bit_fields("Disc_Flags", 0x80);
  ASSERT_EQ(disc.size(), 2u);
  // The last three numbers are the group's value, its highest bit and its lowest bit: bit 7 of
  // 0x80 is 1, and bits 6..0 are 0.
  EXPECT_EQ(disc[0], (BitField{"Hybr", "§3.1.1.3.5.1", 1, 7, 7}));
  EXPECT_EQ(disc[1], (BitField{"Reserved", "§3.1.1.3.5", 0, 6, 0}));
  // The top three bits hold 5 and the low five hold 3; values are shifted down to bit 0.
  const std::vector<BitField> area = flag_bit_fields("Area_Config", 0b101'00011);
  ASSERT_EQ(area.size(), 2u);
  EXPECT_EQ(area[0].value, 5u);
  EXPECT_EQ(area[1].value, 3u);
  EXPECT_EQ(flag_bit_fields("Track_Txt_Sub_Presence", 0).size(), 8u);
  // The name is matched with its case, and a name without bit groups gives an empty list.
  EXPECT_TRUE(flag_bit_fields("disc_flags", 0x80).empty());
}

TEST(FinishBlock, AliasesGapsAndTheRest) {
  const Bytes block(64, 0);
  // The rows are given out of order on purpose. A and A2 both start at 0, and the longer one is
  // expected first and keeps the bytes. Straddle covers 10..16 but starts inside B (8..12), so it
  // becomes an alias and claims nothing, not even the bytes after B.
  std::vector<FieldRow> rows = {row("B", 8, 4), row("A", 0, 4), row("A2", 0, 2), row("Inside", 9, 2),
                                row("Straddle", 10, 6), row("C", 20, 4)};
  const FieldBlock b = finish_block(block, rows, 64);
  std::vector<std::string> names;
  for (const FieldRow& r : b.rows) names.push_back(r.name + (r.alias ? "*" : ""));
  // A2 and Inside start inside named bytes; Straddle too, so 12..20 stays unclaimed.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A2*", "(unclaimed)", "B", "Inside*", "Straddle*", "(unclaimed)",
                                             "C", "(unclaimed)"}));
  // The gaps are 4..8, 12..20 and 24..64.
  EXPECT_EQ(b.not_parsed, 4u + 8u + 40u);
  EXPECT_EQ(b.reserved, 0u);
  EXPECT_EQ(b.rows[2].offset, 4u);
  EXPECT_EQ(b.rows[2].length, 4u);
  EXPECT_EQ(b.rows[2].value, "all zero (4 B)");
}

TEST(FinishBlock, NoRowsGivesOneUnclaimedRow) {
  const Bytes block(2048, 0);
  const FieldBlock b = finish_block(block, {}, 2048);
  ASSERT_EQ(b.rows.size(), 1u);
  EXPECT_EQ(b.rows[0].name, "(unclaimed)");
  EXPECT_EQ(b.rows[0].value, "all zero (2048 B)");
  EXPECT_EQ(b.not_parsed, 2048u);
}

TEST(FinishBlock, ReservedRowsCountNothing) {
  const Bytes block(16, 0);
  // A named row claims its bytes even if it is called Reserved. The reserved total stays 0 here;
  // in the tests below it grows through close_block.
  FieldRow reserved = row("Reserved", 0, 16);
  reserved.type_text = "Uint8 = 0";
  const FieldBlock b = finish_block(block, {reserved}, 16);
  EXPECT_EQ(b.reserved, 0u);
  EXPECT_EQ(b.not_parsed, 0u);
}

TEST(CloseBlock, SplitsAtTheDefinedLength) {
  Bytes block(2048, 0);
  // One non-zero byte past 512 keeps the gap 400..2048 from printing as "all zero", so the value
  // text shows which bytes it was made from.
  block[600] = 0x41;
  const FieldBlock finished = finish_block(block, {row("Head", 0, 400)}, 2048);
  const FieldBlock closed = close_block(finished, 512);
  ASSERT_EQ(closed.rows.size(), 3u);
  EXPECT_EQ(closed.rows[1].name, "(unclaimed)");
  EXPECT_EQ(closed.rows[1].offset, 400u);
  EXPECT_EQ(closed.rows[1].length, 112u);
  EXPECT_EQ(closed.rows[2].name, "(spec defines no content)");
  EXPECT_EQ(closed.rows[2].offset, 512u);
  EXPECT_EQ(closed.rows[2].length, 1536u);
  // Both parts keep the text of the whole gap, 1648 B, although they are 112 and 1536 bytes long:
  // close_block splits offsets and lengths but not the value.
  EXPECT_EQ(closed.rows[1].value, closed.rows[2].value);
  EXPECT_EQ(closed.rows[1].value, "00 00 00 00 00 00 00 00 ... (1648 B)");
  EXPECT_EQ(closed.not_parsed, 112u);
  EXPECT_EQ(closed.reserved, 1536u);
  // Wholly before or wholly after the defined length.
  EXPECT_EQ(close_block(finished, 2048).not_parsed, 1648u);
  EXPECT_EQ(close_block(finished, 400).reserved, 1648u);
  EXPECT_EQ(close_block(finished, 400).not_parsed, 0u);
}

TEST(FieldSpecs, FromTheParserTable) {
  // The qualified sacd::FieldRow is the parser table's row, a different type from the report's
  // FieldRow in this namespace.
  const std::vector<sacd::FieldRow> rows = sacd::field_rows(MasterToc::fields());
  ASSERT_EQ(rows.size(), 25u);
  const FieldSpec version = field_spec(rows[1], "Spec_Version", "§3.1.1.1.2");
  EXPECT_EQ(version, (FieldSpec{"Spec_Version", "Spec_Version", "§3.1.1.1.2", 8, 2}));
  const sacd::FieldDescriptor& lengths = Trl1::fields()[2];
  // Element 3 of an array of four-byte entries lies at 1028 + 3 * 4 = 1040.
  EXPECT_EQ(field_spec(lengths, 3, "Uint32 (Sectors)", "§3.2.2.3"),
            (FieldSpec{"Track_Length", "Uint32 (Sectors)", "§3.2.2.3", 1028 + 12, 4}));
  // The notes must name the table's fields in the table's order. The count is right here, but the
  // second entry should be Track_Start_Address, so field_specs throws.
  const FieldNote wrong[] = {{"Track_List_1_Signature", "String", "§"}, {"Track_Length", "", ""},
                             {"Track_Length", "", ""}};
  EXPECT_THROW(field_specs(Trl1::fields(), wrong), std::logic_error);
  const FieldNote right[] = {{"Track_List_1_Signature", "String", "§3.2.2.1"},
                             {"Track_Start_Address", "Uint32", "§3.2.2.2"},
                             {"Track_Length", "Uint32", "§3.2.2.3"}};
  const std::vector<FieldSpec> specs = field_specs(Trl1::fields(), right);
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[2].offset, 1028u);
}

TEST(PrintBlock, ColumnsMarksAndBits) {
  Bytes sector(2048, 0);
  sector[80] = 0x80;
  std::vector<FieldRow> rows;
  FieldRow flags = row_from_spec(sector, FieldSpec{"Disc_Flags", "Disc_Flags", "§3.1.1.3.5", 80, 1});
  flags.bits = flag_bit_fields("Disc_Flags", sector[80]);
  rows.push_back(flags);
  rows.push_back(row("Genre_Table[3]", 0, 1, "§3.1.1.2.4"));
  rows.push_back(row("Album_Title_Ptr", 16, 2, "§3.1.2.2"));
  rows.push_back(row("Area_Description", 16, 2, "§3.2.1.4.5"));
  rows.push_back(row("Area_Description_Ptr[2]", 20, 2, "§3.2.1.4.1"));
  // Only the first 96 bytes are described. The gap 22..80 is split at 64 into 42 and 16 bytes,
  // both still showing 58 B. Disc_Flags at 80 lies past the defined length and keeps its row. The
  // totals are 15 + 2 + 42 = 59 not parsed and 16 + 15 = 31 reserved.
  FieldBlock block = finish_block(sector, rows, 96);
  block = close_block(block, 64);
  test::KeepingSink sink;
  EXPECT_FALSE(print_block(DescribedBlock{block, "Master_TOC_0", 1}, 510, "  ", ENGLISH_REPORT_TEXTS, sink));
  // Columns: name 28, type 22, section 12 characters ("§" is one); bit lines under their row.
  const std::string expected =
      "  === LSN 510, Master_TOC_0 ===\n"
      "    +0         1 B  Genre_Table[3]                                      §3.1.1.2.4   v [optional §1.7.2.2]\n"
      "    +1        15 B  (unclaimed)                                                      all zero (15 B)\n"
      "    +16        2 B  Album_Title_Ptr                                     §3.1.2.2     v [mandatory §1.3]\n"
      "    +16        2 B  Area_Description                                    §3.2.1.4.5   v (alias) [optional §3.2.1.4.1]\n"
      "    +18        2 B  (unclaimed)                                                      all zero (2 B)\n"
      "    +20        2 B  Area_Description_Ptr[2]                             §3.2.1.4.1   v [mandatory §1.3]\n"
      "    +22       42 B  (unclaimed)                                                      all zero (58 B)\n"
      "    +64       16 B  (spec defines no content)                                        all zero (58 B)\n"
      "    +80        1 B  Disc_Flags                   Disc_Flags             §3.1.1.3.5   0x80 [mandatory §1.3]\n"
      "                 b7  Hybr                                                §3.1.1.3.5.1 1\n"
      "             b6..b0  Reserved                                            §3.1.1.3.5   0\n"
      "    +81       15 B  (spec defines no content)                                        all zero (15 B)\n"
      "    not parsed, bytes: 59   Reserved by spec, bytes: 31\n";
  EXPECT_EQ(sink.text, expected);
}

}  // namespace
}  // namespace sacd::disc_doc

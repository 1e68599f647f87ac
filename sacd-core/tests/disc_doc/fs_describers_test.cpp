/*
 * Checks the describers that turn a 2048-byte ISO 9660 or UDF sector into named rows with offset,
 * length, value and spec section. A test fills a Sector, passes its bytes to one describer, or to
 * describe_fs_sector, which chooses by the bytes first and by the label second, and compares the
 * rows as short texts. Many cases give lengths and counts that pass the sector end, where a table
 * must be capped or a walk must stop. The last test runs the describer over the head of a
 * generated bridge disc, inside a report and sector by sector.
 */
#include "sacd/disc_doc/fs_describers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "report_support.h"
#include "sacd/fs/iso9660_fields.h"
#include "sacd/fs/udf_fields.h"
#include "sacd/fs/udf_tag.h"
#include "velnomar/testkit/block_checks.h"
#include "velnomar/testkit/bridge_disc.h"

namespace sacd::disc_doc {
namespace {

// A 2048-byte sector built field by field.
struct Sector {
  // Starts as zeros, so a test writes just the fields it cares about and untouched fields print as
  // "all zero".
  Bytes bytes = Bytes(2048, 0);
  // The caller keeps at + text.size() within 2048; the copy itself does not check. The text goes
  // in without a terminating zero.
  Sector& put(std::size_t at, std::string_view text) {
    std::memcpy(bytes.data() + at, text.data(), text.size());
    return *this;
  }
  Sector& u8(std::size_t at, std::uint8_t v) {
    bytes[at] = v;
    return *this;
  }
  // Little-endian, as in UDF, in type L path tables and in the first half of a both-byte ISO
  // field. Big-endian halves are written with raw::put_u16be or raw::put_u32be next to it.
  Sector& u16(std::size_t at, std::uint16_t v) {
    raw::put_u16le(bytes.data() + at, v);
    return *this;
  }
  Sector& u32(std::size_t at, std::uint32_t v) {
    raw::put_u32le(bytes.data() + at, v);
    return *this;
  }
  // A UDF descriptor tag with a holding checksum.
  Sector& tag(std::uint16_t id, std::uint32_t location = 0, std::size_t at = 0) {
    // The checksum comes last because it is taken over the tag bytes just written. Later writes
    // must start at byte 16 of the descriptor or beyond, or the tag no longer holds.
    u16(at, id).u16(at + 2, 2).u32(at + 12, location);
    bytes[at + 4] = udf_tag::checksum(bytes.data() + at);
    return *this;
  }
};

// The first row of that name (at that offset, for a name a block holds twice).
constexpr std::uint32_t kAnyOffset = 0xFFFFFFFF;
// The pointer leads into block.rows, so the block must outlive it and stay unchanged. nullptr
// means that no row matches, which several tests expect.
const FieldRow* find_row(const FieldBlock& block, std::string_view name, std::uint32_t offset = kAnyOffset) {
  for (const FieldRow& r : block.rows)
    if (r.name == name && (offset == kAnyOffset || r.offset == offset)) return &r;
  return nullptr;
}

// "name@offset/length=value" of a row, or "name missing".
std::string row_text(const FieldBlock& block, std::string_view name, std::uint32_t offset = kAnyOffset) {
  const FieldRow* r = find_row(block, name, offset);
  // A missing row becomes text, so a failed comparison names the row, and a case can also expect
  // "missing" as its result.
  if (r == nullptr) return std::string(name) + " missing";
  return std::string(name) + "@" + std::to_string(r->offset) + "/" + std::to_string(r->length) + "=" + r->value;
}

// Counts by prefix, so that numbered or repeated rows such as "Allocation_Descriptor[" can be
// counted together.
std::size_t count_named(const FieldBlock& block, std::string_view prefix) {
  std::size_t n = 0;
  for (const FieldRow& r : block.rows) n += r.name.starts_with(prefix);
  return n;
}

// Where the spec-less closing rows start: the block's defined length.
std::uint32_t defined_length(const FieldBlock& block) {
  for (const FieldRow& r : block.rows)
    if (r.name == kNoContent) return r.offset;
  // Without a closing row the last row ends the defined part. The block must hold at least one
  // row.
  const FieldRow& last = block.rows.back();
  return last.offset + last.length;
}

// Adds a failure that does not stop the test, so a loop over cases goes on to the next one.
void expect_sound(const FieldBlock& block, std::string_view what) {
  const auto fault = velnomar::testkit::fs_block_fault(block);
  EXPECT_FALSE(fault) << what << ": " << fault.value_or("");
}

TEST(EcmaValueTexts, BytesCharsBothByteAndDates) {
  Sector s;
  for (std::uint8_t i = 0; i < 12; ++i) s.u8(100 + i, static_cast<std::uint8_t>(i + 1));
  s.u8(200, 0x43).u8(201, 0x00).u8(202, 0xFF);
  s.put(300, "CDROM").put(305, std::string(27, ' '));
  s.put(340, std::string(32, ' '));
  // The field is the 32 bytes 372..403. The expected text shows the compression byte 8 as a dot
  // and leaves out the zero fill and the length byte 6 at 403.
  s.u8(372, 8).put(373, "Label").u8(403, 6);  // a dstring: compression byte, text, length byte
  s.u32(440, 20).u32(444, 20);  // both copies little-endian: the second reads 335544320
  // A pair that agrees: 04 03 02 01 and then 01 02 03 04 both read 16909060, so one number is
  // printed.
  s.u32(460, 0x01020304);
  raw::put_u32be(s.bytes.data() + 464, 0x01020304);
  // The 17-byte date is 16 digits and an offset byte. Digits that are all "0" mean "not specified"
  // only if the offset byte is 0 too; at 520 the offset byte is 4, and the date is printed as
  // zeros.
  s.put(500, "0000000000000000");
  s.put(520, "0000000000000000").u8(536, 4);
  // The last two digits are hundredths of a second, which the text leaves out, as it does the
  // offset byte 4.
  s.put(540, "2004040716472100").u8(556, 4);
  // One character that is no digit makes the whole field print as raw bytes, 78 ("x") being just
  // past the eight that are shown.
  s.put(560, "20040407x6472100");
  // The seven-byte date counts years from 1900, so 104 is 2004. Its last byte, the offset from
  // GMT, is not printed.
  s.u8(580, 104).u8(581, 4).u8(582, 7).u8(583, 16).u8(584, 47).u8(585, 21).u8(586, 4);
  const ByteView v = s.bytes;
  struct Case {
    std::string got;
    std::string want;
  };
  // Offset 440 is read twice: as 32-bit halves it gives 20 and 14 00 00 00 big-endian, 335544320;
  // as 16-bit halves it gives 20 and the zero bytes at 442. The cases at 600 read bytes that were
  // never written, and the one at 2048 gets a text instead of a read.
  const std::vector<Case> cases = {
      {ecma_bytes_text(v, 100, 12), "01 02 03 04 05 06 07 08... (12 B)"},
      {ecma_bytes_text(v, 200, 3), "43 00 FF"},
      {ecma_bytes_text(v, 600, 16), "all zero (16 B)"},
      {ecma_bytes_text(v, 2048, 1), "1 B past the sector end"},
      {ecma_chars_text(v, 300, 32), "\"CDROM\""},
      {ecma_chars_text(v, 340, 32), "\"\""},
      {ecma_chars_text(v, 372, 32), "\".Label\""},
      {both_byte_32_text(v, 440, ""), "20 / 335544320 - the two byte orders DISAGREE"},
      {both_byte_32_text(v, 460, " B"), "16909060 B"},
      {both_byte_16_text(v, 440, ""), "20 / 0 - the two byte orders DISAGREE"},
      {iso_datetime_17_text(v, 500), "not specified (all zero digits)"},
      {iso_datetime_17_text(v, 520), "0000-00-00 00:00:00"},
      {iso_datetime_17_text(v, 540), "2004-04-07 16:47:21"},
      {iso_datetime_17_text(v, 560), "not digits: 32 30 30 34 30 34 30 37... (17 B)"},
      {iso_date_7_text(v, 580), "2004-04-07 16:47:21"},
      {iso_date_7_text(v, 600), "not specified (all zero)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(EcmaSections, BothEditionsOfEcma119AndPartsOfEcma167) {
  // The template argument is the section number of the second edition, and the sixth edition's
  // number is added to it. In both samples the chapter and the last number are one higher there.
  EXPECT_EQ(ecma::ecma119<"8.4.8">, "ECMA-119 2nd ed. §8.4.8 / 6th ed. §9.4.9");
  EXPECT_EQ(ecma::ecma119<"9.1.13">, "ECMA-119 2nd ed. §9.1.13 / 6th ed. §10.1.14");
  EXPECT_EQ(ecma::ecma167<"3/10.5.8">, "ECMA-167 §3/10.5.8");
  // The offset is looked up by field name in the field table, so a wrong name or a moved field
  // shows here.
  EXPECT_EQ(ecma::at(iso9660_fields::kPrimaryVolumeDescriptor, "Volume_Space_Size"), 80);
  EXPECT_EQ(ecma::at(udf_fields::kLogicalVolumeDescriptor, "Integrity_Sequence_Extent"), 432);
}

TEST(DescribeFsSector, RecognisesByBytesThenByLabel) {
  // The deduced return type is a plain Sector, so the lambda hands back a copy and not a reference
  // to the temporary that the chain was built on.
  const auto cd001 = [](std::uint8_t type) { return Sector().u8(0, type).put(1, "CD001").u8(6, 1); };
  Sector bad_checksum = Sector().tag(udf_tag::kAnchor, 256);
  // Raising the stored checksum by one makes it miss the sum of the other tag bytes, so the sector
  // no longer passes as a UDF descriptor.
  ++bad_checksum.bytes[4];
  struct Case {
    const char* what;
    Sector sector;
    std::string_view label;
    std::string first_field;  // the name of the block's first row, "" for no block
  };
  // The anchor carries a directory label and must still come out as a tag, since the bytes win.
  // The path table has no signature of its own and is found by its label. CD001 types 0, 2 and 3
  // and the space bitmap are known formats without a describer, so they give no block, just like
  // plain zeros.
  const std::vector<Case> cases = {
      {"boot record", cd001(0), "ISO9660 Boot Record", ""},
      {"supplementary descriptor", cd001(2), "ISO9660 Supplementary Volume Descriptor", ""},
      {"partition descriptor", cd001(3), "ISO9660 Volume Partition Descriptor", ""},
      {"primary volume descriptor", cd001(1), "", "Volume_Descriptor_Type"},
      {"terminator", cd001(255), "", "Volume_Descriptor_Type"},
      {"volume structure descriptor", Sector().put(1, "NSR02"), "", "Structure_Type"},
      {"anchor", Sector().tag(udf_tag::kAnchor, 256), "ISO9660 directory", "Tag_Identifier"},
      {"bad checksum elsewhere", bad_checksum, "UNNAMED (first 16 bytes ...)", ""},
      {"described tag without describer", Sector().tag(udf_tag::kSpaceBitmap, 300), "UDF Space Bitmap Descriptor", ""},
      {"path table", Sector().u8(0, 1).u32(2, 23).u16(6, 1), "ISO9660 type L Path Table", "PT[1]."},
      {"plain zeros", Sector(), "zero", ""},
  };
  for (const Case& c : cases) {
    const auto block = describe_fs_sector(c.sector.bytes, c.label);
    // An empty first_field expects no block, and the continue keeps the empty optional from being
    // dereferenced below.
    if (c.first_field.empty()) {
      EXPECT_FALSE(block) << c.what;
      continue;
    }
    ASSERT_TRUE(block) << c.what;
    EXPECT_TRUE(block->rows.front().name.starts_with(c.first_field)) << c.what << ": " << block->rows.front().name;
    expect_sound(*block, c.what);
  }
  // The same bytes as the primary volume descriptor case, one byte short: a sector that is not
  // complete gives no block even if its signature is there.
  EXPECT_FALSE(describe_fs_sector(ByteView(cd001(1).bytes).first(2047), "")) << "a short sector";
}

// A directory sector whose first 16 bytes pass the UDF tag checksum by chance
// (its identifier is then LEN_DR, 34) is still read as a directory.
TEST(DescribeFsSector, DirectorySectorWithAChanceTagChecksum) {
  Sector s;
  // LEN_DR 34 is the 33 fixed bytes and a one-byte identifier. With the zero in byte 1 it reads as
  // tag identifier 34.
  s.u8(0, 34).u8(32, 1);
  std::uint32_t length = 0;
  // Tries data lengths until the tag checksum holds. Byte 4, where a tag keeps its checksum, is a
  // zero byte of the extent. The other bytes add 34 + 23 + 23 = 80, so the length's bytes must add
  // 176 to reach 256, and the first hit is length 176.
  for (; length < 65536; ++length) {
    s.u32(10, length);
    raw::put_u32be(s.bytes.data() + 14, length);
    s.u32(2, 23);
    raw::put_u32be(s.bytes.data() + 6, 23);
    if (udf_tag::checksum_ok(s.bytes.data())) break;
  }
  // The loop can also end without a hit, so the premise is checked before the result is trusted to
  // show anything.
  ASSERT_TRUE(udf_tag::checksum_ok(s.bytes.data()));
  const auto block = describe_fs_sector(s.bytes, "ISO9660 directory");
  ASSERT_TRUE(block);
  EXPECT_EQ(row_text(*block, "DR[1].Location_of_Extent"), "DR[1].Location_of_Extent@2/8=LSN 23");
  EXPECT_EQ(row_text(*block, "DR[1].Data_Length"),
            "DR[1].Data_Length@10/8=" + std::to_string(length) + " B");
  EXPECT_EQ(row_text(*block, "DR[1].File_Identifier"),
            "DR[1].File_Identifier@33/1=the directory itself (#00, §7.8.2.3)");
}

TEST(IsoPvd, RowsAndSections) {
  Sector s;
  s.u8(0, 1).put(1, "CD001").u8(6, 1).put(8, "CDROM" + std::string(27, ' '));
  s.u32(80, 440);
  raw::put_u32be(s.bytes.data() + 84, 440);
  s.u16(128, 2048);
  raw::put_u16be(s.bytes.data() + 130, 2048);
  raw::put_u32be(s.bytes.data() + 148, 22);
  s.put(847, "0000000000000000");
  const FieldBlock b = describe_iso_pvd(s.bytes);
  expect_sound(b, "PVD");
  // Both totals are 0 because the descriptor names all of its 2048 bytes: unused and reserved
  // areas are rows of their own, counted below.
  EXPECT_EQ(b.not_parsed, 0u);
  EXPECT_EQ(b.reserved, 0u);
  EXPECT_EQ(row_text(b, "Volume_Descriptor_Type"), "Volume_Descriptor_Type@0/1=1 (primary volume descriptor)");
  EXPECT_EQ(row_text(b, "Standard_Identifier"), "Standard_Identifier@1/5=\"CD001\"");
  EXPECT_EQ(row_text(b, "System_Identifier"), "System_Identifier@8/32=\"CDROM\"");
  EXPECT_EQ(row_text(b, "Volume_Space_Size"), "Volume_Space_Size@80/8=440 logical blocks");
  EXPECT_EQ(row_text(b, "Logical_Block_Size"), "Logical_Block_Size@128/4=2048 B");
  EXPECT_EQ(row_text(b, "Location_of_Type_M_Path_Table"), "Location_of_Type_M_Path_Table@148/4=LSN 22");
  EXPECT_EQ(row_text(b, "Volume_Expiration_Date_and_Time"),
            "Volume_Expiration_Date_and_Time@847/17=not specified (all zero digits)");
  const FieldRow* size = find_row(b, "Volume_Space_Size");
  EXPECT_EQ(size->type_text, "both-byte 32");
  EXPECT_EQ(size->section, "ECMA-119 2nd ed. §8.4.8 / 6th ed. §9.4.9");
  EXPECT_EQ(count_named(b, "Unused_Field"), 3u);
  EXPECT_EQ(count_named(b, "Reserved"), 2u);

  const FieldBlock t = describe_iso_terminator(Sector().u8(0, 255).put(1, "CD001").u8(6, 1).bytes);
  expect_sound(t, "terminator");
  // Type, identifier, version and the reserved rest: 1 + 5 + 1 + 2041 = 2048 bytes, so no closing
  // row is needed.
  ASSERT_EQ(t.rows.size(), 4u);
  EXPECT_EQ(row_text(t, "Volume_Descriptor_Type"), "Volume_Descriptor_Type@0/1=255 (volume descriptor set terminator)");
  EXPECT_EQ(row_text(t, "Reserved"), "Reserved@7/2041=all zero (2041 B)");
}

TEST(IsoPathTable, RecordsPaddingAndTheSectorEnd) {
  // The root (LEN_DI 1, byte 0) and a subdirectory "SUB" of the root, type L and type M.
  Sector l;
  // A record is eight fixed bytes, the identifier, and a padding byte if LEN_DI is odd. The root
  // takes 8 + 1 + 1 = 10 bytes, so the next record starts at 10; its identifier byte at 8 is the
  // zero already there.
  l.u8(0, 1).u32(2, 23).u16(6, 1);
  l.u8(10, 3).u32(12, 24).u16(16, 1).put(18, "SUB");
  const FieldBlock b = describe_iso_path_table(l.bytes, false);
  expect_sound(b, "type L");
  EXPECT_EQ(row_text(b, "PT[1].Length_of_Directory_Identifier (LEN_DI)"),
            "PT[1].Length_of_Directory_Identifier (LEN_DI)@0/1=1 B");
  EXPECT_EQ(row_text(b, "PT[1].Location_of_Extent"), "PT[1].Location_of_Extent@2/4=LSN 23");
  EXPECT_EQ(row_text(b, "PT[1].Directory_Identifier"),
            "PT[1].Directory_Identifier@8/1=the root directory (#00, §8.6.2)");
  EXPECT_EQ(row_text(b, "PT[1].Padding_Field"), "PT[1].Padding_Field@9/1=all zero (1 B)");
  EXPECT_EQ(row_text(b, "PT[2].Parent_Directory_Number"), "PT[2].Parent_Directory_Number@16/2=1");
  EXPECT_EQ(row_text(b, "PT[2].Directory_Identifier"), "PT[2].Directory_Identifier@18/3=\"SUB\"");
  // The second record ends at 10 + 8 + 3 + 1 = 22, and the zero LEN_DI found there ends the walk.
  EXPECT_EQ(defined_length(b), 22u);
  EXPECT_EQ(b.reserved, 2048u - 22);

  Sector m;
  // The same root record with big-endian numbers. The second argument, true, selects type M; read
  // as type L the extent would not be 23.
  m.u8(0, 1);
  raw::put_u32be(m.bytes.data() + 2, 23);
  raw::put_u16be(m.bytes.data() + 6, 1);
  const FieldBlock mb = describe_iso_path_table(m.bytes, true);
  EXPECT_EQ(row_text(mb, "PT[1].Location_of_Extent"), "PT[1].Location_of_Extent@2/4=LSN 23");
  EXPECT_EQ(find_row(mb, "PT[1].Location_of_Extent")->type_text, "Uint32");
  EXPECT_EQ(row_text(mb, "PT[1].Parent_Directory_Number"), "PT[1].Parent_Directory_Number@6/2=1");

  // A sector that opens with 0: no field row, nothing defined.
  const FieldBlock empty = describe_iso_path_table(Sector().bytes, false);
  // The closing row is the only one, so the whole sector counts as reserved and none of it as not
  // parsed.
  ASSERT_EQ(empty.rows.size(), 1u);
  EXPECT_EQ(empty.rows[0].name, kNoContent);
  EXPECT_EQ(empty.reserved, 2048u);

  // A record at 2035 with LEN_DI 5 ends on the last byte; its padding lies past it.
  Sector edge;
  edge.u8(2035, 5).u32(2037, 99).u16(2041, 1).put(2043, "ABCDE");
  // The third argument is where the walk starts. The record takes 2035 + 8 + 5 = 2048, and LEN_DI
  // 5 is odd, so a padding row is still due at 2048. It is listed with a text instead of a byte.
  const FieldBlock e = describe_iso_path_table(edge.bytes, false, 2035);
  expect_sound(e, "record at 2035");
  EXPECT_EQ(row_text(e, "PT[1].Directory_Identifier"), "PT[1].Directory_Identifier@2043/5=\"ABCDE\"");
  EXPECT_EQ(row_text(e, "PT[1].Padding_Field"), "PT[1].Padding_Field@2048/1=1 B past the sector end");
  EXPECT_EQ(e.rows.back().name, "PT[1].Padding_Field");
  EXPECT_EQ(close_block(e, 2049), e) << "the defined length is 2049: nothing reserved";

  // An identifier that would pass the sector end stops the walk at its record.
  Sector long_id;
  long_id.u8(0, 2).put(8, "AB");
  // The first record has an even LEN_DI and takes 10 bytes. Each further one takes 8 + 255 + 1 =
  // 264, so PT[2] starts at 10 and PT[9] at 10 + 7 * 264 = 1858. Its identifier would run from
  // 1866 to 2121.
  for (std::uint32_t c = 10; c + 8 <= 2048; c += 8 + 255 + 1) long_id.u8(c, 255);
  const FieldBlock lb = describe_iso_path_table(long_id.bytes, false);
  expect_sound(lb, "long identifiers");
  EXPECT_TRUE(find_row(lb, "PT[9].Location_of_Extent")) << "the record that does not fit keeps its fixed rows";
  EXPECT_EQ(find_row(lb, "PT[9].Length_of_Directory_Identifier (LEN_DI)")->offset, 1858u);
  EXPECT_EQ(lb.not_parsed, 0u);
  // The defined part ends after the fixed rows of PT[9], 1858 + 8 = 1866. The rest counts as
  // reserved, not as unparsed.
  EXPECT_EQ(lb.reserved, 2048u - 1866);
  EXPECT_FALSE(find_row(lb, "PT[9].Directory_Identifier"));
}

TEST(IsoDirectory, RecordsIdentifiersPaddingAndSystemUse) {
  Sector s;
  // "." with LEN_FI 1 / byte 0, ".." with byte 1, a file "A.TXT;1" with 4 bytes of system use.
  const auto record = [&](std::size_t at, std::uint8_t len_dr, std::string_view id, std::uint32_t extent) {
    // Writes the extent in both byte orders, little-endian at 2 and big-endian at 6, so the two
    // copies agree unless a test changes one of them. LEN_FI at 32 is taken from the identifier,
    // while LEN_DR is given by the caller and must cover it.
    s.u8(at, len_dr).u32(at + 2, extent).u8(at + 25, 0x02).u8(at + 32, static_cast<std::uint8_t>(id.size()));
    raw::put_u32be(s.bytes.data() + at + 6, extent);
    s.put(at + 33, id);
  };
  // The explicit length 1 is needed: a string_view made from the bare literal would stop at the
  // zero byte and be empty.
  record(0, 34, std::string_view("\0", 1), 23);
  record(34, 34, "\1", 22);
  // LEN_FI 7 is odd, so no padding byte follows. System use starts at 68 + 33 + 7 = 108 and its 4
  // bytes end the record at 112, the defined length checked below.
  record(68, 33 + 7 + 4, "A.TXT;1", 30);
  s.u32(68 + 2, 20);  // the two copies of the extent now disagree
  const FieldBlock b = describe_iso_directory(s.bytes);
  expect_sound(b, "directory");
  EXPECT_EQ(row_text(b, "DR[1].File_Identifier"), "DR[1].File_Identifier@33/1=the directory itself (#00, §7.8.2.3)");
  EXPECT_FALSE(find_row(b, "DR[1].Padding_Field"));
  EXPECT_EQ(row_text(b, "DR[2].File_Identifier"), "DR[2].File_Identifier@67/1=the parent directory (#01, §7.8.2.3)");
  EXPECT_FALSE(find_row(b, "DR[2].Padding_Field"));
  EXPECT_EQ(row_text(b, "DR[3].Location_of_Extent"),
            "DR[3].Location_of_Extent@70/8=LSN 20 / 30 - the two byte orders DISAGREE");
  EXPECT_EQ(row_text(b, "DR[3].File_Identifier"), "DR[3].File_Identifier@101/7=\"A.TXT;1\"");
  EXPECT_EQ(row_text(b, "DR[3].System_Use"), "DR[3].System_Use@108/4=all zero (4 B)");
  EXPECT_EQ(row_text(b, "DR[3].File_Flags"), "DR[3].File_Flags@93/1=0x02");
  EXPECT_EQ(find_row(b, "DR[3].System_Use")->section, "ECMA-119 2nd ed. §9.1.13 / 6th ed. §10.1.14");
  EXPECT_EQ(defined_length(b), 112u);

  // An even LEN_FI is followed by its padding byte.
  Sector even;
  // LEN_DR is 33 fixed bytes, 2 of identifier, 1 of padding and 2 of system use, 38 in all. The
  // padding therefore lies at 35 and system use at 36.
  even.u8(0, 33 + 2 + 1 + 2).u8(32, 2).put(33, "AB");
  const FieldBlock e = describe_iso_directory(even.bytes);
  EXPECT_EQ(row_text(e, "DR[1].Padding_Field"), "DR[1].Padding_Field@35/1=all zero (1 B)");
  EXPECT_EQ(row_text(e, "DR[1].System_Use"), "DR[1].System_Use@36/2=all zero (2 B)");

  // LEN_FI larger than the record: the fixed rows stay, the walk stops there.
  Sector over;
  // An identifier of 9 bytes would end at 33 + 9 = 42, past the record's 34.
  over.u8(0, 34).u8(32, 9);
  const FieldBlock o = describe_iso_directory(over.bytes);
  expect_sound(o, "LEN_FI past LEN_DR");
  EXPECT_TRUE(find_row(o, "DR[1].Length_of_File_Identifier (LEN_FI)"));
  EXPECT_FALSE(find_row(o, "DR[1].File_Identifier"));
  EXPECT_EQ(o.not_parsed, 0u);
  // Just the 33 fixed bytes count as defined, although LEN_DR says 34.
  EXPECT_EQ(o.reserved, 2048u - 33);
}

TEST(UdfVolumeDescriptors, CappedTablesAndDefinedLengths) {
  struct Case {
    const char* what;
    FieldBlock block;
    // Each entry is a text as row_text makes it, or a row name followed by " missing".
    std::vector<std::string> rows;
    std::uint32_t defined;
  };
  // Tables are cut to what the sector can hold. MT_L 5000 at offset 440 leaves 2048 - 440 = 1608
  // bytes. N_P 1000 needs two four-byte tables from 80 on, so (2048 - 80) / 8 = 246 partitions fit
  // and Size_Table[246] is the last four bytes. N_AD 300 at 24 leaves (2048 - 24) / 8 = 253
  // descriptors. With small counts the defined length follows the counts: 80 + 4 + 4 + 46 = 134.
  const std::vector<Case> cases = {
      {"LVD, MT_L 6",
       describe_udf_lvd(Sector().tag(udf_tag::kLogicalVd).u32(264, 6).u8(440, 1).u8(441, 6).bytes),
       {"Partition_Maps@440/6=01 06 00 00 00 00", "Map_Table_Length (MT_L)@264/4=6 B"},
       446},
      {"LVD, MT_L 5000", describe_udf_lvd(Sector().tag(udf_tag::kLogicalVd).u32(264, 5000).bytes),
       {"Partition_Maps@440/1608=all zero (1608 B)"}, 2048},
      {"LVD, MT_L 0", describe_udf_lvd(Sector().tag(udf_tag::kLogicalVd).bytes), {"Partition_Maps missing"}, 440},
      {"LVID, N_P 1, L_IU 46",
       describe_udf_lvid(Sector().tag(udf_tag::kIntegrity).u32(28, 1).u32(72, 1).u32(76, 46).u32(84, 1000).bytes),
       {"Integrity_Type@28/4=1 (Close)", "Free_Space_Table[1]@80/4=0 blocks", "Size_Table[1]@84/4=1000 blocks",
        "Implementation_Use@88/46=all zero (46 B)"},
       134},
      {"LVID, type 2 and huge counts",
       describe_udf_lvid(Sector().tag(udf_tag::kIntegrity).u32(28, 2).u32(72, 1000).u32(76, 0xFFFFFFFF).bytes),
       {"Integrity_Type@28/4=2", "Size_Table[246]@2044/4=0 blocks", "Free_Space_Table[247] missing",
        "Implementation_Use missing"},
       2048},
      {"USD, N_AD 0", describe_udf_usd(Sector().tag(udf_tag::kUnallocatedSpace).bytes),
       {"Number_of_Allocation_Descriptors (N_AD)@20/4=0", "Allocation_Descriptor[1].Extent_Length missing"}, 24},
      {"USD, N_AD 300", describe_udf_usd(Sector().tag(udf_tag::kUnallocatedSpace).u32(20, 300).bytes),
       {"Allocation_Descriptor[1].Extent_Length@24/4=0 B", "Allocation_Descriptor[253].Extent_Location@2044/4=LSN 0",
        "Allocation_Descriptor[254].Extent_Length missing"},
       2048},
      {"terminating descriptor", describe_udf_td(Sector().tag(udf_tag::kTerminating, 37).bytes),
       {"Tag_Identifier@0/2=8 (Terminating Descriptor)", "Tag_Location@12/4=37", "Reserved@16/496=all zero (496 B)"},
       512},
      {"BEA01", describe_vrs_descriptor(Sector().put(1, "BEA01").bytes),
       {"Structure_Type@0/1=0", "Standard_Identifier@1/5=\"BEA01\"", "Structure_Version@6/1=0",
        "Structure_Data@8/2040=all zero (2040 B)"},
       2048},
      {"partition descriptor",
       describe_udf_pd(Sector().tag(udf_tag::kPartitionVd).u32(188, 257).u32(192, 33).put(25, "+NSR02").bytes),
       {"Partition_Starting_Location@188/4=LSN 257", "Partition_Length@192/4=33 sect",
        "Partition_Contents.Identifier@25/23=\"+NSR02\""},
       512},
      {"anchor", describe_udf_avdp(Sector().tag(udf_tag::kAnchor, 256).u32(16, 32768).u32(20, 32).bytes),
       {"Main_Volume_Descriptor_Sequence_Extent.Extent_Length@16/4=32768 B",
        "Main_Volume_Descriptor_Sequence_Extent.Extent_Location@20/4=LSN 32"},
       512},
  };
  for (const Case& c : cases) {
    expect_sound(c.block, c.what);
    for (const std::string& want : c.rows) {
      const std::size_t at = want.find('@');
      const std::string name = at != std::string::npos ? want.substr(0, at) : want.substr(0, want.rfind(" missing"));
      // stoul stops at the "/", so only the offset is read. It picks the right row when a name
      // occurs more than once; a "missing" entry is searched at any offset.
      const std::uint32_t offset =
          at != std::string::npos ? static_cast<std::uint32_t>(std::stoul(want.substr(at + 1))) : kAnyOffset;
      EXPECT_EQ(row_text(c.block, name, offset), want) << c.what;
    }
    EXPECT_EQ(defined_length(c.block), c.defined) << c.what;
  }
  const FieldBlock td = describe_udf_td(Sector().tag(udf_tag::kTerminating).bytes);
  // Eight rows for the tag, one for the reserved bytes up to 512, and one closing row for the
  // remaining 1536.
  EXPECT_EQ(td.rows.size(), 8u + 1 + 1);
  EXPECT_EQ(td.reserved, 1536u);
  // Each of the 253 descriptors that fit gives two rows, its length and its location.
  EXPECT_EQ(count_named(describe_udf_usd(Sector().tag(udf_tag::kUnallocatedSpace).u32(20, 300).bytes),
                        "Allocation_Descriptor["),
            2u * 253);
}

TEST(UdfFileStructure, FileSetDescriptorGroupsAndTimestamps) {
  Sector s;
  s.tag(udf_tag::kFileSet, 0);
  // The numbers are little-endian, so D4 07 is 0x07D4 = 2004; the first two bytes, type and time
  // zone, do not show in the text.
  const std::uint8_t timestamp[12] = {0x01, 0x18, 0xD4, 0x07, 0x04, 0x07, 0x10, 0x2F, 0x15, 0, 0, 0};
  std::memcpy(s.bytes.data() + 16, timestamp, 12);
  // The identifier group starts at 416: a flags byte, 23 bytes of identifier and 8 of suffix at
  // 440. The value 0x0102 is stored as 02 01, which is how the suffix row shows it.
  s.put(416 + 1, "*OSTA UDF Compliant").u16(416 + 24, 0x0102).u8(416 + 26, 3);
  s.u32(400, 2048).u32(404, 3);
  s.u8(304, 8).put(305, "Bridge").u8(335, 7);
  const FieldBlock b = describe_udf_fsd(s.bytes);
  expect_sound(b, "FSD");
  EXPECT_EQ(row_text(b, "Tag_Identifier"), "Tag_Identifier@0/2=256 (File Set Descriptor)");
  EXPECT_EQ(row_text(b, "Recording_Date_and_Time"), "Recording_Date_and_Time@16/12=2004-04-07 16:47:21");
  EXPECT_EQ(find_row(b, "Recording_Date_and_Time")->type_text, "timestamp");
  EXPECT_EQ(find_row(b, "Recording_Date_and_Time")->section, "ECMA-167 §1/7.3");
  EXPECT_EQ(row_text(b, "Domain_Identifier.Flags"), "Domain_Identifier.Flags@416/1=0x00");
  EXPECT_EQ(row_text(b, "Domain_Identifier.Identifier"), "Domain_Identifier.Identifier@417/23=\"*OSTA UDF Compliant\"");
  EXPECT_EQ(find_row(b, "Domain_Identifier.Identifier")->section, "ECMA-167 §1/7.4.2");
  EXPECT_EQ(row_text(b, "Domain_Identifier.Identifier_Suffix"), "Domain_Identifier.Identifier_Suffix@440/8=02 01 03 00 00 00 00 00");
  EXPECT_EQ(row_text(b, "Root_Directory_ICB.Logical_Block_Number"), "Root_Directory_ICB.Logical_Block_Number@404/4=3");
  EXPECT_EQ(row_text(b, "File_Set_Identifier"), "File_Set_Identifier@304/32=\".Bridge\"");
  EXPECT_EQ(row_text(b, "Logical_Volume_Identifier_Character_Set.Character_Set_Type"),
            "Logical_Volume_Identifier_Character_Set.Character_Set_Type@48/1=0");
  EXPECT_EQ(defined_length(b), 512u);

  FieldRows rows;
  // The row is appended to the given list. at(0) throws if nothing was added, so the test fails
  // instead of reading an empty vector.
  udf_timestamp_row(Sector().bytes, 100, "When", rows);
  EXPECT_EQ(rows.at(0).value, "not specified (all zero)");
}

TEST(UdfFileStructure, FileIdentifierDescriptorsOfADirectorySector) {
  Sector s;
  // The parent entry (L_FI 0: 38 bytes and 2 of padding), then two named entries.
  const auto fid = [&](std::size_t at, std::uint8_t characteristics, std::string_view name, std::uint16_t l_iu,
                       std::uint32_t location) {
    // The tag goes first, and the writes after it start at at + 16, so its checksum keeps holding.
    s.tag(udf_tag::kFileId, location, at);
    s.u16(at + 16, 1).u8(at + 18, characteristics).u32(at + 20, 2048).u32(at + 24, 7).u16(at + 36, l_iu);
    // L_FI counts the compression byte as part of the name, and the name follows the
    // implementation use, whose length moves it. An empty name leaves L_FI at 0.
    if (!name.empty()) s.u8(at + 19, static_cast<std::uint8_t>(name.size())).put(at + 38 + l_iu, name);
  };
  fid(0, 0x0A, "", 0, 5);
  fid(40, 0x00, "\x08TRACK1.2C", 0, 5);  // L_FI 10: 48 bytes, no padding
  // The escape \x08 takes in any hex digits that follow it, so a name starting with A to F would
  // need a split literal. This entry is 38 + 2 + 7 = 47 bytes long and is padded to 48, so it ends
  // at 88 + 48 = 136.
  fid(88, 0x02, "\x08SUBDIR", 2, 5);
  const FieldBlock b = describe_udf_fids(s.bytes);
  expect_sound(b, "FIDs");
  // Only the first descriptor has its tag broken down into rows, four of which begin with "Tag_".
  // The later ones show the tag as one Descriptor_Tag row.
  EXPECT_EQ(count_named(b, "Tag_"), 4u);
  EXPECT_EQ(row_text(b, "Tag_Identifier"), "Tag_Identifier@0/2=257 (File Identifier Descriptor)");
  EXPECT_EQ(row_text(b, "FID[1].File_Characteristics"), "FID[1].File_Characteristics@18/1=0x0A");
  EXPECT_FALSE(find_row(b, "FID[1].File_Identifier"));
  EXPECT_EQ(row_text(b, "FID[1].Padding"), "FID[1].Padding@38/2=all zero (2 B)");
  EXPECT_EQ(row_text(b, "FID[2].Descriptor_Tag"), "FID[2].Descriptor_Tag@40/16=Tag_Identifier 257, Tag_Location 5");
  EXPECT_EQ(row_text(b, "FID[2].File_Identifier"), "FID[2].File_Identifier@78/10=\".TRACK1.2C\"");
  EXPECT_FALSE(find_row(b, "FID[2].Padding"));
  EXPECT_EQ(row_text(b, "FID[3].Descriptor_Tag"), "FID[3].Descriptor_Tag@88/16=Tag_Identifier 257, Tag_Location 5");
  EXPECT_EQ(row_text(b, "FID[3].ICB.Logical_Block_Number"), "FID[3].ICB.Logical_Block_Number@112/4=7");
  EXPECT_EQ(row_text(b, "FID[3].Implementation_Use"), "FID[3].Implementation_Use@126/2=all zero (2 B)");
  EXPECT_EQ(row_text(b, "FID[3].File_Identifier"), "FID[3].File_Identifier@128/7=\".SUBDIR\"");
  EXPECT_EQ(row_text(b, "FID[3].Padding"), "FID[3].Padding@135/1=all zero (1 B)");
  EXPECT_EQ(defined_length(b), 136u);

  // A descriptor at 2040 is not read: 2040 + 38 passes the sector end.
  Sector full;
  // L_IU 2002 makes the descriptor 38 + 2002 = 2040 bytes, a multiple of 4, so it needs no padding
  // and the next one would start at 2040.
  full.tag(udf_tag::kFileId).u16(36, 2002);
  // These bytes read as 0x0101 = 257, the identifier of a file identifier descriptor, so it is the
  // lack of room that ends the walk and not a foreign tag.
  full.u8(2040, 1).u8(2041, 1);
  const FieldBlock f = describe_udf_fids(full.bytes);
  expect_sound(f, "FID at 2040");
  EXPECT_EQ(defined_length(f), 2040u);
  EXPECT_FALSE(find_row(f, "FID[2].Descriptor_Tag"));

  // A descriptor whose identifier would pass the end keeps its fixed rows.
  Sector over;
  // The identifier would end at 38 + 1900 + 200 = 2138. The implementation use alone would fit up
  // to 1938, but it gets no row either: the variable parts are listed together or not at all.
  over.tag(udf_tag::kFileId).u8(19, 200).u16(36, 1900);
  const FieldBlock o = describe_udf_fids(over.bytes);
  expect_sound(o, "identifier past the end");
  EXPECT_TRUE(find_row(o, "FID[1].Length_of_Implementation_Use (L_IU)"));
  EXPECT_FALSE(find_row(o, "FID[1].Implementation_Use"));
  EXPECT_EQ(o.not_parsed, 0u);
  EXPECT_EQ(o.reserved, 2048u - 38);
}

TEST(UdfFileStructure, FileEntryWithCappedAreas) {
  Sector dir;
  // L_EA at 168 stays 0, so the allocation descriptors start right at 176. Their 8 bytes are the
  // numbers 40 and 6, and the defined part ends at 184.
  dir.tag(udf_tag::kFileEntry, 3).u8(27, 4).u32(172, 8).u32(176, 40).u32(180, 6);
  const FieldBlock b = describe_udf_file_entry(dir.bytes);
  expect_sound(b, "directory File Entry");
  EXPECT_EQ(row_text(b, "Tag_Identifier"), "Tag_Identifier@0/2=261 (File Entry)");
  EXPECT_EQ(row_text(b, "ICB_Tag.File_Type"), "ICB_Tag.File_Type@27/1=4 (directory)");
  EXPECT_EQ(row_text(b, "Allocation_Descriptors"), "Allocation_Descriptors@176/8=28 00 00 00 06 00 00 00");
  // An area of length 0 gets no row, not even an empty one.
  EXPECT_FALSE(find_row(b, "Extended_Attributes"));
  EXPECT_EQ(row_text(b, "Access_Date_and_Time"), "Access_Date_and_Time@72/12=not specified (all zero)");
  EXPECT_EQ(defined_length(b), 184u);

  const FieldBlock huge =
      describe_udf_file_entry(Sector().tag(udf_tag::kFileEntry).u8(27, 5).u32(168, 1000).u32(172, 5000).bytes);
  expect_sound(huge, "lengths past the sector");
  EXPECT_EQ(row_text(huge, "ICB_Tag.File_Type"), "ICB_Tag.File_Type@27/1=5 (byte sequence file)");
  EXPECT_EQ(row_text(huge, "Extended_Attributes"), "Extended_Attributes@176/1000=all zero (1000 B)");
  // The extended attributes fit and end at 176 + 1000 = 1176. The 5000 bytes asked for after them
  // are cut to 2048 - 1176 = 872.
  EXPECT_EQ(row_text(huge, "Allocation_Descriptors"), "Allocation_Descriptors@1176/872=all zero (872 B)");
}

// Every named sector of a bridged disc's head is described, soundly, and the
// report counts them.
TEST(DescribeFsSector, BridgeHeadInTheReport) {
  auto planned = velnomar::testkit::plan_bridge_disc(velnomar::testkit::demo_bridge_disc());
  // The plan is dereferenced on the next line, so a failed plan has to end the test here, with its
  // error text.
  ASSERT_TRUE(planned) << planned.error();
  const test::MemoryDisc disc(velnomar::testkit::bridge_disc_bytes(*planned));
  DescriberTable table = test::frame_only_describers();
  // Only the file system describer is put into the table, so the fs totals below come from
  // describe_fs_sector alone.
  table.fs_sector = describe_fs_sector;
  const test::ReportRun run = test::run_report(disc, {}, table);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.result->fs_not_parsed, 0u);
  EXPECT_GT(run.result->fs_parsed, 20u);
  for (const std::string_view block :
       {"    === LSN 16, ISO9660 Primary Volume Descriptor ===", "    === LSN 256, UDF Anchor Volume Descriptor Pointer (tag_location 256) ===",
        "    === LSN 18, UDF Volume Structure Descriptor \"BEA01\" ===", "    === LSN 23, ISO9660 root directory ==="})
    EXPECT_NE(run.text.find(block), std::string::npos) << block;
  // The name has 29 characters, one more than its column of 28. It is printed in full and one
  // space still parts it from the type, so the columns after it shift by one.
  EXPECT_NE(run.text.find("+140       4 B  Location_of_Type_L_Path_Table Uint32                 "
                          "ECMA-119 2nd ed. §8.4.14 / 6th ed. §9.4.15 LSN "),
            std::string::npos);

  // Each sector is tried with labels that mostly do not fit it. A sector not recognised by its
  // bytes is then read as a directory or path table whatever it holds, and any block that comes
  // back must still be sound.
  for (std::uint64_t lsn = 0; lsn < 510; ++lsn) {
    const ByteView sector = ByteView(disc.bytes).subspan(lsn * 2048, 2048);
    for (const std::string_view label : {"ISO9660 directory", "ISO9660 type M Path Table", "x"})
      if (const auto block = describe_fs_sector(sector, label))
        expect_sound(*block, "LSN " + std::to_string(lsn) + " " + std::string(label));
  }
}

}  // namespace
}  // namespace sacd::disc_doc

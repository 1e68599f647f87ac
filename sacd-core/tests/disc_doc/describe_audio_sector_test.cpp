// The audio sector description.
#include <gtest/gtest.h>

#include "describe_test_support.h"
#include "sacd/disc_doc/sacd_structures.h"

namespace sacd::disc_doc {
namespace {

using namespace testing;

constexpr std::uint16_t kFrameStart = 0x8000;
// Packs one word: frame start in bit 15, type from bit 11, length in the low 11 bits. Nothing is
// masked, so a type above 7 or a length above 2047 would spill into the neighbouring field.
// packet_info(2, 100) is 0x8000 | 0x1000 | 0x64 = 0x9064, the value DstFrameInfoChannelBits
// expects.
constexpr std::uint16_t packet_info(std::uint16_t data_type, std::uint16_t length, bool frame_start = true) {
  return std::uint16_t((frame_start ? kFrameStart : 0) | data_type << 11 | length);
}

// An audio sector: the header byte, the Packet_Info words, the Frame_Infos
// (3 or 4 bytes each), then non-zero packet bytes as the words declare.
Bytes audio_sector(std::uint8_t header, std::initializer_list<std::uint16_t> infos,
                   std::initializer_list<std::vector<std::uint8_t>> frame_infos) {
  Bytes s(2048, 0);
  s[0] = header;
  std::size_t at = 1;
  std::size_t payload = 0;
  // The low 11 bits of each word are its packet length, so payload becomes the total number of
  // packet bytes to fill, while at moves past the words to where the Frame_Infos begin.
  for (std::uint16_t w : infos) put_u16(s, at, w), at += 2, payload += w & 0x7FF;
  for (const auto& f : frame_infos)
    for (std::uint8_t b : f) s[at++] = b;
  // The fill is not bounds-checked: header, words, Frame_Infos and payload together must stay
  // within 2048 bytes. The fill is non-zero so that packet bytes cannot be taken for stuffing,
  // which the describer reports as zeros.
  for (std::size_t i = 0; i < payload; ++i) s[at + i] = std::uint8_t(0x55);
  return s;
}

TEST(DescribeAudioSector, PacketInfoWordAndItsBits) {
  // One supplementary packet of 5 bytes, no frame start, plain DSD.
  const Bytes s = audio_sector(0x20, {0x1805}, {});
  // Header 0x20 is 001 000 0 0: one packet, no frame start, not DST. Word 0x1805 holds type 3 and
  // length 5. The packet therefore starts at 1 + 2 = 3 and ends at 8, which leaves 2048 - 8 = 2040
  // stuffing bytes.
  const auto d = describe_audio_sector(s, 2);
  ASSERT_TRUE(d) << d.error().text();
  const FieldRow& head = row(*d, "Audio_Header");
  EXPECT_EQ(head.value, "0x20");
  EXPECT_EQ(head.bits, (std::vector<BitField>{{"N_Packets", "§5.3.1.1.1", 1, 7, 5},
                                              {"N_Frame_Starts", "§5.3.1.1.2", 0, 4, 2},
                                              {"Reserved", "§5.3.1.1", 0, 1, 1},
                                              {"DST_Coded", "§5.3.1.1.3", 0, 0, 0}}));
  const FieldRow& info = row(*d, "Packet_Info[1]");
  EXPECT_EQ(info.value, "0x1805 (5 B, Supplementary Data Packet)");
  EXPECT_EQ(info.bits, (std::vector<BitField>{{"Frame_Start", "§5.3.1.1.4.1", 0, 15, 15},
                                              {"Reserved", "§5.3.1.1.4", 0, 14, 14},
                                              {"Data_Type", "§5.3.1.1.4.2", 3, 13, 11},
                                              {"Packet_Length", "§5.3.1.1.4.3", 5, 10, 0}}));
  EXPECT_EQ(row(*d, "Packet[1]").offset, 3u);
  EXPECT_EQ(row(*d, "Packet[1]").length, 5u);
  EXPECT_EQ(row(*d, "Stuffing").offset, 8u);
  EXPECT_EQ(row(*d, "Stuffing").value, "all zero (2040 B)");
  EXPECT_EQ(d->not_parsed, 0u);
  EXPECT_TRUE(tiles(*d, 2048));
}

TEST(DescribeAudioSector, DstFrameInfoChannelBits) {
  // One audio packet with a frame start; Frame_Info: Time_Code 1:02:03, then
  // Ch_Bit_1 0, N_Sectors 4, Ch_Bit_2 1, Ch_Bit_3 0.
  const Bytes s = audio_sector(0x25, {packet_info(2, 100)}, {{1, 2, 3, 0x12}});
  // Header 0x25 is 001 001 0 1: one packet, one frame start, DST coded, which agrees with
  // Frame_Format 0. With DST a Frame_Info has a fourth byte, here 0x12 = 0 00100 1 0. It sits at 1
  // + 2 + 3 = 6, so the packet begins at 7.
  const auto d = describe_audio_sector(s, 0);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(row(*d, "Frame_Info[1].Time_Code").value, "1:02:03");
  const FieldRow& bits = row(*d, "Frame_Info[1] channel bits");
  EXPECT_EQ(bits.offset, 6u);
  EXPECT_EQ(bits.value, "N_Sectors = 4, N_Channels = 6");
  EXPECT_EQ(bits.bits, (std::vector<BitField>{{"Ch_Bit_1", "§5.3.1.1.5.2", 0, 7, 7},
                                              {"N_Sectors", "§5.3.1.1.5.3", 4, 6, 2},
                                              {"Ch_Bit_2", "§5.3.1.1.5.2", 1, 1, 1},
                                              {"Ch_Bit_3", "§5.3.1.1.5.2", 0, 0, 0}}));
  EXPECT_EQ(row(*d, "Packet_Info[1]").value, "0x9064 (100 B, Audio Packet)");
  EXPECT_EQ(row(*d, "Packet[1]").offset, 7u);
  EXPECT_TRUE(tiles(*d, 2048));
}

TEST(DescribeAudioSector, PlainTimeCodesAreThreeBytesApart) {
  // Header 0x48 is 010 010 0 0: two packets and two frame starts, no DST. The words take bytes 1
  // to 4, the three-byte time codes begin at 5 and 8, and the packets at 11 and 11 + 1000 = 1011.
  const Bytes s = audio_sector(0x48, {packet_info(2, 1000), packet_info(2, 1000)}, {{0, 0, 1}, {0, 0, 2}});
  const auto d = describe_audio_sector(s, 3);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(row(*d, "Frame_Info[1].Time_Code").offset, 5u);
  EXPECT_EQ(row(*d, "Frame_Info[2].Time_Code").offset, 8u);
  EXPECT_EQ(row(*d, "Frame_Info[2].Time_Code").value, "0:00:02");
  EXPECT_EQ(count_prefixed(*d, "Frame_Info["), 2u);
  EXPECT_EQ(row(*d, "Packet[2]").offset, 1011u);
}

TEST(DescribeAudioSector, StuffingOnlyWhenThePacketsLeaveRoom) {
  // Header of 1 + 2 + 3 bytes; a packet of 2041 bytes ends at 2047, one of
  // 2042 at 2048.
  const auto one_byte = describe_audio_sector(audio_sector(0x24, {packet_info(2, 2041)}, {{0, 0, 0}}), 2);
  ASSERT_TRUE(one_byte) << one_byte.error().text();
  // One leftover byte still gets its own row, and its value is the plain number instead of the
  // "all zero" phrase used for a longer rest.
  EXPECT_EQ(row(*one_byte, "Stuffing").length, 1u);
  EXPECT_EQ(row(*one_byte, "Stuffing").value, "0");
  const auto none = describe_audio_sector(audio_sector(0x24, {packet_info(2, 2042)}, {{0, 0, 0}}), 2);
  ASSERT_TRUE(none) << none.error().text();
  // A full sector has no Stuffing row at all, not one of length 0.
  EXPECT_TRUE(rows_named(*none, "Stuffing").empty());
  EXPECT_TRUE(tiles(*none, 2048));
}

TEST(DescribeAudioSector, RefusalsCarryTheParsersText) {
  struct Case {
    Bytes sector;
    std::uint8_t frame_format;
    const char* text;
  };
  // The all-zero sector fails on its packet count. The other three have a valid count and differ
  // in what follows: a DST bit at odds with Frame_Format 0, an undefined Frame_Format 1 and an
  // undefined Data_Type 5. The texts are compared whole, so a change of wording in the parser
  // breaks this test.
  const Case cases[] = {
      {Bytes(2048, 0), 2, "audio sector: N_Packets 0 below the spec minimum of 1"},
      {audio_sector(0x24, {packet_info(2, 10)}, {{0, 0, 0}}), 0,
       "audio sector: DST_Coded=false contradicts Frame_Format=0 - the file says both, and they cannot both be true"},
      {audio_sector(0x20, {packet_info(2, 10)}, {}), 1, "audio sector: reserved Frame_Format value 1 (only 0, 2, 3 are defined)"},
      {audio_sector(0x20, {packet_info(5, 10)}, {}), 2, "audio sector: reserved Data_Type value 5 (only 2, 3, 7 are defined)"},
  };
  for (const Case& c : cases) {
    const auto d = describe_audio_sector(c.sector, c.frame_format);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().text(), c.text);
  }
}

}  // namespace
}  // namespace sacd::disc_doc

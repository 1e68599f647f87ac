/*
 * Checks the audio sector header code in both directions: random legal headers must survive
 * writing and parsing unchanged, and two tables list inputs that the parser or the writer must
 * judge in a set way. A parse case patches a few bytes into a zero sector, while a write case
 * starts from a header structure built by with_packets. The remaining tests pin down the bit
 * reader and writer underneath, the packet offsets, the error texts and the time code arithmetic.
 */
#include "sacd/audio/sector.h"

#include <gtest/gtest.h>

#include <random>

namespace sacd::audio {
namespace {

// A random header that meets every rule of the parser, for Frame_Format ff.
AudioSectorHeader random_legal_header(std::mt19937& rng, std::uint8_t ff) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  AudioSectorHeader h;
  // Only Frame_Format 0 is DST coded, and the flag must agree with it or the parser refuses the
  // sector.
  h.dst_coded = ff == 0;
  // At least one packet is required, while a sector without a frame start is legal. Seven is the
  // largest count that fits a 3-bit field.
  const int n_packets = pick(1, 7);
  const int n_frames = pick(0, 7);
  for (int i = 0; i < n_frames; ++i) {
    FrameInfo f;
    // Seconds above 59 and frames above 74 are drawn on purpose: the round trip must keep such
    // bytes, not reject them.
    f.time_code = TimeCode{std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255)), std::uint8_t(pick(0, 255))};
    if (ff == 0) f.dst = DstFrameInfo{pick(0, 1) == 1, std::uint8_t(pick(1, 16)), pick(0, 1) == 1, pick(0, 1) == 1};
    h.frames.push_back(f);
  }
  // The header takes 1 byte, 2 per packet and 3 per frame start, or 4 with DST. Seven packets and
  // seven DST frame starts need 1 + 14 + 28 = 43 bytes, which leaves 2005 for payloads.
  std::size_t room = SECTOR_BYTES - audio_header_byte_len(static_cast<std::size_t>(n_packets), static_cast<std::size_t>(n_frames), ff);
  const DataType types[] = {DataType::Audio, DataType::Supplementary, DataType::Padding};
  for (int i = 0; i < n_packets; ++i) {
    // One byte is held back for each later packet, because a packet of length 0 is illegal.
    const std::size_t left_for_rest = std::size_t(n_packets - i - 1);
    const int max_len = int(std::min<std::size_t>(2045, room - left_for_rest));
    // About one draw in four takes all the free room, which leaves one byte for each later packet
    // and fills the sector exactly. The inner max keeps the range valid when max_len is 1 and its
    // half is 0.
    const int len = pick(0, 3) == 0 ? max_len : pick(1, std::max(1, max_len / 2));
    room -= std::size_t(len);
    h.packets.push_back(PacketInfo{std::uint16_t(len), types[pick(0, 2)], pick(0, 1) == 1});
    Bytes payload(static_cast<std::size_t>(len));
    for (auto& b : payload) b = std::uint8_t(pick(0, 255));
    h.payloads.push_back(std::move(payload));
  }
  return h;
}

TEST(AudioSector, WriteThenParseGivesBackRandomLegalHeaders) {
  // The fixed seed makes the sequence repeatable, so a failing header comes back on the next run.
  std::mt19937 rng(1234);
  for (std::uint8_t ff : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{3}}) {
    for (int i = 0; i < 2000; ++i) {
      const AudioSectorHeader h = random_legal_header(rng, ff);
      auto bytes = write_audio_sector_header(h, ff);
      ASSERT_TRUE(bytes) << bytes.error().text();
      ASSERT_EQ(bytes->size(), SECTOR_BYTES);
      auto back = parse_audio_sector(*bytes, ff);
      ASSERT_TRUE(back) << back.error().text();
      ASSERT_EQ(*back, h);
      // The packet offsets find each payload where the writer put it.
      auto offsets = audio_packet_offsets(*back, ff);
      ASSERT_EQ(offsets.size(), h.packets.size());
      for (std::size_t k = 0; k < offsets.size(); ++k) {
        ASSERT_EQ(offsets[k].length, h.packets[k].packet_length);
        // Offsets count from the start of the sector, header included, so they index the written
        // bytes directly.
        ASSERT_TRUE(std::equal(h.payloads[k].begin(), h.payloads[k].end(), bytes->begin() + long(offsets[k].offset)));
      }
    }
  }
}

struct ParseCase {
  const char* name;
  std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // (offset, value) over a zero sector
  std::uint8_t frame_format;
  std::optional<AudioSectorError> want;  // nothing: the sector parses
  // Stands last with a default so that only the short-sector case has to give it.
  std::size_t sector_size = SECTOR_BYTES;
};

class AudioSectorParse : public testing::TestWithParam<ParseCase> {};

// Packet_Info is two bytes: a frame start bit, a reserved bit, three bits of data type and eleven
// of length. 0x17 0xFE therefore reads as type 2 and length 2046, one more than the 2045 that
// remain after a 3-byte header. In the last Frame_Info byte the sector count sits above the two
// lowest bits, so 0x44 gives 17 and 0x40 gives 16.
TEST_P(AudioSectorParse, RefusesOrAccepts) {
  const ParseCase& c = GetParam();
  Bytes sector(c.sector_size, 0);
  for (auto [at, v] : c.bytes) sector[at] = v;
  auto r = parse_audio_sector(sector, c.frame_format);
  if (!c.want) {
    EXPECT_TRUE(r) << r.error().text();
  } else {
    // Must stop the test here, since error() is only meaningful on a failed result.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), *c.want) << r.error().text();
  }
}

// Byte 0 0x21: one packet, no frame start, DST_Coded 1; Packet_Info 0x10 0x01:
// an audio packet of 1 byte.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioSectorParse,
    testing::Values(
        ParseCase{"dst_header_in_dst_area", {{0, 0x21}, {1, 0x10}, {2, 0x01}}, 0, std::nullopt},
        ParseCase{"dst_header_in_plain_area", {{0, 0x21}, {1, 0x10}, {2, 0x01}}, 2, audio_sector::DstCodedContradicts{true, 2}},
        ParseCase{"plain_header_in_dst_area", {{0, 0x20}, {1, 0x10}, {2, 0x01}}, 0, audio_sector::DstCodedContradicts{false, 0}},
        ParseCase{"reserved_header_bit", {{0, 0x03}}, 0, audio_sector::ReservedNotZero{"Audio_Header.Reserved"}},
        ParseCase{"no_packets", {{0, 0x01}}, 0, audio_sector::NoPackets{0}},
        ParseCase{"frame_format_1", {{0, 0x21}, {1, 0x10}, {2, 0x01}}, 1, audio_sector::ReservedFrameFormat{1}},
        ParseCase{"frame_format_4", {}, 4, audio_sector::ReservedFrameFormat{4}},
        ParseCase{"data_type_0", {{0, 0x21}}, 0, audio_sector::ReservedDataType{0}},
        ParseCase{"data_type_5", {{0, 0x21}, {1, 0x28}, {2, 0x01}}, 0, audio_sector::ReservedDataType{5}},
        ParseCase{"packet_reserved_bit", {{0, 0x21}, {1, 0x50}, {2, 0x01}}, 0,
                  audio_sector::ReservedNotZero{"Packet_Info.Reserved"}},
        ParseCase{"packet_length_0", {{0, 0x21}, {1, 0x10}, {2, 0x00}}, 0, audio_sector::PacketLengthOutOfRange{0}},
        ParseCase{"packet_length_2046", {{0, 0x21}, {1, 0x17}, {2, 0xFE}}, 0, audio_sector::PacketLengthOutOfRange{2046}},
        ParseCase{"packet_length_2045_fills_sector", {{0, 0x21}, {1, 0x17}, {2, 0xFD}, {2047, 0xAA}}, 0, std::nullopt},
        // 0x25: one packet, one frame start, DST; Frame_Info byte 3 at offset 6.
        ParseCase{"n_sectors_0", {{0, 0x25}, {1, 0x90}, {2, 0x01}, {6, 0x00}}, 0, audio_sector::NSectorsOutOfRange{0}},
        ParseCase{"n_sectors_17", {{0, 0x25}, {1, 0x90}, {2, 0x01}, {6, 0x44}}, 0, audio_sector::NSectorsOutOfRange{17}},
        ParseCase{"n_sectors_16", {{0, 0x25}, {1, 0x90}, {2, 0x01}, {6, 0x40}}, 0, std::nullopt},
        // Two packets of 2045 and 10 bytes after a 5-byte header.
        ParseCase{"overfull", {{0, 0x41}, {1, 0x17}, {2, 0xFD}, {3, 0x10}, {4, 0x0A}}, 0, audio_sector::SectorOverfull{5, 2055}},
        ParseCase{"stuffing_last_byte", {{0, 0x21}, {1, 0x10}, {2, 0x01}, {2047, 0x01}}, 0, audio_sector::StuffingNotZero{2047}},
        ParseCase{"stuffing_first_byte", {{0, 0x21}, {1, 0x10}, {2, 0x01}, {4, 0x01}}, 0, audio_sector::StuffingNotZero{4}},
        ParseCase{"short_sector", {{0, 0x21}, {1, 0x10}, {2, 0x01}}, 0, audio_sector::WrongSectorSize{2047}, 2047}),
    [](const testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

TEST(AudioSector, BitReaderReadsMostSignificantBitFirstAndRefusesOverrun) {
  const Bytes data{0xAB, 0xCD};
  MsbBitReader r(data);
  ASSERT_TRUE(read_bits(r, 4));
  // After the 4 bits of 0xA, the next 8 bits cross the byte border: 0xB from the first byte and
  // 0xC from the second.
  EXPECT_EQ(*read_bits(r, 8), 0xBCu);

  MsbBitReader r2(data);
  ASSERT_TRUE(read_bits(r2, 8));
  auto over = read_bits(r2, 12);
  ASSERT_FALSE(over);
  // The error gives the bit position the read would have reached, 8 + 12 = 20, against the 16
  // available.
  EXPECT_EQ(over.error(), AudioSectorError(audio_sector::BitsOverrun{20, 16}));
  // A refused read must not move the position, so the next read still returns the whole second
  // byte.
  EXPECT_EQ(r2.position(), 8u);
  EXPECT_EQ(*read_bits(r2, 8), 0xCDu);
}

TEST(AudioSector, BitWriterPacksFieldsMostSignificantBitFirst) {
  MsbBitWriter w;
  w.write_bits(0b001, 3);
  w.write_bits(0b010, 3);
  // A skipped bit is written as zero: 001, 010, 0 and 1 make 0x29.
  w.skip_bits(1);
  w.write_bit(true);
  w.write_bits(0x3FF, 10);
  // The ten one bits fill the second byte and two bits of the third, whose rest stays zero. The
  // position counts the 18 bits written, not the padded bytes.
  EXPECT_EQ(w.bytes(), (Bytes{0x29, 0xFF, 0xC0}));
  EXPECT_EQ(w.position(), 18u);
}

struct WriteCase {
  const char* name;
  AudioSectorHeader header;
  std::uint8_t frame_format;
  AudioSectorError want;
};

// The number of payloads is separate from the number of lengths, so a case can declare more
// packets than it delivers. One dst value serves every frame and also sets dst_coded, whatever
// Frame_Format the case then passes to the writer.
AudioSectorHeader with_packets(std::vector<std::uint16_t> lengths, std::size_t payloads, std::size_t frames,
                               std::optional<DstFrameInfo> dst) {
  AudioSectorHeader h;
  h.dst_coded = dst.has_value();
  for (auto len : lengths) h.packets.push_back(PacketInfo{len, DataType::Audio, false});
  for (std::size_t i = 0; i < payloads && i < lengths.size(); ++i) h.payloads.push_back(Bytes(lengths[i], 0x5A));
  for (std::size_t i = h.payloads.size(); i < payloads; ++i) h.payloads.push_back(Bytes(1, 0));
  for (std::size_t i = 0; i < frames; ++i) h.frames.push_back(FrameInfo{{}, dst});
  return h;
}

class AudioSectorWrite : public testing::TestWithParam<WriteCase> {};

// The header length is compared with what Frame_Format implies: one packet and one frame start
// take 1 + 2 + 4 = 7 bytes with DST info but 6 without. The overfull case has a 5-byte header and
// 2046 payload bytes, 2051 in a 2048-byte sector.
TEST_P(AudioSectorWrite, Refuses) {
  const WriteCase& c = GetParam();
  auto r = write_audio_sector_header(c.header, c.frame_format);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), c.want) << r.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioSectorWrite,
    testing::Values(
        WriteCase{"two_infos_one_payload", with_packets({1, 1}, 1, 0, std::nullopt), 2, audio_sector::PacketCountMismatch{2, 1}},
        WriteCase{"payload_length", [] {
                    auto h = with_packets({4, 3}, 2, 0, std::nullopt);
                    // Makes the payload at index 1 four bytes long while its packet still declares
                    // three; the expected error lists index, actual and declared length.
                    h.payloads[1].push_back(0);
                    return h;
                  }(), 2, audio_sector::PayloadLengthMismatch{1, 4, 3}},
        WriteCase{"dst_info_in_plain_area", with_packets({1}, 1, 1, DstFrameInfo{false, 1, false, false}), 2,
                  audio_sector::HeaderLengthMismatch{7, 6}},
        WriteCase{"plain_info_in_dst_area", with_packets({1}, 1, 1, std::nullopt), 0, audio_sector::HeaderLengthMismatch{6, 7}},
        WriteCase{"overfull", with_packets({2045, 1}, 2, 0, std::nullopt), 2, audio_sector::SectorOverfull{5, 2046}},
        // Counts of 8 do not fit their 3-bit fields: writing their low bits
        // would declare 0 packets or frame starts.
        WriteCase{"eight_packets", with_packets({1, 1, 1, 1, 1, 1, 1, 1}, 8, 0, std::nullopt), 2,
                  audio_sector::CountTooLarge{"N_Packets", 8}},
        WriteCase{"eight_frame_starts", with_packets({1}, 1, 8, std::nullopt), 2,
                  audio_sector::CountTooLarge{"N_Frame_Starts", 8}},
        WriteCase{"n_sectors_32", with_packets({1}, 1, 1, DstFrameInfo{false, 32, false, false}), 0,
                  audio_sector::NSectorsOutOfRange{32}}),
    [](const testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST(AudioSector, PlainSectorPacketsStartAfterThreeByteFrameInfos) {
  AudioSectorHeader h = with_packets({24, 100}, 2, 1, std::nullopt);
  auto offsets = audio_packet_offsets(h, 2);
  ASSERT_EQ(offsets.size(), 2u);
  // 1 byte, two packet infos of 2 bytes and one frame info of 3 make 8; the second packet follows
  // at 8 + 24 = 32.
  EXPECT_EQ(offsets[0], (PacketOffset{8, 24}));
  EXPECT_EQ(offsets[1], (PacketOffset{32, 100}));
}

TEST(AudioSector, ErrorTexts) {
  EXPECT_EQ(AudioSectorError(audio_sector::DstCodedContradicts{true, 2}).text(),
            "DST_Coded=true contradicts Frame_Format=2 - the file says both, and they cannot both be true");
  EXPECT_EQ(AudioSectorError(audio_sector::ReservedNotZero{"Packet_Info.Reserved"}).text(),
            "reserved field Packet_Info.Reserved was not zero (refusing to guess)");
  EXPECT_EQ(AudioSectorError(audio_sector::BitsOverrun{20, 16}).text(), "audio header read past end of sector: need 20 bits, have 16");
  EXPECT_EQ(AudioSectorError(audio_sector::PacketCountMismatch{2, 1}).text(),
            "audio sector header declares 2 packet(s) but 1 payload(s) were given");
  EXPECT_EQ(AudioSectorError(audio_sector::SectorOverfull{5, 2055}).text(),
            "header (5 bytes) + packets (2055 bytes) exceed the 2048-byte sector");
}

TEST(AudioSector, TimeCodeOfFrameCounts) {
  EXPECT_EQ(time_code_from_frames(0), (TimeCode{0, 0, 0}));
  // There are 75 frames in a second and 4500 in a minute, so this is 1 minute, 3 seconds and 7
  // frames.
  EXPECT_EQ(time_code_from_frames(4500 + 75 * 3 + 7), (TimeCode{1, 3, 7}));
  EXPECT_EQ(time_code_from_frames(1'151'999), (TimeCode{255, 59, 74}));
  // 256 minutes of 4500 frames no longer fit the one-byte minute field, so the result is empty and
  // does not wrap to 0.
  EXPECT_EQ(time_code_from_frames(1'152'000), std::nullopt);
}

}  // namespace
}  // namespace sacd::audio

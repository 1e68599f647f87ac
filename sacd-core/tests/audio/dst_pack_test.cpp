/*
 * Packs DST frames into audio sectors and checks the result by parsing the sectors again, by
 * running an external Python demultiplexer over them, and by the exact error of each refusal.
 * Control follows one path: start_dst_area validates the tracks, step and channel count,
 * pack_dst_area takes one frame per call, pause frames included, and finish_dst_area writes out
 * what is left and returns the PackedArea. pack_in_memory wraps these calls; tests that need a
 * failure at a given call, or another sink, make them directly. The sink belongs to the caller and
 * must outlive the packer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>

#include "dst_area_fixture.h"
#include "sacd/audio/area_encode.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::audio {
namespace {

using namespace testing_dst;
namespace ts = velnomar::testsupport;

// Makes one frame per size and fills each with its own byte value, counting up from fill: three
// sizes give 0x5C, 0x5D and 0x5E. The value wraps after 0xFF.
std::vector<Bytes> frames_of_sizes(std::initializer_list<std::size_t> sizes, std::uint8_t fill = 0x5C) {
  std::vector<Bytes> out;
  std::uint8_t v = fill;
  for (auto n : sizes) out.push_back(Bytes(n, v++));
  return out;
}

// Parses sector s from the packed bytes, so checks rest on what was written. s must lie below the
// sector count, as subspan does not check the range.
AudioSectorHeader sector_at(const Bytes& sectors, std::size_t s) {
  return parse_audio_sector(ByteView(sectors).subspan(s * SECTOR_BYTES, SECTOR_BYTES), 0).value();
}

// The packed bytes of a three-track area with pauses, read back by an
// independent demultiplexer written from the sector format alone; it also checks
// that no sector was opened while the one before it still had room, and measures
// Max_Byte_Rate from the frame start sectors it found.
TEST(DstAreaPacking, IndependentDemultiplexerReassemblesEveryFrame) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not on PATH; the demultiplexer oracle cannot run");
  const std::string oracle = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/audio/demux_oracle.py";
  // The same list is passed to the oracle as text below, so the two must change together. It holds
  // 430 + 250 + 375 = 1055 frames.
  const std::vector<TrackFrames> tracks{{30, 400}, {0, 250}, {75, 300}};
  for (const std::uint8_t channels : std::initializer_list<std::uint8_t>{2, 5, 6}) {
    SCOPED_TRACE(int(channels));
    std::mt19937 rng(channels * 77u);
    const auto frames = realistic_frames(rng, tracks, channels);
    auto packed = pack_in_memory(frames, tracks, 10, channels);
    ASSERT_TRUE(packed) << packed.error().text();

    ts::TempDir dir;
    ts::write_file(dir.file("area.bin"), std::string(packed->sectors.begin(), packed->sectors.end()));
    // frames.bin holds each frame behind its length as four bytes, highest first: a frame of 300
    // bytes starts with 00 00 01 2C.
    std::string framed;
    for (const Bytes& f : frames) {
      const std::uint32_t n = std::uint32_t(f.size());
      framed += char(n >> 24), framed += char(n >> 16), framed += char(n >> 8), framed += char(n);
      framed.append(f.begin(), f.end());
    }
    ts::write_file(dir.file("frames.bin"), framed);
    auto run = ts::run({"python3", oracle, dir.file("area.bin"), dir.file("frames.bin"), std::to_string(channels),
                        "30:400,0:250,75:300"});
    ASSERT_EQ(run.exit_code, 0) << run.err;

    std::istringstream out(run.out);
    std::string word;
    std::uint64_t sectors = 0;
    std::uint64_t max_byte_rate = 0;
    std::vector<std::uint32_t> starts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found_tracks;
    // Reads keywords, each followed by its numbers: starts by one per frame, track by a pair. Text
    // in place of a number puts the stream in a failed state and ends the loop.
    while (out >> word) {
      if (word == "sectors") {
        out >> sectors;
      } else if (word == "starts") {
        for (std::size_t i = 0; i < frames.size(); ++i) out >> starts.emplace_back();
      } else if (word == "track") {
        auto& t = found_tracks.emplace_back();
        out >> t.first >> t.second;
      } else if (word == "max_byte_rate") {
        out >> max_byte_rate;
      }
    }
    EXPECT_EQ(sectors, packed->area.audio_sectors);
    EXPECT_EQ(max_byte_rate, packed->area.max_byte_rate);
    // Keeps the comparison above from passing with 0 on both sides.
    EXPECT_GT(max_byte_rate, 0u);
    EXPECT_EQ(starts, frame_start_sectors(packed->sectors));
    ASSERT_EQ(found_tracks.size(), tracks.size());
    ASSERT_EQ(packed->area.tracks.size(), tracks.size());
    std::uint32_t first_frame = 0;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
      const TrackPlacement& p = packed->area.tracks[k];
      EXPECT_EQ(p.start_sector, found_tracks[k].first) << k;
      EXPECT_EQ(p.length_sectors, found_tracks[k].second) << k;
      // first_frame becomes the index of the track's first audio frame within the whole area,
      // counting pauses: 30, then 430 + 0 = 430, then 680 + 75 = 755. At 75 frames a second, 755
      // is Time_Code 0:10:05. The pause is added before the check and the audio after it; the
      // duration counts audio alone.
      first_frame += tracks[k].pause;
      EXPECT_EQ(p.start_time_code, *time_code_from_frames(first_frame));
      EXPECT_EQ(p.time_codes, std::vector<TimeCode>{p.start_time_code});
      EXPECT_EQ(p.duration_time_code, *time_code_from_frames(tracks[k].audio));
      first_frame += tracks[k].audio;
    }
    // The first track's pause comes before its start sector.
    EXPECT_GT(packed->area.tracks[0].start_sector, 0u);
    EXPECT_EQ(packed->area.channels, channels);
    EXPECT_EQ(packed->area.frame_format, 0);
    EXPECT_EQ(packed->area.main_step_size, 10);
  }
}

// A header for one packet and one frame start takes 7 bytes, which leaves 2048 - 7 = 2041 for the
// frame. One byte more and the frame goes on in a second sector.
TEST(DstAreaPacking, FirstFrameFitsOneSectorUpTo2041Bytes) {
  const std::vector<TrackFrames> one{{0, 1}};
  auto fits = pack_in_memory(frames_of_sizes({2041}), one, 10, 2);
  ASSERT_TRUE(fits) << fits.error().text();
  EXPECT_EQ(fits->area.audio_sectors, 1u);
  auto h = sector_at(fits->sectors, 0);
  EXPECT_EQ(audio_header_byte_len(h.packets.size(), h.frames.size(), 0), 7u);
  EXPECT_EQ(h.frames[0].dst->n_sectors, 1);

  auto spills = pack_in_memory(frames_of_sizes({2042}), one, 10, 2);
  ASSERT_TRUE(spills) << spills.error().text();
  EXPECT_EQ(spills->area.audio_sectors, 2u);
  // The number of sectors stands in the header where the frame starts, so that header depends on
  // how far the frame will reach.
  EXPECT_EQ(sector_at(spills->sectors, 0).frames[0].dst->n_sectors, 2);
  auto second = sector_at(spills->sectors, 1);
  ASSERT_EQ(second.packets.size(), 1u);
  // The continuation packet carries the one byte left over, 2042 - 2041, and is not marked as a
  // frame start.
  EXPECT_EQ(second.packets[0], (PacketInfo{1, DataType::Audio, false}));
  EXPECT_EQ(spills->area.tracks[0].length_sectors, 2u);
}

TEST(DstAreaPacking, TrackStartOpensAFreshSectorLeavingTheOldOneZeroStuffed) {
  // Track 0 is one 100-byte frame; track 1 starts with no pause yet gets a new sector.
  const std::vector<TrackFrames> tracks{{0, 1}, {0, 2}};
  auto packed = pack_in_memory(frames_of_sizes({100, 100, 100}), tracks, 10, 2);
  ASSERT_TRUE(packed) << packed.error().text();
  // All 300 bytes would fit in one sector, so the second exists only because of the track
  // boundary.
  EXPECT_EQ(packed->area.audio_sectors, 2u);
  auto s0 = sector_at(packed->sectors, 0);
  ASSERT_EQ(s0.packets.size(), 1u);  // no padding packet
  EXPECT_EQ(s0.packets[0].data_type, DataType::Audio);
  auto s1 = sector_at(packed->sectors, 1);
  EXPECT_EQ(s1.packets.size(), 2u);
  EXPECT_EQ(s1.frames[0].time_code, (TimeCode{0, 0, 1}));
  // The same frame closed track 0's length and opened track 1.
  EXPECT_EQ(packed->area.tracks[0].start_sector, 0u);
  EXPECT_EQ(packed->area.tracks[0].length_sectors, 1u);
  EXPECT_EQ(packed->area.tracks[1].start_sector, 1u);
  EXPECT_EQ(packed->area.tracks[1].length_sectors, 1u);
}

TEST(DstAreaPacking, NeverAnEighthPacketOrFrameStart) {
  const std::vector<TrackFrames> one{{0, 50}};
  // Seven of these frames take 35 bytes, so the packet limit closes a sector long before its space
  // runs out.
  std::vector<Bytes> frames(50, Bytes(5, 0x33));
  auto packed = pack_in_memory(frames, one, 10, 2);
  ASSERT_TRUE(packed) << packed.error().text();
  EXPECT_EQ(packed->area.audio_sectors, 8u);  // 7 frames per sector, 50 frames
  for (std::size_t s = 0; s < 8; ++s) {
    auto h = sector_at(packed->sectors, s);
    EXPECT_EQ(h.packets.size(), s < 7 ? 7u : 1u);
    EXPECT_EQ(h.frames.size(), h.packets.size());
  }
  // Long frames: a sector holding a frame's tail and six short frames takes no eighth packet.
  std::vector<Bytes> mixed = frames_of_sizes({3000, 5, 5, 5, 5, 5, 5, 5, 5});
  const std::vector<TrackFrames> nine{{0, 9}};
  // Sector 0 takes 2041 of the 3000 bytes. Sector 1 gets the other 959 and six short frames, which
  // makes 7 packets but only 6 frame starts; the last two short frames go to sector 2.
  auto p2 = pack_in_memory(mixed, nine, 10, 2);
  ASSERT_TRUE(p2) << p2.error().text();
  auto s1 = sector_at(p2->sectors, 1);
  EXPECT_EQ(s1.packets.size(), 7u);
  EXPECT_EQ(s1.frames.size(), 6u);
  EXPECT_EQ(sector_at(p2->sectors, 2).packets.size(), 2u);
}

// The largest frame allowed is 9409 bytes for 2 channels, 23521 for 5 and 28225 for 6. The error
// names the frame's index, its size and the limit.
TEST(DstAreaPacking, FrameSizeCeilingIsChannelsTimesPlaneSizePlusOne) {
  for (const std::uint8_t channels : std::initializer_list<std::uint8_t>{2, 5, 6}) {
    const std::size_t ceiling = std::size_t{channels} * 4704 + 1;
    const std::vector<TrackFrames> one{{0, 1}};
    auto ok = pack_in_memory(std::vector<Bytes>{Bytes(ceiling, 1)}, one, 10, channels);
    EXPECT_TRUE(ok) << ok.error().text();
    auto big = pack_in_memory(std::vector<Bytes>{Bytes(ceiling + 1, 1)}, one, 10, channels);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), AreaEncodeError(area_encode::FrameTooLarge{0, ceiling + 1, ceiling}));
  }
}

// The limit of 1873920 equals 183 sectors at 10240 each across sixteen frame starts. From the
// first start to the last lie 15 x 28224 = 423360 bytes, which need more than 206 sectors of 2048.
TEST(DstAreaPacking, PlainSizedSixChannelFramesExceedTheByteRate) {
  const std::vector<TrackFrames> sixteen{{0, 16}};
  std::vector<Bytes> plain(16, Bytes(6 * 4704, 0x69));
  auto fast = pack_in_memory(plain, sixteen, 10, 6);
  ASSERT_FALSE(fast);
  const auto* e = fast.error().get_if<area_encode::ByteRateExceeded>();
  ASSERT_NE(e, nullptr) << fast.error().text();
  EXPECT_EQ(e->max, 1'873'920u);
  EXPECT_GT(e->rate, 1'873'920u);
  EXPECT_EQ(e->rate % 10'240, 0u);

  // Fifteen of them never fill the window: Max_Byte_Rate stays 0.
  const std::vector<TrackFrames> fifteen{{0, 15}};
  auto short_area = pack_in_memory(std::vector<Bytes>(15, Bytes(6 * 4704, 0x69)), fifteen, 10, 6);
  ASSERT_TRUE(short_area) << short_area.error().text();
  EXPECT_EQ(short_area->area.max_byte_rate, 0u);
}

TEST(DstAreaPacking, MaxByteRateCountsTheSectorsSpannedBySixteenFrameStarts) {
  // Frames of 2041 bytes fill one sector each, so frame w starts in sector w and
  // a window of 16 frame starts spans 15 sectors.
  const std::vector<TrackFrames> area{{0, 40}};
  auto packed = pack_in_memory(std::vector<Bytes>(40, Bytes(2041, 7)), area, 10, 2);
  ASSERT_TRUE(packed) << packed.error().text();
  // Each sector in the window counts for 2048 bytes x 75 frames a second / 15 frame steps = 10240.
  // One sector per frame therefore gives 153600 bytes a second.
  EXPECT_EQ(packed->area.max_byte_rate, 15u * 10'240);
}

// Pause frames are part of the count, so {2, 3} wants five calls. A sixth is refused by the call
// itself, while a missing one is noticed only by finish_dst_area. The error gives the expected
// count first.
TEST(DstAreaPacking, FrameCountMustMatchTheTracks) {
  const std::vector<TrackFrames> tracks{{2, 3}};
  MemorySectorSink sink;
  auto packer = start_dst_area(sink, tracks, 10, 2);
  ASSERT_TRUE(packer);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(pack_dst_area(*packer, Bytes(40, 1)));
  EXPECT_EQ(pack_dst_area(*packer, Bytes(40, 1)).error(), AreaEncodeError(area_encode::FrameCountMismatch{5, 6}));

  MemorySectorSink sink2;
  auto short_packer = start_dst_area(sink2, tracks, 10, 2);
  ASSERT_TRUE(short_packer);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pack_dst_area(*short_packer, Bytes(40, 1)));
  EXPECT_EQ(finish_dst_area(std::move(*short_packer)).error(), AreaEncodeError(area_encode::FrameCountMismatch{5, 4}));
}

TEST(DstAreaPacking, EmptyFrameIsRefused) {
  const std::vector<TrackFrames> tracks{{0, 3}};
  MemorySectorSink sink;
  auto packer = start_dst_area(sink, tracks, 10, 2);
  ASSERT_TRUE(pack_dst_area(*packer, Bytes(10, 1)));
  // Frame indexes in errors start at 0, so 1 is the second frame.
  EXPECT_EQ(pack_dst_area(*packer, Bytes{}).error(), AreaEncodeError(area_encode::EmptyFrame{1}));
}

// One set of arguments that start_dst_area must refuse. name also becomes part of the test's name,
// so it must be unique and hold only letters, digits and underscores.
struct StartCase {
  const char* name;
  std::vector<TrackFrames> tracks;
  std::uint32_t step;
  std::uint8_t channels;
  AreaEncodeError want;
};

class DstAreaStart : public testing::TestWithParam<StartCase> {};

TEST_P(DstAreaStart, Refuses) {
  const StartCase& c = GetParam();
  MemorySectorSink sink;
  auto r = start_dst_area(sink, c.tracks, c.step, c.channels);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), c.want) << r.error().text();
}

// 256 minutes x 60 x 75 = 1152000 is the first frame number without a Time_Code, and it is refused
// both as a start and as a duration. In pause_overflow, 5 + 0xFFFFFFFF no longer fits 32 bits. The
// three pause frames of empty_second_track do not count as audio, and its error gives the track's
// index from 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DstAreaStart,
    testing::Values(
        StartCase{"one_channel", {{0, 1}}, 10, 1, area_encode::ChannelCount{1}},
        StartCase{"three_channels", {{0, 1}}, 10, 3, area_encode::ChannelCount{3}},
        StartCase{"step_zero", {{0, 1}}, 0, 2, area_encode::StepZero{}},
        StartCase{"step_not_multiple", {{0, 1}}, 15, 2, area_encode::StepNotAllowed{15}},
        StartCase{"step_above_180", {{0, 1}}, 190, 2, area_encode::StepNotAllowed{190}},
        StartCase{"no_tracks", {}, 10, 2, area_encode::NoTracks{}},
        StartCase{"empty_second_track", {{0, 5}, {3, 0}}, 10, 5, area_encode::EmptyTrack{1}},
        StartCase{"pause_overflow", {{0, 5}, {0xFFFF'FFFF, 1}}, 10, 2,
                  area_encode::Overflow{"track start (after pause) index overflow"}},
        StartCase{"start_past_255_minutes", {{1'152'000, 1}}, 10, 2,
                  area_encode::Overflow{"track start Time_Code exceeds 255 minutes"}},
        StartCase{"duration_past_255_minutes", {{0, 1'152'000}}, 10, 2,
                  area_encode::Overflow{"track duration exceeds 255 minutes"}}),
    [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// Accepts every sector and keeps none. The Time_Code test packs 1152000 frames, at most 7 to a
// sector, so a memory sink would grow past 330 MB.
class DiscardingSink final : public SectorSink {
 public:
  IoResult<void> write_sectors(ByteView) override { return {}; }
};

// Frames 0 to 1151999 take 1152000 calls. The track list promises one frame more, so the next is
// refused for its Time_Code and not for the frame count. The track's start and duration each pass
// on their own, which is why start_dst_area lets the list through.
TEST(DstAreaPacking, AcceptsTheLastTimeCodeAndRefusesTheNext) {
  // A track that starts at 255:59:74 is accepted; its second frame has no Time_Code.
  const std::vector<TrackFrames> tracks{{1'151'999, 2}};
  DiscardingSink sink;
  auto packer = start_dst_area(sink, tracks, 180, 2);
  ASSERT_TRUE(packer) << packer.error().text();
  const Bytes frame(1, 0);
  for (std::uint32_t i = 0; i < 1'152'000; ++i) ASSERT_TRUE(pack_dst_area(*packer, frame));
  EXPECT_EQ(pack_dst_area(*packer, frame).error(), AreaEncodeError(area_encode::Overflow{"frame Time_Code exceeds 255 minutes"}));
}

// Fails each write with the errno it was given, so a test can follow that error from the sink to
// the packer's caller.
class FailingSink final : public SectorSink {
 public:
  explicit FailingSink(int err) : err_(err) {}
  IoResult<void> write_sectors(ByteView) override { return std::unexpected(IoError{err_, false, IoOp::Write, "x"}); }

 private:
  int err_;
};

TEST(DstAreaPacking, SinkFailureCarriesItsIoClass) {
  const std::vector<TrackFrames> tracks{{0, 2}};
  for (auto [err, cls] : {std::pair{EACCES, IoClass::PermissionDenied}, std::pair{ENOSPC, IoClass::NoSpace},
                          std::pair{EIO, IoClass::Other}}) {
    FailingSink sink(err);
    auto packer = start_dst_area(sink, tracks, 10, 2);
    ASSERT_TRUE(packer);
    // The first sector is written when the second frame spills past it.
    ASSERT_TRUE(pack_dst_area(*packer, Bytes(2041, 1)));
    // The sink's error comes back from the pack_dst_area call that caused the write, with the
    // errno reduced to a class.
    EXPECT_EQ(pack_dst_area(*packer, Bytes(2041, 1)).error(), AreaEncodeError(area_encode::Io{cls}));
  }
}

TEST(DstAreaPacking, FileSinkWritesTheSameBytesAsMemory) {
  const std::vector<TrackFrames> tracks{{5, 120}, {0, 80}};
  std::mt19937 rng(9);
  const auto frames = realistic_frames(rng, tracks, 2);
  auto memory = pack_in_memory(frames, tracks, 10, 2);
  ASSERT_TRUE(memory);

  ts::TempDir dir;
  auto file = File::create_exclusive(dir.file("area.tmp"));
  ASSERT_TRUE(file);
  FileSectorSink sink(*file, 0, 64 * 1024);
  // The calls are made directly here because pack_in_memory brings its own memory sink.
  auto packer = start_dst_area(sink, tracks, 10, 2);
  ASSERT_TRUE(packer);
  for (const Bytes& f : frames) ASSERT_TRUE(pack_dst_area(*packer, f));
  auto area = finish_dst_area(std::move(*packer));
  ASSERT_TRUE(area);
  // finish_dst_area still hands over the last sector, so the flush has to follow it and come
  // before the file is read.
  ASSERT_TRUE(sink.flush());
  EXPECT_EQ(ts::read_file(dir.file("area.tmp")), std::string(memory->sectors.begin(), memory->sectors.end()));
  EXPECT_EQ(area->tracks, memory->area.tracks);
}

// Numbers are not all shown alike: EmptyTrack{0} reads as track 1, while frame 12 in
// TooManySectors stays 12. A count of one takes the singular. The rate 1884160 is 184 x 10240, one
// sector above the limit.
TEST(DstAreaPacking, ErrorTexts) {
  EXPECT_EQ(AreaEncodeError(area_encode::EmptyTrack{0}).text(), "track 1 has no audio in it");
  EXPECT_EQ(AreaEncodeError(area_encode::AudioShort{1, 0}).text(), "the audio ran out early: 1 frame was promised, 0 arrived");
  EXPECT_EQ(AreaEncodeError(area_encode::AudioShort{3, 2}).text(), "the audio ran out early: 3 frames were promised, 2 arrived");
  EXPECT_EQ(AreaEncodeError(area_encode::ChannelCount{1}).text(), "1 channel cannot be encoded - only 2, 5 or 6");
  EXPECT_EQ(AreaEncodeError(area_encode::ChannelCount{3}).text(), "3 channels cannot be encoded - only 2, 5 or 6");
  EXPECT_EQ(AreaEncodeError(area_encode::TooManySectors{7, 12, 8}).text(), "DST frame 12 spans 8 sectors, max 7");
  EXPECT_EQ(AreaEncodeError(area_encode::Io{IoClass::Truncated}).text(), "the file is truncated");
  EXPECT_EQ(AreaEncodeError(area_encode::Io{IoClass::Other}).text(), "the file could not be read");
  EXPECT_EQ(AreaEncodeError(area_encode::Overflow{"sector index"}).text(), "overflow: sector index");
  EXPECT_EQ(AreaEncodeError(area_encode::SelfCheck{"recovered frame count mismatch"}).text(), "self-check: recovered frame count mismatch");
  EXPECT_EQ(AreaEncodeError(area_encode::ByteRateExceeded{1884160, 1873920}).text(),
            "the DST audio is faster than the disc may carry: 1884160 against the maximum 1873920");
  EXPECT_EQ(AreaEncodeError(area_encode::SectorHeader{audio_sector::NoPackets{0}}).text(), "N_Packets 0 below the spec minimum of 1");
}

}  // namespace
}  // namespace sacd::audio

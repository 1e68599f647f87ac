// The self-check's audio comparison over audio sectors written here: plain and
// DST areas laid out by the packers or by hand, each compared with a source of
// frames, the faults it must find named by their exact texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "dst/parallel.h"
#include "sacd/audio/area_encode.h"
#include "sacd/audio/plain_dsd.h"
#include "sacd/audio/sector.h"
#include "velnomar/build/self_check.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace au = sacd::audio;
namespace ts = velnomar::testsupport;
using velnomar::build::BuildError;
using velnomar::build::BuildResult;
using velnomar::build::SourceFrameFn;
using sacd::Bytes;

// One packet of a hand-made sector.
struct Packet {
  au::DataType type = au::DataType::Audio;
  // A packet that starts a frame also gets a frame info entry in its sector; a packet that carries
  // a frame on gets none.
  bool start = false;
  Bytes payload;
  std::uint8_t n_sectors = 1;  // DST Frame_Info only
};

// Writes each inner list as one sector.
Bytes hand_sectors(const std::vector<std::vector<Packet>>& layout, std::uint8_t format) {
  // Format 0 is laid out as DST, other values as plain DSD. The helper throws where the sector
  // writer refuses a layout, since a gtest ASSERT cannot be used in a function that returns a
  // value.
  Bytes out;
  for (const auto& sector : layout) {
    std::vector<au::PacketInfo> packets;
    std::vector<au::FrameInfo> frames;
    // Views into the packets of `layout`, which outlives the write, so the payloads are not copied
    // first.
    std::vector<sacd::ByteView> payloads;
    for (const Packet& p : sector) {
      packets.push_back({static_cast<std::uint16_t>(p.payload.size()), p.type, p.start});
      if (p.start) {
        au::FrameInfo info;
        // Plain frames keep the default info, so the sector count of a packet matters in format 0
        // only.
        if (format == 0) info.dst = au::DstFrameInfo{false, p.n_sectors, false, false};
        frames.push_back(info);
      }
      payloads.push_back(p.payload);
    }
    // A fresh zeroed buffer for each sector, so nothing of the sector before can show through in
    // this one.
    std::array<std::uint8_t, au::SECTOR_BYTES> bytes{};
    auto r = au::write_audio_sector_into(packets, frames, format == 0, payloads, format, bytes);
    if (!r) throw std::runtime_error("hand sector: " + r.error().text());
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

Bytes filled(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// A source handing out `frames` in order, then the end.
SourceFrameFn list_source(std::vector<Bytes> frames) {
  // The list and the position are held by shared pointers, so copies of the returned function go
  // on from one common position instead of each starting again at the first frame. Past the end,
  // each further call gives an empty optional again.
  auto shared = std::make_shared<std::vector<Bytes>>(std::move(frames));
  auto next = std::make_shared<std::size_t>(0);
  return [shared, next]() -> BuildResult<std::optional<Bytes>> {
    if (*next >= shared->size()) return std::optional<Bytes>{};
    return std::optional<Bytes>{(*shared)[(*next)++]};
  };
}

// What one comparison gave: its result, and the (done, total) pairs of the progress calls in the
// order they came.
struct Outcome {
  BuildResult<void> result;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

// Writes the sectors to a temporary image and runs the real comparison over them. `length`
// replaces the span's length in bytes; 0 stands for the true size of `sectors`, so a span of no
// bytes cannot be asked for through it alone.
Outcome compare(const Bytes& sectors, std::uint8_t format, std::uint8_t channels, std::vector<Bytes> frames,
                std::uint32_t threads = 2, bool cancel_after_first_report = false, std::uint64_t length = 0) {
  ts::TempDir dir;
  const std::string image = dir.file("audio.bin");
  // Two sectors of something else first, so that offsets inside the image count.
  Bytes file(2 * au::SECTOR_BYTES + sectors.size(), 0x55);
  // An empty vector may have a null data pointer, which memcpy must not be given even for a length
  // of 0.
  if (!sectors.empty()) std::memcpy(file.data() + 2 * au::SECTOR_BYTES, sectors.data(), sectors.size());
  ts::write_file(image, std::string(file.begin(), file.end()));
  std::atomic<bool> cancel{false};
  Outcome out{{}, {}};
  velnomar::build::AudioCompareRun run{.cancel = cancel,
                                       .progress = [&](std::uint64_t d, std::uint64_t t) {
                                         // Runs inside compare_area_audio: the flag set here is
                                         // the one the comparison was handed, so a test can cancel
                                         // at an exact point, the first report, without timing.
                                         out.progress.emplace_back(d, t);
                                         if (cancel_after_first_report) cancel = true;
                                       },
                                       .threads = threads,
                                       .frames_total = 99};
  // The span starts past the two filler sectors, at byte 4096. A comparison that read from the
  // start of the file would meet 0x55 bytes instead of the area.
  const sacd::region::SourceSpan span{2 * au::SECTOR_BYTES, length ? length : sectors.size(), sacd::SpanKind::TrackArea};
  out.result = velnomar::build::compare_area_audio(run, image, span, format, channels, list_source(std::move(frames)));
  return out;
}

// Turns an outcome into one string for the tables. An error of another kind comes out in its debug
// form, so a mismatch shows what really happened.
std::string failure(const Outcome& o) {
  if (o.result) return "passed";
  const auto* rb = o.result.error().get_if<velnomar::build::build_error::ReadBackFailed>();
  return rb ? std::string(rb->what) : o.result.error().debug();
}

std::vector<Bytes> random_plain_frames(std::uint32_t n) {
  // A frame is 1/75 second, 4704 bytes a channel. The extra 0.02 s is one and a half frames, so
  // that rounding in the generator cannot leave the last frame short: for 7 frames about 39984
  // bytes a channel are asked for and 32928 used.
  const auto audio = velnomar::testkit::random_dsd_seconds(2, n / 75.0 + 0.02, 7);
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < n; ++k) {
    au::ChannelPlanes planes;
    planes.channels = 2;
    for (std::uint32_t c = 0; c < 2; ++c)
      planes.planes.emplace_back(audio.planes[c].begin() + k * 4704, audio.planes[c].begin() + (k + 1) * 4704);
    frames.push_back(*au::interleave_planes(planes, 2));
  }
  return frames;
}

// Each row pairs an area with a source and the exact outcome. The rows cover audio that differs,
// too few or too many frames on either side, packets that are not audio, and areas that cannot be
// taken apart into frames.
TEST(SelfCheckAudio, PlainAreaTable) {
  const std::vector<Bytes> frames = random_plain_frames(7);  // two whole groups and a short one
  const auto packed = velnomar::testkit::assemble_plain_sectors(frames, 2);
  ASSERT_TRUE(packed) << packed.error();
  const Bytes a(100, 0x11), b(100, 0x22);

  struct Case {
    const char* name;
    Bytes sectors;
    std::vector<Bytes> source;
    std::string want;
    // Stays 0 except in the row that gives 2047, one byte less than a sector.
    std::uint64_t length = 0;
  };
  Bytes flipped = *packed;
  flipped[3 * au::SECTOR_BYTES + 700] ^= 0x01;  // inside an audio packet
  std::vector<Bytes> short_source(frames.begin(), frames.end() - 1);
  // The surplus frame is a copy of the first, put at the end, so the seven before it still match
  // and only the count is wrong.
  std::vector<Bytes> long_source = frames;
  long_source.push_back(frames.front());
  const std::vector<Case> cases = {
      {"packed frames, each over several sectors", *packed, frames, "passed"},
      {"a flipped byte", flipped, frames, "assembled audio does not match the source DSD"},
      {"a source frame fewer", *packed, short_source, "assembled disc has more audio frames than source"},
      {"a source frame more", *packed, long_source, "assembled disc has fewer audio frames than source"},
      {"padding between the packets of one frame",
       hand_sectors({{{au::DataType::Audio, true, filled(50, 1)}, {au::DataType::Padding, false, filled(30, 0)},
                      {au::DataType::Audio, false, filled(50, 2)}},
                     {{au::DataType::Supplementary, false, filled(20, 9)}, {au::DataType::Audio, false, filled(40, 3)},
                      {au::DataType::Audio, true, b}}},
                    2),
       {[] {
          // The first frame as it must be put together: 50 + 50 + 40 = 140 bytes. The padding and
          // supplementary payloads are left out, and the frame runs on into the second sector
          // until the packet that starts `b`.
          Bytes f = filled(50, 1);
          f.insert(f.end(), 50, 2);
          f.insert(f.end(), 40, 3);
          return f;
        }(),
        b},
       "passed"},
      {"audio before the first frame start",
       hand_sectors({{{au::DataType::Audio, false, a}, {au::DataType::Audio, true, b}}}, 2), {a, b},
       "assembled audio area did not demux"},
      {"only padding, no source frame", hand_sectors({{{au::DataType::Padding, false, filled(10, 0)}}}, 2), {}, "passed"},
      {"only padding, a source frame", hand_sectors({{{au::DataType::Padding, false, filled(10, 0)}}}, 2), {a},
       "assembled disc has fewer audio frames than source"},
      {"a length that is not whole sectors", *packed, frames, "assembled audio area did not demux", 2047},
      {"a sector that does not parse", Bytes(au::SECTOR_BYTES, 0xFF), {a}, "assembled audio area did not demux"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(compare(c.sectors, 2, 2, c.source, 2, false, c.length)), c.want) << c.name;
  }
}

// One DST frame, coded once and repeated: the frames are independent.
struct DstArea {
  // `source` holds the DSD that the coded frames in `sectors` must decode to, one entry a frame.
  Bytes sectors;
  std::vector<Bytes> source;
};
DstArea dst_area(std::uint32_t frames, std::uint8_t channels) {
  const auto audio = velnomar::testkit::generate_dsd_frames(channels, 1, {});
  au::ChannelPlanes planes;
  planes.channels = channels;
  for (std::uint8_t c = 0; c < channels; ++c) planes.planes.push_back(audio.planes[c]);
  std::vector<au::ChannelPlanes> one = {planes};
  // Coding a single frame keeps areas of thousands of frames cheap to make; only the packing is
  // repeated.
  auto coded = dst::encode_frames_parallel(one, 1, nullptr, dst::CompressionLevel::Turbo, nullptr);
  if (!coded || !(*coded)[0]) throw std::runtime_error("DST encode");
  const Bytes frame = *(*coded)[0];
  au::MemorySectorSink sink;
  // A single track that starts at frame 0 and covers the whole area.
  std::vector<au::TrackFrames> tracks = {{0, frames}};
  auto packer = au::start_dst_area(sink, tracks, *au::access_list_step(frames), channels);
  if (!packer) throw std::runtime_error("packer");
  for (std::uint32_t k = 0; k < frames; ++k) {
    if (!au::pack_dst_area(*packer, frame)) throw std::runtime_error("pack");
  }
  // The area is finished before the sink's bytes are moved out below; taken earlier, they would be
  // those of an area not yet closed.
  if (!au::finish_dst_area(std::move(*packer))) throw std::runtime_error("finish");
  // The source is made from the original planes, not by decoding, so a comparison that passes
  // proves the coding and decoding round trip too.
  return {std::move(sink.bytes), std::vector<Bytes>(frames, *au::interleave_planes(planes, channels))};
}

TEST(SelfCheckAudio, DstBatchesOfAtMost64MiBWithProgressAfterEach) {
  // These counts fit 64 MiB divided by twice the frame size: 67108864 / (2 * 2 * 4704) = 3566.6,
  // rounded down to 3566. Five channels give 1426 and six give 1188 the same way.
  EXPECT_EQ(velnomar::build::dst_batch_frames(4, 2), 3566u);
  EXPECT_EQ(velnomar::build::dst_batch_frames(4, 5), 1426u);
  EXPECT_EQ(velnomar::build::dst_batch_frames(4, 6), 1188u);
  // The first argument is a lower bound: six channels would allow 1188 frames, but 5000 is asked
  // for and comes back.
  EXPECT_EQ(velnomar::build::dst_batch_frames(5000, 6), 5000u);

  // One frame more than a batch for 4 threads and two channels holds, so the second batch has a
  // single frame.
  const DstArea area = dst_area(3567, 2);
  const Outcome ok = compare(area.sectors, 0, 2, area.source, 4);
  ASSERT_TRUE(ok.result) << failure(ok);
  // Every frame counts twice (read, decoded); the last call closes the area.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {{2 * 3566, 99}, {2 * 3567, 99}, {2 * 3567, 99}};
  // The pairs are 7132, 7134 and 7134 against 99. The total is the caller's frames_total handed
  // through unchanged, which is why the done count may pass it.
  EXPECT_EQ(ok.progress, want);

  std::vector<Bytes> other = area.source;
  // Frames 0 to 3565 fill the first batch, so index 3566 is found only if the short last batch is
  // compared as well.
  other[3566][5] ^= 0x10;  // the frame of the second batch
  EXPECT_EQ(failure(compare(area.sectors, 0, 2, other, 4)), "assembled audio does not match the source DSD");

  const Outcome cancelled = compare(area.sectors, 0, 2, area.source, 4, true);
  ASSERT_FALSE(cancelled.result);
  EXPECT_TRUE(cancelled.result.error().get_if<velnomar::build::build_error::BuildCancelled>());
  // The cancel set during the first report stops the run before the second batch reports.
  EXPECT_EQ(cancelled.progress.size(), 1u);
}

TEST(SelfCheckAudio, DstFaults) {
  const DstArea area = dst_area(4, 2);
  Bytes garbled = area.sectors;
  // The first frame's coded bytes start after the sector header; spoil them all.
  for (std::size_t i = 40; i < au::SECTOR_BYTES; ++i) garbled[i] = 0xFF;
  const std::string decode = failure(compare(garbled, 0, 2, area.source));
  // Spoilt coded data may be refused by the decoder or decode to other audio; which of the two
  // happens is not fixed here, so either text will do.
  EXPECT_TRUE(decode == "self-check could not decode an assembled DST frame" ||
              decode == "assembled audio does not match the source DSD")
      << decode;
  // A frame over more sectors than two channels allow.
  const Bytes wide = hand_sectors({{{au::DataType::Audio, true, filled(10, 1), 8}}}, 0);
  EXPECT_EQ(failure(compare(wide, 0, 2, {filled(10, 1)})), "assembled audio area did not demux");
}

TEST(SelfCheckAudio, PlainCancelAt4096Frames) {
  // One small frame a sector: 4097 frames, cancelled at the 4096th.
  std::vector<std::vector<Packet>> layout;
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < 4097; ++k) {
    // The value wraps at 256, so frame 256 holds zeros like frame 0. At 16 bytes, the frames also
    // show that the plain comparison takes a frame's size from its packets.
    Bytes f(16, static_cast<std::uint8_t>(k));
    layout.push_back({{au::DataType::Audio, true, f}});
    frames.push_back(f);
  }
  const Outcome o = compare(hand_sectors(layout, 2), 2, 2, frames, 1, true);
  ASSERT_FALSE(o.result);
  EXPECT_TRUE(o.result.error().get_if<velnomar::build::build_error::BuildCancelled>()) << o.result.error().debug();
  ASSERT_EQ(o.progress.size(), 1u);
  // Plain frames count once each in the progress, unlike DST frames, which count when read and
  // again when decoded.
  EXPECT_EQ(o.progress[0].first, 4096u);
}

}  // namespace

namespace {

// Areas of different channel counts compared in one run, so that their frames
// go through the same decode workers one after the other.
std::vector<std::string> compare_in_one_run(const std::vector<DstArea>& areas, std::uint32_t threads) {
  ts::TempDir dir;
  std::atomic<bool> cancel{false};
  // One run object for all the areas, made outside the loop: with a new one for each area, nothing
  // could carry over from one width to the next.
  velnomar::build::AudioCompareRun run{.cancel = cancel, .progress = {}, .threads = threads, .frames_total = 99};
  std::vector<std::string> outcomes;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::string image = dir.file("area" + std::to_string(i) + ".bin");
    ts::write_file(image, std::string(areas[i].sectors.begin(), areas[i].sectors.end()));
    const sacd::region::SourceSpan span{0, areas[i].sectors.size(), sacd::SpanKind::TrackArea};
    // The channel count comes from the size of the first source frame, 28224 / 4704 = 6 for
    // instance, so each area needs at least one frame.
    const BuildResult<void> r =
        velnomar::build::compare_area_audio(run, image, span, 0, static_cast<std::uint8_t>(areas[i].source[0].size() / 4704),
                                            list_source(areas[i].source));
    // A failed area does not end the loop; the outcomes keep one entry for each area, in order.
    outcomes.push_back(r ? "passed" : failure(Outcome{r, {}}));
  }
  return outcomes;
}

}  // namespace

TEST(SelfCheckAudio, DstAreasOfDifferentWidthsShareTheWorkers) {
  const DstArea stereo = dst_area(20, 2);
  const DstArea six = dst_area(20, 6);
  // Only the source of the copy is altered. Its sectors stay good, so the difference must be found
  // by comparing, not by a decoding error.
  DstArea six_spoilt = six;
  six_spoilt.source[13][4704 * 6 - 1] ^= 0x01;  // the last byte of the last channel
  DstArea stereo_spoilt = stereo;
  // The very first byte after a wider area, where something left over from the six-channel frames
  // would be most likely to matter.
  stereo_spoilt.source[0][0] ^= 0x80;
  const std::string differs = "assembled audio does not match the source DSD";
  struct Case {
    const char* name;
    std::vector<DstArea> areas;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"2, 6 and 2 channels", {stereo, six, stereo}, {"passed", "passed", "passed"}},
      {"a wider area's last byte differs", {stereo, six_spoilt}, {"passed", differs}},
      {"a narrower area after a wider one", {six, stereo_spoilt}, {"passed", differs}},
  };
  for (const Case& c : cases) {
    // With one thread the areas cannot be spread over several workers; with three, the frames can
    // be shared out. The outcome must not depend on it.
    for (std::uint32_t threads : {1u, 3u}) EXPECT_EQ(compare_in_one_run(c.areas, threads), c.want) << c.name << " " << threads;
  }
}

// Plain-DSD area packing: the 14-sector groups, the short last group and the
// filler sector read sector by sector; the source's failures, cancellation and
// progress.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "velnomar/audio_source/plain_area.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::audio_source;
using sacd::Bytes;
using sacd::ByteView;
using velnomar::build::BuildError;
using velnomar::build::BuildProgressEvent;
using velnomar::build::progress::Encoding;

// Frames made on the fly: frame i's bytes depend on i, so that a frame out of
// place shows. `on_frame` runs as each frame is handed out.
class CountingSource final : public FrameSource {
 public:
  explicit CountingSource(std::uint32_t frames) : frames_(frames) {}
  velnomar::build::BuildResult<std::optional<ChannelPlanes>> next_frame() override {
    // The failure is checked before the end and before given_ moves, so a source that has failed
    // fails again on each further call. fail_at counts from 0: with 4, frames 0 to 3 come out and
    // the fifth request fails.
    if (fail_at && given_ == *fail_at) return std::unexpected(BuildError(velnomar::build::build_error::TrackNotStereo{0, 3}));
    if (given_ == frames_) return std::optional<ChannelPlanes>{};
    // The hook gets the index before given_ goes up, so on_frame(1) means that the second frame is
    // being handed out.
    if (on_frame) on_frame(given_);
    ChannelPlanes f = silent_stereo_frame();
    for (std::size_t j = 0; j < FRAME_BYTES_PER_CHANNEL; ++j) {
      // The casts wrap modulo 256. Frame 1 starts 7, 8, 9 in plane 0 and 13, 16, 19 in plane 1, so
      // swapped channels show as well as swapped frames.
      f.planes[0][j] = static_cast<std::uint8_t>(given_ * 7 + j);
      f.planes[1][j] = static_cast<std::uint8_t>(given_ * 13 + j * 3);
    }
    ++given_;
    return std::optional<ChannelPlanes>{std::move(f)};
  }
  // Recomputes frame i from the same two formulas as next_frame, plane 0 on the even bytes and
  // plane 1 on the odd ones. Change both places together, or the packed bytes no longer match.
  Bytes interleaved(std::uint32_t i) const {
    Bytes out(PLAIN_FRAME_BYTES);
    for (std::size_t j = 0; j < FRAME_BYTES_PER_CHANNEL; ++j) {
      out[2 * j] = static_cast<std::uint8_t>(i * 7 + j);
      out[2 * j + 1] = static_cast<std::uint8_t>(i * 13 + j * 3);
    }
    return out;
  }
  std::function<void(std::uint32_t)> on_frame;
  std::optional<std::uint32_t> fail_at;

 private:
  std::uint32_t frames_;
  std::uint32_t given_ = 0;
};

// Holds what one run leaves behind. Sink, events and counter add up over calls, so each run takes
// a fresh Packing.
struct Packing {
  std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> shared{0};
  std::vector<BuildProgressEvent> events;
  MemorySectorSink sink;
  // `ends` holds the running frame count at the end of each track, not track lengths: {3, 7} is a
  // track of 3 frames and one of 4.
  velnomar::build::BuildResult<std::uint32_t> pack(FrameSource& source, std::uint32_t total,
                                               std::vector<std::uint64_t> ends) {
    ProgressFrameSource p{source, cancel, std::move(ends),
                          [this](const BuildProgressEvent& e) { events.push_back(e); }, total, &shared};
    return pack_plain_area(p, total, sink);
  }
};

TEST(PlainArea, GroupsSectorBySector) {
  struct Case {
    std::uint32_t frames, sectors;
  };
  // Three frames fill a group of 14 sectors. One frame over takes 5 sectors, two take 10, and a
  // count that divides by 3 takes one filler sector: 4 frames give 14 + 5 = 19, 6 give 28 + 1 =
  // 29.
  for (const Case c : {Case{1, 5}, Case{2, 10}, Case{3, 15}, Case{4, 19}, Case{6, 29}, Case{7, 33}}) {
    SCOPED_TRACE(c.frames);
    CountingSource source(c.frames);
    Packing run;
    ASSERT_EQ(run.pack(source, c.frames, {c.frames}).value(), c.sectors);
    ASSERT_EQ(run.sink.bytes.size(), std::size_t{c.sectors} * SECTOR_BYTES);
    Bytes joined;
    std::vector<std::uint32_t> sd_lengths;
    std::vector<TimeCode> starts;
    for (std::uint32_t s = 0; s < c.sectors; ++s) {
      const auto h = parse_audio_sector(ByteView(run.sink.bytes).subspan(std::size_t{s} * SECTOR_BYTES, SECTOR_BYTES), 2);
      ASSERT_TRUE(h.has_value()) << s;
      ASSERT_EQ(h->packets[0].data_type, DataType::Supplementary);
      EXPECT_FALSE(h->dst_coded);
      sd_lengths.push_back(h->packets[0].packet_length);
      // The header has a Frame_Info only for packets that start a frame, so `info` moves on those
      // alone while k steps through every packet.
      std::size_t info = 0;
      for (std::size_t k = 1; k < h->packets.size(); ++k) {
        const PacketInfo& p = h->packets[k];
        if (p.frame_start) starts.push_back(h->frames[info++].time_code);
        if (p.data_type == DataType::Audio) joined.insert(joined.end(), h->payloads[k].begin(), h->payloads[k].end());
      }
      // Only an area's very last sector carries a padding packet.
      const bool last = s + 1 == c.sectors;
      EXPECT_EQ(h->packets.back().data_type == DataType::Padding, last) << s;
    }
    Bytes expected;
    for (std::uint32_t i = 0; i < c.frames; ++i) {
      const Bytes f = source.interleaved(i);
      expected.insert(expected.end(), f.begin(), f.end());
    }
    EXPECT_EQ(joined, expected);
    // Frame starts carry their frame's Time_Code; the padding packet's is FF FF FF.
    ASSERT_EQ(starts.size(), c.frames + 1);
    for (std::uint32_t i = 0; i < c.frames; ++i) EXPECT_EQ(starts[i], (TimeCode{0, 0, std::uint8_t(i)}));
    EXPECT_EQ(starts.back(), (TimeCode{0xFF, 0xFF, 0xFF}));
    if (c.frames >= 3) {
      // Each sector here carries 2016 audio bytes. With one header byte and two 2-byte packet
      // infos, 27 bytes are left for the supplementary packet. A frame start costs 3 more (24),
      // and a second audio packet another 2 (22). Frames are 9408 bytes long, so frames 1 and 2
      // start inside sectors 4 and 9.
      const std::vector<std::uint32_t> full{24, 27, 27, 27, 22, 27, 27, 27, 27, 22, 27, 27, 27, 27};
      EXPECT_EQ(std::vector<std::uint32_t>(sd_lengths.begin(), sd_lengths.begin() + 14), full);
    }
    // Full groups leave no room for padding, so the padding packet gets a sector of its own. It
    // counts as a frame start, hence 24 as in sector 0.
    if (c.frames % 3 == 0) {
      EXPECT_EQ(sd_lengths.back(), 24u);  // the filler sector
    }
  }
}

TEST(PlainArea, TheShortGroupsLastSector) {
  for (const std::uint32_t n : {1u, 2u}) {
    CountingSource source(n);
    Packing run;
    const std::uint32_t sectors = run.pack(source, n, {n}).value();
    const auto h = parse_audio_sector(ByteView(run.sink.bytes).subspan(std::size_t{sectors - 1} * SECTOR_BYTES), 2).value();
    ASSERT_EQ(h.packets.size(), 3u);
    // One frame is 9408 bytes, and four sectors of 2016 leave 1344 for the fifth. Two frames are
    // 18816, and nine sectors leave 672 for the tenth. Padding brings both back to 2016.
    EXPECT_EQ(h.packets[1].packet_length, n == 1 ? 1344 : 672);
    EXPECT_EQ(h.packets[2], (PacketInfo{std::uint16_t(n == 1 ? 672 : 1344), DataType::Padding, true}));
    EXPECT_EQ(h.packets[0].packet_length, 22);  // no frame starts here; the padding packet has a Frame_Info
  }
  EXPECT_EQ(plain_dsd_frame_sector(3).value(), 14u);
  // Frame 5 is the third frame of the second group: 14 sectors before it, then sector 9 of its own
  // group.
  EXPECT_EQ(plain_dsd_frame_sector(5).value(), 23u);
}

TEST(PlainArea, SourceEndingEarlyOrFailing) {
  {
    CountingSource source(4);
    Packing run;
    // AudioShort gives the promised count, then the delivered one. Frame 3 was read, but its group
    // never filled up, so none of it reaches the sink.
    EXPECT_EQ(run.pack(source, 6, {6}).error(), BuildError(area_encode::AudioShort{6, 4}));
    EXPECT_EQ(run.sink.bytes.size(), 14 * SECTOR_BYTES);  // the full group only
  }
  {
    CountingSource source(6);
    source.fail_at = 4;
    Packing run;
    EXPECT_EQ(run.pack(source, 6, {6}).error(), BuildError(velnomar::build::build_error::TrackNotStereo{0, 3}));
    EXPECT_EQ(run.sink.bytes.size(), 14 * SECTOR_BYTES);
  }
}

TEST(PlainArea, CancelBeforeTheFirstFrameAtATrackChangeAndEvery4096Frames) {
  {
    CountingSource source(3);
    Packing run;
    run.cancel = true;
    // The flag is polled before the first frame is asked for, and before the first progress event.
    EXPECT_EQ(run.pack(source, 3, {3}).error(), BuildError(velnomar::build::build_error::BuildCancelled{}));
    EXPECT_TRUE(run.sink.bytes.empty());
    EXPECT_TRUE(run.events.empty());
  }
  {
    // Set while frame 1 is handed out; seen when frame 5 starts track 1.
    CountingSource source(10);
    Packing run;
    source.on_frame = [&](std::uint32_t i) { if (i == 1) run.cancel = true; };
    EXPECT_EQ(run.pack(source, 10, {5, 10}).error(), BuildError(velnomar::build::build_error::BuildCancelled{}));
    // The frame that brings the poll is already counted: five frames of track 0 and the first of
    // track 1. Only frames 0 to 2 made a full group, so the sink holds 14 sectors.
    EXPECT_EQ(run.shared.load(), 6u);
    EXPECT_EQ(run.sink.bytes.size(), 14 * SECTOR_BYTES);
  }
  {
    // One long track: the next poll comes with frame 4096.
    CountingSource source(4200);
    Packing run;
    source.on_frame = [&](std::uint32_t i) { if (i == 1) run.cancel = true; };
    EXPECT_EQ(run.pack(source, 4200, {4200}).error(), BuildError(velnomar::build::build_error::BuildCancelled{}));
    EXPECT_EQ(run.shared.load(), 4096u);
    // 1365 groups use 4095 frames. The 4096th is counted but would have opened the next group,
    // which is never written.
    EXPECT_EQ(run.sink.bytes.size(), 1365 * 14 * SECTOR_BYTES);
  }
}

TEST(PlainArea, ProgressEventsAndTheSharedCounter) {
  CountingSource source(7);
  Packing run;
  ASSERT_TRUE(run.pack(source, 7, {3, 7}).has_value());
  // The packer asks for no frame past the promised count, so the end is not reported here.
  const std::vector<BuildProgressEvent> expected{Encoding{0, 2, 0, 7}, Encoding{1, 2, 4, 7}};
  // The first event comes before any frame, at count 0. Track 1 is reported with its first frame
  // already counted, so at 4 and not at 3.
  EXPECT_EQ(run.events, expected);
  EXPECT_EQ(run.shared.load(), 7u);
}

TEST(PlainArea, FirstIndexAtOrAfter) {
  const std::vector<std::uint64_t> ends{3, 7, 7, 10};
  struct Case {
    std::uint64_t key;
    std::size_t index;
  };
  // Equal ends give the first of them, so 7 finds index 1 and never 2. A key past the last end
  // stays on the last index, and an empty list gives 0.
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{4, 1}, Case{7, 1}, Case{8, 3}, Case{11, 3}})
    EXPECT_EQ(first_index_at_or_after(ends, c.key), c.index) << c.key;
  EXPECT_EQ(first_index_at_or_after({}, 5), 0u);
}

}  // namespace

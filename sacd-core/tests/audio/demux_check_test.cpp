#include <gtest/gtest.h>

#include <random>

#include "sacd/audio/area.h"
#include "velnomar/testkit/plain_group_fixture.h"

namespace sacd::audio {
namespace {

using namespace testing_plain;

std::vector<Bytes> random_frames(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> frames(n, Bytes(PLAIN_FRAME_BYTES));
  for (Bytes& f : frames)
    for (auto& b : f) b = std::uint8_t(rng());
  return frames;
}

// An area packed the way plain-DSD areas are: full groups of three, then a short
// group or, after a multiple of three, the filler sector.
Bytes plain_area(const std::vector<Bytes>& frames) {
  Bytes out;
  std::size_t i = 0;
  for (; i + 3 <= frames.size(); i += 3) append_plain_group({frames.begin() + long(i), frames.begin() + long(i + 3)}, std::uint32_t(i), out);
  if (i < frames.size()) {
    append_plain_group({frames.begin() + long(i), frames.end()}, std::uint32_t(i), out);
  } else if (!frames.empty()) {
    append_filler_sector(out);
  }
  return out;
}

AreaEncodeError self_check(const char* what) { return area_encode::SelfCheck{what}; }

// The check over the frames one by one and over the same frames back to back
// in one buffer, as the packer holds them: both forms must agree.
AreaResult<void> verify(ByteView sectors, const std::vector<Bytes>& frames, std::uint64_t frame_count) {
  Bytes joined;
  for (const Bytes& f : frames) joined.insert(joined.end(), f.begin(), f.end());
  auto one = verify_area_by_demux(sectors, frames, frame_count);
  EXPECT_EQ(one, verify_area_by_demux(sectors, joined, PLAIN_FRAME_BYTES, frame_count));
  return one;
}

TEST(AreaDemuxCheck, PassesWellPackedAreas) {
  for (std::size_t n : {1u, 2u, 3u, 4u, 7u}) {
    const auto frames = random_frames(n, unsigned(n));
    const Bytes area = plain_area(frames);
    const std::size_t expected_sectors = n / 3 * 14 + (n % 3 == 1 ? 5 : n % 3 == 2 ? 10 : 1);
    EXPECT_EQ(area.size(), expected_sectors * SECTOR_BYTES) << n;
    auto r = verify(area, frames, n);
    EXPECT_TRUE(r) << n << ": " << r.error().text();
  }
}

TEST(AreaDemuxCheck, FillerSectorAloneHoldsNoFrame) {
  Bytes filler;
  append_filler_sector(filler);
  EXPECT_TRUE(verify(filler, {}, 0));
  EXPECT_EQ(verify(filler, random_frames(1, 1), 1).error(), self_check("recovered frame count mismatch"));
}

TEST(AreaDemuxCheck, Refusals) {
  const auto frames = random_frames(3, 3);
  Bytes group;
  append_plain_group(frames, 0, group);

  // Not whole sectors.
  EXPECT_EQ(verify(ByteView(group).first(2047), frames, 3).error(), self_check("emitted area did not demux"));
  // One frame more in the source than in the sectors.
  auto four = random_frames(4, 3);
  EXPECT_EQ(verify(group, four, 4).error(), self_check("recovered frame count mismatch"));
  // A frame count far beyond anything the sectors can hold is refused, not reserved for.
  EXPECT_EQ(verify(group, frames, std::uint64_t{1} << 62).error(),
            self_check("recovered frame count mismatch"));
  // One audio byte changed.
  Bytes changed = group;
  changed[5 * SECTOR_BYTES + 100] ^= 1;
  EXPECT_EQ(verify(changed, frames, 3).error(), self_check("recovered audio bytes mismatch"));
  // A frame longer than the one that was packed.
  auto longer = frames;
  longer[2].push_back(0);
  EXPECT_EQ(verify_area_by_demux(group, longer, 3).error(), self_check("recovered audio bytes mismatch"));
  // A sector that does not parse (a DST sector in a plain-DSD area).
  Bytes dst = group;
  dst[SECTOR_BYTES] |= 0x01;
  EXPECT_EQ(verify(dst, frames, 3).error(), self_check("emitted area did not demux"));
  // Sectors that begin mid-frame: the continuation has no frame in progress.
  EXPECT_EQ(verify(ByteView(group).subspan(SECTOR_BYTES), frames, 3).error(),
            self_check("emitted area did not demux"));
  // Frames back to back whose last one was cut short.
  Bytes joined;
  for (const Bytes& f : frames) joined.insert(joined.end(), f.begin(), f.end());
  EXPECT_EQ(verify_area_by_demux(group, ByteView(joined).first(joined.size() - 1), PLAIN_FRAME_BYTES, 3).error(),
            self_check("recovered audio bytes mismatch"));
}

TEST(AreaDemuxCheck, FrameStartWithoutFrameInfoDoesNotDemux) {
  // Sector 0 of a group with its Frame_Info count cleared: N_Frame_Starts 0 while
  // the audio packet still says Frame_Start. Its supplementary packet absorbs the
  // three header bytes that fall free.
  AudioSectorHeader h;
  h.packets = {PacketInfo{27, DataType::Supplementary, false}, PacketInfo{2016, DataType::Audio, true}};
  h.payloads = {Bytes(27, 0), Bytes(2016, 9)};
  auto sector = write_audio_sector_header(h, 2);
  ASSERT_TRUE(sector);
  EXPECT_EQ(verify(*sector, {}, 0).error(), self_check("emitted area did not demux"));
}

}  // namespace
}  // namespace sacd::audio

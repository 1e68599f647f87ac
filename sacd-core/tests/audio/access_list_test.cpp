/*
 * Start sectors of frames become access entries, either through pack_in_memory or through an
 * AccessListAccumulator fed by hand, and emit_access_list then turns the entries into a 65536-byte
 * block with a base added to each sector. Packed areas are compared byte for byte with a second,
 * independent computation from the start sectors. Synthetic start sectors with chosen margins
 * check ties, clamping and refusals of the accumulator, and hand-made entries check the refusals
 * of the emitter. The accumulator takes its frames in order through note_frame before finish is
 * given their number and the area's sector count.
 */
#include "sacd/audio/access_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dst_area_fixture.h"

namespace sacd::audio {
namespace {

using namespace testing_dst;

TEST(AccessList, StepIsTheSmallestMultipleOfTenThatFits) {
  struct Case {
    std::uint32_t frames;
    std::uint8_t step;
    std::uint32_t entries;
  };
  // The values sit on both sides of each limit: 65,500 frames fill 6550 entries at step 10, and
  // one more would need 6551, so the step becomes 20 and the count falls to 65,500 / 20 + 1 =
  // 3276.
  for (const Case& c : {Case{0, 10, 0}, Case{1, 10, 1}, Case{2, 10, 1}, Case{65'500, 10, 6550},
                        Case{65'501, 20, 3276}, Case{131'000, 20, 6550}, Case{131'001, 30, 4367},
                        Case{1'152'000, 180, 6400}, Case{1'179'000, 180, 6550}}) {
    auto step = access_list_step(c.frames);
    ASSERT_TRUE(step) << c.frames;
    EXPECT_EQ(*step, c.step) << c.frames;
    // With no frames, the unsigned frames - 1 would wrap, so the entry count is checked from one
    // frame up.
    if (c.frames > 0) {
      EXPECT_EQ((c.frames - 1) / *step + 1, c.entries) << c.frames;
    }
  }
  // Step 180 is the largest, and 1,179,000 / 180 + 1 = 6551 is one entry over the limit, so no
  // step is left to try.
  EXPECT_EQ(access_list_step(1'179'001).error(), AreaEncodeError(area_encode::TooManyEntries{180, 6551, 6550}));
}

// The Access_List recomputed from nothing but the frame start sectors.
Bytes brute_force_block(const std::vector<std::uint32_t>& start, std::uint64_t audio_sectors, std::uint32_t step,
                        std::uint32_t base, std::size_t* candidates_out = nullptr) {
  const std::size_t n = start.size();
  // Rounds up, so a partly filled last interval counts too. It needs at least one frame, as n - 1
  // would wrap at zero.
  const std::size_t intervals = (n - 1) / step + 1;
  struct Iv {
    std::uint32_t first;
    std::uint64_t margin;
    bool capable;
  };
  std::vector<Iv> ivs;
  for (std::size_t k = 0; k < intervals; ++k) {
    const std::size_t f0 = k * step;
    const bool last = k + 1 == intervals;
    const std::size_t frames_in = last ? n - f0 : step;
    const std::uint64_t o = start[f0];
    // The last interval has no following start sector to aim at, so its line ends at the last
    // audio sector and is divided by the frames it really holds.
    const std::uint64_t u = last ? audio_sectors - 1 : start[f0 + step];
    const std::uint64_t divisor = last ? frames_in : step;
    std::uint64_t margin = 0;
    for (std::size_t t = 0; t < frames_in; ++t) {
      // The line is cut down to a whole sector. With o = 0, u = 1000 and ten frames, frame 5 is
      // expected at 500; if it starts at 460 the margin is at least 40. Frames at or after the
      // line add nothing.
      const std::uint64_t line = o + t * (u - o) / divisor;
      if (start[f0 + t] < line) margin = std::max<std::uint64_t>(margin, line - start[f0 + t]);
    }
    // Clamping comes before the sort, so two margins above 32767 count as equal and the earlier
    // interval wins. The last interval can't have a detailed list, whatever its margin.
    ivs.push_back({start[f0], std::min<std::uint64_t>(margin, 32767), !last});
  }
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < ivs.size(); ++k)
    if (ivs[k].capable && ivs[k].margin > 0) order.push_back(k);
  if (candidates_out) *candidates_out = order.size();
  // The sort must be stable: order starts in interval order, and that is what settles equal
  // margins when the list is cut. 1213 lists of 27 bytes take 32,751 of the 32,768 bytes in the
  // second half of the block; one more would not fit.
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return ivs[a].margin > ivs[b].margin; });
  if (order.size() > 1213) order.resize(1213);
  // The choice is kept as flags so that the writing loop numbers the lists by interval, not by
  // size of margin.
  std::vector<bool> detailed(ivs.size());
  for (auto k : order) detailed[k] = true;

  Bytes block(65536, 0);
  auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
    // Writes the low bytes of v with the most significant first.
    for (int i = 0; i < bytes; ++i) block[at + std::size_t(i)] = std::uint8_t(v >> (8 * (bytes - 1 - i)));
  };
  std::copy_n("SACD_ACC", 8, block.begin());
  put(8, ivs.size(), 2);
  put(10, step, 1);
  std::size_t d = 0;
  for (std::size_t k = 0; k < ivs.size(); ++k) {
    // An entry takes five bytes from offset 16: two for the margin or list pointer, then three for
    // the sector. 6550 entries end at 32,766, just before the lists at 32,768.
    put(18 + 5 * k, ivs[k].first + base, 3);
    if (detailed[k]) {
      // The top bit tells a list pointer from a plain margin. The other 15 bits hold the list's
      // byte offset from 32,768, at most 27 * 1212 = 32,724.
      put(16 + 5 * k, 0x8000 | (27 * d), 2);
      // Nine sectors split the interval into tenths: at step 20 they are those of frames 2, 4 and
      // so on to 18. The division is exact because the step is a multiple of 10.
      for (std::size_t j = 0; j < 9; ++j) put(32768 + 27 * d + 3 * j, start[k * step + (j + 1) * step / 10] + base, 3);
      ++d;
    } else {
      put(16 + 5 * k, ivs[k].margin, 2);
    }
  }
  return block;
}

TEST(AccessList, WrittenListEqualsBruteForceFromFrameStartSectors) {
  for (std::uint32_t step : {10u, 20u, 180u}) {
    SCOPED_TRACE(step);
    const std::vector<TrackFrames> tracks{{40, 1500}, {0, 1200}, {10, 777}};
    std::mt19937 rng(step);
    const auto frames = realistic_frames(rng, tracks, 2);
    auto packed = pack_in_memory(frames, tracks, step, 2);
    ASSERT_TRUE(packed) << packed.error().text();
    const auto starts = frame_start_sectors(packed->sectors);
    ASSERT_EQ(starts.size(), frames.size());
    // A base other than zero shows that it is added to the entry sectors and to the sectors in the
    // detailed lists.
    const std::uint32_t base = 4321;
    auto block = emit_access_list(packed->area.access_entries, step, base);
    ASSERT_TRUE(block) << block.error().text();
    EXPECT_EQ(*block, brute_force_block(starts, packed->area.audio_sectors, step, base));
  }
}

TEST(AccessList, DetailedListsGoToTheLargestMarginsWhenCandidatesExceedTheRoom) {
  // 16 000 frames at step 10: 1600 intervals; frames of very unequal sizes
  // leave most of them with a margin.
  const std::vector<TrackFrames> tracks{{0, 16'000}};
  std::mt19937 rng(5);
  std::vector<Bytes> frames;
  for (int i = 0; i < 16'000; ++i) {
    const bool tiny = rng() % 2 == 0;
    // Half the draws give 1 to 200 bytes and the rest 3000 to 9000, so start sectors stray far
    // from a straight line.
    frames.push_back(Bytes(std::uniform_int_distribution<std::size_t>(tiny ? 1 : 3000, tiny ? 200 : 9000)(rng), 3));
  }
  auto packed = pack_in_memory(frames, tracks, 10, 2);
  ASSERT_TRUE(packed) << packed.error().text();
  std::size_t candidates = 0;
  const auto expected = brute_force_block(frame_start_sectors(packed->sectors), packed->area.audio_sectors, 10, 0,
                                          &candidates);
  // Unless there are more candidates than lists, the cut at 1213 would never be reached and the
  // checks below would prove little.
  ASSERT_GT(candidates, 1213u);
  EXPECT_EQ(std::count_if(packed->area.access_entries.begin(), packed->area.access_entries.end(),
                          [](const AccessEntry& e) { return e.detailed == 1; }),
            1213);
  auto block = emit_access_list(packed->area.access_entries, 10, 0);
  ASSERT_TRUE(block) << block.error().text();
  EXPECT_EQ(*block, expected);
}

// Feeds the accumulator start sectors that put interval k's margin at margins[k]
// (frame 5 of the interval lies that far below the straight line).
// Interval k starts at sector k x width and its frames lie on the straight line.
AreaResult<std::vector<AccessEntry>> synthetic(const std::vector<std::uint32_t>& margins, std::uint32_t width) {
  AccessListAccumulator acc(10);
  std::uint32_t w = 0;
  // One interval more than there are margins: its first frame closes the interval before it, and
  // it becomes the last one, which can't be detailed.
  for (std::size_t k = 0; k <= margins.size(); ++k) {
    for (std::uint32_t t = 0; t < 10; ++t, ++w) {
      std::uint32_t s = std::uint32_t(k) * width + t * (width / 10);
      // The subtraction is unsigned, so margins[k] must not exceed k * width + width / 2, or the
      // start sector wraps.
      if (k < margins.size() && t == 5) s -= margins[k];
      VN_TRY(acc.note_frame(w, s));
    }
  }
  // The end is one past the start of the last frame, so the closing interval runs on or above its
  // line and gets no margin.
  return acc.finish(w, std::uint64_t(margins.size()) * width + width / 10 * 9 + 1);
}

TEST(AccessList, DetailedChoiceBreaksTiesByEarlierInterval) {
  // 1300 closed intervals with margins 1, 2, 3 repeating: all 2s and 3s keep
  // their lists (866), and the earliest 347 of the 1s.
  std::vector<std::uint32_t> margins;
  for (int k = 0; k < 1300; ++k) margins.push_back(std::uint32_t(k % 3 + 1));
  auto entries = synthetic(margins, 1000);
  ASSERT_TRUE(entries) << entries.error().text();
  ASSERT_EQ(entries->size(), 1301u);
  int ones_kept = 0;
  // Margins of 1 fall at k = 0, 3, 6 and so on. Starting at -3 makes 0 the first one accepted, and
  // a gap in the kept run fails the check.
  int last_one_kept = -3;
  for (int k = 0; k < 1300; ++k) {
    const AccessEntry& e = (*entries)[std::size_t(k)];
    EXPECT_EQ(e.access_margin, margins[std::size_t(k)]);
    if (margins[std::size_t(k)] > 1) {
      EXPECT_EQ(e.detailed, 1) << k;
    } else if (e.detailed) {
      ++ones_kept;
      EXPECT_EQ(last_one_kept, k - 3) << "kept 1s must be the earliest ones";
      last_one_kept = k;
    }
    // The tenth sectors are filled in even for intervals that lost their list; the first is that
    // of frame 1, at 100 sectors into the interval.
    EXPECT_EQ(e.detail_sectors[0], std::uint32_t(k) * 1000 + 100);
  }
  EXPECT_EQ(ones_kept, 1213 - 866);
  EXPECT_EQ(entries->back().detailed, 0);

  auto block = emit_access_list(*entries, 10, 0);
  ASSERT_TRUE(block) << block.error().text();
  // Detailed_List_Ptr grows with the entry index from 0.
  EXPECT_EQ(raw::u16be(block->data() + 16), 0x8000 | 0);
  // Entry 1 has margin 2 and is kept as well, so its list follows directly, 27 bytes on.
  EXPECT_EQ(raw::u16be(block->data() + 16 + 5), 0x8000 | 27);
}

TEST(AccessList, MarginsClampAndZeroMarginNeverDetailed) {
  // The width leaves room for the large margin: frame 5 of the first interval lies at 50,000 -
  // 40,000 = 10,000. The margin of 0 gets no list although there is plenty of room.
  auto entries = synthetic({40'000, 0, 7}, 100'000);
  ASSERT_TRUE(entries) << entries.error().text();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].access_margin, 32767);
  EXPECT_EQ((*entries)[0].detailed, 1);
  EXPECT_EQ((*entries)[1].access_margin, 0);
  EXPECT_EQ((*entries)[1].detailed, 0);
  EXPECT_EQ((*entries)[2].detailed, 1);
}

TEST(AccessList, SmallAreas) {
  // One frame: step 10, one entry, no Detailed_List.
  const std::vector<TrackFrames> one{{0, 1}};
  auto single = pack_in_memory(std::vector<Bytes>{Bytes(100, 1)}, one, 10, 2);
  ASSERT_TRUE(single);
  ASSERT_EQ(single->area.access_entries.size(), 1u);
  EXPECT_EQ(single->area.access_entries[0], (AccessEntry{0, 0, {}, 0}));

  // A multiple of the step still ends with a full last interval without a list.
  const std::vector<TrackFrames> forty{{0, 40}};
  std::vector<Bytes> frames;
  for (int i = 0; i < 40; ++i) frames.push_back(Bytes(std::size_t(1 + (i * 977) % 4000), 1));
  auto packed = pack_in_memory(frames, forty, 10, 2);
  ASSERT_TRUE(packed);
  ASSERT_EQ(packed->area.access_entries.size(), 4u);
  EXPECT_EQ(packed->area.access_entries.back().detailed, 0);
  EXPECT_EQ(packed->area.access_entries.back().entry_sector, frame_start_sectors(packed->sectors)[30]);
}

TEST(AccessList, AccumulatorRefusals) {
  AccessListAccumulator back(10);
  for (std::uint32_t w = 0; w < 10; ++w) ASSERT_TRUE(back.note_frame(w, 50));
  // Frame 10 opens the second interval and so closes the first, which would then run from sector
  // 50 back to 49.
  EXPECT_EQ(back.note_frame(10, 49).error(), AreaEncodeError(area_encode::Overflow{"Access_List interval span underflow"}));

  AccessListAccumulator acc(10);
  ASSERT_TRUE(acc.note_frame(0, 0));
  // An area of no sectors has no last sector: 0 - 1 would wrap.
  EXPECT_EQ(acc.finish(1, 0).error(), AreaEncodeError(area_encode::Overflow{"Access_List end-address underflow"}));
  AccessListAccumulator late(10);
  ASSERT_TRUE(late.note_frame(0, 7));
  // The last sector would be 5 - 1 = 4, before the interval's start at 7.
  EXPECT_EQ(late.finish(1, 5).error(), AreaEncodeError(area_encode::Overflow{"Access_List last-interval span underflow"}));
  // The same accumulator is used again after its refusal. An end of 8 gives a valid span of 0, but
  // 11 frames at step 10 need two intervals and one was noted.
  EXPECT_EQ(late.finish(11, 8).error(), AreaEncodeError(area_encode::SelfCheck{"Access_List interval count != N_Entries"}));
}

struct EmitCase {
  const char* name;
  std::vector<AccessEntry> entries;
  std::uint32_t step;
  std::uint32_t base;
  std::string want;
};

class AccessListEmit : public testing::TestWithParam<EmitCase> {};

TEST_P(AccessListEmit, Refuses) {
  const EmitCase& c = GetParam();
  auto r = emit_access_list(c.entries, c.step, c.base);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), c.want);
}

AccessEntry plain_entry(std::uint32_t sector, std::uint16_t margin = 0) { return AccessEntry{0, margin, {}, sector}; }
AccessEntry detailed_entry(std::uint32_t sub = 0) {
  AccessEntry e{1, 0, {}, 0};
  e.detail_sectors.fill(sub);
  return e;
}

// Cases with a detailed entry end in a plain one, except where the last entry is the point, so
// that the intended refusal is the one reached. The rebase cases overflow 32 bits (0xFFFFFFF0 +
// 0x20), while the past-end cases fit 32 bits but not the three-byte field: 0xFFFFFF + 1 needs 25
// bits.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessListEmit,
    testing::Values(
        EmitCase{"no_entries", {}, 10, 0, "N_Entries must be >= 1"},
        EmitCase{"too_many", std::vector<AccessEntry>(6551, plain_entry(0)), 10, 0,
                 "N_Entries 6551 exceeds the spec maximum 6550"},
        EmitCase{"step_15", {plain_entry(0)}, 15, 0, "Main_Step_Size 15 must be a multiple of 10 in 10..=180"},
        EmitCase{"step_190", {plain_entry(0)}, 190, 0, "Main_Step_Size 190 must be a multiple of 10 in 10..=180"},
        EmitCase{"last_detailed", {detailed_entry()}, 10, 0, "the last Interval of a Track Area must have Detailed = 0"},
        EmitCase{"entry_rebase", {plain_entry(0xFFFF'FFF0)}, 10, 0x20,
                 "Entry LSN rebase overflow (base 32 + 4294967280)"},
        EmitCase{"sub_rebase", {detailed_entry(0xFFFF'FFF0), plain_entry(0)}, 10, 0x20,
                 "Sub_Entry LSN rebase overflow (base 32 + 4294967280)"},
        EmitCase{"too_many_detailed", [] {
                   std::vector<AccessEntry> v(1214, detailed_entry());
                   v.push_back(plain_entry(0));
                   return v;
                 }(), 10, 0, "more than 1213 Detailed_Lists (the maximum)"},
        EmitCase{"margin_too_wide", {plain_entry(0, 32768)}, 10, 0,
                 "Access_Margin 32768 does not fit the 15-bit field (maximum 32767)"},
        EmitCase{"entry_past_end", {plain_entry(0x00FF'FFFF)}, 10, 1, "Entry past end"},
        EmitCase{"sub_past_end", {detailed_entry(0x0100'0000), plain_entry(0)}, 10, 0, "Sub_Entry past end"}),
    [](const testing::TestParamInfo<EmitCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sacd::audio

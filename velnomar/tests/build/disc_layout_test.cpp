// The disc layout on hand-made work: the fixed positions of the master
// regions, every area's TOC blocks around its audio, the bridge's tail, the
// region map's check, and the refusals with their labels. Random shapes end in
// a checked layout or one of the named errors, never in a wrapped address.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../../src/build/disc_layout.h"
#include "hand_work.h"
#include "sacd/layout/layout_validation.h"

namespace {

using namespace velnomar::build;
using testwork::AreaShape;
using testwork::HandWork;

std::vector<std::uint64_t> starts(const BuildWork& work) { return sacd::region_start_lsns(work.layout.regions); }

std::uint64_t total_sectors(const BuildWork& work) {
  std::uint64_t n = 0;
  for (const auto& r : work.layout.regions) n += sacd::region_sectors(r);
  return n;
}

TEST(DiscLayout, MasterRegionsSitAtTheirFixedSectors) {
  HandWork hand({AreaShape{}}, "audio.partial", false, 2);
  ASSERT_TRUE(lay_out_disc(hand.work));
  const auto& regions = hand.work.layout.regions;
  const auto lsns = starts(hand.work);
  EXPECT_EQ(hand.work.layout.source, "audio.partial");
  // 32 master regions, then TOC-1 (5), the audio, TOC-2 (5).
  ASSERT_EQ(regions.size(), 32u + 4 + 1 + 4);
  EXPECT_EQ(sacd::raw_region_kind(regions[0]), sacd::SpanKind::FileSystemArea);
  EXPECT_EQ(sacd::region_sectors(regions[0]), 510u);
  for (std::uint8_t copy = 0; copy < 3; ++copy) {
    const std::size_t first = 1 + 10u * copy;
    EXPECT_EQ(lsns[first], 510u + 10u * copy);
    EXPECT_TRUE(std::holds_alternative<sacd::region::MasterToc>(regions[first]));
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
      const auto& text = std::get<sacd::region::MasterText>(regions[first + 1 + slot]);
      EXPECT_EQ(text.copy, copy);
      EXPECT_EQ(text.channel, slot);
      auto bytes = text.record.emit();
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "SACDText");
      // Channels 0 and 1 carry their text; the other slots are the empty sector.
      const bool empty = std::all_of(bytes->begin() + 8, bytes->end(), [](std::uint8_t b) { return b == 0; });
      EXPECT_EQ(empty, slot >= 2) << int(copy) << "/" << int(slot);
    }
    const auto& manuf = std::get<sacd::region::Bytes>(regions[first + 9]);
    EXPECT_EQ(lsns[first + 9], 519u + 10u * copy);
    EXPECT_EQ(manuf.kind, sacd::SpanKind::ManufInfoCopy);
    EXPECT_EQ(manuf.bytes, testwork::signed_block("SACD_Man"));
  }
  EXPECT_EQ(lsns[31], 540u);
  EXPECT_EQ(std::get<sacd::region::Bytes>(regions[31]).bytes, sacd::Bytes(4 * 2048, 0));
  EXPECT_EQ(lsns[32], 544u);
  EXPECT_EQ(std::get<sacd::region::SourceSpan>(regions[36]), (sacd::region::SourceSpan{0, 12 * 2048, sacd::SpanKind::TrackArea}));
  EXPECT_EQ(lsns[37], 561u);
  EXPECT_EQ(total_sectors(hand.work), 544u + 2 * 5 + 12);
}

// The disc's edge cases: where TOC-2 and the disc end fall, and what the Master TOC says.
struct Shape {
  const char* name;
  std::vector<AreaShape> areas;
  bool file_system;
  std::vector<std::uint64_t> toc_lsns;  // every TOC-1 and TOC-2 sector, disc order
  std::uint64_t disc_end;               // E
};

TEST(DiscLayout, EdgeCases) {
  const Shape shapes[] = {
      {"plain stereo", {{.audio_sectors = 1401}}, false, {544, 1950}, 1955},
      {"DST area of 100,000 sectors", {{.dst = true, .audio_sectors = 100000}}, false, {544, 100581}, 100618},
      {"two areas without a gap",
       {{.dst = true, .tracks = 3, .audio_sectors = 30}, {.multichannel = true, .dst = true, .tracks = 2, .audio_sectors = 20}},
       false, {544, 611, 648, 705}, 742},
      {"79-sector Area TOC", {{.dst = true, .text_sectors = 28, .index_sectors = 10, .weblink_sectors = 4}}, false,
       {544, 635}, 714},
      {"bridge, stereo", {{.tracks = 3, .audio_sectors = 300}}, true, {544, 849}, 854},
      {"bridge, two areas", {{.tracks = 2, .audio_sectors = 40}, {.multichannel = true, .dst = true, .audio_sectors = 9}}, true,
       {544, 589, 594, 640}, 677},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    HandWork hand(s.areas, "audio.partial", s.file_system);
    auto r = lay_out_disc(hand.work);
    ASSERT_TRUE(r) << r.error().debug();
    std::vector<std::uint64_t> tocs;
    const auto lsns = starts(hand.work);
    for (std::size_t i = 0; i < lsns.size(); ++i)
      if (sacd::is_area_toc_region(hand.work.layout.regions[i])) tocs.push_back(lsns[i]);
    EXPECT_EQ(tocs, s.toc_lsns);
    const auto& last = hand.work.layout.regions.back();
    if (!s.file_system) {
      EXPECT_EQ(total_sectors(hand.work), s.disc_end);
      continue;
    }
    // The tail starts at E and ends with the backup anchor (tag 2 at its first byte).
    ASSERT_EQ(sacd::raw_region_kind(last), sacd::SpanKind::TailArea);
    EXPECT_EQ(lsns.back(), s.disc_end);
    const auto& tail = std::get<sacd::region::Bytes>(last).bytes;
    EXPECT_EQ(tail[tail.size() - 2048], 2);
    const auto& premaster = std::get<sacd::region::Bytes>(hand.work.layout.regions[0]).bytes;
    EXPECT_EQ(std::string(premaster.begin() + 16 * 2048 + 1, premaster.begin() + 16 * 2048 + 6), "CD001");
  }
}

TEST(DiscLayout, Refusals) {
  {  // the disc end does not fit 64 bits
    HandWork hand({AreaShape{}}, "audio.partial");
    hand.work.areas[0].geometry.toc2_lsn = ~std::uint64_t{0} - 2;
    auto r = lay_out_disc(hand.work);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BuildError(build_error::FormatLimitExceeded{"disc end LSN overflow"}));
  }
  {  // a structure that disagrees with the placement is caught before anything is written
    HandWork hand({AreaShape{}}, "audio.partial");
    hand.work.areas[0].toc.track_area_start_address += 1;
    auto r = lay_out_disc(hand.work);
    ASSERT_FALSE(r);
    const auto* failed = r.error().get_if<build_error::LayoutCheckFailed>();
    ASSERT_NE(failed, nullptr) << r.error().debug();
    EXPECT_EQ(failed->problems, std::vector<std::string>{"area_toc.track_start = 550 but the area's audio region is at LSN 549"});
    EXPECT_TRUE(hand.work.layout.regions.empty());
  }
  {  // an Area TOC of 79 sectors is the largest
    EXPECT_EQ(area_toc_length(28, true, 10, 4), BuildResult<std::uint16_t>(79));
    auto r = area_toc_length(29, true, 10, 4);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BuildError(build_error::BlockBuild{"Area TOC needs 80 Sectors, exceeds the spec maximum 79",
                                                            "Area_TOC_Length"}));
  }
  {  // more Master_Text sectors than slots
    HandWork hand({AreaShape{}}, "audio.partial", false, 8);
    hand.work.master_texts.push_back(hand.work.master_texts.back());
    auto r = lay_out_disc(hand.work);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BuildError(build_error::BlockBuild{"9 Master_Text sectors for 8 slots", "build_master_regions"}));
  }
}

// Random shapes and sizes, up to the ends of the number ranges, placed by the
// build's area placement: either the region map is consistent with the
// placement or the build names what failed.
TEST(DiscLayout, RandomShapesLayOutOrFailByName) {
  std::mt19937_64 rng(20261213);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  for (int round = 0; round < 300; ++round) {
    std::vector<AreaShape> shapes;
    const std::uint64_t n_areas = pick(1, 2);
    for (std::uint64_t a = 0; a < n_areas; ++a) {
      AreaShape s;
      s.multichannel = a == 1;
      s.dst = pick(0, 1) == 1;
      s.tracks = static_cast<std::uint8_t>(pick(1, 255));
      s.audio_sectors = pick(s.tracks, s.tracks + 2000);
      s.text_sectors = static_cast<std::uint16_t>(pick(0, 1) ? pick(3, 20) : 0);
      s.index_sectors = static_cast<std::uint16_t>(pick(0, 10));
      s.weblink_sectors = static_cast<std::uint16_t>(pick(0, 4));
      shapes.push_back(s);
    }
    // Now and then the last area's audio reaches towards the end of a number range.
    const std::uint64_t reach[] = {0, 0xFFFFFFFFu - pick(0, 3000), (std::uint64_t{1} << 53) - pick(0, 3000),
                                   (~std::uint64_t{0} >> 11) - pick(0, 3000), ~std::uint64_t{0} - pick(1000, 3000)};
    const std::uint64_t far = reach[pick(0, 4)];
    if (far != 0) shapes.back().audio_sectors = far;
    HandWork hand(shapes, "audio.partial", pick(0, 1) == 1);
    auto r = hand.placed;
    if (r) r = lay_out_disc(hand.work);
    if (!r) {
      const bool named = r.error().get_if<build_error::FormatLimitExceeded>() ||
                         r.error().get_if<build_error::BridgeBuildFailed>() ||
                         r.error().get_if<build_error::BlockBuild>() ||
                         r.error().get_if<build_error::LayoutCheckFailed>();
      EXPECT_TRUE(named) << r.error().debug();
      continue;
    }
    const auto& g = hand.work.areas.back().geometry;
    const std::uint64_t end = g.toc2_lsn + (g.track_area_lsn - g.toc1_lsn);
    std::uint64_t sectors = total_sectors(hand.work);
    if (hand.project.file_system) {
      EXPECT_GT(sectors, end);
      EXPECT_EQ(starts(hand.work).back(), end);
    } else {
      EXPECT_EQ(sectors, end);
    }
    EXPECT_TRUE(sacd::validate_layout(hand.work.layout.regions).empty());
  }
}

// Random bridge sector lists: placed with the head, tail and count the disc
// implies, or refused by the placement step with its label.
TEST(DiscLayout, RandomBridgeSectorListsPlaceOrFailByName) {
  std::mt19937_64 rng(1213);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  for (int round = 0; round < 500; ++round) {
    const std::uint64_t c = pick(505, 700);
    const std::uint64_t x = pick(0, 4);
    std::vector<sacd::bridge::BridgeSector> sectors;
    for (std::uint64_t i = pick(0, 12); i > 0; --i) {
      const std::uint64_t lsn = pick(0, 1) ? pick(0, 509) : pick(c > 3 ? c - 3 : 0, c + x + 2);
      sectors.push_back({lsn, sacd::Bytes(pick(0, 20) == 0 ? 2047 : 2048, static_cast<std::uint8_t>(i))});
    }
    if (pick(0, 3) != 0) sectors.push_back({c + x, sacd::Bytes(2048, 0xAA)});
    auto r = place_bridge_sectors(sectors, c, x);
    if (!r) {
      const auto* failed = r.error().get_if<build_error::BridgeBuildFailed>();
      ASSERT_NE(failed, nullptr) << r.error().debug();
      EXPECT_EQ(std::string_view(failed->what), "place_bridge_sectors");
      continue;
    }
    EXPECT_GE(c, 510u);
    EXPECT_EQ(r->head.size(), 510u * 2048);
    EXPECT_EQ(r->tail.size(), (x + 1) * 2048);
    EXPECT_EQ(r->total_sectors, c + x + 1);
    EXPECT_NE(r->tail[x * 2048], 0);  // the anchor is there
  }
}

}  // namespace

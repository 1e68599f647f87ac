/*
 * Exercises three functions that work on flat region lists: region_start_lsns turns region sizes
 * into start sectors, toc_block_sectors measures the run of TOC structures that begins at an
 * index, and compile_region_map flattens a TypedDisc into such a list. The helpers make regions
 * from zeroed blocks with a signature or from bare source spans, so a test sets size and kind
 * directly and needs no disc image.
 */
#include "sacd/layout/layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include "layout_test_support.h"

namespace sacd {
namespace {

using layout_test::S;

// The size is given in sectors but the offset in bytes, as SourceSpan stores both in bytes.
Region span(std::uint64_t sectors, SpanKind kind, std::uint64_t offset = 0) {
  return region::SourceSpan{offset, sectors * S, kind};
}

using layout_test::signed_blank;

// The parse results are dereferenced unchecked, so these helpers rely on each parser accepting a
// block that is all zero after its signature.
Region master_toc_region() { return region::MasterToc{*MasterToc::parse(signed_blank("SACDMTOC"))}; }
Region area_toc_region() { return region::AreaToc{*AreaToc::parse(signed_blank("TWOCHTOC"))}; }
// Takes two sectors, unlike the one-sector lists around it, so it adds 2 to the sums below.
Region igl_region() { return region::Igl{*IsrcGenreList::parse(signed_blank("SACD_IGL", 2 * S), 0)}; }
Region trl1_region() { return region::Trl1{*Trl1::parse(signed_blank("SACDTRL1"), 0)}; }
Region trl2_region() { return region::Trl2{*Trl2::parse(signed_blank("SACDTRL2"), 0)}; }
Region track_text_region(std::size_t sectors) {
  return region::TrackText{*TrackText::parse(signed_blank("SACDTTxt", sectors * S), 0, 0, {})};
}

TEST(RegionStartLsns, MasterExampleAndEmptyList) {
  const std::vector<Region> regions = {span(510, SpanKind::FileSystemArea), master_toc_region(), igl_region(),
                                       track_text_region(3)};
  // Each start is the sum of the sizes before it: 510, then 510 + 1 = 511, then 511 + 2 = 513. The
  // size of the last region has no effect.
  EXPECT_EQ(region_start_lsns(regions), (std::vector<std::uint64_t>{0, 510, 511, 513}));
  EXPECT_TRUE(region_start_lsns({}).empty());
}

TEST(RegionStartLsns, PartialSectorsAreDroppedPerRegion) {
  // 3000 bytes count as one sector and 1500 as none; the remainders do not add up.
  const std::vector<Region> regions = {region::Bytes{Bytes(3000), SpanKind::Unlisted},
                                       region::SourceSpan{0, 1500, SpanKind::Unlisted},
                                       region::BytesWithPadding{Bytes(2048), 4096, 2048}, span(1, SpanKind::TailArea)};
  // Rounding once over the running byte total would give 4500 / 2048 = 2 for the third start, not
  // 1. The padded region then moves the start from 1 to 3.
  EXPECT_EQ(region_start_lsns(regions), (std::vector<std::uint64_t>{0, 1, 1, 3}));
}

TEST(TocBlockSectors, CountsTheListStructuresAfterTheAreaToc) {
  const std::vector<Region> block = {area_toc_region(),
                                     trl1_region(),
                                     trl2_region(),
                                     igl_region(),
                                     span(32, SpanKind::AccessListBlock),
                                     track_text_region(2),
                                     span(4, SpanKind::Unlisted),
                                     trl1_region()};
  // The Unlisted span stops the count, so the Trl1 after it adds nothing although its type would
  // qualify.
  EXPECT_EQ(toc_block_sectors(block, 0), 1u + 1 + 1 + 2 + 32 + 2);

  const std::vector<Region> direct = {area_toc_region(), span(100, SpanKind::TrackArea)};
  EXPECT_EQ(toc_block_sectors(direct, 0), 1u);

  // Raw list spans and Bytes of kinds 7..11 continue the block; 12 and a
  // BytesWithPadding end it.
  const std::vector<Region> raw = {span(1, SpanKind::AreaTocSector), span(1, SpanKind::TrackList1),
                                   region::Bytes{Bytes(2 * S), SpanKind::IsrcGenreBlock},
                                   span(3, SpanKind::TrackTextBlock), span(2, SpanKind::ListedAreaData)};
  // 1 + 1 + 2 + 3 = 7; the two ListedAreaData sectors are left out.
  EXPECT_EQ(toc_block_sectors(raw, 0), 7u);
  const std::vector<Region> padded = {area_toc_region(), region::BytesWithPadding{Bytes(S), 0, 0},
                                      trl1_region()};
  EXPECT_EQ(toc_block_sectors(padded, 0), 1u);
}

TEST(CompileRegionMap, EmptyDiscGivesEmptyList) {
  const DiscLayout layout = compile_region_map(TypedDisc{});
  EXPECT_TRUE(layout.regions.empty());
  EXPECT_TRUE(layout.source.empty());
}

TEST(CompileRegionMap, FlattensInDiscOrderAndLeavesTheDiscUnchanged) {
  TypedDisc disc;
  disc.source = "/images/x.iso";
  disc.master_regions = {span(510, SpanKind::FileSystemArea), master_toc_region()};
  DiscArea area;
  area.toc_1_block = {area_toc_region(), trl1_region()};
  area.audio = {2048 * 600, 7 * S, SpanKind::TrackArea};
  area.post_audio = {span(2, SpanKind::Unlisted)};
  area.toc_2_block = {area_toc_region(), trl1_region()};
  disc.areas.push_back(area);
  // Snapshot taken before the call, so that the comparison below would show any change to the
  // input.
  const TypedDisc before = disc;

  const DiscLayout layout = compile_region_map(disc);
  EXPECT_EQ(disc, before);
  EXPECT_EQ(layout.source, "/images/x.iso");
  ASSERT_EQ(layout.regions.size(), 8u);
  const std::vector<std::string_view> names = {"SourceSpan", "MasterToc", "AreaToc", "Trl1",
                                               "SourceSpan", "SourceSpan", "AreaToc", "Trl1"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(region_variant_name(layout.regions[i]), names[i]) << i;
  // The span keeps its source offset of sector 600, although the regions before it in the list add
  // up to 513 sectors. Position in the list and place in the source are independent.
  EXPECT_EQ(std::get<region::SourceSpan>(layout.regions[4]),
            (region::SourceSpan{2048 * 600, 7 * S, SpanKind::TrackArea}));
  EXPECT_EQ(region_size(layout.regions[4]), 7 * S);

  disc.tail_region = span(3, SpanKind::TailArea, 99);
  // The tail is optional: without it the list had eight entries, and once set it becomes the
  // ninth, after the second TOC block.
  const DiscLayout with_tail = compile_region_map(disc);
  ASSERT_EQ(with_tail.regions.size(), 9u);
  EXPECT_EQ(with_tail.regions.back(), *disc.tail_region);
}

}  // namespace
}  // namespace sacd

#include "sacd/layout/image_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>

#include "sacd/layout/layout_validation.h"
#include "velnomar/testkit/image_builder.h"
#include "velnomar/testkit/region_writer.h"
#include "velnomar/testsupport/testsupport.h"
#include "layout_test_support.h"

namespace sacd {
namespace {

using testimage::AreaPlan;
using testimage::AreaSpec;
using testimage::ImagePlan;
using testimage::ImageSpec;
using velnomar::testsupport::TempDir;
using layout_test::S;

void put_u32(Bytes& image, std::uint64_t offset, std::uint32_t v) { raw::put_u32be(image.data() + offset, v); }

bool is_opaque(const TypedDisc& disc, std::uint64_t size) {
  return disc.areas.empty() && !disc.tail_region && disc.master_regions.size() == 1 &&
         disc.master_regions[0] == Region(region::SourceSpan{0, size, SpanKind::OpaqueImage});
}

std::size_t count_variant(const std::vector<Region>& regions, std::size_t index) {
  return std::size_t(std::count_if(regions.begin(), regions.end(), [&](const Region& r) { return r.index() == index; }));
}

std::string region_line(const Region& r, std::uint64_t lsn) {
  std::string kind(region_variant_name(r));
  if (auto k = raw_region_kind(r)) kind += "/" + std::string(span_kind_name(*k));
  return std::to_string(lsn) + "+" + std::to_string(region_sectors(r)) + " " + kind;
}

std::vector<std::string> region_lines(const std::vector<Region>& regions) {
  std::vector<std::string> out;
  const auto starts = region_start_lsns(regions);
  for (std::size_t i = 0; i < regions.size(); ++i) out.push_back(region_line(regions[i], starts[i]));
  return out;
}

struct RoundTripCase {
  friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  ImageSpec spec;
};

class ImageRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Builder image -> read_image -> compile -> validate: no problem, and writing
// every region back reproduces the file byte for byte.
TEST_P(ImageRoundTrip, ReadsTypedValidatesAndWritesBackIdentically) {
  TempDir dir;
  const std::string path = dir.file("disc.iso");
  auto plan = testimage::write_image_file(path, GetParam().spec);
  ASSERT_TRUE(plan) << plan.error();

  auto disc = read_image(path);
  ASSERT_TRUE(disc) << disc.error().text();
  EXPECT_EQ(disc->source, path);
  ASSERT_EQ(disc->areas.size(), plan->areas.size());
  EXPECT_EQ(disc->master_regions.size(), 32u);
  for (std::size_t a = 0; a < plan->areas.size(); ++a) {
    const auto& area = disc->areas[a];
    EXPECT_EQ(area.audio, (region::SourceSpan{plan->areas[a].start * S, (plan->areas[a].end - plan->areas[a].start + 1) * S,
                                              SpanKind::TrackArea}));
    ASSERT_FALSE(area.toc_1_block.empty());
    EXPECT_TRUE(std::holds_alternative<region::AreaToc>(area.toc_1_block[0]));
    EXPECT_TRUE(std::holds_alternative<region::AreaToc>(area.toc_2_block[0]));
  }
  EXPECT_EQ(disc->tail_region.has_value(), GetParam().spec.tail_sectors > 0);

  const DiscLayout layout = compile_region_map(*disc);
  EXPECT_EQ(count_variant(layout.regions, 1), 3u);   // MasterToc
  EXPECT_EQ(count_variant(layout.regions, 2), 24u);  // MasterText
  EXPECT_EQ(count_variant(layout.regions, 3), 2 * plan->areas.size());
  EXPECT_EQ(count_variant(layout.regions, 4), 2 * plan->areas.size());  // Trl1
  EXPECT_EQ(count_variant(layout.regions, 6), 2 * plan->areas.size());  // Igl
  EXPECT_EQ(count_variant(layout.regions, 7), 2 * plan->areas.size());  // TrackText
  EXPECT_EQ(validate_layout(layout.regions), std::vector<std::string>{});

  const std::string copy = dir.file("copy.iso");
  auto written = testimage::write_regions(layout, copy);
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(velnomar::testsupport::read_file(copy) == velnomar::testsupport::read_file(path));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageRoundTrip,
    testing::Values(RoundTripCase{"TwoAreas", ImageSpec{}},
                    RoundTripCase{"MultichannelOnlyWithTail",
                                  ImageSpec{.areas = {AreaSpec{.multichannel = true, .tracks = 1, .access_list = false}},
                                            .tail_sectors = 3}},
                    RoundTripCase{"GapsAndManyTracks",
                                  ImageSpec{.areas = {AreaSpec{.tracks = 40, .audio_sectors = 80, .track_text_sectors = 4,
                                                               .gap_after_toc_1 = 2, .gap_after_audio = 5},
                                                      AreaSpec{.multichannel = true, .gap_after_audio = 1}}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadImage, RegionMapOfTheBuilderImage) {
  ImagePlan plan;
  const Bytes image = testimage::build_image_bytes(ImageSpec{.areas = {AreaSpec{.tracks = 2, .audio_sectors = 4}}}, &plan);
  const TypedDisc disc = read_image_from(MemorySectorSource(image), image.size(), "mem");
  const auto lines = region_lines(compile_region_map(disc).regions);
  ASSERT_EQ(lines.size(), 32u + 13u);
  EXPECT_EQ(lines[0], "0+510 SourceSpan/FileSystemArea");
  EXPECT_EQ(lines[1], "510+1 MasterToc");
  EXPECT_EQ(lines[2], "511+1 MasterText");
  EXPECT_EQ(lines[10], "519+1 SourceSpan/ManufInfoCopy");
  EXPECT_EQ(lines[31], "540+4 SourceSpan/MasterReserved");
  const std::vector<std::string> area = {
      "544+1 AreaToc",  "545+1 Trl1",      "546+1 Trl2",     "547+2 Igl",
      "549+32 SourceSpan/AccessListBlock", "581+3 TrackText", "584+4 SourceSpan/TrackArea",
      "588+1 AreaToc",  "589+1 Trl1",      "590+1 Trl2",     "591+2 Igl",
      "593+32 SourceSpan/AccessListBlock", "625+3 TrackText"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 32, lines.end()), area);
  EXPECT_EQ(plan.total_sectors, 628u);
}

TEST(ReadImage, PathErrors) {
  TempDir dir;
  auto d = read_image(dir.path());
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), ImageReadError(image_read::Localized{ReaderFault::PathIsADirectory}));
  EXPECT_EQ(d.error().text(), "PathIsADirectory");

  auto missing = read_image(dir.file("nope.iso"));
  ASSERT_FALSE(missing);
  auto* io = missing.error().get_if<image_read::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->error.io_class(), IoClass::NotFound);
}

// Each read of the file failed alone, in turn: every one fails the reader with
// that read's error, whatever its errno. EINVAL too, which a kernel or a FUSE
// file system may answer for a read at an ordinary offset.
TEST(ReadImage, EachFailedReadOfTheFileFailsItWhateverItsErrno) {
  TempDir dir;
  const std::string path = dir.file("disc.iso");
  ASSERT_TRUE(testimage::write_image_file(path, ImageSpec{.areas = {AreaSpec{.tracks = 2}, AreaSpec{.multichannel = true}}}));
  std::uint64_t reads = 0;
  {
    const ScopedIoFault counter(IoOp::Read, EIO, path, std::numeric_limits<int>::max());
    ASSERT_TRUE(read_image(path));
    reads = counter.matched();
  }
  ASSERT_GT(reads, 10u);
  for (const int err : {EINVAL, EIO}) {
    for (int k = 0; k < static_cast<int>(reads); ++k) {
      SCOPED_TRACE("errno " + std::to_string(err) + ", read " + std::to_string(k));
      const ScopedIoFault fault(IoOp::Read, err, path, ScopedIoFault::OnlyCall{k});
      const auto disc = read_image(path);
      ASSERT_FALSE(disc) << "a failed read taken for the image's shape";
      const auto* io = disc.error().get_if<image_read::Io>();
      ASSERT_NE(io, nullptr) << disc.error().text();
      EXPECT_EQ(io->error.err, err);
    }
  }
}

// Images that do not fit the layout read as one OpaqueImage span covering the file.
struct DamageCase {
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<void(Bytes&, const ImagePlan&)> damage;
};

class ReadsAsOpaque : public testing::TestWithParam<DamageCase> {};

TEST_P(ReadsAsOpaque, WholeFileBecomesOneSpan) {
  ImagePlan plan;
  Bytes image = testimage::build_image_bytes(ImageSpec{}, &plan);
  GetParam().damage(image, plan);
  const TypedDisc disc = read_image_from(MemorySectorSource(image), image.size(), "mem");
  EXPECT_TRUE(is_opaque(disc, image.size())) << region_lines(compile_region_map(disc).regions).size();
}

constexpr std::uint64_t MTOC = 510 * S;

INSTANTIATE_TEST_SUITE_P(
    Damage, ReadsAsOpaque,
    testing::Values(
        DamageCase{"OneByteShort", [](Bytes& b, const ImagePlan&) { b.resize(544 * S - 1); }},
        DamageCase{"MasterOnlyPlusOneByte", [](Bytes& b, const ImagePlan&) { b.resize(544 * S + 1); }},
        DamageCase{"NotWholeSectors", [](Bytes& b, const ImagePlan&) { b.push_back(0); }},
        DamageCase{"NoSacdmtoc", [](Bytes& b, const ImagePlan&) { b[MTOC + 7] = 'X'; }},
        DamageCase{"NoAreas", [](Bytes& b, const ImagePlan&) {
                     put_u32(b, MTOC + 64, 0);
                     put_u32(b, MTOC + 72, 0);
                   }},
        DamageCase{"AreaEndPastItsToc2", [](Bytes& b, const ImagePlan& p) {
                     put_u32(b, p.areas[0].toc_1 * S + 76, std::uint32_t(p.areas[0].toc_2));
                   }},
        DamageCase{"AudioStartNotAfterToc1", [](Bytes& b, const ImagePlan& p) {
                     put_u32(b, p.areas[0].toc_1 * S + 72, std::uint32_t(p.areas[0].toc_1));
                   }},
        DamageCase{"OverlappingAreas", [](Bytes& b, const ImagePlan& p) {
                     put_u32(b, MTOC + 72, std::uint32_t(p.areas[0].toc_2));
                   }},
        DamageCase{"SecondAreaBeforeFirst", [](Bytes& b, const ImagePlan& p) {
                     put_u32(b, MTOC + 72, std::uint32_t(p.areas[0].start));
                   }},
        DamageCase{"Toc1InsideMasterArea", [](Bytes& b, const ImagePlan&) { put_u32(b, MTOC + 64, 540); }},
        DamageCase{"Toc1WithoutSignature", [](Bytes& b, const ImagePlan& p) { b[p.areas[1].toc_1 * S] = 'x'; }},
        DamageCase{"FileCutBeforeLastToc2", [](Bytes& b, const ImagePlan& p) { b.resize(p.areas[1].toc_2 * S); }},
        DamageCase{"AudioPastTheFile", [](Bytes& b, const ImagePlan& p) {
                     put_u32(b, MTOC + 76, 100000);
                     put_u32(b, p.areas[1].toc_1 * S + 76, 99999);
                   }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadImage, OpaqueFromFileSizes) {
  TempDir dir;
  for (std::uint64_t size : {std::uint64_t(1114111), std::uint64_t(1114113)}) {
    std::string bytes(size, '\0');
    std::memcpy(bytes.data() + MTOC, "SACDMTOC", 8);
    const std::string path = dir.file("s" + std::to_string(size));
    velnomar::testsupport::write_file(path, bytes);
    auto disc = read_image(path);
    ASSERT_TRUE(disc);
    EXPECT_TRUE(is_opaque(*disc, size)) << size;
  }
}

TEST(ReadImage, UnparseableStructuresStaySpans) {
  ImagePlan plan;
  Bytes image = testimage::build_image_bytes(ImageSpec{}, &plan);
  // Master TOC copy 2 unparseable by the codec is still classified by position.
  image[520 * S + 3] = 'x';
  // TOC-2 of area 0 does not parse: its lists stay spans until the next Area TOC.
  image[plan.areas[0].toc_2 * S + 1] = 'x';
  const TypedDisc disc = read_image_from(MemorySectorSource(image), image.size(), "mem");
  ASSERT_EQ(disc.areas.size(), 2u);
  EXPECT_EQ(disc.master_regions[11], Region(region::SourceSpan{520 * S, S, SpanKind::MasterTocCopy}));
  const auto& toc_2 = disc.areas[0].toc_2_block;
  EXPECT_EQ(region_lines(toc_2)[0], "0+1 SourceSpan/AreaTocSector");
  for (const Region& r : toc_2) EXPECT_TRUE(std::holds_alternative<region::SourceSpan>(r));
  EXPECT_TRUE(std::holds_alternative<region::AreaToc>(disc.areas[1].toc_1_block[0]));
  EXPECT_TRUE(std::holds_alternative<region::Trl1>(disc.areas[1].toc_1_block[1]));

  const auto problems = validate_layout(compile_region_map(disc).regions);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "Master TOC copy at LSN 520 could not be typed (its sector did not parse) - cannot prove the "
                          "three copies are identical"}));
}

TEST(ReadImage, MasterTextBeforeAnyMasterTocStaysSpan) {
  // Sector 510 passes the entry check but cannot be read when the reader comes
  // back to parse it: no Master TOC has parsed when the primary texts come, so
  // they stay spans; copy 2 parses, and its texts and those after it are typed.
  struct FlakySource final : SectorSource {
    const Bytes& image;
    mutable int reads_of_510 = 0;
    explicit FlakySource(const Bytes& b) : image(b) {}
    IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override {
      if (offset == 510 * S && ++reads_of_510 > 1) return std::unexpected(IoError{EIO, false, IoOp::Read, {}});
      return MemorySectorSource(image).read_exact(out, offset);
    }
  };
  const Bytes image = testimage::build_image_bytes(ImageSpec{});
  const TypedDisc disc = read_image_from(FlakySource(image), image.size(), "mem");
  ASSERT_EQ(disc.areas.size(), 2u);
  const auto lines = region_lines(disc.master_regions);
  EXPECT_EQ(lines[1], "510+1 SourceSpan/MasterTocCopy");
  EXPECT_EQ(lines[2], "511+1 SourceSpan/MasterTextCopy");
  EXPECT_EQ(lines[9], "518+1 SourceSpan/MasterTextCopy");
  EXPECT_EQ(lines[11], "520+1 MasterToc");
  EXPECT_EQ(lines[12], "521+1 MasterText");
  const auto& text = std::get<region::MasterText>(disc.master_regions[29]);  // LSN 538
  EXPECT_EQ(text.copy, 2);
  EXPECT_EQ(text.channel, 7);
}

TEST(ReadImage, ZeroSectorsAfterTheLastBlockStayInItAndTheFirstNonZeroStartsTheTail) {
  // TOC-1 of the last area is followed by 6 zero sectors before the audio, so
  // the reader expects the TOC-2 block to be 6 sectors longer than the block.
  ImagePlan plan;
  Bytes image = testimage::build_image_bytes(
      ImageSpec{.areas = {AreaSpec{.access_list = false, .gap_after_toc_1 = 6}}}, &plan);
  const AreaPlan& a = plan.areas[0];
  image.resize(image.size() + 6 * S, 0);
  image[(a.toc_2 + a.toc_length + 4) * S + 100] = 1;  // sectors +0..+3 zero, +4 not

  const TypedDisc disc = read_image_from(MemorySectorSource(image), image.size(), "mem");
  ASSERT_EQ(disc.areas.size(), 1u);
  const auto& toc_2 = disc.areas[0].toc_2_block;
  ASSERT_FALSE(toc_2.empty());
  EXPECT_EQ(toc_2.back(), Region(region::SourceSpan{(a.toc_2 + a.toc_length) * S, 4 * S, SpanKind::Unlisted}));
  ASSERT_TRUE(disc.tail_region);
  EXPECT_EQ(*disc.tail_region,
            Region(region::SourceSpan{(a.toc_2 + a.toc_length + 4) * S, 2 * S, SpanKind::TailArea}));

  // All zero up to the estimated end: the whole run stays in the block.
  image[(a.toc_2 + a.toc_length + 4) * S + 100] = 0;
  const TypedDisc zeros = read_image_from(MemorySectorSource(image), image.size(), "mem");
  EXPECT_EQ(zeros.areas[0].toc_2_block.back(),
            Region(region::SourceSpan{(a.toc_2 + a.toc_length) * S, 6 * S, SpanKind::Unlisted}));
  EXPECT_FALSE(zeros.tail_region);

  // A non-zero sector right at the block end: the run is removed.
  image[(a.toc_2 + a.toc_length) * S] = 7;
  const TypedDisc cut = read_image_from(MemorySectorSource(image), image.size(), "mem");
  EXPECT_TRUE(std::holds_alternative<region::TrackText>(cut.areas[0].toc_2_block.back()));
  EXPECT_EQ(*cut.tail_region, Region(region::SourceSpan{(a.toc_2 + a.toc_length) * S, 6 * S, SpanKind::TailArea}));
}

TEST(ReadImage, ListPointersOfTheAreaTocCutTheBlock) {
  // One area: Area TOC, TRL1, TRL2, IGL, ACC (32) and a 3-sector track text at
  // +37, then 6 zero sectors before the audio at +46. Its Area_TOC_Length is
  // raised to 46 and it lists an Index_List at +42 and a Set_Of_PlayLists at
  // +44; the Track_List_3 pointer repeats +42, the Track_WebLink_List pointer
  // (+20) lies before the track text and the Access_List pointer (+43, which
  // the reader ignores) would cut the block if it were used.
  ImagePlan plan;
  Bytes image = testimage::build_image_bytes(
      ImageSpec{.areas = {AreaSpec{.tracks = 2, .audio_sectors = 4, .gap_after_toc_1 = 6}}}, &plan);
  const AreaPlan& a = plan.areas[0];
  for (std::uint64_t toc : {a.toc_1, a.toc_2}) {
    const std::uint64_t at = toc * S;
    raw::put_u16be(image.data() + at + 10, 46);
    raw::put_u16be(image.data() + at + 130, 42);
    raw::put_u16be(image.data() + at + 132, 43);
    raw::put_u16be(image.data() + at + 134, 20);
    raw::put_u16be(image.data() + at + 136, 42);
    raw::put_u16be(image.data() + at + 138, 44);
  }
  std::memcpy(image.data() + (a.toc_1 + 42) * S, "SACD_IDX", 8);

  const TypedDisc disc = read_image_from(MemorySectorSource(image), image.size(), "mem");
  ASSERT_EQ(disc.areas.size(), 1u);
  // The track text runs up to the first listed structure after it (+42), so
  // the span holds 5 sectors; the rest of the block is cut at +42 and +44, and
  // the last extent ends at Area_TOC_Length.
  std::vector<std::string> toc_1 = region_lines(disc.areas[0].toc_1_block);
  ASSERT_EQ(toc_1.size(), 8u);
  EXPECT_EQ(toc_1[0], "0+1 AreaToc");
  EXPECT_EQ(toc_1[4], "5+32 SourceSpan/AccessListBlock");
  EXPECT_EQ(toc_1[5].substr(0, 5), "37+5 ");
  EXPECT_EQ(std::vector<std::string>(toc_1.begin() + 6, toc_1.end()),
            (std::vector<std::string>{"42+2 SourceSpan/ListedAreaData", "44+2 SourceSpan/ListedAreaData"}));

  // The TOC-2 block is cut by the end of the file; its track text keeps the
  // three sectors left and parses.
  const std::vector<std::string> toc_2 = region_lines(disc.areas[0].toc_2_block);
  ASSERT_EQ(toc_2.size(), 6u);
  EXPECT_EQ(toc_2.back(), "37+3 TrackText");
  EXPECT_FALSE(disc.tail_region);
}

TEST(ReadImage, ListStructureCutByTheAudioStaysASpan) {
  // TOC-1 says the audio starts right after the first IGL sector: the IGL span
  // of both blocks holds one sector and is not parsed; the sectors after the
  // shortened TOC-2 block become the tail.
  ImagePlan plan;
  Bytes image = testimage::build_image_bytes(ImageSpec{.areas = {AreaSpec{.tracks = 2, .audio_sectors = 4}}}, &plan);
  const AreaPlan& a = plan.areas[0];
  put_u32(image, a.toc_1 * S + 72, std::uint32_t(a.toc_1 + 4));

  const TypedDisc disc = read_image_from(MemorySectorSource(image), image.size(), "mem");
  ASSERT_EQ(disc.areas.size(), 1u);
  const std::vector<std::string> block = {"0+1 AreaToc", "1+1 Trl1", "2+1 Trl2", "3+1 SourceSpan/IsrcGenreBlock"};
  EXPECT_EQ(region_lines(disc.areas[0].toc_1_block), block);
  EXPECT_EQ(region_lines(disc.areas[0].toc_2_block), block);
  EXPECT_EQ(disc.areas[0].audio, (region::SourceSpan{(a.toc_1 + 4) * S, (a.end - a.toc_1 - 3) * S, SpanKind::TrackArea}));
  ASSERT_TRUE(disc.tail_region);
  EXPECT_EQ(*disc.tail_region, Region(region::SourceSpan{(a.toc_2 + 4) * S, (plan.total_sectors - a.toc_2 - 4) * S,
                                                         SpanKind::TailArea}));
}

// A memory image of `sectors` sectors whose sectors begin with the given signatures.
Bytes signed_sectors(std::uint64_t sectors, const std::vector<std::pair<std::uint64_t, const char*>>& sigs) {
  Bytes b(sectors * S, 0);
  for (const auto& [lsn, sig] : sigs) std::memcpy(b.data() + lsn * S, sig, 8);
  return b;
}

TEST(ScanAreaTocList, FullBlockWithIndexListThenSplit) {
  // Area TOC at 0; TRL1, TRL2, IGL (2), ACC (32), TTxt up to the Index_List at
  // 40, the Index_List (unknown signature) and padding up to the audio at 50.
  const Bytes image = signed_sectors(
      60, {{1, "SACDTRL1"}, {2, "SACDTRL2"}, {3, "SACD_IGL"}, {5, "SACD_ACC"}, {37, "SACDTTxt"}, {40, "SACD_IDX"}});
  const MemorySectorSource src(image);
  auto block = scan_area_toc_list(src, 0, 50, 40);
  std::vector<std::string> expected = {"0+1 SourceSpan/AreaTocSector",    "1+1 SourceSpan/TrackList1",
                                       "2+1 SourceSpan/TrackList2",       "3+2 SourceSpan/IsrcGenreBlock",
                                       "5+32 SourceSpan/AccessListBlock", "37+3 SourceSpan/TrackTextBlock",
                                       "40+10 SourceSpan/Unlisted"};
  EXPECT_EQ(region_lines(block), expected);

  split_tail_span(block, 0, {40}, 44);
  expected.pop_back();
  expected.push_back("40+4 SourceSpan/ListedAreaData");
  expected.push_back("44+6 SourceSpan/Unlisted");
  EXPECT_EQ(region_lines(block), expected);
}

TEST(ScanAreaTocList, EdgeCases) {
  const Bytes image = signed_sectors(20, {{11, "SACDTTxt"}, {13, "SACD_IGL"}, {15, "SACD_ACC"}});
  const MemorySectorSource src(image);
  // End not beyond the Area TOC: only the Area TOC sector.
  EXPECT_EQ(region_lines(scan_area_toc_list(src, 10, 10, 5)), (std::vector<std::string>{"0+1 SourceSpan/AreaTocSector"}));
  // A track text starting at or after the Track_Text end still gets one sector.
  EXPECT_EQ(region_lines(scan_area_toc_list(src, 10, 13, 1)),
            (std::vector<std::string>{"0+1 SourceSpan/AreaTocSector", "1+1 SourceSpan/TrackTextBlock",
                                      "2+1 SourceSpan/Unlisted"}));
  // A structure is cut at the end of the block; an unreadable sector stops the scan.
  EXPECT_EQ(region_lines(scan_area_toc_list(src, 12, 16, 0)),
            (std::vector<std::string>{"0+1 SourceSpan/AreaTocSector", "1+2 SourceSpan/IsrcGenreBlock",
                                      "3+1 SourceSpan/AccessListBlock"}));
  // An unrecognised sector stops the scan; the rest of the block is Unlisted.
  EXPECT_EQ(region_lines(scan_area_toc_list(src, 9, 12, 0)),
            (std::vector<std::string>{"0+1 SourceSpan/AreaTocSector", "1+2 SourceSpan/Unlisted"}));
  EXPECT_EQ(region_lines(scan_area_toc_list(src, 14, 21, 0)),
            (std::vector<std::string>{"0+1 SourceSpan/AreaTocSector", "1+6 SourceSpan/AccessListBlock"}));
  // The source ends at LSN 20: the sector after the Access_List cannot be read.
  EXPECT_EQ(region_lines(scan_area_toc_list(src, 14, 54, 0)),
            (std::vector<std::string>{"0+1 SourceSpan/AreaTocSector", "1+32 SourceSpan/AccessListBlock",
                                      "33+7 SourceSpan/Unlisted"}));
}

TEST(SplitTailSpan, LeavesListsAloneUnlessTheyEndUnlisted) {
  std::vector<Region> regions = {region::SourceSpan{0, S, SpanKind::AreaTocSector},
                                 region::SourceSpan{S, 9 * S, SpanKind::TrackTextBlock}};
  const auto before = regions;
  split_tail_span(regions, 0, {3}, 10);
  EXPECT_EQ(regions, before);
  regions.push_back(region::SourceSpan{10 * S, 10 * S, SpanKind::Unlisted});
  const auto with_tail = regions;
  split_tail_span(regions, 0, {}, 10);
  EXPECT_EQ(regions, with_tail);

  // Pointers 12 and 15, length 30: [10,12) Unlisted, [12,15) and [15,20) listed.
  split_tail_span(regions, 0, {12, 15}, 30);
  EXPECT_EQ(region_lines(std::vector<Region>(regions.begin() + 2, regions.end())),
            (std::vector<std::string>{"0+2 SourceSpan/Unlisted", "2+3 SourceSpan/ListedAreaData",
                                      "5+5 SourceSpan/ListedAreaData"}));
  EXPECT_EQ(std::get<region::SourceSpan>(regions[2]).offset, 10 * S);
  EXPECT_EQ(std::get<region::SourceSpan>(regions[4]).offset, 15 * S);
}

TEST(ReadSector, TruncatedIoAndNothing) {
  TempDir dir;
  const std::string path = dir.file("short.bin");
  velnomar::testsupport::write_file(path, std::string(3 * S - 10, 'a'));
  auto file = File::open_read(path);
  ASSERT_TRUE(file);
  auto whole = read_sector(*file, 1);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), S);
  EXPECT_EQ(read_sector(*file, 2).error(), ImageReadError(image_read::Truncated{}));
  EXPECT_EQ(read_sector(*file, 9).error(), ImageReadError(image_read::Truncated{}));
  EXPECT_FALSE(try_read_sector(*file, 2));
  EXPECT_FALSE(read_sector_zero_filled(*file, 2));
  EXPECT_TRUE(read_sectors(*file, 0, 2));
  EXPECT_FALSE(read_sectors(*file, 1, 2));
  EXPECT_EQ(read_sectors(*file, 7, 0), Bytes{});
  {
    ScopedIoFault fault(IoOp::Read, EIO, "short.bin");
    auto err = read_sector(*file, 0);
    ASSERT_FALSE(err);
    auto* io = err.error().get_if<image_read::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->error.err, EIO);
    EXPECT_FALSE(try_read_sector(*file, 0));
  }
  // An LSN whose byte offset does not fit is a positioning failure, not a crash.
  auto far = read_sector(*file, std::uint64_t(1) << 60);
  ASSERT_FALSE(far);
  EXPECT_NE(far.error().get_if<image_read::Io>(), nullptr);
}

TEST(ReadImage, ReadsOnlyServiceSectorsOfASparseImage) {
  // Audio holes would read as zeros; a read fault on every sector of the audio
  // would not be seen. Instead count the reads through a counting source.
  struct CountingSource final : SectorSource {
    const Bytes& image;
    mutable std::vector<std::uint64_t> offsets;
    explicit CountingSource(const Bytes& b) : image(b) {}
    IoResult<void> read_exact(std::span<std::uint8_t> out, std::uint64_t offset) const override {
      offsets.push_back(offset);
      return MemorySectorSource(image).read_exact(out, offset);
    }
  };
  ImagePlan plan;
  const Bytes image = testimage::build_image_bytes(ImageSpec{}, &plan);
  CountingSource src(image);
  const TypedDisc disc = read_image_from(src, image.size(), "mem");
  ASSERT_EQ(disc.areas.size(), 2u);
  for (std::uint64_t off : src.offsets) {
    const std::uint64_t lsn = off / S;
    EXPECT_GE(lsn, 510u);
    for (const auto& a : plan.areas) EXPECT_FALSE(lsn >= a.start && lsn <= a.end) << lsn;
  }
}

}  // namespace
}  // namespace sacd

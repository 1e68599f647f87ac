/*
 * Checks the exact messages, and their order, that validate_layout returns for damaged region
 * lists. The parameterized suite takes a copy of one good list read from a built image, confirms
 * that it passes, applies the damage of one case and compares the whole result. The cases address
 * regions by fixed index, so they depend on the layout that the image builder produces. The tests
 * at the end build short lists by hand for situations the full image does not offer, such as a
 * list without a Master TOC.
 */
#include "sacd/layout/layout_validation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/image_builder.h"
#include "layout_test_support.h"

namespace sacd {
namespace {

using layout_test::S;

// The builder's two-area image, read back. Region indices used below:
//  0 file system, 1/11/21 Master TOC at 510/520/530, 2..9 / 12..19 / 22..29 the
//  master texts, 10/20/30 Manuf_Info, 31 reserved;
//  area 0 (LSN 544, length 40, audio 584..595, TOC-2 at 596): 32 AreaToc,
//  33 Trl1, 34 Trl2, 35 Igl, 36 Access_List, 37 TrackText, 38 audio, 39 AreaToc,
//  40 Trl1, 41 Trl2, 42 Igl, 43 Access_List, 44 TrackText;
//  area 1 (LSN 636, length 8, audio 644..652, TOC-2 at 653): 45 AreaToc,
//  46 Trl1, 47 Trl2, 48 Igl, 49 TrackText, 50 audio, 51 AreaToc, 52..55 lists.
const std::vector<Region>& builder_regions() {
  // The lambda runs once, on the first call, and later calls share the same list. It is handed out
  // as const, so a case has to copy it before damaging it.
  static const std::vector<Region> regions = [] {
    const Bytes image = testimage::build_image_bytes();
    return compile_region_map(read_image_from(MemorySectorSource(image), image.size(), "mem")).regions;
  }();
  return regions;
}

template <typename T>
T& at(std::vector<Region>& regions, std::size_t i) {
  // std::get throws if the region holds another type, so an index that no longer fits the layout
  // fails the test instead of damaging the wrong structure.
  return std::get<T>(regions[i]);
}

struct ValidationCase {
  // Becomes the suffix of the test name, so it must be unique within the suite and consist of
  // characters that GoogleTest accepts in names.
  const char* name;
  // Gets the whole list rather than one region, because some cases replace entries or cut the list
  // short.
  std::function<void(std::vector<Region>&)> change;
  // The complete result in order: an extra, missing or reordered message fails the case.
  std::vector<std::string> expected;
  // GoogleTest finds this overload by argument-dependent lookup and prints the case name instead
  // of a dump of the object's bytes.
  friend void PrintTo(const ValidationCase& c, std::ostream* os) { *os << c.name; }
};

class ValidateLayout : public testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateLayout, ReportsExactTexts) {
  std::vector<Region> regions = builder_regions();
  // Guards the fixed indices: if the builder gains or loses a region, this fails before a case
  // touches the wrong entry.
  ASSERT_EQ(regions.size(), 56u);
  // The undamaged list must give no message, so whatever is reported below comes from the change.
  ASSERT_TRUE(validate_layout(regions).empty());
  // An ASSERT inside a change leaves just that lambda. The test body goes on and still compares
  // the messages.
  GetParam().change(regions);
  const std::vector<Region> before = regions;
  EXPECT_EQ(validate_layout(regions), GetParam().expected);
  EXPECT_EQ(regions, before);
}

// Common ending of the messages about Master TOC copies that differ; the text before it names the
// LSN and the first differing byte, counted from 0 within the sector.
const std::string kDriftTail =
    " within the sector (the three copies must be identical). Pre-existing on-disc drift is repaired by "
    "RepairMirrorCopies; if it appeared after an edit, an apply-arm missed sync_master_toc_mirrors_from_primary";
// Common ending for lists without a parsed Area TOC. An unparsed one also cuts off the earlier
// owner: when region 39 becomes a raw span, the lists at 40, 41, 42 and 44 are reported and do not
// fall back to the Area TOC at 32.
const std::string kNoOwnerTail =
    " has no typed owning AreaToc (either it appears before any AreaToc, or the owning AreaToc is opaque / "
    "unparseable) - cannot cross-check N_Tracks";

// The messages use two numberings. "Region index" is the position in the full list, while "area
// TOC region" or "block" counts the Area TOCs alone: 0 to 3 stand for indices 32, 39, 45 and 51.
INSTANTIATE_TEST_SUITE_P(
    Damage, ValidateLayout,
    testing::Values(
        ValidationCase{"TrackCountDisagreement",
                       [](auto& r) {
                         // Both arrays grow together so that the record stays consistent in itself
                         // with 4 entries. One change then breaks two rules: Trl2 against the
                         // track_count of 3, and Trl2 against the 3 entries of Trl1.
                         auto& trl2 = at<region::Trl2>(r, 34).record;
                         trl2.starts.push_back({});
                         trl2.durations.push_back({});
                       },
                       {"Trl2 at region index 34 holds 4 entries but the owning area TOC's track_count is 3",
                        "Trl1 N_Tracks (3) and Trl2 N_Tracks (4) disagree within the same area (Trl1 at region index "
                        "33, Trl2 at region index 34)"}},
        ValidationCase{"MasterTocCopyDiffersInItsLastByte",
                       [](auto& r) { at<region::MasterToc>(r, 21).record.tail.back() ^= 0x01; },
                       {"Master TOC copy at LSN 530 differs from the first typed copy (LSN 510) at byte +2047" +
                        kDriftTail}},
        ValidationCase{"MissingMasterTextMirror",
                       [](auto& r) { r[12] = region::SourceSpan{521 * S, S, SpanKind::MasterTextCopy}; },
                       {"MasterText channel 0 has Primary (LSN 511..518) typed but copy Mirror1 (LSN 521..528) (LSN "
                        "521) is missing - cannot prove the three copies are identical"}},
        ValidationCase{"MasterTextOnlyInPrimary",
                       [](auto& r) {
                         // Both mirrors of channel 1 turn into spans, which carry an offset and a
                         // length but no content to compare, so each is reported as missing. They
                         // keep the size of one sector, so the start LSNs of the later regions do
                         // not move.
                         r[13] = region::SourceSpan{522 * S, S, SpanKind::MasterTextCopy};
                         r[23] = region::SourceSpan{532 * S, S, SpanKind::MasterTextCopy};
                       },
                       {"MasterText channel 1 has Primary (LSN 511..518) typed but copy Mirror1 (LSN 521..528) (LSN "
                        "522) is missing - cannot prove the three copies are identical",
                        "MasterText channel 1 has Primary (LSN 511..518) typed but copy Mirror2 (LSN 531..538) (LSN "
                        "532) is missing - cannot prove the three copies are identical"}},
        ValidationCase{"IglCountsDifferFromTocAndEachOther",
                       [](auto& r) {
                         // Three different numbers, 5 ISRCs, 2 genres and 3 tracks, make all three
                         // comparisons fail: each array against the TOC and the arrays against
                         // each other.
                         auto& igl = at<region::Igl>(r, 35).record;
                         igl.isrcs.resize(5);
                         igl.genres.resize(2);
                       },
                       {"Igl at region index 35 holds 5 ISRC entries but the owning area TOC's track_count is 3",
                        "Igl at region index 35 holds 2 Genre_Code entries but the owning area TOC's track_count is 3",
                        "Igl at region index 35 has 5 ISRC entries but 2 Genre_Code entries - the two arrays must be "
                        "the same length"}},
        ValidationCase{"MasterTocToc2AddressWrong",
                       [](auto& r) {
                         // The same value goes into all three Master TOC copies. Changing one
                         // alone would also bring up the message about differing copies and hide
                         // what this case is after.
                         for (std::size_t i : {1u, 11u, 21u}) at<region::MasterToc>(r, i).record.area_1_toc_2_start = 597;
                       },
                       {"master_toc.area_1_toc_2_start = 597 but area TOC region 1 is at LSN 596"}},
        ValidationCase{"SecondAreaMissing", [](auto& r) { r.resize(45); },
                       {"master_toc.area_2_toc_1_start = 636 but the image has no area TOC region 2",
                        "master_toc.area_2_toc_2_start = 653 but the image has no area TOC region 3"}},
        ValidationCase{"Toc1LengthDiffers",
                       [](auto& r) { at<region::AreaToc>(r, 32).record.area_toc_length = 41; },
                       {"master_toc.area_1_toc_size = 40 but area TOC-1 block 0 records Area_TOC_Length = 41",
                        "area TOC-1 (region 0) records Area_TOC_Length = 41 but its TOC-2 mirror (region 1) records 40 "
                        "(Area TOC-2 must be identical to Area TOC-1)",
                        "area_toc.size (Area_TOC_Length) = 41 but only 40 sectors separate the Area TOC from its audio "
                        "at LSN 584"}},
        ValidationCase{"BlockOverflowsDeclaredLength",
                       [](auto& r) {
                         // The block really has 8 sectors: 1 Area TOC, 1 Trl1, 1 Trl2, 2 Igl and 3
                         // TrackText, the same as 644 - 636. Declaring 7 is therefore one too few.
                         for (std::size_t i : {1u, 11u, 21u}) at<region::MasterToc>(r, i).record.area_2_toc_size = 7;
                         // Only the TOC-2 copy is lowered; TOC-1 at index 45 still says 8. That
                         // adds a mismatch between TOC-1 and the Master TOC, one between TOC-1 and
                         // its mirror, and an overflow in the mirror's own block.
                         at<region::AreaToc>(r, 51).record.area_toc_length = 7;
                       },
                       {"master_toc.area_2_toc_size = 7 but area TOC block 2 has 8 recognized structural sectors "
                        "(overflows Area_TOC_Length)",
                        "master_toc.area_2_toc_size = 7 but area TOC-1 block 2 records Area_TOC_Length = 8",
                        "area TOC-1 (region 2) records Area_TOC_Length = 8 but its TOC-2 mirror (region 3) records 7 "
                        "(Area TOC-2 must be identical to Area TOC-1)",
                        "area_toc.size (Area_TOC_Length) = 7 but its TOC block has 8 recognized structural sectors "
                        "(overflows the declared length)"}},
        ValidationCase{"AudioAddressesAndSpeakers",
                       [](auto& r) {
                         // The audio of this area covers LSN 644 to 652 with both ends included,
                         // so 645 and 651 are each off by one sector. The mirror at index 51 keeps
                         // the old addresses, yet no message about differing copies is expected
                         // for them.
                         auto& toc = at<region::AreaToc>(r, 45).record;
                         toc.track_area_start_address = 645;
                         toc.track_area_end_address = 651;
                         // Changed last but reported first, because the messages follow the order
                         // of the validator's checks and not the order of the damage.
                         at<region::AreaToc>(r, 32).record.n_channels = 6;
                       },
                       {"area_toc at region index 32: Loudspeaker_Config = Stereo requires channel_count = 2 but "
                        "channel_count is 6",
                        "area_toc.track_start = 645 but the area's audio region is at LSN 644",
                        "area_toc.track_end = 651 but the area's audio region ends at LSN 652"}},
        ValidationCase{"Toc2TextChannelsAndTrackTextDiffer",
                       [](auto& r) {
                         // Changes the mirror alone; TOC-1 at index 32 keeps its value, which is
                         // enough for the two to disagree.
                         at<region::AreaToc>(r, 39).record.text_channels[8] = 'f';
                         auto& text = at<region::TrackText>(r, 44).record;
                         // Track text is compared through the bytes it emits, so one new field in
                         // the mirror shows up as a difference. The ASSERT makes sure the edit
                         // took effect, since a refused edit would leave the copies equal.
                         ASSERT_TRUE(set_track_field(text, 0, 0, TrackField::Composer,
                                                     CharacterSet::named(CharsetKind::Iso646), "X"));
                       },
                       {"AreaToc area 0: TOC-1 (region index 32) and TOC-2 mirror (region index 39) text_channels "
                        "disagree (Area TOC-2 must be identical to Area TOC-1 - locale edits must run "
                        "sync_toc_2_area_toc_from_primary)",
                        "TrackText area 0: TOC-1 (region index 37) and TOC-2 mirror (region index 44) emit bytes "
                        "disagree (Area TOC-2 must be identical to Area TOC-1; the position table is channel-major - "
                        "locale edits must run sync_toc_2_track_text_from_primary)"}},
        ValidationCase{"TrackTextEmitFailures",
                       [](auto& r) {
                         // The parts must fill the block exactly: 4096 + 96 + 0 + 1953 = 6145, one
                         // more than the 6144 bytes of three sectors. The TOC-1 copy of area 1 is
                         // untouched, so the mirror is the one reported.
                         at<region::TrackText>(r, 55).record.padding_count += 1;
                         // Offset 4 would put the position table inside the 8-byte signature. Both
                         // copies of area 0 get the same damage, but the failure is expected once,
                         // for TOC-1.
                         at<region::TrackText>(r, 37).record.first_entry_offset = 4;
                         at<region::TrackText>(r, 44).record.first_entry_offset = 4;
                       },
                       {"TrackText area 0 TOC-1 (region index 37) emit failed: TrackText: first_entry_offset = 4 is "
                        "less than the 8-byte magic - position-table region cannot start before byte 8",
                        "TrackText area 1 TOC-2 mirror (region index 55) emit failed: TrackText: first_entry_offset "
                        "(4096) + heap.len() (96) + preserved_trailing.len() (0) + padding_count (1953) = 6145 - must "
                        "equal block_len (6144)"}},
        ValidationCase{"UnparsedToc2LeavesItsListsWithoutOwner",
                       [](auto& r) { r[39] = region::SourceSpan{596 * S, S, SpanKind::AreaTocSector}; },
                       {"Trl1 at region index 40" + kNoOwnerTail, "Trl2 at region index 41" + kNoOwnerTail,
                        "Igl at region index 42" + kNoOwnerTail, "TrackText at region index 44" + kNoOwnerTail}},
        ValidationCase{"MasterTextChannelOutOfRangeAndMirrorDrift",
                       [](auto& r) {
                         // With channel 8 this region no longer counts as the primary of channel
                         // 0. The case therefore expects the range message and also a missing
                         // primary, with Mirror1 now serving as the typed copy to compare against.
                         at<region::MasterText>(r, 2).channel = 8;
                         // Index 13 is channel 1 in Mirror1, at LSN 522. Its primary at LSN 512
                         // keeps the old title, so this drift is separate from the channel 0
                         // damage above.
                         auto& mirror = at<region::MasterText>(r, 13).record;
                         ASSERT_TRUE(set_field(mirror, MasterField::AlbumTitle, CharacterSet::named(CharsetKind::Iso8859_1),
                                               "Other"));
                       },
                       {"Region::MasterText carries out-of-range channel = 8 (channels are 0..=7: at most 8 text "
                        "channels)",
                        "MasterText channel 0 has Mirror1 (LSN 521..528) typed but copy Primary (LSN 511..518) (LSN "
                        "511) is missing - cannot prove the three copies are identical",
                        "MasterText channel 1: Primary (LSN 512) and Mirror1 (LSN 522) disagree (the three copies must "
                        "be identical); the mirror was not rewritten from the primary"}},
        ValidationCase{"MasterTextEmitFailure",
                       [](auto& r) { at<region::MasterText>(r, 22).record.data.resize(1999); },
                       {"MasterText channel 0 copy Mirror2 (LSN 531..538) failed to emit: MasterText: data.len() = 1999 "
                        "but expected 2000 (= SECTOR - 48); emit splices data into bytes [48, SECTOR) of the sector"}},
        ValidationCase{"RawCopiesAreComparedToo",
                       [](auto& r) {
                         // The copy is emitted first, so that the raw block starts out equal to
                         // the typed one and the flipped byte below is the sole difference.
                         const SectorBytes sector = at<region::MasterToc>(r, 11).record.emit();
                         Bytes toc(sector.begin(), sector.end());
                         // XOR with a nonzero value is bound to change the byte whatever it held,
                         // so the reported offset must be +100.
                         toc[100] ^= 0x80;
                         r[11] = region::Bytes{toc, SpanKind::MasterTocCopy};
                         // Index 29 is channel 7 in Mirror2: 22 + 7, at LSN 531 + 7 = 538. Unlike
                         // a SourceSpan, a Bytes region holds its content, so it is compared even
                         // though it was not parsed.
                         r[29] = region::Bytes{Bytes(S, 1), SpanKind::MasterTextCopy};
                       },
                       {"MasterText channel 7: Primary (LSN 518) and Mirror2 (LSN 538) disagree (the three copies must "
                        "be identical); the mirror was not rewritten from the primary",
                        "Master TOC copy at LSN 520 differs from the first typed copy (LSN 510) at byte +100" +
                            kDriftTail}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

using layout_test::signed_blank;

// The second copy is filled with 7s, but there is no typed Master TOC to serve as the reference,
// so no difference may be reported.
TEST(ValidateLayoutLists, WithoutMasterTocRawCopiesAreNotJudged) {
  const std::vector<Region> regions = {region::SourceSpan{0, 510 * S, SpanKind::FileSystemArea},
                                       region::SourceSpan{510 * S, S, SpanKind::MasterTocCopy},
                                       region::Bytes{Bytes(S, 7), SpanKind::MasterTocCopy}};
  EXPECT_TRUE(validate_layout(regions).empty());
}

TEST(ValidateLayoutLists, GapBetweenAreaTocAndAudio) {
  // An Area TOC, a 4-sector Unlisted span, then 1 audio sector at LSN 5: the
  // block is 1 sector and the gap 5.
  AreaToc toc = *AreaToc::parse(signed_blank("TWOCHTOC"));
  // The channel count and audio addresses are made to fit the list, leaving the declared length as
  // the one thing that can cause a message. Start and end are both 5 because the end address is
  // inclusive and the audio is one sector long.
  toc.n_channels = 2;
  toc.track_area_start_address = 5;
  toc.track_area_end_address = 5;
  // Captures toc by reference and overwrites its length on each call, while the returned list
  // holds its own copy of the record.
  auto regions_with = [&](std::uint16_t length) {
    toc.area_toc_length = length;
    return std::vector<Region>{region::AreaToc{toc}, region::SourceSpan{S, 4 * S, SpanKind::Unlisted},
                               region::SourceSpan{5 * S, S, SpanKind::TrackArea}};
  };
  // The limit is the distance to the audio, not the size of the recognized block: 5 passes
  // although the block has 1 sector, and 6 is the first length that does not fit.
  EXPECT_TRUE(validate_layout(regions_with(5)).empty());
  EXPECT_EQ(validate_layout(regions_with(6)),
            (std::vector<std::string>{
                "area_toc.size (Area_TOC_Length) = 6 but only 5 sectors separate the Area TOC from its audio at LSN 5"}));
}

TEST(ValidateLayoutLists, ListsBeforeAnyAreaTocAndTrl2WithoutTrl1) {
  // Four entries match the track_count of 4 set below. The Trl1 has 3 and stands before the Area
  // TOC, so pairing it with this Trl2 would wrongly give a message about 3 against 4.
  const Trl2 trl2 = *Trl2::parse(signed_blank("SACDTRL2"), 4);
  AreaToc toc = *AreaToc::parse(signed_blank("MULCHTOC"));
  toc.n_channels = 5;
  toc.area_config = 3;
  toc.track_count = 4;
  // Covers exactly the Area TOC and the Trl2 that follows it, so the length check has nothing to
  // report.
  toc.area_toc_length = 2;
  const std::vector<Region> regions = {region::Trl1{*Trl1::parse(signed_blank("SACDTRL1"), 3)},
                                       region::AreaToc{toc}, region::Trl2{trl2}};
  // A Trl2 without a Trl1 in its area is accepted, and so is an area without audio; the ownerless
  // Trl1 is the one complaint.
  EXPECT_EQ(validate_layout(regions), (std::vector<std::string>{"Trl1 at region index 0" + kNoOwnerTail}));
}

}  // namespace
}  // namespace sacd

/*
 * Pins, down to the entry, message and byte, how a disc's bridge is planned and placed in memory.
 * build_bridge_layout turns area geometries and matching track placements into an ordered file
 * list with a volume label, while place_bridge_sectors puts ready 2048-byte sectors into a head
 * below LSN 510 and a tail that ends in the backup anchor. The two are tested apart: no layout
 * from one feeds the other. Many refusals are compared by full text, so rewording a message breaks
 * these tests.
 */
#include "velnomar/build/bridge.h"

#include <gtest/gtest.h>

namespace velnomar::build {
namespace {

using sacd::bridge::BridgeEntry;
using sacd::bridge::Path;

project::Project project_with(std::uint8_t major, std::optional<std::string> title) {
  project::Project p;
  p.spec_version = {major, major == 1 ? std::uint8_t{30} : std::uint8_t{0}};
  if (title) {
    project::MasterTextLocale text;
    text.album_title = *title;
    p.master_text.push_back(text);
  }
  return p;
}

// The TOC spans 544 to 548, five sectors, because its length is taken as track_area_lsn -
// toc1_lsn; the 400 track sectors fill 549 to 948.
const AreaGeometry kStereo{.toc1_lsn = 544, .toc2_lsn = 1000, .track_area_lsn = 549, .track_area_sectors = 400};

TEST(BridgeLayout, StereoDiscListsElevenEntriesInOrder) {
  // Each placement is a start relative to the track area and a length: {100, 150} begins at 549 +
  // 100 = 649. The 999 is longer than the area; the last track gets 400 - 250 = 150 sectors
  // instead.
  const std::vector<std::vector<TrackPlacement>> tracks = {{{0, 100}, {100, 150}, {250, 999}}};
  auto layout = build_bridge_layout(project_with(1, "Album"), tracks, std::span(&kStereo, 1), 1100);
  ASSERT_TRUE(layout) << layout.error().text();
  // Folders carry no sectors of their own, and the area file and TRACK001 both start at 549
  // because they cover the same audio. SRM0.LST fills the 110 sectors from 400 up to 510.
  const std::vector<BridgeEntry> expected = {
      {{"MASTER1.TOC"}, 20480, 510, false},
      {{"MASTER2.TOC"}, 20480, 520, false},
      {{"MASTER3.TOC"}, 20480, 530, false},
      {{"SRM0.LST"}, 225280, 400, false},
      {{"2C_AUDIO"}, 0, 0, true},
      {{"2C_AUDIO", "2C_AREA1.TOC"}, 5 * 2048, 544, false},
      {{"2C_AUDIO", "2C_AREA2.TOC"}, 5 * 2048, 1000, false},
      {{"2C_AUDIO", "2C_TAREA.2CH"}, 400 * 2048, 549, false},
      {{"2C_AUDIO", "TRACK001.2CH"}, 100 * 2048, 549, false},
      {{"2C_AUDIO", "TRACK002.2CH"}, 150 * 2048, 649, false},
      {{"2C_AUDIO", "TRACK003.2CH"}, 150 * 2048, 799, false},  // the last track runs to the area's end
  };
  EXPECT_EQ(layout->entries, expected);
  EXPECT_EQ(layout->total_sectors, 1100u);
  EXPECT_EQ(layout->volume_label, "Album");

  auto v2 = build_bridge_layout(project_with(2, "Album"), tracks, std::span(&kStereo, 1), 1100);
  // Entry 3 is SRM0.LST, which shrinks to 48 sectors for major version 2.
  EXPECT_EQ(v2->entries[3].length_bytes, 98304u);
}

TEST(BridgeLayout, AreasKeepTheirGivenOrder) {
  AreaGeometry mc = kStereo;
  mc.multichannel = true;
  const AreaGeometry areas[] = {mc, kStereo};
  const std::vector<std::vector<TrackPlacement>> tracks = {{{0, 1}}, {{0, 1}}};
  auto layout = build_bridge_layout(project_with(1, std::nullopt), tracks, areas, 1100);
  ASSERT_TRUE(layout);
  // Four root files come first, then each area adds its folder, three area files and its tracks;
  // with one track per area the second folder is entry 9.
  EXPECT_EQ(layout->entries[4].path, Path{"MC_AUDIO"});
  EXPECT_EQ(layout->entries[7].path, (Path{"MC_AUDIO", "MC_TAREA.MCH"}));
  EXPECT_EQ(layout->entries[8].path, (Path{"MC_AUDIO", "TRACK001.MCH"}));
  EXPECT_EQ(layout->entries[9].path, Path{"2C_AUDIO"});
  EXPECT_EQ(layout->volume_label, "SACD");
}

TEST(BridgeLayout, StereoFirstGivesPathTablesInIdentifierOrder) {
  // The path table follows the layout's directory order unsorted; with the
  // stereo area first that order is already the sorted one.
  AreaGeometry mc = kStereo;
  mc.multichannel = true;
  const AreaGeometry areas[] = {kStereo, mc};
  const std::vector<std::vector<TrackPlacement>> tracks = {{{0, 1}}, {{0, 1}}};
  auto layout = build_bridge_layout(project_with(1, "A"), tracks, areas, 1100);
  ASSERT_TRUE(layout);
  std::vector<std::string> dirs;
  for (const auto& e : layout->entries) {
    if (e.is_dir) dirs.push_back(e.path.back());
  }
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_LT(sacd::bridge::compare_iso_identifiers(sacd::as_bytes_view(dirs[0]), sacd::as_bytes_view(dirs[1])), 0);
}

TEST(BridgeLayout, Refusals) {
  auto text = [](std::vector<std::vector<TrackPlacement>> tracks, std::vector<AreaGeometry> areas) {
    auto r = build_bridge_layout(project_with(1, "A"), tracks, areas, 1100);
    return r ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(text({}, {kStereo}), "the disc bridge (build_bridge_layout) could not be built - 1 area geometries but 0 "
                                 "audio builds");
  AreaGeometry g = kStereo;
  // 543 - 544 would wrap round as an unsigned TOC length.
  g.track_area_lsn = 543;
  // {{}} is one area with an empty track list, so the counts match and the geometry checks are
  // reached.
  EXPECT_EQ(text({{}}, {g}), "an address or size ran past what the disc format can hold (area TOC span underflow)");
  g = kStereo;
  g.toc1_lsn = 0;
  // 2^53 sectors of 2048 bytes make 2^64 bytes, one more than 64 bits can hold.
  g.track_area_lsn = 1ull << 53;
  EXPECT_EQ(text({{}}, {g}),
            "an address or size ran past what the disc format can hold (*_AREA*.TOC length overflow)");
  g = kStereo;
  g.track_area_sectors = 1ull << 53;
  EXPECT_EQ(text({{}}, {g}), "an address or size ran past what the disc format can hold (*_TAREA length overflow)");
  EXPECT_EQ(text({{{0, 100}, {100, 100}, {401, 5}}}, {kStereo}),
            "the bridge track extent block could not be built. Technical note: last track 2 start_sector 401 is past "
            "the area end 400");
  EXPECT_EQ(text({{{0, 100}, {400, 5}}}, {kStereo}), "ok");  // a zero-length last track
  g = kStereo;
  // One past the largest 32-bit sector number.
  g.toc2_lsn = 1ull << 32;
  EXPECT_EQ(text({{}}, {g}),
            "an address or size ran past what the disc format can hold (bridge file extent LSN exceeds u32)");
}

TEST(BridgeLayout, VolumeLabels) {
  const std::string letters31(31, 'a');
  struct Case {
    std::optional<std::string> title;
    std::string label;
  };
  // Labels hold at most 30 characters, and white space is trimmed again after the cut: 29 b's, a
  // space and c's are cut to 30, then lose the trailing space.
  const Case cases[] = {
      {std::nullopt, "SACD"},
      {"  word  ", "word"},
      {"\xE2\x80\x83 \t", "SACD"},  // white space only (an em space among it)
      {letters31, std::string(30, 'a')},
      {std::string(29, 'b') + " ccccc", std::string(29, 'b')},
      {"\xC3\xA9" + std::string(30, 'e'), "\xC3\xA9" + std::string(29, 'e')},  // characters, not bytes
      {"\xFF\xFE title", "\xFF\xFE title"},  // bytes that are not UTF-8 pass through
  };
  for (const Case& c : cases) EXPECT_EQ(bridge_volume_label(project_with(1, c.title)), c.label);
}

TEST(BridgeLayout, TrackFileNameTables) {
  EXPECT_EQ(track_file_names(false)[0], "TRACK001.2CH");
  EXPECT_EQ(track_file_names(true)[254], "TRACK255.MCH");
  EXPECT_EQ(track_file_names(false)[11], "TRACK012.2CH");
  EXPECT_EQ(&track_file_names(true), &track_file_names(true));
}

TEST(BridgePlacement, RefusesMisplacedSectors) {
  using sacd::bridge::BridgeSector;
  const sacd::Bytes full(2048, 1);
  // c is the Extra Data Area's first sector and x the number of extra sectors, so the tail covers
  // c to c + x and the anchor belongs at c + x, which is 601 for 600 and 1.
  auto text = [](std::vector<BridgeSector> s, std::uint64_t c, std::uint64_t x) {
    auto r = place_bridge_sectors(s, c, x);
    return r ? std::string("ok") : r.error().text();
  };
  const std::string p = "the disc bridge (place_bridge_sectors) could not be built - ";
  EXPECT_EQ(text({{16, full}, {600, full}, {601, full}}, 600, 1), "ok");
  EXPECT_EQ(text({{16, sacd::Bytes(2047, 0)}, {601, full}}, 600, 1), p + "bridge sector at LSN 16 is 2047 bytes, not 2048");
  EXPECT_EQ(text({{510, full}, {601, full}}, 600, 1),
            p + "bridge sector LSN 510 is outside the FS Area (0..510) and outside the tail (LSN 600..=601)");
  // In the tail a second sector for the same LSN is refused, whereas below 510 it replaces the
  // first.
  EXPECT_EQ(text({{600, full}, {600, full}, {601, full}}, 600, 1), p + "two bridge sectors target the tail LSN 600");
  EXPECT_EQ(text({{600, full}}, 600, 1), p + "no bridge backup-AVDP sector at the volume's last LSN 601");
  EXPECT_EQ(text({{509, full}}, 509, 0),
            p + "the Extra Data Area start LSN 509 is not between the FS Area end (510) and the backup AVDP (LSN 509)");
  auto image = place_bridge_sectors(std::vector<BridgeSector>{{16, full}, {601, full}}, 600, 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->head.size(), 510u * 2048);
  EXPECT_EQ(image->head[16 * 2048], 1);
  EXPECT_EQ(image->head[17 * 2048], 0);
  // LSN 600 was given no sector, so it is left zero; only the anchor is required.
  EXPECT_EQ(image->tail[0], 0);
  EXPECT_EQ(image->tail[2048], 1);
  EXPECT_EQ(image->total_sectors, 602u);

  // Below LSN 510 the later of two sectors wins; with no extra sector the tail is the anchor alone.
  const sacd::Bytes twos(2048, 2);
  auto later = place_bridge_sectors(std::vector<BridgeSector>{{16, full}, {16, twos}, {600, full}}, 600, 0);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->head[16 * 2048], 2);
  EXPECT_EQ(later->tail, full);
  EXPECT_EQ(later->total_sectors, 601u);
  // SIZE_MAX / 2048 extra sectors plus the anchor make 2^64 bytes on a 64-bit build. The size is
  // refused before the missing anchor is noticed.
  auto huge = place_bridge_sectors({}, 600, SIZE_MAX / 2048);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), BuildError(build_error::FormatLimitExceeded{"tail byte length overflow"}));
}

TEST(BridgeError, FormsAndLanguages) {
  const BuildError e = build_error::BridgeBuildFailed{"x \"y\"", "build_bridge"};
  EXPECT_EQ(e.debug(), "BridgeBuildFailed { detail: \"x \\\"y\\\"\", what: \"build_bridge\" }");
  // The Russian wording is not pinned, only that it differs from the default text.
  EXPECT_NE(e.message(messages::Lang::Russian), e.text());
  EXPECT_EQ(BuildError(build_error::FormatLimitExceeded{"q"}).debug(), "FormatLimitExceeded { what: \"q\" }");
}

}  // namespace
}  // namespace velnomar::build

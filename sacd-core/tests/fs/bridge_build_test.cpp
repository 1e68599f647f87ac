/*
 * Checks the sectors and the block plan of a disc image that carries an ISO 9660 and a UDF file
 * system over the same files. build_bridge_udf returns a plan of LSNs and partition blocks,
 * build_bridge_iso9660 returns the finished sectors, and the tests index those by LSN and read
 * fields at fixed byte offsets. Both take the LSN where the Extra Data Area starts as their second
 * argument. UDF block numbers count from the partition start, so block b sits at LSN 257 + b.
 * Refusals are compared by their full text, so rewording a message means changing it here too.
 */
#include "sacd/fs/build/iso9660.h"

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>
#include "fs_test_support.h"

namespace sacd::bridge {
namespace {

using fs_test::kUnrecognisedPrefix;

using fs_test::dir;
using fs_test::file;

// The checks are non-fatal: a wrong size or a repeated LSN fails the test, yet the map is still
// returned. On a repeat, emplace keeps the first sector, so later lookups see that one.
std::map<std::uint64_t, Bytes> by_lsn(const std::vector<BridgeSector>& sectors) {
  std::map<std::uint64_t, Bytes> m;
  for (const auto& s : sectors) {
    EXPECT_EQ(s.bytes.size(), 2048u) << s.lsn;
    EXPECT_TRUE(m.emplace(s.lsn, s.bytes).second) << "LSN twice: " << s.lsn;
  }
  return m;
}

// A descriptor tag opens with its identifier, a little-endian 16-bit number.
std::uint16_t tag_id(const Bytes& s) { return raw::u16le(s.data()); }

// The ECMA-167 tag rules: checksum over bytes 0-3 and 5-15, CRC over the body.
void expect_tag_valid(const Bytes& s, std::uint64_t where) {
  // Byte 4 holds the checksum itself, so it is left out of the sum, which wraps modulo 256.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 4) sum = static_cast<std::uint8_t>(sum + s[i]);
  }
  EXPECT_EQ(s[4], sum) << "checksum at " << where;
  // The CRC length comes from the tag, so the CRC covers the crc_len bytes that start right after
  // the 16-byte tag.
  const std::uint16_t crc_len = raw::u16le(s.data() + 10);
  EXPECT_EQ(raw::u16le(s.data() + 8), udf_crc16(ByteView(s.data() + 16, crc_len))) << "CRC at " << where;
  EXPECT_EQ(raw::u16le(s.data() + 6), 0) << "serial number at " << where;
}

TEST(BridgeBuild, CrcIsTheCcittXmodemCrc) {
  const std::uint8_t data[] = {0x70, 0x6A, 0x77};
  EXPECT_EQ(udf_crc16(data), 0x3299);
  // An empty body must give 0, which pins the start value to 0 rather than 0xFFFF.
  EXPECT_EQ(udf_crc16({}), 0);
}

TEST(BridgeBuild, RootOnlyLayout) {
  const BridgeLayout layout{"x", {}, 1000};
  auto sectors = build_bridge_iso9660(layout, 999);
  ASSERT_TRUE(sectors) << sectors.error().text();
  auto m = by_lsn(*sectors);
  const Bytes& pvd = m.at(16);
  // ISO 9660 stores the volume size twice, little-endian first and then big-endian.
  EXPECT_EQ(raw::u32le(pvd.data() + 80), 1000u);
  EXPECT_EQ(raw::u32be(pvd.data() + 84), 1000u);
  // Path table size with the root alone: 8 fixed bytes, 1 identifier byte and 1 padding byte make
  // 10.
  EXPECT_EQ(raw::u32le(pvd.data() + 132), 10u);
  // The volume descriptor embeds the root's directory record at offset 156, with the extent LSN at
  // +2 and the length at +10. It has to agree with the directory found at LSN 23.
  EXPECT_EQ(raw::u32le(pvd.data() + 156 + 2), 23u);
  EXPECT_EQ(raw::u32le(pvd.data() + 156 + 10), 2048u);
  EXPECT_EQ(std::string(pvd.begin() + 40, pvd.begin() + 72), "X" + std::string(31, ' '));
  EXPECT_EQ(std::string(pvd.begin() + 813, pvd.begin() + 829), "2004040716472100");
  EXPECT_EQ(m.at(17)[0], 255);
  // The same root entry in both byte orders: identifier length 1, extent 23, parent 1, then the
  // zero identifier and its padding. Only the multi-byte numbers change places between the two
  // tables.
  const std::uint8_t l_table[] = {1, 0, 23, 0, 0, 0, 1, 0, 0, 0};
  const std::uint8_t m_table[] = {1, 0, 0, 0, 0, 23, 0, 1, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(l_table), std::end(l_table), m.at(21).begin()));
  EXPECT_TRUE(std::equal(std::begin(m_table), std::end(m_table), m.at(22).begin()));
  const Bytes& root = m.at(23);
  // "." and ".." take 34 bytes each, and in the root both point back at the root itself.
  for (std::size_t r : {0u, 34u}) {
    EXPECT_EQ(raw::u32le(root.data() + r + 2), 23u);
    EXPECT_EQ(raw::u32le(root.data() + r + 10), 2048u);
  }
  EXPECT_EQ(root[68], 0);  // nothing behind "." and ".."
  // With 1000 sectors the last LSN is 999, where the backup anchor goes.
  EXPECT_TRUE(m.contains(999));
}

TEST(BridgeBuild, OneRootFilePlacesEveryStructure) {
  const BridgeLayout layout{"Album", {file({"MASTER1.TOC"}, 510, 20480)}, 1000};
  auto plan = build_bridge_udf(layout, 999);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(plan->main_vds_lsn, 32u);
  EXPECT_EQ(plan->reserve_vds_lsn, 48u);
  EXPECT_EQ(plan->integrity_lsn, 64u);
  EXPECT_EQ(plan->fsd_block, 1u);
  // Blocks 1 and 2 hold the file set descriptor and its terminator, so the root's File Entry takes
  // 3, its identifiers 4 and the file's entry 5. These are LSN 258 to 262 in the tag table below.
  EXPECT_EQ(plan->dir_fe_blocks, std::vector<std::uint32_t>{3});
  EXPECT_EQ(plan->dir_data_blocks, std::vector<std::uint32_t>{4});
  EXPECT_EQ(plan->file_fe_blocks, std::vector<std::uint32_t>{5});
  EXPECT_EQ(plan->extra_blocks, 0u);
  EXPECT_EQ(plan->backup_anchor_lsn, 999u);

  auto sectors = build_bridge_iso9660(layout, 999);
  ASSERT_TRUE(sectors) << sectors.error().text();
  auto m = by_lsn(*sectors);
  // LSN to expected tag identifier. The main volume sequence at 32 to 37 ends with a terminator
  // (8), and the reserve sequence is probed at its first and last descriptor, 48 and 53.
  const std::map<std::uint64_t, std::uint16_t> tags = {
      {32, 1}, {33, 4}, {34, 5}, {35, 6}, {36, 7}, {37, 8}, {48, 1}, {53, 8}, {64, 9}, {65, 8},
      {256, 2}, {999, 2}, {258, 256}, {259, 8}, {260, 261}, {261, 257}, {262, 261}};
  for (auto [lsn, tag] : tags) {
    ASSERT_TRUE(m.contains(lsn)) << lsn;
    EXPECT_EQ(tag_id(m.at(lsn)), tag) << lsn;
  }
  for (std::uint64_t lsn : {18u, 19u, 20u}) EXPECT_EQ(m.at(lsn)[6], 1);
  EXPECT_EQ(std::string(m.at(19).begin() + 1, m.at(19).begin() + 6), "NSR02");
  // Every tagged sector verifies; the anchors differ only in their location.
  for (const auto& [lsn, s] : m) {
    // Sectors below LSN 32 belong to ISO 9660 and the volume recognition sequence, which have no
    // descriptor tags.
    if (lsn >= 32) expect_tag_valid(s, lsn);
  }
  Bytes a = m.at(256), b = m.at(999);
  EXPECT_EQ(raw::u32le(b.data() + 12), 999u);
  // The comparison starts at 16 because the tag before it holds the location, and with it the
  // checksum, which differ between the two anchors.
  for (std::size_t i = 16; i < 2048; ++i) ASSERT_EQ(a[i], b[i]) << i;
  // The second FID in block 4 names the file's FE at block 5.
  const Bytes& fids = m.at(261);
  // Inside the partition a tag gives its location as a block number, here 261 - 257 = 4, not as an
  // LSN.
  EXPECT_EQ(raw::u32le(fids.data() + 12), 4u);
  // 0x0A combines the directory bit (0x02) and the parent bit (0x08): the first entry leads to the
  // parent directory.
  EXPECT_EQ(fids[18], 0x0A);
  // The parent entry has no name, so its 38 bytes round up to 40 and the file's entry starts
  // there.
  EXPECT_EQ(raw::u32le(fids.data() + 40 + 24), 5u);
  EXPECT_EQ(fids[40 + 19], 12);  // "MASTER1.TOC" + compression id
  const Bytes& fe = m.at(262);
  EXPECT_EQ(raw::u64le(fe.data() + 56), 20480u);
  // Eight bytes of allocation descriptors are one short descriptor, its length at 176 and its
  // block at 180.
  EXPECT_EQ(raw::u32le(fe.data() + 172), 8u);
  EXPECT_EQ(raw::u32le(fe.data() + 180), 510u - 257u);

  auto again = build_bridge_iso9660(layout, 999);
  EXPECT_EQ(*again, *sectors);  // no clock: identical bytes
}

TEST(BridgeBuild, DirectoryLinkCountCountsSubdirectories) {
  const BridgeLayout layout{"L", {dir({"2C_AUDIO"}), dir({"MC_AUDIO"}), file({"2C_AUDIO", "T"}, 600, 2048)}, 1000};
  auto plan = build_bridge_udf(layout, 999);
  auto m = by_lsn(*build_bridge_iso9660(layout, 999));
  // The link count sits at offset 48 of a File Entry; 257 turns the plan's block number into an
  // LSN.
  auto links = [&](std::uint32_t block) { return raw::u16le(m.at(257 + block).data() + 48); };
  // Two subdirectories raise the root's count from 1 to 3. The file inside 2C_AUDIO does not raise
  // that directory's count.
  EXPECT_EQ(links(plan->dir_fe_blocks[0]), 3);
  EXPECT_EQ(links(plan->dir_fe_blocks[1]), 1);
  EXPECT_EQ(links(plan->file_fe_blocks[0]), 1);
  // ISO 9660: extents 23, 24, 25; path table numbers in layout order, parents 1.
  EXPECT_EQ(plan->iso_dir_lsns, (std::vector<std::uint32_t>{23, 24, 25}));
  const Bytes& l = m.at(21);
  // The root's entry fills bytes 0 to 9. The next starts at 10 and takes 8 + 8 bytes, with no
  // padding after an even name, so the third starts at 26.
  EXPECT_EQ(raw::u32le(l.data() + 10 + 2), 24u);
  EXPECT_EQ(std::string(l.begin() + 18, l.begin() + 26), "2C_AUDIO");
  EXPECT_EQ(raw::u16le(l.data() + 26 + 6), 1);
}

// Root plus n subdirectories of one sector each.
BridgeLayout many_directories(std::size_t n) {
  BridgeLayout layout{"L", {}, 1000};
  // Three digits keep the names at four characters up to n = 1000, so each added directory costs
  // the same in the tables and in the root.
  for (std::size_t i = 0; i < n; ++i) layout.entries.push_back(dir({fmt::format("D{:03}", i)}));
  return layout;
}

TEST(BridgeBuild, VolumeStructuresMustFitBelowTheAnchor) {
  std::size_t n = 0;
  std::uint64_t last = 0;
  // The root's own extent also grows with n, so the count that ends the directories exactly at LSN
  // 207 is searched for. If no count hits 207, the assertion after the loop fails.
  for (n = 150; n < 200; ++n) {
    auto plan = build_bridge_udf(many_directories(n), 999);
    ASSERT_TRUE(plan) << n << ": " << plan.error().text();
    last = plan->iso_dir_lsns.back() + plan->iso_dir_sectors.back() - 1;
    if (last == 207) break;
  }
  ASSERT_EQ(last, 207u);
  auto fits = build_bridge_udf(many_directories(n), 999);
  // The three structures start 16 sectors apart, at 208, 224 and 240. One more directory occupies
  // LSN 208 and pushes them up a step, so the integrity sequence would cover 256 and 257, where
  // the anchor is.
  EXPECT_EQ(fits->main_vds_lsn, 208u);
  EXPECT_EQ(fits->reserve_vds_lsn, 224u);
  EXPECT_EQ(fits->integrity_lsn, 240u);
  EXPECT_EQ(build_bridge_udf(many_directories(n + 1), 999).error().text(),
            kUnrecognisedPrefix + "UDF volume descriptors (LSN 256..258) do not fit below the anchor at LSN 256");
  // Far too many directories: the ISO 9660 extents leave the head window.
  EXPECT_EQ(build_bridge_udf(many_directories(400), 999).error().text(),
            kUnrecognisedPrefix + "ISO9660 bridge metadata does not fit in the FS Area (LSN 21..=399)");
}

TEST(BridgeBuild, BlocksSpillIntoTheExtraDataArea) {
  // Three directories of one FID block each and 140 files of one-character names.
  const std::string names = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";
  BridgeLayout layout{"L", {dir({"DA"}), dir({"DB"})}, 2000};
  for (std::size_t i = 0; i < 140; ++i) {
    // i / 3 gives the same letter to three files in a row, and i % 3 sends them to the root, DA
    // and DB, so no path repeats.
    const std::string name(1, names[i / 3]);
    Path p = i % 3 == 0 ? Path{name} : Path{i % 3 == 1 ? "DA" : "DB", name};
    layout.entries.push_back(file(p, 600, 2048));
  }
  auto sizing = build_bridge_udf(layout, 400);
  ASSERT_TRUE(sizing) << sizing.error().text();
  EXPECT_EQ(sizing->dir_block_counts, (std::vector<std::uint32_t>{1, 1, 1}));
  // Blocks 1 to 8 hold the file set, three directory entries and three identifier blocks. The FS
  // Area ends at LSN 399, block 142, so blocks 9 to 142 take 134 File Entries and the other 6
  // spill.
  EXPECT_EQ(sizing->extra_blocks, 6u);
  EXPECT_EQ(sizing->file_fe_blocks[0], 9u);
  EXPECT_EQ(sizing->file_fe_blocks[133], 142u);
  EXPECT_EQ(sizing->file_fe_blocks[134], 400u - 257u);

  // Built for real behind content ending at 1500: the image holds 1500 + 6 + 1 sectors.
  layout.total_sectors = 1507;
  auto sectors = build_bridge_iso9660(layout, 1500);
  ASSERT_TRUE(sectors) << sectors.error().text();
  auto m = by_lsn(*sectors);
  // The six spilled entries take 1500 to 1505 and the backup anchor takes 1506.
  for (std::uint64_t lsn = 1500; lsn < 1507; ++lsn) EXPECT_TRUE(m.contains(lsn)) << lsn;
  EXPECT_EQ(tag_id(m.at(1506)), 2);
  EXPECT_EQ(raw::u32le(m.at(1505).data() + 12), 1505u - 257u);

  // One sector short: the continuation runs into the backup anchor.
  layout.total_sectors = 1506;
  EXPECT_EQ(build_bridge_iso9660(layout, 1500).error().text(),
            kUnrecognisedPrefix + "bridge: the Extra Data Area continuation (LSN 1500..1506) runs into the backup AVDP at LSN "
                      "1505 - the image is too short for its file system");
}

TEST(BridgeBuild, LargeDirectorySpillsWhileLaterEntriesStayInTheFsArea) {
  // FSD 1-2, FEs 3-5, root FIDs 6, A's FIDs 7; B's 138 FID blocks no longer fit below 143.
  BridgeLayout layout{"L", {dir({"A"}), dir({"B"})}, 30000};
  // Each name needs 38 + 5 bytes, rounded up to 44. 6420 of them plus the 40-byte parent entry
  // make 282520 bytes, or 138 blocks. Empty files keep the data out of the picture.
  for (std::size_t i = 0; i < 6420; ++i) layout.entries.push_back(file({"B", fmt::format("{:04}", i)}, 600, 0));
  auto plan = build_bridge_udf(layout, 20000);
  ASSERT_TRUE(plan) << plan.error().text();
  EXPECT_EQ(plan->dir_block_counts[2], 138u);
  EXPECT_EQ(plan->dir_data_blocks[1], 7u);
  // B's identifiers move as one run instead of being split at block 142. The blocks from 8 on stay
  // free for File Entries: 135 fit, and the rest follow B's 138 blocks.
  EXPECT_EQ(plan->dir_data_blocks[2], 20000u - 257u);
  EXPECT_EQ(plan->file_fe_blocks[0], 8u);
  EXPECT_EQ(plan->file_fe_blocks[134], 142u);
  EXPECT_EQ(plan->file_fe_blocks[135], 20000u - 257u + 138u);
  EXPECT_EQ(plan->extra_blocks, 138u + 6420u - 135u);
}

TEST(BridgeBuild, PlannerRefusals) {
  const BridgeLayout layout{"L", {file({"F"}, 600, 2048)}, 1000};
  // 399 is the last LSN of the FS Area, so 400 is the smallest start that is accepted.
  EXPECT_EQ(build_bridge_udf(layout, 399).error().text(),
            kUnrecognisedPrefix + "UDF: the Extra Data Area start LSN 399 is not past the FS Area (LSN 399)");
  EXPECT_TRUE(build_bridge_udf(layout, 400));
  EXPECT_EQ(build_bridge_udf(layout, 1ull << 32).error().text(),
            kUnrecognisedPrefix + "bridge: Extra Data Area LSN overflows u32");
  // 257 sectors end at LSN 256, one short of the partition start.
  EXPECT_EQ(build_bridge_udf(BridgeLayout{"L", {}, 257}, 400).error().text(),
            kUnrecognisedPrefix + "UDF: total_sectors-1 is below the partition start");
  EXPECT_EQ(build_bridge_iso9660(BridgeLayout{"L", {file({"F"}, 200, 2048)}, 1000}, 999).error().text(),
            kUnrecognisedPrefix + "UDF: file F audio LSN 200 is below the partition start 257");
  // Volumes too small for their own structures.
  EXPECT_EQ(build_bridge_iso9660(BridgeLayout{"L", {}, 260}, 400).error().text(),
            kUnrecognisedPrefix + "bridge: two UDF metadata sectors target LSN 259");
  EXPECT_EQ(build_bridge_iso9660(BridgeLayout{"L", {}, 261}, 400).error().text(),
            kUnrecognisedPrefix + "bridge: UDF metadata sector LSN 261 lies past the volume's last LSN 260");
  EXPECT_EQ(build_bridge_iso9660(BridgeLayout{"L", {}, 1ull << 32}, 999).error().text(),
            kUnrecognisedPrefix + "total_sectors exceeds u32 (>2TiB image)");
  // The text counts its compression ID, giving 33 bytes, while the field also reserves its last
  // byte for the length.
  EXPECT_EQ(build_bridge_iso9660(BridgeLayout{std::string(32, 'x'), {}, 1000}, 999).error().text(),
            kUnrecognisedPrefix + "UDF emit: dstring " + std::string(32, 'x') + " (33 bytes) does not fit field length 32");
}

TEST(BridgeBuild, FileOfMaximalSectionsFitsOneFileEntry) {
  // Descriptors start at byte 176 of the File Entry and take 8 bytes each: (2048 - 176) / 8 = 234.
  // One byte more needs a 235th.
  const std::uint64_t most = kSectionBytes * 234;
  const std::uint64_t total = 600 + 234ull * 524'287 + 10;
  auto ok = build_bridge_iso9660(BridgeLayout{"L", {file({"BIG"}, 600, most)}, total}, total - 1);
  ASSERT_TRUE(ok) << ok.error().text();
  auto m = by_lsn(*ok);
  const Bytes& fe = m.at(262);
  EXPECT_EQ(raw::u32le(fe.data() + 172), 234u * 8);
  // The last descriptor ends exactly at byte 2048 and still describes a full section.
  EXPECT_EQ(raw::u32le(fe.data() + 176 + 233 * 8), kSectionBytes);
  expect_tag_valid(fe, 262);
  EXPECT_EQ(build_bridge_iso9660(BridgeLayout{"L", {file({"BIG"}, 600, most + 1)}, total}, total - 1).error().text(),
            kUnrecognisedPrefix + "UDF file needs 235 allocation descriptors but only 234 fit one File Entry block (multi-block "
                      "/ continuation FE unsupported)");
}

TEST(BridgeBuild, EmptyLabelIsBlanksAndAnEmptyDstring) {
  auto sectors = build_bridge_iso9660(BridgeLayout{"", {}, 1000}, 999);
  ASSERT_TRUE(sectors) << sectors.error().text();
  auto m = by_lsn(*sectors);
  EXPECT_EQ(std::string(m.at(16).begin() + 40, m.at(16).begin() + 72), std::string(32, ' '));
  EXPECT_EQ(m.at(32)[24], 8);       // compression ID
  // The length byte counts the compression ID, so an empty text gives 1, not 0.
  EXPECT_EQ(m.at(32)[24 + 31], 1);  // length byte
}

TEST(BridgeBuild, NamesAndLabelsAreMapped) {
  const BridgeLayout layout{"m\xC3\xBCsic \xE2\x82\xAC" + std::string(40, 'z'), {file({"\xE2\x82\xAC.x"}, 600, 0)},
                            1000};
  // The label with the 40 extra letters goes to the planner alone; the sectors are built from the
  // shorter one.
  auto plan = build_bridge_udf(layout, 999);
  auto m = by_lsn(*build_bridge_iso9660(BridgeLayout{"m\xC3\xBCsic \xE2\x82\xAC", layout.entries, 1000}, 999));
  // ISO 9660: one "_" per byte; UDF: one "_" per character above U+00FF, Latin-1 kept.
  EXPECT_EQ(std::string(m.at(16).begin() + 40, m.at(16).begin() + 50), "M__SIC____");
  const Bytes& lvd = m.at(plan->main_vds_lsn + 3);
  // The logical volume name starts at 84 with compression ID 8, so the characters follow from 85:
  // 0xFC is the second and the replaced one the seventh.
  EXPECT_EQ(lvd[84], 8);
  EXPECT_EQ(lvd[86], 0xFC);
  EXPECT_EQ(lvd[91], '_');
  EXPECT_EQ(lvd[84 + 127], 8);  // 7 characters + 1
  const Bytes& fids = m.at(257 + plan->dir_data_blocks[0]);
  EXPECT_EQ(fids[40 + 19], 4);
  EXPECT_EQ(fids[40 + 39], '_');
  // The file's record follows the 68 bytes of "." and "..", and its identifier begins 33 bytes
  // into the record.
  EXPECT_EQ(std::string(m.at(23).begin() + 68 + 33, m.at(23).begin() + 68 + 33 + 7), "___.X;1");
}

}  // namespace
}  // namespace sacd::bridge

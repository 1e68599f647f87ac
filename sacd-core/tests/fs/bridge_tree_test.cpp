/*
 * Exercises the steps that turn a list of layout entries into ISO 9660 directory extents. A layout
 * is validated, build_directory_list numbers the directories and gives each an extent LSN,
 * directory_records lists what one directory holds, and encode_directory_extent turns those
 * records into bytes. The helpers for identifiers and file sections are also tested alone.
 * Positions matter throughout: the root comes first in the directory list, and the extent LSNs and
 * lengths are passed in that same order.
 */
#include "sacd/fs/build/tree.h"

#include <gtest/gtest.h>
#include "fs_test_support.h"

namespace sacd::bridge {
namespace {

using fs_test::dir;
using fs_test::file;
Bytes id(std::string_view s) { return Bytes(s.begin(), s.end()); }

// An accepted layout becomes an empty string, so one table can hold accepted and refused cases.
std::string refusal(const std::expected<void, FsError>& r) { return r ? "" : r.error().text(); }

TEST(BridgeValidation, RefusesBadLayouts) {
  const std::string prefix = "unrecognised file-system layout (refusing to guess): ";
  struct Case {
    std::vector<BridgeEntry> entries;
    std::uint64_t total;
    std::string expected;  // empty: valid
  };
  // Paths are compared case-sensitively, a parent must be a directory listed earlier, and a file
  // cannot serve as one. The end is exclusive: ten sectors from LSN 990 just fit into 1000, one
  // more byte takes an eleventh, and an empty file may sit at LSN 1000.
  const Case cases[] = {
      {{}, 0, "bridge layout total_sectors is 0"},
      {{}, 1, ""},
      {{file({}, 300, 0)}, 1000, "bridge layout has an entry with an empty path"},
      {{dir({"A"}), file({"A"}, 300, 0)}, 1000,
       "bridge layout lists the path [\"A\"] twice (entries 0 and 1); one of the two would silently not appear on the "
       "volume"},
      {{dir({"A"}), dir({"a"})}, 1000, ""},
      {{file({"F"}, 300, 1), file({"F", "X"}, 300, 1)}, 1000,
       "bridge layout entry [\"F\", \"X\"] has no parent directory entry [\"F\"] before it"},
      {{file({"B", "X"}, 300, 1), dir({"B"})}, 1000,
       "bridge layout entry [\"B\", \"X\"] has no parent directory entry [\"B\"] before it"},
      {{file({"LAST"}, 990, 10 * 2048)}, 1000, ""},
      {{file({"LAST"}, 990, 10 * 2048 + 1)}, 1000,
       "bridge layout entry [\"LAST\"] spans LSN 990..1001, past the image end (1000 Sector(s))"},
      {{file({"ZERO"}, 1000, 0)}, 1000, ""},
  };
  for (const Case& c : cases) {
    const std::string got = refusal(validate_bridge_layout(BridgeLayout{"L", c.entries, c.total}));
    EXPECT_EQ(got, c.expected.empty() ? "" : prefix + c.expected);
  }
}

TEST(BridgeTree, RootOnlyHasDotAndDotDot) {
  // One LSN is needed for each directory, the root included, so a layout without entries still
  // takes one. The empty list at the end of the test is refused for that reason.
  auto dirs = build_directory_list({}, std::vector<std::uint32_t>{23});
  ASSERT_TRUE(dirs);
  ASSERT_EQ(dirs->size(), 1u);
  EXPECT_EQ((*dirs)[0].number, 1);
  // The root is its own parent, as path tables require.
  EXPECT_EQ((*dirs)[0].parent, 1);
  auto records = directory_records(*dirs, {}, 0, std::nullopt);
  ASSERT_TRUE(records);
  auto body = encode_directory_extent(*records);
  ASSERT_TRUE(body);
  // Two records of 34 bytes. The body is not padded to a full sector; directory_body_sectors does
  // the rounding up.
  EXPECT_EQ(body->size(), 68u);
  EXPECT_EQ(*directory_body_sectors(body->size()), 1u);
  EXPECT_EQ(build_directory_list({}, {}).error().text(),
            "unrecognised file-system layout (refusing to guess): missing directory extent LSN");
}

TEST(BridgeTree, DirectoryListNumbersParentsInLayoutOrder) {
  const std::vector<BridgeEntry> entries = {dir({"MC_AUDIO"}), dir({"2C_AUDIO"}), dir({"2C_AUDIO", "SUB"})};
  auto dirs = build_directory_list(entries, std::vector<std::uint32_t>{23, 24, 25, 26});
  ASSERT_TRUE(dirs);
  // Layout order, not sorted: MC_AUDIO keeps number 2.
  EXPECT_EQ((*dirs)[1].path, Path{"MC_AUDIO"});
  // SUB sits in 2C_AUDIO, which is third after the root and MC_AUDIO, so its parent number is 3.
  EXPECT_EQ((*dirs)[3].parent, 3);
  EXPECT_EQ((*dirs)[2].parent, 1);
}

TEST(BridgeTree, IdentifierOrderAndMapping) {
  // The part before the dot is compared first, then the extension; the version after ";" does not
  // count.
  EXPECT_LT(compare_iso_identifiers(id("A"), id("A.B")), 0);
  EXPECT_GT(compare_iso_identifiers(id("AB"), id("A.Z")), 0);
  EXPECT_EQ(compare_iso_identifiers(id("A.B;1"), id("A.B;2")), 0);
  // Letters become upper case, "-" becomes "_" and the dot stays.
  EXPECT_EQ(map_iso_bytes("track-1.dsf"), id("TRACK_1.DSF"));
  EXPECT_EQ(map_iso_bytes("\xC3\xA9"), id("__"));  // one "_" per byte
  EXPECT_EQ(map_iso_identifier("").error().text(),
            "unrecognised file-system layout (refusing to guess): ISO9660 directory identifier  encodes to 0 bytes "
            "(out of 1..=255)");
}

TEST(BridgeTree, FileSections) {
  using V = std::vector<FileSection>;
  // An empty file still yields one section, so it gets a directory record too.
  EXPECT_EQ(*file_sections(300, 0), (V{{300, 0}}));
  EXPECT_EQ(*file_sections(300, kSectionBytes), (V{{300, kSectionBytes}}));
  // A full section covers 524'287 sectors, so the one byte left over starts that many sectors
  // further on.
  EXPECT_EQ(*file_sections(300, kSectionBytes + 1), (V{{300, kSectionBytes}, {300 + 524'287, 1}}));
  // Section numbers in the message count from 0: the first section starts within u32, the second
  // does not.
  EXPECT_EQ(file_sections(0xFFFFFFF0u, kSectionBytes + 1).error().text(),
            "unrecognised file-system layout (refusing to guess): file section 1 of a file at LSN 4294967280 lies "
            "past LSN u32::MAX");
}

TEST(BridgeTree, RecordsSortSectionsAndFlagMultiExtent) {
  const std::vector<BridgeEntry> entries = {file({"B.TOC"}, 600, kSectionBytes + 1), file({"A"}, 700, 0),
                                            dir({"A.B"})};
  auto dirs = build_directory_list(entries, std::vector<std::uint32_t>{23, 24});
  ASSERT_TRUE(dirs);
  // Extent lengths in directory order: the root's 2048, then 4096 for A.B.
  const std::vector<std::uint64_t> lengths = {2048, 4096};
  auto records = directory_records(*dirs, entries, 0, lengths);
  ASSERT_TRUE(records);
  // Six records: ".", "..", A, A.B and two for B.TOC, one per section. Files carry ";1", the
  // directory does not, and the flag is set on the first section but not on the last.
  ASSERT_EQ(records->size(), 6u);
  EXPECT_EQ((*records)[2].identifier, id("A;1"));
  EXPECT_EQ((*records)[3].identifier, id("A.B"));
  EXPECT_EQ((*records)[3].data_length, 4096u);
  EXPECT_EQ((*records)[4].identifier, id("B.TOC;1"));
  EXPECT_TRUE((*records)[4].more_sections);
  EXPECT_EQ((*records)[5].extent_lsn, 600u + 524'287u);
  EXPECT_FALSE((*records)[5].more_sections);
}

TEST(BridgeTree, RecordEncodingPaddingLimitsAndSectorBoundaries) {
  // Even identifiers get a padding byte; 222 bytes give LEN_DR 256 and are refused.
  auto ok = encode_directory_extent(std::vector<IsoDirRecord>{{id(std::string(221, 'A')), 0, 0, false, false}});
  ASSERT_TRUE(ok);
  // 33 fixed bytes plus 221 make 254; an odd identifier needs no padding.
  EXPECT_EQ((*ok)[0], 254);
  EXPECT_EQ(encode_directory_extent(std::vector<IsoDirRecord>{{id(std::string(222, 'A')), 0, 0, false, false}})
                .error()
                .text(),
            "unrecognised file-system layout (refusing to guess): ISO9660 directory record length 256 exceeds 255");
  // The second field of a record is the data length and the third the extent LSN, the reverse of
  // their order on disc.
  EXPECT_EQ(encode_directory_extent(std::vector<IsoDirRecord>{{id("A"), 1ull << 32, 0, false, false}}).error().text(),
            "unrecognised file-system layout (refusing to guess): ISO9660 single-extent data length 4294967296 "
            "exceeds u32 (multi-extent unsupported)");

  // 60 records of 34 bytes fill 2040 bytes; the 61st starts at the next sector.
  std::vector<IsoDirRecord> records(61, IsoDirRecord{id("X"), 5, 9, false, false});
  auto body = encode_directory_extent(records);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 2048u + 34u);
  EXPECT_EQ((*body)[2048], 34);
  for (std::size_t i = 2040; i < 2048; ++i) EXPECT_EQ((*body)[i], 0) << i;
  // Length 34, then LSN 9 and data length 5, each in both byte orders. The date is 2004-04-07
  // 16:47:21 with the year counted from 1900 and a zone of 4 quarter-hours. Flags, volume number 1
  // and the one-byte identifier follow.
  const std::uint8_t expected_first[] = {34, 0, 9, 0, 0, 0, 0, 0, 0, 9, 5, 0, 0, 0, 0, 0, 0, 5,
                                         104, 4, 7, 16, 47, 21, 4, 0, 0, 0, 1, 0, 0, 1, 1, 'X'};
  EXPECT_EQ(Bytes(body->begin(), body->begin() + 34), Bytes(std::begin(expected_first), std::end(expected_first)));
}

TEST(BridgeTree, FileNameLengthLimits) {
  const std::string prefix = "unrecognised file-system layout (refusing to guess): ";
  // Sizing applies the same limits as encoding, so an overlong name is refused before any extent
  // is written.
  auto sizing = [](std::size_t name_bytes) {
    const std::vector<BridgeEntry> entries = {file({std::string(name_bytes, 'F')}, 300, 0)};
    auto dirs = build_directory_list(entries, std::vector<std::uint32_t>{23});
    return directory_extent_sectors(*dirs, entries);
  };
  // The ";1" suffix counts: 219 + 2 = 221 gives a record of 254 bytes, while 220 gives 222 and,
  // with padding, 256. At 254 the identifier itself reaches 256 bytes, and that limit is reported
  // instead.
  EXPECT_TRUE(sizing(219));
  EXPECT_EQ(sizing(220).error().text(), prefix + "ISO9660 directory record length 256 exceeds 255");
  EXPECT_EQ(sizing(254).error().text(),
            prefix + "ISO9660 file identifier " + std::string(254, 'F') + " encodes to 256 bytes (out of 1..=255)");
}

}  // namespace
}  // namespace sacd::bridge

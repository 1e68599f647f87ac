// The bridge rules from outside: `velnomar-devtool bridge-image --demo`, the
// image damaged on disk, then `velnomar-devtool conform --rules 285-317`; and a
// volume written by genisoimage -udf as a subject that no SACD tool made.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "bridge_test_image.h"

namespace sacd::conformance {
namespace {

namespace ts = velnomar::testsupport;
using testing::BridgeImage;

// The outcome word of every rule that `conform` printed, by rule id, and the
// texts of its Fail and Inconclusive lines.
struct Report {
  std::map<std::string, std::string> kinds;
  // Only lines with a text after the outcome word get an entry, so `texts.at(id)` throws for a
  // rule that was printed without one.
  std::map<std::string, std::string> texts;
};

// Splits each output line at its first two spaces into id, outcome word and text.
// "bridge.extens_extent NotApplicable" has its only space at index 20, so the word runs from 21 to
// the end of the line and no text is stored. Exit code 1 is accepted beside 0 because the damaged
// images make rules fail; with another code the check prints the tool's stderr.
Report conform(const std::string& image) {
  const ts::RunResult r = ts::run({VELNOMAR_DEVTOOL, "conform", image, "--rules", "285-317"});
  EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
  Report report;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("rules ")) continue;
    const auto a = line.find(' ');
    const auto b = line.find(' ', a + 1);
    const std::string id = line.substr(0, a);
    report.kinds[id] = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) report.texts[id] = line.substr(b + 1);
  }
  // Entries 285 to 317 make 33 rules. expect_kinds walks only what was printed, so this count is
  // what notices a rule that is missing from the output.
  EXPECT_EQ(report.kinds.size(), 33u) << r.out;
  return report;
}

// Every rule's word: `except` gives those that differ from `otherwise`.
void expect_kinds(const Report& report, const std::map<std::string, std::string>& except,
                  const std::string& otherwise = "Pass") {
  for (const auto& [id, kind] : report.kinds) {
    const auto it = except.find(id);
    EXPECT_EQ(kind, it == except.end() ? otherwise : it->second) << id;
  }
}

// The words that already differ from Pass on the undamaged demo disc. Whole-report comparisons
// start from this map, and `plus` adds the one rule that a given damage should change.
const std::map<std::string, std::string> kVersion2Files = {{"bridge.ekb_files_extent", "NotApplicable"},
                                                          {"bridge.revtoc_extent", "NotApplicable"},
                                                          {"bridge.extens_extent", "NotApplicable"},
                                                          {"bridge.revoc_extent", "NotApplicable"}};

// Takes the map by value, so the shared kVersion2Files stays unchanged; an id that is already
// present gets the new word.
std::map<std::string, std::string> plus(std::map<std::string, std::string> m, const std::string& id,
                                        const std::string& kind) {
  m[id] = kind;
  return m;
}

// Each test gets its own directory and a freshly built image. Damage is done to image_ in memory
// and reaches the tool only through conform_damaged, which rewrites the file first.
class DemoOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const ts::RunResult made = ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", path_});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    image_.bytes = testing::as_image_bytes(ts::read_file(path_));
  }
  // Writes the damaged bytes over the image and runs conform on it.
  Report conform_damaged() {
    ts::write_file(path_, std::string(image_.bytes.begin(), image_.bytes.end()));
    return conform(path_);
  }
  ts::TempDir dir_;
  // Must stay below dir_: members are initialised in the order of declaration, and this
  // initialiser calls dir_.
  std::string path_ = dir_.file("demo.img");
  BridgeImage image_;
};

TEST_F(DemoOnDisk, AllPassExceptTheVersion2Files) { expect_kinds(conform(path_), kVersion2Files); }

TEST_F(DemoOnDisk, PartitionDescriptorBodyByteFailsOnlyTheCrcRule) {
  const std::uint64_t pd = image_.main_descriptor<vds::Partition>().position;
  // Byte 300 lies behind the 16-byte descriptor tag, so the Tag Checksum still fits while the
  // stored CRC no longer matches the body.
  image_.bytes[pd + 300] ^= 0x01;
  const Report r = conform_damaged();
  expect_kinds(r, plus(kVersion2Files, "bridge.udf_descriptor_crc", "Fail"));
  EXPECT_EQ(r.texts.at("bridge.udf_descriptor_crc"),
            fmt::format("the UDF volume descriptor at logical sector {} fails its own Descriptor CRC - its tag is "
                        "intact but its body does not match (ECMA-167 §7.2.6)",
                        pd / 2048));
}

TEST_F(DemoOnDisk, MinimumReadRevision0201FailsOnlyItsRule) {
  const std::uint64_t lvid =
      std::uint64_t{image_.main_descriptor<vds::LogicalVolume>().integrity_sequence.location} * 2048;
  // Byte 72 holds the number of partitions. Two 4-byte tables follow from byte 80, 8 bytes per
  // partition, and then the Implementation Use, whose Minimum UDF Read Revision sits 40 bytes in.
  // That gives 80 + 8 * N + 40, or byte 128 for one partition. The CRC is not recomputed, and the
  // CRC rule is still expected to pass.
  image_.put16(lvid + 120 + 8 * raw::u32le(&image_.bytes[lvid + 72]), 0x0201);
  expect_kinds(conform_damaged(), plus(kVersion2Files, "bridge.udf_minimum_read_revision_0102", "Fail"));
}

TEST_F(DemoOnDisk, Master2AtLsn521FailsOnlyTheMasterTocRule) {
  image_.set_iso_extent("MASTER2.TOC;1", 521);
  const Report r = conform_damaged();
  expect_kinds(r, plus(kVersion2Files, "bridge.master_toc_files_extent", "Fail"));
  EXPECT_EQ(r.texts.at("bridge.master_toc_files_extent"), "/MASTER2.TOC extent starts at LSN 521, expected 520");
}

TEST_F(DemoOnDisk, LastSectorJunkOrZeros) {
  const std::uint64_t last = image_.sectors() - 1;
  // The junk replaces the backup anchor. A sector with data cannot be padding, so the end of the
  // volume is certain and the missing anchor is a Fail.
  std::fill_n(image_.bytes.end() - 2048, 2048, 0x5A);
  Report r = conform_damaged();
  EXPECT_EQ(r.kinds.at("bridge.avdp_at_256_and_n"), "Fail");
  EXPECT_EQ(r.texts.at("bridge.avdp_at_256_and_n"),
            fmt::format("no backup Anchor VDP at the end of the volume: the image's last sector {} holds data, so the "
                        "volume ends there, and neither it nor sector {} is an Anchor VDP, where the SACD standard "
                        "requires one",
                        last, last - 256));
  // A blank last sector might be padding behind the real end, so the same missing anchor can no
  // longer be judged.
  image_.zero_sector(last);
  r = conform_damaged();
  EXPECT_EQ(r.kinds.at("bridge.avdp_at_256_and_n"), "Inconclusive");
}

TEST_F(DemoOnDisk, AnchorsAndRecognitionSequenceRemoved) {
  // Sector 16 is left as it is, so the ISO 9660 side still reads while the UDF side is no longer
  // recognised.
  for (std::uint64_t lsn : {17u, 18u, 19u, 256u}) image_.zero_sector(lsn);
  image_.zero_sector(image_.sectors() - 1);
  const Report r = conform_damaged();
  for (const char* id :
       {"bridge.udf_version_102", "bridge.udf_minimum_read_revision_0102", "bridge.udf_descriptor_crc",
        "bridge.udf_volume_recognition_sequence", "bridge.udf_vds_well_recorded", "bridge.udf_file_tags_intact",
        "bridge.avdp_at_256_and_n", "bridge.udf_pieces_add_up_to_length", "bridge.udf_blocks_recorded_match_pieces",
        "bridge.udf_vds_extents_at_least_16_sectors", "bridge.udf_integrity_sequence_terminated",
        "bridge.udf_file_set_sequence_terminated", "bridge.udf_volume_descriptor_sequence_numbers"})
    EXPECT_EQ(r.kinds.at(id), "NotApplicable") << id;
  EXPECT_EQ(r.kinds.at("bridge.fs_optional_present_or_none"), "Pass");
  EXPECT_EQ(r.kinds.at("bridge.iso9660_pvd_valid"), "Pass");
}

// genisoimage writes UDF 1.02 with anchors at 256 and at the last sector,
// 16-sector sequences and Minimum Read Revision 0x0102: the volume rules find
// nothing wrong, while the file rules miss the SACD files.
TEST(BridgeOutside, GenisoimageUdfVolume) {
  if (!ts::have_program("genisoimage")) {
    if (ts::running_in_ci()) FAIL() << "genisoimage is missing; scripts/setup.sh installs it";
    GTEST_SKIP() << "genisoimage not installed";
  }
  ts::TempDir dir;
  std::filesystem::create_directory(dir.file("root"));
  ts::write_file(dir.file("root/readme.txt"), "hello\n");
  // 5000 bytes are two full sectors and 904 bytes, so the File Entry rules also meet a length that
  // is not a multiple of 2048.
  ts::write_file(dir.file("root/notes.txt"), std::string(5000, 'n'));
  const ts::RunResult made =
      ts::run({"genisoimage", "-udf", "-quiet", "-o", dir.file("fs.img"), dir.file("root")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  CheckSubject s;
  // An empty disc object: what these rules find comes from the image file alone.
  s.disc = std::make_shared<const TypedDisc>();
  s.image_path = dir.file("fs.img");
  for (std::size_t entry = 285; entry <= 300; ++entry) {
    const RuleOutcome o = CONFORMANCE_RULES[entry].check(s);
    // NotApplicable and Inconclusive get through here; the list below demands a real Pass for five
    // of these entries.
    EXPECT_NE(o.kind, OutcomeKind::Fail) << CONFORMANCE_RULES[entry].id << ": " << o.text;
  }
  // The properties named above are judged, not passed over.
  for (std::size_t entry : {286u, 287u, 289u, 292u, 297u})
    EXPECT_EQ(CONFORMANCE_RULES[entry].check(s), RuleOutcome::pass()) << CONFORMANCE_RULES[entry].id;
  EXPECT_EQ(CONFORMANCE_RULES[301].check(s), RuleOutcome::fail("the bridge ROOT is missing the required file /MASTER1.TOC"));
}

}  // namespace
}  // namespace sacd::conformance

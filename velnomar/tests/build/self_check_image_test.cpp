// The self-check's re-read, file-system, bridge and conformance stages on
// images made here: a small bridged disc, damaged in the ways each stage must
// catch, with the exact texts the build reports.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sacd/layout/image_reader.h"
#include "velnomar/build/self_check.h"
#include "velnomar/testkit/bridge_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace be = velnomar::build::build_error;
namespace ts = velnomar::testsupport;
using velnomar::build::BuildResult;

// Builds one demo disc in memory, then writes it, or a copy with a few bytes changed, to a
// temporary file and hands that file to one stage of the self-check at a time. The disc is shared
// by the tests that need an image, so they damage copies and leave it alone. Small helpers turn a
// stage's result into one text or one typed error, and tables pair each image with what must come
// out. The inventory test needs no disc, since it works on a hand-written file tree.
struct BridgedImage {
  velnomar::testkit::BridgeDisc plan;
  sacd::Bytes bytes;
};

// Planned on the first call and kept for the rest of the run. The bytes are made from the plan
// before the plan is moved into the result; the other order would read a moved-from plan. A failed
// plan throws, so the test that asked for the disc stops with the planner's text.
const BridgedImage& bridged() {
  static const BridgedImage disc = [] {
    auto plan = velnomar::testkit::plan_bridge_disc(velnomar::testkit::demo_bridge_disc());
    if (!plan) throw std::runtime_error(plan.error());
    sacd::Bytes bytes = velnomar::testkit::bridge_disc_bytes(*plan);
    return BridgedImage{std::move(*plan), std::move(bytes)};
  }();
  return disc;
}

std::string text_of(const BuildResult<void>& r) { return r ? "passed" : r.error().text(); }

// The string is built from two iterators, so zero bytes in the image do not end it early. The
// caller keeps dir for as long as it uses the path.
std::string write_image(const ts::TempDir& dir, const sacd::Bytes& bytes, const std::string& name = "image.iso") {
  const std::string path = dir.file(name);
  ts::write_file(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// The stage's value on success has another type and is dropped; only the error is passed on,
// rewrapped for BuildResult<void>. The temporary folder stays in scope until the stage has
// finished with the file.
BuildResult<void> reread(const sacd::Bytes& bytes, std::size_t areas) {
  ts::TempDir dir;
  auto r = velnomar::build::reread_image(write_image(dir, bytes), areas);
  if (!r) return std::unexpected(r.error());
  return {};
}

TEST(SelfCheckImage, RereadShapeTable) {
  const sacd::Bytes& good = bridged().bytes;
  auto cut = [&](std::size_t bytes) { return sacd::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(bytes)); };
  sacd::Bytes no_signature = good;
  // Byte 1,044,480, the first of sector 510, where the Master TOC begins. One wrong letter is
  // enough for the parse to be refused.
  no_signature[510 * 2048] = 'X';
  const std::string not_sacd = "the written image failed its read-back check (assembled image did not parse as a SACD "
                               "disc) - nothing was left behind";
  struct Case {
    const char* name;
    sacd::Bytes image;
    std::size_t areas;
    std::string want;
  };
  // 543 sectors run from 0 to 542, so that cut falls before sector 544, where the stereo area's
  // first TOC starts. One byte less leaves a last sector of 2047 bytes. The last row keeps the
  // image whole and lowers the expected count to 1, while the disc has a stereo and a multichannel
  // area, so the parse succeeds and the count check answers.
  const std::vector<Case> cases = {
      {"the built disc", good, 2, "passed"},
      {"cut to 543 sectors", cut(543 * 2048), 2, not_sacd},
      {"a length that is not whole sectors", cut(good.size() - 1), 2, not_sacd},
      {"no Master TOC signature", no_signature, 2, not_sacd},
      {"one encoded area fewer", good, 1,
       "the written image failed its read-back check (assembled image area count disagrees with the project / "
       "encoded audio) - nothing was left behind"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(reread(c.image, c.areas)), c.want) << c.name;
}

TEST(SelfCheckImage, TocTwoThatNoLongerMirrorsTocOneFailsTheLayoutCheck) {
  sacd::Bytes image = bridged().bytes;
  // Planned from the same description as the disc, so it tells where TOC-2 lies without asking the
  // reader under test.
  const auto plan = sacd::testimage::plan_image(bridged().plan.image);
  // The exclusive or changes the byte whatever it held, so the two TOC copies surely differ.
  image[plan.areas[0].toc_2 * 2048 + 11] ^= 0x01;  // Area_TOC_Length of the stereo TOC-2
  const auto r = reread(image, 2);
  ASSERT_FALSE(r);
  const auto* layout = r.error().get_if<be::LayoutCheckFailed>();
  // Getting this type shows that the damaged disc still parsed: an image that does not parse gives
  // a different error, the one in the table above.
  ASSERT_NE(layout, nullptr) << r.error().debug();
  EXPECT_FALSE(layout->problems.empty());
}

// The stage takes both the parsed disc and the path, so the image is read here first. A failure of
// that read throws, so it cannot be taken for the stage's own answer.
BuildResult<void> file_systems(bool wanted, const sacd::Bytes& bytes) {
  ts::TempDir dir;
  const std::string path = write_image(dir, bytes);
  auto disc = sacd::read_image(path);
  if (!disc) throw std::runtime_error("read_image");
  return velnomar::build::check_file_systems(wanted, path, *disc);
}

TEST(SelfCheckImage, FileSystemTable) {
  const sacd::Bytes& good = bridged().bytes;
  sacd::Bytes bare = good;
  // Sectors 0 to 509 are cleared, which takes the file-system descriptors away and stops short of
  // the Master TOC at sector 510, so read_image still accepts the disc.
  std::fill(bare.begin(), bare.begin() + 510 * 2048, 0);
  sacd::Bytes nsr = bare;
  // A volume descriptor holds one type byte and then a five-letter identifier, hence the + 1: byte
  // 36,865 of the image. The rest of the sector stays zero, so this mark alone must count as a
  // file system.
  std::memcpy(nsr.data() + 18 * 2048 + 1, "NSR02", 5);
  sacd::Bytes udf_only = good;
  std::memset(udf_only.data() + 16 * 2048 + 1, 0, 5);  // "CD001" gone, the UDF descriptors stay
  struct Case {
    const char* name;
    bool wanted;
    sacd::Bytes image;
    std::string detail;  // the BridgeBuildFailed detail, or "passed"
  };
  const std::vector<Case> cases = {
      {"a bridge where one is asked", true, good, "passed"},
      {"no file system where none is asked", false, bare, "passed"},
      {"a bridge where none is asked", false, good,
       "the project asks for no file system, but the assembled image carries one"},
      {"NSR02 at sector 18 where none is asked", false, nsr,
       "the project asks for no file system, but the assembled image carries one"},
      {"nothing in sectors 16 to 31 where a bridge is asked", true, bare,
       "assembled image does not classify as an ISO 9660 + UDF bridge"},
      {"UDF without ISO 9660", true, udf_only,
       "unrecognised file-system layout (refusing to guess): this image carries a UDF file system and no ISO 9660 "
       "one; the FS report cross-checks the two against each other and has nothing to compare"},
  };
  for (const Case& c : cases) {
    const auto r = file_systems(c.wanted, c.image);
    if (c.detail == "passed") {
      // The text after << is evaluated only when the expectation fails, so error() is not called
      // on a result that holds none.
      EXPECT_TRUE(r) << c.name << ": " << r.error().debug();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    const auto* failed = r.error().get_if<be::BridgeBuildFailed>();
    ASSERT_NE(failed, nullptr) << c.name << ": " << r.error().debug();
    EXPECT_EQ(failed->detail, c.detail) << c.name;
  }
}

TEST(SelfCheckImage, ExpectedBridgeFilesComeFromTheRereadDisc) {
  ts::TempDir dir;
  const auto disc = sacd::read_image(write_image(dir, bridged().bytes));
  ASSERT_TRUE(disc);
  const auto files = velnomar::build::expected_bridge_files(*disc);
  ASSERT_TRUE(files) << files.error().debug();
  const auto plan = sacd::testimage::plan_image(bridged().plan.image);
  const auto& st = plan.areas[0];
  const auto& mc = plan.areas[1];
  // The vectors are compared in order, so the sequence matters too: Master TOCs, the stereo area,
  // then the multichannel one. A TAREA file and the first track of its area start at the same
  // sector; later tracks add their distance from it, 100 and 200 sectors in stereo and 60 in
  // multichannel.
  const std::vector<velnomar::build::ExpectedBridgeFile> want = {
      {"MASTER1.TOC", 510},
      {"MASTER2.TOC", 520},
      {"MASTER3.TOC", 530},
      {"2C_AREA1.TOC", 544},
      {"2C_AREA2.TOC", static_cast<std::uint32_t>(st.toc_2)},
      {"2C_TAREA.2CH", static_cast<std::uint32_t>(st.start)},
      {"TRACK001.2CH", static_cast<std::uint32_t>(st.start)},
      {"TRACK002.2CH", static_cast<std::uint32_t>(st.start + 100)},
      {"TRACK003.2CH", static_cast<std::uint32_t>(st.start + 200)},
      // The multichannel area follows the stereo TOC-2 block directly.
      {"MC_AREA1.TOC", static_cast<std::uint32_t>(st.toc_2 + st.toc_length)},
      {"MC_AREA2.TOC", static_cast<std::uint32_t>(mc.toc_2)},
      {"MC_TAREA.MCH", static_cast<std::uint32_t>(mc.start)},
      {"TRACK001.MCH", static_cast<std::uint32_t>(mc.start)},
      {"TRACK002.MCH", static_cast<std::uint32_t>(mc.start + 60)},
  };
  EXPECT_EQ(*files, want);
  // Ties the sum used for MC_AREA1.TOC to the planner's own position of that TOC.
  EXPECT_EQ(mc.toc_1, st.toc_2 + st.toc_length);
}

TEST(SelfCheckImage, BridgeInventoryTable) {
  // Each extent is a first sector and a length in bytes. Two paths in one folder differ only in
  // letter case and start one sector apart, so the LSN in the answer tells which one was matched.
  const std::vector<sacd::InventoryFile> tree = {
      {"/MASTER1.TOC", {{510, 20480}}},
      {"/2C_AUDIO/track001.2ch", {{700, 2048}}},
      {"/2C_AUDIO/TRACK001.2CH", {{701, 2048}}},
      {"/2C_AUDIO/EMPTY.2CH", {}},
  };
  struct Case {
    const char* name;
    std::uint32_t lsn;
    std::string want;
  };
  // Names are asked for without a folder and are found both in the root and in /2C_AUDIO.
  const std::vector<Case> cases = {
      {"MASTER1.TOC", 510, "passed"},
      {"MASTER2.TOC", 520, "UDF inventory is missing MASTER2.TOC"},
      {"TRACK001.2CH", 701, "passed"},  // only the exact name counts
      {"TRACK001.2CH", 700, "UDF file TRACK001.2CH first extent LSN 701 != expected SACD LSN 700"},
      {"EMPTY.2CH", 0, "UDF file EMPTY.2CH has no extent"},
  };
  for (const Case& c : cases) {
    const auto r = velnomar::build::bridge_inventory(tree, c.name, c.lsn, "UDF");
    if (c.want == "passed") {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    // Compares the whole error, so the context string is pinned along with the detail.
    EXPECT_EQ(r.error(), velnomar::build::BuildError(be::BridgeBuildFailed{c.want, "self-check bridge inventory"}));
  }
}

TEST(SelfCheckImage, OnlyFailingRulesFailTheBuild) {
  using sacd::conformance::ConformanceRule;
  using sacd::conformance::RuleOutcome;
  ts::TempDir dir;
  const std::string path = write_image(dir, bridged().bytes);
  const auto disc = sacd::read_image(path);
  ASSERT_TRUE(disc);
  const std::array<ConformanceRule, 3> quiet = {{
      {"t.pass", [](const sacd::conformance::CheckSubject&) { return RuleOutcome::pass(); }},
      {"t.maybe", [](const sacd::conformance::CheckSubject&) { return RuleOutcome::inconclusive("unsure"); }},
      {"t.na", [](const sacd::conformance::CheckSubject& s) {
         // The self-check hands no source-file views and the image's path.
         return s.dsf_head == nullptr && s.dff == nullptr && s.image_path ? RuleOutcome::not_applicable()
                                                                           : RuleOutcome::fail("a source view");
       }},
  }};
  EXPECT_TRUE(velnomar::build::check_conformance(*disc, path, quiet));
  // Copied to a vector so that failing rules can follow the quiet ones. Both failures must be
  // reported, in rule order, each as its name, a colon and its text; the three quiet rules add no
  // line.
  std::vector<ConformanceRule> failing(quiet.begin(), quiet.end());
  failing.push_back({"t.bad", [](const sacd::conformance::CheckSubject&) { return RuleOutcome::fail("one"); }});
  failing.push_back({"t.worse", [](const sacd::conformance::CheckSubject&) { return RuleOutcome::fail("two"); }});
  const auto r = velnomar::build::check_conformance(*disc, path, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), velnomar::build::BuildError(be::LayoutCheckFailed{{"t.bad: one", "t.worse: two"}}));

  // A rule that could not read the image has not judged it: the build fails
  // on that before any rule's verdict.
  failing.push_back({"t.read", [](const sacd::conformance::CheckSubject&) { return RuleOutcome::read_error("cannot open"); }});
  // t.read stands last, after two rules that fail, yet the error names it alone.
  const auto unread = velnomar::build::check_conformance(*disc, path, failing);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error(),
            velnomar::build::BuildError(be::ReadBackUnreadable{path, velnomar::build::IoReason::Other, {"t.read: cannot open"}}));
}

}  // namespace

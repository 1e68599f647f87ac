// The mirror rules against an independent walker: a Python script written from
// the sector layouts splits both Area TOC blocks of a builder image into their
// members and finds the first differing member and byte. One random byte of
// the TOC-2 mirror is damaged at a time (member signatures left alone); the
// byte-for-byte rule must name the same member and byte, and the opaque-list
// rule must fail exactly when the damage lies in the Access_List.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conformance_test_util.h"
#include "sacd/conformance/image_access.h"
#include "velnomar/testsupport/skip.h"

namespace sacd::conformance {
namespace {

namespace ts = velnomar::testsupport;

// The walker's lines for each image, two areas each.
std::vector<std::string> walker(const std::vector<std::string>& images) {
  std::vector<std::string> argv = {"python3",
                                   std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/conformance/area_toc_mirror_walker.py"};
  argv.insert(argv.end(), images.begin(), images.end());
  const ts::RunResult r = ts::run(argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AreaTocMirrorOutside, WalkerAndRulesAgreeOnRandomMirrorDamage) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed");
  velnomar::testkit::TestDiscSpec spec;
  spec.stereo = testing::dst_area(2);
  spec.mch = testing::dst_area(6);
  auto disc = velnomar::testkit::TestDisc::plan(spec);
  ASSERT_TRUE(disc.has_value()) << disc.error();
  const auto plan = disc->image_plan();
  ts::TempDir dir;
  const std::string path = dir.file("disc.img");
  ASSERT_TRUE(disc->write(path).has_value());

  // One damaged copy per trial; the walker reads them all in one run.
  struct Trial {
    std::string path;
    std::size_t area;
  };
  std::vector<Trial> trials;
  std::mt19937 rng(2512);
  for (int t = 0; t < 24; ++t) {
    const std::size_t area = rng() % 2;
    const auto& p = plan.areas[area];
    const std::uint64_t sector = rng() % p.toc_length;
    const std::uint64_t byte = 8 + rng() % (2048 - 8);  // every member's signature stays
    const std::uint64_t offset = (p.toc_2 + sector) * 2048 + byte;
    const std::string copy = dir.file("damaged-" + std::to_string(t) + ".img");
    ASSERT_TRUE(disc->write(copy).has_value());
    auto f = File::open_update(copy);
    ASSERT_TRUE(f.has_value());
    std::uint8_t value = 0;
    ASSERT_TRUE(f->pread_exact(std::span(&value, 1), offset).has_value());
    value = std::uint8_t(value ^ (1u + rng() % 255));
    ASSERT_TRUE(f->pwrite_all(std::span(&value, 1), offset).has_value());
    trials.push_back({copy, area});
  }
  std::vector<std::string> images = {path};
  for (const Trial& t : trials) images.push_back(t.path);
  const std::vector<std::string> lines = walker(images);
  ASSERT_EQ(lines.size(), 2 * images.size());
  EXPECT_EQ(lines[0], "area 1 equal");
  EXPECT_EQ(lines[1], "area 2 equal");

  std::set<std::string> members;
  for (std::size_t t = 0; t < trials.size(); ++t) {
    const std::size_t area = trials[t].area;
    // "area <n> differs <member> <byte>", with the other area equal.
    const std::string other = lines[2 * (t + 1) + 1 - area];
    EXPECT_EQ(other, "area " + std::to_string(2 - area) + " equal");
    const std::string line = lines[2 * (t + 1) + area];
    const std::string opening = "area " + std::to_string(area + 1) + " differs ";
    ASSERT_EQ(line.rfind(opening, 0), 0u) << line;
    const std::size_t space = line.rfind(' ');
    const std::string member = line.substr(opening.size(), space - opening.size());
    const std::uint64_t at = std::stoull(line.substr(space + 1));
    SCOPED_TRACE("trial " + std::to_string(t) + ": " + line);
    members.insert(member);

    const CheckSubject s = testing::subject_of(trials[t].path);
    const RuleOutcome raw = CONFORMANCE_RULES[111].check(s);
    EXPECT_EQ(raw, RuleOutcome::fail(fmt::format("area {}: the Area TOC-2 mirror's {} differs from Area TOC-1's at "
                                                 "byte {} of the member - the two copies must carry equal content",
                                                 area + 1, member, at)));
    const RuleOutcome opaque = CONFORMANCE_RULES[110].check(s);
    if (member == "SACD_ACC") {
      EXPECT_EQ(opaque, RuleOutcome::fail(fmt::format("area {}: the Access_List differs between the copies", area + 1)));
    } else if (opaque.is(OutcomeKind::Fail)) {
      // A typed member that no longer parses in the mirror is held as bytes
      // there only: the two blocks then carry different sets of untyped members.
      EXPECT_EQ(opaque.text, fmt::format("area {}: the two copies carry a different set of opaque Area TOC members "
                                         "(Access_List / Index_List / Track_WebLink_List / IGL / Track_Text)",
                                         area + 1));
      EXPECT_NE(opaque_list_regions(s.disc->areas[area].toc_2_block), opaque_list_regions(s.disc->areas[area].toc_1_block));
    } else {
      EXPECT_EQ(opaque, RuleOutcome::pass());
    }
  }
  // The seed puts damage in the Access_List and in typed members alike.
  EXPECT_GE(members.size(), 3u) << ::testing::PrintToString(members);
}

}  // namespace
}  // namespace sacd::conformance

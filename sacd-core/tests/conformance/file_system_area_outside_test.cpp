// The File System Area rule against real file systems: the head of an ISO 9660
// image made by genisoimage, or of a UDF one made by mkudffs, laid over a test
// disc is recognised (NotApplicable); the same sectors zeroed pass; a stray
// byte fails naming its LSN and byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "conformance_test_util.h"
#include "sacd/conformance/image_access.h"

namespace sacd::conformance {
namespace {

namespace ts = velnomar::testsupport;
constexpr std::size_t kRule = 43;

bool have_tool(const std::string& name) {
  if (ts::have_program(name)) return true;
  if (ts::running_in_ci()) ADD_FAILURE() << name << " is missing; scripts/setup.sh installs it";
  return false;
}

RuleOutcome rule_43(const std::string& path) { return CONFORMANCE_RULES[kRule].check(testing::subject_of(path)); }

void overlay(const std::string& path, const std::string& bytes) {
  auto f = File::open_update(path);
  ASSERT_TRUE(f.has_value());
  ASSERT_TRUE(f->pwrite_all(as_bytes_view(bytes), 0).has_value());
}

struct FsAreaCase {
  const char* tool;
  std::vector<std::string> (*make)(const ts::TempDir& dir);  // argv that writes "fs.img"
  std::size_t head_sectors;
};

TEST(FileSystemAreaOutside, RecognisedZeroedAndStrayByte) {
  const FsAreaCase cases[] = {
      {"genisoimage",
       [](const ts::TempDir& dir) {
         ts::write_file(dir.file("root.txt"), "hello\n");
         return std::vector<std::string>{"genisoimage", "-quiet", "-o", dir.file("fs.img"), dir.file("root.txt")};
       },
       400},
      {"mkudffs",
       [](const ts::TempDir& dir) {
         ts::write_file(dir.file("fs.img"), std::string(4 << 20, '\0'));
         return std::vector<std::string>{"mkudffs", "-b", "2048", "--media-type=hd", dir.file("fs.img")};
       },
       256},
  };
  for (const FsAreaCase& c : cases) {
    SCOPED_TRACE(c.tool);
    if (!have_tool(c.tool)) {
      GTEST_SKIP() << c.tool << " not installed";
    }
    ts::TempDir dir;
    const ts::RunResult made = ts::run(c.make(dir));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string head = ts::read_file(dir.file("fs.img"));
    head.resize(std::min(head.size(), c.head_sectors * 2048));

    velnomar::testkit::TestDiscSpec spec;
    spec.stereo = testing::hole_area(8);
    const std::string disc = dir.file("disc.img");
    testing::write_test_disc(spec, disc);
    ASSERT_EQ(rule_43(disc), RuleOutcome::pass());
    overlay(disc, head);
    EXPECT_EQ(rule_43(disc), RuleOutcome::not_applicable());
    overlay(disc, std::string(head.size(), '\0'));
    EXPECT_EQ(rule_43(disc), RuleOutcome::pass());
    std::string stray(3 * 2048 + 2, '\0');
    stray.back() = 'x';
    overlay(disc, stray);
    EXPECT_EQ(rule_43(disc), RuleOutcome::fail("this disc carries no file system, so every Sector of the File System "
                                               "Area (LSN 0..399) must be zero - LSN 3 is not, first at byte 1"));
  }
}

TEST(FileSystemAreaOutside, MissingAndShortImages) {
  ts::TempDir dir;
  ts::write_file(dir.file("tiny.img"), std::string(100, '\0'));
  CheckSubject s;
  s.disc = std::make_shared<const TypedDisc>();
  s.image_path = dir.file("tiny.img");
  // Under 17 sectors there is no file system to recognise: the zero check reads
  // LSN 0 and finds the file too short.
  EXPECT_EQ(CONFORMANCE_RULES[kRule].check(s), RuleOutcome::read_error("read failed: UnexpectedEof"));
  s.image_path = dir.file("missing.img");
  EXPECT_EQ(CONFORMANCE_RULES[kRule].check(s),
            RuleOutcome::read_error(
                "cannot open the image to tell whether it carries a file system: No such file or directory"));
}

}  // namespace
}  // namespace sacd::conformance

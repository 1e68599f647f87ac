/*
 * Runs the devtool's image-layout command as a separate process and checks its output and exit
 * codes. One generated image is printed intact, then again with a single bit changed in a mirrored
 * sector. The codes seen are 0 for a clean map, 1 for a layout problem or a missing file, and 2
 * when the path argument is left out.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "velnomar/testkit/image_builder.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

using velnomar::testsupport::RunResult;
using velnomar::testsupport::TempDir;

// A final newline adds no empty last element, so the line counts below are counts of printed
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(DevtoolImageLayout, PrintsTheMapAndTheProblems) {
  TempDir dir;
  const std::string path = dir.file("disc.iso");
  ASSERT_TRUE(testimage::write_image_file(path));

  RunResult ok = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "image-layout", path});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  const auto lines = lines_of(ok.out);
  // Each line gives start LSN, sector count and kind, and a region starts where the previous one
  // ends: 549 + 32 = 581, then 581 + 3 = 584.
  ASSERT_EQ(lines.size(), 56u);
  EXPECT_EQ(lines[0], "0 510 FileSystemArea");
  EXPECT_EQ(lines[1], "510 1 MasterToc");
  EXPECT_EQ(lines[2], "511 1 MasterText copy 0 channel 0");
  EXPECT_EQ(lines[36], "549 32 AccessListBlock");
  EXPECT_EQ(lines[37], "581 3 TrackText");
  EXPECT_EQ(lines[38], "584 12 TrackArea");
  EXPECT_EQ(lines[55], "658 3 TrackText");

  // The third Master TOC copy drifts in its last byte.
  std::string bytes = velnomar::testsupport::read_file(path);
  // XOR guarantees a changed byte whatever its value was, and the file size stays the same. Offset
  // 2047 is the last byte of sector 530.
  bytes[530 * 2048 + 2047] ^= 0x01;
  const std::string damaged = dir.file("damaged.iso");
  velnomar::testsupport::write_file(damaged, bytes);
  RunResult bad = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "image-layout", damaged});
  EXPECT_EQ(bad.exit_code, 1);
  const auto bad_lines = lines_of(bad.out);
  ASSERT_EQ(bad_lines.size(), 57u);
  EXPECT_EQ(bad_lines.back(),
            "Master TOC copy at LSN 530 differs from the first typed copy (LSN 510) at byte +2047 within the sector "
            "(the three copies must be identical). Pre-existing on-disc drift is repaired by RepairMirrorCopies; if "
            "it appeared after an edit, an apply-arm missed sync_master_toc_mirrors_from_primary");

  RunResult missing = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "image-layout", dir.file("none.iso")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("The file could not be found"), std::string::npos) << missing.err;
  EXPECT_EQ(velnomar::testsupport::run({VELNOMAR_DEVTOOL, "image-layout"}).exit_code, 2);
}

}  // namespace
}  // namespace sacd

// The file-system report from outside: devtool fs-check on bridges we built and
// on images made by outside tools. A genisoimage ISO 9660 + UDF image passes,
// a UDF-only mkudffs image and an ISO-only xorriso image are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

const std::string kPrefix = "the disc bridge (self-check fs_report) could not be built - ";

TEST(FsCheckOutside, BuiltBridgesAndOutsideImages) {
  if (!ts::need_tools({"genisoimage", "mkudffs", "xorriso"})) GTEST_SKIP();
  ts::TempDir dir;
  std::filesystem::create_directory(dir.file("src"));
  ts::write_file(dir.file("src/A.TXT"), "a\n");
  ts::write_file(dir.file("src/B.DAT"), "bb\n");

  ASSERT_EQ(ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", dir.file("demo.img")}).exit_code, 0);
  ts::write_file(dir.file("full.json"),
                 R"({"specVersion": "2.00", "albumTitle": "Full", "areas": [)"
                 R"({"multichannel": false, "tracks": 255, "trackSectors": 2, "dst": false},)"
                 R"({"multichannel": true, "tracks": 255, "trackSectors": 3, "dst": true}]})");
  ASSERT_EQ(ts::run({VELNOMAR_DEVTOOL, "bridge-image", dir.file("full.json"), dir.file("full.img")}).exit_code, 0);
  ASSERT_EQ(ts::run({"genisoimage", "-quiet", "-udf", "-iso-level", "1", "-o", dir.file("gi.iso"), dir.file("src")}).exit_code, 0);
  ASSERT_EQ(ts::run({"truncate", "-s", "4M", dir.file("udf.img")}).exit_code, 0);
  ASSERT_EQ(ts::run({"mkudffs", "-b", "2048", dir.file("udf.img")}).exit_code, 0);
  ASSERT_EQ(ts::run({"xorriso", "-outdev", dir.file("x.iso"), "-map", dir.file("src"), "/"}).exit_code, 0);

  struct Case {
    const char* image;
    int exit_code;
    std::string out, err;
  };
  const Case cases[] = {
      // Three Master TOC files, SRM0.LST, per area two TOC files, the area file and its tracks.
      {"demo.img", 0, "files 15\n", ""},
      {"full.img", 0, "files " + std::to_string(4 + 2 * (3 + 255)) + "\n", ""},
      {"gi.iso", 0, "files 2\n", ""},
      {"udf.img", 1, "",
       kPrefix + "unrecognised file-system layout (refusing to guess): this image carries a UDF file system and no "
                 "ISO 9660 one; the FS report cross-checks the two against each other and has nothing to compare\n"},
  };
  for (const Case& c : cases) {
    const auto r = ts::run({VELNOMAR_DEVTOOL, "fs-check", dir.file(c.image)});
    EXPECT_EQ(r.exit_code, c.exit_code) << c.image << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.image;
    EXPECT_EQ(r.err, c.err) << c.image;
  }
  // ISO 9660 alone: the UDF reader finds no anchor and says why.
  const auto iso_only = ts::run({VELNOMAR_DEVTOOL, "fs-check", dir.file("x.iso")});
  EXPECT_EQ(iso_only.exit_code, 1);
  EXPECT_EQ(iso_only.err.rfind(kPrefix, 0), 0u) << iso_only.err;
  EXPECT_NE(iso_only.err.find("file system read past end of image"), std::string::npos) << iso_only.err;
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "fs-check"}).exit_code, 2);
}

}  // namespace

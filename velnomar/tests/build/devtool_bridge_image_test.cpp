#include <gtest/gtest.h>

#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

TEST(DevtoolBridgeImage, DemoAndLayoutFiles) {
  ts::TempDir dir;
  auto demo = ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", dir.file("demo.img")});
  EXPECT_EQ(demo.exit_code, 0) << demo.err;
  EXPECT_EQ(demo.out, "total_sectors 1061 extra_sectors 0\n");
  EXPECT_EQ(ts::read_file(dir.file("demo.img")).size(), 1061u * 2048);

  // An existing output is refused and left as it was.
  ts::write_file(dir.file("taken.img"), "keep");
  auto taken = ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo", dir.file("taken.img")});
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_EQ(ts::read_file(dir.file("taken.img")), "keep");

  ts::write_file(dir.file("full.json"),
                 R"({"specVersion": "2.00", "albumTitle": "Full", "areas": [)"
                 R"({"multichannel": false, "tracks": 255, "trackSectors": 2, "dst": false},)"
                 R"({"multichannel": true, "tracks": 255, "trackSectors": 3, "dst": true}]})");
  auto full = ts::run({VELNOMAR_DEVTOOL, "bridge-image", dir.file("full.json"), dir.file("full.img")});
  ASSERT_EQ(full.exit_code, 0) << full.err;
  unsigned long long total = 0, extra = 0;
  ASSERT_EQ(std::sscanf(full.out.c_str(), "total_sectors %llu extra_sectors %llu", &total, &extra), 2);
  EXPECT_GT(extra, 0u);
  EXPECT_EQ(ts::read_file(dir.file("full.img")).size(), total * 2048);

  ts::write_file(dir.file("bad.json"), R"({"areas": [{"tracks": 256, "trackSectors": 1}]})");
  auto bad = ts::run({VELNOMAR_DEVTOOL, "bridge-image", dir.file("bad.json"), dir.file("bad.img")});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "velnomar-devtool bridge-image: tracks must be 1 to 255\n");

  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "bridge-image", "--demo"}).exit_code, 2);
}

}  // namespace

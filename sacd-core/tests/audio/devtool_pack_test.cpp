/*
 * Runs the devtool's pack-dst command as a child process on DSDIFF DST files written to a
 * temporary directory. One test packs the same frames in memory first, then demands the matching
 * summary line on stdout and the same sector bytes in the output file. The other feeds it a
 * three-channel file and demands exit code 1 with the reason on stderr.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dst_area_fixture.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd::audio {
namespace {

namespace ts = velnomar::testsupport;

TEST(DevtoolPackDst, PacksTheFramesOfADsdiffDstFileAsOneTrack) {
  const std::vector<TrackFrames> one{{0, 700}};
  std::mt19937 rng(21);
  const auto frames = testing_dst::realistic_frames(rng, one, 2);
  // The 10 must agree with the access_step in the expected output line, and the 2 with the channel
  // count given to dff_dst_bytes.
  auto expected = testing_dst::pack_in_memory(frames, one, 10, 2);
  ASSERT_TRUE(expected) << expected.error().text();

  ts::TempDir dir;
  ASSERT_TRUE(velnomar::testkit::write_file_bytes(dir.file("in.dff"), velnomar::testkit::dff_dst_bytes(2, frames)));
  auto run = ts::run({VELNOMAR_DEVTOOL, "pack-dst", dir.file("in.dff"), dir.file("out.bin")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, fmt::format("sectors {} max_byte_rate {} access_step 10\n", expected->area.audio_sectors,
                                 expected->area.max_byte_rate));
  EXPECT_EQ(ts::read_file(dir.file("out.bin")), std::string(expected->sectors.begin(), expected->sectors.end()));
}

TEST(DevtoolPackDst, RefusesAnAreaThePackerRefuses) {
  ts::TempDir dir;
  // Three channels cannot be packed.
  ASSERT_TRUE(velnomar::testkit::write_file_bytes(dir.file("in.dff"),
                                                  velnomar::testkit::dff_dst_bytes(3, {Bytes(100, 1)})));
  auto run = ts::run({VELNOMAR_DEVTOOL, "pack-dst", dir.file("in.dff"), dir.file("out.bin")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("3 channels cannot be encoded - only 2, 5 or 6"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace sacd::audio

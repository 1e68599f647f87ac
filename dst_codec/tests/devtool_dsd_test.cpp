// velnomar-devtool dsd-gen, dst-encode-fixed and dst-decode end to end.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
using namespace velnomar::testkit;

// Chains the three commands through files in one temporary directory: generated DSD is coded to
// DST and decoded again, and the last file must equal the first byte for byte. Each exit code is
// asserted before going on, because the next command reads the file that step wrote.
TEST(DevtoolDsd, GenerateEncodeDecodeRoundTrip) {
  ts::TempDir dir;
  const std::string plain = dir.file("in.dff"), coded = dir.file("dst.dff"), back = dir.file("back.dff");
  auto r = ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "6", "--seconds", "0.2", "--seed", "3", plain});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = ts::run({VELNOMAR_DEVTOOL, "dst-encode-fixed", plain, coded});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = ts::run({VELNOMAR_DEVTOOL, "dst-decode", coded, back});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ts::read_file(plain), ts::read_file(back));
  Bytes file;
  ASSERT_TRUE(read_file_bytes(coded, file));
  auto d = read_dff(file);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->dst);
  // A frame holds 4704 bytes, or 37632 one-bit samples, per channel. That is 1/75 s at 2.8224 MHz,
  // so 0.2 s gives 15 frames.
  EXPECT_EQ(d->frames.size(), 15u);

  // DSF output and the usage errors.
  r = ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "1", "--seconds", "0.1", "--signal", "sine", dir.file("s.dsf")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ts::read_file(dir.file("s.dsf")).substr(0, 4), "DSD ");
  // Seven channels and a .wav output name are both refused with exit code 2, while a frame that
  // fails to decode exits with 1.
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "7", "--seconds", "1", dir.file("x.dff")}).exit_code, 2);
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1", dir.file("x.wav")}).exit_code, 2);
}

TEST(DevtoolDsd, BadFrameIsReportedWithItsNumber) {
  ts::TempDir dir;
  // Frame 0 a valid plain-form frame, frame 1 a truncated DST frame.
  Bytes plain_form(2 * 4704 + 1, 0x69);
  // A zero first byte clears DST_Coded, so the 9408 bytes after it stand for the raw samples of
  // two channels.
  plain_form[0] = 0;
  const std::string path = dir.file("bad.dff");
  ASSERT_TRUE(write_file_bytes(path, dff_dst_bytes(2, {plain_form, Bytes{0xFF}})));
  const auto r = ts::run({VELNOMAR_DEVTOOL, "dst-decode", path, dir.file("out.dff")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("frame 1: decoder status -1"), std::string::npos) << r.err;
}

}  // namespace

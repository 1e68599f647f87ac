// velnomar-devtool test-disc and conform: the lines, counts and exit codes that
// outside checks read.
#include <gtest/gtest.h>

#include <regex>

#include "conformance_test_util.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"

namespace sacd::conformance {
namespace {

namespace ts = velnomar::testsupport;

using testing::devtool;

// One image is made and then judged three times: by the whole rule table, by a four-rule range,
// and by a single rule after a byte has been patched in place. The steps share `img`, so their
// order matters.
TEST(DevtoolConform, TestDiscThenConform) {
  ts::TempDir dir;
  const std::string img = dir.file("disc.img");
  const ts::RunResult made = devtool({"test-disc", "--spec", "2.00", "--stereo", "holes:30", "--mch", "holes:20",
                                      "--tracks", "2", img});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The areas lie back to back: 544 + 40 TOC sectors puts the first audio sector at 584, 30 hole
  // sectors end at 613, and the second TOC copy takes 614 to 653. Area 2 repeats this from 654
  // with 20 audio sectors. A change to TOC length or hole count moves every later number, and the
  // LSN 584 in the failure text below.
  EXPECT_EQ(made.out,
            "area 1 stereo toc1 544 toc2 614 length 40 audio 584-613\n"
            "area 2 mch toc1 654 toc2 714 length 40 audio 694-713\n");
  // Never replaces a file.
  EXPECT_EQ(devtool({"test-disc", "--stereo", "holes:30", img}).exit_code, 1);

  // Unwritten audio sectors are no DST sectors, and the hole areas carry a
  // patterned Access_List: the area rules say so.
  const ts::RunResult all = devtool({"conform", img});
  // One failing rule is enough for exit code 1, however many others pass.
  EXPECT_EQ(all.exit_code, 1) << all.out;
  EXPECT_NE(all.out.find("text_channels.n_le_8 Pass\n"), std::string::npos);
  EXPECT_NE(all.out.find("area_toc.structure_order Pass\n"), std::string::npos);
  EXPECT_NE(all.out.find("audio.dst_coded_iff_frame_format Fail the first audio sector at LSN 584 has DST_Coded = 0"),
            std::string::npos);
  // Unwritten audio leaves the audio-sector rules without a header to judge.
  EXPECT_TRUE(std::regex_search(all.out, std::regex("\nrules 318 pass \\d+ fail \\d+ notapplicable \\d+ inconclusive \\d+ "
                                                    "readerror 0\n$")))
      << all.out;

  // Options on either side of the image; a range; no image path.
  const ts::RunResult some = devtool({"conform", "--rules", "54-57", "--no-image", img});
  // NotApplicable is no failure, so a run in which nothing passes still exits with 0. Both ends of
  // a range count: 54-57 runs four rules.
  EXPECT_EQ(some.exit_code, 0);
  EXPECT_EQ(some.out,
            "master_text.size_one_sector NotApplicable\nmaster_text.signature NotApplicable\n"
            "master_text.unused_channel_all_zero_except_sig NotApplicable\nmaster_text.sixteen_ptrs NotApplicable\n"
            "rules 4 pass 0 fail 0 notapplicable 4 inconclusive 0 readerror 0\n");

  {
    // The block ends the life of `f` before the tool opens the image again.
    auto f = File::open_update(img);
    const std::uint8_t flags = 0x81;
    // All three sectors get the same byte, so they agree on the flags. 0x81 sets b7 and b0; only
    // b0 lies in the reserved b0..b6.
    for (std::uint64_t lsn : {510u, 520u, 530u}) ASSERT_TRUE(f->pwrite_all(std::span(&flags, 1), lsn * 2048 + 80));
  }
  const ts::RunResult failing = devtool({"conform", img, "--rules", "25-25"});
  EXPECT_EQ(failing.exit_code, 1);
  EXPECT_EQ(failing.out,
            "disc_info.disc_flags_reserved_zero Fail Disc_Flags = 0x81 has a Reserved bit (b0..b6) set\n"
            "rules 1 pass 0 fail 1 notapplicable 0 inconclusive 0 readerror 0\n");
}

TEST(DevtoolConform, PlainStereoDiscWithLists) {
  ts::TempDir dir;
  velnomar::testkit::SignalOptions o;
  ASSERT_TRUE(velnomar::testkit::write_file_bytes(
      dir.file("plain.dff"), velnomar::testkit::dff_bytes(velnomar::testkit::generate_dsd_frames(2, 76, o))));
  const std::string img = dir.file("plain.img");
  const ts::RunResult made =
      devtool({"test-disc", "--spec", "1.30", "--stereo", "plain:" + dir.file("plain.dff"), "--tracks", "1", "--lists", img});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // 188 - 112 + 1 = 77, the rule count the summary line must show.
  const ts::RunResult rules = devtool({"conform", img, "--rules", "112-188"});
  EXPECT_EQ(rules.exit_code, 0) << rules.out;
  EXPECT_NE(rules.out.find("audio.plain_dsd_14_sector_format Pass\n"), std::string::npos) << rules.out;
  EXPECT_NE(rules.out.find("weblink.ptr_zero_iff_absent Pass\n"), std::string::npos) << rules.out;
  EXPECT_NE(rules.out.find("\nrules 77 pass "), std::string::npos) << rules.out;
  // The spaces on both sides keep a count such as 10 from matching.
  EXPECT_NE(rules.out.find(" fail 0 "), std::string::npos) << rules.out;

  // A DST file is no plain source, and plain DSD fits only the stereo area.
  EXPECT_EQ(devtool({"test-disc", "--mch", "plain:" + dir.file("plain.dff"), dir.file("x.img")}).exit_code, 2);
  velnomar::testkit::SignalOptions odd;
  // 9408 * 76 / 2 = 357504 is 76 frames of 4704 bytes for one channel; the 7 more leave a partial
  // frame.
  ASSERT_TRUE(velnomar::testkit::write_file_bytes(
      dir.file("odd.dff"), velnomar::testkit::dff_bytes(velnomar::testkit::generate_dsd(2, 9408 * 76 / 2 + 7, odd))));
  const ts::RunResult partial = devtool({"test-disc", "--stereo", "plain:" + dir.file("odd.dff"), dir.file("y.img")});
  // The command line is well formed and only the file's content is refused, hence 1 and not 2.
  EXPECT_EQ(partial.exit_code, 1);
  EXPECT_NE(partial.err.find("not a whole number of 1/75 s frames"), std::string::npos) << partial.err;
}

// Exit code 2 means the command line itself was refused, 1 that a valid command could not be
// carried out. The file `a` is never created, yet its cases expect 2, so arguments are checked
// before the image is opened. The table holds 318 rules numbered from 0, which puts 318 one past
// the end.
TEST(DevtoolConform, BadArgumentsAndUnreadableImages) {
  ts::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{"conform"}, 2},
      {{"conform", dir.file("a"), "--rules", "5-4"}, 2},
      {{"conform", dir.file("a"), "--rules", "0-318"}, 2},
      {{"conform", dir.file("a"), "--bogus"}, 2},
      {{"conform", dir.file("missing.img")}, 1},
      {{"test-disc", dir.file("x.img")}, 2},
      {{"test-disc", "--spec", "1.10", "--stereo", "holes:9", dir.file("x.img")}, 2},
      {{"test-disc", "--stereo", "flac:a", dir.file("x.img")}, 2},
      {{"test-disc", "--tracks", "0", "--stereo", "holes:9", dir.file("x.img")}, 2},
      {{"test-disc", "--stereo", "dst:" + dir.file("missing.dff"), dir.file("x.img")}, 1},
      {{"test-disc", "--stereo", "holes:2", "--tracks", "3", dir.file("x.img")}, 1},
  };
  for (const Case& c : cases) {
    const ts::RunResult r = devtool(c.args);
    // `back()` needs at least one argument in each case.
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << "\n" << r.err;
  }
}

}  // namespace
}  // namespace sacd::conformance

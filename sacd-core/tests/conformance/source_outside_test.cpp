// velnomar-devtool conform-source on files made outside the rules: kit files
// that ffmpeg decodes, tagged by python3-mutagen, and an Edited Master that a
// Python script writes from the DSDIFF layout alone. Also the command's exit
// codes and refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "conformance_test_util.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::testkit;
namespace ts = velnomar::testsupport;

// Runs the devtool command as a child process and judges it by exit code, standard output and
// standard error. In these tests exit code 0 goes with no Fail line, 1 with at least one Fail
// line, and 2 with a refusal that prints a reason on standard error and no rule lines at all.
// Inputs are written into a temporary directory, changed in place by external programs where a
// test needs that, and then handed to the command by path. Tests that need ffmpeg, mutagen or
// Python skip themselves when the program is absent.
const char* const kPython = "/usr/bin/python3";  // Debian's, which imports python3-* packages

using sacd::conformance::testing::devtool;

// The Fail lines of a conform-source run.
std::vector<std::string> fails(const ts::RunResult& r) {
  // The blanks and the capital in " Fail " matter: "em.track_min_1s Fail EM Track 0 ..." is kept,
  // while the closing summary line with its lower-case "fail 0" is not.
  std::vector<std::string> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.find(" Fail ") != std::string::npos) out.push_back(line);
  return out;
}

// Python exits with a non-zero code when the import raises, so the exit code alone answers the
// question.
bool have_mutagen() { return ts::run({kPython, "-c", "import mutagen"}).exit_code == 0; }

// Tags a DSF or DSDIFF file with mutagen: four text frames, written as ID3v2.3
// in ISO-8859-1 or as ID3v2.4 in UTF-8.
void mutagen_tag(const std::string& path, int version) {
  // The script picks the mutagen class by the file's suffix, so a path that does not end in .dsf
  // is opened as DSDIFF. Encoding 3 is UTF-8, which ID3v2.3 does not define, hence encoding 0 for
  // that version.
  const auto r = ts::run({kPython, "-c",
                          "import sys, mutagen.dsf, mutagen.dsdiff\n"
                          "from mutagen.id3 import TIT2, TPE1, TRCK, TXXX\n"
                          "p, v = sys.argv[1], int(sys.argv[2])\n"
                          "f = (mutagen.dsf.DSF if p.endswith('.dsf') else mutagen.dsdiff.DSDIFF)(p)\n"
                          "f.add_tags()\n"
                          "e = 3 if v == 4 else 0\n"
                          "f.tags.add(TIT2(encoding=e, text='A title'))\n"
                          "f.tags.add(TPE1(encoding=e, text='An artist'))\n"
                          "f.tags.add(TRCK(encoding=e, text='3'))\n"
                          "f.tags.add(TXXX(encoding=e, desc='SACD_DISC_TITLE', text='A disc'))\n"
                          "f.save(v2_version=v)\n",
                          path, std::to_string(version)});
  // A failed ASSERT leaves this helper only, and the calling test runs on with an untagged file.
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(ConformSourceOutside, MutagenTaggedKitFiles) {
  if (!have_mutagen()) VN_SKIP_MISSING("python3-mutagen is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  ts::TempDir dir;
  // The two stereo files and the 6-channel one share these options, and the fixed seed keeps the
  // signal the same from run to run.
  SignalOptions o;
  o.seed = 11;
  ASSERT_TRUE(write_file_bytes(dir.file("s.dsf"), dsf_bytes(generate_dsd_frames(2, 40, o))));
  ASSERT_TRUE(write_file_bytes(dir.file("s.dff"), dff_bytes(generate_dsd_frames(2, 40, o))));
  ASSERT_TRUE(write_file_bytes(dir.file("m.dff"), dff_bytes(generate_dsd_frames(6, 20, o))));
  // Encoding has to come before the tagging loop below, which rewrites s.dff and m.dff in place;
  // the DST files are therefore made from untagged input.
  for (const char* f : {"s", "m"}) {
    const auto enc = devtool({"dst-encode", "--level", "turbo", dir.file(std::string(f) + ".dff"),
                              dir.file(std::string(f) + "-dst.dff")});
    ASSERT_EQ(enc.exit_code, 0) << enc.err;
  }
  for (const char* f : {"s.dsf", "s.dff", "s-dst.dff", "m-dst.dff", "m.dff"}) {
    SCOPED_TRACE(f);
    const std::string path = dir.file(f);
    // The null output decodes the whole file and discards the result, so exit code 0 means a
    // foreign decoder accepts the file before it is tagged.
    ASSERT_EQ(ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).exit_code, 0);
    mutagen_tag(path, 3);
    const auto r = devtool({"conform-source", path});
    // This is the one 6-channel file left uncompressed. Its DST twin m-dst.dff takes the other
    // branch and must pass.
    if (std::string(f) == "m.dff") {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(fails(r), (std::vector<std::string>{
                              "dff.sacd_dst_mandatory_mch Fail a SACD 6-channel area must use DST compression, found "
                              "CMPR DSD  (Recommended usage of DSDIFF version 1.5, §2.3, p.13)"}));
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      EXPECT_TRUE(fails(r).empty());
    }
    // The tag was found and judged.
    EXPECT_NE(r.out.find("id3.round_trip_all_tags Pass\n"), std::string::npos) << r.out;
    // An untagged file would answer NotApplicable to the ID3 rules, as the exit code test below
    // shows, so a Pass proves that the tag was reached.
    EXPECT_NE(r.out.find("id3.header_magic Pass\n"), std::string::npos) << r.out;
  }

  const std::string v4 = dir.file("v4.dsf");
  ASSERT_TRUE(write_file_bytes(v4, dsf_bytes(generate_dsd_frames(2, 10, o))));
  mutagen_tag(v4, 4);
  const auto r = devtool({"conform-source", v4});
  EXPECT_EQ(r.exit_code, 1);
  const std::vector<std::string> f = fails(r);
  // All four text frames carry encoding 3, yet the encoding rule answers once per file; with the
  // version rule that makes two lines. The ASSERT also guards the indexing below.
  ASSERT_EQ(f.size(), 2u) << r.out;
  EXPECT_EQ(f[0], "id3.version_2_3 Fail ID3v2 version bytes = 0x04 0x00, expected 03 00 (ID3v2.3.0 §3.1)");
  // The frame id between the two checked parts is left open, because mutagen decides which frame
  // it writes first.
  EXPECT_TRUE(f[1].starts_with("id3.text_frame_encoding Fail text frame \"")) << f[1];
  EXPECT_TRUE(f[1].ends_with("\" encoding byte = 0x03, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)")) << f[1];
}

TEST(ConformSourceOutside, EditedMasterWrittenFromTheLayout) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  ts::TempDir dir;
  const std::string script = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/conformance/outside/write_edited_master.py";
  const std::string good = dir.file("em.dff"), short_track = dir.file("em74.dff");
  // The last argument sets the length of the first track in frames: 100 is above the 75-frame
  // minimum and 74 is one frame below it.
  ASSERT_EQ(ts::run({kPython, script, good, "300", "100"}).exit_code, 0);
  ASSERT_EQ(ts::run({kPython, script, short_track, "300", "74"}).exit_code, 0);

  const auto r = devtool({"conform-source", "--em", good});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(fails(r).empty()) << r.out;
  EXPECT_NE(r.out.find("mark.track_definition Pass\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("em.required_chunks Pass\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dff.chnl_order Pass\n"), std::string::npos) << r.out;

  const auto s = devtool({"conform-source", "--em", short_track});
  EXPECT_EQ(s.exit_code, 1);
  EXPECT_EQ(fails(s), (std::vector<std::string>{"em.track_min_1s Fail EM Track 0 is 74 frames, shorter than the 75-frame "
                                                "(1 s) minimum (DSDIFF §4.3, p.33)"}));
  // Without --em the Edited Master rules are not applicable.
  const auto plain = devtool({"conform-source", short_track});
  // The same bytes that gave exit code 1 with --em give 0 here, since NotApplicable does not count
  // as a failure.
  EXPECT_EQ(plain.exit_code, 0);
  EXPECT_NE(plain.out.find("em.track_min_1s NotApplicable\n"), std::string::npos);
}

TEST(ConformSource, ExitCodesAndRefusals) {
  ts::TempDir dir;
  ASSERT_TRUE(write_file_bytes(dir.file("a.dsf"), dsf_bytes(generate_dsd_frames(2, 2, SignalOptions{}))));
  ASSERT_TRUE(write_file_bytes(dir.file("plain.dff"), dff_bytes(generate_dsd_frames(2, 2, SignalOptions{}))));
  ASSERT_TRUE(write_file_bytes(dir.file("text.txt"), Bytes{'h', 'e', 'l', 'l', 'o'}));

  const auto ok = devtool({"conform-source", dir.file("a.dsf")});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_TRUE(ok.out.starts_with("dsf.dsd_signature Pass\n")) << ok.out;
  // The first and last rule lines and the summary are pinned. The counts must add up: 18 pass and
  // 78 not applicable make 96 rules.
  EXPECT_TRUE(ok.out.ends_with("id3.round_trip_all_tags NotApplicable\n"
                               "rules 96 pass 18 fail 0 notapplicable 78 inconclusive 0 readerror 0\n"))
      << ok.out;

  // The err member is a prefix. The last two cases stop after the path, so the reason that follows
  // it is not pinned.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"conform-source"}, 2, "velnomar-devtool conform-source: expected <file>\n"},
      {{"conform-source", "--bogus", dir.file("a.dsf")}, 2, "velnomar-devtool conform-source: unexpected argument --bogus\n"},
      {{"conform-source", dir.file("text.txt")}, 2,
       "velnomar-devtool conform-source: " + dir.file("text.txt") + ": neither a DSF nor a DSDIFF file\n"},
      {{"conform-source", dir.file("missing.dff")}, 2, "velnomar-devtool conform-source: " + dir.file("missing.dff") + ": "},
      {{"conform-source", "--em", dir.file("a.dsf")}, 2, "velnomar-devtool conform-source: " + dir.file("a.dsf") + ": "},
  };
  for (const Case& c : cases) {
    const auto r = devtool(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    // A refusal must leave standard output empty, so that a reader of it cannot mistake a refused
    // file for a judged one.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace

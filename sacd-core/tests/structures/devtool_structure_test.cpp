// The devtool's `structure` command: parse a file as a structure, write it back.
#include <gtest/gtest.h>

#include "sacd/structures/track_text.h"
#include "structures_test_util.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

using velnomar::testsupport::run;
using velnomar::testsupport::TempDir;

// Goes by iterators, so zero bytes inside the data are kept.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(DevtoolStructure, EmitsWhatItParsed) {
  TempDir dir;
  test::Rng rng(606);
  Bytes ttxt = test::blank(6144, "SACDTTxt");
  // The pointers start at byte 8, two bytes per track, with all tracks of one channel before the
  // next. With 2 tracks, channel 1 starts at 8 + 4 = 12. The other pointers stay zero.
  raw::put_u16be(ttxt.data() + 8 + 2 * 2, 4096);  // channel 1, track 0 of 2 tracks
  // The text is 0x82 0x60, a full-width "A" in Shift JIS, followed by two zero bytes. It belongs
  // to channel 1, which the second --charset option describes.
  const Bytes entry = {1, 0, 0, 0, 0x01, 0x20, 0x82, 0x60, 0, 0, 0, 0};
  std::copy(entry.begin(), entry.end(), ttxt.begin() + 4096);
  // The contents are mostly random, so bytes with no meaning must come back too. Master text is
  // run once for a declared channel and once for channel 5 with no channel count given.
  const struct {
    std::string kind;
    Bytes bytes;
    std::vector<std::string> options;
  } cases[] = {
      {"master-toc", test::with_magic(rng.bytes(2048), "SACDMTOC"), {}},
      {"master-text", test::with_magic(rng.bytes(2048), "SACDText"), {"--text-channels", "2", "--channel", "1"}},
      {"master-text", test::with_magic(rng.bytes(2048), "SACDText"), {"--channel", "5"}},
      {"area-toc", test::with_magic(rng.bytes(2048), "MULCHTOC"), {}},
      {"trl1", test::with_magic(rng.bytes(2048), "SACDTRL1"), {"--tracks", "7"}},
      {"trl2", test::with_magic(rng.bytes(2048), "SACDTRL2"), {"--tracks", "255"}},
      {"igl", test::with_magic(rng.bytes(4096), "SACD_IGL"), {}},
      {"track-text", ttxt, {"--tracks", "2", "--charset", "Iso646", "--charset", "RisShiftJis"}},
  };
  for (const auto& c : cases) {
    // The two master-text cases share this path, so the file has to be written again before each
    // run.
    const std::string path = dir.file(c.kind + ".bin");
    velnomar::testsupport::write_file(path, str(c.bytes));
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "structure", c.kind};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(path);
    auto r = run(argv);
    EXPECT_EQ(r.exit_code, 0) << c.kind << ": " << r.err;
    // Compared inside EXPECT_TRUE, so a mismatch prints the kind and not kilobytes of binary data.
    EXPECT_TRUE(r.out == str(c.bytes)) << c.kind;
  }
}

TEST(DevtoolStructure, RefusalsAndUsage) {
  TempDir dir;
  const std::string mtoc = dir.file("mtoc.bin"), trl = dir.file("trl1.bin"), ttxt = dir.file("ttxt.bin");
  velnomar::testsupport::write_file(mtoc, str(test::blank(2047, "SACDMTOC")));
  velnomar::testsupport::write_file(trl, str(test::blank(2048, "SACDTRL1")));
  velnomar::testsupport::write_file(ttxt, str(test::blank(4096, "SACDTTxt")));
  // Exit code 1 means the structure was refused, and the message is the library's own text. 2
  // means the command line was not understood: an unknown kind or charset, or no path. In the last
  // case --tracks takes the path as its value. The area-toc case also shows that size is checked
  // before signature, since the file has neither right.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;  // for refusals: the whole standard error
  } cases[] = {
      {{"master-toc", mtoc}, 1, "master TOC sector is not 2048 bytes\n"},
      {{"area-toc", mtoc}, 1, "area TOC sector is not 2048 bytes\n"},
      {{"trl1", "--tracks", "256", trl}, 1, "track_count 256 exceeds SACD maximum 255\n"},
      {{"trl2", trl}, 1, "missing SACDTRL2 magic\n"},
      {{"track-text", "--text-channels", "1", ttxt}, 1,
       "SACDTTxt charsets.len() = 0 but n_text_channels = 1 (every locale needs its declared Character_Set_Code)\n"},
      {{"track-text", "--charset", "Reserved", ttxt}, 2, ""},
      {{"pvd", mtoc}, 2, ""},
      {{"master-toc"}, 2, ""},
      {{"master-toc", "--tracks", mtoc}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL, "structure"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.err;
    // A refused run must leave standard output empty, so that no partial structure can be taken
    // for a result.
    EXPECT_TRUE(r.out.empty());
    // The wording of usage errors is left open; only their exit code is checked.
    if (c.exit_code == 1) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

}  // namespace
}  // namespace sacd

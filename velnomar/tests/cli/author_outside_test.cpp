// A disc that the author command built from generated sources, judged by
// programs that share no code with it: an independent demultiplexer written
// in Python from the disc layout turns each area back into a DSDIFF file that
// ffmpeg must decode to exactly the floats of the source; the conformance
// rules find no failure; isoinfo and 7-Zip list the track files. Then the
// question under a pseudo-terminal, and builds stopped from outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using velnomar::cli::testing::folder_state;

using velnomar::cli::testing::kScripts;

// True when every tool is there; else the test skips (or fails under CI).
bool have_tools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (ts::have_program(tool)) continue;
    if (ts::running_in_ci()) {
      ADD_FAILURE() << tool << " is missing (scripts/setup.sh installs it)";
    } else {
      GTEST_LOG_(INFO) << "skipped: " << tool << " is not installed";
    }
    return false;
  }
  return true;
}

// The disc build stops at a step that is not in this tree yet: there is no
// image to judge, which the test says instead of failing.
bool build_is_incomplete(const ts::RunResult& r) { return r.err.find("Technical note: not built yet") != std::string::npos; }

using velnomar::cli::testing::run_devtool;

// Sources (a stereo and a six-channel DSDIFF file of `seconds` each: ffmpeg's
// DSF path filters the same bits to other floats than its DSDIFF path, so the
// sources share the container the disc's areas are written back as) and a
// two-area DST project with the file system, in a folder of their own.
struct TwoAreaFolder {
  ts::TempDir dir;
  std::string project;
  explicit TwoAreaFolder(int seconds, const std::string& level = "fast") {
    const std::string s = std::to_string(seconds);
    EXPECT_EQ(run_devtool({"dsd-gen", "--channels", "2", "--seconds", s, "--seed", "1", dir.file("stereo.dff")}).exit_code, 0);
    EXPECT_EQ(run_devtool({"dsd-gen", "--channels", "6", "--seconds", s, "--seed", "2", dir.file("surround.dff")}).exit_code, 0);
    project = dir.file("project.json");
    ts::write_file(project, R"({"specVersion": {"major": 1, "minor": 20}, "fileSystem": true,
 "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}],
 "masterText": [{"albumTitle": "Outside", "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
   "discTitle": "", "discArtist": "", "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "",
   "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "",
   "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}],
 "areas": [
  {"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "compression": ")" + level + R"(",
   "audio": {"tracks": [{"dffPath": ")" + dir.file("stereo.dff") + R"("}]},
   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]},
  {"kind": "multichannel", "channels": {"count": 6}, "frameFormat": "dst", "compression": "max",
   "audio": {"tracks": [{"dffPath": ")" + dir.file("surround.dff") + R"("}]},
   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})");
  }
};

// Whether this tree builds whole discs: a one-second disc is tried once.
bool disc_build_complete() {
  static const bool complete = [] {
    TwoAreaFolder f(1);
    return !build_is_incomplete(ts::run({VELNOMAR_CLI, "author", f.project, f.dir.file("probe.iso"), "--yes"}));
  }();
  return complete;
}

std::string decoded(const std::string& path) {
  const ts::RunResult r = ts::run({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  return r.out;
}

TEST(CliAuthorOutside, AuthoredDiscIsWholeToIndependentReaders) {
  if (!have_tools({"python3", "ffmpeg", "isoinfo", "7zz"})) return;
  TwoAreaFolder f(3);
  const std::string image = f.dir.file("disc.iso");
  const ts::RunResult built = ts::run({VELNOMAR_CLI, "author", f.project, image, "--yes"});
  if (build_is_incomplete(built)) GTEST_SKIP() << "the disc build has a step still to come: " << built.err;
  ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
  EXPECT_NE(built.out.find("disc built and self-validated\n  " + image + "\n"), std::string::npos) << built.out;

  for (const auto& [area, source] : {std::pair{"2ch", f.dir.file("stereo.dff")}, std::pair{"mc", f.dir.file("surround.dff")}}) {
    const std::string back = f.dir.file(std::string(area) + "-back.dff");
    const ts::RunResult demux = ts::run({"python3", kScripts + "sacd_demux.py", image, area, "1", back});
    ASSERT_EQ(demux.exit_code, 0) << demux.err;
    const std::string want = decoded(source);
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(decoded(back) == want) << area << ": the area does not decode to the source's samples";
  }

  const ts::RunResult layout = run_devtool({"image-layout", image});
  EXPECT_EQ(layout.exit_code, 0) << layout.err;
  const ts::RunResult conform = run_devtool({"conform", image});
  EXPECT_EQ(conform.exit_code, 0) << conform.out << conform.err;
  EXPECT_EQ(conform.out.find(" Fail"), std::string::npos) << conform.out;

  const ts::RunResult iso = ts::run({"isoinfo", "-l", "-i", image});
  EXPECT_EQ(iso.exit_code, 0);
  for (const char* name : {"2C_AUDIO", "MC_AUDIO", "TRACK001.2CH;1", "TRACK001.MCH;1"})
    EXPECT_NE(iso.out.find(name), std::string::npos) << name << "\n" << iso.out;
  const ts::RunResult udf = ts::run({"7zz", "l", "-tudf", image});
  EXPECT_EQ(udf.exit_code, 0) << udf.err;
  for (const char* name : {"2C_AUDIO/TRACK001.2CH", "MC_AUDIO/TRACK001.MCH"})
    EXPECT_NE(udf.out.find(name), std::string::npos) << name << "\n" << udf.out;
}

TEST(CliAuthorOutside, QuestionUnderAPseudoTerminal) {
  if (!have_tools({"python3"})) return;
  TwoAreaFolder f(2);
  const ts::TempDir out;
  if (!disc_build_complete()) GTEST_SKIP() << "the disc build has a step still to come";
  const ts::RunResult r = ts::run({"python3", kScripts + "author_pty_check.py", VELNOMAR_CLI, f.project, out.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(CliAuthorOutside, BuildStoppedWhileEncodingLeavesNothing) {
  if (!have_tools({"python3"})) return;
  TwoAreaFolder f(10, "max");
  if (!disc_build_complete()) GTEST_SKIP() << "the disc build has a step still to come";
  for (const char* mode : {"sigint", "truncate"}) {
    const auto before = folder_state(f.dir.path());
    std::vector<std::string> args = {"python3", kScripts + "author_interrupt_check.py", VELNOMAR_CLI, f.project,
                                     f.dir.file("disc.iso"), mode};
    if (std::string(mode) == "truncate") args.push_back(f.dir.file("surround.dff"));
    const ts::RunResult r = ts::run(args);
    EXPECT_EQ(r.exit_code, 0) << mode << ": " << r.out << r.err;
    if (std::string(mode) == "sigint") {
      EXPECT_EQ(folder_state(f.dir.path()), before);
    }
  }
}

}  // namespace

// The author command under faults, judged from outside by
// author_faults_check.py: track files that are no files, stop signals at
// random moments, the temporaries of killed builds named by the next build,
// and full and read-only disks on a tmpfs. Each check here is a short form;
// bench/author_faults.sh runs the long ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

const std::string kCheck = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/author_faults_check.py";

ts::RunResult devtool(std::vector<std::string> args) {
  args.insert(args.begin(), VELNOMAR_DEVTOOL);
  return ts::run(args);
}

ts::RunResult check(std::vector<std::string> args) {
  args.insert(args.begin(), {"python3", kCheck});
  return ts::run(args);
}

// A one-area project of one generated stereo track, `seconds` long, in its own folder.
struct OneTrack {
  ts::TempDir dir;
  std::string track = dir.file("track.dff");
  std::string project = dir.file("project.json");
  OneTrack(int seconds, const std::string& format, const std::string& compression = "fast") {
    EXPECT_EQ(devtool({"dsd-gen", "--channels", "2", "--seconds", std::to_string(seconds), "--signal", "music", track})
                  .exit_code,
              0);
    ts::write_file(project, R"({"specVersion": {"major": 1, "minor": 20}, "fileSystem": false,
 "textChannels": [{"languageCode": "en", "characterSet": "Iso8859_1"}],
 "masterText": [{"albumTitle": "Faults", "albumArtist": "", "albumPublisher": "", "albumCopyright": "",
   "discTitle": "", "discArtist": "", "discPublisher": "", "discCopyright": "", "albumTitlePhonetic": "",
   "albumArtistPhonetic": "", "albumPublisherPhonetic": "", "albumCopyrightPhonetic": "", "discTitlePhonetic": "",
   "discArtistPhonetic": "", "discPublisherPhonetic": "", "discCopyrightPhonetic": ""}],
 "areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": ")" + format +
                                R"(", "compression": ")" + compression + R"(",
   "audio": {"tracks": [{"dffPath": ")" + track + R"("}]},
   "tracks": [{"start": {"minutes": 0, "seconds": 0, "frames": 0}}]}]})");
  }
};

bool have_python() {
  if (ts::have_program("python3")) return true;
  if (ts::running_in_ci()) ADD_FAILURE() << "python3 is missing (scripts/setup.sh installs it)";
  return false;
}

TEST(CliAuthorFaults, TrackFilesThatAreNoFilesAreRefusedAtOnce) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const ts::TempDir dir;
  const ts::RunResult r = check({"nonfiles", VELNOMAR_CLI, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(CliAuthorFaults, HangupAndQuitCancelTheBuild) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, "dst");
  for (const char* sig : {"HUP", "QUIT"}) {
    const ts::TempDir out;
    const ts::RunResult r = check({"signals", VELNOMAR_CLI, f.project, out.path(), sig, "3", "42"});
    EXPECT_EQ(r.exit_code, 0) << sig << ": " << r.out << r.err;
  }
}

TEST(CliAuthorFaults, TemporariesOfKilledBuildsAreNamedButNotThoseOfARunningBuild) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, "dst");
  const OneTrack slow(30, "dst", "max");
  const ts::TempDir out;
  const ts::RunResult r = check({"stranded", VELNOMAR_CLI, VELNOMAR_DEVTOOL, f.project, slow.project, out.path(), "5", "7"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(CliAuthorFaults, FullAndReadOnlyDisksOnATmpfs) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, "plainDsd");
  const ts::TempDir work;
  const ts::RunResult r = check({"tmpfs", VELNOMAR_CLI, VELNOMAR_DEVTOOL, f.track, work.path()});
  if (r.exit_code == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace

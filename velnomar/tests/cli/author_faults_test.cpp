// The author command under faults, judged from outside by
// author_faults_check.py: track files that are no files, stop signals at
// random moments, the temporaries of killed builds named by the next build,
// and full and read-only disks on a tmpfs. Each check here is a short form;
// bench/author_faults.sh runs the long ones.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;

const std::string kCheck = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/author_faults_check.py";

using velnomar::cli::testing::have_python;
using velnomar::cli::testing::run_devtool;

ts::RunResult check(std::vector<std::string> args) {
  args.insert(args.begin(), {"python3", kCheck});
  return ts::run(args);
}

// A one-area project of one generated stereo track, `seconds` long, in its own folder.
struct OneTrack {
  ts::TempDir dir;
  std::string track = dir.file("track.dff");
  std::string project;
  OneTrack(int seconds, velnomar::project::FrameFormat format,
           velnomar::project::CompressionLevel level = velnomar::project::CompressionLevel::Fast) {
    EXPECT_EQ(run_devtool({"dsd-gen", "--channels", "2", "--seconds", std::to_string(seconds), "--signal", "music", track})
                  .exit_code,
              0);
    auto area = velnomar::cli::testing::area_of(velnomar::project::AreaKind::Stereo, 2, format, {track});
    area.compression = level;
    project = velnomar::cli::testing::write_project(dir, "project.json", velnomar::cli::testing::titled_project({area}));
  }
};

TEST(CliAuthorFaults, TrackFilesThatAreNoFilesAreRefusedAtOnce) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const ts::TempDir dir;
  const ts::RunResult r = check({"nonfiles", VELNOMAR_CLI, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(CliAuthorFaults, ProjectsAndImagesThatAreNoFilesAreRefusedAtOnce) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const ts::TempDir dir;
  const ts::RunResult r = check({"nonprojects", VELNOMAR_CLI, dir.path()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(CliAuthorFaults, HangupAndQuitCancelTheBuild) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, velnomar::project::FrameFormat::Dst);
  for (const char* sig : {"HUP", "QUIT"}) {
    const ts::TempDir out;
    const ts::RunResult r = check({"signals", VELNOMAR_CLI, f.project, out.path(), sig, "3", "42"});
    EXPECT_EQ(r.exit_code, 0) << sig << ": " << r.out << r.err;
  }
}

// From the rename that puts the disc in place to the program's exit, each
// stop signal, brought at every call of the program in between, changes
// nothing: the build ends as finished, with the whole disc.
TEST(CliAuthorFaults, AStopSignalAfterTheDiscIsInPlaceChangesNothing) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, velnomar::project::FrameFormat::PlainDsd);
  const ts::TempDir work;
  const ts::RunResult r = check({"placed", VELNOMAR_CLI, f.track, work.path()});
  if (r.exit_code == 77 && !ts::running_in_ci()) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

// A folder that takes no new file (a read-only file system, a 0555 folder of
// another user) is said before the question by the console and before Build
// by the review's check, in both languages.
TEST(CliAuthorFaults, AFolderThatTakesNoNewFileIsSaidBeforeTheQuestion) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, velnomar::project::FrameFormat::PlainDsd);
  const ts::TempDir work;
  const ts::RunResult r = check({"folders", VELNOMAR_CLI, VELNOMAR_DEVTOOL, f.track, work.path()});
  if (r.exit_code == 77 && !ts::running_in_ci()) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  if (!r.out.empty()) std::cout << r.out;
}

// nohup leaves SIGHUP ignored, a shell's background job SIGINT: the build goes
// on through them, while the same signal cancels a build that did not ignore it.
TEST(CliAuthorFaults, SignalsIgnoredAtStartStayIgnored) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, velnomar::project::FrameFormat::Dst);
  for (const char* sig : {"HUP", "INT"}) {
    const ts::TempDir out;
    const ts::RunResult r = check({"ignored", VELNOMAR_CLI, f.project, out.path(), sig});
    EXPECT_EQ(r.exit_code, 0) << sig << ": " << r.out << r.err;
  }
}

TEST(CliAuthorFaults, TemporariesOfKilledBuildsAreNamedButNotThoseOfARunningBuild) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, velnomar::project::FrameFormat::Dst);
  const OneTrack slow(30, velnomar::project::FrameFormat::Dst, velnomar::project::CompressionLevel::Max);
  const ts::TempDir out;
  const ts::RunResult r = check({"stranded", VELNOMAR_CLI, VELNOMAR_DEVTOOL, f.project, slow.project, out.path(), "5", "7"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(CliAuthorFaults, FullAndReadOnlyDisksOnATmpfs) {
  if (!have_python()) GTEST_SKIP() << "python3 is not installed";
  const OneTrack f(1, velnomar::project::FrameFormat::PlainDsd);
  const ts::TempDir work;
  const ts::RunResult r = check({"tmpfs", VELNOMAR_CLI, VELNOMAR_DEVTOOL, f.track, work.path()});
  if (r.exit_code == 77) GTEST_SKIP() << r.out;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace

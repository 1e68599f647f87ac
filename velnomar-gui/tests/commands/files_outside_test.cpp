// From outside (outside/desktop_files_outside.py): Python's json module judges
// load_project and save_project, python3-mutagen and ffprobe judge probe_audio,
// and ffmpeg's own decode and filters judge measure_channels.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

// Debian's python, which can import python3-mutagen.
constexpr const char* kPython = "/usr/bin/python3";

// Hands the devtool's path, a scratch folder and a mode to the Python script, whose exit code 0
// means that the outside tools agree. The folder lives until the run has ended; the captured
// output outlives it.
ts::RunResult run_mode(const char* mode) {
  ts::TempDir dir;
  return ts::run({kPython,
                  std::string(VELNOMAR_SOURCE_DIR) + "/velnomar-gui/tests/commands/outside/desktop_files_outside.py",
                  VELNOMAR_DEVTOOL, dir.path(), mode});
}

TEST(FilesOutside, PythonReadsLoadedAndSavedProjectsAlike) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  const auto r = run_mode("project");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(FilesOutside, ProbeAgreesWithMutagenAndFfprobe) {
  // Tries the import with the very interpreter that will run the script, so a mutagen installed
  // for some other Python does not count.
  if (ts::run({kPython, "-c", "import mutagen"}).exit_code != 0) {
    VN_SKIP_MISSING("python3-mutagen is not installed (scripts/setup.sh installs it)");
  }
  if (!ts::have_program("ffprobe")) VN_SKIP_MISSING("ffprobe is not installed (scripts/setup.sh installs it)");
  const auto r = run_mode("probe");
  // The script's output is the failure message, since the exit code alone does not tell which
  // comparison failed.
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(FilesOutside, MeasureChannelsAgreesWithFfmpegLevels) {
  // Without ffmpeg there is nothing to compare with, so the test is skipped rather than failed.
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const auto r = run_mode("measure");
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace

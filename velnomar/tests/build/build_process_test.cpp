// The build as a process, through `velnomar-devtool build`: killed at random
// moments it leaves the output absent or whole, and under strace every file it
// creates is created new without following links, every temporary it opens
// again by name is opened without following links, no rename can replace a
// file, and the output path itself is never opened, only made by a rename
// that cannot replace or by a hard link, once the question whether the drive
// takes its name (an empty file made there exclusively and removed at once)
// is answered before anything of the build is made; the image, private while
// it is made, gets 0666 less the umask just before that rename.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "velnomar/build/stranded.h"
#include "velnomar/testsupport/file_trace.h"
#include "velnomar/testsupport/skip.h"
#include "whole_build.h"

extern char** environ;

namespace {

using namespace velnomar;
using namespace velnomar::build_test;

// Starts a program with its output thrown away; returns its process id.
pid_t spawn_quiet(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> build_argv(const TinyDisc& disc, const std::string& project) {
  return {VELNOMAR_DEVTOOL, "build", project, disc.output, "--threads", "2"};
}

TEST(BuildProcess, KilledAtRandomLeavesOutputAbsentOrWhole) {
  TinyDisc disc(project::FrameFormat::Dst);
  const std::string project = disc.project_file();
  const auto start = std::chrono::steady_clock::now();
  const pid_t ref = spawn_quiet(build_argv(disc, project));
  ASSERT_GT(ref, 0);
  const int ref_exit = wait_exit(ref);
  const auto duration = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(ref_exit == 0 || ref_exit == 1);
  const std::string image = ref_exit == 0 ? ts::read_file(disc.output) : std::string();
  if (ref_exit == 1) {
    EXPECT_TRUE(disc.output_folder_clean());
  }
  disc.clear_output();

  std::mt19937_64 random(20);
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  std::uniform_int_distribution<long long> when(0, std::max<long long>(1, span_us + span_us / 5));
  for (int i = 0; i < 20; ++i) {
    const long long delay = when(random);
    SCOPED_TRACE("kill after " + std::to_string(delay) + " us");
    const pid_t pid = spawn_quiet(build_argv(disc, project));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, SIGKILL);
    wait_exit(pid);
    if (fs::exists(fs::symlink_status(disc.output))) {
      ASSERT_EQ(ref_exit, 0) << "an output appeared where the build cannot finish";
      EXPECT_TRUE(ts::read_file(disc.output) == image) << "the output is not the whole image";
    }
    // A killed build cannot remove its temporary files; only the output matters here.
    disc.clear_output();
  }
}

// The first quoted path of an open call (after the directory argument of openat).
std::string opened_path(const std::string& line) {
  const auto a = line.find('"');
  const auto b = a == std::string::npos ? a : line.find('"', a + 1);
  return b == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
}

// Each run under its own umask: the image gets 0666 less it (as a person's
// other programs give their files), set on the private temporary just before
// the rename that puts it in place.
TEST(BuildProcess, TracedFilesNeverFollowLinksAndTheOutputOnlyAppearsByNoReplaceRename) {
  if (!ts::have_program("strace")) VN_SKIP_MISSING("strace is not installed (scripts/setup.sh installs it)");
  struct Case {
    project::FrameFormat format;
    const char* umask;
    unsigned mode;
  };
  // Under 022 and 027 a 0644 base gives the same modes as 0666; 002 tells them apart.
  for (const Case k : {Case{project::FrameFormat::PlainDsd, "022", 0644}, Case{project::FrameFormat::Dst, "027", 0640},
                       Case{project::FrameFormat::PlainDsd, "002", 0664}}) {
    SCOPED_TRACE(std::string(k.format == project::FrameFormat::Dst ? "DST" : "plain DSD") + ", umask " + k.umask);
    TinyDisc disc(k.format);
    const std::string trace_path = disc.dir.file("trace.txt");
    const auto r = ts::run(ts::traced_argv(k.umask, trace_path, build_argv(disc, disc.project_file())));
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.err;
    const auto calls = ts::traced_calls(ts::read_file(trace_path));
    ASSERT_FALSE(calls.empty()) << "strace wrote no calls";

    const std::string quoted_output = "\"" + disc.output + "\"";
    std::size_t created = 0, reopened = 0, placed = 0, asked = 0, unasked = 0;
    for (const auto& c : calls) {
      if (c.name == "execve") continue;  // the command line names the output
      const bool opens = c.name == "open" || c.name == "openat" || c.name == "openat2" || c.name == "creat";
      const bool creates = opens && (c.name == "creat" || c.line.find("O_CREAT") != std::string::npos);
      const bool at_output = c.line.find(quoted_output) != std::string::npos;
      // Before anything of the build is made, the drive is asked whether it
      // takes the output's name: an empty file made there, exclusively, and
      // removed at once.
      if (at_output && created == 0 && (creates || c.name == "unlink" || c.name == "unlinkat")) {
        (creates ? asked : unasked) += 1;
        if (creates) {
          EXPECT_NE(c.line.find("O_EXCL"), std::string::npos) << "asked without O_EXCL: " << c.line;
          EXPECT_NE(c.line.find("O_NOFOLLOW"), std::string::npos) << "asked without O_NOFOLLOW: " << c.line;
        }
        continue;
      }
      if (creates) {
        ++created;
        EXPECT_NE(c.line.find("O_EXCL"), std::string::npos) << "created without O_EXCL: " << c.line;
        EXPECT_NE(c.line.find("O_NOFOLLOW"), std::string::npos) << "created without O_NOFOLLOW: " << c.line;
      } else if (opens && build::is_build_temporary_name(fs::path(opened_path(c.line)).filename().string())) {
        ++reopened;
        EXPECT_NE(c.line.find("O_NOFOLLOW"), std::string::npos) << "a temporary reopened through links: " << c.line;
      }
      // Every rename is one that cannot replace what is there.
      EXPECT_TRUE(c.name != "rename" && c.name != "renameat") << c.line;
      if (c.name == "renameat2") {
        EXPECT_NE(c.line.find("RENAME_NOREPLACE"), std::string::npos) << c.line;
      }
      if (c.line.find(quoted_output) == std::string::npos) continue;
      if (c.name == "renameat2" && c.line.find("RENAME_NOREPLACE") != std::string::npos) {
        ++placed;
      } else if (c.name == "link" || c.name == "linkat") {
        ++placed;
      } else {
        const bool looks = c.name == "lstat" || c.name == "newfstatat" || c.name == "statx" || c.name == "stat";
        EXPECT_TRUE(looks) << "the output path was used by " << c.line;
      }
    }
    EXPECT_GT(asked, 0u) << "the drive was never asked for the output's name";
    EXPECT_EQ(unasked, asked) << "the file of a question about the name was left";
    if (r.exit_code == 0) {
      EXPECT_EQ(placed, 1u);
      EXPECT_EQ(ts::shared_file_faults(calls, disc.output, k.mode), std::vector<std::string>{});
      EXPECT_EQ(ts::file_mode(disc.output), static_cast<int>(k.mode));
      EXPECT_GE(created, 2u) << "an area temp and the image at least";
      EXPECT_GT(reopened, 0u) << "the self-check reads the temporary image by name";
      EXPECT_TRUE(disc.only_image_added());
    } else {
      EXPECT_EQ(placed, 0u);
      EXPECT_TRUE(disc.output_folder_clean()) << r.err;
    }
  }
}

}  // namespace

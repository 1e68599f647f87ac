// Helpers shared by the test suites: temporary folders, running a program with
// captured output, finding outside checkers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnomar::testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH) with the given arguments and optional
// standard input; no shell is involved.
RunResult run(const std::vector<std::string>& argv, const std::string& stdin_bytes = {});

// A program started in the background (looked up on PATH, no shell), with a
// pipe to its standard input and one from the descriptor it reports on
// (standard output unless another is named, such as Xvfb's -displayfd 3).
// Its standard error goes to `err_file` when one is named (so that a test
// that fails can show it), else to the test's own. Destroying it closes both
// pipes, asks the program to stop (SIGTERM) and waits for it.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(const std::vector<std::string>& argv, int report_fd = 1, const std::string& err_file = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // The next line the program reports, without its line break; empty when
  // none comes within `limit` or the report pipe closes first.
  std::string read_line(std::chrono::milliseconds limit);
  // Writes to the program's standard input; false once it is closed.
  bool write(std::string_view bytes);
  // Closes the program's standard input (it then reads its end).
  void close_input();
  // Sends the program a signal; false when it has ended or was never started.
  bool signal(int sig);
  // Waits for the program to end by itself: its exit code, -1 when a signal
  // ended it, none when it is still running after `limit` (it is then left
  // to the destructor).
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int report_ = -1;
};

// An X server of the test's own: Xvfb with one screen ("1280x900x24"), which
// tells its display number on descriptor 3 once it accepts clients. It never
// resets: by default Xvfb resets whenever its last client leaves and drops
// every connection that is still being set up at that moment, so a program
// that connects while a short-lived client (an xdotool search) leaves would
// find no display. The display number is Xvfb's own choice of a free one.
// name() is empty when it did not start; log() is what Xvfb has written to
// its standard error so far.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& screen = "1280x900x24");
  const std::string& name() const { return name_; }
  std::string log() const;

 private:
  TempDir dir_;
  BackgroundProgram xvfb_;
  std::string name_;
};

// True when a program of that name is on PATH.
bool have_program(const std::string& name);

// True when the environment variable CI is "true": scripts/setup.sh has run, so
// every outside tool and package a test needs must be there.
bool running_in_ci();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The names of a folder's entries, sorted; none for a folder that cannot be read.
std::vector<std::string> folder_names(const std::string& folder);

// A file's change time moves in the file system's clock ticks (a few
// milliseconds): waits until a file written in `folder` now gets another
// change time than `file` has, so that a change made next cannot share the
// tick of an earlier look at `file`. False when it never does.
bool change_time_moved_past(const std::string& folder, const std::string& file);

}  // namespace velnomar::testsupport

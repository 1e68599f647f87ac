/*
 * Starts programs through posix_spawnp with pipes in place of their standard streams, and gives
 * the tests temporary folders, whole-file reads and writes, and lookups in the environment. run()
 * feeds a program and collects its output until it ends, while BackgroundProgram keeps the pipes
 * and the process id so that a test can talk to it step by step. PrivateDisplay joins a TempDir
 * for the log with a BackgroundProgram for Xvfb. Both ways of starting a program set SIGPIPE to
 * ignored for the whole test process, and it stays so.
 */
#include "velnomar/testsupport/testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace velnomar::testsupport {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset. mkdtemp replaces the six X's in this very
  // string, so it must be writable and is the path afterwards.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velnomar-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure there and does not throw for it, as a
  // destructor must not.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string>& argv, const std::string& stdin_bytes) {
  RunResult result;
  std::signal(SIGPIPE, SIG_IGN);  // a child that exits early must not kill the test
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
  // of its own input, it would never see that input end. The copies made by dup2 below do stay
  // open in it.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  std::size_t written = 0;
  // With nothing to send, the input is closed at once, so that a program reading it sees the end
  // and does not wait.
  if (stdin_bytes.empty()) {
    ::close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    ::fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // All three pipes are served in one loop: writing all the input first could hang both sides,
  // with the child blocked on a full output pipe and the test on a full input pipe.
  while (out_open || err_open || in_pipe[1] >= 0) {
    // poll passes over an entry whose descriptor is negative and sets its revents to 0, so a
    // finished pipe drops out while the others keep their places.
    pollfd fds[3] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0},
                     {in_pipe[1], POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) break;
    // Any event leads to a read, since a closed pipe may report only POLLHUP; the read then
    // returns 0 and marks the stream as ended.
    if (fds[0].revents) {
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n > 0) result.out.append(buf, std::size_t(n)); else out_open = false;
    }
    if (fds[1].revents) {
      ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
      if (n > 0) result.err.append(buf, std::size_t(n)); else err_open = false;
    }
    if (in_pipe[1] >= 0 && fds[2].revents) {
      ssize_t n = ::write(in_pipe[1], stdin_bytes.data() + written, stdin_bytes.size() - written);
      if (n > 0) written += std::size_t(n);
      // A child that stops reading makes the write fail with EPIPE; the rest of the input is
      // dropped and its output is still collected.
      if (n < 0 || written == stdin_bytes.size()) {
        ::close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, int report_fd, const std::string& err_file) {
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], report_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC)) return;
  if (::pipe2(report_pipe, O_CLOEXEC)) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, report_pipe[1], report_fd);
  if (!err_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(report_pipe[1]);
  // The pipes are kept even when the start failed: pid_ stays -1, and read_line then finds the
  // report pipe closed and returns at once.
  input_ = in_pipe[1];
  report_ = report_pipe[0];
  if (rc == 0) pid_ = pid;
}

// A program already reaped by wait() has pid_ at -1 and is not signalled again. Otherwise this
// blocks until the program has ended.
BackgroundProgram::~BackgroundProgram() {
  if (input_ >= 0) ::close(input_);
  if (report_ >= 0) ::close(report_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Reads one byte at a time, so that nothing past the line break is taken from the pipe and the
// next call starts at the next line. The limit covers the whole line; a part read before it runs
// out is dropped.
std::string BackgroundProgram::read_line(std::chrono::milliseconds limit) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (report_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd pfd{report_, POLLIN, 0};
    char c;
    if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0 || ::read(report_, &c, 1) != 1) {
      return {};
    }
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// A pipe may take only part of the bytes, so the rest is sent in further rounds. This blocks while
// the pipe is full and the program does not read.
bool BackgroundProgram::write(std::string_view bytes) {
  while (input_ >= 0 && !bytes.empty()) {
    const ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return input_ >= 0;
}

void BackgroundProgram::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

bool BackgroundProgram::signal(int sig) { return pid_ > 0 && ::kill(pid_, sig) == 0; }

std::optional<int> BackgroundProgram::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the process id may be given to another program, so it is forgotten here. A
      // later wait() returns -1 and signal() returns false.
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (done < 0 || std::chrono::steady_clock::now() > end) return done < 0 ? std::optional<int>(-1) : std::nullopt;
    ::usleep(10'000);
  }
}

// dir_ is declared before xvfb_, so the folder exists when the log is opened in it and is removed
// only after Xvfb has ended.
PrivateDisplay::PrivateDisplay(const std::string& screen)
    : xvfb_({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, 3,
            dir_.file("xvfb.log")) {
  // A bound that only ends a hang: Xvfb may take a while on a busy machine.
  const std::string number = xvfb_.read_line(std::chrono::seconds(60));
  if (!number.empty()) name_ = ":" + number;
}

std::string PrivateDisplay::log() const { return read_file(dir_.file("xvfb.log")); }

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

std::string read_file(const std::string& path) {
  // One read of the size the file reports: the tests read back images of
  // megabytes, which a growing string stream would copy several times.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes;
  const std::streamoff size = in.tellg();
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  // Whatever lies past that size (a file that reports none, as /proc does, or grew).
  std::ostringstream rest;
  // Copies from where the first read stopped; for a file that reports size 0 that is the start, so
  // all of it comes from here.
  rest << in.rdbuf();
  bytes += std::move(rest).str();
  return bytes;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened sets the error code and gives an empty range, hence no names.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool change_time_moved_past(const std::string& folder, const std::string& file) {
  struct stat was {};
  if (::stat(file.c_str(), &was) != 0) return false;
  const std::string probe = folder + "/change-time-probe";
  bool moved = false;
  // A tick is some milliseconds; a hundred thousand writes take far longer.
  for (int i = 0; i < 100'000 && !moved; ++i) {
    write_file(probe, "t");
    struct stat now {};
    moved = ::stat(probe.c_str(), &now) == 0 &&
            (now.st_ctim.tv_sec != was.st_ctim.tv_sec || now.st_ctim.tv_nsec != was.st_ctim.tv_nsec);
  }
  std::filesystem::remove(probe);
  return moved;
}

}  // namespace velnomar::testsupport

// The pass that removes a program's temporaries when it ends at once: what it
// takes and what it leaves, the steps it waits for and those it stops, and the
// stop signals held back while a step runs. A pass ends the program's use of
// the registry for good, so each one runs in a child process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sacd/base/forced_stop.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using namespace std::chrono_literals;

// Every name under `folder`, sub-folders with a trailing "/", in order.
std::vector<std::string> names_under(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The system call the thread `tid` of this process is blocked in, as the
// kernel tells it; none while it runs or has ended. Lets a test see a thread
// asleep where the code under test waits, an event, in place of guessing how
// long it takes to get there.
std::optional<long> blocked_in(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  if (!(in >> nr) || nr < 0) return std::nullopt;
  return nr;
}

// Why this system does not tell what a thread of this process is blocked in
// (some sandboxes and kernels give no /proc/self/task/<tid>/syscall, or
// refuse to read it); empty when it does.
std::string cannot_see_blocked_threads() {
  const std::string path = "/proc/self/task/" + std::to_string(::gettid()) + "/syscall";
  std::ifstream in(path);
  if (!in) return path + " cannot be opened";
  std::string first;
  if (!(in >> first)) return path + " cannot be read";
  return {};
}

bool asleep_in_nanosleep(pid_t tid) {
  const auto nr = blocked_in(tid);
  return nr && (*nr == SYS_clock_nanosleep || *nr == SYS_nanosleep);
}

// pause() is a system call of its own where the system has one, else ppoll.
bool paused(pid_t tid) {
#ifdef SYS_pause
  return blocked_in(tid) == SYS_pause;
#else
  return blocked_in(tid) == SYS_ppoll;
#endif
}

// Polls `done` until it holds. The bound only ends a hang: each wait below is
// for an event that comes on a working build and on a broken one alike.
template <typename Done>
bool soon(Done done) {
  for (int i = 0; i < 60'000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(ForcedStop, ThePassRemovesWhatIsRegisteredAndLeavesTheRest) {
  const ts::TempDir dir;
  const auto run = [&] {
    ts::write_file(dir.file("registered"), "a temporary");
    const RemoveOnForcedStop registered(dir.file("registered"));
    const RemoveOnForcedStop not_made_yet(dir.file("not-made-yet"));
    ts::write_file(dir.file("dropped"), "put in place");
    RemoveOnForcedStop dropped(dir.file("dropped"));
    dropped.drop();
    ts::write_file(dir.file("kept"), "never registered");
    ts::write_file(dir.file("moved"), "a temporary handed on");
    RemoveOnForcedStop first(dir.file("moved"));
    const RemoveOnForcedStop second(std::move(first));
    // A slot let go and taken again names the new path only.
    ts::write_file(dir.file("reused-then-dropped"), "put in place");
    { const RemoveOnForcedStop gone(dir.file("reused-then-dropped")); }
    ts::write_file(dir.file("reused"), "a temporary in a used slot");
    const RemoveOnForcedStop reused(dir.file("reused"));
    // A folder goes once its registered files are gone; one that still holds
    // something else stays, with what it holds.
    fs::create_directory(dir.file("staging"));
    const RemoveOnForcedStop staging(dir.file("staging"), RemoveOnForcedStop::Kind::Folder);
    ts::write_file(dir.file("staging/part"), "a temporary inside");
    const RemoveOnForcedStop part(dir.file("staging/part"));
    fs::create_directory(dir.file("busy"));
    const RemoveOnForcedStop busy(dir.file("busy"), RemoveOnForcedStop::Kind::Folder);
    ts::write_file(dir.file("busy/other"), "not ours");
    // The file layer's temporaries are registered through their guards.
    auto made = create_temp_file(dir.file("guarded"));
    if (!made) std::_Exit(3);
    auto placed = create_temp_file(dir.file("placed.tmp"));
    if (!placed || !rename_noreplace(dir.file("placed.tmp"), dir.file("placed"))) std::_Exit(4);
    placed->guard.release();
    remove_temporaries_for_ending();
    std::_Exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_under(dir.path()),
            (std::vector<std::string>{"busy/", "busy/other", "dropped", "kept", "placed", "reused-then-dropped"}));
}

// The race between a pass on one thread and a rename that puts a temporary
// in place on another: held inside its step, just before the rename, the
// rename keeps the pass waiting, so the pass never takes the temporary away
// from under it, and the output it makes is whole; a step begun after the
// pass never ends.
TEST(ForcedStop, ThePassWaitsForAStepUnderWayAndStopsTheNext) {
  // The test sees the pass asleep in its wait for the step, and the late step
  // stopped, through what the kernel tells of each thread; without that it
  // could only guess by time.
  if (const std::string why = cannot_see_blocked_threads(); !why.empty()) {
    GTEST_SKIP() << "cannot check here: " << why << ", so a thread asleep where the code waits cannot be seen";
  }
  const ts::TempDir dir;
  const std::string temp = dir.file("disc.iso.1-2-3.build-temp");
  const std::string output = dir.file("disc.iso");
  const std::string late = dir.file("late.tmp");
  const auto run = [&] {
    auto made = create_temp_file(temp);
    if (!made || !made->file.pwrite_all(std::vector<std::uint8_t>{'o', 'k'}, 0)) std::_Exit(3);
    const RemoveOnForcedStop late_removal(late);
    std::atomic<bool> in_step{false};
    std::atomic<bool> go_on{false};
    const ScopedIoHook hold(IoOp::Rename, "build-temp", [&] {
      in_step = true;
      in_step.notify_all();
      go_on.wait(false);
    });
    std::thread placing([&] {
      if (rename_noreplace(temp, output)) made->guard.release();
    });
    in_step.wait(false);
    std::atomic<bool> passed{false};
    std::atomic<pid_t> pass_tid{0};
    std::thread pass([&] {
      pass_tid = ::gettid();
      remove_temporaries_for_ending();
      passed = true;
    });
    // The step is held until the pass is seen asleep in its wait for it (the
    // one sleep of a pass, and nothing else sleeps on that thread), and only
    // so long: the pass waits for a step a limited time. A pass that does not
    // wait ends instead, having taken the temporary.
    if (!soon([&] { return passed || (pass_tid != 0 && asleep_in_nanosleep(pass_tid)); })) std::_Exit(7);
    if (!fs::exists(temp) || passed) std::_Exit(5);
    go_on = true;
    go_on.notify_all();
    placing.join();
    pass.join();
    // A step begun now is seen to stop for good inside its start, or, on a
    // build that lets it go on, to end having made its file.
    std::atomic<pid_t> late_tid{0};
    std::atomic<bool> late_made{false};
    std::thread([&] {
      late_tid = ::gettid();
      (void)File::create_exclusive(late);
      late_made = true;
    }).detach();
    if (!soon([&] { return late_made || (late_tid != 0 && paused(late_tid)); })) std::_Exit(8);
    std::_Exit(late_made || fs::exists(late) ? 6 : 0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
  EXPECT_EQ(names_under(dir.path()), (std::vector<std::string>{"disc.iso"}));
  EXPECT_EQ(ts::read_file(output), "ok");
}

std::atomic<int> g_handled{0};
extern "C" void count_signal(int) { g_handled.fetch_add(1); }

// A stop signal raised inside a step waits for its end; nested steps hold it
// until the outer one ends. After the steps the handler is as it was.
TEST(ForcedStop, StopSignalsWaitForTheEndOfAStep) {
  StopSignalActions saved{};
  install_stop_signal_handler(count_signal, saved);
  g_handled = 0;
  {
    const TemporaryStep outer;
    {
      const TemporaryStep inner;
      std::raise(SIGTERM);
      EXPECT_EQ(g_handled.load(), 0);
    }
    EXPECT_EQ(g_handled.load(), 0);
  }
  EXPECT_EQ(g_handled.load(), 1);
  std::raise(SIGINT);
  EXPECT_EQ(g_handled.load(), 2);
  restore_stop_signal_actions(saved);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A stop signal the program was started with ignored stays ignored.
TEST(ForcedStop, AnIgnoredStopSignalStaysIgnored) {
  const auto previous = std::signal(SIGHUP, SIG_IGN);
  StopSignalActions saved{};
  install_stop_signal_handler(count_signal, saved);
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_signal);
  restore_stop_signal_actions(saved);
  std::signal(SIGHUP, previous);
}

}  // namespace
}  // namespace sacd

// Stop signals during an author run or a disc-doc report: Ctrl-C (SIGINT),
// SIGTERM, SIGHUP (a closed terminal, a dropped ssh session) and SIGQUIT. For
// the life of a guard they never end the program half-way through a build:
// before the guard is armed (nothing has been written yet) the first such
// signal prints the guard's text on standard error and ends the program with
// exit code 1 at once; once it is armed with a build's cancel flag, the first
// one sets the flag, so the build stops at its next check and removes what it
// wrote, and a second one ends the program at once, as the signal would have
// without the guard, once it has removed the temporary a RemoveOnForcedStop
// names. While a handler runs, the other stop signals wait. Outside a guard
// the signals keep their ordinary effect, and a signal the program was
// started with ignored (nohup) stays ignored inside it too.
#pragma once

#include <atomic>
#include <csignal>
#include <string>

namespace velnomar::cli {

class CancelOnStopSignals {
 public:
  // Unarmed: a stop signal prints `stopped_text` and ends the program (exit code 1).
  explicit CancelOnStopSignals(std::string stopped_text);
  // Armed with `cancel` from the start.
  explicit CancelOnStopSignals(std::atomic<bool>& cancel);
  ~CancelOnStopSignals();
  CancelOnStopSignals(const CancelOnStopSignals&) = delete;
  CancelOnStopSignals& operator=(const CancelOnStopSignals&) = delete;

  // From now on the first stop signal sets `cancel`, which must outlive the guard.
  void arm(std::atomic<bool>& cancel);

 private:
  void install();
  std::string stopped_text_;
  struct sigaction saved_[4] {};
};

// For its life, the stop signal that ends the program at once (the second,
// see CancelOnStopSignals) first removes the file at `path`: a temporary that
// the program's own clean-up will not get to remove. One at a time. Made
// before the temporary is created and dropped only after it is renamed into
// place or removed, so that no moment is left uncovered; removing a path that
// is already gone does no harm.
class RemoveOnForcedStop {
 public:
  explicit RemoveOnForcedStop(std::string path);
  ~RemoveOnForcedStop();
  RemoveOnForcedStop(const RemoveOnForcedStop&) = delete;
  RemoveOnForcedStop& operator=(const RemoveOnForcedStop&) = delete;

 private:
  std::string path_;
};

}  // namespace velnomar::cli

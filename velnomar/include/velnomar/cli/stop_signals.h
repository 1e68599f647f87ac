// Stop signals during an author run or a disc-doc report: Ctrl-C (SIGINT),
// SIGTERM, SIGHUP (a closed terminal, a dropped ssh session) and SIGQUIT. For
// the life of a guard they never end the program half-way through a build:
// before the guard is armed (nothing has been written yet) the first such
// signal prints the guard's text on standard error and ends the program with
// exit code 1 at once; once it is armed with a build's cancel flag, the first
// one sets the flag, so the build stops at its next check and removes what it
// wrote, and a second one ends the program at once, as the signal would have
// without the guard, once it has removed every temporary the program has on
// disk (each is registered from before it is made, forced_stop.h). While a
// handler runs, the other stop signals wait on its thread. Outside a guard
// the signals keep their ordinary effect, and a signal the program was
// started with ignored (nohup) stays ignored inside it too. Once the work is
// in place (stop_signals_change_nothing) no stop signal has any effect until
// the program ends, inside a guard or after it.
#pragma once

#include <atomic>
#include <string>

#include "sacd/base/forced_stop.h"

namespace velnomar::cli {

// From now until the program ends a stop signal changes nothing: the work is
// done and in place, and a program ended by the signal would tell its caller
// that it failed. Every stop signal is ignored from here (one pending on a
// thread that blocks it meanwhile is dropped), a handler that starts after
// this on another thread returns at once, and a guard that ends later leaves
// them ignored. May be called inside a step that blocks the stop signals.
void stop_signals_change_nothing();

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
  std::string stopped_text_;
  sacd::StopSignalActions saved_{};
};

}  // namespace velnomar::cli

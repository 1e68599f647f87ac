// Ctrl-C and SIGTERM during a build: for the life of a guard, the first such
// signal sets the build's cancel flag, so the build stops at its next check and
// removes what it wrote; a second one ends the program at once, as the signal
// would have without the guard. Outside a guard the signals keep their
// ordinary effect.
#pragma once

#include <atomic>
#include <csignal>

namespace velnomar::cli {

class CancelOnStopSignals {
 public:
  explicit CancelOnStopSignals(std::atomic<bool>& cancel);
  ~CancelOnStopSignals();
  CancelOnStopSignals(const CancelOnStopSignals&) = delete;
  CancelOnStopSignals& operator=(const CancelOnStopSignals&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_term_ {};
};

}  // namespace velnomar::cli

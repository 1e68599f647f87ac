#include "velnomar/cli/stop_signals.h"

namespace velnomar::cli {
namespace {

// The flag of the one build that runs; a handler may only touch lock-free atomics.
std::atomic<std::atomic<bool>*> g_cancel{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free);

extern "C" void on_stop_signal(int sig) {
  std::atomic<bool>* cancel = g_cancel.load();
  if (cancel != nullptr && !cancel->exchange(true)) return;
  // The second signal: its ordinary effect, now.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install(int sig, struct sigaction& saved) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, &saved);
}

}  // namespace

CancelOnStopSignals::CancelOnStopSignals(std::atomic<bool>& cancel) {
  g_cancel.store(&cancel);
  install(SIGINT, saved_int_);
  install(SIGTERM, saved_term_);
}

CancelOnStopSignals::~CancelOnStopSignals() {
  sigaction(SIGINT, &saved_int_, nullptr);
  sigaction(SIGTERM, &saved_term_, nullptr);
  g_cancel.store(nullptr);
}

}  // namespace velnomar::cli

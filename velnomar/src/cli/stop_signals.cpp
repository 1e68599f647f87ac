#include "velnomar/cli/stop_signals.h"

#include <unistd.h>

#include <iterator>

namespace velnomar::cli {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A handler may only touch lock-free atomics: the flag of the one build that
// runs, the text that ends a run before its build, and the temporary that the
// signal ending the program at once removes first.
std::atomic<std::atomic<bool>*> g_cancel{nullptr};
std::atomic<const std::string*> g_stopped_text{nullptr};
std::atomic<const char*> g_remove_on_forced_stop{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free &&
              std::atomic<const std::string*>::is_always_lock_free &&
              std::atomic<const char*>::is_always_lock_free);

extern "C" void on_stop_signal(int sig) {
  if (std::atomic<bool>* cancel = g_cancel.load(); cancel != nullptr) {
    if (!cancel->exchange(true)) return;
  } else if (const std::string* text = g_stopped_text.load(); text != nullptr) {
    // Nothing is written yet: the run ends here (write and _exit are safe in a handler).
    std::size_t done = 0;
    while (done < text->size()) {
      const ssize_t n = ::write(STDERR_FILENO, text->data() + done, text->size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(1);
  }
  // The second signal: its ordinary effect, now, once the temporary that would
  // stay behind is gone (unlink is safe in a handler; taking the path leaves
  // none for a later signal).
  if (const char* path = g_remove_on_forced_stop.exchange(nullptr); path != nullptr) ::unlink(path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

CancelOnStopSignals::CancelOnStopSignals(std::string stopped_text) : stopped_text_(std::move(stopped_text)) {
  g_cancel.store(nullptr);
  g_stopped_text.store(&stopped_text_);
  install();
}

CancelOnStopSignals::CancelOnStopSignals(std::atomic<bool>& cancel) {
  g_stopped_text.store(nullptr);
  g_cancel.store(&cancel);
  install();
}

void CancelOnStopSignals::install() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
    // A signal the program was started with ignored (nohup, a background job's
    // INT) stays ignored: whoever started it asked for the build to go on.
    if (sigaction(kStopSignals[i], nullptr, &saved_[i]) != 0 || saved_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // Every stop signal waits while the handler runs: a third one cannot cut
    // the second short before its temporary is removed.
    sigemptyset(&action.sa_mask);
    for (const int other : kStopSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignals[i], &action, &saved_[i]);
  }
}

void CancelOnStopSignals::arm(std::atomic<bool>& cancel) { g_cancel.store(&cancel); }

CancelOnStopSignals::~CancelOnStopSignals() {
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &saved_[i], nullptr);
  g_cancel.store(nullptr);
  g_stopped_text.store(nullptr);
}

RemoveOnForcedStop::RemoveOnForcedStop(std::string path) : path_(std::move(path)) {
  g_remove_on_forced_stop.store(path_.c_str());
}

RemoveOnForcedStop::~RemoveOnForcedStop() { g_remove_on_forced_stop.store(nullptr); }

}  // namespace velnomar::cli

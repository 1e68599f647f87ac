#include "velnomar/cli/stop_signals.h"

#include <unistd.h>

#include <csignal>

#include "velnomar/cli/console.h"

namespace velnomar::cli {
namespace {

// A handler may only touch lock-free atomics: the flag of the one build that
// runs and the text that ends a run before its build.
std::atomic<std::atomic<bool>*> g_cancel{nullptr};
std::atomic<const std::string*> g_stopped_text{nullptr};
// Set once the work is in place: from then on no stop signal does anything.
std::atomic<bool> g_work_in_place{false};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free &&
              std::atomic<const std::string*>::is_always_lock_free);

extern "C" void on_stop_signal(int sig) {
  if (g_work_in_place.load()) return;
  if (std::atomic<bool>* cancel = g_cancel.load(); cancel != nullptr) {
    if (!cancel->exchange(true)) return;
  } else if (const std::string* text = g_stopped_text.load(); text != nullptr) {
    // Nothing is written yet: the run ends here (write and _exit are safe in a
    // handler), its words where the output guard lets them go.
    const int fd = error_word_descriptor();
    std::size_t done = 0;
    while (fd >= 0 && done < text->size()) {
      const ssize_t n = ::write(fd, text->data() + done, text->size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(1);
  }
  // The second signal: its ordinary effect, now, once no temporary of the
  // program's is left behind.
  sacd::remove_temporaries_and_end(sig);
}

}  // namespace

void stop_signals_change_nothing() {
  g_work_in_place.store(true);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int sig : sacd::kStopSignals) sigaction(sig, &ignore, nullptr);
}

CancelOnStopSignals::CancelOnStopSignals(std::string stopped_text) : stopped_text_(std::move(stopped_text)) {
  g_cancel.store(nullptr);
  g_stopped_text.store(&stopped_text_);
  sacd::install_stop_signal_handler(on_stop_signal, saved_);
}

CancelOnStopSignals::CancelOnStopSignals(std::atomic<bool>& cancel) {
  g_stopped_text.store(nullptr);
  g_cancel.store(&cancel);
  sacd::install_stop_signal_handler(on_stop_signal, saved_);
}

void CancelOnStopSignals::arm(std::atomic<bool>& cancel) { g_cancel.store(&cancel); }

CancelOnStopSignals::~CancelOnStopSignals() {
  // The ordinary effect back would end the program by a signal between here
  // and its end, with its work in place.
  if (!g_work_in_place.load()) sacd::restore_stop_signal_actions(saved_);
  g_cancel.store(nullptr);
  g_stopped_text.store(nullptr);
}

}  // namespace velnomar::cli

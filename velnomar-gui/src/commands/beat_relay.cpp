#include "velnomar/gui/beat_relay.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace velnomar::gui {

BeatRelay::BeatRelay(std::chrono::nanoseconds beat, std::function<void()> tick) {
  // The first tick runs here, so it reports the state before the caller's
  // work begins, however late the thread gets going.
  auto due = std::chrono::steady_clock::now();
  tick();
  thread_ = std::jthread([beat, due, tick = std::move(tick)](const std::stop_token& stop) mutable {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    for (;;) {
      due += beat;
      wake.wait_until(lock, stop, due, [] { return false; });
      if (stop.stop_requested()) return;
      tick();
    }
  });
}

void BeatRelay::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace velnomar::gui

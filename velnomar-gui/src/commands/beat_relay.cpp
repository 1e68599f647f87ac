#include "velnomar/gui/beat_relay.h"

#include <condition_variable>
#include <mutex>

namespace velnomar::gui {

namespace {

class SteadyBeatClock final : public BeatClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  void wait_until(const std::stop_token& stop, time_point due) override {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, due, [] { return false; });
  }
};

}  // namespace

BeatClock& steady_beat_clock() {
  static SteadyBeatClock clock;
  return clock;
}

BeatRelay::BeatRelay(std::chrono::nanoseconds beat, std::function<void()> tick, BeatClock& clock) {
  // The first tick runs here, so it reports the state before the caller's
  // work begins, however late the thread gets going.
  auto due = clock.now();
  tick();
  thread_ = std::jthread([beat, due, tick = std::move(tick), &clock](const std::stop_token& stop) mutable {
    for (;;) {
      due += beat;
      clock.wait_until(stop, due);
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

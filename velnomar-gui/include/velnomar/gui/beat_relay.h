// A relay thread: runs a tick at once (on the constructing thread) and then on
// its own thread on a fixed beat (the n-th tick due n beats after the first,
// so the gaps do not drift), until stopped.
// Stopping wakes a sleeping relay, so it never waits out a beat, and joins it:
// after stop() returns no tick runs any more.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velnomar::gui {

class BeatRelay {
 public:
  BeatRelay() = default;
  BeatRelay(std::chrono::nanoseconds beat, std::function<void()> tick);
  ~BeatRelay() { stop(); }
  BeatRelay(const BeatRelay&) = delete;
  BeatRelay& operator=(const BeatRelay&) = delete;
  BeatRelay(BeatRelay&&) = default;
  BeatRelay& operator=(BeatRelay&&) = default;

  void stop();

 private:
  std::jthread thread_;
};

}  // namespace velnomar::gui

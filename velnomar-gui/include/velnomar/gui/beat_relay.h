// A relay thread: runs a tick at once (on the constructing thread) and then on
// its own thread on a fixed beat (the n-th tick due n beats after the first,
// so the gaps do not drift), until stopped.
// Stopping wakes a sleeping relay, so it never waits out a beat, and joins it:
// after stop() returns no tick runs any more.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace velnomar::gui {

// The clock a relay keeps its beat by: the steady clock, or in a test one it
// moves by hand, so that what the relay does at each due time is seen without
// judging by the time a machine takes.
class BeatClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~BeatClock() = default;
  virtual time_point now() = 0;
  // Returns once `due` has come or `stop` is requested, whichever is first.
  virtual void wait_until(const std::stop_token& stop, time_point due) = 0;
};

// The steady clock; the one every relay of the program keeps.
BeatClock& steady_beat_clock();

class BeatRelay {
 public:
  BeatRelay() = default;
  // `clock` outlives the relay.
  BeatRelay(std::chrono::nanoseconds beat, std::function<void()> tick, BeatClock& clock = steady_beat_clock());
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

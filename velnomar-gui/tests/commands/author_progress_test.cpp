// The "author-progress" relay: the payload of every stage (torn snapshots
// clamped, unknown stages read as preparing), the relay's beat measured by a
// timing sink, and a run that ends before the first beat.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "velnomar/gui/author.h"

namespace {

using namespace velnomar::gui;
using Clock = std::chrono::steady_clock;

TEST(AuthorProgress, PayloadOfEachStage) {
  struct Row {
    ProgressSnapshot in;
    AuthorProgress want;
  };
  const Row rows[] = {
      {{0, 3, 9, 50, 100}, {"preparing", 0, 0, 0, 0}},
      {{1, 2, 5, 40, 100}, {"encoding", 2, 5, 40, 100}},
      {{1, 0, 1, 120, 100}, {"encoding", 0, 1, 100, 100}},  // a torn snapshot
      {{2, 4, 5, 10, 20}, {"assembling", 0, 0, 0, 0}},
      {{3, 4, 5, 70, 80}, {"self-validating", 0, 0, 70, 80}},
      {{3, 0, 0, 90, 80}, {"self-validating", 0, 0, 80, 80}},
      {{4, 0, 0, 0, 5000}, {"self-validating", 0, 0, 5000, 5000}},
      {{5, 1, 2, 3, 4}, {"preparing", 0, 0, 0, 0}},
      {{7, 1, 2, 3, 4}, {"preparing", 0, 0, 0, 0}},
      {{255, 1, 2, 3, 4}, {"preparing", 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.in.stage));
    EXPECT_EQ(author_progress_payload(r.in), r.want);
  }
  EXPECT_EQ(author_progress_json({"encoding", 1, 2, 3, 4}).text,
            R"({"phase":"encoding","track":1,"totalTracks":2,"framesDone":3,"framesTotal":4})");

  velnomar::build::BuildProgressShared record;
  record.state = 1;
  record.track = 2;
  record.total_tracks = 3;
  record.frames_done = 4;
  record.frames_total = 5;
  EXPECT_EQ(author_progress_payload(take_progress_snapshot(record)), (AuthorProgress{"encoding", 2, 3, 4, 5}));
}

// Events with their arrival times. The sink can hold the relay inside one
// event (the one at `hold_at`) until the test lets it go.
struct TimingSink {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Clock::time_point>> events;
  std::size_t hold_at = SIZE_MAX;
  bool let_go = false;
  EventSink sink() {
    return [this](std::string_view, const JsonText& payload) {
      std::unique_lock lock(mutex);
      events.emplace_back(payload.text, Clock::now());
      changed.notify_all();
      if (events.size() == hold_at + 1) changed.wait(lock, [this] { return let_go; });
    };
  }
  // Until `n` events have come; the bound of a minute only ends a hang.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::minutes(1), [&] { return events.size() >= n; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    let_go = true;
    changed.notify_all();
  }
};

// The beats fall due every 100 ms from the relay's start: none comes early,
// and a late one pushes none of the rest back. The second beat is held in the
// sink past five more due times; once let go, the five that fell due meanwhile
// follow at once, where a relay counting each beat from the last would space
// them a beat apart. What is timed is only the relay's own clock against ours,
// with a margin of five beats for a busy machine.
TEST(AuthorProgress, RelayBeatsEvery100Milliseconds) {
  constexpr auto kBeat = std::chrono::milliseconds(100);
  TimingSink timing;
  timing.hold_at = 2;
  velnomar::build::BuildProgressShared record;
  const auto start = Clock::now();
  BeatRelay relay = author_progress_emitter(timing.sink(), record, kBeat);
  // The first event leaves before the caller goes on: the record as it was.
  Clock::time_point first;
  {
    const std::lock_guard lock(timing.mutex);
    ASSERT_EQ(timing.events.size(), 1u);
    EXPECT_NE(timing.events[0].first.find(R"("phase":"preparing")"), std::string::npos);
    first = timing.events[0].second;
  }
  record.state = 1;
  ASSERT_TRUE(timing.wait_for(3));
  // The relay's start is before the first event: by then beats 3 to 7 are due.
  std::this_thread::sleep_until(first + 7 * kBeat);
  const auto let_go = Clock::now();
  timing.release();
  ASSERT_TRUE(timing.wait_for(8));
  relay.stop();
  const auto stopped = Clock::now();
  const std::lock_guard lock(timing.mutex);
  const std::size_t n = timing.events.size();
  EXPECT_LE(n, 1 + static_cast<std::size_t>((stopped - start) / kBeat)) << "more beats than due times";
  for (std::size_t k = 1; k < n; ++k) {
    EXPECT_GE(timing.events[k].second - start, kBeat * static_cast<int>(k)) << "beat " << k << " came early";
    EXPECT_NE(timing.events[k].first.find(R"("phase":"encoding")"), std::string::npos);
  }
  EXPECT_LT(timing.events[7].second - let_go, 5 * kBeat) << "the beats that fell due while one was held waited";
}

// Stopping wakes a relay asleep until its next beat: one of an hour's beat
// stops at once. The stop runs on a thread of its own, waited for a minute at
// most (a bound that only ends a hang).
TEST(AuthorProgress, StoppingWakesTheSleepingRelay) {
  TimingSink timing;
  velnomar::build::BuildProgressShared record;
  BeatRelay relay = author_progress_emitter(timing.sink(), record, std::chrono::hours(1));
  std::promise<void> stopped;
  std::future<void> done = stopped.get_future();
  std::thread stopper([&] {
    relay.stop();
    stopped.set_value();
  });
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "stop did not wake the relay\n");
    std::_Exit(1);
  }
  stopper.join();
  const std::lock_guard lock(timing.mutex);
  EXPECT_EQ(timing.events.size(), 1u);
}

TEST(AuthorProgress, RunEndingBeforeTheFirstBeatGivesOneRelayEvent) {
  TimingSink timing;
  velnomar::build::BuildProgressShared record;
  BeatRelay relay = author_progress_emitter(timing.sink(), record);
  record.state = 4;
  record.frames_total = 9;
  relay.stop();
  std::lock_guard lock(timing.mutex);
  ASSERT_EQ(timing.events.size(), 1u);
  EXPECT_EQ(timing.events[0].first, R"({"phase":"preparing","track":0,"totalTracks":0,"framesDone":0,"framesTotal":0})");
}

TEST(AuthorProgress, MasterEvents) {
  TimingSink timing;
  const EventSink sink = timing.sink();
  master_progress_emitter(sink, 4096, 10000);
  EXPECT_EQ(timing.events.at(0).first,
            R"({"phase":"master","track":0,"totalTracks":0,"framesDone":4096,"framesTotal":10000})");
}

}  // namespace

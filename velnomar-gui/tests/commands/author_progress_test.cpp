// The "author-progress" relay: the payload of every stage (torn snapshots
// clamped, unknown stages read as preparing), the relay's beat measured by a
// clock the test moves by hand, and a run that ends before the first beat.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stop_token>
#include <string>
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

// Events with the time of `clock` when each came. The sink can hold the relay
// inside one event (the one at `hold_at`) until the test lets it go.
struct TimingSink {
  explicit TimingSink(BeatClock& c = steady_beat_clock()) : clock(c) {}
  BeatClock& clock;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Clock::time_point>> events;
  std::size_t hold_at = SIZE_MAX;
  bool let_go = false;
  EventSink sink() {
    return [this](std::string_view, const JsonText& payload) {
      const Clock::time_point at = clock.now();
      std::unique_lock lock(mutex);
      events.emplace_back(payload.text, at);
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

// A clock the test moves by hand. It keeps every due time the relay waits
// for; a wait ends once the clock is moved there (or the relay is stopped).
class HandClock final : public BeatClock {
 public:
  time_point now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void wait_until(const std::stop_token& stop, time_point due) override {
    std::unique_lock lock(mutex_);
    asked_.push_back(due);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return now_ >= due; });
    waiting_ = false;
  }
  void move_to(time_point t) {
    const std::lock_guard lock(mutex_);
    now_ = t;
    changed_.notify_all();
  }
  // Until the relay waits for a due time the clock has not reached: it has
  // done all that the time so far asks of it. The bound of a minute only
  // ends a hang.
  bool settled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1),
                             [&] { return waiting_ && !asked_.empty() && asked_.back() > now_; });
  }
  std::vector<time_point> asked() {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  time_point now_{std::chrono::hours(1)};
  std::vector<time_point> asked_;
  bool waiting_ = false;
};

// The beats fall due every 100 ms from the relay's start, by the relay's
// clock: none comes early, and a late one pushes none of the rest back. The
// second beat is held in the sink while the clock runs on past five more due
// times; once let go, the five that fell due meanwhile follow without the
// clock moving, where a relay counting each beat from the last would wait a
// beat more for each.
TEST(AuthorProgress, RelayBeatsEvery100Milliseconds) {
  constexpr auto kBeat = kAuthorRelayBeat;
  HandClock clock;
  TimingSink timing(clock);
  timing.hold_at = 2;
  velnomar::build::BuildProgressShared record;
  const auto start = clock.now();
  BeatRelay relay = author_progress_emitter(timing.sink(), record, kBeat, clock);
  // The first event leaves before the caller goes on: the record as it was.
  {
    const std::lock_guard lock(timing.mutex);
    ASSERT_EQ(timing.events.size(), 1u);
    EXPECT_NE(timing.events[0].first.find(R"("phase":"preparing")"), std::string::npos);
  }
  record.state = 1;
  ASSERT_TRUE(clock.settled());
  clock.move_to(start + kBeat);
  ASSERT_TRUE(clock.settled());
  clock.move_to(start + 2 * kBeat);
  ASSERT_TRUE(timing.wait_for(3));  // the second beat, held
  clock.move_to(start + 7 * kBeat);
  timing.release();
  ASSERT_TRUE(clock.settled());
  relay.stop();

  std::vector<Clock::time_point> due;
  for (int k = 1; k <= 8; ++k) due.push_back(start + k * kBeat);
  EXPECT_EQ(clock.asked(), due) << "the relay waited for other times than every beat from its start";
  const std::lock_guard lock(timing.mutex);
  ASSERT_EQ(timing.events.size(), 8u) << "the beats that fell due while one was held did not all come";
  for (std::size_t k = 1; k < timing.events.size(); ++k) {
    EXPECT_GE(timing.events[k].second, start + static_cast<int>(k) * kBeat) << "beat " << k << " came early";
    EXPECT_NE(timing.events[k].first.find(R"("phase":"encoding")"), std::string::npos);
  }
}

// Stopping wakes a relay asleep until its next beat on the steady clock: one
// of an hour's beat stops at once. The stop runs on a thread of its own,
// waited for a minute at most (a bound that only ends a hang).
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

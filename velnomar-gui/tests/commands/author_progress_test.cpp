// The "author-progress" relay: the payload of every stage (torn snapshots
// clamped, unknown stages read as preparing), the relay's beat measured by a
// timing sink, and a run that ends before the first beat.
#include <gtest/gtest.h>

#include <chrono>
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

// Events with their arrival times.
struct TimingSink {
  std::mutex mutex;
  std::vector<std::pair<std::string, Clock::time_point>> events;
  EventSink sink() {
    return [this](std::string_view, const JsonText& payload) {
      std::lock_guard lock(mutex);
      events.emplace_back(payload.text, Clock::now());
    };
  }
};

TEST(AuthorProgress, RelayBeatsEvery100Milliseconds) {
  TimingSink timing;
  velnomar::build::BuildProgressShared record;
  const auto start = Clock::now();
  BeatRelay relay = author_progress_emitter(timing.sink(), record);
  // The first event leaves before the caller goes on: the record as it was.
  {
    std::lock_guard lock(timing.mutex);
    ASSERT_EQ(timing.events.size(), 1u);
    EXPECT_NE(timing.events[0].first.find(R"("phase":"preparing")"), std::string::npos);
  }
  record.state = 1;
  std::this_thread::sleep_until(start + std::chrono::milliseconds(1050));
  relay.stop();
  const auto stopped = Clock::now();
  std::lock_guard lock(timing.mutex);
  const std::size_t n = timing.events.size();
  // Ticks at 0, 100, ..., 1000 ms: 11, one fewer on a very late wake-up.
  EXPECT_GE(n, 10u);
  EXPECT_LE(n, 11u);
  for (std::size_t k = 1; k < n; ++k) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(timing.events[k].second - timing.events[k - 1].second);
    EXPECT_GE(gap.count(), 60) << "event " << k;
    EXPECT_LE(gap.count(), 140) << "event " << k;
    EXPECT_NE(timing.events[k].first.find(R"("phase":"encoding")"), std::string::npos);
  }
  // The beats do not drift: the last is due at (n - 1) x 100 ms.
  const auto last = std::chrono::duration_cast<std::chrono::milliseconds>(timing.events[n - 1].second - start);
  EXPECT_LE(last.count(), static_cast<long>((n - 1) * 100 + 40));
  // Stopping wakes the sleeping relay at once and nothing follows.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(stopped - start).count(), 1050 + 40);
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

// The stream of work behind the area coder and the self-check's decoding:
// results in push order whatever order the workers finish in, the in-flight
// bound, the stop test and the inline fallback.
#include "common/ordered_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Workers = common::OrderedWorkers<std::uint64_t, std::uint64_t>;

// Work whose duration varies from item to item, so that later items often
// finish first; it returns the item times 3 and counts the calls per index.
struct Uneven {
  std::vector<std::atomic<int>> calls;
  explicit Uneven(std::size_t n) : calls(n) {}
  Workers::Work work() {
    return [this](std::uint64_t& item, std::uint64_t index) {
      std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 300));
      calls[index].fetch_add(1);
      return item * 3;
    };
  }
};

TEST(OrderedWorkers, ResultsComeInPushOrderWithAtMostCapacityInFlight) {
  struct Case {
    std::uint32_t threads;
    std::size_t capacity;
    std::uint32_t claim;
    bool pairs;  // with a pair work: items two at a time
  };
  constexpr std::uint64_t kItems = 400;
  for (const Case c : {Case{1, 1, 1, false}, Case{4, 3, 2, false}, Case{8, 64, 8, false}, Case{8, 5, 1, false},
                       Case{1, 1, 1, true}, Case{4, 3, 2, true}, Case{8, 64, 8, true}, Case{3, 7, 3, true}}) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, capacity " << c.capacity << ", claim " << c.claim
                                      << (c.pairs ? ", pairs" : ""));
    Uneven u(kItems);
    std::atomic<int> pair_calls{0};
    std::atomic<bool> pair_apart{false};
    Workers::PairWork pair_work;
    if (c.pairs) {
      pair_work = [&, work = u.work()](std::uint64_t& first, std::uint64_t& second, std::uint64_t index) {
        pair_calls.fetch_add(1);
        if (second != first + 1) pair_apart = true;  // items are pushed as 1000 + index
        return std::pair{work(first, index), work(second, index + 1)};
      };
    }
    Workers w(c.threads, c.capacity, c.claim, u.work(), {}, pair_work);
    std::vector<std::uint64_t> got;
    std::uint64_t pushed = 0;
    while (got.size() < kItems) {
      while (auto r = w.try_take()) got.push_back(*r);
      if (pushed < kItems && w.has_room()) {
        w.push(1000 + pushed++);
        if (pushed == kItems) w.close();
        continue;
      }
      if (got.size() < pushed) {
        auto r = w.take();
        ASSERT_TRUE(r.has_value());
        got.push_back(*r);
      }
    }
    EXPECT_FALSE(w.take().has_value());  // everything taken
    for (std::uint64_t i = 0; i < kItems; ++i) {
      ASSERT_EQ(got[i], 3 * (1000 + i)) << i;
      ASSERT_EQ(u.calls[i].load(), 1) << i;
    }
    EXPECT_FALSE(pair_apart.load());
    // A claim of one item leaves nothing to pair.
    if (c.pairs && c.claim > 1 && c.capacity > 1) {
      EXPECT_GT(pair_calls.load(), 0);
    }
    if (!c.pairs || c.claim == 1) {
      EXPECT_EQ(pair_calls.load(), 0);
    }
  }
}

TEST(OrderedWorkers, AStopTestThatTurnsTrueEndsTheStream) {
  std::atomic<bool> stop{false};
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  // Item 0 is done at once; every other item waits for the release, so when
  // the stop comes the workers hold at most their first claims (items 1 to 5).
  // A worker may claim item 0 before item 1 is pushed, and the others may not
  // have claimed anything by the stop, so item 0 may be all that is done.
  {
    Workers w(
        3, 16, 2,
        [&](std::uint64_t& item, std::uint64_t index) {
          while (index != 0 && !release.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
          done.fetch_add(1);
          return item;
        },
        [&] { return stop.load(); });
    for (std::uint64_t i = 0; i < 16; ++i) w.push(i);
    ASSERT_EQ(w.take(), 0u);
    stop = true;
    release = true;
    // Then the owner gets nothing.
    while (w.take().has_value()) {
    }
    EXPECT_TRUE(w.stopped());
  }
  // Once the workers are gone, nothing after the claims made before the stop
  // was started.
  EXPECT_LE(done.load(), 6);
}

TEST(OrderedWorkers, WithoutThreadsTheOwnerRunsTheWork) {
  Uneven u(3);
  Workers w(0, 2, 1, u.work());
  w.push(5);
  w.push(6);
  EXPECT_FALSE(w.has_room());
  EXPECT_EQ(w.try_take(), 15u);
  w.push(7);
  w.close();
  EXPECT_EQ(w.take(), 18u);
  EXPECT_EQ(w.take(), 21u);
  EXPECT_FALSE(w.take().has_value());
}

TEST(OrderedWorkers, DroppedWithWorkPendingWaitsForTheWorkers) {
  std::atomic<int> running{0};
  {
    Workers w(4, 8, 1, [&](std::uint64_t& item, std::uint64_t) {
      running.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      running.fetch_sub(1);
      return item;
    });
    for (std::uint64_t i = 0; i < 8; ++i) w.push(i);
  }
  EXPECT_EQ(running.load(), 0);
}

}  // namespace

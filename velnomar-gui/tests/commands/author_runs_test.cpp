// The count of `author` calls that a closing window waits for, and the order
// of taking a call, starting its run and closing, on a cancel flag of the
// test's own.
#include "velnomar/gui/author_runs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace velnomar::gui::test {
namespace {

// One step of a sequence: the page's call taken by the router, its run
// starting, the window's close, the build card's Cancel, or the oldest
// taken call settled.
enum class Step { Take, Start, Close, Cancel, Settle };

struct Expect {
  Step step;
  // What Start (1 when the run starts) or Close answers.
  std::size_t answer = 0;
};

struct OrderCase {
  std::string name;
  std::vector<Expect> steps;
  bool cancel_after;           // the flag when the sequence is over
  std::size_t active_after;    // calls still counted
  friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

class AuthorRunsOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(AuthorRunsOrder, TheCloseCountsTakenCallsAndItsCancelIsNeverCleared) {
  const OrderCase& c = GetParam();
  std::atomic<bool> cancel{false};
  AuthorRuns runs(cancel);
  std::deque<AuthorRuns::Ticket> taken;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Expect& e = c.steps[i];
    switch (e.step) {
      case Step::Take: taken.push_back(runs.take()); break;
      case Step::Start: EXPECT_EQ(runs.start() ? 1u : 0u, e.answer); break;
      case Step::Close: EXPECT_EQ(runs.close(), e.answer); break;
      case Step::Cancel: cancel.exchange(true); break;
      case Step::Settle: taken.pop_front(); break;
    }
  }
  EXPECT_EQ(cancel.load(), c.cancel_after);
  EXPECT_EQ(runs.active(), c.active_after);
}

constexpr std::size_t kStarts = 1, kRefused = 0;

INSTANTIATE_TEST_SUITE_P(
    Sequences, AuthorRunsOrder,
    testing::Values(
        // Without a close a new run clears a cancel pressed before it.
        OrderCase{"CancelThenRun", {{Step::Cancel}, {Step::Take}, {Step::Start, kStarts}}, false, 1},
        // Taken, not yet started when the close comes: it never starts.
        OrderCase{"CloseBeforeStart", {{Step::Take}, {Step::Close, 1}, {Step::Start, kRefused}}, true, 1},
        OrderCase{"CloseDuringRun", {{Step::Take}, {Step::Start, kStarts}, {Step::Close, 1}}, true, 1},
        // A second call during the close is counted and refused; the first
        // run's cancel stays set.
        OrderCase{"SecondCallDuringClose",
                  {{Step::Take}, {Step::Start, kStarts}, {Step::Close, 1}, {Step::Take}, {Step::Start, kRefused}},
                  true,
                  2},
        OrderCase{"SettledCallsDoNotCount",
                  {{Step::Take}, {Step::Start, kStarts}, {Step::Take}, {Step::Settle}, {Step::Close, 1}, {Step::Settle}},
                  true,
                  0},
        OrderCase{"NothingToWaitFor", {{Step::Close, 0}}, true, 0}),
    [](const testing::TestParamInfo<OrderCase>& p) { return p.param.name; });

}  // namespace
}  // namespace velnomar::gui::test

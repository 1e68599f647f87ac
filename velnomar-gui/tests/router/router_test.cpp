// The router: name matching, where commands run, how calls are settled
// (exactly once, also when a body throws or loses its answer), and the pool
// that grows so that waiting bodies starve nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "velnomar/gui/event_loop.h"
#include "velnomar/gui/router.h"

namespace velnomar::gui {
namespace {

using namespace std::chrono_literals;

// Drives the router from outside: registers small commands, sends Calls and compares how the
// Answer was settled, and its JSON text, with what is expected. Harness joins a router to a pool
// through the Context, and its call() turns the callback into a blocking wait that yields an
// Outcome. Tests that must see the state at the moment invoke() returns pass their own Answer
// instead. The pool and the event loop are tested directly, without a router. An Outcome starts as
// Rejected, so one that was not filled in cannot pass for a success.
struct Outcome {
  Settled how = Settled::Rejected;
  std::string json;
};

// Calls one command and waits for its answer.
class Harness {
 public:
  Harness() : router_(make_context()) {}

  Router& router() { return router_; }

  Outcome call(std::string command, std::string args = "{}") {
    std::promise<Outcome> done;
    auto future = done.get_future();
    // A promise can only be moved, so the callback holds it through a shared pointer and stays
    // copyable. This also keeps the promise alive for an answer that comes after the wait below
    // has given up.
    auto promise = std::make_shared<std::promise<Outcome>>(std::move(done));
    router_.invoke(Call{std::move(command), std::move(args), "main", Answer([promise](Settled how, JsonText v) {
                          promise->set_value({how, std::move(v.text)});
                        })});
    if (future.wait_for(60s) != std::future_status::ready) return {Settled::Rejected, "timed out"};  // only a hang
    return future.get();
  }

 private:
  Context make_context() {
    Context c;
    c.pool = &pool_;
    return c;
  }
  // Declared before router_, whose initialiser takes this pool's address through make_context().
  // Destruction runs the other way round, so the router goes before the pool.
  BlockingPool pool_{std::chrono::milliseconds(200)};
  Router router_;
};

TEST(Router, UnknownNamesAreRefusedByteForByte) {
  Harness h;
  h.router().add("probe_audio", {}, Runs::Inline,
                 [](Args&, const Context&, const CallInfo&) -> CommandResult { return reply_null(); });
  for (const char* name : {"Probe_audio", "probe_audio ", "", "nope"}) {
    SCOPED_TRACE(name);
    // Starts as true so that the false expected below must come from invoke().
    bool handled = true;
    Outcome out;
    handled = h.router().invoke(Call{name, "{}", "main", Answer([&](Settled how, JsonText v) {
                                      out = {how, v.text};
                                    })});
    EXPECT_FALSE(handled);
    EXPECT_EQ(out.how, Settled::Refused);
    // The name goes into the message unchanged, so the empty name gives two blanks in a row.
    EXPECT_EQ(out.json, json_string("Command " + std::string(name) + " not found").text);
  }
}

TEST(Router, InlineCommandsSettleBeforeInvokeReturnsOnTheCallingThread) {
  Harness h;
  // A default id belongs to no thread, so the last check fails if the body did not run.
  std::thread::id ran_on;
  h.router().add("inline", {{"x", ArgType::U32}}, Runs::Inline,
                 [&](Args& a, const Context&, const CallInfo& call) -> CommandResult {
                   ran_on = std::this_thread::get_id();
                   return json_string(std::string(call.command) + ":" + std::to_string(a.u32("x")) + ":" +
                                      std::string(call.window));
                 });
  bool settled = false;
  std::string value;
  h.router().invoke(Call{"inline", R"({"x":5})", "main", Answer([&](Settled how, JsonText v) {
                            settled = how == Settled::Resolved;
                            value = v.text;
                          })});
  EXPECT_TRUE(settled);
  EXPECT_EQ(value, R"("inline:5:main")");
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Router, TaskCommandsRunOffTheCallingThreadWithTheSameRefusals) {
  Harness h;
  // Written on a pool thread and read by the test, hence atomic.
  std::atomic<bool> other_thread{false};
  const auto caller = std::this_thread::get_id();
  h.router().add("task", {{"path", ArgType::Text}, {"lang", ArgType::Text}}, Runs::TaskBlocking,
                 [&](Args& a, const Context&, const CallInfo&) -> CommandResult {
                   other_thread = std::this_thread::get_id() != caller;
                   // True for lang "ru", so the second call below is Rejected with this text. The
                   // third call lacks path and is Refused instead.
                   if (a.russian()) return fail("ошибка");
                   return json_string(a.text("path"));
                 });
  Outcome ok = h.call("task", R"({"path":"/x","lang":"en"})");
  EXPECT_EQ(ok.how, Settled::Resolved);
  EXPECT_EQ(ok.json, R"("/x")");
  EXPECT_TRUE(other_thread);
  Outcome failed = h.call("task", R"({"path":"/x","lang":"ru"})");
  EXPECT_EQ(failed.how, Settled::Rejected);
  EXPECT_EQ(failed.json, R"("ошибка")");
  Outcome refused = h.call("task", R"({"lang":"en"})");
  EXPECT_EQ(refused.how, Settled::Refused);
  EXPECT_EQ(refused.json, json_string("invalid args `path` for command `task`: command task missing required key path").text);
}

TEST(Router, ABodyThatThrowsSettlesWithItsDescription) {
  Harness h;
  for (Runs runs : {Runs::Inline, Runs::Task}) {
    // A name can be registered once, so the two ways of running need a name each.
    const std::string name = runs == Runs::Inline ? "inline" : "task";
    h.router().add(name, {}, runs, [](Args&, const Context&, const CallInfo&) -> CommandResult {
      throw std::runtime_error("disk on fire");
    });
    Outcome out = h.call(name);
    EXPECT_EQ(out.how, Settled::Rejected) << name;
    EXPECT_EQ(out.json, R"("disk on fire")") << name;
  }
  // The last argument builds the error from the call's arguments: for path a.dff the thrown
  // bad_alloc ends as "could not measure a.dff".
  h.router().add(
      "measured", {{"path", ArgType::Text}}, Runs::TaskBlocking,
      [](Args&, const Context&, const CallInfo&) -> CommandResult { throw std::bad_alloc(); },
      [](const Args& a, std::string_view) { return fail("could not measure " + a.text("path")); });
  EXPECT_EQ(h.call("measured", R"({"path":"a.dff"})").json, R"("could not measure a.dff")");
}

TEST(Router, AnAnswerIsSettledExactlyOnceAndNeverLost) {
  int calls = 0;
  Settled last = Settled::Resolved;
  std::string text;
  {
    Answer a([&](Settled how, JsonText v) {
      ++calls;
      last = how;
      text = v.text;
    });
    // Copies share one settlement: after the copy resolves, reject() on the original returns false
    // and the callback does not run again.
    Answer copy = a;
    EXPECT_TRUE(copy.resolve(json_u64(1)));
    EXPECT_FALSE(a.reject(json_string("late")));
    EXPECT_TRUE(a.settled());
  }
  // Checked after the scope, so that destroying two settled handles must not count as a lost
  // answer.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(text, "1");
  {
    Answer dropped([&](Settled how, JsonText v) {
      ++calls;
      last = how;
      text = v.text;
    });
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(last, Settled::Rejected);
  EXPECT_EQ(text, json_string(kAnswerLostText).text);
}

TEST(Router, RegisteringANameTwiceIsAProgrammingError) {
  Harness h;
  auto body = [](Args&, const Context&, const CallInfo&) -> CommandResult { return reply_null(); };
  h.router().add("x", {}, Runs::Inline, body);
  EXPECT_THROW(h.router().add("x", {}, Runs::Task, body), std::logic_error);
}

TEST(BlockingPoolTest, WaitingJobsDoNotHoldUpNewOnes) {
  BlockingPool pool(std::chrono::milliseconds(100));
  constexpr int kWaiting = 12;
  // Twelve blocked jobs and the one after them: the latch opens at 13 starts.
  std::latch all_started(kWaiting + 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kWaiting; ++i) {
    pool.spawn([&, released] {
      all_started.count_down();
      released.wait();
    });
  }
  // One more job after a dozen blocked ones still starts at once.
  pool.spawn([&] { all_started.count_down(); });
  // The polls below wait for an event; their bound of a minute only ends a hang.
  EXPECT_TRUE(all_started.try_wait() || [&] {
    for (int i = 0; i < 6000 && !all_started.try_wait(); ++i) std::this_thread::sleep_for(10ms);
    return all_started.try_wait();
  }());
  // The twelve still hold their threads here, so the last job needed a thirteenth. Releasing them
  // earlier would let it reuse one.
  EXPECT_GE(pool.peak_threads(), std::size_t(kWaiting + 1));
  release.set_value();
  // Idle threads end after the keep-alive time.
  for (int i = 0; i < 6000 && pool.threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pool.threads(), 0u);
}

TEST(EventLoopTest, RunsPostedFunctionsInOrderUntilQuit) {
  EventLoop loop;
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) loop.post([&seen, i] { seen.push_back(i); });
    loop.post([&] { loop.quit(); });
    loop.post([&] { seen.push_back(99); });
  });
  loop.run();
  // The poster may still be posting its last function when run() returns, so it is joined before
  // the loop goes away. That function comes after quit() and must not run.
  poster.join();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace velnomar::gui

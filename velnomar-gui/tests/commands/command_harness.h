// Calls the program's commands in this process, as the page would through the
// router, and keeps the events they emit: for tests that need the file layer's
// fault seam or many calls without starting a program each time.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velnomar/gui/catalogue.h"
#include "velnomar/gui/router.h"

namespace velnomar::gui::test {

struct Outcome {
  Settled how = Settled::Rejected;
  std::string json;
  bool operator==(const Outcome&) const = default;
};

struct Event {
  std::string name;
  std::string json;
  std::chrono::steady_clock::time_point at;
};

class CommandHarness {
 public:
  CommandHarness() : router_(make_context()) { register_commands(router_); }

  Outcome call(std::string command, std::string args) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    router_.invoke(Call{std::move(command), std::move(args), "main", Answer([promise](Settled how, JsonText v) {
                          promise->set_value({how, std::move(v.text)});
                        })});
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {Settled::Rejected, "timed out"};
    return future.get();
  }

  // The events emitted so far, and forgets them.
  std::vector<Event> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  Context make_context() {
    Context c;
    c.pool = &pool_;
    c.emit = [this](std::string_view name, const JsonText& payload) {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload.text, std::chrono::steady_clock::now()});
    };
    return c;
  }

  std::mutex mutex_;
  std::vector<Event> events_;
  BlockingPool pool_{std::chrono::milliseconds(200)};
  Router router_;
};

}  // namespace velnomar::gui::test

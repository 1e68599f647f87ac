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
#include "velnomar/gui/json_text.h"
#include "velnomar/gui/router.h"
#include "velnomar/json/reader.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui::test {

struct Outcome {
  Settled how = Settled::Rejected;
  std::string json;
  bool operator==(const Outcome&) const = default;
};

// A command's refusal with this text.
inline Outcome rejected(const std::string& text) { return {Settled::Rejected, json_string(text).text}; }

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

  // How many events were emitted so far (kept).
  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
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

// A test of commands on files of its own folder.
class FilesTest : public testing::Test {
 protected:
  std::string write(const std::string& name, const velnomar::testkit::Bytes& bytes) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(velnomar::testkit::write_file_bytes(path, bytes));
    return path;
  }
  velnomar::testsupport::TempDir dir_;
  CommandHarness h_;
};

// A scalar of an answer as text: a string itself, "null", "true", a number;
// "<absent>" for no value.
inline std::string scalar_text(const json::JsonValue* v) {
  if (v == nullptr) return "<absent>";
  switch (v->kind()) {
    case json::JsonValue::Kind::Null: return "null";
    case json::JsonValue::Kind::String: return v->as_string();
    case json::JsonValue::Kind::Bool: return v->as_bool() ? "true" : "false";
    case json::JsonValue::Kind::U64: return std::to_string(v->as_u64());
    case json::JsonValue::Kind::I64: return std::to_string(v->as_i64());
    default: return "?";
  }
}

}  // namespace velnomar::gui::test

// The answer channel of one command call: settled exactly once, either
// resolved with a JSON value or rejected with one.
//
// An Answer is a cheap handle; copies share one channel. The first settle wins
// and every later one is ignored (and reports false), from any thread. When the
// last handle goes away unsettled (a body lost its answer), the channel is
// rejected with kAnswerLostText, so that no page call waits for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velnomar/gui/json_text.h"

namespace velnomar::gui {

// How a call was settled. Refused: the router turned the call down before any
// command ran (unknown name, missing or ill-typed argument); the page sees a
// rejection either way, the developer tool tells them apart.
enum class Settled : std::uint8_t { Resolved, Rejected, Refused };

inline constexpr std::string_view kAnswerLostText = "the command ended without an answer";

class Answer {
 public:
  // Receives the outcome exactly once, on the thread that settles.
  using Receiver = std::function<void(Settled how, JsonText value)>;

  Answer() = default;  // a channel that drops its outcome
  explicit Answer(Receiver receiver);

  bool resolve(JsonText value);
  bool reject(JsonText value);
  // Rejects with the text as a JSON string, marked as the router's refusal.
  bool refuse(std::string_view text);
  bool settle(Settled how, JsonText value);
  bool settled() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

}  // namespace velnomar::gui

/*
 * Delivers the outcome of a call to its receiver at most once. Copies of an Answer share one
 * Channel, and the atomic exchange on done picks a single winner even when threads race to settle.
 */
#include "velnomar/gui/answer.h"

#include <atomic>

namespace velnomar::gui {

struct Answer::Channel {
  explicit Channel(Receiver r) : receiver(std::move(r)) {}
  // Runs when the last copy goes: a call nobody settled is then rejected with the lost-answer
  // text, so its receiver is not left waiting.
  ~Channel() {
    if (!done.exchange(true) && receiver) receiver(Settled::Rejected, json_string(kAnswerLostText));
  }
  Receiver receiver;
  std::atomic<bool> done{false};
};

Answer::Answer(Receiver receiver) : channel_(std::make_shared<Channel>(std::move(receiver))) {}

bool Answer::settle(Settled how, JsonText value) {
  // True goes to the settling call that came first; later ones get false and their value is
  // dropped.
  if (!channel_ || channel_->done.exchange(true)) return false;
  if (channel_->receiver) channel_->receiver(how, std::move(value));
  return true;
}

bool Answer::resolve(JsonText value) { return settle(Settled::Resolved, std::move(value)); }
bool Answer::reject(JsonText value) { return settle(Settled::Rejected, std::move(value)); }
bool Answer::refuse(std::string_view text) { return settle(Settled::Refused, json_string(text)); }
bool Answer::settled() const { return !channel_ || channel_->done.load(); }

}  // namespace velnomar::gui

/*
 * Plays the user's part in file dialogs: answers are loaded ahead as JSON and handed out one per
 * request, in order. replace parses a whole script and swaps it in, next takes the front answer,
 * and port wraps next as the function a dialog caller is given. The mutex guards the queue between
 * loading and asking.
 */
#include "velnomar/gui/scripted_dialogs.h"

#include "velnomar/json/reader.h"

namespace velnomar::gui {
namespace {

using Token = json::Reader::Token;

constexpr std::string_view kScriptShape = "a list of answers: a path, a list of paths, or null";

}  // namespace

bool ScriptedDialogs::read_answer(json::Reader& r, Scripted& out) {
  switch (r.peek()) {
    // Null leaves cancel as Scripted starts it, while the other accepted shapes clear it; [] is
    // thus an answer with no paths.
    case Token::Null: return r.read_null();
    case Token::String:
      out.cancel = false;
      return r.read_string(out.paths.emplace_back());
    case Token::Array: {
      out.cancel = false;
      if (!r.begin_array()) return false;
      bool first = true;
      int more;
      while ((more = r.next_element(first)) == 1) {
        if (r.peek() != Token::String) return r.fail_invalid_type("a path");
        if (!r.read_string(out.paths.emplace_back())) return false;
      }
      return more == 0 && r.end_array();
    }
    default: return r.fail_invalid_type(kScriptShape);
  }
}

std::expected<void, std::string> ScriptedDialogs::replace(std::string_view json_array) {
  json::Reader r(json_array);
  std::deque<Scripted> answers;
  if (r.peek() != Token::Array) {
    r.fail_invalid_type(kScriptShape);
    return std::unexpected(r.error().message());
  }
  bool first = true;
  int more = -1;
  if (r.begin_array()) {
    while ((more = r.next_element(first)) == 1) {
      // Leaving early keeps more at 1, so the check below returns the reader's error and the old
      // queue stays untouched.
      if (!read_answer(r, answers.emplace_back())) break;
    }
  }
  if (more != 0 || !r.end_array() || !r.finish()) return std::unexpected(r.error().message());
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
  return {};
}

DialogAnswer ScriptedDialogs::next() {
  std::lock_guard lock(mutex_);
  // A used-up script gives the same answer as a cancelled dialog.
  if (answers_.empty()) return std::nullopt;
  Scripted a = std::move(answers_.front());
  answers_.pop_front();
  if (a.cancel) return std::nullopt;
  return DialogAnswer(std::move(a.paths));
}

DialogPort ScriptedDialogs::port(Watcher watcher) {
  // The port holds a bare this, so the object must outlive it. The watcher runs before the answer
  // is taken, with no lock held.
  return [this, watcher = std::move(watcher)](const DialogRequest& request) {
    if (watcher) watcher(request);
    return next();
  };
}

}  // namespace velnomar::gui

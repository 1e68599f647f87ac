// A dialog port that answers from a script instead of showing dialogs: the
// developer tool's --dialog-answers and desktop-serve's POST /dialog-answers.
//
// The script is a JSON array of answers, taken in turn: a string (one picked
// path), an array of strings (several paths) or null (cancelled). When the
// script is used up every further dialog is cancelled.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/gui/ports.h"
#include "velnomar/json/reader.h"

namespace velnomar::gui {

class ScriptedDialogs {
 public:
  // Told of every request before it is answered (the developer tool prints it).
  using Watcher = std::function<void(const DialogRequest&)>;

  // Replaces the remaining answers; on a malformed script the old answers stay
  // and the reason is returned.
  std::expected<void, std::string> replace(std::string_view json_array);

  // The next answer (cancel when none is left).
  DialogAnswer next();

  // A port that tells the watcher and answers from this script. The script
  // must outlive the port.
  DialogPort port(Watcher watcher = {});

 private:
  struct Scripted {
    bool cancel = true;
    std::vector<std::string> paths;
  };
  static bool read_answer(json::Reader& reader, Scripted& out);

  std::mutex mutex_;
  std::deque<Scripted> answers_;
};

}  // namespace velnomar::gui

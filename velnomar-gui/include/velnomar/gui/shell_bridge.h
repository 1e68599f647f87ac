// What the window's web view and the program say to each other, apart from
// the toolkit: the shell object the page gets, the calls it sends, the answers
// it receives and the files dropped onto the view.
//
// The page reaches the program only through `window.velnomarShell`:
//   invoke(name, args)  a promise of the command's answer; it rejects with the
//                       failure value itself (a string, {"en","ru"}, or the
//                       shell's refusal text), never with an Error
//   listen(event, fn)   calls fn({event, payload}) for each such event;
//                       returns the function that removes it
// The shell sends {cmd, args} to the script message handler "velnomar" and
// receives the text {"ok":true,"value":…} or {"ok":false,"error":…} as the
// message of the reply's error (text, so that records keep their key order and
// no JS value has to be made for the reply); events arrive in order through
// velnomarShell.dispatch(name, payload).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/gui/json_text.h"
#include "velnomar/gui/ports.h"

namespace velnomar::gui {

// The name of the script message handler.
inline constexpr std::string_view kShellHandlerName = "velnomar";

// The address the page is served under; nothing else is loaded.
inline constexpr std::string_view kAppScheme = "velnomar";
inline constexpr std::string_view kAppOrigin = "velnomar://app/";
inline constexpr std::string_view kAppStartPage = "velnomar://app/index.html";

// True for an address of the app's own page files.
bool is_app_address(std::string_view uri);

// The user script that defines window.velnomarShell at document start.
std::string_view shell_script();

// One call from the page: exactly {"cmd": text, "args": object}, other keys
// ignored. None for anything else (the call then runs nothing).
struct PageCall {
  std::string command;
  std::string args;  // the JSON text of the argument object
};
std::optional<PageCall> read_page_call(std::string_view message_json);

// The refusal of a message that is no call.
inline constexpr std::string_view kNotACallText = "the page sent a message that is not a command call";

// The reply the shell unwraps: {"ok":true,"value":V} or {"ok":false,"error":V}.
std::string page_reply(bool ok, const JsonText& value);

// The script that hands one event to the page.
std::string event_script(std::string_view name, const JsonText& payload);

// The local paths of a text/uri-list (RFC 2483): comments and blank lines
// skipped, items without a local path or with a path that is no valid UTF-8
// dropped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

// Turns the toolkit's drag signals over the view into the page's events:
// "drag-enter" (null) when files first come over the view, "drag-leave" (null)
// when they leave without a drop, "drag-drop" {"paths":[…]} on the drop. The
// toolkit reports a leave just before every drop, so a leave is only a
// candidate until settle_leave(), which the caller runs once the toolkit's
// current event has been handled. The drop itself comes in two steps: the
// toolkit's drop (begin_drop), then the dropped data (drop).
class DropRelay {
 public:
  explicit DropRelay(EventSink emit);
  void motion();
  void leave();
  void settle_leave();
  void begin_drop();
  void drop(std::string_view uri_list);

 private:
  EventSink emit_;
  bool inside_ = false;
  bool leave_pending_ = false;
};

}  // namespace velnomar::gui

// The command router: the single entry of the desktop page's calls.
//
// The page invokes a command by name with one JSON object of named arguments
// and waits for one answer. The host (the window shell, the developer tool)
// hands every call to Router::invoke on its event-loop thread. The router
// matches the name byte for byte; an unknown name is refused with
// "Command <name> not found". A known command runs where it was registered:
//
//   Inline        read the arguments, run the body on the event-loop thread and
//                 settle the answer before invoke returns. Keep these short.
//   Task          move the call onto the blocking pool and return at once; the
//                 task reads the arguments (same refusals), runs the body and
//                 settles. For bodies that wait (dialogs).
//   TaskBlocking  the same; the body does blocking work (files, audio,
//                 network, the build). The pool grows on demand, so a waiting
//                 body starves nothing.
//
// A body answers with a CommandResult: a JSON value that resolves the call, or
// a JSON value that rejects it (a localized string for user-facing failures;
// `author`'s {"en","ru"} object). A body that throws settles the call as
// rejected with the exception's (English) description, unless the command
// registered an `on_throw` of its own. The router keeps no state between calls
// and no handle to the tasks it starts; several calls of one command may run
// at the same time.
//
// Registering a command (in one file per group of commands):
//
//   router.add("image_size_report", {{"sizeBytes", ArgType::U64}, {"lang", ArgType::Text}}, Runs::Inline,
//              [](Args& a, const Context&, const CallInfo&) -> CommandResult { ... return to_json(dto); });
//
// Argument keys are given in reading order; the first that fails names the
// refusal.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velnomar/gui/answer.h"
#include "velnomar/gui/args.h"
#include "velnomar/gui/blocking_pool.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/gui/ports.h"
#include "velnomar/gui/settings.h"

namespace velnomar::gui {

// Process-wide cancel flags: cancel_author / cancel_channels_whole set them
// (one sequentially consistent exchange); author / measure_channels_whole clear
// them when they start and their bodies poll them.
inline std::atomic<bool> AUTHOR_CANCEL{false};
inline std::atomic<bool> WHOLE_CANCEL{false};

// Everything outside the router that a command may use. Every member is set by
// the host; the ports that a host has no use for may be left empty (a command
// that needs an empty port fails with kPortMissingText).
struct Context {
  EventSink emit;              // events to the page, from any thread
  EventLoopPoster post;        // run something on the event-loop thread
  BlockingPool* pool = nullptr;  // where task commands run; the host owns it and ends it last
  DialogPort dialogs;          // native file dialogs (task threads only)
  LinkOpener open_link;        // the system's browser
  UpdateOrigin update;         // where the update check asks
  WindowPort* windows = nullptr;  // the program's windows (event-loop thread only)
  SettingsDir settings_dir;    // where settings.json lives
};

inline constexpr std::string_view kPortMissingText = "this program has no such service";

// A JSON value that resolves the call, or one that rejects it.
using CommandResult = std::expected<JsonText, JsonText>;

inline CommandResult reply(JsonText value) { return value; }
inline CommandResult reply_null() { return json_null(); }
// Rejects with one text (a JSON string).
inline CommandResult fail(std::string_view text) { return std::unexpected(json_string(text)); }
// Rejects with any JSON value (author's {"en","ru"} object).
inline CommandResult fail_json(JsonText value) { return std::unexpected(std::move(value)); }

enum class Runs : std::uint8_t { Inline, Task, TaskBlocking };

// What the call carries besides its arguments.
struct CallInfo {
  std::string_view command;
  std::string_view window;  // the label of the calling window ("main")
};

using CommandBody = std::function<CommandResult(Args& args, const Context& ctx, const CallInfo& call)>;
// Turns a body's exception into the call's answer (the argument is its description).
using ThrowHandler = std::function<CommandResult(const Args& args, std::string_view what)>;

// Called on the event-loop thread when the router takes a call of a task
// command, before the call is queued on the pool; what it returns is kept
// until the task has settled the call (a count of calls that a closing window
// waits for, `author`'s).
using AcceptHook = std::function<std::shared_ptr<void>()>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;  // in reading order; keys must outlive the router (literals)
  Runs runs = Runs::Inline;
  CommandBody body;
  ThrowHandler on_throw;      // optional
  AcceptHook on_accept;       // optional; task commands only
};

// One call of the page.
struct Call {
  std::string command;
  std::string args = "{}";    // the JSON text of the argument object; anything else is a raw byte payload
  std::string window = "main";
  Answer answer;
};

// "Command <name> not found".
std::string command_not_found_text(std::string_view name);

class Router {
 public:
  explicit Router(Context context);

  // Registers a command; a second command of the same name is a programming
  // error (std::logic_error).
  void add(CommandSpec spec);
  void add(std::string name, std::vector<ArgSpec> args, Runs runs, CommandBody body, ThrowHandler on_throw = {});
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

  // Handles one call; on the event-loop thread only. False when the name is
  // unknown (the call is then refused with command_not_found_text).
  bool invoke(Call call);

  const Context& context() const { return context_; }

 private:
  struct Entry;
  void run_task(const std::shared_ptr<const Entry>& entry, Call call);

  Context context_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> commands_;
};

// Reads the arguments and runs the body of one command, with the refusal and
// throw rules above, returning what settles the call. For hosts and tests that
// run a command on a thread of their own.
std::pair<Settled, JsonText> run_command(const CommandSpec& spec, const ArgObject& args, const Context& ctx,
                                         const CallInfo& call);

}  // namespace velnomar::gui

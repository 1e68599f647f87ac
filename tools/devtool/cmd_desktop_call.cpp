// velnomar-devtool desktop-call [--update-server <origin>] [--update-ca <pem>]
//     [--dialog-answers <file>] [--on-event <event>[:<phase>] <command2> '<json2>']
//     <command> ['<json args>' | @<file>]
//   Runs one desktop command through the router, as the page would call it.
//   stdout: the answer as one line of compact JSON. Exit 0 when it resolved,
//   1 when the command failed (a string, or author's {"en","ru"}), 2 when the
//   router refused the call (unknown command, missing or ill-typed argument;
//   arguments that are no JSON object count as a raw byte payload).
//   stderr: every event as "event <name> <json>" and every dialog as
//   "dialog <json>", in order; dialogs are answered from the --dialog-answers
//   array (a path, a list of paths, or null = cancel; cancel when none is left).
//   --on-event: at the first event of that name (with that "phase" in its
//   payload, when a phase is given) <command2> is called once through the same
//   router; that event's delivery waits until the call settles, and
//   "answer <command2> <json>" or "failed <command2> <json>" goes to stderr.
//   stdout and the exit code stay the first call's.
//   A wrong command line prints the usage on stderr and exits 2.
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "desktop_host.h"
#include "velnomar/gui/catalogue.h"
#include "velnomar/gui/event_loop.h"
#include "velnomar/gui/scripted_dialogs.h"
#include "velnomar/json/reader.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kDesktopCallName = "desktop-call";

// Everything that reaches standard error, one line at a time and in order,
// whichever thread it comes from.
class ErrLines {
 public:
  void line(std::string_view head, std::string_view json) {
    std::lock_guard lock(mutex_);
    std::fprintf(stderr, "%.*s %.*s\n", int(head.size()), head.data(), int(json.size()), json.data());
    std::fflush(stderr);
  }

 private:
  std::mutex mutex_;
};

// The second call of --on-event and the event that sets it off.
struct OnEvent {
  std::string event;
  std::optional<std::string> phase;
  std::string command;
  std::string args;

  bool matches(std::string_view name, const gui::JsonText& payload) const {
    if (name != event) return false;
    if (!phase) return true;
    const auto value = json::parse_json_value(payload.text);
    if (!value) return false;
    const json::JsonValue* p = value->find("phase");
    return p != nullptr && p->kind() == json::JsonValue::Kind::String && p->as_string() == *phase;
  }
};

int run_desktop_call(const Args& args) {
  UpdateOptions update;
  std::optional<std::string> answers_file;
  std::optional<OnEvent> on_event;
  std::size_t i = 0;
  while (i < args.size() && args[i].starts_with("--")) {
    const int taken = take_update_option(kDesktopCallName, args, i, update);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (args[i] == "--dialog-answers") {
      if (i + 1 >= args.size()) return usage_error(kDesktopCallName, "--dialog-answers needs a file");
      answers_file = args[i + 1];
      i += 2;
      continue;
    }
    if (args[i] == "--on-event") {
      if (i + 3 >= args.size()) return usage_error(kDesktopCallName, "--on-event needs <event>[:<phase>] <command> '<json>'");
      OnEvent e;
      const std::string& spec = args[i + 1];
      const std::size_t colon = spec.find(':');
      e.event = spec.substr(0, colon);
      if (colon != std::string::npos) e.phase = spec.substr(colon + 1);
      e.command = args[i + 2];
      e.args = args[i + 3];
      on_event = std::move(e);
      i += 4;
      continue;
    }
    return usage_error(kDesktopCallName, "unknown option " + args[i]);
  }
  if (i >= args.size()) return usage_error(kDesktopCallName, "expected a command name");
  if (args.size() - i > 2) return usage_error(kDesktopCallName, "expected at most one argument object after the command");
  const std::string command = args[i];
  std::string call_args = "{}";
  if (i + 1 < args.size()) {
    call_args = args[i + 1];
    if (call_args.starts_with("@") && !read_file(call_args.substr(1), call_args)) return 2;
  }

  gui::ScriptedDialogs dialogs;
  if (answers_file) {
    std::string script;
    if (!read_file(*answers_file, script)) return 2;
    if (auto replaced = dialogs.replace(script); !replaced) {
      return usage_error(kDesktopCallName, "--dialog-answers: " + replaced.error());
    }
  }

  ErrLines err;
  // Called for every event before it is printed: the place for options that
  // act on events.
  std::vector<std::function<void(std::string_view, const gui::JsonText&)>> event_hooks;
  gui::EventLoop loop;
  gui::BlockingPool pool;
  gui::Context ctx = host_context(
      update, pool,
      [&](std::string_view name, const gui::JsonText& payload) {
        for (const auto& hook : event_hooks) hook(name, payload);
        err.line("event " + std::string(name), payload.text);
      },
      loop.poster(),
      dialogs.port([&](const gui::DialogRequest& request) { err.line("dialog", gui::dialog_request_json(request).text); }));

  gui::Router router(std::move(ctx));
  gui::register_commands(router);

  // Whether the first call has settled: a second call started after that
  // would find the loop gone.
  std::mutex settle_mutex;
  bool first_settled = false;
  bool on_event_fired = false;
  if (on_event) {
    event_hooks.emplace_back([&](std::string_view name, const gui::JsonText& payload) {
      {
        std::lock_guard lock(settle_mutex);
        if (first_settled || on_event_fired || !on_event->matches(name, payload)) return;
        on_event_fired = true;
      }
      std::promise<std::pair<gui::Settled, gui::JsonText>> settled;
      auto done = settled.get_future();
      gui::Call second{on_event->command, on_event->args, "main",
                       gui::Answer([&](gui::Settled h, gui::JsonText v) { settled.set_value({h, std::move(v)}); })};
      loop.post([&router, call = std::move(second)]() mutable { router.invoke(std::move(call)); });
      const auto [h, v] = done.get();
      err.line((h == gui::Settled::Resolved ? "answer " : "failed ") + on_event->command, v.text);
    });
  }

  gui::Settled how = gui::Settled::Rejected;
  gui::JsonText value;
  gui::Call call{command, call_args, "main", gui::Answer([&](gui::Settled h, gui::JsonText v) {
                   how = h;
                   value = std::move(v);
                   {
                     std::lock_guard lock(settle_mutex);
                     first_settled = true;
                   }
                   loop.quit();
                 })};
  loop.post([&] { router.invoke(std::move(call)); });
  loop.run();

  std::printf("%s\n", value.text.c_str());
  std::fflush(stdout);
  switch (how) {
    case gui::Settled::Resolved: return 0;
    case gui::Settled::Rejected: return 1;
    case gui::Settled::Refused: return 2;
  }
  return 1;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(
    "desktop-call",
    "[--update-server <origin>] [--update-ca <pem>] [--dialog-answers <file>] "
    "[--on-event <event>[:<phase>] <command2> '<json2>'] <command> ['<json args>' | @<file>]",
    run_desktop_call);

}  // namespace velnomar::devtool

// The local HTTP front of the router (velnomar-devtool desktop-serve): lets a
// browser page call the commands as the desktop page does, for browser tests.
//
// Listens on 127.0.0.1 only. Every request must name the server itself in its
// Host header (127.0.0.1:<port> or localhost:<port>), else 403: a page of
// another origin cannot reach it through a rebound name. No CORS headers are
// sent. Routes:
//   POST /invoke          {"cmd": name, "args": value} -> {"ok":true,"value":…}
//                         or {"ok":false,"error":…} (refusals too), always 200
//   GET  /events          the events as a text/event-stream ("event: <name>",
//                         "data: <json>")
//   POST /dialog-answers  replaces the scripted dialog answers with the body
//   POST /shell-event     {"event": name, "payload": value}: sends one of the
//                         window's drag events ("drag-enter", "drag-leave",
//                         "drag-drop" with {"paths": [...]}) on /events, as the
//                         window would; anything else 400
//   GET  other paths      the page files under the root folder when one is
//                         given, else the compiled-in page (page_assets.h);
//                         404 for anything else. An index.html gets the HTTP
//                         `velnomarShell` as its first script
// The page's window commands (help_panel, fit_window_to_list) have no window
// here: they answer null and print "window <cmd> <args json>" on stderr.
// A POST whose body is not JSON (by its Content-Type) gets 415; a head past
// 64 KiB or a body past 64 MiB 413. Each connection carries one request.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velnomar/gui/http_request.h"
#include "velnomar/gui/router.h"
#include "velnomar/gui/scripted_dialogs.h"

namespace velnomar::gui {

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
};

// The standard reason phrase of a status ("Not Found").
std::string_view http_reason(int status);

// The page's `velnomarShell` over this server's routes: invoke(name, args)
// posts to /invoke and rejects with the failure value itself; listen(event, fn)
// reads /events and returns the function that removes the listener.
std::string_view http_shell_script();

// The page document with a script inserted before its first script (else
// before </head>, else at the front).
std::string with_first_script(std::string_view html, std::string_view script);

class LocalServer {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: a free port
    std::optional<std::filesystem::path> root;  // none: the compiled-in page
    // Commands whose answer is held this many milliseconds.
    std::map<std::string, unsigned, std::less<>> delay_ms;
    // Commands refused with this text (a JSON string) without running.
    std::map<std::string, std::string, std::less<>> fail;
    // Prints "call <cmd>" and "done <cmd> <ms>" on stderr for every call.
    bool log = false;
  };

  // Hands one call to the router on its event-loop thread (the host posts it).
  using Invoker = std::function<void(Call)>;
  // A handler answers one request; routes are matched by method and exact path.
  using Handler = std::function<HttpResponse(const http::Request&)>;

  LocalServer(Options options, Invoker invoke, std::shared_ptr<ScriptedDialogs> dialogs);
  // Stops the server. Connections still waiting for an answer finish on their
  // own; they keep what they need alive.
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Binds 127.0.0.1 and listens; the port in use, or the system's reason.
  std::expected<std::uint16_t, std::string> listen();
  // Accepts connections until stop(); each is served on a thread of its own.
  void serve();
  // Stops accepting and ends the event streams.
  void stop();

  // Sends an event to every open /events stream (the sink for Context::emit);
  // from any thread.
  void publish(std::string_view name, const JsonText& payload);

  // Adds a route before serve() starts.
  void add_route(std::string method, std::string path, Handler handler);

  // What one request gets, for every route but the event stream.
  HttpResponse respond(const http::Request& request);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velnomar::gui

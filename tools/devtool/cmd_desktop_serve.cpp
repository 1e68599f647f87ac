// velnomar-devtool desktop-serve --port N [--root <dir>] [--update-server <origin>]
//     [--update-ca <pem>] [--delay CMD=MS ...] [--fail CMD=TEXT ...] [--log]
//   Serves the desktop commands to a browser page on 127.0.0.1 (N = 0: a free
//   port) and prints "listening http://127.0.0.1:<port>/" once it accepts:
//   POST /invoke {"cmd","args"}, GET /events (the events as a stream), POST
//   /dialog-answers (the scripted dialog answers, as desktop-call's
//   --dialog-answers), POST /shell-event (the window's drag events), and the
//   compiled-in page (or the files under --root in its place) with the HTTP
//   shell in index.html. --delay holds a command's answer MS milliseconds,
//   --fail refuses it with TEXT, --log prints "call <cmd>" and "done <cmd>
//   <ms>" on stderr. Runs until killed.
#include <charconv>
#include <cstdio>
#include <thread>

#include "desktop_host.h"
#include "velnomar/gui/catalogue.h"
#include "velnomar/gui/event_loop.h"
#include "velnomar/gui/local_server.h"

namespace velnomar::devtool {
namespace {

constexpr const char* kDesktopServeName = "desktop-serve";

int run_desktop_serve(const Args& args) {
  UpdateOptions update;
  std::optional<std::uint16_t> port;
  std::optional<std::string> root;
  gui::LocalServer::Options options;
  for (std::size_t i = 0; i < args.size();) {
    const int taken = take_update_option(kDesktopServeName, args, i, update);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (args[i] == "--log") {
      options.log = true;
      ++i;
      continue;
    }
    const bool valued = args[i] == "--port" || args[i] == "--root" || args[i] == "--delay" || args[i] == "--fail";
    if (i + 1 >= args.size() || !valued) {
      return usage_error(kDesktopServeName, valued ? args[i] + " needs a value" : "unknown argument " + args[i]);
    }
    if (args[i] == "--delay" || args[i] == "--fail") {
      const std::string& v = args[i + 1];
      const std::size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return usage_error(kDesktopServeName, args[i] + " takes CMD=VALUE");
      const std::string cmd = v.substr(0, eq);
      if (args[i] == "--fail") {
        options.fail[cmd] = v.substr(eq + 1);
      } else if (const auto ms = parse_number<unsigned>(std::string_view(v).substr(eq + 1))) {
        options.delay_ms[cmd] = *ms;
      } else {
        return usage_error(kDesktopServeName, "--delay takes CMD=MS (milliseconds)");
      }
    } else if (args[i] == "--port") {
      const std::string& v = args[i + 1];
      std::uint16_t p = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), p);
      if (ec != std::errc() || end != v.data() + v.size()) return usage_error(kDesktopServeName, "--port takes 0 to 65535");
      port = p;
    } else {
      root = args[i + 1];
    }
    i += 2;
  }
  if (!port) return usage_error(kDesktopServeName, "--port is required");

  auto dialogs = std::make_shared<gui::ScriptedDialogs>();
  gui::EventLoop loop;
  gui::LocalServer* server_for_events = nullptr;
  gui::BlockingPool pool;
  gui::Context ctx = host_context(
      update, pool,
      [&](std::string_view name, const gui::JsonText& payload) {
        if (server_for_events != nullptr) server_for_events->publish(name, payload);
      },
      loop.poster(), dialogs->port());
  gui::Router router(std::move(ctx));
  gui::register_commands(router);

  options.port = *port;
  if (root) options.root = *root;
  gui::LocalServer server(
      options, [&](gui::Call call) { loop.post([&router, c = std::move(call)]() mutable { router.invoke(std::move(c)); }); },
      dialogs);
  server_for_events = &server;
  auto listening = server.listen();
  if (!listening) {
    std::fprintf(stderr, "velnomar-devtool desktop-serve: cannot listen on 127.0.0.1:%u: %s\n", unsigned(*port),
                 listening.error().c_str());
    return 1;
  }
  std::printf("listening http://127.0.0.1:%u/\n", unsigned(*listening));
  std::fflush(stdout);
  std::thread([&server] { server.serve(); }).detach();
  loop.run();
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("desktop-serve",
                         "--port N [--root <dir>] [--update-server <origin>] [--update-ca <pem>] [--delay CMD=MS] "
                         "[--fail CMD=TEXT] [--log]",
                         run_desktop_serve);

}  // namespace velnomar::devtool

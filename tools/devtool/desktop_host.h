// What desktop-call and desktop-serve share: the options that point the update
// check elsewhere, and the router's context for a host without a window (the
// account's settings, the system's browser through GIO, the events and dialogs
// handed to the caller).
#pragma once

#include <optional>
#include <string>

#include "devtool.h"
#include "velnomar/gui/router.h"

namespace velnomar::devtool {

struct UpdateOptions {
  std::optional<std::string> server;  // --update-server <origin>
  std::optional<std::string> ca;      // --update-ca <pem>
};

// Takes --update-server / --update-ca at args[i] (with its value) and advances
// i past them. 1 taken, 0 not one of them, -1 a missing value (a usage error
// has been printed for `command`).
int take_update_option(const char* command, const Args& args, std::size_t& i, UpdateOptions& out);

// The pool must outlive every task: declare it after what the ports capture,
// so that it is destroyed (and waits for the tasks) first.
gui::Context host_context(const UpdateOptions& update, gui::BlockingPool& pool, gui::EventSink emit,
                          gui::EventLoopPoster post, gui::DialogPort dialogs);

}  // namespace velnomar::devtool

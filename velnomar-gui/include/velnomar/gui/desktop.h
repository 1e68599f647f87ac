// The desktop program: start-up, its one window "main" with the page inside,
// and the ways out when the window cannot open.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sacd/base/cpu_check.h"
#include "sacd/desktop/identity.h"
#include "velnomar/gui/author.h"
#include "velnomar/gui/ports.h"
#include "velnomar/messages/messages.h"

namespace velnomar::gui {

// What the running program offers the one who started it (the test probe);
// everything on the event-loop thread unless said otherwise.
class DesktopHost {
 public:
  virtual ~DesktopHost() = default;
  // Runs a script in the page.
  virtual void run_script(const std::string& script) = 0;
  // The router's event sink (any thread).
  virtual EventSink event_sink() = 0;
  // Runs the function on the event-loop thread (any thread).
  virtual void post(std::function<void()> fn) = 0;
  // Closes the window "main"; the program then ends with 0.
  virtual void close() = 0;
};

// A close request during a build waits this long for its clean-up at most.
inline constexpr std::chrono::milliseconds kCloseWait{10'000};

// The program runs with none of these set; the test probe sets them.
struct DesktopOptions {
  // The processor's feature flags in place of the detected ones.
  std::optional<sacd::CpuFeatureSet> cpu_flags;
  // A script injected after the page's own scripts, and a script message
  // handler for it (none when the name is empty).
  std::string test_script;
  std::string test_handler;
  std::function<void(DesktopHost&, const std::string& message_json)> on_test_message;
  // Each time the page has loaded.
  std::function<void(DesktopHost&)> on_page_loaded;
  // Each time the window is asked to close, with the `author` calls it
  // waits for (0: it closes at once).
  std::function<void(DesktopHost&, std::size_t waits_for)> on_close_request;
  // The build's seams for every `author` run (none in the program).
  AuthorHooks author_hooks;
  // How long a window asked to close during a build waits for the cancelled
  // build to remove its temporaries before it closes all the same.
  std::chrono::milliseconds close_wait = kCloseWait;
};

// Identity, window and page of the program.
struct AppContext {
  std::string_view product_name = sacd::desktop::kProductName;
  std::string_view identifier = sacd::desktop::kAppIdentifier;
  std::string_view version = sacd::desktop::kAppVersion;
  std::string_view description = sacd::desktop::kAppDescription;
  std::string_view authors = sacd::desktop::kAppAuthor;
  std::string_view window_label = "main";
  std::string_view window_title = "velnomar";
  int width = 1100, height = 760;          // logical pixels
  int min_width = 900, min_height = 600;   // logical pixels
  std::string_view start_page;             // the app scheme's index.html
  std::size_t page_files = 0;              // embedded page files
};
AppContext generate_context();

// "The velnomar window did not open: {cause}. …" in the chosen language.
std::string start_error_message(messages::Lang lang, std::string_view cause);

// A modal error dialog titled "velnomar" with OK (standard error without a
// display); ends the process with 1 when it closes.
[[noreturn]] void fatal_message_box(const std::string& text);

// The program: processor check, application folder, window, event loop.
// Returns 0 when "main" closes; every failure before ends the process with 1.
int desktop_main(const DesktopOptions& options = {});

}  // namespace velnomar::gui

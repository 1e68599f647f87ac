// What the commands need of the world outside the router, each behind a small
// port that the host fills: the desktop program with its window toolkit, the
// developer tool with scripted stand-ins, tests with fakes. Commands reach the
// ports only through Context (router.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/gui/json_text.h"

namespace velnomar::gui {

// ---- Events ------------------------------------------------------------------------

// Pushes a named event with its JSON payload to the page ("author-progress",
// "channels-whole-progress"). Callable from any thread; events of one thread
// arrive in the order they were emitted.
using EventSink = std::function<void(std::string_view name, const JsonText& payload)>;

// ---- Event loop ---------------------------------------------------------------------

// Runs a function on the window's event-loop thread, later, in posting order.
// Callable from any thread. The router itself runs on that thread.
using EventLoopPoster = std::function<void(std::function<void()>)>;

// ---- File dialogs -------------------------------------------------------------------

enum class DialogKind : std::uint8_t { Folder, Open, OpenMany, Save };
// "folder", "open", "open-many", "save".
std::string_view dialog_kind_name(DialogKind kind);

struct DialogFilter {
  std::string label;
  std::vector<std::string> extensions;  // without the dot, e.g. "dff"
  bool operator==(const DialogFilter&) const = default;
};

// One native dialog as a command wants it.
struct DialogRequest {
  DialogKind kind = DialogKind::Open;
  std::optional<std::string> title;
  std::optional<DialogFilter> filter;
  std::optional<std::string> folder;  // the starting folder
  std::optional<std::string> name;    // the proposed file name (save dialogs)
  // A save dialog asks before it answers a file that is already there, except
  // where the answer writes nothing and the page asks before anything is
  // replaced (the disc image's: asked at Build, and never of an output the
  // build refuses). Not part of the request's JSON.
  bool asks_before_replacing = true;
  bool operator==(const DialogRequest&) const = default;
};

// {"kind":…,"title":…,"filter":{"label":…,"extensions":[…]},"folder":…,"name":…},
// each absent value null.
JsonText dialog_request_json(const DialogRequest& request);

// What the user picked: none when the dialog was cancelled; else the picked
// paths (one for a single pick; several only from an OpenMany dialog).
using DialogAnswer = std::optional<std::vector<std::string>>;

// Shows the dialog and waits until it closes. Called from a task thread, never
// from the event-loop thread (the dialog itself runs there).
using DialogPort = std::function<DialogAnswer(const DialogRequest&)>;

// ---- Links ------------------------------------------------------------------------

// Hands an http(s) link to the system's browser without waiting for it; none on
// success, else the system's error text (English).
using LinkOpener = std::function<std::optional<std::string>(const std::string& url)>;

// ---- Update check -----------------------------------------------------------------

struct UpdateOrigin {
  std::string origin;  // scheme://host[:port], no trailing slash; empty: the program's configured server
  std::optional<std::filesystem::path> extra_ca_file;  // one more trusted certificate (PEM), for tests
  std::chrono::milliseconds whole_request_limit{60'000};  // the longest a whole request may take
};

// ---- Window --------------------------------------------------------------------------

// Sizes and positions in physical pixels of the window toolkit.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct WorkArea {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const WorkArea&) const = default;
};

// The toolkit's error text of a failed query or change, passed on unchanged.
template <class T>
using WindowResult = std::expected<T, std::string>;

// One native window. Used on the event-loop thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual WindowResult<double> scale_factor() = 0;
  virtual WindowResult<PhysicalSize> inner_size() = 0;
  virtual WindowResult<PhysicalSize> outer_size() = 0;
  virtual WindowResult<PhysicalPosition> outer_position() = 0;
  virtual WindowResult<bool> is_maximized() = 0;
  virtual WindowResult<bool> is_minimized() = 0;
  // The work area of the monitor the window is on; none when there is no monitor.
  virtual WindowResult<std::optional<WorkArea>> current_monitor_work_area() = 0;
  virtual WindowResult<void> set_position(PhysicalPosition position) = 0;
  virtual WindowResult<void> set_inner_size(PhysicalSize size) = 0;
  // The inner size the window really takes when asked for `size`: a toolkit
  // that sizes windows in whole logical pixels can only make multiples of its
  // scale factor.
  virtual PhysicalSize realizable_inner_size(PhysicalSize size) { return size; }
};

// The program's windows by label ("main"); null when there is no such window.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual Window* window(std::string_view label) = 0;
};

}  // namespace velnomar::gui

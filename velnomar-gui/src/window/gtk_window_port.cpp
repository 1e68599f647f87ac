/*
 * Answers queries about one GtkWindow in physical pixels and turns physical positions and sizes
 * back into the application pixels GTK takes. Queries that read the GdkWindow go through shown(),
 * which gives the reason when there is none, and then multiply by scale(). The setters and
 * realizable_inner_size divide through logical(), so a value that is no multiple of the scale gets
 * rounded. They share window_: after forget() the queries and setters return an error.
 */
#include "gtk_window_port.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace velnomar::gui {
namespace {

constexpr const char* kNoWindow = "the window is closed";
constexpr const char* kNotShown = "the window is not shown";

// The product is taken in 64 bits, since int times int could overflow, and a negative length
// becomes 0 instead of wrapping to a huge unsigned number.
std::uint32_t physical(int logical, int scale) {
  const std::int64_t v = std::int64_t{logical} * scale;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Positions keep their sign: a window at -10, left of the origin, gives -20 at scale 2.
std::int32_t physical_position(int logical, int scale) {
  const std::int64_t v = std::int64_t{logical} * scale;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A physical length in GDK's application pixels, the nearest (halves up).
int logical(std::int64_t physical_length, int scale) {
  const std::int64_t s = std::max(scale, 1);
  // Integer division truncates toward zero, so each sign needs its own offset: at scale 2, 3 gives
  // (3 + 1) / 2 = 2 and -3 gives (-3 - 0) / 2 = -1.
  const std::int64_t v = (physical_length >= 0 ? physical_length + s / 2 : physical_length - (s - 1) / 2) / s;
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

Window* GtkWindowPort::window(std::string_view label) { return label == "main" && window_ != nullptr ? this : nullptr; }

int GtkWindowPort::scale() const { return window_ != nullptr ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1; }

WindowResult<GdkWindow*> GtkWindowPort::shown() const {
  if (window_ == nullptr) return std::unexpected(kNoWindow);
  // The widget has a GdkWindow only once it is realized; before that the error differs from the
  // one for a closed window.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk == nullptr) return std::unexpected(kNotShown);
  return gdk;
}

WindowResult<double> GtkWindowPort::scale_factor() {
  // Checked here because scale() answers 1 for a closed window; a window not yet realized is
  // accepted.
  if (window_ == nullptr) return std::unexpected(kNoWindow);
  return static_cast<double>(scale());
}

WindowResult<PhysicalSize> GtkWindowPort::inner_size() {
  auto gdk = shown();
  if (!gdk) return std::unexpected(gdk.error());
  const int s = scale();
  return PhysicalSize{physical(gdk_window_get_width(*gdk), s), physical(gdk_window_get_height(*gdk), s)};
}

// The outer rectangle (with the window manager's frame) in physical pixels.
WindowResult<std::pair<PhysicalPosition, PhysicalSize>> GtkWindowPort::frame() const {
  auto gdk = shown();
  if (!gdk) return std::unexpected(gdk.error());
  GdkRectangle r{};
  gdk_window_get_frame_extents(*gdk, &r);
  const int s = scale();
  return std::pair{PhysicalPosition{physical_position(r.x, s), physical_position(r.y, s)},
                   PhysicalSize{physical(r.width, s), physical(r.height, s)}};
}

WindowResult<PhysicalSize> GtkWindowPort::outer_size() {
  auto f = frame();
  if (!f) return std::unexpected(f.error());
  return f->second;
}

WindowResult<PhysicalPosition> GtkWindowPort::outer_position() {
  auto f = frame();
  if (!f) return std::unexpected(f.error());
  return f->first;
}

WindowResult<bool> GtkWindowPort::is_maximized() {
  auto gdk = shown();
  if (!gdk) return std::unexpected(gdk.error());
  return (gdk_window_get_state(*gdk) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

WindowResult<bool> GtkWindowPort::is_minimized() {
  auto gdk = shown();
  if (!gdk) return std::unexpected(gdk.error());
  return (gdk_window_get_state(*gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

WindowResult<std::optional<WorkArea>> GtkWindowPort::current_monitor_work_area() {
  auto gdk = shown();
  if (!gdk) return std::unexpected(gdk.error());
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(*gdk), *gdk);
  // No monitor is a successful answer without an area, not an error.
  if (monitor == nullptr) return std::optional<WorkArea>();
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int s = scale();
  return std::optional<WorkArea>(WorkArea{{physical_position(area.x, s), physical_position(area.y, s)},
                                          {physical(area.width, s), physical(area.height, s)}});
}

WindowResult<void> GtkWindowPort::set_position(PhysicalPosition position) {
  if (window_ == nullptr) return std::unexpected(kNoWindow);
  const int s = scale();
  gtk_window_move(window_, logical(position.x, s), logical(position.y, s));
  return {};
}

// Must round exactly as set_inner_size does, or the caller would expect a size that was not asked
// for. At scale 2, 1001 x 0 gives 501 x 1 application pixels and so 1002 x 2.
PhysicalSize GtkWindowPort::realizable_inner_size(PhysicalSize size) {
  const int s = scale();
  return PhysicalSize{physical(std::max(1, logical(size.width, s)), s), physical(std::max(1, logical(size.height, s)), s)};
}

WindowResult<void> GtkWindowPort::set_inner_size(PhysicalSize size) {
  if (window_ == nullptr) return std::unexpected(kNoWindow);
  const int s = scale();
  gtk_window_resize(window_, std::max(1, logical(size.width, s)), std::max(1, logical(size.height, s)));
  return {};
}

}  // namespace velnomar::gui

/*
 * Widens the window for the help panel or a long list, narrows it again when the panel closes, and
 * tells these changes from the user's own resizing. set_width records the size it is about to ask
 * for, and window_event_handler compares each resize event with it and with the last size seen. A
 * size that matches neither sets WINDOW_RESIZED_BY_USER, which stops fit_window_to_list.
 * setup_hook should run before the first resize event, so that the starting size is already known.
 */
#include "velnomar/gui/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace velnomar::gui {
namespace {

constexpr double kMinimumWidth = 900;  // the window's minimum inner width, logical pixels

// The work area's right edge, x + width, saturated.
std::int32_t right_edge(const WorkArea& area) { return sat_add(area.position.x, std::int64_t{area.size.width}); }

// Moves the window left so that a window `width` wide ends at the work area's
// right edge (but not past its left edge), when it would stick out.
WindowResult<void> keep_inside(Window& window, PhysicalPosition at, std::uint32_t width, const WorkArea& area) {
  const std::int32_t right = right_edge(area);
  // Added in 64 bits, so a far-off position plus a large width can't wrap around.
  if (std::int64_t{at.x} + width <= right) return {};
  // With a work area from 0 to 1920, a window at 1200 that is to be 900 wide would end at 2100, so
  // it moves to 1020. The max keeps its left edge in the area.
  const std::int32_t x = std::max(sat_add(right, -std::int64_t{width}), area.position.x);
  if (x == at.x) return {};
  return window.set_position(PhysicalPosition{x, at.y});
}

// Sets the inner width that makes the outer width `outer` (less the frame),
// remembering it as the program's own size: the size the window will really
// take, so that its resize event is not taken for the user's.
WindowResult<void> set_width(Window& window, std::uint32_t outer, PhysicalSize outer_now, PhysicalSize inner_now) {
  // The frame is the outer width less the inner one. With 920 outer and 900 inner it is 20, so an
  // outer width of 1220 asks for 1200 inside. The height stays as it is.
  const PhysicalSize size = window.realizable_inner_size(
      PhysicalSize{sat_sub(outer, sat_sub(outer_now.width, inner_now.width)), inner_now.height});
  // Stored before the size is set, because the resize event may arrive while set_inner_size is
  // still running.
  PROGRAM_SET_WINDOW_SIZE.exchange(pack_size(size));
  return window.set_inner_size(size);
}

}  // namespace

// The width goes into the upper 32 bits and the height into the lower, so one value holds both. A
// size of 0 by 0 packs to 0, which the event handler reads as no size recorded.
std::uint64_t pack_size(PhysicalSize size) { return (std::uint64_t{size.width} << 32) | size.height; }

void reset_window_geometry() {
  LAST_WINDOW_SIZE.exchange(0);
  WINDOW_RESIZED_BY_USER.exchange(false);
  PROGRAM_SET_WINDOW_SIZE.exchange(0);
  WIDENED_FOR_HELP.exchange(false);
}

// Converts logical pixels to physical ones. At scale 1.5, 100.25 becomes 150.375, which gives 150
// with Nearest and 151 with Up. NaN, negative and oversized results are caught before the cast,
// since casting a double that doesn't fit the integer type is undefined behaviour.
std::uint32_t to_px(double v, double scale, Rounding rounding) {
  double px = v * scale;
  px = rounding == Rounding::Up ? std::ceil(px) : std::round(px);
  if (std::isnan(px) || px <= 0) return 0;
  if (px >= 4'294'967'295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(px);
}

std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return b > a ? 0 : a - b; }

std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// The sum is taken in 64 bits and then clamped; offsets that began as 32-bit widths can't overflow
// it.
std::int32_t sat_add(std::int32_t a, std::int64_t b) {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

void setup_hook(WindowPort& windows) {
  Window* main = windows.window("main");
  if (main == nullptr) return;
  if (auto size = main->inner_size()) LAST_WINDOW_SIZE.exchange(pack_size(*size));
}

void window_event_handler(Window& window, const WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::Resized) return;
  // A state that can't be read counts as neither maximized nor minimized.
  const bool maximized = window.is_maximized().value_or(false);
  const bool minimized = window.is_minimized().value_or(false);
  // These sizes aren't stored either, so a window that returns to its earlier size still matches
  // the last one seen and isn't taken for a resize by the user.
  if (maximized || minimized) return;
  const std::uint64_t seen = pack_size(event.size);
  const std::uint64_t program = PROGRAM_SET_WINDOW_SIZE.load();
  const std::uint64_t last = LAST_WINDOW_SIZE.load();
  // Zero stands for no size recorded and is never compared. After the program asks for 1200 by
  // 800, an event with that size is its own, while 1180 by 800 counts as the user's.
  const bool own = (program != 0 && seen == program) || (last != 0 && seen == last);
  if (!own) WINDOW_RESIZED_BY_USER.exchange(true);
  LAST_WINDOW_SIZE.exchange(seen);
}

// Everything is read before anything is changed, so a failed query leaves the window and the flag
// as they were.
WindowResult<void> help_panel(Window& window, bool open, double panel) {
  const auto scale = window.scale_factor();
  if (!scale) return std::unexpected(scale.error());
  const std::uint32_t px = to_px(panel, *scale, Rounding::Nearest);
  const auto outer = window.outer_size();
  if (!outer) return std::unexpected(outer.error());
  const auto inner = window.inner_size();
  if (!inner) return std::unexpected(inner.error());
  const auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());

  if (open) {
    const auto at = window.outer_position();
    if (!at) return std::unexpected(at.error());
    const auto area = window.current_monitor_work_area();
    if (!area) return std::unexpected(area.error());
    // Clearing the flag here keeps a later close from narrowing a window that was never widened.
    if (!*area || *maximized) {
      WIDENED_FOR_HELP.exchange(false);
      return {};
    }
    const std::uint32_t width = sat_add(outer->width, px);
    // The panel gets its full width or nothing: 1700 plus 300 doesn't fit into 1920, so the window
    // stays at 1700.
    if (width > (*area)->size.width) {
      WIDENED_FOR_HELP.exchange(false);
      return {};
    }
    // Moved first, using the coming width, so that the window doesn't stick out on the right once
    // it grows. The flag is set only after both steps succeed.
    if (auto moved = keep_inside(window, *at, width, **area); !moved) return moved;
    if (auto set = set_width(window, width, *outer, *inner); !set) return set;
    WIDENED_FOR_HELP.exchange(true);
    return {};
  }

  // Read and cleared in one step, so closing twice narrows the window once.
  const bool was = WIDENED_FOR_HELP.exchange(false);
  if (!was || *maximized) return {};
  const double minimum = static_cast<double>(to_px(kMinimumWidth, *scale, Rounding::Nearest));
  const std::uint32_t narrowed = sat_sub(outer->width, px);
  // At scale 1, a width of 1000 less a panel of 300 gives 700, which is raised to 900. A minimum
  // below 1 comes from an unusable scale and is left out.
  const std::uint32_t width = !(minimum >= 1) ? narrowed : std::max(static_cast<std::uint32_t>(minimum), narrowed);
  return set_width(window, width, *outer, *inner);
}

// `need` is the width still missing, not the total, and is rounded up so that the list doesn't end
// up a fraction of a pixel short.
WindowResult<void> fit_window_to_list(Window& window, double need) {
  const auto scale = window.scale_factor();
  if (!scale) return std::unexpected(scale.error());
  const std::uint32_t px = to_px(need, *scale, Rounding::Up);
  const auto outer = window.outer_size();
  if (!outer) return std::unexpected(outer.error());
  const auto inner = window.inner_size();
  if (!inner) return std::unexpected(inner.error());
  const auto at = window.outer_position();
  if (!at) return std::unexpected(at.error());
  const auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  const auto area = window.current_monitor_work_area();
  if (!area) return std::unexpected(area.error());

  if (!*area) return {};
  // A size the user chose is kept until reset_window_geometry clears the flag.
  if (WINDOW_RESIZED_BY_USER.load() || *maximized || px == 0) return {};
  // Unlike the help panel, the list takes whatever room there is: 1700 plus 300 on a work area of
  // 1920 becomes 1920. A window already that wide is left alone, so this never narrows it.
  const std::uint32_t width = std::min(sat_add(outer->width, px), (*area)->size.width);
  if (width <= outer->width) return {};
  if (auto moved = keep_inside(window, *at, width, **area); !moved) return moved;
  return set_width(window, width, *outer, *inner);
}

void register_window_commands(Router& router) {
  // Both handlers copy this lambda and `settle`, because they run after this function has
  // returned.
  const auto on_window = [](const Context& ctx, const CallInfo& call) -> WindowResult<Window*> {
    if (ctx.windows == nullptr) return std::unexpected(std::string(kPortMissingText));
    Window* window = ctx.windows->window(call.window);
    if (window == nullptr) return std::unexpected("window not found");
    return window;
  };
  const auto settle = [](const WindowResult<void>& done) { return done ? reply_null() : fail(done.error()); };
  router.add("help_panel", {{"open", ArgType::Boolean}, {"panel", ArgType::Number}}, Runs::Inline,
             [=](Args& a, const Context& ctx, const CallInfo& call) -> CommandResult {
               auto window = on_window(ctx, call);
               if (!window) return fail(window.error());
               return settle(help_panel(**window, a.boolean("open"), a.number("panel")));
             });
  router.add("fit_window_to_list", {{"need", ArgType::Number}}, Runs::Inline,
             [=](Args& a, const Context& ctx, const CallInfo& call) -> CommandResult {
               auto window = on_window(ctx, call);
               if (!window) return fail(window.error());
               return settle(fit_window_to_list(**window, a.number("need")));
             });
}

}  // namespace velnomar::gui

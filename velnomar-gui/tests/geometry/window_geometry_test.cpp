/*
 * Drives the window-sizing commands against an in-memory window and checks the width, position and
 * flags they leave behind. A table of scenarios sets up a FakeWindow, runs opens, closes, fits and
 * user resizes in order, and compares the end state. The fake reports a new size to
 * window_event_handler before set_inner_size returns, so the handler must tell the program's sizes
 * from the user's while the command is still running. The remembered sizes and flags are globals
 * shared between tests, which is why they are reset around each scenario.
 */
#include "velnomar/gui/window_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace velnomar::gui {
namespace {

// A window whose outer size is its inner size plus a fixed frame; every change
// lands at once, as the toolkit's resize event would report it.
class FakeWindow : public Window {
 public:
  double scale = 1.0;
  PhysicalSize inner{1100, 760};
  std::uint32_t frame = 0;  // outer width less inner width
  PhysicalPosition at{0, 0};
  std::optional<WorkArea> area = WorkArea{{0, 0}, {1920, 1040}};
  bool maximized = false;
  std::optional<std::string> failing_set;  // set_inner_size fails with this text
  std::uint32_t granularity = 1;            // sizes the toolkit can make are multiples of this

  WindowResult<double> scale_factor() override { return scale; }
  WindowResult<PhysicalSize> inner_size() override { return inner; }
  // The height gains 30 pixels even when frame is 0, so a command that passed the outer height on
  // as the inner one would break the check for 760.
  WindowResult<PhysicalSize> outer_size() override { return PhysicalSize{inner.width + frame, inner.height + 30}; }
  WindowResult<PhysicalPosition> outer_position() override { return at; }
  WindowResult<bool> is_maximized() override { return maximized; }
  WindowResult<bool> is_minimized() override { return false; }
  WindowResult<std::optional<WorkArea>> current_monitor_work_area() override { return area; }
  WindowResult<void> set_position(PhysicalPosition p) override {
    at = p;
    return {};
  }
  // Rounds to the nearest multiple, halves upwards: with granularity 2, 2501 becomes (2501 + 1) /
  // 2 * 2 = 2502. With granularity 1 the size passes through unchanged.
  PhysicalSize realizable_inner_size(PhysicalSize s) override {
    const auto round = [&](std::uint32_t v) { return (v + granularity / 2) / granularity * granularity; };
    return PhysicalSize{round(s.width), round(s.height)};
  }
  // A failure returns before the size changes and before any event is sent. On success the rounded
  // size is stored first and then reported, so the handler sees the same size that inner_size
  // gives.
  WindowResult<void> set_inner_size(PhysicalSize s) override {
    if (failing_set) return std::unexpected(*failing_set);
    s = realizable_inner_size(s);
    inner = s;
    window_event_handler(*this, {WindowEvent::Kind::Resized, s});
    return {};
  }
};

struct Op {
  enum Kind { Open, Close, Fit, UserResize } kind;
  double value = 0;  // panel or need, logical; the new width for UserResize
};

// The widths and positions are physical pixels, while the panel and need values in ops are
// logical, so the scale must be applied between them. Rows are filled by position: a field
// inserted in the middle shifts the values after it.
struct Case {
  const char* name;
  double scale;
  std::uint32_t inner;  // physical inner width at the start; the height is 760
  std::uint32_t frame;
  std::int32_t x;
  std::optional<std::uint32_t> area_width;  // none: no monitor
  bool maximized;
  std::vector<Op> ops;
  std::uint32_t inner_width;  // afterwards
  std::int32_t x_after;
  bool widened;
  bool resized_by_user;
};

// GoogleTest finds this by its name and argument type, and prints the row's name in place of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Resetting on both sides keeps a scenario from inheriting flags from an earlier test and from
// passing its own on, even when an ASSERT ends it early.
class WindowGeometryTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { reset_window_geometry(); }
  void TearDown() override { reset_window_geometry(); }
};

TEST_P(WindowGeometryTest, CommandsChangeOnlyWhatTheyShould) {
  const Case& c = GetParam();
  FakeWindow w;
  w.scale = c.scale;
  w.frame = c.frame;
  w.inner = PhysicalSize{c.inner, 760};
  w.at = PhysicalPosition{c.x, 40};
  w.area = c.area_width ? std::optional<WorkArea>(WorkArea{{0, 0}, {*c.area_width, 1040}}) : std::nullopt;
  w.maximized = c.maximized;
  // Starts from a known size, not from the zero that a reset leaves; with nothing known, a first
  // resize event would count as the user's.
  LAST_WINDOW_SIZE.exchange(pack_size(w.inner));  // what the setup hook records
  for (const Op& op : c.ops) {
    switch (op.kind) {
      case Op::Open: ASSERT_TRUE(help_panel(w, true, op.value).has_value()); break;
      case Op::Close: ASSERT_TRUE(help_panel(w, false, op.value).has_value()); break;
      case Op::Fit: ASSERT_TRUE(fit_window_to_list(w, op.value).has_value()); break;
      case Op::UserResize:
        // The width is set directly, not through set_inner_size, so no command has announced it
        // and the handler must take the event for the user's.
        w.inner.width = static_cast<std::uint32_t>(op.value);
        window_event_handler(w, {WindowEvent::Kind::Resized, w.inner});
        break;
    }
  }
  EXPECT_EQ(w.inner.width, c.inner_width);
  EXPECT_EQ(w.at.x, c.x_after);
  EXPECT_EQ(w.at.y, 40);
  EXPECT_EQ(w.inner.height, 760u);
  EXPECT_EQ(WIDENED_FOR_HELP.load(), c.widened);
  EXPECT_EQ(WINDOW_RESIZED_BY_USER.load(), c.resized_by_user);
}

// Widths add up across the operations. In program_sizes_are_not_the_users, 1100 + 420 + 100 - 420
// + 30 gives 1230. In close_keeps_minimum the user's 1200 less 420 would be 780, so the width
// stops at 900. In fit_capped_at_work_area the 1920 of the work area less the 16-pixel frame
// leaves 1904, and the window moves from x 500 to 0. The names become test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowGeometryTest,
    ::testing::Values(
        // Scale 1.5, a 16-pixel frame: panel 420 is 630 px, the outer 1,116 grows to 1,746.
        Case{"help_fits_keeps_x", 1.5, 1100, 16, 100, 1920, false, {{Op::Open, 420}}, 1730, 100, true, false},
        Case{"help_sticks_out_moves_left", 1.5, 1100, 16, 300, 1920, false, {{Op::Open, 420}}, 1730, 174, true, false},
        Case{"help_too_wide_for_1700", 1.5, 1100, 16, 0, 1700, false, {{Op::Open, 420}, {Op::Close, 420}}, 1100, 0,
             false, false},
        Case{"help_then_close_restores", 1.0, 1100, 16, 100, 1920, false, {{Op::Open, 420}, {Op::Close, 420}}, 1100,
             100, false, false},
        Case{"close_without_open", 1.0, 1100, 0, 0, 1920, false, {{Op::Close, 420}}, 1100, 0, false, false},
        Case{"close_keeps_minimum", 1.0, 1100, 0, 0, 1920, false,
             {{Op::Open, 420}, {Op::UserResize, 1200}, {Op::Close, 420}}, 900, 0, false, true},
        Case{"maximized_help_changes_nothing", 1.0, 1100, 0, 0, 1920, true, {{Op::Open, 420}, {Op::Close, 420}}, 1100,
             0, false, false},
        Case{"maximized_fit_changes_nothing", 1.0, 1100, 0, 0, 1920, true, {{Op::Fit, 150}}, 1100, 0, false, false},
        Case{"no_monitor", 1.0, 1100, 0, 0, std::nullopt, false, {{Op::Open, 420}, {Op::Fit, 150}}, 1100, 0, false,
             false},
        Case{"fit_rounds_up", 1.0, 1100, 0, 0, 1920, false, {{Op::Fit, 2.2}}, 1103, 0, false, false},
        Case{"fit_at_scale_2", 2.0, 2200, 0, 0, 3840, false, {{Op::Fit, 150.2}}, 2501, 0, false, false},
        Case{"fit_capped_at_work_area", 1.0, 1100, 16, 500, 1920, false, {{Op::Fit, 5000}}, 1904, 0, false, false},
        Case{"fit_zero_or_below", 1.0, 1100, 0, 0, 1920, false, {{Op::Fit, 0}, {Op::Fit, -50}, {Op::Fit, NAN}}, 1100, 0,
             false, false},
        Case{"fit_after_user_resize", 1.0, 1100, 0, 0, 1920, false,
             {{Op::UserResize, 1000}, {Op::Fit, 150}, {Op::Fit, 20}}, 1000, 0, false, true},
        Case{"program_sizes_are_not_the_users", 1.0, 1100, 0, 0, 1920, false,
             {{Op::Open, 420}, {Op::Fit, 100}, {Op::Close, 420}, {Op::Fit, 30}}, 1230, 0, false, false},
        Case{"fit_does_not_touch_help_flag", 1.0, 1100, 0, 0, 1920, false, {{Op::Open, 420}, {Op::Fit, 100}}, 1620, 0,
             true, false}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Conversion must give a usable pixel count for any double: negative and NaN inputs become 0, and
// values too large stop at the 32-bit maximum instead of wrapping.
TEST(WindowGeometry, ToPxRoundsAndSaturates) {
  struct Row {
    double v, scale;
    Rounding rounding;
    std::uint32_t px;
  };
  // The rounding mode matters at 2.2, which goes up to 3, and at 150.2 x 2 = 300.4, which goes up
  // to 301. A NaN scale gives 0 just as a NaN value does.
  const std::vector<Row> rows = {
      {420, 1.5, Rounding::Nearest, 630}, {0.5, 1, Rounding::Nearest, 1},   {2.2, 1, Rounding::Up, 3},
      {150.2, 2, Rounding::Up, 301},      {-3, 1, Rounding::Up, 0},        {NAN, 1, Rounding::Nearest, 0},
      {1e12, 1, Rounding::Nearest, 4'294'967'295u}, {std::numeric_limits<double>::infinity(), 1, Rounding::Up, 4'294'967'295u},
      {900, NAN, Rounding::Nearest, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(to_px(r.v, r.scale, r.rounding), r.px) << r.v << " x " << r.scale;
  EXPECT_EQ(sat_sub(3u, 5u), 0u);
  // The sum would be 4,294,968,000, which is 705 past the largest 32-bit value; a wrapped result
  // would be a tiny width.
  EXPECT_EQ(sat_add(4'294'967'000u, 1000u), 4'294'967'295u);
  EXPECT_EQ(sat_add(std::int32_t{-2'147'483'000}, std::int64_t{-4'000'000'000}), std::numeric_limits<std::int32_t>::min());
}

// A toolkit that makes even widths only at scale 2: the width it really
// takes is the program's, so fitting goes on working afterwards.
TEST(WindowGeometry, TheSizeTheToolkitCanMakeIsRememberedAsTheProgramsOwn) {
  reset_window_geometry();
  FakeWindow w;
  w.scale = 2;
  w.granularity = 2;
  w.inner = {2200, 1520};
  w.area = WorkArea{{0, 0}, {3840, 2080}};
  LAST_WINDOW_SIZE.exchange(pack_size(w.inner));
  // The need is 150.2 x 2 = 300.4, rounded up to 301, so 2501 is asked for and the toolkit makes
  // 2502. If 2501 were remembered, the event for 2502 would look like a user resize and stop later
  // fits.
  ASSERT_TRUE(fit_window_to_list(w, 150.2).has_value());
  EXPECT_EQ(w.inner.width, 2502u);
  EXPECT_FALSE(WINDOW_RESIZED_BY_USER.load());
  // Fitting adds to the width really taken: 2502 + 10 x 2 = 2522.
  ASSERT_TRUE(fit_window_to_list(w, 10).has_value());
  EXPECT_EQ(w.inner.width, 2522u);
  reset_window_geometry();
}

// Covers the handler alone, without a command, with a reset between the parts so that the first
// part's user flag cannot hide a wrong result in the next.
TEST(WindowGeometry, UserResizeRules) {
  reset_window_geometry();
  FakeWindow w;
  // With nothing known yet, the first resize counts as the user's.
  window_event_handler(w, {WindowEvent::Kind::Resized, {1100, 760}});
  EXPECT_TRUE(WINDOW_RESIZED_BY_USER.load());
  reset_window_geometry();
  // Other events and resizes of a maximized window change nothing.
  window_event_handler(w, {WindowEvent::Kind::Other, {1, 1}});
  w.maximized = true;
  window_event_handler(w, {WindowEvent::Kind::Resized, {1920, 1040}});
  EXPECT_FALSE(WINDOW_RESIZED_BY_USER.load());
  // The size must stay unknown as well: remembering the maximized 1920 x 1040 would distort the
  // comparison for a later resize.
  EXPECT_EQ(LAST_WINDOW_SIZE.load(), 0u);
  reset_window_geometry();
}

TEST(WindowGeometry, AFailedChangeIsTheCommandsErrorAndEarlierStepsStay) {
  reset_window_geometry();
  FakeWindow w;
  // From x 1000 the widened window, 1100 + 420 = 1520, would end at 2520, past the 1920 of the
  // work area, so the command has to move it before resizing.
  w.at = {1000, 0};
  w.failing_set = "the window is gone";
  const auto done = help_panel(w, true, 420);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "the window is gone");
  EXPECT_EQ(w.at.x, 1920 - 1520);  // moved before the size failed
  // The wanted size is recorded before the window is asked to take it, because the resize event
  // can arrive during that call. It therefore stays recorded when the call fails.
  EXPECT_EQ(PROGRAM_SET_WINDOW_SIZE.load(), pack_size({1520, 760}));
  // The flag is set only once the widening has succeeded; otherwise a later close would take off
  // 420 pixels that were never added.
  EXPECT_FALSE(WIDENED_FOR_HELP.load());
  reset_window_geometry();
}

}  // namespace
}  // namespace velnomar::gui

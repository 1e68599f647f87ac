// The width of the window "main" as the page asks for it: widened for the help
// panel and back, widened when a list wants more room, and left alone once the
// user has resized the window by hand.
//
// Every size and position is in physical pixels of the window toolkit; the page
// speaks in logical (CSS) pixels, which are multiplied by the window's scale
// factor. Only the width and, when the window would stick out on the right,
// the horizontal position change; the height never does.
//
// All of it runs on the event-loop thread; the four values are atomics only
// because they live for the whole process.
#pragma once

#include <atomic>
#include <cstdint>

#include "velnomar/gui/ports.h"
#include "velnomar/gui/router.h"

namespace velnomar::gui {

// An inner size packed into one word: width in the high 32 bits, height in the
// low; 0 means "not known".
std::uint64_t pack_size(PhysicalSize size);

// The last inner size of "main" that was seen.
inline std::atomic<std::uint64_t> LAST_WINDOW_SIZE{0};
// Set when a resize shows a size the program did not ask for; never cleared.
inline std::atomic<bool> WINDOW_RESIZED_BY_USER{false};
// The inner size the program itself last asked for.
inline std::atomic<std::uint64_t> PROGRAM_SET_WINDOW_SIZE{0};
// The window was widened for the help panel and not narrowed since.
inline std::atomic<bool> WIDENED_FOR_HELP{false};

// Puts the four values back to their start (tests).
void reset_window_geometry();

enum class Rounding : std::uint8_t { Nearest, Up };

// A logical length in physical pixels: v * scale, rounded (halves away from
// zero, or up), then as an unsigned 32-bit number: NaN and negatives give 0,
// values past 4,294,967,295 give that.
std::uint32_t to_px(double v, double scale, Rounding rounding);

// Saturating arithmetic of sizes (unsigned 32-bit) and positions (signed
// 32-bit; b is a size or a negated size, well inside 64 bits).
std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b);
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b);
std::int32_t sat_add(std::int32_t a, std::int64_t b);

// Once at start: records the window's inner size, when it can be read.
void setup_hook(WindowPort& windows);

// For every event of the window; acts on resizes only (the new inner size).
struct WindowEvent {
  enum class Kind : std::uint8_t { Resized, Other } kind = Kind::Other;
  PhysicalSize size;
};
void window_event_handler(Window& window, const WindowEvent& event);

// The two commands; an error is the toolkit's text of the query or change that
// failed (what was already changed stays changed).
WindowResult<void> help_panel(Window& window, bool open, double panel);
WindowResult<void> fit_window_to_list(Window& window, double need);

// Registers help_panel {open, panel} and fit_window_to_list {need}: inline,
// on the calling window of the context's window port.
void register_window_commands(Router& router);

}  // namespace velnomar::gui

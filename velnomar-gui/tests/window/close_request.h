// A close request as a window manager sends it, kept apart from the tests:
// Xlib's headers define macros (None, True, Bool, Status) that clash with
// ordinary names.
#pragma once

#include <string>

namespace velnomar::gui::test {

// Sends the window `id` (decimal or 0x-hex, as xdotool prints it) on the X
// display the WM_PROTOCOLS message WM_DELETE_WINDOW, the one a window
// manager sends when its close button is pressed. False when the display
// cannot be opened or the message cannot be sent.
bool request_close(const std::string& display, const std::string& id);

}  // namespace velnomar::gui::test

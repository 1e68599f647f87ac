// The system's browser through GIO: the link goes to the default handler of its
// scheme (the desktop's x-scheme-handler/https entry) as one argument.
#pragma once

#include <optional>
#include <string>

#include "velnomar/gui/ports.h"

namespace velnomar::gui {

// None when the handler was started; else GIO's error text.
std::optional<std::string> open_link_with_gio(const std::string& url);
LinkOpener gio_link_opener();

}  // namespace velnomar::gui

#include "velnomar/gui/gio_link.h"

#include <gio/gio.h>

namespace velnomar::gui {

std::optional<std::string> open_link_with_gio(const std::string& url) {
  GError* error = nullptr;
  // One argument, handed to the desktop's default handler of the scheme: no
  // shell sees the link, and the handler is not waited for.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error != nullptr && error->message != nullptr ? error->message : "the link could not be opened";
  if (error != nullptr) g_error_free(error);
  return text;
}

LinkOpener gio_link_opener() { return open_link_with_gio; }

}  // namespace velnomar::gui

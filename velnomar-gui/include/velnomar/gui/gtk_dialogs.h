// The file dialogs on Linux: GTK's native file chooser, built and shown on the
// GTK event-loop thread (the thread that runs the default main context).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/gui/dialogs.h"

namespace velnomar::gui {

// The glob pattern "*.<extension>" matching each letter in either case
// ("dff" -> "*.[dD][fF][fF]"); glob characters in the extension are escaped.
std::string any_case_pattern(std::string_view extension);

// The chooser for a request, not yet shown: action by kind, title, one filter,
// starting folder (the home folder when the request names none), proposed name;
// save dialogs confirm an overwrite, "open-many" selects several. The caller
// owns the returned reference.
GtkFileChooserNative* new_native_chooser(const DialogRequest& request, GtkWindow* parent);

// The local paths of the files in the given order; items without a local path
// and paths that are no valid UTF-8 (they cannot travel as JSON text) are dropped.
std::vector<std::string> local_paths(GSList* files);

// Gives the window the dialogs belong to when one opens (null for none).
using DialogOwner = std::function<GtkWindow*()>;

// Shows the request as a native chooser on the event-loop thread (at once when
// called there, else queued to it) and calls `done` there, once, when it closes.
void show_native_dialog(DialogRequest request, DialogOwner owner, std::function<void(DialogAnswer)> done);

// The dialog port of the desktop program: a task thread's request is shown by
// show_native_dialog and the thread waits until the chooser closes.
DialogPort gtk_dialog_port(DialogOwner owner = {});

}  // namespace velnomar::gui

/*
 * Shows a DialogRequest in GTK's native file chooser and passes the picked paths to a callback.
 * show_native_dialog hands a heap-allocated PendingDialog to the main context, where show_pending
 * opens the chooser and on_response later collects the answer and frees the record.
 * gtk_dialog_port makes this a blocking call by waiting on a future. It must be called off the
 * main thread, because there the wait would stop the very loop that has to deliver the response.
 */
#include <cctype>
#include <future>
#include <memory>
#include <utility>

#include "sacd/base/utf8.h"
#include "velnomar/gui/gtk_dialogs.h"

namespace velnomar::gui {
namespace {

GtkFileChooserAction action_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::Folder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::Save: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case DialogKind::Open:
    case DialogKind::OpenMany: return GTK_FILE_CHOOSER_ACTION_OPEN;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// One dialog on its way: what to show, and whom to tell.
struct PendingDialog {
  DialogRequest request;
  DialogOwner owner;
  std::function<void(DialogAnswer)> done;
};

// Takes the record back into a unique_ptr, so it is freed whatever the response. A response other
// than ACCEPT leaves the pick without a value, which tells a dismissed dialog from an accepted one
// with no usable path.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  DialogAnswer pick;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The caller owns both the list and the files in it, hence the full free once the paths are
    // copied.
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    pick = local_paths(files);
    g_slist_free_full(files, g_object_unref);
  }
  // Drops the reference that new_native_chooser returned.
  g_object_unref(dialog);
  pending->done(std::move(pick));
}

gboolean show_pending(gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // The owner is looked up here, when the dialog is about to open, and not when it was requested.
  GtkWindow* owner = pending->owner ? pending->owner() : nullptr;
  GtkFileChooserNative* chooser = new_native_chooser(pending->request, owner);
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return G_SOURCE_REMOVE;
}

}  // namespace

// Spells out both cases of each letter, since GTK's patterns are case-sensitive: "dff" becomes
// "*.[dD][fF][fF]" and also finds FILE.DFF.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    // The 0x80 limit keeps the bytes of a multi-byte UTF-8 character whole, even if the locale
    // calls one of them a letter.
    if (std::isalpha(u) && u < 0x80) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// The caller owns the returned chooser. It is modal only when there is a parent to block.
GtkFileChooserNative* new_native_chooser(const DialogRequest& request, GtkWindow* parent) {
  const GtkFileChooserAction action = action_of(request.kind);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : nullptr, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), parent != nullptr);
  gtk_file_chooser_set_select_multiple(chooser, request.kind == DialogKind::OpenMany);
  // The page saves a project over an existing file only after the person said
  // so here; the image's path is asked about before the build.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser,
                                                 request.kind == DialogKind::Save && request.asks_before_replacing);
  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter->label.c_str());
    for (const auto& extension : request.filter->extensions) {
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    gtk_file_chooser_set_filter(chooser, filter);
  }
  // Without a folder of its own GTK opens in "Recent", where a path typed
  // into the location bar and Enter choose nothing and Open stays grey until
  // a place is clicked; the home folder is a place where both work.
  gtk_file_chooser_set_current_folder(chooser, request.folder ? request.folder->c_str() : g_get_home_dir());
  // GTK takes a suggested name only in its saving modes.
  if (request.name && action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_current_name(chooser, request.name->c_str());
  }
  return native;
}

// Leaves out files without a local path, such as some remote ones, and names that aren't valid
// UTF-8, which JSON text can't carry. The list may thus come back empty after an accepted dialog.
// The files still belong to the caller.
std::vector<std::string> local_paths(GSList* files) {
  std::vector<std::string> paths;
  for (GSList* item = files; item != nullptr; item = item->next) {
    char* path = g_file_get_path(G_FILE(item->data));
    if (path == nullptr) continue;
    std::string text(path);
    g_free(path);
    if (sacd::is_valid_utf8(text)) paths.push_back(std::move(text));
  }
  return paths;
}

void show_native_dialog(DialogRequest request, DialogOwner owner, std::function<void(DialogAnswer)> done) {
  // From here on the record belongs to the callbacks and mustn't be touched after the invoke,
  // which runs show_pending at once if this thread owns the main context.
  auto* pending = new PendingDialog{std::move(request), std::move(owner), std::move(done)};
  g_main_context_invoke(nullptr, &show_pending, pending);
}

DialogPort gtk_dialog_port(DialogOwner owner) {
  return [owner = std::move(owner)](const DialogRequest& request) {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto answer = std::make_shared<std::promise<DialogAnswer>>();
    std::future<DialogAnswer> closed = answer->get_future();
    show_native_dialog(request, owner, [answer](DialogAnswer a) { answer->set_value(std::move(a)); });
    return closed.get();
  };
}

}  // namespace velnomar::gui

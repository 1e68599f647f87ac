/*
 * Turns the update-check options into overrides on a router context that has no windows and takes
 * its event, posting and dialog ports from the caller.
 */
#include "desktop_host.h"

#include "velnomar/gui/gio_link.h"

namespace velnomar::devtool {

int take_update_option(const char* command, const Args& args, std::size_t& i, UpdateOptions& out) {
  const std::string& word = args[i];
  // A repeated option overwrites its earlier value.
  std::optional<std::string>* slot = word == "--update-server" ? &out.server : word == "--update-ca" ? &out.ca : nullptr;
  if (slot == nullptr) return 0;
  // With three words and i at 2, the value is missing and i stays put.
  if (i + 1 >= args.size()) {
    usage_error(command, word + " needs a value");
    return -1;
  }
  *slot = args[i + 1];
  i += 2;
  return 1;
}

gui::Context host_context(const UpdateOptions& update, gui::BlockingPool& pool, gui::EventSink emit,
                          gui::EventLoopPoster post, gui::DialogPort dialogs) {
  gui::Context ctx;
  ctx.emit = std::move(emit);
  ctx.post = std::move(post);
  ctx.pool = &pool;
  ctx.dialogs = std::move(dialogs);
  ctx.open_link = gui::gio_link_opener();
  // Unset options leave the context's defaults.
  if (update.server) ctx.update.origin = *update.server;
  if (update.ca) ctx.update.extra_ca_file = *update.ca;
  ctx.windows = nullptr;
  ctx.settings_dir = gui::system_settings_dir();
  return ctx;
}

}  // namespace velnomar::devtool

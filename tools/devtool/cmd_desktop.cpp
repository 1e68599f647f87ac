// velnomar-devtool name-mask <mask> [token=value ...]
//   Prints the file name the mask gives; tokens are named without their % signs.
// velnomar-devtool name-sanitize <text>
//   Prints the text as a safe file-name component.
// velnomar-devtool version-triple <text>
//   Prints "major minor patch", or "none".
// velnomar-devtool settings-dir
//   Prints the settings folder, or "none" when the account has no place for it.
// velnomar-devtool app-folder
//   Prints the desktop program's application folder (not created).
// velnomar-devtool write-atomic <target> <source>
//   Writes the source file's bytes to the target through the crash-safe write;
//   on failure prints the system's reason on standard error and exits 1.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "sacd/desktop/app_folder.h"
#include "sacd/desktop/atomic_write.h"
#include "sacd/desktop/names.h"
#include "sacd/desktop/version.h"

namespace velnomar::devtool {
namespace {

namespace desk = sacd::desktop;

int run_name_mask(const Args& args) {
  if (args.empty()) return usage_error("name-mask", "expected a mask");
  desk::MaskValues values;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto eq = args[i].find('=');
    if (eq == std::string::npos) return usage_error("name-mask", "expected token=value, got " + args[i]);
    if (!values.set("%" + args[i].substr(0, eq) + "%", args[i].substr(eq + 1)))
      return usage_error("name-mask", "unknown token " + args[i].substr(0, eq));
  }
  std::printf("%s\n", desk::render_mask(args[0], values).c_str());
  return 0;
}

int run_name_sanitize(const Args& args) {
  if (args.size() != 1) return usage_error("name-sanitize", "expected one text");
  std::printf("%s\n", desk::sanitize_file_name(args[0]).c_str());
  return 0;
}

int run_version_triple(const Args& args) {
  if (args.size() != 1) return usage_error("version-triple", "expected one text");
  if (auto v = desk::parse_version_triple(args[0]))
    std::printf("%u %u %u\n", v->major, v->minor, v->patch);
  else
    std::printf("none\n");
  return 0;
}

int run_settings_dir(const Args& args) {
  if (!args.empty()) return usage_error("settings-dir", "takes no arguments");
  auto dir = desk::settings_dir();
  std::printf("%s\n", dir ? dir->c_str() : "none");
  return 0;
}

int run_app_folder(const Args& args) {
  if (!args.empty()) return usage_error("app-folder", "takes no arguments");
  std::printf("%s\n", desk::app_dir().c_str());
  return 0;
}

int run_write_atomic(const Args& args) {
  if (args.size() != 2) return usage_error("write-atomic", "expected <target> <source>");
  std::string bytes;
  if (!read_file(args[1], bytes)) return 1;
  auto r = desk::write_file_atomic(
      args[0], {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", r.error().path.c_str(), r.error().system_text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("name-mask", "<mask> [token=value ...]", run_name_mask);
VELNOMAR_DEVTOOL_COMMAND("name-sanitize", "<text>", run_name_sanitize);
VELNOMAR_DEVTOOL_COMMAND("version-triple", "<text>", run_version_triple);
VELNOMAR_DEVTOOL_COMMAND("settings-dir", "", run_settings_dir);
VELNOMAR_DEVTOOL_COMMAND("app-folder", "", run_app_folder);
VELNOMAR_DEVTOOL_COMMAND("write-atomic", "<target> <source>", run_write_atomic);

}  // namespace velnomar::devtool

// velnomar-devtool message <CATALOGUE> <code> <en|ru> [name=value ...]
// Prints the template of one catalogue code filled with the given arguments,
// followed by a line feed.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "devtool.h"
#include "velnomar/messages/messages.h"

namespace velnomar::devtool {
namespace {

namespace msg = velnomar::messages;

int run_message(const Args& args) {
  constexpr std::string_view kName = "message";
  if (args.size() < 3) return usage_error(kName, "expected a catalogue, a code and a language");
  const auto catalogue = msg::parse_catalogue(args[0]);
  if (!catalogue) {
    return usage_error(kName, "unknown catalogue " + args[0] +
                                  " (BUILD_TEXTS, AUDIO_READ_TEXTS, FIELD_LABELS, DESKTOP_TEXTS, SUMMARY_TEXTS, CHANNEL_TEXTS)");
  }
  std::size_t code = 0;
  const std::string& code_text = args[1];
  const auto [end, ec] = std::from_chars(code_text.data(), code_text.data() + code_text.size(), code);
  if (ec != std::errc() || end != code_text.data() + code_text.size() || code >= msg::catalogue_size(*catalogue)) {
    return usage_error(kName, "code " + code_text + " is not in " + args[0] + " (0-" +
                                  std::to_string(msg::catalogue_size(*catalogue) - 1) + ")");
  }
  const auto lang = msg::parse_lang(args[2]);
  if (!lang) return usage_error(kName, "language must be en or ru");
  std::vector<msg::MessageArg> margs;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::size_t eq = args[i].find('=');
    if (eq == std::string::npos) return usage_error(kName, "argument " + args[i] + " is not name=value");
    margs.push_back({args[i].substr(0, eq), args[i].substr(eq + 1)});
  }
  const std::string text = msg::expand_template(msg::catalogue_text(*catalogue, *lang, code), margs);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("message", "<CATALOGUE> <code> <en|ru> [name=value ...]", run_message);

}  // namespace velnomar::devtool

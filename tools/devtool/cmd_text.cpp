// text-encode / text-check: disc text in a character set.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "sacd/base/bytes.h"
#include "sacd/base/utf8.h"
#include "sacd/text/charset.h"
#include "sacd/text/disc_text.h"

namespace velnomar::devtool {
namespace {

std::optional<sacd::CharacterSet> charset_arg(const char* cmd, const Args& args, int& exit_code) {
  if (args.size() != 2) {
    exit_code = usage_error(cmd, "expected a character set and a text");
    return std::nullopt;
  }
  auto cs = sacd::charset_from_name(args[0]);
  if (!cs) exit_code = usage_error(cmd, "unknown character set " + args[0]);
  return cs;
}

// Prints the encoded bytes (no terminator) as hex pairs; exit 1 with the
// refusal on standard error.
int text_encode(const Args& args) {
  int code = 0;
  auto cs = charset_arg("text-encode", args, code);
  if (!cs) return code;
  auto bytes = sacd::encode_text_charset(*cs, args[1], "text");
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().text().c_str());
    return 1;
  }
  std::printf("%s\n", sacd::hex_pairs(*bytes).c_str());
  return 0;
}

// Prints each character the set cannot hold, one per line.
int text_check(const Args& args) {
  int code = 0;
  auto cs = charset_arg("text-check", args, code);
  if (!cs) return code;
  for (char32_t c : sacd::find_unencodable_chars(*cs, args[1])) std::printf("%s\n", sacd::to_utf8(c).c_str());
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("text-encode", "<CharacterSet> <text>", text_encode);
VELNOMAR_DEVTOOL_COMMAND("text-check", "<CharacterSet> <text>", text_check);

}  // namespace velnomar::devtool

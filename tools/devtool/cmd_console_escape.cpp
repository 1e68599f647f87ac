// velnomar-devtool console-escape [--chunk N]
// Feeds standard input to the console's terminal-safe writer in writes of N
// bytes (default: all of it in one write), flushes, and leaves the result on
// standard output. The output must not depend on N.
#include <charconv>
#include <cstdio>
#include <string>

#include "devtool.h"
#include "velnomar/cli/console.h"

namespace velnomar::devtool {
namespace {

int run_console_escape(const Args& args) {
  constexpr std::string_view kName = "console-escape";
  std::size_t chunk = 0;  // 0: one write
  if (args.size() == 2 && args[0] == "--chunk") {
    const auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), chunk);
    if (ec != std::errc() || end != args[1].data() + args[1].size() || chunk == 0)
      return usage_error(kName, "--chunk takes a byte count of at least 1");
  } else if (!args.empty()) {
    return usage_error(kName, "the only option is --chunk N");
  }
  std::string input;
  char buf[65536];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, stdin)) > 0;) input.append(buf, got);

  cli::ConsoleWriter writer(stdout);
  const std::string_view all = input;
  const std::size_t step = chunk == 0 ? all.size() : chunk;
  for (std::size_t at = 0; at < all.size(); at += step) {
    if (auto w = writer.write(all.substr(at, step)); !w) {
      std::fprintf(stderr, "%s\n", w.error().text().c_str());
      return 1;
    }
  }
  if (auto f = writer.flush(); !f) {
    std::fprintf(stderr, "%s\n", f.error().text().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("console-escape", "[--chunk N]", run_console_escape);

}  // namespace velnomar::devtool

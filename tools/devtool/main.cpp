/*
 * Keeps a table of subcommands and runs the one named by the first argument. Static initializers
 * fill the table before main looks a command up, and the command's return value becomes the exit
 * code. Path, file and usage-error helpers serve the commands.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "devtool.h"
#include "sacd/base/cpu_check.h"

namespace velnomar::devtool {
namespace {

// A function-local static is built on first use, so registration works whatever order the command
// files initialize in. std::less<> lets a string_view be looked up directly.
std::map<std::string, Command, std::less<>>& registry() {
  static std::map<std::string, Command, std::less<>> r;
  return r;
}

int print_usage(std::FILE* to) {
  std::fputs("usage: velnomar-devtool <command> [arguments]\n\ncommands:\n", to);
  for (const auto& [name, c] : registry()) std::fprintf(to, "  %s %s\n", c.name, c.usage);
  return to == stdout ? 0 : 2;
}

}  // namespace

bool register_command(const Command& c) {
  // emplace keeps the first entry when a name is registered twice.
  registry().emplace(c.name, c);
  return true;
}

int usage_error(std::string_view name, std::string_view message) {
  std::fprintf(stderr, "velnomar-devtool %.*s: %.*s\n", int(name.size()), name.data(), int(message.size()),
               message.data());
  auto it = registry().find(name);
  if (it != registry().end()) std::fprintf(stderr, "usage: velnomar-devtool %s %s\n", it->second.name, it->second.usage);
  return 2;
}

std::string folder_of(const std::string& path) {
  // "a/b" gives "a"; "/b" has its slash at 0 and gives "/".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so the test below also sees late write errors.
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::ostringstream ss;
  // An empty file sets only the failbit of ss, so it still succeeds with an empty string.
  ss << in.rdbuf();
  out = std::move(ss).str();
  return true;
}

}  // namespace velnomar::devtool

int main(int argc, char** argv) {
  using namespace velnomar::devtool;
  // The codec's hot code needs SSE4.2 and POPCNT: check before anything can run it.
  if (int rc = sacd::run_cpu_check("velnomar-devtool", sacd::CpuMessageOutput::StandardError); rc != 0) return rc;
  if (argc < 2) return print_usage(stderr);
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return print_usage(stdout);
  auto it = registry().find(name);
  if (it == registry().end()) {
    std::fprintf(stderr, "velnomar-devtool: unknown command %s\n", name.c_str());
    return print_usage(stderr);
  }
  Args args(argv + 2, argv + argc);
  return it->second.run(args);
}

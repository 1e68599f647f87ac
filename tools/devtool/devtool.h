// velnomar-devtool: the project's own command-line window onto the library, for
// tests and outside checks. Each subcommand lives in its own cmd_*.cpp file and
// registers itself with VELNOMAR_DEVTOOL_COMMAND; output formats are stable.
#pragma once

#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::devtool {

using Args = std::vector<std::string>;  // the words after the subcommand's name

struct Command {
  const char* name;
  const char* usage;  // one line: arguments after the name
  int (*run)(const Args& args);
};

bool register_command(const Command& c);

// Prints "velnomar-devtool <name>: <message>" to standard error and returns 2,
// the exit code of a wrong command line.
int usage_error(std::string_view name, std::string_view message);

// The folder part of a path: "." when it has none, "/" for a file in the root.
std::string folder_of(const std::string& path);

// The whole text as a number of type T (decimal digits, no sign for unsigned
// types, no blanks); none when anything is left over or the value does not fit.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Writes all bytes to a path (replacing it); false and a message on stderr on failure.
bool write_file(const std::string& path, std::string_view bytes);
bool read_file(const std::string& path, std::string& out);

// The project of a project file; none after its refusal (in `lang`) on standard
// error.
std::optional<project::Project> load_project_file(const std::string& path,
                                                  messages::Lang lang = messages::Lang::English);

}  // namespace velnomar::devtool

#define VELNOMAR_DEVTOOL_CONCAT2(a, b) a##b
#define VELNOMAR_DEVTOOL_CONCAT(a, b) VELNOMAR_DEVTOOL_CONCAT2(a, b)
// __COUNTER__, not __LINE__: the command files of a unity batch are one
// translation unit, and two of them may register on the same line.
#define VELNOMAR_DEVTOOL_COMMAND(name, usage, fn)                                           \
  [[maybe_unused]] static const bool VELNOMAR_DEVTOOL_CONCAT(devtool_registered_, __COUNTER__) = \
      ::velnomar::devtool::register_command({name, usage, fn})

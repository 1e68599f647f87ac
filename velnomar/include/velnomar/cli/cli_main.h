// The front of the console program velnomar-cli: the processor check, the
// command line, --version and --help, the refusals, and the dispatch to one of
// the seven commands.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sacd/desktop/identity.h"
#include "velnomar/cli/command_line.h"

namespace velnomar::cli {

inline constexpr std::string_view kProgramName = "velnomar-cli";
inline constexpr std::string_view kProgramVersion = sacd::desktop::kAppVersion;

// A command: gets the cleaned command line and returns the exit code.
using CommandHandler = int (*)(const CommandLine& command_line);

// A command word and its handler; a word without a handler is a command whose
// work this build does not have yet, answered as an unknown command.
struct CommandEntry {
  std::string_view word;
  CommandHandler run = nullptr;
};

// The seven commands, in the order the program knows them. The dispatch seam:
// each command is added here by giving its entry a handler.
std::span<const CommandEntry> command_table();

// Everything after the processor check, on the arguments after the program
// name: prints what there is to print and returns the exit code.
int run_command_line(std::span<const std::string> args, std::span<const CommandEntry> commands = command_table());

// The whole program: the processor check first (exit code 1 when an
// instruction set is missing), then run_command_line on argv[1..].
int cli_main(int argc, char** argv);

}  // namespace velnomar::cli

#include "velnomar/cli/cli_main.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include "sacd/base/cpu_check.h"
#include "velnomar/cli/author.h"
#include "velnomar/cli/channels.h"
#include "velnomar/cli/charset_commands.h"
#include "velnomar/cli/console.h"
#include "velnomar/cli/disc_doc.h"
#include "velnomar/cli/help.h"
#include "velnomar/cli/output_onto_input.h"
#include "velnomar/cli/project_commands.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;

constexpr CommandEntry kCommandTable[] = {
    {"author", run_author},
    {"disc-doc", run_disc_doc},
    {"channels", run_channels},
    {"project-from-folder", run_project_from_folder},
    {"project-from-em", run_project_from_em},
    {"check-text", run_check_text},
    {"charsets", run_charsets},
};

int dispatch(const CommandLine& line, std::span<const CommandEntry> commands) {
  const std::string& word = line.args.front();
  const auto it = std::find_if(commands.begin(), commands.end(),
                               [&](const CommandEntry& c) { return c.word == word && c.run != nullptr; });
  if (it != commands.end()) return it->run(line);
  print_err(CommandLineRefusal(refusal::UnknownCommand{word}).text(line.lang));
  print_help(line.lang);
  return kExitUsage;
}

// What a run concluded: its exit code, and the language its texts were in.
struct Outcome {
  int code = kExitDone;
  msg::Lang lang = msg::Lang::English;
};

Outcome decide(std::span<const std::string> args, std::span<const CommandEntry> commands) {
  // Before a word is said, a refusal of the command line included, the guard
  // looks at both streams against every file the command line names.
  const std::vector<std::string> named = files_named_by(args);
  const std::optional<OntoInput> onto = output_onto_input(named);
  // The version and the help are the run's report: never into one of those
  // files, and refused as a command's report would be.
  const auto refused_report = [&](msg::Lang lang) -> std::optional<Outcome> {
    if (!onto || onto->stream != Stream::Out) return std::nullopt;
    say_output_onto_input(lang, *onto, named);
    return Outcome{kExitFailed, lang};
  };
  return std::visit(common::overloaded{
                        [&](const scan::ShowVersion& v) {
                          if (auto refused = refused_report(v.lang)) return *refused;
                          print_out(std::string(kProgramName) + " " + std::string(kProgramVersion));
                          return Outcome{kExitDone, v.lang};
                        },
                        [&](const scan::ShowHelp& h) {
                          if (auto refused = refused_report(h.lang)) return *refused;
                          print_help(h.lang);
                          return Outcome{kExitDone, h.lang};
                        },
                        [](const scan::Refuse& r) {
                          print_err(r.refusal.text(r.lang));
                          return Outcome{kExitUsage, r.lang};
                        },
                        [&](const scan::Run& r) {
                          const CommandLine& line = r.command_line;
                          return Outcome{dispatch(line, commands), refusal_lang(line.args, line.lang)};
                        },
                    },
                    scan_command_line(args));
}

}  // namespace

std::span<const CommandEntry> command_table() { return kCommandTable; }

int run_command_line(std::span<const std::string> args, std::span<const CommandEntry> commands) {
  auto [code, lang] = decide(args, commands);
  flush_stream(Stream::Out);
  flush_stream(Stream::Err);
  // Output that could not be written is a failed run, whatever the command
  // concluded, and a failure of standard output is named in the run's
  // language. A reader that has gone (a closed pipe) took what it wanted: the
  // run ends quietly, with the code its work earned.
  if (const std::optional<ConsoleError> failure = standard_output_failure())
    say_standard_output_failure(std::string(kProgramName) + ": " + failure->text(lang));
  // A word the guard held back for want of a stream is a run that failed to
  // tell, as much as one that could not be written.
  if ((console_output_failed() || words_withheld()) && code == kExitDone) code = kExitFailed;
  return code;
}

int cli_main(int argc, char** argv) {
  // Before anything is opened, which could take a closed stream's number.
  hold_closed_standard_descriptors();
  // Nothing is looked at before the processor check.
  if (int rc = sacd::run_cpu_check(kProgramName, sacd::CpuMessageOutput::StandardError); rc != 0) return rc;
  // A closed pipe shows up as a failed write, which ends the output in order.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  return run_command_line(args);
}

}  // namespace velnomar::cli

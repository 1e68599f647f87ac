// The author command: "author <project.json> [output.iso]". Reads the project,
// applies the author options in memory, validates it, and then either reports
// that it is valid (no output path) or shows what it is about to build, asks
// when a person is there to answer, builds the image with its progress line
// and reports the result. Exit code 0 done (also after "no"), 1 the work
// failed, 2 the command line does not fit the project.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "velnomar/build/build_disc.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/stop_signals.h"

namespace velnomar::cli {

// True when the answer, trimmed of Unicode white space and lower-cased by
// Unicode's case mapping, is "y", "yes", "д" or "да". Bytes that are not UTF-8
// are never a yes.
bool is_yes_answer(std::string_view answer);

// Standard input is a terminal: a person can be asked.
bool stdin_is_terminal();

// One line from standard input, without its line feed; none at the end of
// input or on a read error.
std::optional<std::string> read_answer_line();

// What the command needs from outside, put in place by tests.
struct AuthorEnvironment {
  std::function<bool()> stdin_is_terminal = cli::stdin_is_terminal;
  std::function<std::optional<std::string>()> read_answer = read_answer_line;
  // Measures the multichannel sources for the channel-count check.
  SourceMeasurer measure_source = measure_layout_source;
  // Builds the disc; from the moment it is in place the stop signals change
  // nothing (stop_signals_change_nothing), so that the run ends as finished.
  std::function<build::BuildResult<void>(const project::Project&, const std::filesystem::path&,
                                         const std::atomic<bool>& cancel, const build::BuildObserver&)>
      build = [](const project::Project& p, const std::filesystem::path& out, const std::atomic<bool>& cancel,
                 const build::BuildObserver& observer) {
        build::BuildSettings settings;
        settings.placed = stop_signals_change_nothing;
        return build::build_disc(p, out, cancel, nullptr, observer, settings);
      };
};

// Reads and parses the project file; on failure prints author's refusal
// ("could not read the project file: ..." or "could not parse ...") on standard
// error and gives exit code 1.
std::expected<project::Project, int> load_author_project(const std::string& path, messages::Lang lang);

int run_author(const CommandLine& command_line);
int run_author(const CommandLine& command_line, const AuthorEnvironment& environment);

}  // namespace velnomar::cli

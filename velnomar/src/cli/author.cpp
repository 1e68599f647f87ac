#include "velnomar/cli/author.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "sacd/base/posix_file.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/build/stranded.h"
#include "velnomar/cli/asked_layout.h"
#include "velnomar/cli/author_options.h"
#include "velnomar/cli/author_report.h"
#include "velnomar/cli/build_progress.h"
#include "velnomar/cli/cli_main.h"
#include "velnomar/cli/channel_notes.h"
#include "velnomar/cli/console.h"
#include "velnomar/cli/output_onto_input.h"
#include "velnomar/cli/stop_signals.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/validate.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;

// A project file is text of a few hundred kilobytes at most; this only keeps a
// wrong path (a disc image, a device) from being read into memory whole.
constexpr std::uint64_t kProjectFileLimit = 256ull << 20;

// A layout the project names and its files do not give is refused as a
// --mc-layout asking for it is: both layouts, the channels that decide, and
// the way to the named one.
void print_rejected(Lang lang, const project::Project& project, std::span<const project::ProjectIssue> issues,
                    std::span<const project::AudioIssue> audio_issues, const SourceMeasurer& measure) {
  const auto detail = [&](const project::AudioIssue& issue) {
    if (!issue.get_if<project::audio_issue::McNamedLayoutNotGiven>() || issue.area() >= project.areas.size())
      return std::vector<std::string>{};
    const auto refused = check_named_layout(project.areas[issue.area()], issue.area(), measure);
    return refused ? asked_layout_lines(lang, *refused) : std::vector<std::string>{};
  };
  print_err(msg::summary_text(lang, SummaryText::ProjectNotValid));
  print_lines(Stream::Err, issue_lines(lang, project::message_context_of(project), issues, audio_issues, detail));
}

// "could not build the disc:" and the failure's text on the next line.
void print_build_failure(Lang lang, const project::Project& project, const build::BuildError& error) {
  print_err(msg::summary_text(lang, SummaryText::BuildFailed));
  print_err("  " + build_error_text(error, lang, project::message_context_of(project).area_kinds));
}

// The files a project reads, as the project names them.
std::vector<std::string> input_paths(const std::vector<build::ProjectInput>& inputs) {
  std::vector<std::string> paths;
  for (const build::ProjectInput& input : inputs) paths.push_back(input.path.string());
  return paths;
}

}  // namespace

std::expected<project::Project, int> load_author_project(const std::string& path, Lang lang) {
  auto text = sacd::read_whole_file(path, kProjectFileLimit);
  std::string_view reason;
  if (!text)
    reason = msg::io_reason_text(lang, text.error());
  else if (!sacd::is_valid_utf8(*text))
    reason = msg::audio_read_text(lang, msg::AudioReadText::NotUtf8Text);
  if (!reason.empty()) {
    print_err(msg::render_summary_text(lang, SummaryText::ProjectReadFailed, {{"path", sacd::escape_name_for_terminal(path)}}) + ": " +
              std::string(reason));
    return std::unexpected(kExitFailed);
  }
  auto project = project::project_from_json(*text);
  if (!project) {
    print_err(msg::summary_text(lang, SummaryText::ProjectParseFailed) + ": " +
              project::project_load_error_text(lang, project.error()));
    return std::unexpected(kExitFailed);
  }
  return std::move(*project);
}

namespace {

// What a run says when a stop signal ends it before its build started: the
// failed build's report of a cancelled build.
std::string cancelled_text(Lang lang) {
  return msg::summary_text(lang, SummaryText::BuildFailed) + "\n  " +
         build::BuildError(build::build_error::BuildCancelled{}).message(lang) + "\n";
}

bool confirmed(Lang lang, const AuthorOptions& options, const AuthorEnvironment& env) {
  if (options.yes || !env.stdin_is_terminal()) return true;
  print_text(Stream::Out, msg::summary_text(lang, SummaryText::BuildQuestion));
  flush_stream(Stream::Out);
  const std::optional<std::string> answer = env.read_answer();
  return answer && is_yes_answer(*answer);
}

int report_success(Lang lang, const std::string& output, std::chrono::steady_clock::duration elapsed,
                   const std::vector<std::string>& silence_lines) {
  print_out(msg::summary_text(lang, SummaryText::DiscBuilt));
  print_out("  " + sacd::escape_name_for_terminal(output));
  print_out(msg::summary_text(lang, SummaryText::BuildReportConformance));
  print_out(msg::summary_text(lang, SummaryText::BuildReportLevelNotChecked));
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(output, ec);
  if (!ec) print_lines(Stream::Out, size_lines(lang, bytes));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  print_out("  " + msg::summary_text(lang, SummaryText::BuildTime) + ": " +
            build_time_text(static_cast<std::uint64_t>(std::max<decltype(seconds)>(seconds, 0))));
  print_lines(Stream::Out, silence_lines);
  return kExitDone;
}

}  // namespace

bool is_yes_answer(std::string_view answer) {
  const std::optional<std::string> lowered = sacd::unicode_lower_case(sacd::trim_white_space(answer));
  return lowered && (*lowered == "y" || *lowered == "yes" || *lowered == "д" || *lowered == "да");
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_answer_line() {
  std::string line;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line.push_back(c);
  }
}

int run_author(const CommandLine& command_line) { return run_author(command_line, AuthorEnvironment{}); }

int run_author(const CommandLine& command_line, const AuthorEnvironment& env) {
  const Lang lang = command_line.lang;
  const std::vector<std::string>& args = command_line.args;
  if (args.size() < 2) {
    print_err(msg::summary_text(lang, SummaryText::AuthorUsage));
    return kExitUsage;
  }
  const bool builds = args.size() >= 3;
  if (builds && args[2].empty()) {
    print_err(build_error_text(build::BuildError(build::build_error::OutputPathEmpty{}), lang, {}));
    return kExitUsage;
  }
  // A run that is to build stops cleanly on a stop signal from here on: until
  // the build starts nothing is written, and the build removes what it wrote.
  // The flag outlives the guard that points the signal handler at it.
  std::atomic<bool> cancel{false};
  std::optional<CancelOnStopSignals> stop_signals;
  if (builds) stop_signals.emplace(cancelled_text(lang));

  // Standard output takes the reports, standard error the warnings and the
  // progress: neither goes into the project file, nor into one of the audio
  // files the project names, which are known once it is read, nor into an
  // output already there, which the console keeps as it is.
  if (refuse_output_onto_input(lang, std::span(&args[1], 1), Look::Adds)) return kExitFailed;
  auto loaded = load_author_project(args[1], lang);
  if (!loaded) return loaded.error();
  project::Project project = std::move(*loaded);
  if (refuse_output_onto_input(lang, input_paths(build::project_inputs(project, args[1])))) return kExitFailed;
  if (builds) static_cast<void>(output_onto_input(std::span(&args[2], 1), true, Look::Adds));

  std::vector<std::string> notes;
  const auto applied = apply_author_options(project, command_line.author, lang, notes, env.measure_source);
  print_lines(Stream::Out, notes);
  if (!applied) {
    print_err(applied.error().text(lang));
    return kExitUsage;
  }

  // Whatever the build would refuse the output for is said before anything
  // else, and so before the question, whose answer cannot change it: the
  // project file or one of its audio files (the build would destroy the very
  // file it reads), a folder that is not there or takes no new file (a
  // read-only file system, no permission to write in it), a folder, a pipe, a
  // device or a socket in its place, or anything already there (the console
  // never replaces).
  if (builds) {
    const auto decided = build::decide_output(
        build::OutputQuestion{.out = args[2], .inputs = build::project_inputs(project, args[1]), .replace = false});
    if (!decided) {
      print_build_failure(lang, project, std::get<build::BuildError>(decided.error().error));
      // What stands there may be the empty claim of a build killed before its
      // image took the name: it is named with that build's leftovers.
      if (decided.error().kind == build::OutputRefusalKind::Exists) {
        if (const auto note = build::stranded_note(lang, build::find_stranded_temporaries(args[2]))) print_err(*note);
      }
      return kExitFailed;
    }
  }

  std::vector<project::ProjectIssue> issues;
  if (auto checked = project::check_project(project); !checked) issues = checked.error().issues();
  const std::vector<project::AudioIssue> audio_issues =
      audio_source::check_area_audio(project.areas).value_or(std::vector<project::AudioIssue>{});
  if (!issues.empty() || !audio_issues.empty()) {
    print_rejected(lang, project, issues, audio_issues, env.measure_source);
    return kExitFailed;
  }

  // The notes a build prints before it starts, the check without an output
  // prints too: it is the look before the build. One measurement of the
  // multichannel track files serves the notes and the silence lines after a
  // build.
  print_lines(Stream::Err, prebuild_notes(project, lang));
  const std::vector<TrackChannelCheck> channel_checks = check_multichannel_tracks(project);
  print_lines(Stream::Err, channel_finding_notes(lang, project, channel_checks));
  if (!builds) {
    print_lines(Stream::Out, validated_report(project, lang, review::build_review(project, lang, {}, channel_checks)));
    return kExitDone;
  }
  const std::string& output = args[2];

  print_lines(Stream::Out, build_summary(project, output, lang));
  if (!confirmed(lang, command_line.author, env)) {
    print_out(msg::summary_text(lang, SummaryText::Cancelled));
    return kExitDone;
  }

  if (const auto note = build::stranded_note(lang, build::find_stranded_temporaries(output))) print_err(*note);
  const auto start = std::chrono::steady_clock::now();
  BuildProgressState progress = start_build_progress(lang);
  stop_signals->arm(cancel);
  const build::BuildResult<void> built = env.build(project, output, cancel, build_progress_observer(progress));
  if (progress.printed) print_err("");
  if (built) {
    const int code = report_success(lang, output, std::chrono::steady_clock::now() - start,
                                    silence_written_lines(lang, project, channel_checks));
    if (const auto note = build::left_behind_note(lang, progress.left_behind)) print_err(*note);
    // The report did not reach its reader, but the image is whole: say both.
    if (const std::optional<ConsoleError> failure = standard_output_failure())
      say_standard_output_failure(
          std::string(kProgramName) + ": " +
          msg::render_summary_text(lang, SummaryText::StandardOutputFailedImageBuilt,
                                   {{"cause", std::string(failure->reason_text(lang))},
                                    {"path", sacd::escape_name_for_terminal(output)}}));
    return code;
  }

  if (const auto* rejected = built.error().get_if<build::build_error::ProjectRejected>()) {
    print_rejected(lang, project, rejected->issues, rejected->audio_issues, env.measure_source);
  } else {
    print_build_failure(lang, project, built.error());
  }
  return kExitFailed;
}

}  // namespace velnomar::cli

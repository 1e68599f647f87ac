// velnomar-devtool author-apply [--lang en|ru] <project.json> <out.json> [author options...]
//   The author command's handling of its options without the build: the
//   console's own option extraction and command-line checks, then every author
//   option applied to the project in its order. The notes of the channel-count
//   check go to standard output and the adjusted project, pretty-printed, to
//   out.json; exit 0. A refused option or command line: its text on standard
//   error, nothing written, exit 2. A project that cannot be read or parsed:
//   author's text on standard error, exit 1.
#include <string>
#include <vector>

#include "devtool.h"
#include "velnomar/cli/author.h"
#include "velnomar/cli/author_options.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/console.h"
#include "velnomar/project/project_json.h"

namespace velnomar::devtool {
namespace {

namespace cli = velnomar::cli;

int finish(int code) {
  cli::flush_stream(cli::Stream::Out);
  cli::flush_stream(cli::Stream::Err);
  return code;
}

int author_apply(const Args& args) {
  const auto scanned = cli::scan_lang(args);
  if (!scanned) {
    cli::print_err(scanned.error().text());
    return finish(cli::kExitUsage);
  }
  const messages::Lang lang = scanned->lang;
  std::vector<std::string> line = {"author"};
  line.insert(line.end(), scanned->rest.begin(), scanned->rest.end());
  const cli::AuthorExtraction extraction = cli::extract_author_options(line);
  if (auto checked = cli::check_command_line(extraction); !checked) {
    cli::print_err(checked.error().text(lang));
    return finish(cli::kExitUsage);
  }
  if (extraction.rest.size() != 3) return usage_error("author-apply", "expected a project file and an output file");

  auto loaded = cli::load_author_project(extraction.rest[1], lang);
  if (!loaded) return finish(loaded.error());
  project::Project project = std::move(*loaded);
  std::vector<std::string> notes;
  const auto applied = cli::apply_author_options(project, extraction.options, lang, notes);
  for (const std::string& note : notes) cli::print_out(note);
  if (!applied) {
    cli::print_err(applied.error().text(lang));
    return finish(cli::kExitUsage);
  }
  const auto text = project::serialize_project_pretty(project);
  if (!text) {
    cli::print_err(text.error().text());
    return finish(1);
  }
  return finish(write_file(extraction.rest[2], *text) ? 0 : 1);
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("author-apply", "[--lang en|ru] <project.json> <out.json> [author options...]", author_apply);

}  // namespace velnomar::devtool

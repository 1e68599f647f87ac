// velnomar-devtool project-read <file> [--lang en|ru]
//   Reads a project file. On success writes it back in the project file's
//   pretty form to standard output and exits 0; on refusal prints the localized
//   load text (with line and column) to standard error and exits 1.
// velnomar-devtool project-compact <file> [--lang en|ru]
//   The same, but prints the compact form (one line, no whitespace).
#include <cstdio>
#include <string>

#include "devtool.h"
#include "velnomar/project/project_json.h"

namespace velnomar::devtool {
namespace {

namespace msg = velnomar::messages;

struct ReadArgs {
  std::string path;
  msg::Lang lang = msg::Lang::English;
};

bool parse_args(std::string_view name, const Args& args, ReadArgs& out, int& rc) {
  bool have_path = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lang") {
      if (i + 1 == args.size()) return rc = usage_error(name, "--lang needs en or ru"), false;
      const auto lang = msg::parse_lang(args[++i]);
      if (!lang) return rc = usage_error(name, "language must be en or ru"), false;
      out.lang = *lang;
    } else if (!have_path) {
      out.path = args[i];
      have_path = true;
    } else {
      return rc = usage_error(name, "unexpected argument " + args[i]), false;
    }
  }
  if (!have_path) return rc = usage_error(name, "expected a project file"), false;
  return true;
}

int run_read(std::string_view name, const Args& args, bool pretty) {
  ReadArgs a;
  int rc = 0;
  if (!parse_args(name, args, a, rc)) return rc;
  std::string text;
  if (!read_file(a.path, text)) return 1;
  const auto project = project::project_from_json(text);
  if (!project) {
    const std::string message = project::project_load_error_text(a.lang, project.error());
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  std::string out;
  if (pretty) {
    auto written = project::serialize_project_pretty(*project);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().text().c_str());
      return 1;
    }
    out = std::move(*written);
  } else if (auto ok = project::serialize_project(*project, out); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().text().c_str());
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int run_project_read(const Args& args) { return run_read("project-read", args, true); }
int run_project_compact(const Args& args) { return run_read("project-compact", args, false); }

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("project-read", "<file> [--lang en|ru]", run_project_read);
VELNOMAR_DEVTOOL_COMMAND("project-compact", "<file> [--lang en|ru]", run_project_compact);

}  // namespace velnomar::devtool

// velnomar-devtool em-project [--lang en|ru] <em.dff>
//   The project made from an Edited Master: its project file text on standard
//   output and "index_marks_outside_tracks N" on standard error, exit 0. A
//   refusal prints the user's text in the chosen language on standard error,
//   exit 1; a wrong command line exits 2.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "velnomar/audio_source/em_project.h"
#include "velnomar/project/project_json.h"

namespace velnomar::devtool {
namespace {

namespace as = velnomar::audio_source;

int em_project(const Args& args) {
  const char* name = "em-project";
  messages::Lang lang = messages::Lang::English;
  std::string path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--lang") {
      const auto l = i + 1 < args.size() ? messages::parse_lang(args[++i]) : std::nullopt;
      if (!l) return usage_error(name, "--lang takes en or ru");
      lang = *l;
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = a;
    } else {
      return usage_error(name, "unexpected argument " + a);
    }
  }
  if (path.empty()) return usage_error(name, "an Edited Master file is required");

  const auto imported = as::import_edit_master(path);
  if (!imported) {
    std::fprintf(stderr, "%s\n", as::fmt_em_import_error(imported.error(), lang).c_str());
    return 1;
  }
  const auto text = project::serialize_project_pretty(imported->project);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().text().c_str());
    return 1;
  }
  std::fwrite(text->data(), 1, text->size(), stdout);
  std::fputc('\n', stdout);
  std::fprintf(stderr, "index_marks_outside_tracks %llu\n",
               static_cast<unsigned long long>(imported->index_marks_outside_tracks));
  return 0;
}

VELNOMAR_DEVTOOL_COMMAND("em-project", "[--lang en|ru] <em.dff>", em_project);

}  // namespace
}  // namespace velnomar::devtool

// velnomar-devtool tag-import [--by-person 0,1,...] <project.json> <out.json>
//   Fills the project from its audio files' tags, writes the changed project in
//   the pretty form and prints "filled F skipped S". When a file's tags cannot
//   be read: the English error on standard error, nothing written, exit 1.
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devtool.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/tag_import.h"

namespace velnomar::devtool {
namespace {

int run_tag_import(const Args& args) {
  std::vector<std::string> paths;
  std::vector<bool> by_person;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--by-person") {
      if (i + 1 == args.size()) return usage_error("tag-import", "--by-person needs a list such as 0,1");
      const std::string& list = args[++i];
      for (std::size_t p = 0; p < list.size(); p += 2) {
        if (list[p] != '0' && list[p] != '1') return usage_error("tag-import", "--by-person takes 0 and 1");
        if (p + 1 < list.size() && list[p + 1] != ',') return usage_error("tag-import", "--by-person takes 0 and 1");
        by_person.push_back(list[p] == '1');
      }
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 2) return usage_error("tag-import", "expected <project.json> <out.json>");
  auto project = load_project_file(paths[0]);
  if (!project) return 1;
  // std::vector<bool> holds no bools to view; a plain array does.
  const std::unique_ptr<bool[]> flags(new bool[by_person.size() + 1]());
  for (std::size_t i = 0; i < by_person.size(); ++i) flags[i] = by_person[i];
  auto report = project::apply_tags(*project, std::span<const bool>(flags.get(), by_person.size()));
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().text().c_str());
    return 1;
  }
  auto pretty = project::serialize_project_pretty(*project);
  if (!pretty) {
    std::fprintf(stderr, "%s\n", pretty.error().text().c_str());
    return 1;
  }
  if (!write_file(paths[1], *pretty)) return 1;
  std::printf("filled %llu skipped %llu\n", static_cast<unsigned long long>(report->filled_fields),
              static_cast<unsigned long long>(report->skipped_over_track_cap));
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("tag-import", "[--by-person 0,1,...] <project.json> <out.json>", run_tag_import);

}  // namespace velnomar::devtool

// velnomar-devtool review [--lang en|ru] [--flags pauses,set,date] <project.json>
//   The review summary of a project file: the heading "Checked" and its lines,
//   each indented by two blanks, then "Filled in" and its lines likewise.
//   Exit 0; a file that cannot be read as a project: its text on standard
//   error, exit 2.
#include <cstdio>
#include <string>

#include "devtool.h"
#include "velnomar/review/review.h"

namespace velnomar::devtool {
namespace {

using messages::Lang;
using messages::SummaryText;

bool parse_flags(const std::string& list, review::ReviewFlags& flags) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    if (name == "pauses") flags.pauses = true;
    else if (name == "set") flags.set = true;
    else if (name == "date") flags.date = true;
    else return false;
    start = end + 1;
  }
  return true;
}

int run_review(const Args& args) {
  Lang lang = Lang::English;
  review::ReviewFlags flags;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lang" && i + 1 < args.size()) {
      const auto parsed = messages::parse_lang(args[++i]);
      if (!parsed) return usage_error("review", "--lang takes en or ru");
      lang = *parsed;
    } else if (args[i] == "--flags" && i + 1 < args.size()) {
      if (!parse_flags(args[++i], flags)) return usage_error("review", "--flags takes pauses, set and date, comma-separated");
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 1) return usage_error("review", "expected one project file");
  const auto project = load_project_file(files[0]);
  if (!project) return 2;
  const review::ReviewSummary summary = review::build_review(*project, lang, flags);
  std::string out = messages::summary_text(lang, SummaryText::Checked) + '\n';
  for (const std::string& line : summary.checked) out += "  " + line + '\n';
  out += messages::summary_text(lang, SummaryText::FilledIn) + '\n';
  for (const std::string& line : summary.filled) out += "  " + line + '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND("review", "[--lang en|ru] [--flags pauses,set,date] <project.json>", run_review);

}  // namespace velnomar::devtool

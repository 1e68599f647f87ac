// The project file reader over arbitrary bytes. Besides not crashing:
// - a refusal names a line and column inside the text;
// - a project that reads is written in both forms, and each form reads back
//   to the same project;
// - the parsed-value reader accepts what the text reader accepts, with the
//   same result;
// - every project that reads validates, twice with the same issue list, and
//   every issue has a kind name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velnomar/json/reader.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/validate.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velnomar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse_json_value(text);
  auto project = project::project_from_json(text);
  if (!project) {
    const json::JsonReadError& e = project.error();
    check(e.line() >= 1 && e.line() <= size + 1 && e.column() <= size);
    check(!e.message().empty());
    (void)project::project_load_error_text(messages::Lang::Russian, e);
    return 0;
  }
  check(parsed.has_value());
  auto from_value = project::project_from_json_value(*parsed);
  check(from_value.has_value() && *from_value == *project);

  auto pretty = project::serialize_project_pretty(*project);
  check(pretty.has_value());
  auto back = project::project_from_json(*pretty);
  check(back.has_value() && *back == *project);
  std::string compact;
  check(project::serialize_project(*project, compact).has_value());
  auto back_compact = project::project_from_json(compact);
  check(back_compact.has_value() && *back_compact == *project);

  const auto first = project::check_project(*project);
  const auto second = project::check_project(*project);
  check(first == second);
  if (!first) {
    check(!first.error().issues().empty());
    for (const project::ProjectIssue& issue : first.error().issues()) {
      check(!project::project_issue_kind_name(issue.kind()).empty());
    }
  }
  return 0;
}

// The project file reader over arbitrary bytes. Besides not crashing:
// - a refusal names a line and column inside the text;
// - a project that reads is written in both forms, and each form reads back
//   to the same project;
// - the parsed-value reader accepts what the text reader accepts, with the
//   same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velnomar/json/reader.h"
#include "velnomar/project/project_json.h"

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
  return 0;
}

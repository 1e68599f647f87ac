#include <string>

#include "velnomar/project/project_json.h"

namespace velnomar::project {

std::string project_load_error_text(messages::Lang lang, const json::JsonReadError& error) {
  using messages::BuildText;
  const std::string line = std::to_string(error.line);
  const std::string column = std::to_string(error.column);
  switch (error.category) {
    case json::ErrorCategory::Data: {
      constexpr std::string_view kUnknownField = "unknown field `";
      if (error.message.starts_with(kUnknownField)) {
        // The key is the text between the first two backticks; a key that holds
        // a backtick itself is named up to it.
        const std::size_t start = kUnknownField.size();
        const std::size_t end = error.message.find('`', start);
        const std::string name =
            error.message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return messages::render_build_text(lang, BuildText::ProjectFileUnknownKey,
                                           {{"line", line}, {"column", column}, {"name", name}});
      }
      return messages::render_build_text(lang, BuildText::ProjectFileData, {{"line", line}, {"column", column}});
    }
    case json::ErrorCategory::Syntax:
      return messages::render_build_text(lang, BuildText::ProjectFileSyntax, {{"line", line}, {"column", column}});
    case json::ErrorCategory::Eof:
      return messages::render_build_text(lang, BuildText::ProjectFileEof, {{"line", line}, {"column", column}});
    case json::ErrorCategory::Input:
      break;
  }
  return messages::render_build_text(lang, BuildText::ProjectFileIo, {{"line", line}, {"column", column}});
}

}  // namespace velnomar::project

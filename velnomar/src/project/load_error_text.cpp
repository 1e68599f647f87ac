/*
 * Turns a JSON read error into a message in the requested language. The line and column become
 * strings once and go into whichever template the error's alternative selects. A data error gets a
 * second look, because an unknown key has its own template that names the key.
 */
#include <string>

#include "sacd/text/text_helpers.h"
#include "velnomar/project/project_json.h"

namespace velnomar::project {

std::string project_load_error_text(messages::Lang lang, const json::JsonReadError& error) {
  using messages::BuildText;
  const std::string line = std::to_string(error.line());
  const std::string column = std::to_string(error.column());
  const auto render = [&](BuildText text) {
    return messages::render_build_text(lang, text, {{"line", line}, {"column", column}});
  };
  return error.visit(common::overloaded{
      [&](const json::json_read::Input&) { return render(BuildText::ProjectFileIo); },
      [&](const json::json_read::Syntax&) { return render(BuildText::ProjectFileSyntax); },
      [&](const json::json_read::Eof&) { return render(BuildText::ProjectFileEof); },
      [&](const json::json_read::Data& e) {
        constexpr std::string_view kUnknownField = "unknown field `";
        // The wording of the reader's message is what marks an unknown key here; with a different
        // prefix the error falls back to the general data text.
        if (!e.message.starts_with(kUnknownField)) return render(BuildText::ProjectFileData);
        // The key is the text between the first two backticks; a key that holds
        // a backtick itself is named up to it.
        const std::size_t start = kUnknownField.size();
        // For "unknown field `foo`" start is 15 and end is 18, which gives foo. Without a closing
        // backtick the rest of the message is taken.
        const std::size_t end = e.message.find('`', start);
        const std::string name = e.message.substr(start, end == std::string::npos ? std::string::npos : end - start);
        return messages::render_build_text(lang, BuildText::ProjectFileUnknownKey,
                                           {{"line", line}, {"column", column}, {"name", sacd::escape_name_for_terminal(name)}});
      },
  });
}

}  // namespace velnomar::project

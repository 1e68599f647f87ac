// Two small commands that help choose the character set of a disc's text:
//   check-text <text> [<text>...] --charset <name>   which characters the set cannot write
//   charsets                                         the sets, their codes and languages
// Both print to standard output. check-text ends with 0 when every text can be
// written in full, 1 when one cannot, 2 on a wrong command line.
#pragma once

#include <string>
#include <vector>

#include "sacd/text/charset.h"
#include "velnomar/cli/command_line.h"

namespace velnomar::cli {

// One row of the charsets table: the set and its default language code.
struct CharsetRow {
  sacd::CharacterSet charset;
  std::string_view name;      // the name typed after --charset
  std::string_view language;  // the language code that goes with it
};
extern const std::array<CharsetRow, 7> CHARSET_ROWS;

// The report of check-text for these texts against the set.
std::vector<std::string> check_text_lines(messages::Lang lang, const sacd::CharacterSet& charset,
                                          std::span<const std::string> texts, bool& any_unwritable);
// The refusal of a --charset name no set has, the typed name escaped.
std::string unknown_charset_text(messages::Lang lang, std::string_view name);
// The table of charsets.
std::vector<std::string> charsets_lines(messages::Lang lang);

int run_check_text(const CommandLine& command_line);
int run_charsets(const CommandLine& command_line);

}  // namespace velnomar::cli

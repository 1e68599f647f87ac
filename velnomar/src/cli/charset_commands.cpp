/*
 * Reports which character sets can be named and whether given texts can be written in one of them.
 * check_text_lines and charsets_lines build the lines, and the run functions read the arguments,
 * print the lines and pick the exit code. CHARSET_ROWS drives the listing alone; a name typed
 * after --charset is resolved by sacd::charset_from_name.
 */
#include "velnomar/cli/charset_commands.h"

#include <algorithm>

#include "sacd/base/utf8.h"
#include "sacd/text/disc_text.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/columns.h"
#include "velnomar/cli/console.h"

namespace velnomar::cli {
namespace {

namespace msg = velnomar::messages;
using msg::Lang;
using msg::SummaryText;
using sacd::CharacterSet;
using sacd::CharsetKind;

std::string summary_string(Lang lang, SummaryText code) { return msg::summary_text(lang, code); }

}  // namespace

// The order here is the order of the rows in the charsets listing. The array size is part of the
// type, so a row added here needs the 7 changed too, wherever the array is declared.
const std::array<CharsetRow, 7> CHARSET_ROWS = {{
    {CharacterSet::named(CharsetKind::Iso646), "Iso646", "en"},
    {CharacterSet::named(CharsetKind::Iso8859_1), "Iso8859_1", "en"},
    {CharacterSet::named(CharsetKind::RisShiftJis), "RisShiftJis", "ja"},
    {CharacterSet::named(CharsetKind::KscKorean), "KscKorean", "ko"},
    {CharacterSet::named(CharsetKind::GbChinese), "GbChinese", "zh"},
    {CharacterSet::named(CharsetKind::Big5), "Big5", "zh"},
    {CharacterSet::named(CharsetKind::Iso8859_1Esc), "Iso8859_1Esc", "en"},
}};

// any_unwritable is an output: whatever the caller put in it is cleared, and it is set once one
// text has a character the set cannot write.
std::vector<std::string> check_text_lines(Lang lang, const CharacterSet& charset, std::span<const std::string> texts,
                                          bool& any_unwritable) {
  const std::string set_label = summary_string(lang, SummaryText::CharacterSetLabel);
  const std::string missing_label = summary_string(lang, SummaryText::WillNotBeWritten);
  // The labels are indented by 2 and 4, and one width counted from the start of the line lets both
  // values begin in the same column. With labels 10 and 12 wide it is max(12, 16) + 2 = 18, so the
  // first label is followed by 6 spaces and the second by 2.
  const std::size_t width = std::max(text_width(set_label) + 2, text_width(missing_label) + 4) + 2;

  std::vector<std::string> lines;
  lines.push_back(summary_string(lang, SummaryText::CheckTextHeading));
  lines.push_back(label_row(2, set_label, width,
                            msg::charset_display_name(lang, charset) + ", " +
                                summary_string(lang, SummaryText::ColumnCode) + " " +
                                std::to_string(charset_code(charset))));
  any_unwritable = false;
  for (const std::string& t : texts) {
    lines.emplace_back();
    // The text is shown as a name is: a tab or a line feed typed into it shows
    // as [U+0009] or [U+000A], where it would otherwise break the report's
    // lines; a character the set cannot write is listed in the same form.
    lines.push_back("  " + sacd::escape_name_for_terminal(t));
    const std::vector<char32_t> missing = sacd::find_unencodable_chars(charset, t);
    if (missing.empty()) {
      lines.push_back("    " + summary_string(lang, SummaryText::WrittenInFull));
      continue;
    }
    any_unwritable = true;
    std::string joined;
    // The characters are parted by spaces before the escaping, so the joined string is escaped
    // once as a whole.
    for (const char32_t c : missing) {
      if (!joined.empty()) joined += ' ';
      sacd::append_utf8(joined, c);
    }
    lines.push_back(label_row(4, missing_label, width, sacd::escape_name_for_terminal(joined)));
  }
  return lines;
}

std::vector<std::string> charsets_lines(Lang lang) {
  std::vector<std::string> names;
  std::vector<std::string> codes;
  std::vector<std::string> languages;
  for (const CharsetRow& row : CHARSET_ROWS) {
    names.emplace_back(row.name);
    codes.push_back(std::to_string(charset_code(row.charset)));
    languages.emplace_back(row.language);
  }
  const std::string headers[] = {
      summary_string(lang, SummaryText::ColumnName), summary_string(lang, SummaryText::ColumnCode),
      summary_string(lang, SummaryText::ColumnLang), summary_string(lang, SummaryText::ColumnWhat)};
  const auto width = [](const std::string& header, const std::vector<std::string>& cells) {
    return static_cast<std::uint16_t>(column_width(header, cells));
  };
  // The last column has no width, as nothing follows it and padding would only leave trailing
  // spaces.
  const std::uint16_t widths[] = {width(headers[0], names), width(headers[1], codes), width(headers[2], languages)};
  const auto row = [&](std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
    return "  " + pad_to_width(a, widths[0]) + pad_to_width(b, widths[1]) + pad_to_width(c, widths[2]) + std::string(d);
  };

  std::vector<std::string> lines;
  lines.push_back(summary_string(lang, SummaryText::CharsetsHeading));
  lines.emplace_back();
  lines.push_back(row(headers[0], headers[1], headers[2], headers[3]));
  // names, codes and languages were filled in the order of CHARSET_ROWS, so one index picks the
  // matching cell of each.
  for (std::size_t k = 0; k < CHARSET_ROWS.size(); ++k)
    lines.push_back(row(names[k], codes[k], languages[k], msg::charset_display_name(lang, CHARSET_ROWS[k].charset)));
  lines.emplace_back();
  lines.push_back(summary_string(lang, SummaryText::CharsetsFootnote));
  return lines;
}

std::string unknown_charset_text(Lang lang, std::string_view name) {
  return summary_string(lang, SummaryText::UnknownCharsetName) + ": " + sacd::escape_name_for_terminal(name);
}

int run_check_text(const CommandLine& command_line) {
  const Lang lang = command_line.lang;
  const std::vector<std::string>& args = command_line.args;
  std::vector<std::string> texts;
  std::optional<std::string> name;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--charset") {
      texts.push_back(args[i]);
    } else if (i + 1 < args.size()) {
      // The index moves past the value, so that it is not taken for a text to check. A --charset
      // with nothing after it sets no name, and without one the run ends in the usage message
      // below.
      name = args[++i];
    }
  }
  if (texts.empty() || !name) {
    print_err(summary_string(lang, SummaryText::CheckTextUsage));
    return kExitUsage;
  }
  const std::optional<CharacterSet> charset = sacd::charset_from_name(*name);
  if (!charset) {
    print_err(unknown_charset_text(lang, *name));
    return kExitUsage;
  }
  bool any_unwritable = false;
  for (const std::string& line : check_text_lines(lang, *charset, texts, any_unwritable)) print_out(line);
  // The report is printed in full first; one text with unwritable characters is then enough for
  // the failure code.
  return any_unwritable ? kExitFailed : kExitDone;
}

int run_charsets(const CommandLine& command_line) {
  for (const std::string& line : charsets_lines(command_line.lang)) print_out(line);
  return kExitDone;
}

}  // namespace velnomar::cli

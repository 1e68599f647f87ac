/*
 * Lines up text with spaces for the command line's lists and labels. Widths come from text_width
 * and not from the byte count, so that text beyond ASCII can line up too. Text wider than its
 * column is never cut.
 */
#include "velnomar/cli/columns.h"

#include <algorithm>

#include "sacd/base/utf8.h"

namespace velnomar::cli {

std::size_t text_width(std::string_view text) { return sacd::utf8_length(text); }

std::string pad_to_width(std::string_view text, std::uint16_t width) {
  std::string out(text);
  const std::size_t w = text_width(text);
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::size_t column_width(std::string_view header, std::span<const std::string> cells) {
  std::size_t widest = text_width(header);
  for (const std::string& cell : cells) widest = std::max(widest, text_width(cell));
  return widest + 2;
}

std::string label_row(std::size_t indent, std::string_view label, std::size_t width, std::string_view value) {
  std::string out(indent, ' ');
  out += label;
  const std::size_t used = indent + text_width(label);
  out.append(used < width ? width - used : 1, ' ');
  out += value;
  return out;
}

std::string help_row(std::string_view name, std::string_view description, std::size_t column) {
  std::string out(name);
  const std::size_t w = text_width(name);
  // At least two spaces must fit after the name, else the description moves to the next line: with
  // column 10, a name 8 wide stays and one 9 wide breaks.
  if (w + 1 >= column) {
    out.push_back('\n');
    out.append(column, ' ');
  } else {
    out.append(column - w, ' ');
  }
  out += description;
  return out;
}

}  // namespace velnomar::cli

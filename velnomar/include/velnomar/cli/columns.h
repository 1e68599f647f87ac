// Column layout of the console's tables and help screen. Every width is
// counted in characters (Unicode scalar values), not bytes, so Russian labels
// line up like English ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velnomar::cli {

// The width of a text in characters (a byte that is not UTF-8 counts as one).
std::size_t text_width(std::string_view text);

// The text followed by spaces up to `width` characters; a text already as wide
// or wider comes back unchanged.
std::string pad_to_width(std::string_view text, std::uint16_t width);

// The widest of the header and the cells, plus 2.
std::size_t column_width(std::string_view header, std::span<const std::string> cells);

// `indent` spaces, the label, spaces up to `width` characters (at least one),
// then the value.
std::string label_row(std::size_t indent, std::string_view label, std::size_t width, std::string_view value);

// A name and its description, the description starting at `column`: on the
// same line when the name is narrower than column - 1, else on the next line
// after `column` spaces.
std::string help_row(std::string_view name, std::string_view description, std::size_t column);

}  // namespace velnomar::cli

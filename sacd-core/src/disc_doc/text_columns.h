// Column padding for the report, counted in characters (UTF-8 code points),
// not bytes: "§" and Cyrillic letters take one column each. A text longer than
// its column is written whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sacd::disc_doc {

inline std::size_t text_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Appends `text` followed by blanks up to `width` characters.
inline void append_left(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  const std::size_t n = text_chars(text);
  if (n < width) out.append(width - n, ' ');
}

// Appends blanks up to `width` characters, then `text`.
inline void append_right(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t n = text_chars(text);
  if (n < width) out.append(width - n, ' ');
  out += text;
}

}  // namespace sacd::disc_doc

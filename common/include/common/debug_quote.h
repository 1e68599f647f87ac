// The quoting rule of debug forms: how a text or a character is written inside
// an error's debug form, the same in every module.
//
// Inside double quotes a double quote becomes \" and a backslash \\; tab, line
// feed, carriage return and NUL become \t, \n, \r and \0; every other control
// character (U+0000..U+001F, U+007F..U+009F) becomes \u{h} with the code point in
// lower-case hex and no padding; everything else is written as it is. Inside
// single quotes (a character) the same, except that a single quote is escaped as
// \' and a double quote is not. A text is read as UTF-8: each malformed subpart
// (the maximal-subpart rule of the Unicode standard) is written as U+FFFD.
//
// Header-only and dependent on the standard library alone: the DST codec, which
// stands on nothing of the program's own, quotes with it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The control characters, C0 and C1: U+0000..U+001F and U+007F..U+009F. The
// debug forms escape them, and so does every line the console prints.
constexpr bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Appends the escaped form of the code point `c` written inside `quote` and
// returns true; returns false (nothing appended) when `c` is written as it is.
inline bool append_debug_escape(std::string& out, char32_t c, char32_t quote) {
  switch (c) {
    case U'\t': out += "\\t"; return true;
    case U'\n': out += "\\n"; return true;
    case U'\r': out += "\\r"; return true;
    case U'\0': out += "\\0"; return true;
    case U'\\': out += "\\\\"; return true;
    default: break;
  }
  if (c == quote) {
    out += '\\';
    out += static_cast<char>(c);
    return true;
  }
  if (is_control_character(c)) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u{";
    if (c >= 0x10) out += kHex[c >> 4];
    out += kHex[c & 0xF];
    out += '}';
    return true;
  }
  return false;
}

namespace detail {

// Reads one UTF-8 sequence at `pos`: true with its code point in `c` when it is
// well formed; false for a malformed subpart. Either way `pos` moves past what
// was read (for a malformed subpart, its maximal length).
inline bool next_scalar(std::string_view s, std::size_t& pos, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    c = b0;
    return true;
  }
  int need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return false;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
      pos = i;  // the subpart ends before the offending byte
      return false;
    }
    c = (c << 6) | (byte(i) & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  pos = i;
  return true;
}

}  // namespace detail

// `"text"` with the escapes above.
inline std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t c = 0;
    if (!detail::next_scalar(text, pos, c)) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else if (!append_debug_escape(out, c, U'"')) {
      out.append(text.substr(start, pos - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace common

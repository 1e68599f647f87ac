/*
 * Strict UTF-8 decoding and encoding built around one cursor-driven decoder. The validating,
 * repairing and counting loops all advance through utf8_next, so they agree on where each sequence
 * or error ends. Encoding goes through append_utf8, which also supplies the replacement character
 * during repair.
 */
#include "sacd/base/utf8.h"

namespace sacd {

// Requires pos < s.size(), since the lead byte is read unchecked. Even a failure moves pos forward
// by at least one, so callers' loops terminate.
std::optional<char32_t> utf8_next(std::string_view s, std::size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char b0 = p[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1; cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2; cp = b0 & 0x0F;
    // Narrowing the second byte's range rejects overlong forms (E0, F0), surrogates (ED) and
    // values above 0x10FFFF (F4).
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3; cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++pos;
    return std::nullopt;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= n || p[i] < lo || p[i] > hi) {
      pos = i;  // the maximal subpart ends before the offending byte
      return std::nullopt;
    }
    // E2 82 AC accumulates 0x2, 0x82, then 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
    lo = 0x80; hi = 0xBF;
  }
  pos = i;
  return cp;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // ASCII fast path, eight bytes at a time.
    while (pos + 8 <= s.size()) {
      std::uint64_t w;
      __builtin_memcpy(&w, s.data() + pos, 8);
      // A set high bit means a non-ASCII byte somewhere in the word, so decode one character and
      // retry.
      if (w & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= s.size()) break;
    if (!utf8_next(s, pos)) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    if (utf8_next(s, pos)) {
      out.append(s.substr(start, pos - start));
    } else {
      append_utf8(out, kReplacementChar);
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and out-of-range values have no valid encoding.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t count = 0, pos = 0;
  while (pos < s.size()) {
    // The result is ignored, so each ill-formed run counts as one, matching utf8_lossy's output.
    utf8_next(s, pos);
    ++count;
  }
  return count;
}

}  // namespace sacd

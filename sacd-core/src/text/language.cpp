#include "sacd/text/language.h"

#include <algorithm>

#include <fmt/format.h>

namespace sacd {
namespace {

constexpr bool is_lower_ascii(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper_ascii(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit_ascii(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr unsigned char fold_ascii(unsigned char c) { return is_upper_ascii(c) ? c + 0x20 : c; }

// The table is sorted by byte value, so a binary search answers membership.
bool listed(std::string_view two) {
  auto it = std::lower_bound(ISO_639_1_CODES.begin(), ISO_639_1_CODES.end(), two);
  return it != ISO_639_1_CODES.end() && *it == two;
}

// White space for ISRC normalisation, tested on UTF-8 bytes: the ASCII TAB, LF,
// FF, CR and SPACE, and NO-BREAK SPACE as its two-byte form C2 A0. VT (0x0B)
// is deliberately absent. Returns the length of the white-space character at
// `pos`, or 0.
std::size_t isrc_space_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  switch (static_cast<unsigned char>(s[pos])) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20: return 1;
    case 0xC2: return pos + 1 < s.size() && static_cast<unsigned char>(s[pos + 1]) == 0xA0 ? 2 : 0;
    default: return 0;
  }
}

// Length of the white-space character that ends `s`, or 0.
std::size_t isrc_space_before_end(std::string_view s) {
  if (s.empty()) return 0;
  if (s.size() >= 2 && isrc_space_at(s, s.size() - 2) == 2) return 2;
  return isrc_space_at(s, s.size() - 1) == 1 ? 1 : 0;
}

std::string_view skip_leading_space(std::string_view s) {
  std::size_t pos = 0;
  while (std::size_t n = isrc_space_at(s, pos)) pos += n;
  return s.substr(pos);
}

}  // namespace

bool is_iso639_1_code(std::string_view text) {
  return text.size() == 2 && is_lower_ascii(static_cast<unsigned char>(text[0])) &&
         is_lower_ascii(static_cast<unsigned char>(text[1])) && listed(text);
}

bool is_unwritten_language(std::string_view text) {
  return text.size() == 2 && fold_ascii(static_cast<unsigned char>(text[0])) == 'u' &&
         fold_ascii(static_cast<unsigned char>(text[1])) == 'k';
}

std::string normalize_language_code(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(fold_ascii(static_cast<unsigned char>(c)));
  if (is_iso639_1_code(lower)) return lower;
  return std::string(text);
}

LanguageCodeCheck check_language_code(DiscLanguageCode code) {
  LanguageCodeCheck r;
  r.folded = {fold_ascii(code[0]), fold_ascii(code[1])};
  // Two bytes that are both a..z are valid UTF-8 on their own; any other pair
  // (a control byte, a two-byte UTF-8 character, a lone high byte) is not a code.
  if (is_lower_ascii(r.folded[0]) && is_lower_ascii(r.folded[1])) {
    const char two[2] = {static_cast<char>(r.folded[0]), static_cast<char>(r.folded[1])};
    r.found = listed(std::string_view(two, 2));
  }
  return r;
}

std::string format_language_code(DiscLanguageCode code) {
  std::string hex = fmt::format("${:02X}{:02X}", code[0], code[1]);
  auto printable = [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; };
  if (printable(code[0]) && printable(code[1]))
    return fmt::format("\"{}{}\" ({})", static_cast<char>(code[0]), static_cast<char>(code[1]), hex);
  return hex;
}

std::string normalize_isrc(std::string_view text) {
  std::string_view s = skip_leading_space(text);
  if (s.empty()) return {};

  std::string up(s);
  for (char& c : up) {
    auto u = static_cast<unsigned char>(c);
    if (is_lower_ascii(u)) c = static_cast<char>(u - 0x20);
  }

  std::string_view v(up);
  if (v.size() > 4 && v.starts_with("ISRC") && isrc_space_at(v, 4) != 0) {
    v = skip_leading_space(v.substr(4));
    if (v.empty()) return {};
  }

  while (std::size_t n = isrc_space_before_end(v)) v.remove_suffix(n);
  if (v.empty()) return {};

  std::string out;
  out.reserve(v.size());
  for (char c : v)
    if (c != '-') out.push_back(c);
  return out;
}

bool is_isrc_shape(std::string_view text) {
  if (text.size() != 12) return false;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < 2; ++i)
    if (!is_upper_ascii(at(i))) return false;
  for (std::size_t i = 2; i < 5; ++i)
    if (!is_upper_ascii(at(i)) && !is_digit_ascii(at(i))) return false;
  for (std::size_t i = 5; i < 12; ++i)
    if (!is_digit_ascii(at(i))) return false;
  return true;
}

}  // namespace sacd

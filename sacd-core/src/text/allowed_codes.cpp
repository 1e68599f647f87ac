// Parsing of the allowed-code lists and the four once-built sets.
#include "allowed_codes.h"

#include <bit>
#include <memory>
#include <mutex>
#include <string>

namespace sacd {

std::size_t TwoByteCodeSet::count() const {
  std::size_t n = 0;
  for (auto w : words) n += std::size_t(std::popcount(w));
  return n;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case letters are refused too
}

}  // namespace

std::optional<TwoByteCodeSet> build_two_byte_code_set(std::string_view text) {
  TwoByteCodeSet set;
  int previous = -1;
  bool any = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // Text after the final LF would be a line without its break; it is a
    // line all the same and must obey the rules.
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    // Only a CR that stands before an LF is part of the line break.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '#') continue;
    if (line.size() != 4) return std::nullopt;
    int code = 0;
    for (char c : line) {
      const int d = hex_digit(c);
      if (d < 0) return std::nullopt;
      code = code * 16 + d;
    }
    const int lead = code >> 8, trail = code & 0xFF;
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE || code <= previous) return std::nullopt;
    set.words[std::size_t(code) >> 6] |= std::uint64_t(1) << (code & 63);
    previous = code;
    any = true;
  }
  if (!any) return std::nullopt;
  return set;
}

namespace detail {

const char* const* const TWO_BYTE_CODE_LISTS[4] = {kAllowedCodesList3, kAllowedCodesList4, kAllowedCodesList5,
                                                   kAllowedCodesList6};

namespace {

struct OnceSet {
  std::once_flag once;
  std::unique_ptr<TwoByteCodeSet> set;  // null when the list did not parse
};

OnceSet g_sets[4];
std::string joined(const char* const* pieces) {
  std::string text;
  for (; *pieces != nullptr; ++pieces) text += *pieces;
  return text;
}

}  // namespace

const TwoByteCodeSet* allowed_code_set(CharacterSet cs) {
  if (!cs.is_two_byte()) return nullptr;
  const std::size_t i = std::size_t(cs.code()) - 3;
  OnceSet& s = g_sets[i];
  std::call_once(s.once, [&] {
    if (auto built = build_two_byte_code_set(joined(TWO_BYTE_CODE_LISTS[i]))) s.set = std::make_unique<TwoByteCodeSet>(*built);
  });
  return s.set.get();
}

}  // namespace detail
}  // namespace sacd

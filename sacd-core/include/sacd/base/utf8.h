// UTF-8 iteration, validation and lossy decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sacd {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one scalar value at `pos` of `s`. On success advances `pos` past it.
// On a malformed sequence returns nullopt and advances `pos` past the maximal
// invalid subpart (the WHATWG/Unicode "substitution of maximal subparts" rule),
// so that a lossy decoder emits exactly one U+FFFD per subpart.
std::optional<char32_t> utf8_next(std::string_view s, std::size_t& pos);

bool is_valid_utf8(std::string_view s);
inline bool is_valid_utf8(std::span<const std::uint8_t> s) {
  return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// Every malformed subpart becomes U+FFFD.
std::string utf8_lossy(std::string_view s);
inline std::string utf8_lossy(std::span<const std::uint8_t> s) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// Appends the UTF-8 form of a scalar value (surrogates and values past U+10FFFF
// are written as U+FFFD).
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(char32_t c);

// Number of scalar values in valid UTF-8 (malformed subparts count one each).
std::size_t utf8_length(std::string_view s);

// Calls f(char32_t) for each scalar value of a valid UTF-8 text; malformed
// subparts are passed as U+FFFD.
template <typename F>
void for_each_char(std::string_view s, F&& f) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto c = utf8_next(s, pos);
    f(c ? *c : kReplacementChar);
  }
}

}  // namespace sacd

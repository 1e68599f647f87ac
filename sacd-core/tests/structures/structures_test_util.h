// Shared helpers of the structure tests: deterministic random bytes and
// sectors that carry a signature.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <random>
#include <string_view>

#include "sacd/base/bytes.h"
#include "sacd/structures/image_read_error.h"
#include "sacd/text/charset.h"

namespace sacd::test {

inline const CharacterSet kIso646 = CharacterSet::named(CharsetKind::Iso646);
inline const CharacterSet kShiftJis = CharacterSet::named(CharsetKind::RisShiftJis);

// The error of a parse or emit, none when it succeeded.
template <typename T>
std::optional<ImageReadError> error_of(const std::expected<T, ImageReadError>& r) {
  if (r) return std::nullopt;
  return r.error();
}

class Rng {
 public:
  explicit Rng(std::uint32_t seed) : g_(seed) {}
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, n - 1)(g_); }
  std::uint8_t byte() { return std::uint8_t(g_()); }
  bool chance(std::uint32_t one_in) { return below(one_in) == 0; }
  void fill(std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = byte();
  }
  Bytes bytes(std::size_t n) {
    Bytes b(n);
    fill(b.data(), n);
    return b;
  }
  // Random bytes, but with long zero runs now and then, as real sectors have.
  Bytes sectorish(std::size_t n) {
    Bytes b = bytes(n);
    if (chance(2)) {
      const std::size_t from = below(std::uint32_t(n)), len = below(std::uint32_t(n - from + 1));
      std::memset(b.data() + from, 0, len);
    }
    return b;
  }

 private:
  std::mt19937 g_;
};

inline Bytes with_magic(Bytes b, std::string_view magic) {
  std::memcpy(b.data(), magic.data(), magic.size());
  return b;
}
inline Bytes blank(std::size_t n, std::string_view magic) { return with_magic(Bytes(n, 0), magic); }

inline Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

template <std::size_t N>
Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

}  // namespace sacd::test

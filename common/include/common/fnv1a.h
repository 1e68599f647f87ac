// 64-bit FNV-1a over bytes: the same bytes give the same value in every run,
// on every machine and in every version. Not a defence against a chosen
// collision; a quick way to tell whether bytes read once are the bytes read
// now. Fed in pieces, it gives the value of the pieces joined.
//
// Header-only and dependent on the standard library alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace common {

class Fnv1a {
 public:
  void add(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) mix(b);
  }
  void add(std::string_view text) {
    for (const char c : text) mix(static_cast<std::uint8_t>(c));
  }
  // The eight bytes of `v`, least significant first.
  void add_u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::uint64_t value() const { return h_; }

 private:
  void mix(std::uint8_t b) {
    h_ ^= b;
    h_ *= 0x100000001b3ULL;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

}  // namespace common

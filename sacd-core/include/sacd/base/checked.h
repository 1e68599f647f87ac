// Checked arithmetic for disc addresses, sizes and counts.
//
// An overflow is an error value carrying the text that names the quantity, for
// example "area TOC-1 LSN exceeds u32"; callers pass that text at the call site.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace sacd {

struct Overflow {
  std::string quantity;  // the full text shown to the user, e.g. "track start Time_Code exceeds 255 minutes"
  const std::string& text() const { return quantity; }
  bool operator==(const Overflow&) const = default;
};

template <typename T>
using CheckedNum = std::expected<T, Overflow>;

template <std::integral T>
CheckedNum<T> checked_add(T a, T b, std::string_view quantity) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) return std::unexpected(Overflow{std::string(quantity)});
  return r;
}
template <std::integral T>
CheckedNum<T> checked_sub(T a, T b, std::string_view quantity) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) return std::unexpected(Overflow{std::string(quantity)});
  return r;
}
template <std::integral T>
CheckedNum<T> checked_mul(T a, T b, std::string_view quantity) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) return std::unexpected(Overflow{std::string(quantity)});
  return r;
}
// Sum that stops at the largest value instead of wrapping, for sizes and
// offsets whose overflow a later bounds check refuses anyway.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
// Narrowing or sign-changing conversion that refuses values the target cannot hold.
template <std::integral To, std::integral From>
CheckedNum<To> checked_cast(From v, std::string_view quantity) {
  if (!std::in_range<To>(v)) return std::unexpected(Overflow{std::string(quantity)});
  return static_cast<To>(v);
}

}  // namespace sacd

// The one shape of every error type in this code base, and the propagation helpers.
//
// An error type is a class deriving from VariantError<Alternatives...>: it holds
// exactly one alternative (a small struct naming what went wrong and carrying its
// values), is implicitly constructible from each alternative, and adds
//   std::string text() const;   // the fixed display text
//   std::string debug() const;  // `Name { field: value, ... }`, where a debug form exists
// Alternatives live in a namespace of their own (e.g. `edit::FieldTooLong`); a
// class that wants the nested spelling adds `using FieldTooLong = edit::FieldTooLong;`.
//
//   class EditError : public common::VariantError<edit::FieldTooLong, edit::Sacd> {
//    public:
//     using VariantError::VariantError;
//     std::string text() const;
//     std::string debug() const;
//   };
//
// Mapping an error to another module's messages is one visit over its
// alternatives: `e.visit([](const auto& alt) { ... })`.
//
// Header-only and dependent on the standard library alone: the DST codec, which
// stands on nothing of the program's own, uses it too.
#pragma once

#include <cstddef>
#include <expected>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

// True when T is one of the alternatives of the variant V.
template <typename T, typename V>
struct is_variant_alternative : std::false_type {};
template <typename T, typename... Ts>
struct is_variant_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <typename T, typename V>
inline constexpr bool is_variant_alternative_v = is_variant_alternative<T, V>::value;

template <typename... Alternatives>
class VariantError {
 public:
  using Variant = std::variant<Alternatives...>;

  template <typename T>
    requires is_variant_alternative_v<std::remove_cvref_t<T>, Variant>
  VariantError(T&& alternative) : v_(std::forward<T>(alternative)) {}  // NOLINT: implicit from each alternative

  const Variant& variant() const { return v_; }
  // The position of the held alternative in the list (a stable kind number).
  std::size_t index() const { return v_.index(); }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(v_); }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&v_); }
  template <typename F>
  decltype(auto) visit(F&& f) const { return std::visit(std::forward<F>(f), v_); }

  bool operator==(const VariantError&) const = default;

 private:
  Variant v_;
};

// Overload set for visits: `e.visit(common::overloaded{[](const A&) {...}, [](const B&) {...}})`.
template <typename... Fs>
struct overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

}  // namespace common

// Propagation: inside a function returning std::expected<_, E>, where the callee's
// error converts to E.
//
//   VN_TRY(write_header(out));               // expected<void, _>: return its error, else go on
//   VN_TRY_ASSIGN(auto toc, parse(bytes));   // declare or assign from the value, or return the error
#define VN_DETAIL_CAT2(a, b) a##b
#define VN_DETAIL_CAT(a, b) VN_DETAIL_CAT2(a, b)

#define VN_TRY(expr)                                                       \
  do {                                                                     \
    auto&& vn_try_result_ = (expr);                                        \
    if (!vn_try_result_) return std::unexpected(std::move(vn_try_result_).error()); \
  } while (false)

#define VN_DETAIL_TRY_ASSIGN(tmp, lhs, expr)                             \
  auto&& tmp = (expr);                                                   \
  if (!tmp) return std::unexpected(std::move(tmp).error());              \
  lhs = std::move(tmp).value()

#define VN_TRY_ASSIGN(lhs, expr) VN_DETAIL_TRY_ASSIGN(VN_DETAIL_CAT(vn_try_tmp_, __COUNTER__), lhs, expr)

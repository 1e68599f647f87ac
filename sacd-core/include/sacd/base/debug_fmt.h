// The debug and quoting forms used inside error texts.
//
// Quoting follows the one rule of common/debug_quote.h (shared with the DST
// codec): control characters, C1 included, are escaped; malformed UTF-8 reads as
// U+FFFD.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sacd {

std::string debug_quote(std::string_view text);  // "text" with escapes
std::string debug_char(char32_t c);              // 'c' with escapes

// Builds `Name { field: value, field: value }`; with no fields just `Name`.
class DebugStruct {
 public:
  explicit DebugStruct(std::string_view name) : out_(name) {}
  DebugStruct& raw(std::string_view field, std::string_view value_form);
  DebugStruct& str(std::string_view field, std::string_view text) { return raw(field, debug_quote(text)); }
  DebugStruct& chr(std::string_view field, char32_t c) { return raw(field, debug_char(c)); }
  template <std::integral T>
  DebugStruct& num(std::string_view field, T v) { return raw(field, std::to_string(v)); }
  std::string finish() const;

 private:
  std::string out_;
  bool any_ = false;
};

// `Name("text")`: the debug form of a variant that carries one text.
std::string debug_tuple_str(std::string_view name, std::string_view text);

// `[a, b, c]` from value forms already rendered.
std::string debug_list(const std::vector<std::string>& value_forms);
template <std::integral T>
std::string debug_num_list(const std::vector<T>& values) {
  std::vector<std::string> forms;
  forms.reserve(values.size());
  for (T v : values) forms.push_back(std::to_string(v));
  return debug_list(forms);
}
// `None` or `Some(value)`.
std::string debug_option(const std::optional<std::string>& value_form);

}  // namespace sacd

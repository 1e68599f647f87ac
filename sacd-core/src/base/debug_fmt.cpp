/*
 * Builds debug text for strings, characters, structs, tuples, lists and options, mostly by joining
 * values the caller has already formatted.
 */
#include "sacd/base/debug_fmt.h"

#include <fmt/format.h>

#include "common/debug_quote.h"
#include "sacd/base/utf8.h"

namespace sacd {

std::string debug_quote(std::string_view text) { return common::debug_quote(text); }

std::string debug_char(char32_t c) {
  std::string out = "'";
  // The character itself is appended only when append_debug_escape returns false.
  if (!common::append_debug_escape(out, c, U'\'')) append_utf8(out, c);
  out.push_back('\'');
  return out;
}

DebugStruct& DebugStruct::raw(std::string_view field, std::string_view value_form) {
  // Fields a and b with values 1 and 2 append " { a: 1, b: 2", leaving the brace open for
  // finish().
  out_ += any_ ? ", " : " { ";
  any_ = true;
  out_ += field;
  out_ += ": ";
  out_ += value_form;
  return *this;
}

// Works on a copy, so out_ keeps its open brace.
std::string DebugStruct::finish() const { return any_ ? out_ + " }" : out_; }

std::string debug_tuple_str(std::string_view name, std::string_view text) {
  return fmt::format("{}({})", name, debug_quote(text));
}

std::string debug_list(const std::vector<std::string>& value_forms) {
  return fmt::format("[{}]", fmt::join(value_forms, ", "));
}

std::string debug_option(const std::optional<std::string>& value_form) {
  return value_form ? fmt::format("Some({})", *value_form) : std::string("None");
}

}  // namespace sacd

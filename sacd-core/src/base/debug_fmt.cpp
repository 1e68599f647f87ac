#include "sacd/base/debug_fmt.h"

#include <fmt/format.h>

#include "sacd/base/utf8.h"

namespace sacd {
namespace {

void escape_into(std::string& out, char32_t c, char32_t quote) {
  switch (c) {
    case U'\t': out += "\\t"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\0': out += "\\0"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  if (c == quote) {
    out.push_back('\\');
    out.push_back(char(c));
    return;
  }
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
    out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
    return;
  }
  append_utf8(out, c);
}

}  // namespace

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for_each_char(text, [&](char32_t c) { escape_into(out, c, U'"'); });
  out.push_back('"');
  return out;
}

std::string debug_char(char32_t c) {
  std::string out = "'";
  escape_into(out, c, U'\'');
  out.push_back('\'');
  return out;
}

DebugStruct& DebugStruct::raw(std::string_view field, std::string_view value_form) {
  out_ += any_ ? ", " : " { ";
  any_ = true;
  out_ += field;
  out_ += ": ";
  out_ += value_form;
  return *this;
}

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

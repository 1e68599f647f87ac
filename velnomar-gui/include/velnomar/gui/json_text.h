// One JSON value in its compact text form: what commands answer, what events
// carry and what the page receives. Records are written straight into text,
// because their keys must keep the order in which they are listed (a parsed
// value tree sorts them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "velnomar/json/writer.h"

namespace velnomar::gui {

struct JsonText {
  std::string text;  // exactly one JSON value, compact
  bool operator==(const JsonText&) const = default;
};

JsonText json_null();
JsonText json_bool(bool b);
JsonText json_u64(std::uint64_t v);
JsonText json_number(double v);
// A JSON string holding the text (escaped as the writer escapes).
JsonText json_string(std::string_view text);

// Writes the string, or null when there is none.
void write_optional_string(json::CompactWriter& w, const std::optional<std::string>& s);
// Writes the strings as an array, in order.
void write_string_list(json::CompactWriter& w, std::span<const std::string> list);

// The text of whatever `write` puts into a compact writer:
//   JsonText t = write_json_text([&](json::CompactWriter& w) { w.begin_array(); ... });
template <class Fn>
JsonText write_json_text(Fn&& write) {
  JsonText t;
  json::CompactWriter w(t.text);
  std::forward<Fn>(write)(w);
  return t;
}

}  // namespace velnomar::gui

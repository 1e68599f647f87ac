#include "velnomar/gui/json_text.h"

namespace velnomar::gui {

JsonText json_null() { return {"null"}; }
JsonText json_bool(bool b) { return {b ? "true" : "false"}; }
JsonText json_u64(std::uint64_t v) { return {std::to_string(v)}; }
JsonText json_number(double v) {
  return write_json_text([&](json::CompactWriter& w) { w.floating(v); });
}
void write_optional_string(json::CompactWriter& w, const std::optional<std::string>& s) {
  if (s) {
    w.string(*s);
  } else {
    w.null();
  }
}

JsonText json_string(std::string_view text) {
  JsonText t;
  json::append_json_string(t.text, text);
  return t;
}

}  // namespace velnomar::gui

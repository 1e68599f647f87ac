// The JSON writers: compact (one line, no whitespace at all) and pretty (two
// spaces per level, ": " after a key, "[]" and "{}" for empty containers, no
// line break after the last closing bracket).
//
// The writer appends to the caller's buffer and keeps only what the layout
// needs: the nesting depth and whether the current container has a member yet.
// The caller calls key() before each object member's value and element()
// before each array element.
//
// Strings: the quotation mark and the backslash are escaped with a backslash;
// U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r; every other
// character below U+0020 as \u00xx with lower-case hex digits; everything else,
// "/", U+007F and all non-ASCII characters included, as its bytes.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "velnomar/json/value.h"

namespace velnomar::json {

void append_json_string(std::string& out, std::string_view text);

template <bool Pretty>
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void begin_object() {
    out_ += '{';
    open();
  }
  void end_object() { close('}'); }
  void begin_array() {
    out_ += '[';
    open();
  }
  void end_array() { close(']'); }

  void key(std::string_view k) {
    separate();
    append_json_string(out_, k);
    if constexpr (Pretty) {
      out_ += ": ";
    } else {
      out_ += ':';
    }
  }
  void element() { separate(); }

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_int(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void signed_int(std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  void floating(double v);
  void string(std::string_view s) { append_json_string(out_, s); }
  // A whole value tree; object members in the tree's (sorted) order.
  void value(const JsonValue& v);

  std::string& buffer() { return out_; }

 private:
  void open() {
    ++depth_;
    first_ = true;
  }
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
    if constexpr (Pretty) newline();
  }
  void close(char c) {
    --depth_;
    if constexpr (Pretty) {
      if (!first_) newline();
    }
    out_ += c;
    // The enclosing container holds at least this one member now.
    first_ = false;
  }
  void newline() {
    out_ += '\n';
    out_.append(std::size_t(depth_) * 2, ' ');
  }

  std::string& out_;
  int depth_ = 0;
  bool first_ = true;
};

using CompactWriter = Writer<false>;
using PrettyWriter = Writer<true>;

extern template class Writer<false>;
extern template class Writer<true>;

// A whole value as text.
std::string to_compact_json(const JsonValue& v);
std::string to_pretty_json(const JsonValue& v);

}  // namespace velnomar::json

// A strict, positioned pull reader of JSON text.
//
// The caller walks the text token by token (records read their members straight
// from it, without building a value tree). The first fault ends the read: the
// reader keeps that one error with its category and the byte offset at which it
// stopped, and every later call fails at once. Line and column are computed from
// the offset only when the error is asked for, so reading pays nothing for them.
//
// What is accepted: exactly the JSON grammar; whitespace is space, tab, line
// feed and carriage return only (a byte-order mark is an unexpected character);
// strings must be valid UTF-8 with no raw control character, and an escape must
// give a Unicode scalar value; arrays and objects nest at most 127 deep, the
// root counting as the first level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/error.h"
#include "velnomar/json/value.h"

namespace velnomar::json {

// The numbering is the one the message catalogues use to pick a load text.
enum class ErrorCategory : std::uint8_t { Input = 0, Syntax = 1, Data = 2, Eof = 3 };

// "input", "syntax", "data", "end of text".
std::string_view category_name(ErrorCategory c);

namespace json_read {
// Where the reader stopped and why: the line from 1, the column as the bytes from
// the start of that line, and the reader's own message.
struct Place {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
  std::string message;
  bool operator==(const Place&) const = default;
};
// One alternative per category, in the category's numbering.
struct Input : Place {
  bool operator==(const Input&) const = default;
};
struct Syntax : Place {
  bool operator==(const Syntax&) const = default;
};
struct Data : Place {
  bool operator==(const Data&) const = default;
};
struct Eof : Place {
  bool operator==(const Eof&) const = default;
};
}  // namespace json_read

class JsonReadError
    : public common::VariantError<json_read::Input, json_read::Syntax, json_read::Data, json_read::Eof> {
 public:
  using VariantError::VariantError;
  // The alternative of category `c`.
  static JsonReadError of(ErrorCategory c, json_read::Place place);

  ErrorCategory category() const { return static_cast<ErrorCategory>(index()); }
  const json_read::Place& place() const {
    return visit([](const json_read::Place& p) -> const json_read::Place& { return p; });
  }
  std::uint64_t line() const { return place().line; }
  std::uint64_t column() const { return place().column; }
  const std::string& message() const { return place().message; }

  // The reader's message (the shown, localized texts come from the project's load texts).
  std::string text() const { return message(); }
};

inline constexpr int kMaxDepth = 127;

struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 };
  Kind kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  bool integral_literal = true;  // no fraction and no exponent in the text
  bool negative = false;
  std::string_view literal;      // the number's text as written
};

class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // What the next token is, by its first byte (whitespace skipped, nothing consumed).
  enum class Token : std::uint8_t { End, Null, Bool, Number, String, Array, Object, Other };
  Token peek();

  // Each of these expects the token that peek() announced.
  bool read_null();
  bool read_bool(bool& out);
  bool read_number(Number& out);
  // The view points into the text or into the reader's scratch space; it stays
  // valid until the next string is read.
  bool read_string(std::string_view& out);
  bool read_string(std::string& out);

  // Objects: begin_object() at '{'; then next_key() until it answers 0 (at '}'),
  // each key followed by colon() and the member's value; then end_object().
  // next_key() leaves the reader just after the key's closing quote.
  bool begin_object();
  int next_key(bool& first, std::string_view& key);  // 1 key read, 0 at '}', -1 failed
  bool colon();
  bool end_object();
  // Arrays: begin_array(); next_element() until 0 (at ']'); end_array().
  bool begin_array();
  int next_element(bool& first);  // 1 an element follows, 0 at ']', -1 failed
  bool end_array();
  // After the last element a positional record may hold: only ']' may follow;
  // a further element is "trailing characters", a comma before ']' "trailing comma".
  bool end_fixed_array();
  // The one-member object of an enumeration value: after its value only '}' may follow.
  bool close_object();

  // An unsigned integer of at most `max`, named `type` in the refusals ("u32"):
  // a fraction or exponent is "invalid type: floating point `1.5`, expected u32",
  // a sign or a larger value "invalid value: integer `-1`, expected u32"; "-0" is 0.
  bool read_unsigned(std::uint64_t max, std::string_view type, std::uint64_t& out);

  // Any JSON value as a tree (objects sorted, a repeated key keeps its last value).
  bool read_value(JsonValue& out);
  // Passes over one JSON value of any kind, checking it as read_value does.
  bool skip_value();
  // After the root value: only whitespace may follow.
  bool finish();

  // Failures; each returns false so that callers can `return r.fail_...(...)`.
  bool fail_data(std::string message);                // data error where the reader stands
  bool fail_invalid_type(std::string_view expected);  // reads (a scalar) or looks at the value found
  bool fail_expected_value();                          // the next token cannot start what is due

  bool failed() const { return failed_; }
  JsonReadError error() const;
  std::size_t offset() const { return std::size_t(p_ - begin_); }

 private:
  int peek_byte();
  // The separator before the next member or element: 0 at `close`, 1 when one
  // follows (the reader stands at its first byte), -1 failed.
  int next_item(bool& first, char close, const char* eof_inside, const char* expected_separator);
  bool syntax_at_next(const char* message);  // stops just after the next byte
  bool syntax_here(const char* message);     // stops where the reader stands
  bool eof(const char* message);             // stops at the end of the text
  bool set_error(ErrorCategory c, std::size_t offset, std::string message);
  bool read_string_slow(const char* start, std::string_view& out);
  bool read_hex4(std::uint32_t& out);
  bool check_utf8();

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  bool failed_ = false;
  ErrorCategory err_category_ = ErrorCategory::Syntax;
  std::size_t err_offset_ = 0;
  std::string err_message_;
  std::string scratch_;
};

// Line and column of a byte offset: lines counted from 1 by line feeds, the
// column as the number of bytes since the last line feed.
void line_and_column(std::string_view text, std::size_t offset, std::uint64_t& line, std::uint64_t& column);

// One whole JSON text as a value tree.
std::expected<JsonValue, JsonReadError> parse_json_value(std::string_view text);

}  // namespace velnomar::json

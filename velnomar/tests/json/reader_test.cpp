/*
 * Feeds whole JSON texts to the reader and checks what comes back: parts of the error (category,
 * line, column, message) for a refused text, the decoded value for an accepted one. The tests go
 * through parse_json_value, which yields a value or an error, except for one that drives a Reader
 * by hand. The writer serves once, to show the member order of a parsed object. The tests share no
 * state and can run in any order.
 */
#include "velnomar/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "velnomar/json/writer.h"

namespace velnomar::json {
namespace {

// The line counts from 1, while the column is the number of bytes read on that line, so it is 0
// for an empty text. The text is an owned string because one row is put together at run time from
// 400 nines.
struct Refusal {
  const char* name;
  std::string text;
  ErrorCategory category;
  std::uint64_t line;
  std::uint64_t column;
  const char* message;
};

// Where the reader stops: just after an unexpected byte (its 1-based column),
// at the end of the text for a text that breaks off.
TEST(JsonReader, RefusesMalformedTextWithCategoryAndPosition) {
  // A number out of range is reported at its last digit: in "[1e400]" that is column 6, not the
  // bracket at 7. Bad UTF-8 is reported at the first byte that rules the sequence out: 0xC0 at
  // once (column 2), an encoded surrogate at its second byte, 0xA0 (column 3). A sequence that is
  // merely cut off by the end of the text is Eof, not Syntax.
  const Refusal cases[] = {
      {"empty text", "", ErrorCategory::Eof, 1, 0, "EOF while parsing a value"},
      {"only whitespace", " \n\t\r\n  ", ErrorCategory::Eof, 3, 2, "EOF while parsing a value"},
      {"byte-order mark", "\xEF\xBB\xBF{}", ErrorCategory::Syntax, 1, 1, "expected value"},
      {"text after the root", "{}\n x", ErrorCategory::Syntax, 2, 2, "trailing characters"},
      {"second root value", "1 2", ErrorCategory::Syntax, 1, 3, "trailing characters"},
      {"bad literal", "[nul]", ErrorCategory::Syntax, 1, 5, "expected ident"},
      {"literal cut off", "[tru", ErrorCategory::Eof, 1, 4, "EOF while parsing a value"},
      {"missing colon", "{\"a\" 1}", ErrorCategory::Syntax, 1, 6, "expected `:`"},
      {"missing comma", "[1 2]", ErrorCategory::Syntax, 1, 4, "expected `,` or `]`"},
      {"missing comma in object", "{\"a\":1 \"b\":2}", ErrorCategory::Syntax, 1, 8, "expected `,` or `}`"},
      {"trailing comma in array", "[1,]", ErrorCategory::Syntax, 1, 4, "trailing comma"},
      {"trailing comma in object", "{\"a\":1,}", ErrorCategory::Syntax, 1, 8, "trailing comma"},
      {"key not a string", "{1:2}", ErrorCategory::Syntax, 1, 2, "key must be a string"},
      {"leading zero", "01", ErrorCategory::Syntax, 1, 2, "invalid number"},
      {"bare minus", "-x", ErrorCategory::Syntax, 1, 2, "invalid number"},
      {"fraction without digits", "1.e5", ErrorCategory::Syntax, 1, 3, "invalid number"},
      {"number too large for a double", "[1e400]", ErrorCategory::Syntax, 1, 6, "number out of range"},
      {"long integer too large", "[" + std::string(400, '9') + "]", ErrorCategory::Syntax, 1, 401,
       "number out of range"},
      {"bad escape", "[\"a\\x\"]", ErrorCategory::Syntax, 1, 5, "invalid escape"},
      {"bad hex escape", "\"\\u12g4\"", ErrorCategory::Syntax, 1, 6, "invalid escape"},
      {"lone trailing surrogate", "\"\\udc00\"", ErrorCategory::Syntax, 1, 7, "lone trailing surrogate in hex escape"},
      {"lone leading surrogate", "\"\\ud800x\"", ErrorCategory::Syntax, 1, 8, "unexpected end of hex escape"},
      {"leading surrogate then non-surrogate", "\"\\ud800\\u0041\"", ErrorCategory::Syntax, 1, 13,
       "lone leading surrogate in hex escape"},
      {"raw control character", "[\"a\tb\"]", ErrorCategory::Syntax, 1, 4,
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"invalid UTF-8 in a string", "[\"ab\xC3\x28\"]", ErrorCategory::Syntax, 1, 6, "invalid unicode code point"},
      {"overlong UTF-8", "\"\xC0\xAF\"", ErrorCategory::Syntax, 1, 2, "invalid unicode code point"},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\"", ErrorCategory::Syntax, 1, 3, "invalid unicode code point"},
      {"non-ASCII byte outside a string", "[\xFF]", ErrorCategory::Syntax, 1, 2, "expected value"},
      {"text breaks off in a string", "{\"a\":\"xy", ErrorCategory::Eof, 1, 8, "EOF while parsing a string"},
      {"text breaks off in an array", "[1,\n2", ErrorCategory::Eof, 2, 1, "EOF while parsing a list"},
      {"text breaks off after a comma", "[1,", ErrorCategory::Eof, 1, 3, "EOF while parsing a value"},
      {"text breaks off in an object", "{\"a\":1", ErrorCategory::Eof, 1, 6, "EOF while parsing an object"},
      {"text breaks off before a value", "{\"a\":", ErrorCategory::Eof, 1, 5, "EOF while parsing a value"},
      {"text breaks off in a UTF-8 sequence", "\"\xE2\x82", ErrorCategory::Eof, 1, 3, "EOF while parsing a string"},
  };
  for (const Refusal& c : cases) {
    // The rows share the checks below, so the trace is what tells in a failure which row it was.
    SCOPED_TRACE(c.name);
    auto r = parse_json_value(c.text);
    // Fatal on purpose: the lines below read error(), which has a meaning only when there is no
    // value.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().category(), c.category) << category_name(r.error().category());
    EXPECT_EQ(r.error().line(), c.line);
    EXPECT_EQ(r.error().column(), c.column);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

// Gives a well-formed text, "[[[]]]" for 3, so that depth is the only possible ground for refusal.
// The count must not be negative, since the cast to std::size_t would turn it into a huge length.
std::string nested_arrays(int levels) { return std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']'); }

// A text without storage (a default view) is refused like an empty one.
TEST(JsonReader, AnEmptyViewWithoutStorageIsAnEndOfText) {
  // The braces matter: with round ones this line would declare a function named r instead of a
  // Reader.
  Reader r{std::string_view()};
  JsonValue v;
  // A direct read reports failure through its result, and the reason is then fetched from the
  // reader itself with error().
  EXPECT_FALSE(r.read_value(v));
  const JsonReadError e = r.error();
  EXPECT_EQ(e.category(), ErrorCategory::Eof);
  EXPECT_EQ(e.line(), 1u);
  EXPECT_EQ(e.column(), 0u);
}

// Both sides of the limit are tested: 127 levels pass, and 128 are refused at the opening bracket
// that goes too deep, before any closing one is read.
TEST(JsonReader, NestsAtMost127Levels) {
  ASSERT_TRUE(parse_json_value(nested_arrays(127)).has_value());
  auto r = parse_json_value(nested_arrays(128));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().category(), ErrorCategory::Syntax);
  EXPECT_EQ(r.error().message(), "recursion limit exceeded");
  EXPECT_EQ(r.error().column(), 128u);  // the 128th opening bracket
  // Objects count the same way.
  std::string objects;
  // Each turn opens one more object as the value of "k", so 128 turns give 128 levels. The 1 and
  // the closing braces added afterwards make the text well-formed apart from its depth.
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  objects += "1" + std::string(128, '}');
  r = parse_json_value(objects);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "recursion limit exceeded");
}

// The kind follows from how the number is written, not from its value: a whole number without a
// sign is U64, one with a minus is I64 (even "-0"), and a fraction or exponent makes it F64, so
// "1e2" is F64 though it equals 100.
TEST(JsonReader, ClassifiesNumbersByTheirLiteral) {
  struct Case {
    const char* text;
    JsonValue::Kind kind;
  };
  // Integers that do not fit fall back to F64 instead of failing. The pairs stand on either side
  // of the limits: 18446744073709551615 is 2^64-1 and still U64, one more is F64;
  // -9223372036854775808 is -2^63 and still I64, one less is F64.
  const Case cases[] = {
      {"0", JsonValue::Kind::U64},
      {"18446744073709551615", JsonValue::Kind::U64},
      {"18446744073709551616", JsonValue::Kind::F64},
      {"-1", JsonValue::Kind::I64},
      {"-0", JsonValue::Kind::I64},
      {"-9223372036854775808", JsonValue::Kind::I64},
      {"-9223372036854775809", JsonValue::Kind::F64},
      {"1.0", JsonValue::Kind::F64},
      {"1e2", JsonValue::Kind::F64},
      {"2.50", JsonValue::Kind::F64},
  };
  for (const Case& c : cases) {
    auto v = parse_json_value(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  // A signed and an unsigned integer of the same value are the same number.
  EXPECT_EQ(*parse_json_value("-0"), *parse_json_value("0"));
  EXPECT_EQ(JsonValue::signed_int(7), JsonValue::unsigned_int(7));
  // These two have the same 64 bits, so a comparison that merely cast one side to the other's type
  // would wrongly call them equal.
  EXPECT_NE(JsonValue::signed_int(-1), JsonValue::unsigned_int(UINT64_MAX));
  EXPECT_EQ(parse_json_value("-9223372036854775808")->as_i64(), INT64_MIN);
  EXPECT_EQ(parse_json_value("18446744073709551615")->as_u64(), UINT64_MAX);
  EXPECT_EQ(parse_json_value("2.50")->as_f64(), 2.5);
  // A magnitude below the smallest double is zero, not an error.
  auto tiny = parse_json_value("-1e-400");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(tiny->as_f64(), 0.0);
  // The sign needs its own check, because -0.0 == 0.0 holds and the line above would pass for
  // either zero.
  EXPECT_TRUE(std::signbit(tiny->as_f64()));
  // The exponent alone is within a double's range; only together with the zeros of the fraction
  // does the value fall below the smallest double.
  EXPECT_EQ(parse_json_value("0.0000000000000000000000000000001e-300")->as_f64(), 0.0);
}

TEST(JsonReader, DecodesStrings) {
  // In a raw literal the compiler leaves the backslashes alone, so it is the reader that decodes
  // the escapes. The second and third elements spell the same text, once escaped and once as plain
  // UTF-8.
  auto v = parse_json_value(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83c\udfb5", "é€🎵", ""])");
  ASSERT_TRUE(v.has_value());
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_string(), "\"\\/\b\f\n\r\t");
  // The last character comes from a surrogate pair: 0x10000 + (0xD83C - 0xD800) * 0x400 + (0xDFB5
  // - 0xDC00) = 0x1F3B5.
  EXPECT_EQ(a[1].as_string(), "é€🎵");
  EXPECT_EQ(a[2].as_string(), "é€🎵");
  EXPECT_EQ(a[3].as_string(), "");
  // \u0000 is a character like any other.
  EXPECT_EQ(parse_json_value(R"("a\u0000b")")->as_string(), std::string("a\0b", 3));
}

TEST(JsonReader, ObjectsKeepSortedKeysAndTheLastOfARepeatedKey) {
  auto v = parse_json_value(R"({"b": 1, "a": {"y": 1, "x": 2}, "b": [true, null], "\u00e9": 0, "B": 3})");
  ASSERT_TRUE(v.has_value());
  const auto& m = v->as_object();
  // Five members are written but "b" comes twice, and its later value replaces the first.
  ASSERT_EQ(m.size(), 4u);
  // Keys sort by byte value, so capitals come before small letters: "B" is 0x42, "a" is 0x61.
  EXPECT_EQ(m[0].key, "B");
  EXPECT_EQ(m[1].key, "a");
  EXPECT_EQ(m[2].key, "b");
  EXPECT_EQ(m[3].key, "é");  // bytes above 0x7F sort after ASCII
  EXPECT_EQ(m[2].value, JsonValue::array({JsonValue::boolean(true), JsonValue::null()}));
  EXPECT_EQ(m[1].value.as_object()[0].key, "x");
  EXPECT_EQ(to_compact_json(*v), R"({"B":3,"a":{"x":2,"y":1},"b":[true,null],"é":0})");
}

TEST(JsonReader, CountsLinesByLineFeedAndColumnsInBytes) {
  // "é" is two bytes: the column counts both.
  auto r = parse_json_value("[\n\"é\" x]");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().line(), 2u);
  EXPECT_EQ(r.error().column(), 6u);
  // A carriage return is whitespace but does not start a line.
  r = parse_json_value("[\r\r1,\r\n?]");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().line(), 2u);
  EXPECT_EQ(r.error().column(), 1u);
}

}  // namespace
}  // namespace velnomar::json

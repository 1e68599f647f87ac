/*
 * Checks the texts the JSON code produces: escaped strings, floats, the compact and the pretty
 * layout, and the phrases that describe a value or list names for messages. Floats are also read
 * back with the reader, which ties the two halves together: what is written must parse to the same
 * double.
 */
#include "velnomar/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velnomar/json/reader.h"
#include "velnomar/json/texts.h"

namespace velnomar::json {
namespace {

TEST(JsonWriter, EscapesOnlyWhatJsonNeeds) {
  std::string out;
  append_json_string(out, "q\" b\\ s/ \b\t\n\f\r \x01\x1f \x7f é 日本");
  EXPECT_EQ(out, "\"q\\\" b\\\\ s/ \\b\\t\\n\\f\\r \\u0001\\u001f \x7f é 日本\"");
  // append_json_string adds to what the string already holds, so it has to be emptied first.
  out.clear();
  // The length is given because a bare "\0" would be taken as an empty string.
  append_json_string(out, std::string("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
}

TEST(JsonWriter, WritesFloatsInTheShortestFormThatReadsBack) {
  // The message form avoids the exponent: 1e16 is "1e+16" in JSON but "10000000000000000.0" in a
  // message. A null message means that form is not checked for the row.
  struct Case {
    double v;
    const char* json;
    const char* message;
  };
  // Whole values keep ".0", without which they would read back as integers. In these rows the
  // exponent form starts at 1e16 and below 0.0001.
  const Case cases[] = {
      {2.5, "2.5", "2.5"},
      {1.0, "1.0", "1.0"},
      {-0.0, "-0.0", "-0.0"},
      {0.1, "0.1", "0.1"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {1e16, "1e+16", "10000000000000000.0"},
      {1.5e300, "1.5e+300", nullptr},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "1e-05", "0.00001"},
      {-1.25e-7, "-1.25e-07", "-0.000000125"},
      {5e-324, "5e-324", nullptr},
      {123456789.125, "123456789.125", "123456789.125"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    append_float_json(out, c.v);
    EXPECT_EQ(out, c.json);
    auto back = parse_json_value(out);
    ASSERT_TRUE(back.has_value()) << out;
    // Exact equality is intended: the shortest digits must still lead to the very same double.
    EXPECT_EQ(back->as_f64(), c.v) << out;
    EXPECT_EQ(std::signbit(back->as_f64()), std::signbit(c.v)) << out;
    if (c.message) {
      EXPECT_EQ(float_message_text(c.v), c.message);
    }
  }
}

TEST(JsonWriter, LaysOutPrettyAndCompactForms) {
  auto v = parse_json_value(R"({"a": [], "b": {}, "c": [1, {"d": null}], "e": "x"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_compact_json(*v), R"({"a":[],"b":{},"c":[1,{"d":null}],"e":"x"})");
  // Empty arrays and objects stay closed on one line, and no line feed follows the last brace.
  EXPECT_EQ(to_pretty_json(*v),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null\n"
            "    }\n"
            "  ],\n"
            "  \"e\": \"x\"\n"
            "}");
  EXPECT_EQ(to_pretty_json(JsonValue::array()), "[]");
  EXPECT_EQ(to_pretty_json(JsonValue::signed_int(-7)), "-7");
}

TEST(JsonTexts, DescribesValuesAndListsNames) {
  EXPECT_EQ(unexpected_value(JsonValue::null()), "null");
  EXPECT_EQ(unexpected_value(JsonValue::boolean(false)), "boolean `false`");
  EXPECT_EQ(unexpected_value(JsonValue::unsigned_int(256)), "integer `256`");
  EXPECT_EQ(unexpected_value(JsonValue::signed_int(-1)), "integer `-1`");
  EXPECT_EQ(unexpected_value(JsonValue::floating(1.0)), "floating point `1.0`");
  EXPECT_EQ(unexpected_value(JsonValue::string("a\"b\n")), "string \"a\\\"b\\n\"");
  EXPECT_EQ(unexpected_value(JsonValue::array()), "sequence");
  EXPECT_EQ(unexpected_value(JsonValue::object()), "map");
  const std::string_view one[] = {"a"};
  const std::string_view two[] = {"a", "b"};
  const std::string_view three[] = {"a", "b", "c"};
  // The wording depends on the count: a lone name, "or" between two, "one of" from three.
  EXPECT_EQ(name_list(one), "`a`");
  EXPECT_EQ(name_list(two), "`a` or `b`");
  EXPECT_EQ(name_list(three), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace velnomar::json

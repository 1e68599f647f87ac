// Reading command arguments: every argument type of the catalogue, the absent
// and null rules, the refusal texts, and that the first failing key is named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/gui/args.h"

namespace velnomar::gui {
namespace {

// One call: the declared keys, the raw JSON text of the arguments and the expected refusal without
// its common prefix. The pointers own nothing, so text built at run time must outlive the case.
struct Case {
  const char* name;
  std::vector<ArgSpec> specs;
  const char* args;
  const char* refusal;  // nullptr: read
};

// Folds the result into one string, empty when the arguments were read, so that accepted and
// refused cases can be compared in the same way.
std::string read_refusal(const Case& c) {
  auto args = Args::read("cmd", c.specs, ArgObject::parse(c.args));
  return args ? std::string() : args.error();
}

// Holds for the whole table because each case declares the single key v and read_refusal names the
// command cmd.
const std::string kBad = "invalid args `v` for command `cmd`: ";

// Plain types need their key and Text refuses null, while the optional types tried here accept
// null or a missing key. Optional does not mean lenient: a present value of the wrong type is
// still refused, down to a single list element.
TEST(CommandArgs, TypesAbsentNullAndRefusals) {
  // Kept in a named string declared before the table, because the case stores only its c_str()
  // pointer.
  const std::string project_unknown = std::string(R"({"v":{"specVersion":{"major":1,"minor":20},"textChannels":[],)") +
                                      R"("masterText":[],"set":{"size":1,"sequence":1},"areas":[],"bogus":1}})";
  // The limits are tried on both sides: 4294967295 is the largest u32 and passes, 4294967296 is
  // refused. Settings and review flags may also come as arrays in field order, where one value too
  // many, the sixth or the fourth, gives "trailing characters". Settings ignore an unknown key but
  // a project refuses it. Arguments that are not a JSON object, such as [] or raw bytes, are
  // reported as a bytes payload.
  const std::vector<Case> cases = {
      {"u32 max", {{"v", ArgType::U32}}, R"({"v":4294967295})", nullptr},
      {"u32 negative", {{"v", ArgType::U32}}, R"({"v":-1})", "invalid value: integer `-1`, expected u32"},
      {"u32 fraction", {{"v", ArgType::U32}}, R"({"v":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {"u32 too large", {{"v", ArgType::U32}}, R"({"v":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"u32 string", {{"v", ArgType::U32}}, R"({"v":"7"})", "invalid type: string \"7\", expected u32"},
      {"u64 negative", {{"v", ArgType::U64}}, R"({"v":-1})", "invalid value: integer `-1`, expected u64"},
      {"u64 max", {{"v", ArgType::U64}}, R"({"v":18446744073709551615})", nullptr},
      {"number integer", {{"v", ArgType::Number}}, R"({"v":-3})", nullptr},
      {"number string", {{"v", ArgType::Number}}, R"({"v":"1"})", "invalid type: string \"1\", expected f64"},
      {"text null", {{"v", ArgType::Text}}, R"({"v":null})", "invalid type: null, expected a string"},
      {"boolean number", {{"v", ArgType::Boolean}}, R"({"v":0})", "invalid type: integer `0`, expected a boolean"},
      {"text list element", {{"v", ArgType::TextList}}, R"({"v":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {"text list object", {{"v", ArgType::TextList}}, R"({"v":{}})", "invalid type: map, expected a sequence"},
      {"optional text absent", {{"v", ArgType::OptionalText}}, R"({})", nullptr},
      {"optional text null", {{"v", ArgType::OptionalText}}, R"({"v":null})", nullptr},
      {"optional text number", {{"v", ArgType::OptionalText}}, R"({"v":1})",
       "invalid type: integer `1`, expected a string"},
      {"optional json any", {{"v", ArgType::OptionalJson}}, R"({"v":[1,{"a":null}]})", nullptr},
      {"optional bools null", {{"v", ArgType::OptionalBoolList}}, R"({"v":null})", nullptr},
      {"optional bools wrong", {{"v", ArgType::OptionalBoolList}}, R"({"v":[true,"x"]})",
       "invalid type: string \"x\", expected a boolean"},
      {"settings five values", {{"v", ArgType::Settings}}, R"({"v":["ru","/o","m",false,true]})", nullptr},
      {"settings six values", {{"v", ArgType::Settings}}, R"({"v":["ru","/o","m",false,true,1]})",
       "trailing characters"},
      {"settings repeated key", {{"v", ArgType::Settings}}, R"({"v":{"language":"ru","language":"en"}})",
       "duplicate field `language`"},
      {"settings unknown key", {{"v", ArgType::Settings}}, R"({"v":{"Language":5}})", nullptr},
      {"settings wrong type", {{"v", ArgType::Settings}}, R"({"v":{"checkUpdates":0}})",
       "invalid type: integer `0`, expected a boolean"},
      {"settings string", {{"v", ArgType::Settings}}, R"({"v":"ru"})",
       "invalid type: string \"ru\", expected struct Settings"},
      {"review flags three", {{"v", ArgType::OptionalReviewFlags}}, R"({"v":[true,false,true]})", nullptr},
      {"review flags four", {{"v", ArgType::OptionalReviewFlags}}, R"({"v":[true,false,true,false]})",
       "trailing characters"},
      {"review flags repeated", {{"v", ArgType::OptionalReviewFlags}}, R"({"v":{"set":true,"set":true}})",
       "duplicate field `set`"},
      {"project unknown key", {{"v", ArgType::Project}}, project_unknown.c_str(), nullptr /* checked below */},
      {"extra keys ignored", {{"v", ArgType::Text}}, R"({"lang":"ru","v":"x","other":[1,2]})", nullptr},
      {"missing", {{"v", ArgType::Text}}, R"({})", "command cmd missing required key v"},
      {"bytes payload", {{"v", ArgType::Text}}, R"([])",
       "command cmd expected a value for key v but the IPC call used a bytes payload"},
      {"not json at all", {{"v", ArgType::Text}}, "\x01\x02",
       "command cmd expected a value for key v but the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = read_refusal(c);
    // Only the start is compared, since the refusal goes on to list the expected field names. The
    // case's nullptr would otherwise mean that the read succeeds.
    if (std::string(c.name) == "project unknown key") {
      EXPECT_TRUE(refusal.starts_with(kBad + "unknown field `bogus`, expected one of")) << refusal;
    } else if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_EQ(refusal, kBad + c.refusal);
    }
  }
}

// Both keys fail in each call. With {} the arguments themselves give no order, so naming dir shows
// that the declared order decides.
TEST(CommandArgs, TheFirstFailingKeyIsNamedAndNothingAfterItIsRead) {
  const std::vector<ArgSpec> specs = {{"dir", ArgType::Text}, {"lang", ArgType::Text}};
  auto args = Args::read("scan_audio_folder", specs, ArgObject::parse("{}"));
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(),
            "invalid args `dir` for command `scan_audio_folder`: command scan_audio_folder missing required key dir");
  args = Args::read("scan_audio_folder", specs, ArgObject::parse(R"({"dir":1,"lang":2})"));
  ASSERT_FALSE(args);
  EXPECT_TRUE(args.error().starts_with("invalid args `dir`")) << args.error();
}

// Each accessor is asked with the key name it was declared under. The key o is declared but left
// out of the JSON, so it must read back as empty instead of failing.
TEST(CommandArgs, ValuesReadBackThroughTheAccessors) {
  const std::vector<ArgSpec> specs = {
      {"t", ArgType::Text},         {"b", ArgType::Boolean},  {"n", ArgType::Number},
      {"u", ArgType::U32},          {"l", ArgType::TextList}, {"o", ArgType::OptionalText},
      {"s", ArgType::Settings},     {"f", ArgType::OptionalReviewFlags}, {"bl", ArgType::OptionalBoolList},
      {"lang", ArgType::Text},
  };
  // A repeated top-level key counts with its last value, as in a parsed object.
  auto args = Args::read("cmd", specs,
                         ArgObject::parse(R"({"t":"a","t":"b","b":true,"n":1.25,"u":7,"l":["x","y"],)"
                                          R"("s":{"language":"ru"},"f":{"date":true},"bl":[false,true],"lang":"RU"})"));
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->text("t"), "b");
  EXPECT_TRUE(args->boolean("b"));
  EXPECT_EQ(args->number("n"), 1.25);
  EXPECT_EQ(args->u32("u"), 7u);
  EXPECT_EQ(args->texts("l"), (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(args->optional_text("o").has_value());
  // Starts from default settings and changes the language alone: keys left out of the JSON object
  // must keep their defaults.
  Settings expected;
  expected.language = "ru";
  EXPECT_EQ(args->settings("s"), expected);
  // The object names only date, the third flag; the two left out read as false.
  EXPECT_EQ(args->review_flags("f"), (ReviewFlagsDto{false, false, true}));
  EXPECT_EQ(args->optional_bools("bl"), (std::vector<bool>{false, true}));
  EXPECT_FALSE(args->russian());  // "RU" is English: only "ru" selects Russian
  // The accessor must match the declared type exactly: u was read as U32, so u64 throws although
  // its value 7 would fit. An undeclared key throws as well, which marks both as programming
  // errors and not as bad input.
  EXPECT_THROW((void)args->u64("u"), std::logic_error);
  EXPECT_THROW((void)args->text("undeclared"), std::logic_error);
}

}  // namespace
}  // namespace velnomar::gui

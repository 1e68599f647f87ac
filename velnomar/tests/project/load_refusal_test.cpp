// Malformed project files: each refusal's category, load text (English and
// Russian), line, column and the reader's message.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "velnomar/project/project_json.h"

namespace velnomar::project {
namespace {

using json::ErrorCategory;
using messages::Lang;

// The five load texts, written out here so that the test does not read them
// from the catalogue it checks.
std::string expected_load_text(Lang lang, int code, std::uint64_t line, std::uint64_t column, const std::string& name) {
  const bool ru = lang == Lang::Russian;
  // The code follows the cause of the refusal: 71 goes with Syntax rows, 72 and 73 with Data, 74
  // with Eof and 75 with a failed input. Only 73 uses the name, so callers can pass an empty
  // string for the other four.
  switch (code) {
    case 71:
      return ru ? fmt::format("файл проекта повреждён - ошибка в строке {}, столбце {}", line, column)
                : fmt::format("the project file is damaged - an error at line {}, column {}", line, column);
    case 72:
      return ru ? fmt::format("в файле проекта, в строке {}, столбце {}, не хватает поля или у поля неверное значение",
                              line, column)
                : fmt::format("in the project file, at line {}, column {}, a field is missing or has a wrong value",
                              line, column);
    case 73:
      // Adjacent literals join with nothing between them, so the space that ends a piece is part
      // of the text and must survive rewrapping.
      return ru ? fmt::format("в строке {}, столбце {} стоит поле «{}», какого в проекте не бывает - проверьте, нет "
                              "ли в имени опечатки",
                              line, column, name)
                : fmt::format("at line {}, column {} there is a field \"{}\" that a project never has - check the "
                              "name for a typo",
                              line, column, name);
    case 74:
      return ru ? fmt::format("файл проекта повреждён - он обрывается в строке {}, столбце {}", line, column)
                : fmt::format("the project file is damaged - it breaks off at line {}, column {}", line, column);
    case 75:
      return ru ? fmt::format("файл проекта не удалось дочитать - чтение прервалось в строке {}, столбце {}", line,
                              column)
                : fmt::format("the project file could not be read to the end - reading stopped at line {}, column {}",
                              line, column);
  }
  // Any code outside 71 to 75 ends here with a text unlike the other five, so a mistyped code in a
  // table row fails the comparison.
  return "?";
}

// Line 1 holds specVersion; `line2` stands alone on line 2.
std::string project_with(const std::string& line2) {
  return "{\"specVersion\": {\"major\": 1, \"minor\": 30},\n" + line2 + "\n}";
}
// An area object alone on line 2.
std::string project_with_area(const std::string& area) {
  return "{\"specVersion\": {\"major\": 1, \"minor\": 30}, \"areas\": [\n" + area + "\n]}";
}
// A track alone on line 3 of a stereo area.
std::string project_with_track(const std::string& track) {
  return "{\"specVersion\": {\"major\": 1, \"minor\": 30}, \"areas\": [\n"
         "{\"kind\": \"stereo\", \"channels\": {\"count\": 2}, \"frameFormat\": \"dst\", \"audio\": {}, \"tracks\": [\n" +
         track + "\n]}]}";
}
// A text channel alone on line 2.
std::string project_with_channel(const std::string& channel) {
  // The empty areas list supplies a required key, which leaves the channel as the part to refuse.
  // The channel is not at the start of its line: 30 bytes precede it, and they count towards the
  // expected column.
  return project_with("\"areas\": [], \"textChannels\": [" + channel + "]");
}

// Rows are filled by position, so the order of the members is the order of the values in
// refusals(). A new member belongs at the end with a default value, or every row has to change.
struct RefusalCase {
  // Printed through SCOPED_TRACE when a check fails. All rows run in one test, so this is what
  // tells them apart.
  const char* name;
  // Passed unchanged to project_from_json, and in some rows it is not valid UTF-8. Rows build it
  // from plain literals, so a zero byte inside one would end the text early.
  std::string text;
  // Checked apart from the code because one category can lead to different load texts: Data gives
  // 72 for a bad value and 73 for an unknown key.
  ErrorCategory category;
  // Only selects the expected load text; it is not compared with anything in the error itself.
  int code;
  // Where reading stops: just after the first occurrence of this part of the
  // text (just after an unexpected byte, a key, a wrong value or the closing
  // bracket of an incomplete record); empty for the end of the text.
  std::string stop_after;
  // Compared whole and without a position, since line and column have checks of their own. Numbers
  // stand as the reader prints them, not as the text spells them: 1e2 comes back as 100.0.
  std::string message;
  // The default lets rows with other codes leave it out. It can be shorter than the real key: when
  // a backtick stands between a and b, the reader's message repeats the whole key, but the load
  // text is expected to name only a.
  std::string key = {};  // the name in text 73
};

// The line and byte column of an offset, counted here by hand.
std::pair<std::uint64_t, std::uint64_t> position(const std::string& text, std::size_t offset) {
  std::uint64_t line = 1, column = 0;
  // The offset is a number of bytes already read, so the byte at the offset itself is not looked
  // at. It must not exceed the size of the text.
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      // Columns count bytes and not characters. Reading just the first byte of a byte-order mark
      // gives column 1, and a two-byte letter adds 2.
      ++column;
    }
  }
  return {line, column};
}

// Messages are compared whole, so the order of the names matters as much as the names. There are
// sixteen, the same number that the refusals of a project array mention. The name areas stands at
// index 13 counting from zero, which is the length reported for an array of one element: the
// positions before it can be absent, and areas is the first that cannot.
const std::string kFieldsOfProject =
    "one of `specVersion`, `fileSystem`, `copyManagement`, `set`, `textChannels`, `masterText`, "
    "`masterChannelOrder`, `albumCatalog`, `discCatalog`, `date`, `albumGenres`, `discGenres`, `discWebLink`, "
    "`areas`, `extensionArea`, `supplementaryData`";

// The text stops after a comma with the object still open, so whoever uses it must append one more
// member and the closing brace. That last member is then the one under test.
const std::string kDstAreaHead = R"({"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "audio": {}, "tracks": [], )";

// stop_after is looked up from the start of the text, so a row needs enough context to hit the
// right place. With areas repeated, the key alone would match its first use; the list in front of
// it moves the match to the second. How far reading gets depends on the refusal: a null in place
// of an enumeration stops after its first byte, while a null in place of a boolean is read whole.
// An object in place of a list stops before its opening brace.
std::vector<RefusalCase> refusals() {
  // Syntax also covers well-formed JSON in two situations: a number, null, boolean or array where
  // an enumeration is expected, and an array with more elements than its record has. A string that
  // names no known variant is Data instead.
  const auto S = ErrorCategory::Syntax;
  // Data covers values that parse but do not fit the project. A missing key is noticed only when
  // its record closes, so the position is just after the closing brace. If both required keys are
  // missing, specVersion is the one reported.
  const auto D = ErrorCategory::Data;
  // Eof rows leave stop_after empty because reading stops where the text does. Their message
  // depends on what was still open: a list, an object or a value not yet begun.
  const auto E = ErrorCategory::Eof;
  // Holds just the two required keys. It ends with an empty list, a newline and a brace, so
  // cutting three bytes removes the bracket that closes the list and everything after it. Reading
  // then ends inside the list, which is why that row expects the list message and not the object
  // one.
  const std::string minimal = project_with("\"areas\": []");
  // With the project object around them, 127 lists make 128 levels. The refusal is expected right
  // after the last opening bracket, before any closing one, so this string also serves as
  // stop_after.
  const std::string brackets(127, '[');
  std::string text_fields_15 =
      R"({"title": "", "performer": "", "songwriter": "", "composer": "", "arranger": "", "message": "", )"
      R"("extraMessage": "", "copyright": "", "titlePhonetic": "", "performerPhonetic": "", "songwriterPhonetic": "", )"
      R"("composerPhonetic": "", "arrangerPhonetic": "", "messagePhonetic": "", "extraMessagePhonetic": ""})";
  return {
      // The text as a whole.
      {"empty text", "", E, 74, "", "EOF while parsing a value"},
      {"only whitespace", "\n  \n ", E, 74, "", "EOF while parsing a value"},
      {"byte-order mark", "\xEF\xBB\xBF" + minimal, S, 71, "\xEF", "expected value"},
      {"text after the root", minimal + "\n}", S, 71, minimal + "\n}", "trailing characters"},
      {"text breaks off", minimal.substr(0, minimal.size() - 3), E, 74, "", "EOF while parsing a list"},
      {"non-UTF-8 byte in a string", project_with("\"areas\": [], \"albumCatalog\": \"ab\xFF\""), S, 71, "ab\xFF",
       "invalid unicode code point"},
      {"Latin-1 text", project_with("\"areas\": [], \"albumCatalog\": \"caf\xE9\""), S, 71, "caf\xE9\"",
       "invalid unicode code point"},
      {"128 nested levels in an opaque member",
       project_with("\"areas\": [], \"extensionArea\": " + brackets + std::string(127, ']')), S, 71, brackets,
       "recursion limit exceeded"},
      // Records.
      {"project given as a string", "\"x\"", D, 72, "\"x\"", "invalid type: string \"x\", expected struct Project"},
      {"empty object", "{}", D, 72, "{}", "missing field `specVersion`"},
      {"no areas", project_with("\"fileSystem\": true"), D, 72, "true\n}", "missing field `areas`"},
      {"both required keys missing", "{\"date\": null}", D, 72, "null}", "missing field `specVersion`"},
      {"unknown key", project_with("\"areas\": [],\n\"album\": 1"), D, 73, "\"album\"",
       "unknown field `album`, expected " + kFieldsOfProject, "album"},
      {"unknown key in a nested record", "{\"specVersion\": {\"major\": 1, \"patch\": 2}, \"areas\": []}", D, 73,
       "\"patch\"", "unknown field `patch`, expected `major` or `minor`", "patch"},
      {"unknown key holding a backtick", project_with("\"areas\": [], \"a`b\": 1"), D, 73, "\"a`b\"",
       "unknown field `a`b`, expected " + kFieldsOfProject, "a"},
      {"unknown key in track text",
       project_with_area(kDstAreaHead + R"("trackText": [{"tracks": [{"titel": ""}]}]})"), D, 73, "\"titel\"",
       "unknown field `titel`, expected one of `title`, `performer`, `songwriter`, `composer`, `arranger`, `message`, "
       "`extraMessage`, `copyright`, `titlePhonetic`, `performerPhonetic`, `songwriterPhonetic`, `composerPhonetic`, "
       "`arrangerPhonetic`, `messagePhonetic`, `extraMessagePhonetic`, `copyrightPhonetic`",
       "titel"},
      {"a missing track text", project_with_area(kDstAreaHead + R"("trackText": [{"tracks": [)" + text_fields_15 + "]}]}"),
       D, 72, text_fields_15, "missing field `copyrightPhonetic`"},
      {"repeated key", project_with("\"areas\": [], \"areas\": []"), D, 72, "[], \"areas\"",
       "duplicate field `areas`"},
      {"repeated key, both null", project_with("\"areas\": [], \"date\": null, \"date\": null"), D, 72,
       "null, \"date\"", "duplicate field `date`"},
      // Types.
      {"null boolean", project_with("\"areas\": [], \"fileSystem\": null"), D, 72, "null",
       "invalid type: null, expected a boolean"},
      {"null list", project_with("\"areas\": [], \"textChannels\": null"), D, 72, "null",
       "invalid type: null, expected a sequence"},
      {"object for a list", project_with("\"areas\": {}"), D, 72, "\"areas\": ", "invalid type: map, expected a sequence"},
      {"number for a text", project_with("\"areas\": [], \"albumCatalog\": 12"), D, 72, "12",
       "invalid type: integer `12`, expected a string"},
      {"number for a path",
       project_with_area(R"({"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", )"
                         R"("audio": {"tracks": [{"dffPath": 5}]}, "tracks": []})"),
       D, 72, "\"dffPath\": 5", "invalid type: integer `5`, expected path string"},
      {"boolean for a record", project_with("\"areas\": [], \"date\": true"), D, 72, "true",
       "invalid type: boolean `true`, expected struct DateYmd"},
      // Integers.
      {"major of 256", "{\"specVersion\": {\"major\": 256, \"minor\": 30}, \"areas\": []}", D, 72, "256",
       "invalid value: integer `256`, expected u8"},
      {"major of -1", "{\"specVersion\": {\"major\": -1, \"minor\": 30}, \"areas\": []}", D, 72, "-1",
       "invalid value: integer `-1`, expected u8"},
      {"major of 1.0", "{\"specVersion\": {\"major\": 1.0, \"minor\": 30}, \"areas\": []}", D, 72, "1.0",
       "invalid type: floating point `1.0`, expected u8"},
      {"major of 1e2", "{\"specVersion\": {\"major\": 1e2, \"minor\": 30}, \"areas\": []}", D, 72, "1e2",
       "invalid type: floating point `100.0`, expected u8"},
      {"major as a string", "{\"specVersion\": {\"major\": \"1\", \"minor\": 30}, \"areas\": []}", D, 72, "\"1\"",
       "invalid type: string \"1\", expected u8"},
      {"set size of 65536", project_with("\"areas\": [], \"set\": {\"size\": 65536, \"sequence\": 1}"), D, 72,
       "65536", "invalid value: integer `65536`, expected u16"},
      {"pause of 2^32", project_with_track("{\"start\": [0, 0, 0], \"pauseBefore\": 4294967296}"), D, 72,
       "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"index of 2^64", project_with("\"areas\": [], \"masterChannelOrder\": [18446744073709551616]"), D, 72,
       "18446744073709551616", "invalid value: integer `18446744073709551616`, expected usize"},
      {"channel map element above 255", project_with_area(kDstAreaHead + R"("channelMap": [1, 2, 300]})"), D, 72, "300",
       "invalid value: integer `300`, expected u8"},
      // Enumerations.
      {"unknown variant", project_with_area(R"({"kind": "Stereo"})"), D, 72, "\"Stereo\"",
       "unknown variant `Stereo`, expected `stereo` or `multichannel`"},
      {"unknown variant as the key of a one-key object", project_with_area(R"({"kind": {"mono": null}})"), D, 72,
       "\"mono\"", "unknown variant `mono`, expected `stereo` or `multichannel`"},
      {"one-key object with a value", project_with_area(R"({"kind": {"stereo": 1}})"), D, 72, "\"stereo\": 1",
       "invalid type: integer `1`, expected unit"},
      {"empty object for an enumeration", project_with_area(R"({"kind": {}})"), S, 71, "{}", "expected value"},
      {"two-key object for an enumeration", project_with_area(R"({"kind": {"stereo": null, "dst": null}})"), S, 71,
       "null,", "expected `}`"},
      {"enumeration object breaks off",
       "{\"specVersion\": {\"major\": 1, \"minor\": 30}, \"areas\": [{\"kind\": {\"stereo\": null", E, 74, "",
       "EOF while parsing an object"},
      {"number for an enumeration", project_with_area(R"({"kind": 5})"), S, 71, "5", "expected value"},
      {"null for an enumeration", project_with_area(R"({"kind": null})"), S, 71, "\"kind\": n", "expected value"},
      {"boolean for an enumeration", project_with("\"areas\": [], \"copyManagement\": false"), S, 71,
       "\"copyManagement\": f",
       "expected value"},
      {"array for an enumeration", project_with("\"areas\": [], \"copyManagement\": [\"sacdR\"]"), S, 71,
       "\"copyManagement\": [",
       "expected value"},
      {"unknown compression", project_with_area(kDstAreaHead + R"("compression": "fastest"})"), D, 72, "\"fastest\"",
       "unknown variant `fastest`, expected one of `max`, `high`, `fast`, `turbo`"},
      {"compression spelt with a capital", project_with_area(kDstAreaHead + R"("compression": "Max"})"), D, 72,
       "\"Max\"", "unknown variant `Max`, expected one of `max`, `high`, `fast`, `turbo`"},
      {"bare Reserved", project_with_channel(R"({"languageCode": "en", "characterSet": "Reserved"})"), D, 72,
       "\"Reserved\"", "invalid type: unit variant, expected newtype variant"},
      {"Reserved code of 300", project_with_channel(R"({"languageCode": "en", "characterSet": {"Reserved": 300}})"),
       D, 72, "300", "invalid value: integer `300`, expected u8"},
      {"named character set with a value",
       project_with_channel(R"({"languageCode": "en", "characterSet": {"Big5": 2}})"), D, 72, "\"Big5\": 2",
       "invalid type: integer `2`, expected unit"},
      {"unknown character set", project_with_channel(R"({"languageCode": "en", "characterSet": "Iso8859_15"})"), D,
       72, "\"Iso8859_15\"",
       "unknown variant `Iso8859_15`, expected one of `Iso646`, `Iso8859_1`, `RisShiftJis`, `KscKorean`, `GbChinese`, "
       "`Big5`, `Iso8859_1Esc`, `Reserved`"},
      {"null character set", project_with_channel(R"({"languageCode": "en", "characterSet": null})"), S, 71,
       "\"characterSet\": n", "expected value"},
      {"number for marked channel sound", project_with_track(R"({"start": [0, 0, 0], "markedChannelSound": 1})"), S,
       71, "\"markedChannelSound\": 1", "expected value"},
      {"marked channel sound spelt Mute", project_with_track(R"({"start": [0, 0, 0], "markedChannelSound": "Mute"})"),
       D, 72, "\"Mute\"", "unknown variant `Mute`, expected `keep` or `mute`"},
      {"null stereo side", project_with_track(R"({"start": [0, 0, 0], "stereoChannels": {"left": null}})"), S, 71,
       "\"left\": n", "expected value"},
      // Positional records.
      {"project array of one element", "[{\"major\": 1, \"minor\": 30}]", D, 72, "}]",
       "invalid length 13, expected struct Project with 16 elements"},
      {"empty project array", "[]", D, 72, "[]", "invalid length 0, expected struct Project with 16 elements"},
      {"project array of 17 elements",
       "[[1, 30], true, \"sacdR\", [1, 1], [], [], null, null, null, null, [], [], null, [], null, null, 7]", S, 71,
       "null, 7", "trailing characters"},
      {"project array with a trailing comma",
       "[[1, 30], true, \"sacdR\", [1, 1], [], [], null, null, null, null, [], [], null, [], null, null,]", S, 71,
       "null,]", "trailing comma"},
      {"area array of four elements", project_with_area(R"(["stereo", [2], "dst", []])"), D, 72, "[]]",
       "invalid length 4, expected struct Area with 14 elements"},
      {"empty track array", project_with_track("[]"), D, 72, "[\n[]", "invalid length 0, expected struct Track with 8 elements"},
      {"track array of nine elements", project_with_track(R"([[0, 0, 0], 0, 0, null, [], null, null, null, 1])"), S,
       71, "null, 1", "trailing characters"},
      {"time code of two elements", project_with_track(R"({"start": [0, 2]})"), D, 72, "[0, 2]",
       "invalid length 2, expected struct TrackPoint with 3 elements"},
      {"spec version of three elements", "{\"specVersion\": [1, 30, 0], \"areas\": []}", S, 71, "30, 0",
       "trailing characters"},
      {"ISRC and genre of one element", project_with_area(kDstAreaHead + R"("isrcGenre": [["JPX000000001"]]})"), D, 72,
       "[\"JPX000000001\"]", "invalid length 1, expected struct TrackIsrcGenre with 2 elements"},
      {"track audio of two elements",
       project_with_area(R"({"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", )"
                         R"("audio": [[["a.dff", "b.dff"]]], "tracks": []})"),
       S, 71, "\"a.dff\", \"", "trailing characters"},
  };
}

// The expected position is worked out from the row's own text and not taken from the reader. The
// same numbers then go into the load texts, so the position shown to the user is checked along
// with the one stored in the error.
TEST(ProjectFileRefusals, EachHasItsCategoryPositionMessageAndLoadText) {
  for (const RefusalCase& c : refusals()) {
    SCOPED_TRACE(c.name);
    std::size_t stop = c.text.size();
    // Searching for an empty string would succeed at offset 0 and move the expected stop from the
    // end of the text to its start.
    if (!c.stop_after.empty()) {
      const std::size_t at = c.text.find(c.stop_after);
      // Catches a row whose stop_after does not occur in its text. Without it, npos plus the
      // length would wrap round to a small, plausible offset. A failed ASSERT leaves the whole
      // test, so the later rows are not run.
      ASSERT_NE(at, std::string::npos);
      stop = at + c.stop_after.size();
    }
    const auto [line, column] = position(c.text, stop);
    auto r = project_from_json(c.text);
    // Must end the test and not merely record a failure, because everything below reads the error,
    // which exists only when there is no value.
    ASSERT_FALSE(r.has_value());
    const json::JsonReadError& e = r.error();
    EXPECT_EQ(e.category(), c.category) << json::category_name(e.category());
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(e.line(), line);
    EXPECT_EQ(e.column(), column);
    // One error is rendered in both languages: the language is an argument of the rendering and
    // not part of the error.
    for (Lang lang : {Lang::English, Lang::Russian}) {
      EXPECT_EQ(project_load_error_text(lang, e), expected_load_text(lang, c.code, line, column, c.key));
    }
  }
}

TEST(ProjectFileRefusals, PinnedPositions) {
  // A few positions written out, as a check on the hand counting above.
  struct Pinned {
    std::string text;
    std::uint64_t line, column;
  };
  // These numbers are literals, so a mistake shared by position() and the reader would still show.
  // In the fourth row, 13 bytes for the first areas member with its comma and space, plus 7 for
  // the repeated key, make column 20.
  const Pinned cases[] = {
      {"", 1, 0},
      {"\xEF\xBB\xBF{}", 1, 1},
      {"{}", 1, 2},
      {"{\"specVersion\": {\"major\": 1, \"minor\": 30},\n\"areas\": [], \"areas\": []}", 2, 20},
      {"[{\"major\": 1, \"minor\": 30}]", 1, 27},
  };
  for (const Pinned& p : cases) {
    auto r = project_from_json(p.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().line(), p.line);
    EXPECT_EQ(r.error().column(), p.column);
  }
}

TEST(ProjectFileRefusals, AnInputFailureHasItsOwnText) {
  // The error is built directly, since a text already in memory cannot fail while being read. The
  // reason, broken pipe, does not appear in the load text; only the position does.
  const json::JsonReadError e = json::json_read::Input{{4, 17, "broken pipe"}};
  EXPECT_EQ(project_load_error_text(Lang::English, e), expected_load_text(Lang::English, 75, 4, 17, ""));
  EXPECT_EQ(project_load_error_text(Lang::Russian, e), expected_load_text(Lang::Russian, 75, 4, 17, ""));
}

// The repeated value is itself faulty, with a major of 256 and no minor. Had it been read first,
// the message would have been about one of those faults.
TEST(ProjectFileRefusals, ADuplicateKeyIsFoundBeforeTheValueIsRead) {
  // The repeated specVersion is refused at its key, whatever its value holds.
  auto r = project_from_json(project_with("\"areas\": [], \"specVersion\": {\"major\": 256}"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "duplicate field `specVersion`");
  // The areas member with its comma and space takes 13 bytes, and the quoted key another 13.
  EXPECT_EQ(r.error().column(), 26u);
}

}  // namespace
}  // namespace velnomar::project

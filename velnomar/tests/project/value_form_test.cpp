// Reading a project from an already parsed JSON value: the messages of the
// parsed-value form, which presents object members in ascending key order.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/json/reader.h"
#include "velnomar/project/project_json.h"

namespace velnomar::project {
namespace {

// The project, or the refusal's text.
std::expected<Project, std::string> read_value(const std::string& text) {
  auto v = json::parse_json_value(text);
  // The prefix keeps a typo in a test's JSON from passing for a refusal by the project reader.
  if (!v) return std::unexpected("not JSON: " + v.error().message());
  auto p = project_from_json_value(*v);
  if (!p) return std::unexpected(p.error().text());
  return *p;
}

const std::string kSpec = R"("specVersion": {"major": 1, "minor": 30})";
// The members must not be empty: the comma is written in any case, and a trailing one is not valid
// JSON.
std::string with(const std::string& members) { return "{" + kSpec + ", " + members + "}"; }
std::string with_area(const std::string& area_members) {
  // Holds a complete area, so a case fails only through the members it adds. The comma is written
  // only when there are some.
  return with(R"("areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "audio": {}, "tracks": [])" +
              (area_members.empty() ? "" : ", " + area_members) + "}]");
}
std::string with_area_kind(const std::string& kind) {
  // The kind is inserted as raw JSON, so a string has to bring its own quotes ("\"Stereo\""),
  // while 0, null or an object goes in as it is.
  return with(R"("areas": [{"kind": )" + kind + R"(, "channels": {"count": 2}, "frameFormat": "dst", "audio": {}, "tracks": []}])");
}
std::string with_channel(const std::string& charset) {
  // Raw JSON here too, because a character set may be a plain name or an object with one key such
  // as {"Reserved": 9}.
  return with(R"("areas": [], "textChannels": [{"languageCode": "en", "characterSet": )" + charset + "}]");
}
std::string with_track(const std::string& track) {
  return with(R"("areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "audio": {}, "tracks": [)" +
              track + "]}]");
}

TEST(ProjectFromValue, RefusesWithTheMessageOfTheFirstFault) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Structs may also be written as arrays by position; this entry has one element where two are
  // needed.
  const std::string genre_isrc = R"("isrcGenre": [["JPX000000001"]])";
  // In the array form the length reported is the index of the first required element that is
  // missing, not always the number given. "areas" is at index 13, so [[1, 30]], with one element,
  // reports 13 just as the array of thirteen does, while [] already lacks the version and reports
  // 0. A seventeenth element is refused as surplus. An enum value is a string or an object with a
  // single key, and a variant without data takes only null as its content.
  const Case cases[] = {
      {"{}", "missing field `specVersion`"},
      {"{" + kSpec + "}", "missing field `areas`"},
      {"\"x\"", "invalid type: string \"x\", expected struct Project"},
      {R"({"specVersion": {"major": 256, "minor": 30}, "areas": []})", "invalid value: integer `256`, expected u8"},
      {R"({"specVersion": {"major": -1, "minor": 30}, "areas": []})", "invalid value: integer `-1`, expected u8"},
      {R"({"specVersion": {"major": 1.0, "minor": 30}, "areas": []})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"specVersion": {"major": "1", "minor": 30}, "areas": []})", "invalid type: string \"1\", expected u8"},
      {R"({"specVersion": {"major": 1, "patch": 30}, "areas": []})",
       "unknown field `patch`, expected `major` or `minor`"},
      {with_area(R"("trackOffset": 65536)"), "invalid value: integer `65536`, expected u16"},
      {with_track(R"({"start": [0, 0, 0], "pauseBefore": 4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_area_kind("\"Stereo\""), "unknown variant `Stereo`, expected `stereo` or `multichannel`"},
      {with_area_kind(R"({"stereo": 1})"), "invalid type: integer `1`, expected unit"},
      {with_area_kind("{}"), "invalid value: map, expected map with a single key"},
      {with_area_kind(R"({"stereo": null, "dst": null})"), "invalid value: map, expected map with a single key"},
      {with_area_kind("0"), "invalid type: integer `0`, expected string or map"},
      {with_area_kind("null"), "invalid type: null, expected string or map"},
      {with_channel("\"Reserved\""), "invalid type: unit variant, expected newtype variant"},
      {with_channel(R"({"Reserved": 300})"), "invalid value: integer `300`, expected u8"},
      {with_area(R"("compression": "fastest")"),
       "unknown variant `fastest`, expected one of `max`, `high`, `fast`, `turbo`"},
      {with(R"("areas": [], "fileSystem": null)"), "invalid type: null, expected a boolean"},
      {with(R"("areas": [], "textChannels": null)"), "invalid type: null, expected a sequence"},
      {R"([[1, 30], true, "sacdR", [1, 1], [], [], null, null, null, null, [], [], null])",
       "invalid length 13, expected struct Project with 16 elements"},
      {R"([[1, 30]])", "invalid length 13, expected struct Project with 16 elements"},
      {"[]", "invalid length 0, expected struct Project with 16 elements"},
      {R"([[1, 30], true, "sacdR", [1, 1], [], [], null, null, null, null, [], [], null, [], null, null, 7])",
       "invalid length 17, expected fewer elements in array"},
      {with_area(genre_isrc), "invalid length 1, expected struct TrackIsrcGenre with 2 elements"},
      {with(R"("areas": [{"kind": "stereo", "channels": {"count": 2}, "frameFormat": "dst", "audio": {"tracks": [{"path": "a"}]}, "tracks": []}])"),
       "unknown field `path`, expected `dffPath`"},
      // Members come in ascending key order: "album" is met before "areas".
      {with(R"("areas": 5, "album": 1)"),
       "unknown field `album`, expected one of `specVersion`, `fileSystem`, `copyManagement`, `set`, `textChannels`, "
       "`masterText`, `masterChannelOrder`, `albumCatalog`, `discCatalog`, `date`, `albumGenres`, `discGenres`, "
       "`discWebLink`, `areas`, `extensionArea`, `supplementaryData`"},
  };
  for (const Case& c : cases) {
    auto r = read_value(c.text);
    // Stops the test before error() is called, which is not allowed on a result that holds a
    // project.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
  // The text form meets "areas" first.
  auto t = project_from_json(with(R"("areas": 5, "album": 1)"));
  ASSERT_FALSE(t.has_value());
  // One text with two faults gives a different message in each form, because each reports the
  // first fault it meets: "album" sorts before "areas", but "areas" is written first. Messages of
  // the two forms can therefore be compared only for texts with a single fault.
  EXPECT_EQ(t.error().message(), "invalid type: integer `5`, expected a sequence");
}

TEST(ProjectFromValue, ReadsWhatTheTextFormReads) {
  // Entries 3 and 6 are picked out by index further down, so new texts belong at the end. The
  // extension area lists "b" before "a" on purpose of order: the forms meet these keys in opposite
  // order and must still give equal projects. The last text stops right after "areas", one element
  // more than the refused array of thirteen, and leaves the last two to their defaults. A null
  // date is accepted, unlike a null fileSystem or textChannels.
  const std::string texts[] = {
      with(R"("areas": [])"),
      with_area_kind(R"({"stereo": null})"),
      with_channel(R"({"Reserved": 9})"),
      with(R"("areas": [], "textChannels": [{"languageCode": "EN", "characterSet": "Big5"}, {"languageCode": "eng", "characterSet": {"Iso646": null}}])"),
      with(R"("areas": [], "date": null)"),
      with_area(R"("isrcGenre": [{"isrc": "JPX000000001"}, ["x", null], ["y", [1, 2]]])"),
      with(R"("areas": [{"kind": "multichannel", "channels": [6], "frameFormat": "dst", "audio": [], "tracks": [[[0, 2, 0], 150]]}])"),
      with_area(R"("trackOffset": 65535)"),
      with_track(R"({"start": [0, 0, 0], "pauseBefore": 4294967295, "markedChannelSound": null})"),
      with(R"("areas": [], "extensionArea": {"b": [1, 2.5, -3, "s", null, true], "a": {}})"),
      R"([[1, 30], true, "sacdR", [1, 1], [], [], null, null, null, null, [], [], null, []])",
  };
  for (const std::string& text : texts) {
    auto from_value = read_value(text);
    auto from_text = project_from_json(text);
    // The streamed error() is evaluated only when the assertion fails, that is, when there is an
    // error to read.
    ASSERT_TRUE(from_value.has_value()) << text << ": " << from_value.error();
    ASSERT_TRUE(from_text.has_value()) << text << ": " << from_text.error().message();
    // Compares whole projects, so a field that only one of the two readers fills or converts shows
    // up here.
    EXPECT_EQ(*from_value, *from_text) << text;
  }
  // This text is also entry 2 of the list, and the loop above ends the test if it is refused, so
  // the result can be dereferenced without another check.
  auto p = read_value(with_channel(R"({"Reserved": 9})"));
  EXPECT_EQ(p->text_channels[0].character_set, CharacterSet::reserved(9));
  auto q = read_value(texts[3]);
  // The two-letter code was written as "EN"; reading turns it into lower case.
  EXPECT_EQ(q->text_channels[0].language_code, "en");
  EXPECT_EQ(q->text_channels[1].language_code, "eng");
  // Here the audio is an empty array, read as a struct by position with both members left out.
  // That is allowed because neither is required, whereas [] for a whole project is refused.
  auto src = read_value(texts[6]);
  EXPECT_TRUE(src->areas[0].audio.tracks.empty());
  EXPECT_FALSE(src->areas[0].audio.edit_master.has_value());
  // The track was written as [[0, 2, 0], 150], so the second position is the pause.
  EXPECT_EQ(src->areas[0].tracks[0].pause_before, 150u);
}

}  // namespace
}  // namespace velnomar::project

// Defaults, positional forms, normalization and the compact writing rules.
#include <gtest/gtest.h>

#include <string>

#include "velnomar/json/reader.h"
#include "velnomar/json/writer.h"
#include "velnomar/project/project_json.h"

namespace velnomar::project {
namespace {

// Pins how a Project is read from JSON text and written back to it. The reading tests paste a
// fragment into a small document, parse it and compare fields, and several then look for exact
// substrings in the compact output. The writing tests start from a Project built in code and
// compare its text, reading it back where a round trip matters. A failed parse is recorded here
// without ending the test, and a default Project is handed on, so the checks that follow then run
// on an empty project.
Project read(const std::string& text) {
  auto p = project_from_json(text);
  EXPECT_TRUE(p.has_value()) << text << "\n" << (p ? "" : p.error().message());
  return p ? *p : Project{};
}

// Writes through the compact serializer into a fresh string. A write failure is recorded but not
// fatal, so whatever text is in the string still reaches the caller's comparison.
std::string compact(const Project& p) {
  std::string out;
  auto ok = serialize_project(p, out);
  EXPECT_TRUE(ok.has_value());
  return out;
}

// Gives just two members, so everything else in the parsed project has to come from the reader's
// defaults.
const std::string kMinimal = R"({"specVersion": {"major": 1, "minor": 30}, "areas": []})";
// The full key order of a written project: absent optionals appear as null and empty lists as [],
// so no project key is dropped. Adding, renaming or reordering a project member means changing
// this text too.
const std::string kMinimalCompact =
    R"({"specVersion":{"major":1,"minor":30},"fileSystem":true,"copyManagement":"sacdR","set":{"size":1,"sequence":1},)"
    R"("textChannels":[],"masterText":[],"masterChannelOrder":null,"albumCatalog":null,"discCatalog":null,"date":null,)"
    R"("albumGenres":[],"discGenres":[],"discWebLink":null,"areas":[],"extensionArea":null,"supplementaryData":null})";

// The argument is pasted in unescaped, so it must already be valid JSON: zero or more
// comma-separated areas, each an object or a positional array.
std::string with_areas(const std::string& areas) {
  return R"({"specVersion": {"major": 1, "minor": 30}, "areas": [)" + areas + "]}";
}
// Ends in a comma, so whoever uses it must append at least one more member before closing the
// object, as the track helper below does with "tracks".
const std::string kPlainAreaHead = R"("kind": "stereo", "channels": {"count": 2}, "frameFormat": "plainDsd", "audio": {}, )";
std::string with_tracks(const std::string& tracks) {
  return with_areas("{" + kPlainAreaHead + R"("tracks": [)" + tracks + "]}");
}

TEST(ProjectModel, AbsentMembersTakeTheirDefaults) {
  const Project p = read(kMinimal);
  // The extra parentheses around braced values are needed because the preprocessor splits macro
  // arguments at commas that only braces enclose; without them the macro would see three arguments
  // here.
  EXPECT_EQ(p.spec_version, (SpecVersion{1, 30}));
  EXPECT_TRUE(p.file_system);
  EXPECT_EQ(p.copy_management, CopyManagement::SacdR);
  EXPECT_EQ(p.set, (SetInfo{1, 1}));
  EXPECT_TRUE(p.text_channels.empty() && p.master_text.empty() && p.album_genres.empty() && p.disc_genres.empty());
  EXPECT_FALSE(p.master_channel_order || p.album_catalog || p.disc_catalog || p.date || p.disc_web_link ||
               p.extension_area || p.supplementary_data);
  // Reading the two-member text and writing it again spells out the defaults, which ties the
  // reader's defaults to the writer's nulls and empty lists.
  EXPECT_EQ(compact(p), kMinimalCompact);

  const Project a = read(with_tracks(R"({"start": {"minutes": 0, "seconds": 0, "frames": 0}})"));
  // at() throws when the list is empty, so a failed parse, which yields a Project without areas,
  // ends the test instead of reading out of bounds.
  const Area& area = a.areas.at(0);
  EXPECT_TRUE(area.track_text.empty() && area.area_text.empty() && area.isrc_genre.empty());
  EXPECT_FALSE(area.text_channel_order || area.channel_map || area.toc_b);
  EXPECT_FALSE(area.silence_empty_channels);
  EXPECT_EQ(area.track_offset, 0);
  EXPECT_EQ(area.compression, CompressionLevel::Max);
  // Only "count" was given; the mute flags and the maximum channel count are filled with 0.
  EXPECT_EQ(area.channels, (ChannelConfig{2, 0, 0}));
  const Track& t = area.tracks.at(0);
  // A start of 0:0:0 is also the default start, so a track that gives nothing else equals a
  // default-constructed one.
  EXPECT_EQ(t, Track{});
  // Written back: every area key, a three-key channel config, and a track without
  // the two keys that are left out when absent.
  EXPECT_EQ(compact(a).substr(compact(a).find("\"areas\"")),
            R"("areas":[{"kind":"stereo","channels":{"count":2,"trackMuteFlags":0,"maxAvailableChannels":0},)"
            R"("frameFormat":"plainDsd","audio":{"tracks":[],"editMaster":null},"tracks":[{"start":{"minutes":0,)"
            R"("seconds":0,"frames":0},"pauseBefore":0,"pauseInFile":0,"webLink":null,"indexes":[],"channelMap":null}],)"
            R"("trackText":[],"areaText":[],"textChannelOrder":null,"isrcGenre":[],"channelMap":null,)"
            R"("silenceEmptyChannels":false,"trackOffset":0,"compression":"max","tocB":null}],"extensionArea":null,)"
            R"("supplementaryData":null})");
}

TEST(ProjectModel, PositionalFormsFillTheirDefaults) {
  // A track of a time code and 150: pauseBefore 150, the rest at defaults.
  Project p = read(with_tracks(R"([[0, 2, 0], 150])"));
  // A positional time code is minutes, seconds, frames, so [0, 2, 0] is two seconds.
  EXPECT_EQ(p.areas[0].tracks[0].start, (TrackPoint{0, 2, 0}));
  EXPECT_EQ(p.areas[0].tracks[0].pause_before, 150u);
  EXPECT_EQ(p.areas[0].tracks[0].pause_in_file, 0u);
  // An area of five values, a channel config of one, an empty audio source.
  p = read(with_areas(R"(["multichannel", [6], "dst", [], []])"));
  // The five positional values follow the written key order: kind, channels, frameFormat, audio,
  // tracks. Here [6] is the channel config, the first [] the audio source and the second [] the
  // track list.
  EXPECT_EQ(p.areas[0].kind, AreaKind::Multichannel);
  EXPECT_EQ(p.areas[0].channels, (ChannelConfig{6, 0, 0}));
  EXPECT_EQ(p.areas[0].compression, CompressionLevel::Max);
  // A project of 14 values leaves both opaque members absent.
  p = read(R"([[1, 20], false, "protected", [2, 1], [], [], [0], "A", "D", [2024, 2, 29], [], [[1, 5]], null, []])");
  // The positions match the key order of the compact text: specVersion is first, discGenres
  // twelfth, discWebLink thirteenth and areas fourteenth. The opaque members would be the
  // fifteenth and sixteenth values, so reordering the members would also change the meaning of
  // positional files.
  EXPECT_EQ(p.spec_version, (SpecVersion{1, 20}));
  EXPECT_FALSE(p.file_system);
  EXPECT_EQ(p.copy_management, CopyManagement::Protected);
  // The value in the seventh place is [0], a list with one entry, which is different from an
  // absent order.
  EXPECT_EQ(p.master_channel_order, std::vector<std::uint64_t>{0});
  EXPECT_EQ(p.date, (DateYmd{2024, 2, 29}));
  // The inner parentheses shield the comma in Genre{1, 5} from the macro's argument splitting.
  EXPECT_EQ(p.disc_genres, std::vector<Genre>{(Genre{1, 5})});
  EXPECT_FALSE(p.extension_area.has_value());
  // A TrackIsrcGenre needs both values in the positional form; null is a value.
  p = read(with_areas("{" + kPlainAreaHead + R"("tracks": [], "isrcGenre": [["JP-X00", null], {"isrc": "x"}]})"));
  EXPECT_EQ(p.areas[0].isrc_genre.size(), 2u);
  // In the object form a missing "genre" is accepted and reads as absent, which is the looser rule
  // that the positional form does not share.
  EXPECT_FALSE(p.areas[0].isrc_genre[1].genre.has_value());
}

TEST(ProjectModel, EnumerationsReadFromAOneKeyObjectAndAreWrittenAsNames) {
  // Each enumeration value may be a plain string or an object whose single key is the name and
  // whose value is null. Both spellings are mixed here, even inside one stereoChannels object:
  // left is a string, right an object.
  const Project p = read(with_areas(R"({"kind": {"stereo": null}, "channels": {"count": 2}, "frameFormat": {"dst": null},)"
                                    R"( "audio": {}, "compression": {"turbo": null}, "tracks": [{"start": [0, 0, 0],)"
                                    R"( "markedChannelSound": {"mute": null}, "stereoChannels": {"left": "right", "right": {"left": null}}}]})"));
  const Area& a = p.areas[0];
  EXPECT_EQ(a.frame_format, FrameFormat::Dst);
  EXPECT_EQ(a.compression, CompressionLevel::Turbo);
  EXPECT_EQ(a.tracks[0].marked_channel_sound, MarkedChannelSound::Mute);
  EXPECT_EQ(a.tracks[0].stereo_channels, (StereoChannels{StereoSide::Right, StereoSide::Left}));
  const std::string out = compact(p);
  EXPECT_NE(out.find(R"("compression":"turbo")"), std::string::npos);
  // The input gives markedChannelSound before stereoChannels, but the output has them the other
  // way round: the writer uses its own fixed order. The closing brace in the pattern shows that
  // nothing follows them in the track.
  EXPECT_NE(out.find(R"("stereoChannels":{"left":"right","right":"left"},"markedChannelSound":"mute"})"),
            std::string::npos);
}

TEST(ProjectModel, LanguageCodesAreNormalizedOnlyWhenTheyNameAnIso639Code) {
  // Each pair is the code as given and as stored. "EN" becomes "en" because it names a language,
  // while "XX" has the right shape but names none and keeps its case. "ENG" has three letters, and
  // "Ру" is two characters but four UTF-8 bytes, so both stay as they are. The empty string is
  // accepted too.
  const std::pair<std::string, std::string> cases[] = {
      {"EN", "en"}, {"En", "en"}, {"en", "en"}, {"XX", "XX"}, {"ENG", "ENG"},
      {"eng", "eng"}, {"e1", "e1"}, {"", ""}, {"Ру", "Ру"}, {"JA", "ja"},
  };
  for (const auto& [given, stored] : cases) {
    // The code goes between the quotes without escaping, which works because no case contains a
    // quote, a backslash or a control character.
    const Project p = read(R"({"specVersion": {"major": 1, "minor": 30}, "areas": [], "textChannels": [{"languageCode": ")" +
                           given + R"(", "characterSet": "Iso646"}]})");
    // Fatal on purpose: the next line indexes the first channel, which would not exist after a
    // failed parse.
    ASSERT_EQ(p.text_channels.size(), 1u);
    EXPECT_EQ(p.text_channels[0].language_code, stored) << given;
  }
}

TEST(ProjectModel, OptionalListsKeepEmptyApartFromAbsent) {
  Project p = read(R"({"specVersion": {"major": 1, "minor": 30}, "areas": [], "masterChannelOrder": []})");
  // An empty array must give an optional that holds an empty list; collapsing it to absent would
  // turn [] into null on the next save.
  ASSERT_TRUE(p.master_channel_order.has_value());
  EXPECT_TRUE(p.master_channel_order->empty());
  EXPECT_NE(compact(p).find(R"("masterChannelOrder":[])"), std::string::npos);
  p = read(R"({"specVersion": {"major": 1, "minor": 30}, "areas": [], "masterChannelOrder": null, "date": null})");
  EXPECT_FALSE(p.master_channel_order.has_value());
  // Explicit nulls and missing keys end in the same state, so both write the same text.
  EXPECT_EQ(compact(p), kMinimalCompact);
  p = read(with_tracks(R"({"start": [0, 0, 0], "channelMap": [], "stereoChannels": null})"));
  // Comparing an optional with a plain vector is false when the optional is empty, so this line
  // proves presence as well as emptiness.
  EXPECT_EQ(p.areas[0].tracks[0].channel_map, std::vector<std::uint8_t>{});
  EXPECT_FALSE(p.areas[0].tracks[0].stereo_channels.has_value());
  // The brace right after the empty list shows that a null stereoChannels reads as absent and is
  // then left out of the track, not written as null.
  EXPECT_NE(compact(p).find(R"("channelMap":[]})"), std::string::npos);
}

TEST(ProjectModel, OpaqueMembersAreCarriedThrough) {
  // Paired by index with the expected texts in the next array, so a new entry is needed in both.
  const std::string values[] = {R"({"b": 1, "a": [true, null]})", "[1, \"x\", {}]", "-12", "2.50", "\"text\"",
                                "[-0, -0.0, 0]"};
  // What the writer changes: object keys come out sorted, spaces go, and 2.50 becomes 2.5. An
  // integer -0 is written as 0, while the floating -0.0 keeps its sign.
  const std::string written[] = {R"({"a":[true,null],"b":1})", R"([1,"x",{}])", "-12", "2.5", "\"text\"",
                                 "[0,-0.0,0]"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const Project p = read(R"({"specVersion": {"major": 1, "minor": 30}, "areas": [], "extensionArea": )" + values[i] +
                           R"(, "supplementaryData": )" + values[i] + "}");
    ASSERT_TRUE(p.extension_area.has_value());
    // The member must equal the same text parsed on its own, so sitting inside a project changes
    // nothing about the value.
    EXPECT_EQ(*p.extension_area, *json::parse_json_value(values[i]));
    const std::string out = compact(p);
    EXPECT_NE(out.find("\"extensionArea\":" + written[i] + ",\"supplementaryData\":" + written[i] + "}"),
              std::string::npos)
        << out;
    // Although the written text may differ from the input, as with sorted keys, reading it must
    // give an equal project.
    EXPECT_EQ(read(out), p);
  }
  // 127 levels in all, the root counting as the first: an opaque member nests 126 deep.
  const std::string deep = R"({"specVersion": {"major": 1, "minor": 30}, "areas": [], "extensionArea": )" +
                           std::string(126, '[') + std::string(126, ']') + "}";
  const Project d = read(deep);
  ASSERT_TRUE(d.extension_area.has_value());
  // A raw pointer walks down the nested arrays without copying them; it stays valid because the
  // parsed project outlives the loop.
  const json::JsonValue* v = &*d.extension_area;
  int levels = 0;
  while (v->kind() == json::JsonValue::Kind::Array) {
    ++levels;
    // The innermost array is empty, so the pointer becomes null and the break below leaves the
    // loop before its condition could dereference it. That last array has already been counted,
    // hence 126.
    v = v->as_array().empty() ? nullptr : &v->as_array()[0];
    if (!v) break;
  }
  EXPECT_EQ(levels, 126);
  // The same depth also has to pass through the pretty writer and the reader again.
  EXPECT_EQ(read(*serialize_project_pretty(d)), d);
}

TEST(ProjectWriter, WritesTextsTracksAndCharacterSetsByTheRules) {
  Project p;
  p.spec_version = {1, 30};
  p.text_channels = {{"en", CharacterSet::reserved(9)}, {"ja", CharacterSet::named(CharsetKind::RisShiftJis)}};
  p.disc_web_link = "a\nb\tc\"d\\e\x1f/\x7f Привет 日本";
  Area area;
  Track swapped;
  swapped.start = {0, 2, 0};
  swapped.stereo_channels = StereoChannels{StereoSide::Right, StereoSide::Left};
  Track kept;
  kept.marked_channel_sound = MarkedChannelSound::Keep;
  // One track has only the stereo swap and the other only the marked channel setting, so each
  // optional key is seen written alone.
  area.tracks = {swapped, kept};
  area.isrc_genre = {{"JPX000000001", std::nullopt}};
  p.areas = {area};
  const std::string out = compact(p);
  EXPECT_NE(out.find(R"("textChannels":[{"languageCode":"en","characterSet":{"Reserved":9}},)"
                     R"({"languageCode":"ja","characterSet":"RisShiftJis"}])"),
            std::string::npos);
  EXPECT_NE(out.find("\"discWebLink\":\"a\\nb\\tc\\\"d\\\\e\\u001f/\x7f Привет 日本\""), std::string::npos);
  EXPECT_NE(out.find(R"({"start":{"minutes":0,"seconds":2,"frames":0},"pauseBefore":0,"pauseInFile":0,"webLink":null,)"
                     R"("indexes":[],"channelMap":null,"stereoChannels":{"left":"right","right":"left"}})"),
            std::string::npos);
  EXPECT_NE(out.find(R"("channelMap":null,"markedChannelSound":"keep"})"), std::string::npos);
  EXPECT_NE(out.find(R"("isrcGenre":[{"isrc":"JPX000000001","genre":null}])"), std::string::npos);
  EXPECT_EQ(out.find(' '), out.find(" Привет"));  // the only space is inside the text
  EXPECT_EQ(read(out), p);
  // Written once more, the compact text is the same.
  EXPECT_EQ(compact(read(out)), out);
}

TEST(ProjectWriter, EmptyTrackTextFieldsHaveSixteenEmptyTexts) {
  Project p;
  Area area;
  // One locale holding one track row, the smallest project that makes the writer print a row's
  // fields.
  area.track_text = {TrackTextLocale{{empty_track_text_fields()}}};
  p.areas = {area};
  // Eight texts are followed by their eight phonetic forms in the same order. Empty texts are
  // written as "" and not left out or turned into null.
  EXPECT_NE(compact(p).find(R"("trackText":[{"tracks":[{"title":"","performer":"","songwriter":"","composer":"",)"
                            R"("arranger":"","message":"","extraMessage":"","copyright":"","titlePhonetic":"",)"
                            R"("performerPhonetic":"","songwriterPhonetic":"","composerPhonetic":"","arrangerPhonetic":"",)"
                            R"("messagePhonetic":"","extraMessagePhonetic":"","copyrightPhonetic":""}]}])"),
            std::string::npos);
}

TEST(ProjectWriter, APathThatIsNotUtf8CannotBeWritten) {
  Project p;
  Area area;
  // In UTF-8, 0xE9 starts a three-byte sequence, but a dot follows it, and 0xFF never occurs at
  // all. The valid path comes first and the two bad ones after it, so the error has to pick the
  // middle entry.
  area.audio.tracks = {TrackAudio{"/music/ok.dff"}, TrackAudio{std::filesystem::path(std::string("/music/caf\xE9.dff"))},
                       TrackAudio{std::filesystem::path(std::string("/music/\xFF.dff"))}};
  p.areas = {area};
  std::string out;
  auto compact_result = serialize_project(p, out);
  ASSERT_FALSE(compact_result.has_value());
  EXPECT_EQ(compact_result.error().text(), "path contains invalid UTF-8 characters");
  // The error names the first such file, for the message that names it.
  const project_write::PathNotUtf8 first{"/music/caf\xE9.dff"};
  EXPECT_EQ(compact_result.error(), ProjectWriteError(first));
  // The pretty writer must fail with the same error, naming the same file, as the compact one.
  auto pretty = serialize_project_pretty(p);
  ASSERT_FALSE(pretty.has_value());
  EXPECT_EQ(pretty.error(), ProjectWriteError(first));
  // A valid path is kept byte for byte, not normalized.
  area.audio.tracks = {TrackAudio{"./a//b/../Трек 01.DSF"}};
  // 4294967295 is the largest unsigned 32-bit value, so a narrower or signed step on the way out
  // or back would show up in the comparison below.
  area.audio.edit_master = EditMasterSource{"/em/master.dff", {{0, 75}, {4294967295u, 1}}};
  p.areas = {area};
  const Project back = read(*serialize_project_pretty(p));
  // native() compares the stored string itself; the doubled slash and the ".." would be lost if
  // the path were normalized on the way.
  EXPECT_EQ(back.areas[0].audio.tracks[0].dff_path.native(), "./a//b/../Трек 01.DSF");
  EXPECT_EQ(back, p);
}

TEST(ProjectWriter, CharacterSetFieldForAnEnclosingObject) {
  std::string out;
  json::CompactWriter w(out);
  w.begin_object();
  w.key("language");
  w.string("ko");
  // Writes both key and value, so it must be called while an object is open and no key is waiting
  // for its value. The caller still closes the object.
  write_character_set_field(w, CharacterSet::named(CharsetKind::KscKorean));
  w.end_object();
  EXPECT_EQ(out, R"({"language":"ko","characterSet":"KscKorean"})");
  std::string pretty;
  json::PrettyWriter pw(pretty);
  pw.begin_object();
  // The same function works with either writer. Code 0 is still written in the Reserved form, so
  // zero does not count as "no character set".
  write_character_set_field(pw, CharacterSet::reserved(0));
  pw.end_object();
  EXPECT_EQ(pretty, "{\n  \"characterSet\": {\n    \"Reserved\": 0\n  }\n}");
}

TEST(ProjectModel, MessageContextCopiesKindsAndChannels) {
  EXPECT_EQ(message_context_of(Project{}), MessageContext{});
  Project p;
  // The first area is left at its defaults; the expected kinds below rely on a default Area being
  // stereo.
  Area stereo, multi;
  multi.kind = AreaKind::Multichannel;
  p.areas = {stereo, multi};
  p.text_channels = {{"en", CharacterSet::named(CharsetKind::Iso8859_1)}};
  const MessageContext ctx = message_context_of(p);
  EXPECT_EQ(ctx.area_kinds, (std::vector<AreaKind>{AreaKind::Stereo, AreaKind::Multichannel}));
  EXPECT_EQ(ctx.text_channels, p.text_channels);
  // This constant is separate from the reader's default: a file without "fileSystem" reads as
  // true, as the first test shows.
  EXPECT_FALSE(FILE_SYSTEM_IN_A_NEW_PROJECT);
}

}  // namespace
}  // namespace velnomar::project

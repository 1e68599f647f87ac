// The pretty form of the project file: its layout against a golden file, and
// Python's json module as an outside judge of the layout.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "velnomar/json/reader.h"
#include "velnomar/json/writer.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::project {
namespace {

namespace ts = velnomar::testsupport;

// Holds the pretty writer to a stored file and to a second JSON implementation. One large project,
// built in code with its opaque members parsed from literals, is written and compared byte for
// byte with the golden text; that text is then read back through the text reader and the
// parsed-value reader, and the compact form must carry the same data. A second test pipes several
// pretty texts through Python and expects them back unchanged. Changing a value in the project
// means changing the golden file with it.
json::JsonValue opaque(const char* text) {
  auto v = json::parse_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::JsonValue();
}

// Builds one row whose texts carry the channel and track, so a row written in the wrong place
// shows in the output: channel 2, track 1 gives "Title c2t1". Channel 1 swaps in a Japanese title,
// channel 6 a Cyrillic performer with quotes, and track 0 has a message with a newline and a tab
// to exercise escaping.
TrackTextFields track_texts(int channel, int track) {
  TrackTextFields f;
  const std::string tag = "c" + std::to_string(channel) + "t" + std::to_string(track);
  f.title = "Title " + tag;
  f.performer = "Performer " + tag;
  // Overwrites the title set above, so for channel 1 the tag survives only in the performer.
  if (channel == 1) f.title = "曲 " + std::to_string(track);
  if (channel == 6) f.performer = "Исполнитель \"" + tag + "\"";
  f.message = track == 0 ? "line one\nline two\ttabbed" : "";
  f.copyright = "(c) 2026";
  f.title_phonetic = channel == 1 ? "きょく" : "";
  return f;
}

// Every record and every optional member present somewhere; eight text
// channels, one of them with a reserved character set code.
Project maximal_project() {
  Project p;
  p.spec_version = {1, 30};
  p.file_system = false;
  p.copy_management = CopyManagement::Protected;
  p.set = {3, 2};
  // Read in step with the language list below: entry c of both forms text channel c. Both need
  // eight entries, the bound of the loop.
  const CharacterSet sets[] = {
      CharacterSet::named(CharsetKind::Iso646),      CharacterSet::named(CharsetKind::RisShiftJis),
      CharacterSet::named(CharsetKind::KscKorean),   CharacterSet::named(CharsetKind::GbChinese),
      CharacterSet::named(CharsetKind::Big5),        CharacterSet::named(CharsetKind::Iso8859_1Esc),
      CharacterSet::named(CharsetKind::Iso8859_1),   CharacterSet::reserved(9),
  };
  // "zh" appears twice, once with GbChinese and once with Big5. "XX" names no language and goes
  // with the reserved code, and it must read back in capitals.
  const char* languages[] = {"en", "ja", "ko", "zh", "zh", "fr", "ru", "XX"};
  for (int c = 0; c < 8; ++c) {
    p.text_channels.push_back({languages[c], sets[c]});
    MasterTextLocale m;
    m.album_title = "Album " + std::to_string(c);
    m.album_artist = c == 6 ? "Оркестр" : "Orchestra";
    m.disc_title = "Disc \\ " + std::to_string(c);
    m.disc_copyright_phonetic = c == 1 ? "ディスク" : "";
    m.album_publisher = "ctl\x01\x1f del\x7f /slash";
    p.master_text.push_back(m);
  }
  p.master_channel_order = std::vector<std::uint64_t>{7, 0, 1};
  p.album_catalog = "ALB-0001";
  // Present but empty: it has to be written as "" and read back as a value, not as null.
  p.disc_catalog = "";
  p.date = DateYmd{2026, 12, 13};
  p.album_genres = {{1, 8}, {2, 0}};
  p.disc_genres = {{1, 29}};
  p.disc_web_link = "https://example.org/disc?a=1&b=2";

  Area stereo;
  stereo.kind = AreaKind::Stereo;
  // The values are the channel count, the track mute flags and the maximum available channels.
  stereo.channels = {2, 0, 2};
  stereo.frame_format = FrameFormat::PlainDsd;
  // The second path has backslashes, which must be doubled in the JSON, and a non-ASCII dash,
  // which must not be escaped.
  stereo.audio.tracks = {TrackAudio{"/music/01 Intro.dsf"}, TrackAudio{"C:\\music\\02 — Finale.dff"}};
  Track t1;
  t1.start = {0, 2, 0};
  t1.pause_before = 150;
  t1.pause_in_file = 75;
  t1.web_link = "http://example.org/t1";
  t1.indexes = {{0, 30, 0}, {1, 0, 74}};
  t1.channel_map = std::vector<std::uint8_t>{2, 1};
  // This track sets both keys that are dropped when absent and the second track sets neither, so
  // the golden text shows both shapes.
  t1.stereo_channels = StereoChannels{StereoSide::Right, StereoSide::Left};
  t1.marked_channel_sound = MarkedChannelSound::Keep;
  Track t2;
  t2.start = {4, 59, 74};
  stereo.tracks = {t1, t2};
  // One locale for each of the eight text channels, each with one row for each of the two tracks.
  for (int c = 0; c < 8; ++c) stereo.track_text.push_back({{track_texts(c, 0), track_texts(c, 1)}});
  stereo.area_text = {{"Stereo mix", "(c)", "", ""}, {"ステレオ", "", "すてれお", ""}};
  stereo.text_channel_order = std::vector<std::uint64_t>{0, 1};
  // The second entry has an empty code and no genre, so the text holds both a genre object and a
  // null.
  stereo.isrc_genre = {{"JP-X00-26-00001", Genre{1, 8}}, {"", std::nullopt}};
  stereo.channel_map = std::vector<std::uint8_t>{1, 2};
  stereo.silence_empty_channels = true;
  stereo.track_offset = 10;
  stereo.compression = CompressionLevel::Fast;
  stereo.toc_b = opaque(R"(["kept", 1, -1, 0.5, null, false])");

  Area multi;
  multi.kind = AreaKind::Multichannel;
  multi.channels = {6, 8, 0};
  multi.frame_format = FrameFormat::Dst;
  // This area takes its audio from an edited master instead of a track list, so the two kinds of
  // source both appear. 4294967295 is the unsigned 32-bit maximum.
  multi.audio.edit_master = EditMasterSource{"/em/master.dff", {{0, 22500}, {22500, 4294967295u}}};
  Track m1;
  m1.start = {0, 0, 0};
  // An empty but present map, to be written as []; the second track leaves it absent, which gives
  // null.
  m1.channel_map = std::vector<std::uint8_t>{};
  m1.marked_channel_sound = MarkedChannelSound::Mute;
  Track m2;
  m2.start = {5, 0, 0};
  m2.pause_in_file = 4294967295u;
  multi.tracks = {m1, m2};
  multi.compression = CompressionLevel::Turbo;
  p.areas = {stereo, multi};

  // Unsorted and repeated keys, and a number written 2.50.
  p.extension_area = opaque(R"({"zeta": 1, "alpha": [2.50, -3, 18446744073709551615, 1e300, 1.0, 0.00001],
                               "zeta": {"y": null, "x": "é\u0001"}, "Alpha": {}, "mid": []})");
  // An opaque member may be a bare string; it does not have to be an object or array.
  p.supplementary_data = opaque(R"("note")");
  return p;
}

// Built from a source directory compiled into the test, so the file is found whatever the working
// directory is.
std::string golden_path() { return std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/project/golden/maximal_project.json"; }

// Reads in binary so that line ends reach the comparison untouched. A file that cannot be opened
// yields an empty string, which the caller treats as missing.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProjectFileGolden, MaximalProjectIsWrittenByteForByteAndReadsBackEqual) {
  const Project p = maximal_project();
  auto written = serialize_project_pretty(p);
  ASSERT_TRUE(written.has_value());
  const std::string golden = slurp(golden_path());
  ASSERT_FALSE(golden.empty()) << "missing " << golden_path();
  if (*written != golden) {
    const std::string actual = ::testing::TempDir() + "maximal_project.actual.json";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the failure message points to it.
    std::ofstream(actual, std::ios::binary) << *written;
    // Not fatal, so the remaining checks still run. They read the golden text, not the text just
    // written, and can tell a layout change from a reading problem.
    ADD_FAILURE() << "the written project differs from " << golden_path() << "; written text in " << actual;
  }
  auto back = project_from_json(golden);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, p);
  // The compact form holds the same JSON.
  std::string compact;
  ASSERT_TRUE(serialize_project(p, compact).has_value());
  // Compares parsed values, so spacing plays no part and only the data counts.
  EXPECT_EQ(*json::parse_json_value(compact), *json::parse_json_value(golden));
  // Newlines inside texts are written as the two characters \n, so a raw one could only come from
  // indentation.
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  auto from_compact = project_from_json(compact);
  ASSERT_TRUE(from_compact.has_value());
  EXPECT_EQ(*from_compact, p);
  // And the parsed-value reader gets the same project from it.
  auto from_value = project_from_json_value(*json::parse_json_value(golden));
  ASSERT_TRUE(from_value.has_value()) << from_value.error().text();
  EXPECT_EQ(*from_value, p);
}

// Python's json module, re-dumping with two-space indentation and raw UTF-8,
// gives back exactly what the pretty writer wrote.
std::string python_redump(const std::string& text, int& exit_code) {
  // Works on raw bytes, so Python's locale cannot alter the text. Python dicts keep insertion
  // order, which preserves the key order, and nothing is printed after the value, so the pretty
  // text must not end in a newline.
  static const char* script =
      "import json,sys\n"
      "v = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "sys.stdout.buffer.write(json.dumps(v, indent=2, ensure_ascii=False).encode('utf-8'))\n";
  ts::RunResult r = ts::run({"python3", "-c", script}, text);
  exit_code = r.exit_code;
  // On failure the caller gets Python's error output in place of the JSON and uses it as the
  // assertion message.
  if (r.exit_code != 0) return r.err;
  return r.out;
}

TEST(ProjectFileGolden, PythonRedumpsThePrettyTextUnchanged) {
  if (!ts::have_program("python3"))
    VN_SKIP_MISSING("python3 is not on PATH; the outside check of the layout is skipped");
  std::vector<std::string> texts;
  texts.push_back(*serialize_project_pretty(maximal_project()));
  // A default project shows how empty lists and nulls are laid out when there is hardly any
  // content.
  texts.push_back(*serialize_project_pretty(Project{}));
  Project odd;
  odd.extension_area = opaque(R"({"floats": [1e16, 1e15, 1.5e-7, 0.0001, 5e-324, -0.0, 123456789012345678901234567890,
                                 1.7976931348623157e308, 0.1, 100.0], "ints": [0, -9223372036854775808, 18446744073709551615],
                                 "texts": ["\u0000\u0008\u0009\u000a\u000b\u000c\u000d\u001f\u007f\u0080\u00a0\u2028",
                                           "\ud83c\udfb5 \"q\" \\ /"], "nested": [[[]], [{}], {"a": [{}]}]})");
  texts.push_back(*serialize_project_pretty(odd));
  // The opaque value alone, without a project around it, so its layout is also checked starting
  // from the outermost level.
  texts.push_back(json::to_pretty_json(*odd.extension_area));
  for (const std::string& text : texts) {
    int rc = 0;
    const std::string redumped = python_redump(text, rc);
    ASSERT_EQ(rc, 0) << redumped;
    EXPECT_EQ(redumped, text);
  }
}

}  // namespace
}  // namespace velnomar::project

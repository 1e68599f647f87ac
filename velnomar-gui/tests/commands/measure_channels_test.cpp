// measure_channels, measure_stereo_sound and measure_stereo_sound_segment on
// kit files with a signal per channel: the layout, source and confidence of
// each case of the proposal (names in and out of order, authoring data, silent
// channels at the end or in between, a low-only channel, no names, a DSF
// file's channel type, names the sound contradicts), each row's role, position
// and marks, and the null answers; file_stamp: what tells the page that a
// file it measured has changed since.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "command_harness.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/json/reader.h"
#include "velnomar/json/writer.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using json::JsonValue;

// Per channel: 'm' music, 'l' a 50 Hz feed, 's' 0x69 silence.
kit::DsdAudio signals(const std::string& spec, std::uint64_t frames = 40) {
  return kit::generate_dsd_by_letters(spec, kit::kFrameBytes * frames, 50);
}

kit::DffChunk named(const kit::DsdAudio& audio, const std::vector<std::string>& ids) {
  kit::DffChunk root = kit::dff_layout(audio);
  root.find("PROP")->find("CHNL")->body = kit::dff_chnl_body(ids);
  return root;
}

// The same file with a DIIN chunk: one TrackStart carrying `track_flags`.
kit::DffChunk with_diin(kit::DffChunk root, std::uint16_t track_flags = 0) {
  kit::KitDiin diin;
  diin.marks = {kit::kit_mark_at(0, 0, "", track_flags)};
  root.children.push_back(kit::kit_diin_chunk(diin));
  return root;
}

// Ids that name no loudspeaker, one per channel.
kit::DffChunk numbered(const kit::DsdAudio& audio) {
  std::vector<std::string> ids;
  for (std::uint32_t c = 0; c < audio.channels; ++c) ids.push_back("C00" + std::to_string(c));
  return named(audio, ids);
}

using test::scalar_text;

// "<layout> <source> <confidence>" and per row "<role>@<position> <evidence>",
// with " ?" when disputed and " off" when unavailable.
std::string summary(const std::string& answer) {
  const auto v = json::parse_json_value(answer);
  if (!v) return "not JSON: " + answer;
  if (v->is_null()) return "null";
  std::string out = scalar_text(v->find("layout")) + " " + scalar_text(v->find("source")) + " " + scalar_text(v->find("confidence"));
  for (const JsonValue& row : v->find("rows")->as_array()) {
    out += " | " + scalar_text(row.find("role")) + "@" + scalar_text(row.find("position")) + " " + scalar_text(row.find("evidence"));
    if (row.find("disputed")->as_bool()) out += " ?";
    if (row.find("unavailable")->as_bool()) out += " off";
  }
  return out;
}

class MeasureChannels : public test::FilesTest {
 protected:
  std::string call(const std::string& command, const std::string& path) {
    const test::Outcome out = h_.call(command, R"({"path":)" + json_string(path).text + "}");
    EXPECT_EQ(out.how, Settled::Resolved) << out.json;
    return out.json;
  }
};

TEST_F(MeasureChannels, TheProposalCaseByCase) {
  const std::vector<std::string> ids51 = {"SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  "};
  const kit::DsdAudio six_lfe = signals("mmmlmm");
  const kit::DffChunk names51 = named(six_lfe, ids51);
  struct Case {
    const char* what;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"6 named in the usual order", write("a.dff", kit::dff_write(names51)),
       "surround51 fileNames confirmed | L@1 full | R@2 full | C@3 full | LFE@4 low | Ls@5 full | Rs@6 full"},
      // The sound puts the LFE where the names do, in whatever order they come.
      {"6 named in another order", write("b.dff", kit::dff_write(named(six_lfe, {"SRGT", "SLFT", "C   ", "LFE ", "LS  ", "RS  "}))),
       "surround51 fileNames confirmed | R@2 full | L@1 full | C@3 full | LFE@4 low | Ls@5 full | Rs@6 full"},
      {"6 named with authoring data", write("c.dff", kit::dff_write(with_diin(names51))),
       "surround51 discPositions confirmed | L@1 full | R@2 full | C@3 full | LFE@4 low | Ls@5 full | Rs@6 full"},
      // TrackFlags bit 0 switches the LFE off: the named roles without it make 5.0.
      {"authoring data switching the LFE off", write("d.dff", kit::dff_write(with_diin(names51, 1))),
       "surround50 discPositions confirmed | L@1 full | R@2 full | C@3 full | LFE@0 low off | Ls@4 full | Rs@5 full"},
      {"names contradicting the sound", write("e.dff", kit::dff_write(named(signals("mmlmm"), {"SLFT", "SRGT", "C   ", "LS  ", "RS  "}))),
       "surround41 measurement conflict | L@1 full | R@2 full | LFE@4 low ? | Ls@5 full | Rs@6 full"},
      {"6 unnamed, the last two silent", write("f.dff", kit::dff_write(numbered(signals("mmmmss")))),
       "quadro40 measurement unknown | L@1 full | R@2 full | Ls@4 full | Rs@5 full | L@0 silent | L@0 silent"},
      {"the same with a low fourth channel", write("g.dff", kit::dff_write(numbered(signals("mmmlss")))),
       "surround31 measurement lfeOnly | L@1 full | R@2 full | C@3 full | LFE@4 low | L@0 silent | L@0 silent"},
      // The sounding channels' one low channel is their LFE wherever it is (and the
      // others are in the usual order: nothing else was found).
      {"the same with a low first channel", write("g1.dff", kit::dff_write(numbered(signals("lmmmss")))),
       "surround31 measurement lfeOnly | LFE@4 low | L@1 full | R@2 full | C@3 full | L@0 silent | L@0 silent"},
      {"a silent channel in between", write("h.dff", kit::dff_write(numbered(signals("mmmsmm")))),
       "surround51 measurement unknown | L@1 full | R@2 full | C@3 full | LFE@0 silent | Ls@5 full | Rs@6 full"},
      {"5 unnamed, the third low", write("i.dff", kit::dff_write(numbered(signals("mmlmm")))),
       "surround41 measurement lfeOnly | L@1 full | R@2 full | LFE@4 low | Ls@5 full | Rs@6 full"},
      {"5 unnamed, none low", write("j.dff", kit::dff_write(numbered(signals("mmmmm")))),
       "surround50 assumed unknown | L@1 full | R@2 full | C@3 full | Ls@4 full | Rs@5 full"},
      {"3 unnamed", write("k.dff", kit::dff_write(numbered(signals("mmm")))),
       "surround30 onlyLegalOne unknown | L@1 full | R@2 full | C@3 full"},
      // Nothing named: the one legal layout is the sound's when its LFE is the one low channel,
      // which is all the sound found: the others are in the usual order.
      {"6 unnamed", write("l.dff", kit::dff_write(numbered(signals("mmmmmm")))),
       "surround51 onlyLegalOne unknown | L@1 full | R@2 full | C@3 full | LFE@4 full | Ls@5 full | Rs@6 full"},
      {"6 unnamed, the fourth low", write("l4.dff", kit::dff_write(numbered(six_lfe))),
       "surround51 onlyLegalOne lfeOnly | L@1 full | R@2 full | C@3 full | LFE@4 low | Ls@5 full | Rs@6 full"},
      {"6 unnamed, the sixth low", write("l6.dff", kit::dff_write(numbered(signals("mmmmml")))),
       "surround51 measurement lfeOnly | L@1 full | R@2 full | C@3 full | Ls@5 full | Rs@6 full | LFE@4 low"},
      {"every channel at zero: none silent", write("m.dff", kit::dff_write(numbered(signals("sss")))),
       "surround30 onlyLegalOne unknown | L@1 full | R@2 full | C@3 full"},
      // The file's LFE sounds full band and its Rs holds only low frequencies: the two change roles.
      {"6 named, the low channel on Rs", write("q.dff", kit::dff_write(named(signals("mmmmml"), ids51))),
       "surround51 measurement conflict | L@1 full | R@2 full | C@3 full | Rs@6 full ? | Ls@5 full | LFE@4 low ?"},
      // A DSF file's channelType (7: L R C LFE Ls Rs; 6: L R C Ls Rs) names its channels.
      {"a DSF of type 7", write("r.dsf", kit::dsf_bytes(six_lfe)),
       "surround51 fileNames confirmed | L@1 full | R@2 full | C@3 full | LFE@4 low | Ls@5 full | Rs@6 full"},
      {"a DSF of type 7, the low channel on Rs", write("s.dsf", kit::dsf_bytes(signals("mmmmml"))),
       "surround51 measurement conflict | L@1 full | R@2 full | C@3 full | Rs@6 full ? | Ls@5 full | LFE@4 low ?"},
      {"a DSF of type 6, the third low", write("t.dsf", kit::dsf_bytes(signals("mmlmm"))),
       "surround41 measurement conflict | L@1 full | R@2 full | LFE@4 low ? | Ls@5 full | Rs@6 full"},
      // Roles the file gives stay with silent channels; its LFE sounds full band.
      {"a DSF of type 7, the last two silent", write("u.dsf", kit::dsf_bytes(signals("mmmmss"))),
       "surround51 fileNames conflict | L@1 full | R@2 full | C@3 full | LFE@4 full | Ls@0 silent | Rs@0 silent"},
      {"a DSF of type 6, all full band", write("v.dsf", kit::dsf_bytes(signals("mmmmm"))),
       "surround50 fileNames namesOnly | L@1 full | R@2 full | C@3 full | Ls@4 full | Rs@5 full"},
      {"2 channels", write("n.dff", kit::dff_bytes(signals("mm"))), "null"},
      {"7 channels", write("o.dff", kit::dff_bytes(signals("mmmmmmm"))), "null"},
      {"a folder", dir_.path(), "null"},
      {"not audio", write("p.wav", kit::dsf_bytes(signals("mmm"))), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(call("measure_channels", c.path)), c.want);
  }
}

TEST_F(MeasureChannels, RowsCarryTheDeclarationsAndLevels) {
  // A 5.1 file named with a blank-padded custom id for the LFE.
  const std::string path =
      write("a.dff", kit::dff_write(named(signals("mmmlms"), {"SLFT", "SRGT", "C   ", "SUB ", "LS  ", "RS  "})));
  const auto v = json::parse_json_value(call("measure_channels", path));
  ASSERT_TRUE(v && !v->is_null());
  const auto& rows = v->find("rows")->as_array();
  ASSERT_EQ(rows.size(), 6u);
  const char* declared[] = {"SLFT", "SRGT", "C", "SUB", "LS", "RS"};
  const char* declared_role[] = {"L", "R", "C", "null", "Ls", "Rs"};
  bool loudest_at_zero = false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(scalar_text(rows[k].find("declared")), declared[k]);
    EXPECT_EQ(scalar_text(rows[k].find("declaredRole")), declared_role[k]);
    const JsonValue* db = rows[k].find("levelDb");
    if (k == 5) {
      EXPECT_TRUE(db->is_null()) << "a channel at zero level has no dB value";
    } else {
      ASSERT_TRUE(db->kind() == JsonValue::Kind::I64 || db->kind() == JsonValue::Kind::U64) << scalar_text(db);
      loudest_at_zero |= scalar_text(db) == "0";
    }
  }
  EXPECT_TRUE(loudest_at_zero);
  EXPECT_EQ(scalar_text(rows[5].find("evidence")), "silent");
  EXPECT_EQ(scalar_text(rows[5].find("position")), "0");
}

TEST_F(MeasureChannels, StereoSoundOfFilesAndWindows) {
  const kit::DsdAudio two = signals("ml");
  const std::string dff = write("two.dff", kit::dff_bytes(two));
  const std::string dsf = write("two.dsf", kit::dsf_bytes(two));
  const std::string six = write("six.dff", kit::dff_bytes(signals("mmmmmm")));
  EXPECT_EQ(call("measure_stereo_sound", dff), R"({"evidence":["full","low"]})");
  EXPECT_EQ(call("measure_stereo_sound", dsf), R"({"evidence":["full","low"]})");
  EXPECT_EQ(call("measure_stereo_sound", six), "null");
  EXPECT_EQ(call("measure_stereo_sound", dir_.path()), "null");
  auto segment = [&](const std::string& path, const std::string& window) {
    const test::Outcome out =
        h_.call("measure_stereo_sound_segment", R"({"path":)" + json_string(path).text + "," + window + "}");
    return out.how == Settled::Resolved ? out.json : "refused " + out.json;
  };
  EXPECT_EQ(segment(dff, R"("startFrame":5,"frameCount":30)"), R"({"evidence":["full","low"]})");
  EXPECT_EQ(segment(dsf, R"("startFrame":5,"frameCount":30)"), "null");
  EXPECT_EQ(segment(six, R"("startFrame":5,"frameCount":30)"), "null");
  EXPECT_EQ(segment(dff, R"("startFrame":-1,"frameCount":30)"),
            R"(refused "invalid args `startFrame` for command `measure_stereo_sound_segment`: invalid value: integer `-1`, expected u32")");
}


// A file's stamp stays while the file does, and changes when the file is
// rewritten at the same size with only its time moved, when another file of
// the same size and time is renamed into its place, when cp -p rewrites it in
// place with the same size and time, and when its size changes; a path with no
// file answers null.
TEST_F(MeasureChannels, AFileStampChangesWithTheFileItNames) {
  namespace fs = std::filesystem;
  const std::string file = write("six.dff", kit::dff_bytes(signals("mmmlmm")));
  const std::string first = call("file_stamp", file);
  ASSERT_TRUE(first.starts_with('"')) << first;
  EXPECT_EQ(call("file_stamp", file), first);

  const fs::file_time_type when = fs::last_write_time(file);
  fs::last_write_time(file, when + std::chrono::seconds(1));
  const std::string touched = call("file_stamp", file);
  EXPECT_NE(touched, first) << "the time moved";

  const std::string other = write("other.dff", kit::dff_bytes(signals("lmmmmm")));
  ASSERT_EQ(fs::file_size(other), fs::file_size(file));
  fs::last_write_time(other, fs::last_write_time(file));
  fs::rename(other, file);
  const std::string replaced = call("file_stamp", file);
  EXPECT_NE(replaced, touched) << "another file of the same size and time in its place";

  // cp -p writes into the same inode and gives the time back: only the
  // change time (the last part) tells.
  const std::string copy = write("copy.dff", kit::dff_bytes(signals("mmlmmm")));
  ASSERT_EQ(fs::file_size(copy), fs::file_size(file));
  fs::last_write_time(copy, fs::last_write_time(file));
  ASSERT_TRUE(ts::change_time_moved_past(dir_.path(), file));
  ASSERT_EQ(ts::run({"cp", "-p", copy, file}).exit_code, 0);
  const std::string copied = call("file_stamp", file);
  EXPECT_EQ(copied.substr(0, copied.rfind(':')), replaced.substr(0, replaced.rfind(':'))) << "size, time and inode kept";
  EXPECT_NE(copied, replaced) << "rewritten in place by cp -p";

  write("six.dff", kit::dff_bytes(signals("mmmlm")));
  EXPECT_NE(call("file_stamp", file), replaced) << "another size";
  EXPECT_EQ(call("file_stamp", dir_.path() + "/none.dff"), "null");
}

// Two full-band channels that trade places measure alike: the rows are the
// same, and only the fingerprint of the sound the measurement read tells the
// files apart. The same bytes under another name, with other times and mode,
// answer the same, fingerprint and all.
TEST_F(MeasureChannels, TwoChannelsTradedMeasureAlikeAndOnlyTheFingerprintTellsThem) {
  namespace fs = std::filesystem;
  std::vector<kit::SignalOptions> tones;
  for (const double hz : {500.0, 300.0, 700.0, 40.0, 900.0, 1100.0}) {
    kit::SignalOptions o;
    o.kind = kit::SignalKind::Sine;
    o.frequency_hz = hz;
    o.seed = 7;
    tones.push_back(o);
  }
  const kit::DsdAudio first = kit::generate_dsd_per_channel(tones, kit::kFrameBytes * 40);
  kit::DsdAudio traded = first;
  std::swap(traded.planes[0], traded.planes[1]);
  const std::string a = write("first.dff", kit::dff_bytes(first));
  const std::string b = write("traded.dff", kit::dff_bytes(traded));
  const std::string same = write("same.dff", kit::dff_bytes(first));
  fs::last_write_time(same, fs::last_write_time(a) + std::chrono::seconds(5));
  fs::permissions(same, fs::perms::owner_read | fs::perms::owner_write);

  auto answer = [&](const std::string& path) {
    const auto v = json::parse_json_value(call("measure_channels", path));
    EXPECT_TRUE(v && v->kind() == JsonValue::Kind::Object);
    return v ? *v : JsonValue{};
  };
  const JsonValue was = answer(a);
  const JsonValue now = answer(b);
  const std::string print = scalar_text(was.find("fingerprint"));
  EXPECT_EQ(print.size(), 16u) << print;
  EXPECT_EQ(print.find_first_not_of("0123456789abcdef"), std::string::npos) << print;
  EXPECT_EQ(summary(call("measure_channels", b)), summary(call("measure_channels", a)));
  EXPECT_EQ(json::to_compact_json(*now.find("rows")), json::to_compact_json(*was.find("rows"))) << "the rows measure alike";
  EXPECT_NE(scalar_text(now.find("fingerprint")), print) << "the bytes read are not the same";
  EXPECT_EQ(call("measure_channels", same), call("measure_channels", a));
}

}  // namespace
}  // namespace velnomar::gui

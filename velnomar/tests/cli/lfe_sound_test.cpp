// Which channel sounds like an LFE, as every road to a layout takes it: the
// console's `channels`, `project-from-folder` and the desktop back end's
// measure_channels. An LFE feed (noise low-passed at 80, 120 or 200 Hz) is
// found as the LFE; music whose energy falls with frequency yet reaches
// several kHz (octaves falling 6, 9 or 12 dB each above 200 to 400 Hz, a bass
// line with harmonics to 2.5 kHz, a quiet full-range channel) is full band and
// keeps its place. A file named for 5.0 whose Center is a bass-heavy mix is
// built as 5.0 with that Center on the Center, the disc read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "programs.h"
#include "velnomar/json/reader.h"
#include "velnomar/project/project_json.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

// Named, not anonymous: the test files of this folder are compiled together.
namespace lfe_sound_test {

namespace kit = velnomar::testkit;
namespace pj = velnomar::project;
namespace ts = velnomar::testsupport;
using velnomar::cli::testing::decoded_channels;
using velnomar::cli::testing::disc_track_channels;
using velnomar::cli::testing::run_cli;
using velnomar::cli::testing::run_devtool;
using velnomar::cli::testing::written_multichannel_area;

kit::SignalOptions low_passed(double hz, double rms) {
  return {.kind = kit::SignalKind::LowPassNoise, .seed = 21, .frequency_hz = hz, .rms = rms};
}
kit::SignalOptions falling(double corner_hz, double slope, double rms) {
  return {.kind = kit::SignalKind::Falling, .seed = 22, .frequency_hz = corner_hz, .rms = rms, .slope_db_per_octave = slope};
}
const std::vector<std::uint8_t> kMap41 = {1, 2, 4, 5, 6};
const std::vector<std::uint8_t> kMap50 = {1, 2, 3, 4, 5};

kit::SignalOptions bass_line(double rms) { return {.kind = kit::SignalKind::Bass, .seed = 23, .rms = rms, .top_hz = 2500}; }

// A five-channel DSDIFF file of one second: `third` in channel 3, the kit's
// music-like mix in the others, its CHNL ids `ids`.
void write_five(const std::string& path, const kit::SignalOptions& third, const std::vector<std::string>& ids,
                const kit::SignalOptions& others = {}) {
  std::vector<kit::SignalOptions> signals(5, others);
  for (std::size_t c = 0; c < 5; ++c) signals[c].seed = 31 + c;
  signals[2] = third;
  const kit::DsdAudio audio = kit::generate_dsd_per_channel(signals, 75 * kit::kFrameBytes);
  kit::DffChunk root = kit::dff_layout(audio);
  root.find("PROP")->find("CHNL")->body = kit::dff_chnl_body(ids);
  const kit::Bytes bytes = kit::dff_write(root);
  ts::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The sound column of `channels`: 22 characters wide (a Cyrillic letter is one
// character of two bytes).
std::string sound_row(int n, const std::string& sound, const std::string& role) {
  std::size_t width = 0;
  for (const char b : sound) width += (b & 0xC0) != 0x80 ? 1 : 0;
  return "   " + std::to_string(n) + "   " + sound + std::string(width < 22 ? 22 - width : 0, ' ') + "  " + role + "\n";
}

struct Sound {
  const char* what;
  kit::SignalOptions signal;
  bool lfe;  // an LFE feed, not music
};

const Sound kSounds[] = {
    {"low-passed at 80 Hz", low_passed(80, 0.1), true},
    {"low-passed at 120 Hz", low_passed(120, 0.1), true},
    {"low-passed at 200 Hz", low_passed(200, 0.1), true},
    {"quiet, low-passed at 120 Hz", low_passed(120, 0.003), true},
    {"quiet, low-passed at 200 Hz", low_passed(200, 0.003), true},
    {"falling 6 dB an octave above 400 Hz", falling(400, 6, 0.1), false},
    {"falling 6 dB an octave above 200 Hz", falling(200, 6, 0.1), false},
    {"falling 9 dB an octave above 300 Hz", falling(300, 9, 0.1), false},
    {"falling 12 dB an octave above 200 Hz", falling(200, 12, 0.1), false},
    {"quiet, falling 12 dB an octave above 200 Hz", falling(200, 12, 0.003), false},
    {"a bass line", bass_line(0.1), false},
    {"a quiet bass line", bass_line(0.003), false},
    {"quiet full range", falling(4000, 6, 0.003), false},
};

// Unnamed five-channel files (ids C000..C004) whose channel 3 is each sound.
TEST(LfeSound, EveryRoadTakesOnlyAnLfeFeedForTheLfe) {
  if (!velnomar::cli::testing::have_python()) VN_SKIP_MISSING("python3 is not installed");
  for (const Sound& s : kSounds) {
    SCOPED_TRACE(s.what);
    ts::TempDir dir;
    std::filesystem::create_directories(dir.file("audio"));
    const std::string file = dir.file("audio/five.dff");
    write_five(file, s.signal, {"C000", "C001", "C002", "C003", "C004"});

    const ts::RunResult channels = run_cli({"channels", file});
    ASSERT_EQ(channels.exit_code, 0) << channels.err;
    EXPECT_NE(channels.out.find(s.lfe ? sound_row(3, "low frequencies only", "LFE") : sound_row(3, "full band", "Center")),
              std::string::npos)
        << channels.out;
    EXPECT_NE(channels.out.find(s.lfe ? "most likely this is 4.1.\n" : "most likely this is 5.0.\n"), std::string::npos)
        << channels.out;
    EXPECT_NE(channels.out.find(s.lfe ? " --channel-map L,R,LFE,Ls,Rs\n" : " --channel-map L,R,C,Ls,Rs\n"),
              std::string::npos)
        << channels.out;

    const std::string project = dir.file("project.json");
    const ts::RunResult made = run_cli({"project-from-folder", dir.file("audio"), project, "--album-title", "T"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto written = pj::project_from_json(ts::read_file(project));
    ASSERT_TRUE(written.has_value());
    const pj::Area& area = written->areas.front();
    EXPECT_EQ(area.channels.count, s.lfe ? 6 : 5);
    EXPECT_EQ(area.channels.track_mute_flags, s.lfe ? 4 : 0);
    ASSERT_EQ(area.tracks.size(), 1u);
    EXPECT_EQ(area.tracks[0].channel_map, s.lfe ? kMap41 : kMap50);

    const ts::RunResult plan = run_devtool({"desktop-call", "measure_channels", R"({"path":")" + file + "\"}"});
    ASSERT_EQ(plan.exit_code, 0) << plan.err;
    const auto v = velnomar::json::parse_json_value(plan.out);
    ASSERT_TRUE(v && !v->is_null()) << plan.out;
    EXPECT_EQ(v->find("layout")->as_string(), s.lfe ? "surround41" : "surround50");
    const auto& third = v->find("rows")->as_array().at(2);
    EXPECT_EQ(third.find("evidence")->as_string(), s.lfe ? "low" : "full");
    EXPECT_EQ(third.find("role")->as_string(), s.lfe ? "LFE" : "C");
  }
}

// A file named MLFT MRGT C LS RS whose Center carries a bass-heavy mix (about
// 0.09 of its RMS above 1 kHz) and whose other channels a brighter one: 5.0
// with its Center, in English and Russian, and a disc whose Center carries
// it. The same file with a feed low-passed at 120 Hz in the Center is still
// taken for 4.1 with that channel on the LFE.
TEST(LfeSound, ANamedCenterOfBassHeavyMusicStaysTheCenterOnTheDisc) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const std::vector<std::string> names = {"MLFT", "MRGT", "C   ", "LS  ", "RS  "};
  const kit::SignalOptions brighter = falling(400, 6, 0.1);
  struct Text {
    const char* lang;
    const char* layout50;
    const char* layout41;
    const char* full_center;  // the Center's row
    const char* looks_lfe;    // the remark on a named channel that holds only low frequencies
  };
  const Text texts[] = {
      {"en", "most likely this is 5.0.\n", "most likely this is 4.1.\n", "full band|Center",
       "the file calls channel 3 the Center, but it holds only low frequencies - it looks like the LFE."},
      {"ru", "скорее всего это 5.0.\n", "скорее всего это 4.1.\n", "весь диапазон|центральный",
       "канал 3 подписан в файле как центральный, но в нём только низкие частоты - похоже, это LFE."},
  };
  for (const bool lfe : {false, true}) {
    SCOPED_TRACE(lfe ? "an LFE feed in the Center" : "bass-heavy music in the Center");
    ts::TempDir dir;
    std::filesystem::create_directories(dir.file("audio"));
    const std::string file = dir.file("audio/named.dff");
    write_five(file, lfe ? low_passed(120, 0.1) : falling(200, 6, 0.1), names, brighter);
    for (const Text& t : texts) {
      SCOPED_TRACE(t.lang);
      const ts::RunResult channels = run_cli({"--lang", t.lang, "channels", file});
      ASSERT_EQ(channels.exit_code, 0) << channels.err;
      EXPECT_NE(channels.out.find(lfe ? t.layout41 : t.layout50), std::string::npos) << channels.out;
      EXPECT_EQ(channels.out.find(t.looks_lfe) != std::string::npos, lfe) << channels.out;
      const std::string center = t.full_center;
      const std::size_t bar = center.find('|');
      if (!lfe) {
        EXPECT_NE(channels.out.find(sound_row(3, center.substr(0, bar), center.substr(bar + 1))), std::string::npos)
            << channels.out;
      }
      const std::string project = dir.file(std::string("project-") + t.lang + ".json");
      const ts::RunResult made =
          run_cli({"--lang", t.lang, "project-from-folder", dir.file("audio"), project, "--album-title", "T"});
      ASSERT_EQ(made.exit_code, 0) << made.err;
      EXPECT_NE(made.out.find(std::string("  ") + (lfe ? t.layout41 : t.layout50)), std::string::npos) << made.out;
      EXPECT_EQ(made.out.find(t.looks_lfe) != std::string::npos, lfe) << made.out;
    }

    const std::string project = dir.file("project-en.json");
    auto written = pj::project_from_json(ts::read_file(project));
    ASSERT_TRUE(written.has_value());
    pj::Area& area = written->areas.front();
    EXPECT_EQ(area.channels.count, lfe ? 6 : 5);
    EXPECT_EQ(area.channels.track_mute_flags, lfe ? 4 : 0);
    ASSERT_EQ(area.tracks.size(), 1u);
    EXPECT_EQ(area.tracks[0].channel_map, lfe ? kMap41 : kMap50);
    if (lfe) continue;

    // The quickest DST coding: the placement is what is looked at.
    area.compression = pj::CompressionLevel::Turbo;
    ts::write_file(project, pj::serialize_project_pretty(*written).value());
    const std::string image = dir.file("disc.iso");
    const ts::RunResult built = run_cli({"author", project, image, "--yes"});
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    EXPECT_EQ(built.err.find("only low frequencies"), std::string::npos) << built.err;
    const auto on_disc = written_multichannel_area(image);
    ASSERT_TRUE(on_disc.has_value());
    EXPECT_EQ(on_disc->channels, 5);
    EXPECT_EQ(on_disc->mute, 0);
    const std::vector<std::string> source = decoded_channels(file, 5);
    const std::vector<std::string> disc = disc_track_channels(image, 1, 5, dir.file("back.dff"));
    ASSERT_EQ(disc.size(), 5u);
    ASSERT_FALSE(source[2].empty());
    for (std::size_t k = 0; k < 5; ++k) EXPECT_TRUE(disc[k] == source[k]) << "disc channel " << k + 1;
  }
}

}  // namespace lfe_sound_test

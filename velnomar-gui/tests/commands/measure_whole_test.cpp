// measure_channels_whole: the answers (the Silence Pattern told from digital
// zero, a padded DSF block kept out, a DST copy answering as its plain source,
// a sound shorter than one frame), every failure with its exact text, and the
// progress events of each run: the path, never going down, ending at 100 after
// a whole run, at most one per 200 ms besides the last; cancelled from outside
// through desktop-call --on-event.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "command_harness.h"
#include "desktop_call_support.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using namespace std::chrono_literals;
using test::Outcome;

std::string whole_args(const std::string& path, const char* lang = "en") {
  return R"({"path":)" + json_string(path).text + R"(,"lang":")" + lang + "\"}";
}

// 0x69 silence, digital zero (0x00), then music on the other channels.
kit::DsdAudio silence_zero_music(std::uint64_t bytes_per_channel, std::size_t count = 3) {
  std::vector<kit::SignalOptions> channels(count);
  channels[0].kind = kit::SignalKind::Silence;
  channels[1].kind = kit::SignalKind::Silence;
  for (std::size_t c = 2; c < count; ++c) {
    channels[c].kind = kit::SignalKind::Music;
    channels[c].seed = 11 + c;
  }
  kit::DsdAudio audio = kit::generate_dsd_per_channel(channels, bytes_per_channel);
  std::fill(audio.planes[1].begin(), audio.planes[1].end(), std::uint8_t{0});
  return audio;
}

std::vector<kit::Bytes> dst_frames_of(const kit::DsdAudio& audio) {
  std::vector<kit::CodedFrame> coded;
  EXPECT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 16), coded), 0);
  std::vector<kit::Bytes> frames;
  for (auto& f : coded) frames.push_back(std::move(f.bytes));
  return frames;
}

// The percents of a run's events, after checking that every event is a
// progress event of `path` and that the percents never go down.
std::vector<int> percents(const std::vector<test::Event>& events, const std::string& path) {
  std::vector<int> out;
  const std::regex form(R"(\{"path":(".*"),"percent":([0-9]+)\})");
  for (const test::Event& e : events) {
    std::smatch m;
    EXPECT_EQ(e.name, "channels-whole-progress");
    if (!std::regex_match(e.json, m, form)) {
      ADD_FAILURE() << e.json;
      continue;
    }
    EXPECT_EQ(m[1].str(), json_string(path).text);
    out.push_back(std::stoi(m[2].str()));
    if (out.size() > 1) {
      EXPECT_LE(out[out.size() - 2], out.back()) << "the progress went down";
    }
  }
  return out;
}

class MeasureWhole : public test::FilesTest {};

TEST_F(MeasureWhole, AnswersOfWholeRuns) {
  // 20 frames and 100 bytes: the DSF's last block is mostly fill (zeros), which
  // must not reach the 0x69 channel's record.
  const kit::DsdAudio three = silence_zero_music(kit::kFrameBytes * 20 + 100);
  // Six channels: a count the DST writer takes.
  const kit::DsdAudio whole = silence_zero_music(kit::kFrameBytes * 20, 6);
  const kit::DsdAudio short_sound = silence_zero_music(kit::kFrameBytes - 8);
  const std::string dff = write("plain.dff", kit::dff_bytes(three));
  const std::string dsf = write("padded.dsf", kit::dsf_bytes(three));
  const std::string plain20 = write("whole.dff", kit::dff_bytes(whole));
  const std::string dst20 = write("whole-dst.dff", kit::dff_dst_bytes(6, dst_frames_of(whole)));

  const test::Outcome plain = h_.call("measure_channels_whole", whole_args(dff));
  ASSERT_EQ(plain.how, Settled::Resolved) << plain.json;
  EXPECT_TRUE(plain.json.starts_with(R"({"specSilence":[true,false,false],"evidence":["silent",)")) << plain.json;
  EXPECT_TRUE(plain.json.ends_with(R"(],"frames":20})")) << plain.json;
  EXPECT_EQ(percents(h_.take_events(), dff).back(), 100);
  EXPECT_EQ(h_.call("measure_channels_whole", whole_args(dsf)), plain) << "the DSF block fill is not sound";
  EXPECT_EQ(percents(h_.take_events(), dsf).back(), 100);

  const test::Outcome from_plain = h_.call("measure_channels_whole", whole_args(plain20));
  ASSERT_EQ(from_plain.how, Settled::Resolved);
  EXPECT_EQ(h_.call("measure_channels_whole", whole_args(dst20)), from_plain);
  h_.take_events();

  // Less than one frame, and a DST file that declares none: no whole frame to
  // count, so the progress stays at 0 until the end.
  struct Case {
    std::string path;
    std::string answer;
  };
  const Case shorts[] = {
      // Too short for the meters to settle: every level is zero, so no channel
      // counts as silent or low, but the 0x69 bytes are still seen.
      {write("short.dff", kit::dff_bytes(short_sound)),
       R"({"specSilence":[true,false,false],"evidence":["full","full","full"],"frames":0})"},
      {write("none.dff", kit::dff_dst_bytes(2, {})),
       R"({"specSilence":[false,false],"evidence":["full","full"],"frames":0})"},
  };
  for (const Case& c : shorts) {
    SCOPED_TRACE(c.path);
    const test::Outcome out = h_.call("measure_channels_whole", whole_args(c.path));
    EXPECT_EQ(out.how, Settled::Resolved);
    EXPECT_TRUE(out.json.starts_with(c.answer)) << out.json;
    EXPECT_TRUE(out.json.ends_with(R"(,"frames":0})")) << out.json;
    std::vector<int> p = percents(h_.take_events(), c.path);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.back(), 100);
    p.pop_back();
    for (int v : p) EXPECT_EQ(v, 0);
  }
}

TEST_F(MeasureWhole, FailuresNameTheFileAndTheCause) {
  const kit::Bytes two = kit::dff_bytes(silence_zero_music(kit::kFrameBytes * 20));
  kit::DffChunk no_channel = kit::dff_layout(silence_zero_music(kit::kFrameBytes * 2));
  no_channel.find("PROP")->find("CHNL")->body = kit::dff_chnl_body({});
  const std::string folder = dir_.file("folder");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    const char* lang;
    std::string cause;
  };
  const Case cases[] = {
      {write("a.wav", two), "en", "not a DSDIFF (.dff) DSD file"},
      {folder, "en", "not a DSDIFF (.dff) DSD file"},
      {write("cut.dff", kit::Bytes(two.begin(), two.end() - 5000)), "en", "the file is truncated (ended inside a chunk)"},
      {write("zero.dff", kit::dff_write(no_channel)), "en", "the audio file declares zero channels"},
      {dir_.file("missing.dsf"), "en", "file not found"},
      {dir_.file("b.wav"), "ru", "это не DSD-файл DSDIFF (.dff)"},
      {write("zero-ru.dff", kit::dff_write(no_channel)), "ru", "звуковой файл заявляет ноль каналов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string head = std::string(c.lang) == "ru" ? "не удалось измерить каналы файла " : "could not measure the channels of ";
    EXPECT_EQ(h_.call("measure_channels_whole", whole_args(c.path, c.lang)),
              (Outcome{Settled::Rejected, json_string(head + c.path + ": " + c.cause).text}));
    EXPECT_FALSE(percents(h_.take_events(), c.path).empty()) << "the last event comes in every outcome";
  }
}

TEST_F(MeasureWhole, EventsComeEvery200MsAndEndAt100) {
  // About 8 MiB of six-channel sound: several pieces, and long enough under load
  // to see more than one beat of the relay.
  const std::string path = write("long.dff", kit::dff_bytes(kit::random_dsd_seconds(6, 6.0)));
  const auto started = std::chrono::steady_clock::now();
  const test::Outcome out = h_.call("measure_channels_whole", whole_args(path));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(out.how, Settled::Resolved) << out.json;
  EXPECT_TRUE(out.json.ends_with(R"("frames":450})")) << out.json;
  const std::vector<test::Event> events = h_.take_events();
  const std::vector<int> p = percents(events, path);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p.front(), 0);
  EXPECT_EQ(p.back(), 100);
  EXPECT_LE(events.size(), 2 + static_cast<std::size_t>(took / 200ms));
  for (std::size_t k = 1; k + 1 < events.size(); ++k) EXPECT_GE(events[k].at - events[k - 1].at, 195ms) << k;
}

TEST(MeasureWholeOutside, CancelledByTheNextCallAndThenRunAgain) {
  test::DesktopAccount account;
  const std::string path = account.file("long.dff");
  ASSERT_TRUE(kit::write_file_bytes(path, kit::dff_bytes(kit::random_dsd_seconds(6, 6.0))));
  const std::string args = whole_args(path);
  auto r = account.call({"--on-event", "channels-whole-progress", "cancel_channels_whole", "{}", "measure_channels_whole", args});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");
  EXPECT_NE(r.err.find("answer cancel_channels_whole null\n"), std::string::npos) << r.err;
  const std::regex last(R"(event channels-whole-progress \{"path":".*","percent":([0-9]+)\}\n$)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, last)) << r.err;
  EXPECT_LT(std::stoi(m[1].str()), 100);

  // The flag a cancel leaves is cleared by the next run.
  r = account.call("measure_channels_whole", args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(R"("frames":450})")) << r.out;
  ASSERT_TRUE(std::regex_search(r.err, m, last)) << r.err;
  EXPECT_EQ(m[1].str(), "100");
}

}  // namespace
}  // namespace velnomar::gui

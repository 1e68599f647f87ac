// The channels command from outside: files made by the devtool's dsd-gen with a
// signal per channel, their channel ids and switch-off marks patched by a
// Python script written from the DSDIFF layout, and velnomar-cli's exact
// report, stream and exit code for each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;
namespace kit = velnomar::testkit;

using velnomar::cli::testing::kPatch;

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const std::string& l : ls) out += l + "\n";
  return out;
}

class Channels : public testing::Test {
 protected:
  void SetUp() override {
    if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
  }

  // A file of `signals` (dsd-gen's --channel-signals) lasting `seconds`.
  std::string gen(const std::string& name, const std::string& signals, const std::string& seconds = "1") {
    const std::string path = dir_.file(name);
    const ts::RunResult r = ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--seconds", seconds, "--channel-signals", signals, path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
  }
  void patch(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", kPatch};
    argv.insert(argv.end(), args.begin(), args.end());
    const ts::RunResult r = ts::run(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  static ts::RunResult channels(std::vector<std::string> args) {
    args.insert(args.begin(), VELNOMAR_CLI);
    return ts::run(args);
  }

  ts::TempDir dir_;
};

const std::string kSix = "music,music,music,music,music,music";
const std::string kFiveLow = "music,music,sine:50,music,music";

// A table row; the sound column is 22 characters wide (a Cyrillic letter is
// one character of two bytes).
std::string row(int n, const std::string& sound, const std::string& role) {
  const auto width = static_cast<std::size_t>(std::count_if(sound.begin(), sound.end(), [](char b) { return (b & 0xC0) != 0x80; }));
  const std::string padded = sound + std::string(width < 22 ? 22 - width : 0, ' ');
  return std::string(n < 10 ? "   " : "  ") + std::to_string(n) + "   " + padded + "  " + role;
}

TEST_F(Channels, ReportsOfGeneratedFiles) {
  const std::string named = gen("named.dff", kSix);
  patch({"set-ids", named, "MLFT,MRGT,C,LFE,LS,RS"});
  const std::string numbered = gen("numbered.dff", kSix);
  patch({"set-ids", numbered, "C000,C001,C002,C003,C004,C005"});
  // Five channels that name no loudspeaker, the third alone low.
  const std::string low_numbered = gen("low.dff", kFiveLow);
  patch({"set-ids", low_numbered, "C000,C001,C002,C003,C004"});
  const std::string low_named = gen("low-named.dff", kFiveLow);
  patch({"set-ids", low_named, "MLFT,MRGT,C,LS,RS"});
  const std::string quiet = gen("quiet.dsf", "music,music,music,music,silence");
  const std::string marked = gen("marked.dff", kSix);
  patch({"set-ids", marked, "SLFT,SRGT,C,LFE,LS,RS"});
  patch({"add-trackstart", marked, "1"});  // TrackFlags bit 0: the LFE switched off
  const std::string twice = gen("twice.dff", "music,music,music,music");
  patch({"set-ids", twice, "SLFT,SRGT,C,C"});
  const std::string two = gen("two.dff", "music,music");
  // Silent channels last: five unnamed channels, the third low and the fifth
  // silent, whose sounding ones the table places as no disc has them; and six
  // whose first is low and last two silent, placed as a 3.1 disc's.
  const std::string tail_low = gen("tail-low.dff", "music,music,sine:50,music,silence");
  patch({"set-ids", tail_low, "C000,C001,C002,C003,C004"});
  const std::string tail_first_low = gen("tail-first-low.dff", "sine:50,music,music,music,silence,silence");
  patch({"set-ids", tail_first_low, "C000,C001,C002,C003,C004,C005"});
  // Named for 5.1, the LFE silent and the centre low: the names stand.
  const std::string silent_lfe = gen("silent-lfe.dff", "music,music,sine:50,silence,music,music");
  patch({"set-ids", silent_lfe, "MLFT,MRGT,C,LFE,LS,RS"});

  const std::vector<std::string> full_six = {
      row(1, "full band", "Left"), row(2, "full band", "Right"), row(3, "full band", "Center"),
      row(4, "full band", "LFE"),  row(5, "full band", "Left Surround"), row(6, "full band", "Right Surround")};
  auto report = [](std::vector<std::string> head, const std::vector<std::string>& rows, std::vector<std::string> tail) {
    head.emplace_back();
    head.emplace_back("what the sound shows:");
    head.insert(head.end(), rows.begin(), rows.end());
    head.emplace_back();
    head.insert(head.end(), tail.begin(), tail.end());
    return lines(head);
  };
  const std::vector<std::string> suggest51 = {"",
                                              "if you agree, build it like this:",
                                              "  --mc-layout 5.1",
                                              "if you want to place the channels yourself:",
                                              "  --channel-map L,R,C,LFE,Ls,Rs"};
  // Names that place nothing: only a map places the channels, on the project
  // made for the file (which holds one) and on one that holds none alike.
  const std::vector<std::string> suggest51_mapped = {"",
                                                     "if you agree, build it like this:",
                                                     "  --mc-layout 5.1 --channel-map L,R,C,LFE,Ls,Rs",
                                                     "if you want to place the channels yourself:",
                                                     "  --channel-map L,R,C,LFE,Ls,Rs"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> five_low_rows = {row(1, "full band", "Left"), row(2, "full band", "Right"),
                                                  row(3, "low frequencies only", "LFE"),
                                                  row(4, "full band", "Left Surround"),
                                                  row(5, "full band", "Right Surround")};
  // Five channels placed as 4.1 by a map: the names place them otherwise or
  // not at all, and the map alone would leave the project's centre empty; a
  // project may hold the file without the map, so the map is named.
  const std::vector<std::string> suggest41 = {"",
                                              "if you agree, build it like this:",
                                              "  --mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs",
                                              "if you want to place the channels yourself:",
                                              "  --mc-layout 4.1 --channel-map L,R,LFE,Ls,Rs"};

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      // Named for 5.1, but the channel named LFE sounds full band: the names
      // stand, the file says so, and the sound does not agree with them.
      {"named 5.1", {"channels", named}, 0,
       report({"channels in the file: 6", "channel names:  MLFT MRGT C LFE LS RS"}, full_six,
              with({"most likely this is 5.1.",
                    "the file says so, but the sound does not agree - where exactly is listed below.",
                    "the file calls channel 4 the LFE, but it sounds full band."},
                   suggest51)),
       ""},
      // Six channels have one layout, but with nothing named and no low
      // channel where it puts the LFE nothing backs it.
      {"numbered ids name nothing", {"channels", numbered}, 0,
       report({"channels in the file: 6", "channel names:  not recorded in the file"}, full_six,
              with({"most likely this is 5.1.",
                    "the file does not name its channels, and none of them holds only low frequencies; they are "
                    "taken in the usual order (Left, Right, Center, LFE, Left Surround, Right Surround) - check them "
                    "by ear."},
                   suggest51_mapped)),
       ""},
      {"the LFE found by its sound", {"channels", low_numbered}, 0,
       report({"channels in the file: 5", "channel names:  not recorded in the file"}, five_low_rows,
              with({"most likely this is 4.1.",
                    "channel 3 was found by its sound to be the LFE; the other channels are taken in the usual order "
                    "(Left, Right, Left Surround, Right Surround) - check them by ear."},
                   suggest41)),
       ""},
      {"a centre that is the LFE", {"channels", low_named}, 0,
       report({"channels in the file: 5", "channel names:  MLFT MRGT C LS RS"}, five_low_rows,
              with({"most likely this is 4.1.", "the file says otherwise - where exactly is listed below.",
                    "the file calls channel 3 the Center, but it holds only low frequencies - it looks like the LFE."},
                   suggest41)),
       ""},
      // A DSF's channelType 6 names its channels L R C Ls Rs: no LFE, which
      // nothing in the sound contradicts and nothing can back. No disc of four
      // channels has the roles it gives the sounding ones.
      {"a silent last channel", {"channels", quiet}, 0,
       report({"channels in the file: 5",
               "channel names:  by its channelType - Left, Right, Center, Left Surround, Right Surround",
               "layout field:   channelType 6"},
              {row(1, "full band", "Left"), row(2, "full band", "Right"), row(3, "full band", "Center"),
               row(4, "full band", "Left Surround"), row(5, "silence", "-")},
              {"most likely this is 5.0.",
               "the file names the channels this way and nothing in the sound contradicts it - but such names are "
               "often written by the channel count alone, so check it.",
               "",
               "channels that carry no music: 5", "channels that actually sound: 4",
               "this file cannot be built as a layout of 4 channels: it holds 5 channels."}),
       ""},
      // The build refuses a switched-off channel that carries sound until the
      // project says what to do with it: no option line is advised.
      {"a sounding LFE switched off", {"channels", marked}, 0,
       report({"channels in the file: 6", "channel names:  SLFT SRGT C LFE LS RS"},
              {row(1, "full band", "Left"), row(2, "full band", "Right"), row(3, "full band", "Center"),
               row(4, "full band", "switched off in the file"), row(5, "full band", "Left Surround"),
               row(6, "full band", "Right Surround")},
              {"most likely this is 5.0.", "the file says so and the sound agrees.",
               "Channel 4: the file says it is switched off, but it carries sound.",
               "Choose what to do with the sound: when you create the project with project-from-folder or "
               "project-from-em, add the key --marked-sound keep (keep the sound) or --marked-sound mute (remove the "
               "sound)."}),
       ""},
      // The table gives the sounding channels Left, Right, LFE and Left
      // Surround, which no disc of four channels has: no line names one.
      {"silent last, the sounding ones like no disc", {"channels", tail_low}, 0,
       report({"channels in the file: 5", "channel names:  not recorded in the file"},
              {row(1, "full band", "Left"), row(2, "full band", "Right"), row(3, "low frequencies only", "LFE"),
               row(4, "full band", "Left Surround"), row(5, "silence", "-")},
              {"most likely this is 4.1.",
               "channel 3 was found by its sound to be the LFE; the other channels are taken in the usual order "
               "(Left, Right, Left Surround, Right Surround) - check them by ear.",
               "", "channels that carry no music: 5", "channels that actually sound: 4",
               "this file cannot be built as a layout of 4 channels: it holds 5 channels."}),
       ""},
      {"silent last, the sounding ones like no disc, in Russian", {"--lang", "ru", "channels", tail_low}, 0,
       lines({"каналов в файле: 5", "подписи каналов: в файле их нет", "", "что слышно в каналах:",
              row(1, "весь диапазон", "левый передний"), row(2, "весь диапазон", "правый передний"),
              row(3, "только низкие частоты", "LFE"), row(4, "весь диапазон", "левый тыловой"),
              row(5, "тишина", "-"), "", "скорее всего это 4.1.",
              "канал 3 по звуку определён как LFE; остальные каналы взяты в обычном порядке (левый передний, правый "
              "передний, левый тыловой, правый тыловой) - проверьте их на слух.",
              "",
              "каналы, где нет музыки: 5", "звучащих каналов: 4",
              "этот файл не собрать как раскладку из 4 каналов: в нём 5 каналов."}),
       ""},
      // The disc the sounding channels are like, in the roles and the order the table gives them.
      {"silent last, the sounding ones like a 3.1 disc", {"channels", tail_first_low}, 0,
       report({"channels in the file: 6", "channel names:  not recorded in the file"},
              {row(1, "low frequencies only", "LFE"), row(2, "full band", "Left"), row(3, "full band", "Right"),
               row(4, "full band", "Center"), row(5, "silence", "-"), row(6, "silence", "-")},
              {"most likely this is 5.1.",
               "channel 1 was found by its sound to be the LFE; the other channels are taken in the usual order "
               "(Left, Right, Center, Left Surround, Right Surround) - check them by ear.",
               "", "channels that carry no music: 5, 6", "channels that actually sound: 4",
               "The silent channels are the last ones in the file - as on a 3.1 disc (LFE, Left, Right, Center). "
               "Check that this is what the file holds.",
               "this file cannot be built as a layout of 4 channels: it holds 6 channels."}),
       ""},
      {"silent last, the sounding ones like a 3.1 disc, in Russian", {"--lang", "ru", "channels", tail_first_low}, 0,
       lines({"каналов в файле: 6", "подписи каналов: в файле их нет", "", "что слышно в каналах:",
              row(1, "только низкие частоты", "LFE"), row(2, "весь диапазон", "левый передний"),
              row(3, "весь диапазон", "правый передний"), row(4, "весь диапазон", "центральный"),
              row(5, "тишина", "-"), row(6, "тишина", "-"), "", "скорее всего это 5.1.",
              "канал 1 по звуку определён как LFE; остальные каналы взяты в обычном порядке (левый передний, правый "
              "передний, центральный, левый тыловой, правый тыловой) - проверьте их на слух.",
              "", "каналы, где нет музыки: 5, 6", "звучащих каналов: 4",
              "Молчащие каналы стоят в файле последними - как на диске 3.1 (LFE, левый передний, правый передний, "
              "центральный). Проверьте, что в файле именно это.",
              "этот файл не собрать как раскладку из 4 каналов: в нём 6 каналов."}),
       ""},
      // A silent LFE says nothing against its name, and the low centre alone
      // moves no name: the file says so, the sound does not agree.
      {"a silent LFE beside a low centre", {"channels", silent_lfe}, 0,
       report({"channels in the file: 6", "channel names:  MLFT MRGT C LFE LS RS"},
              {row(1, "full band", "Left"), row(2, "full band", "Right"), row(3, "low frequencies only", "Center"),
               row(4, "silence", "-"), row(5, "full band", "Left Surround"), row(6, "full band", "Right Surround")},
              {"most likely this is 5.1.",
               "the file says so, but the sound does not agree - where exactly is listed below.",
               "the file calls channel 3 the Center, but it holds only low frequencies - it looks like the LFE.", "",
               "channels that carry no music: 4", "channels that actually sound: 5",
               "this file cannot be built as a layout of 5 channels: it holds 6 channels."}),
       ""},
      {"a silent LFE beside a low centre, in Russian", {"--lang", "ru", "channels", silent_lfe}, 0,
       lines({"каналов в файле: 6", "подписи каналов: MLFT MRGT C LFE LS RS", "", "что слышно в каналах:",
              row(1, "весь диапазон", "левый передний"), row(2, "весь диапазон", "правый передний"),
              row(3, "только низкие частоты", "центральный"), row(4, "тишина", "-"),
              row(5, "весь диапазон", "левый тыловой"), row(6, "весь диапазон", "правый тыловой"), "",
              "скорее всего это 5.1.",
              "подписи в файле говорят так, но звук с ними не совпадает - где именно, сказано ниже.",
              "канал 3 подписан в файле как центральный, но в нём только низкие частоты - похоже, это LFE.", "",
              "каналы, где нет музыки: 4", "звучащих каналов: 5",
              "этот файл не собрать как раскладку из 5 каналов: в нём 6 каналов."}),
       ""},
      {"two channels: the header alone", {"channels", two}, 0,
       lines({"channels in the file: 2", "channel names:  SLFT SRGT"}), ""},
      {"no file", {"channels"}, 2, "", "usage: velnomar-cli channels <file.dff|file.dsf> [--whole]\n"},
      {"only --whole", {"--lang", "ru", "channels", "--whole"}, 2, "",
       "использование: velnomar-cli channels <file.dff|file.dsf> [--whole]\n"},
      {"not a DSD file", {"channels", dir_.file("track.wav")}, 1, "",
       "could not measure the channels of " + dir_.file("track.wav") + ": not a DSDIFF (.dff) DSD file\n"},
      {"a missing file", {"--lang", "ru", "channels", dir_.file("gone.dsf")}, 1, "",
       "не удалось измерить каналы файла " + dir_.file("gone.dsf") + ": файл не найден\n"},
      {"a second file", {"channels", two, two}, 2, "", "too many arguments - this one is extra: " + two + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::RunResult r = channels(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }

  // Names that contradict each other are quoted; the layout is not taken from them.
  const ts::RunResult r = channels({"channels", twice});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\nThe channels are named, but the names contradict each other: SLFT SRGT C C. No layout can "
                       "be taken from them. Please check.\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Channels, WholeTrack) {
  const std::string three = gen("three.dff", "music,silence,sine:50");
  const std::string low = gen("low.dff", kFiveLow);
  const std::string dst = dir_.file("low-dst.dff");
  ts::RunResult r = ts::run({VELNOMAR_DEVTOOL, "dst-encode", "--level", "turbo", "--threads", "2", low, dst});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 0.5 s is 43 and a bit blocks of 4096 bytes: the last block ends in fill.
  const std::string filled = gen("filled.dsf", "music,silence", "0.5");
  const std::string cut = gen("cut.dsf", kFiveLow);
  std::string bytes = ts::read_file(cut);
  bytes.resize(bytes.size() - 5000);
  ts::write_file(cut, bytes);

  r = channels({"channels", three, "--whole"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find(lines({"", "whole track checked (75 frames):",
                              "  channel 2 - the specification's Silence Pattern from the first byte to the last",
                              "  channel 3 - LFE (low frequencies only)", "", "what the sound shows:"})),
            std::string::npos)
      << r.out;

  r = channels({"channels", "--whole", filled});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, lines({"channels in the file: 2", "channel names:  not recorded in the file",
                          "layout field:   channelType 2", "", "whole track checked (37 frames):",
                          "  channel 2 - the specification's Silence Pattern from the first byte to the last"}));

  // The DST copy decodes every frame and says what its plain source says.
  const ts::RunResult plain = channels({"channels", low, "--whole"});
  const ts::RunResult coded = channels({"channels", dst, "--whole"});
  EXPECT_EQ(coded.exit_code, 0);
  EXPECT_EQ(coded.out, plain.out);
  const ts::RunResult counted = ts::run({"python3", kPatch, "count-dstf", dst});
  ASSERT_EQ(counted.exit_code, 0) << counted.err;
  EXPECT_EQ(counted.out, "75\n");
  EXPECT_NE(coded.out.find("whole track checked (75 frames):\n  channel 3 - LFE (low frequencies only)\n"),
            std::string::npos)
      << coded.out;

  // Every channel sounds.
  r = channels({"channels", gen("all.dff", "music,music,music"), "--whole"});
  EXPECT_NE(r.out.find("whole track checked (75 frames):\n  all channels sound\n"), std::string::npos) << r.out;

  // Cut inside the data: the sampled header is printed, the whole track is not.
  r = channels({"channels", cut, "--whole"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, lines({"channels in the file: 5",
                          "channel names:  by its channelType - Left, Right, Center, Left Surround, Right Surround",
                          "layout field:   channelType 6"}));
  EXPECT_EQ(r.err, "could not measure the channels of " + cut + ": the file is truncated (ended inside a chunk)\n");
}

// ffmpeg's decode of the same files, low-passed and high-passed, finds the
// silent and the low-only channels that the report names.
TEST_F(Channels, FfmpegAgreesOnTheSoundOfEachChannel) {
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const std::string dsf = gen("mixed.dsf", "music,silence,sine:50,music,noise");
  const std::string dff = gen("mixed.dff", "sine:40,music,music,silence,music,noise");
  // An LFE feed low-passed at 200 Hz beside music whose octaves fall 12 dB
  // each above 200 Hz, a bass line and a 440 Hz tone: little above 1 kHz in
  // any, but only the feed holds next to nothing above 500 Hz.
  const std::string lfe = gen("lfe.dff", "lowpass:200,falling:200:12,bass:2500,sine:440:0.3,lowpass:120", "2");
  const ts::RunResult r =
      ts::run({"python3", std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/channels_ffmpeg_check.py",
               VELNOMAR_CLI, dsf, dff, lfe});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST_F(Channels, RussianReport) {
  const std::string low = gen("low.dff", kFiveLow);
  patch({"set-ids", low, "MLFT,MRGT,C,LS,RS"});
  const ts::RunResult r = channels({"--lang", "ru", "channels", low, "--whole"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, ts::read_file(std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/golden/channels_ru.txt"));
}

}  // namespace

// The author command from outside (the program: stream, exact text, exit code,
// and what is left in the folder) and its pieces from inside: the size and time
// report, the answer to the question, the option steps, the issue lines, the
// validation report and the notes before a build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../audio_source/audio_fixtures.h"
#include "author_fixture.h"
#include "console_capture.h"
#include "sacd/base/posix_file.h"
#include "velnomar/cli/author.h"
#include "velnomar/cli/author_options.h"
#include "velnomar/cli/author_report.h"
#include "velnomar/cli/stop_signals.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/testkit/sha256.h"
#include "velnomar/testsupport/mounts.h"
#include "velnomar/testsupport/non_files.h"
#include "velnomar/testsupport/skip.h"

namespace {

namespace cli = velnomar::cli;
namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
namespace project = velnomar::project;
namespace build = velnomar::build;
using cli::testing::area_of;
using cli::testing::folder_state;
using cli::testing::music;
using cli::testing::titled_project;
using cli::testing::write_dsf;
using cli::testing::write_project;
using project::AreaKind;
using project::FrameFormat;
using velnomar::messages::Lang;
using namespace std::chrono_literals;

// The options applied as author applies them, with sources that cannot be
// measured (these projects name no real audio).
std::expected<void, cli::AuthorOptionRefusal> apply(project::Project& p, const cli::AuthorOptions& o) {
  std::vector<std::string> notes;
  return cli::apply_author_options(p, o, Lang::English, notes,
                                   [](const std::filesystem::path&) { return std::nullopt; });
}

std::string sha256_of_file(const std::string& path) {
  const std::string bytes = ts::read_file(path);
  return velnomar::testkit::sha256_hex(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ts::RunResult run_cli_input(std::vector<std::string> args, const std::string& stdin_bytes = {}) {
  args.insert(args.begin(), VELNOMAR_CLI);
  return ts::run(args, stdin_bytes);
}

// A folder with one valid stereo project (two short DSF tracks).
struct StereoFolder {
  ts::TempDir dir;
  project::Project project;
  std::string path;
  StereoFolder() {
    project = titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd,
                                      {write_dsf(dir, "01.dsf", music(2, 80)), write_dsf(dir, "02.dsf", music(2, 80, 0, 2))})});
    path = write_project(dir, "project.json", project);
  }
};

TEST(CliAuthor, ExitCodesStreamsAndTexts) {
  StereoFolder f;
  project::Project untitled = f.project;
  untitled.master_text.front().album_title.clear();
  untitled.master_text.front().album_artist = "Someone";
  const std::string untitled_path = write_project(f.dir, "untitled.json", untitled);
  ts::write_file(f.dir.file("typo.json"), "{\n  \"specVersion\": {\"major\": 1, \"minor\": 20},\n  \"albumTitel\": 1\n}");
  ts::write_file(f.dir.file("latin1.json"), "{\"x\": \"\xE9\"}");
  const std::string missing = f.dir.file("missing.json");

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {{"author"}, 2, "usage: velnomar-cli author <project.json> [output.iso]\n"},
      {{"--lang", "ru", "author"}, 2, "использование: velnomar-cli author <project.json> [output.iso]\n"},
      {{"author", missing}, 1, "could not read the project file " + missing + ": file not found\n"},
      {{"--lang", "ru", "author", missing}, 1, "не удалось прочитать файл проекта " + missing + ": файл не найден\n"},
      {{"author", f.dir.path()}, 1, "could not read the project file " + f.dir.path() + ": the file could not be read\n"},
      {{"author", f.dir.file("latin1.json")}, 1,
       "could not read the project file " + f.dir.file("latin1.json") + ": the file holds bytes that are not UTF-8\n"},
      {{"author", f.dir.file("typo.json")}, 1,
       "could not parse the project file: at line 3, column 14 there is a field \"albumTitel\" that a project never "
       "has - check the name for a typo\n"},
      {{"author", untitled_path}, 1,
       "project is not valid:\n  1. The disc has no album title - fill it in in the project file.\n"},
      {{"--lang", "ru", "author", untitled_path, f.dir.file("x.iso")}, 1,
       "проект не прошёл проверку:\n  1. У диска нет названия альбома - впишите его в файл проекта.\n"},
      // The project is read before any option is looked at.
      {{"author", missing, "--mc-layout", "7.1"}, 1,
       "could not read the project file " + missing + ": file not found\n"},
      // Options with nothing to act on in a stereo project.
      {{"author", f.path, "--silence-empty-channels"}, 2,
       "author: --silence-empty-channels changes nothing in a stereo project - drop --silence-empty-channels\n"},
      {{"author", f.path, "--compression", "fast"}, 2,
       "--compression sets how hard DST is squeezed, but the stereo area of this project is written as plain DSD - "
       "there is nothing to squeeze. Add --stereo-coding dst, or drop --compression.\n"},
  };
  const auto before = folder_state(f.dir.path());
  for (const Case& c : cases) {
    const ts::RunResult r = run_cli_input(c.args);
    std::string line;
    for (const std::string& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(r.exit_code, c.exit_code) << line;
    EXPECT_EQ(r.err, c.err) << line;
    EXPECT_EQ(r.out, "") << line;
  }
  EXPECT_EQ(folder_state(f.dir.path()), before);
}

// The total play time against its maximum of 255:59:74: below and at it the
// project passes; above it the refusal names the true total, whose minutes run
// past 255 (two tracks of 80 frames; the pauses make up the rest).
TEST(CliAuthor, TotalPlayTimeIsRefusedWithItsTrueLength) {
  StereoFolder f;
  struct Case {
    std::uint32_t first_pause, second_pause;
    std::string time;  // empty: the project passes
  };
  const std::vector<Case> cases = {
      {0, 1'000'000, ""},
      {0, 1'151'999 - 160, ""},                        // 255:59:74 exactly
      {0, 1'152'000 - 160, "256:00:00"},               // one frame more
      {0, 100'000 * 75, "1666:42:10"},                 // a pause typed as 100000 seconds
      {0xFFFF'FFFF, 0xFFFF'FFFF, "1908874:23:25"},     // past 32 bits
  };
  for (const Case& c : cases) {
    project::Project p = f.project;
    p.areas[0].tracks[0].pause_before = c.first_pause;
    p.areas[0].tracks[1].pause_before = c.second_pause;
    const std::string path = write_project(f.dir, "long.json", p);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const bool ru = lang == Lang::Russian;
      SCOPED_TRACE(std::to_string(c.second_pause) + (ru ? " ru" : " en"));
      const ts::RunResult r = run_cli_input(ru ? std::vector<std::string>{"--lang", "ru", "author", path}
                                               : std::vector<std::string>{"author", path});
      if (c.time.empty()) {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        continue;
      }
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, ru ? "проект не прошёл проверку:\n  1. Общее время звучания стереообласти - " + c.time +
                                " - больше предельного 255:59:74.\n"
                          : "project is not valid:\n  1. The total play time of the stereo area - " + c.time +
                                " - exceeds the maximum of 255:59:74.\n");
    }
  }
}

TEST(CliAuthor, ValidProjectWithoutOutputReportsAndReviewsAndWritesNothing) {
  StereoFolder f;
  const auto before = folder_state(f.dir.path());
  for (const auto& [args, head] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"author", f.path}, "project validated - pass an output path to build the .iso\n"
                                "  spec 1.20, areas: 1, text channels: 1\n\nChecked\n"},
           {{"--lang", "ru", "author", f.path, "--stereo-coding", "dst", "--compression", "fast"},
            "проект проверен - укажите выходной путь, чтобы собрать .iso\n"
            "  спека 1.20, областей: 1, текстовых каналов: 1\n\nПроверено\n"}}) {
    const ts::RunResult r = run_cli_input(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(args[0] == "author" ? "\n\nFilled in\n  " : "\n\nЗаполнено\n  "), std::string::npos) << r.out;
  }
  EXPECT_EQ(folder_state(f.dir.path()), before);
}

TEST(CliAuthor, ExistingOutputIsRefusedAndKeepsItsBytes) {
  StereoFolder f;
  const std::string taken = f.dir.file("taken.iso");
  ts::write_file(taken, "an image that is already there");
  const std::string sum = sha256_of_file(taken);
  const ts::RunResult r = run_cli_input({"author", f.path, taken, "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "could not build the disc:\n  there is already a file at " + taken + "\n");
  EXPECT_EQ(r.out, "") << "refused before the summary of a build that cannot be";
  EXPECT_EQ(sha256_of_file(taken), sum);
}

// An empty file at the output's name beside an image of that output is what a
// build killed between its claim of the name and its rename leaves on a drive
// without a rename that cannot replace: the refusal names it with the image,
// as that build's leftovers, and removes nothing.
TEST(CliAuthor, AKilledBuildsClaimAtTheNameIsNamedWithItsLeftovers) {
  StereoFolder f;
  const std::string out = f.dir.file("Live.iso");
  ts::write_file(out, "");
  const std::string image = f.dir.file("Live.iso.41-2-1700000000000000000.build-temp");
  ts::write_file(image, std::string(2'000'000, 'i'));
  const std::string names = "Live.iso, Live.iso.41-2-1700000000000000000.build-temp";
  const ts::RunResult en = run_cli_input({"author", f.path, out, "--yes"});
  EXPECT_EQ(en.exit_code, 1);
  EXPECT_EQ(en.err, "could not build the disc:\n  there is already a file at " + out +
                        "\nnote - 2 files left by an interrupted build take 2.0 MB in " + f.dir.path() + ": " + names +
                        "\n");
  const ts::RunResult ru = run_cli_input({"--lang", "ru", "author", f.path, out, "--yes"});
  EXPECT_EQ(ru.exit_code, 1);
  EXPECT_NE(ru.err.find(f.dir.path() + ": " + names + "\n"), std::string::npos) << ru.err;
  EXPECT_EQ(ts::read_file(out), "");
  EXPECT_EQ(fs::file_size(image), 2'000'000u);
  // A file with bytes at the name is no claim: only the image is named.
  ts::write_file(out, "a disc");
  const ts::RunResult kept = run_cli_input({"author", f.path, out, "--yes"});
  EXPECT_NE(kept.err.find("note - 1 file left by an interrupted build"), std::string::npos) << kept.err;
  EXPECT_EQ(ts::read_file(out), "a disc");
}

// A line feed or a tab in a path would break the line it is printed in (or its
// columns): in the output path, in a taken output and in an audio path they are
// printed escaped, in every command that names them.
TEST(CliAuthor, LineFeedsAndTabsInPathsArePrintedEscaped) {
  StereoFolder f;
  const auto escaped = [](std::string text) {
    for (const auto& [raw, shown] : {std::pair<std::string, std::string>{"\n", "[U+000A]"}, {"\t", "[U+0009]"}}) {
      for (std::size_t at = text.find(raw); at != std::string::npos; at = text.find(raw, at + shown.size()))
        text.replace(at, raw.size(), shown);
    }
    return text;
  };
  const auto expect_shown = [&](const ts::RunResult& r, const std::string& path, const std::string& line) {
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(line), std::string::npos) << all;
    EXPECT_EQ(all.find(path), std::string::npos) << "printed raw: " << all;
    EXPECT_EQ(all.find('\t'), std::string::npos) << all;
  };
  const std::string folder = f.dir.file("new\nline\tand tab");
  fs::create_directory(folder);
  const std::string out = folder + "/disc\n\t.iso";

  ts::RunResult r = run_cli_input({"author", f.path, out, "--yes"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_shown(r, out, "\n  output: " + escaped(out) + "\n");
  expect_shown(r, out, "\ndisc built and self-validated\n  " + escaped(out) + "\n");

  r = run_cli_input({"--lang", "ru", "author", f.path, out, "--yes"});
  EXPECT_EQ(r.exit_code, 1);
  expect_shown(r, out, "не удалось собрать диск:\n  по пути " + escaped(out) + " уже есть файл\n");

  const std::string track = folder + "/track\n\t.dsf";
  project::Project missing = f.project;
  missing.areas[0].audio.tracks[0].dff_path = track;
  const std::string missing_path = write_project(f.dir, "missing.json", missing);
  r = run_cli_input({"author", missing_path});
  EXPECT_EQ(r.exit_code, 1);
  expect_shown(r, track, escaped(track));

  r = run_cli_input({"channels", track});
  EXPECT_EQ(r.exit_code, 1);
  expect_shown(r, track, escaped(track));

  r = run_cli_input({"disc-doc", track});
  EXPECT_EQ(r.exit_code, 1);
  expect_shown(r, track, escaped(track) + ": ");

  r = run_cli_input({"check-text", "x", "--charset", "Iso\n\t646"});
  EXPECT_EQ(r.exit_code, 2);
  expect_shown(r, "Iso\n\t646", "unknown character set name: Iso[U+000A][U+0009]646\n");
}

// A refused command line echoes what was typed: with a tab or a line feed in
// it, the refusal stays one line per language, the typed text escaped.
TEST(CliAuthor, RefusedArgumentsAreEchoedEscaped) {
  StereoFolder f;
  const std::string typed = "a\tb\nc";
  const std::string shown = "a[U+0009]b[U+000A]c";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string line;
    std::size_t lines = 1;
  };
  const std::string iso = f.dir.file("x.iso");
  const std::string made = f.dir.file("made.json");
  const Case cases[] = {
      {{typed}, 2, "unknown command: " + shown},
      {{typed, "--mc-layout", "5.1", "--mc-layout", "5.0"}, 2, shown + ": --mc-layout is given twice"},
      {{typed, "--mc-layout="}, 2, shown + ": --mc-layout has an empty value"},
      {{"author", "\xff" + typed}, 2, "this argument is not UTF-8 text: [0xFF]" + shown},
      {{"--lang", typed, "charsets"}, 2, "--lang: the program has no language \"" + shown + "\" - it speaks en and ru", 2},
      {{"author", f.path, "--" + typed}, 2, "unknown option: --" + shown},
      {{"author", f.path, iso, "--compression", typed}, 2, "(got: " + shown + ")"},
      {{"author", f.path, iso, "--stereo-coding", typed}, 2, "(got: " + shown + ")"},
      {{"author", f.path, iso, "--mc-layout", typed, "--yes"}, 2, shown + " is not a layout this program knows"},
      {{"author", f.path, iso, "--swap-channels", typed, "--yes"}, 2, shown + " is not a track number of the stereo area"},
      {{"author", f.path, iso, "--channel-to-both", typed, "--yes"}, 2, shown + ": after the track number"},
      {{"project-from-folder", f.dir.path(), made, "--disc-lang", typed}, 2, "ISO 639-1: " + shown},
      {{"project-from-folder", f.dir.path(), made, "--charset", typed}, 2, "unknown character set name: " + shown},
      {{"project-from-folder", f.dir.path(), made, "--marked-sound", typed}, 2, "(got: " + shown + ")"},
      {{"project-from-folder", f.dir.path(), made, "--first-track-number", typed}, 2, ": " + shown},
      {{"disc-doc", iso, "--from", typed, "--to", "3"}, 2, "\"" + shown + "\" is not one"},
      {{"disc-doc", iso, "--" + typed}, 2, ": --" + shown},
      {{"disc-doc", iso, typed}, 2, "extra argument: " + shown},
  };
  for (const Case& c : cases) {
    const ts::RunResult r = run_cli_input(c.args);
    const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.exit_code, c.exit_code) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.err.find('\t'), std::string::npos) << what << ": " << r.err;
    // Each line the refusal prints ends in a line feed, none inside the echo.
    const std::string first = r.err.substr(0, r.err.find(c.line) + c.line.size());
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 0) << what << ": " << r.err;
    EXPECT_GE(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<std::ptrdiff_t>(c.lines)) << what;
  }
}

TEST(CliAuthor, StandardInputThatIsNoTerminalGetsNoQuestion) {
  StereoFolder f;
  int k = 0;
  for (const std::string& input : {std::string("n\n"), std::string()}) {
    const std::string out = f.dir.file("disc" + std::to_string(k++) + ".iso");
    const ts::RunResult r = run_cli_input({"--lang", "ru", "author", f.path, out, "--file-system"}, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The summary, then at once the build's report: no question, and the "n" is never read as one.
    const std::string summary = "собираемся собрать:\n  альбом: Demo\n  стерео: треков - 2, каналов - 2, DSD\n"
                                "  файловая система ISO9660/UDF: есть\n  выходной файл: " + out + "\n";
    EXPECT_EQ(r.out.substr(0, summary.size()), summary);
    EXPECT_EQ(r.out.substr(summary.size()).rfind("диск собран и прошёл самопроверку\n", 0), 0u) << r.out;
    EXPECT_TRUE(fs::is_regular_file(out));
  }
}

TEST(CliAuthor, SizeAndTimeReport) {
  struct SizeCase {
    std::uint64_t bytes;
    std::string size;
    bool too_large;
  };
  const SizeCase cases[] = {
      {1'000'000'000, "1.0 GB", false},
      {999'999'999, "1000.0 MB", false},
      {4'170'944ull * 2048, "8.5 GB", false},
      {4'170'944ull * 2048 + 1, "8.5 GB", true},  // rounds up to one sector more
      {2048, "0.0 MB", false},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(cli::size_text(Lang::English, c.bytes), c.size);
    const std::vector<std::string> lines = cli::size_lines(Lang::English, c.bytes);
    ASSERT_EQ(lines.size(), c.too_large ? 3u : 2u) << c.bytes;
    EXPECT_EQ(lines[0].rfind("  Size: " + c.size + " - ", 0), 0u) << lines[0];
  }
  EXPECT_EQ(cli::size_lines(Lang::English, 2049),
            (std::vector<std::string>{
                "  Size: 0.0 MB - 2 sectors, 2,049 bytes.",
                "  If the image is to be burned to a disc, check that it fits: a single-layer disc holds about "
                "2,295,115 sectors (4.70 GB), a dual-layer one about 4,170,944 (8.54 GB)."}));
  EXPECT_EQ(cli::size_lines(Lang::Russian, 4'170'945ull * 2048),
            (std::vector<std::string>{
                "  Размер: 8.5 ГБ - 4\u00A0170\u00A0945 секторов, 8\u00A0542\u00A0095\u00A0360 байт.",
                "  Если образ нужно записать на диск, проверьте, что он поместится: однослойный диск вмещает около "
                "2\u00A0295\u00A0115 секторов (4.70 ГБ), двухслойный - около 4\u00A0170\u00A0944 (8.54 ГБ).",
                "  Образ больше, чем вмещает двухслойный диск (около 4\u00A0170\u00A0944 секторов, 8.54 ГБ), - на "
                "диск он может не поместиться. Сам образ рабочий."}));
  EXPECT_EQ(cli::size_lines(Lang::Russian, 2048)[0], "  Размер: 0.0 МБ - 1 сектор, 2\u00A0048 байт.");

  const std::pair<std::uint64_t, std::string> times[] = {
      {0, "0:00"}, {59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {36'061, "10:01:01"}};
  for (const auto& [seconds, text] : times) EXPECT_EQ(cli::build_time_text(seconds), text);
}

TEST(CliAuthor, AnswerToTheQuestion) {
  const std::pair<std::string, bool> cases[] = {
      {"y", true}, {"yes", true}, {"YES", true}, {" ДА ", true}, {"\tда\r", true}, {"Д", true},
      {"\u00A0Yes\u3000", true}, {"yEs", true},
      {"n", false}, {"", false}, {"   ", false}, {"no", false}, {"yes please", false}, {"y e s", false},
      {"\xFF", false}, {"y\xFF", false}, {"\xD0", false}, {"yess", false}, {"ye", false}, {"da", false},
  };
  for (const auto& [answer, yes] : cases) EXPECT_EQ(cli::is_yes_answer(answer), yes) << answer;
}

TEST(CliAuthor, OptionsChangeTheProjectInMemory) {
  project::Area stereo = area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"a.dsf"});
  project::Area mch = area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {"b.dsf"});
  project::Project p = titled_project({stereo, mch}, "\u201CQuoted\u201D \u2014 No\u2116 1\u2026 \u4E00");
  p.file_system = false;
  p.areas[0].track_text.push_back(project::TrackTextLocale{{project::TrackTextFields{}}});
  p.areas[0].track_text[0].tracks[0].title = "It\u2019s";
  p.areas[1].area_text.push_back(project::AreaTextLocale{"\u2013", "", "", ""});

  cli::AuthorOptions o;
  o.replace_unsupported = true;
  o.file_system = true;
  o.silence_empty_channels = true;
  o.stereo_coding.value = cli::StereoCoding::Dst;
  o.compression.value = cli::CompressionLevel::Turbo;
  ASSERT_TRUE(apply(p, o).has_value());
  // The character without a stand-in stays for validation to report.
  EXPECT_EQ(p.master_text[0].album_title, "\"Quoted\" - NoNo. 1... \u4E00");
  EXPECT_EQ(p.areas[0].track_text[0].tracks[0].title, "It's");
  EXPECT_EQ(p.areas[1].area_text[0].description, "-");
  EXPECT_TRUE(p.file_system);
  EXPECT_EQ(p.areas[0].frame_format, FrameFormat::Dst);
  EXPECT_EQ(p.areas[0].compression, project::CompressionLevel::Turbo);
  EXPECT_EQ(p.areas[1].compression, project::CompressionLevel::Turbo);
  EXPECT_FALSE(p.areas[0].silence_empty_channels);
  EXPECT_TRUE(p.areas[1].silence_empty_channels);

  // A character the set can write is never replaced; a Reserved set is passed over.
  std::uint64_t count = 0;
  EXPECT_EQ(cli::replace_unsupported_chars("\u2019", sacd::CharacterSet::named(sacd::CharsetKind::RisShiftJis), count),
            "\u2019");
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(cli::replace_unsupported_chars("a\u2019b\u2019", sacd::CharacterSet::named(sacd::CharsetKind::Iso646), count),
            "a'b'");
  EXPECT_EQ(count, 2u);
  project::Project reserved = titled_project({stereo}, "\u2019");
  reserved.text_channels[0].character_set = sacd::CharacterSet::reserved(9);
  cli::AuthorOptions replace;
  replace.replace_unsupported = true;
  ASSERT_TRUE(apply(reserved, replace).has_value());
  EXPECT_EQ(reserved.master_text[0].album_title, "\u2019");
}

TEST(CliAuthor, OptionsWithNothingToActOnAreRefused) {
  const project::Project stereo_only = titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"a.dsf"})});
  const project::Project mch_only = titled_project({area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {"a.dsf"})});
  struct Case {
    const project::Project* project;
    void (*set)(cli::AuthorOptions&);
    std::string english;
  };
  const Case cases[] = {
      {&stereo_only, [](cli::AuthorOptions& o) { o.silence_empty_channels = true; },
       "author: --silence-empty-channels changes nothing in a stereo project - drop --silence-empty-channels"},
      {&mch_only, [](cli::AuthorOptions& o) { o.stereo_coding.value = cli::StereoCoding::Dst; },
       "author: --stereo-coding changes nothing when the project has no stereo area - drop --stereo-coding"},
      {&mch_only, [](cli::AuthorOptions& o) { o.compression.value = cli::CompressionLevel::Fast; },
       "author: --compression changes nothing when the project has no stereo area - drop --compression"},
      {&stereo_only, [](cli::AuthorOptions& o) { o.compression.value = cli::CompressionLevel::High; },
       "--compression sets how hard DST is squeezed, but the stereo area of this project is written as plain DSD - "
       "there is nothing to squeeze. Add --stereo-coding dst, or drop --compression."},
      {&stereo_only,
       [](cli::AuthorOptions& o) {
         o.stereo_coding.value = cli::StereoCoding::PlainDsd;
         o.compression.value = cli::CompressionLevel::High;
       },
       "--compression sets how hard DST is squeezed, but the stereo area of this project is written as plain DSD - "
       "there is nothing to squeeze. Add --stereo-coding dst, or drop --compression."},
  };
  for (const Case& c : cases) {
    project::Project p = *c.project;
    cli::AuthorOptions o;
    c.set(o);
    const auto r = apply(p, o);
    ASSERT_FALSE(r.has_value()) << c.english;
    EXPECT_EQ(r.error().text(Lang::English), c.english);
    EXPECT_FALSE(r.error().text(Lang::Russian).empty());
  }
  project::Project p = stereo_only;
  cli::AuthorOptions o;
  o.silence_empty_channels = true;
  EXPECT_EQ(apply(p, o).error().text(Lang::Russian),
            "author: --silence-empty-channels ничего не меняет в стереопроекте - уберите --silence-empty-channels");
}

TEST(CliAuthor, IssueLinesNumberBothListsAndUseTheirOwnWordings) {
  project::Project p = titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"a.dsf"}),
                                       area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {"b.dsf", "c.dsf"})});
  const std::vector<project::ProjectIssue> issues = {project::issue::AlbumTitleMissing{}};
  const std::vector<project::AudioIssue> audio = {
      project::AudioIssue(1, project::audio_issue::McDsfLayoutUnsupported{1, {1, 2, 4}}),
      project::AudioIssue(0, project::audio_issue::TrackTooShort{0, 10})};
  const auto context = project::message_context_of(p);
  for (const Lang lang : {Lang::English, Lang::Russian}) {
    const std::vector<std::string> lines = cli::issue_lines(lang, context, issues, audio);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], lang == Lang::English ? "  1. The disc has no album title - fill it in in the project file."
                                              : "  1. У диска нет названия альбома - впишите его в файл проекта.");
    // The build error's wording, its first letter made upper case.
    const build::BuildError dsf(build::build_error::DsfLayoutUndescribable{{1, 2, 4}, 1, 1});
    const std::string dsf_text = build::build_error_message(dsf, lang, context.area_kinds);
    const std::size_t first = lang == Lang::English ? 1 : 2;  // bytes of the first letter
    ASSERT_EQ(dsf_text.substr(0, first), lang == Lang::English ? "t" : "т");
    EXPECT_EQ(lines[1], "  2. " + std::string(lang == Lang::English ? "T" : "Т") + dsf_text.substr(first));
    EXPECT_EQ(lines[2], "  3. " + project::audio_issue_message(audio[1], lang, context.area_kinds));
  }
}

// The channel check of an Edited Master's tracks reads the master in one pass,
// however many tracks it holds, and once for the whole command: author with
// no output (the check, its notes and the review) opens a DST master of 300
// frames as often for four tracks as for one, and reads it at most once more
// per frame for the extra windows' frames.
TEST(CliAuthor, AnEditedMastersTracksAreMeasuredInOnePassOfTheMaster) {
  ts::TempDir dir;
  constexpr std::uint32_t kFrames = 300;
  const velnomar::testkit::DsdAudio audio = music(6, kFrames);
  struct Count {
    std::uint64_t opens = 0, reads = 0;
  };
  auto check = [&](std::uint32_t tracks) -> Count {
    const std::uint32_t length = kFrames / tracks;
    std::vector<velnomar::testkit::KitMark> marks = {velnomar::testkit::kit_mark_at(0, 2)};
    std::vector<project::EmTrackWindow> windows;
    for (std::uint32_t t = 0; t < tracks; ++t) {
      marks.push_back(velnomar::test_audio::track_start(t * length));
      windows.push_back({t * length, length});
    }
    marks.push_back(velnomar::testkit::kit_mark_at(kFrames - 1, 1));
    const std::string master = dir.file("em" + std::to_string(tracks) + ".dff");
    const velnomar::testkit::Bytes bytes = velnomar::test_audio::edit_master_of(audio, true, marks);
    ts::write_file(master, std::string(bytes.begin(), bytes.end()));
    project::Project p = titled_project({area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {})});
    p.areas[0].audio.edit_master = project::EditMasterSource{master, windows};
    p.areas[0].tracks.resize(tracks);
    const std::string path = write_project(dir, "em" + std::to_string(tracks) + ".json", p);

    std::atomic<std::uint64_t> opens{0}, reads{0};
    const sacd::ScopedIoHook open_hook(sacd::IoOp::Open, master, [&] { ++opens; });
    const sacd::ScopedIoHook read_hook(sacd::IoOp::Read, master, [&] { ++reads; });
    cli::CommandLine line{{"author", path}, Lang::English, {}};
    cli::testing::ConsoleCapture capture;
    EXPECT_EQ(cli::run_author(line), 0) << capture.err();
    EXPECT_NE(capture.out().find("project validated"), std::string::npos) << capture.out();
    return {opens.load(), reads.load()};
  };
  const Count one = check(1);
  const Count four = check(4);
  EXPECT_EQ(four.opens, one.opens);
  EXPECT_LE(four.reads, one.reads + 2 * kFrames) << "one track: " << one.reads;
}

// A channel map entry that has no loudspeaker at the area's count is named,
// with what to do, in both languages: a six-channel file whose map sends its
// fourth channel to 0, and a six-channel Edited Master in an area of five whose
// two windows' maps each send a channel to 6, as a six-channel file there is
// told to make the area six-channel. No "?" stands for the position.
TEST(CliAuthor, AMapEntryWithNoLoudspeakerIsNamedWithWhatToDo) {
  ts::TempDir dir;
  project::Project plain =
      titled_project({area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {cli::testing::write_dff(dir, "six.dff", music(6, 75))})});
  plain.areas[0].tracks[0].channel_map = std::vector<std::uint8_t>{1, 2, 3, 0, 5, 6};
  velnomar::testkit::KitEditMaster em;
  em.channels = 6;
  em.audio = music(6, 160);
  velnomar::testkit::KitDiin diin;
  diin.marks = {velnomar::testkit::kit_mark_at(0, 2), velnomar::testkit::kit_mark_at(0, 0),
                velnomar::testkit::kit_mark_at(80, 0), velnomar::testkit::kit_mark_at(159, 1)};
  em.diins = {diin};
  const velnomar::testkit::Bytes em_bytes = velnomar::testkit::kit_edit_master_bytes(em);
  ts::write_file(dir.file("em.dff"), std::string(em_bytes.begin(), em_bytes.end()));
  project::Project master = titled_project({area_of(AreaKind::Multichannel, 5, FrameFormat::Dst, {})});
  master.areas[0].audio.edit_master = project::EditMasterSource{dir.file("em.dff"), {{0, 80}, {80, 80}}};
  master.areas[0].tracks.resize(2);
  master.areas[0].tracks[0].channel_map = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
  master.areas[0].tracks[1].channel_map = std::vector<std::uint8_t>{2, 1, 3, 4, 6, 5};

  struct Case {
    const char* what;
    const project::Project& project;
    std::string en, ru;
  };
  const Case cases[] = {
      {"a map entry of 0", plain,
       "project is not valid:\n"
       "  1. Track 1 in the multichannel area: the channel placement sends channel 4 to position 0 - a 6-channel SACD "
       "area has no loudspeaker there. Give the channel the position of its loudspeaker, from 1 to 6.\n",
       "проект не прошёл проверку:\n"
       "  1. Трек 1 в мультиканальной области: в расстановке каналов канал 4 идёт на позицию 0 - в 6-канальной "
       "области SACD там нет громкоговорителя. Дайте каналу позицию его громкоговорителя, от 1 до 6.\n"},
      {"an Edited Master's maps past five channels", master,
       "project is not valid:\n"
       "  1. Track 1 in the multichannel area: the channel placement sends channel 6 to position 6, but the area has 5 "
       "channels. Make the area six-channel, or give the channel the position of its loudspeaker, from 1 to 5.\n"
       "  2. Track 2 in the multichannel area: the channel placement sends channel 5 to position 6, but the area has 5 "
       "channels. Make the area six-channel, or give the channel the position of its loudspeaker, from 1 to 5.\n",
       "проект не прошёл проверку:\n"
       "  1. Трек 1 в мультиканальной области: в расстановке каналов канал 6 идёт на позицию 6, а в области 5 "
       "каналов. Сделайте область шестиканальной или дайте каналу позицию его громкоговорителя, от 1 до 5.\n"
       "  2. Трек 2 в мультиканальной области: в расстановке каналов канал 5 идёт на позицию 6, а в области 5 "
       "каналов. Сделайте область шестиканальной или дайте каналу позицию его громкоговорителя, от 1 до 5.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_project(dir, "project.json", c.project);
    for (const char* lang : {"en", "ru"}) {
      const ts::RunResult r = run_cli_input({"--lang", lang, "author", path, dir.file("out.iso"), "--yes"});
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err, std::string(lang) == "ru" ? c.ru : c.en);
      EXPECT_FALSE(fs::exists(dir.file("out.iso")));
    }
  }
}

TEST(CliAuthor, BuildErrorTextAddsAdviceOnlyForSoundOnASwitchedOffChannel) {
  const std::vector<AreaKind> kinds = {AreaKind::Multichannel};
  const build::BuildError sound(build::build_error::ChannelPlacement{
      sacd::audio::PlacementError(sacd::audio::placement::SwitchedOffCarriesSound{2, 3}), 0, 0});
  const build::BuildError other(build::build_error::ChannelPlacement{
      sacd::audio::PlacementError(sacd::audio::placement::TwoChannelsOnePosition{3}), 0, 0});
  EXPECT_EQ(cli::build_error_text(sound, Lang::English, kinds),
            build::build_error_message(sound, Lang::English, kinds) +
                " Choose what to do with the sound: create the project again with project-from-folder or "
                "project-from-em and the key --marked-sound keep (keep the sound) or --marked-sound mute (remove the "
                "sound).");
  EXPECT_NE(cli::build_error_text(sound, Lang::Russian, kinds).find(" Выберите, что сделать со звуком: "),
            std::string::npos);
  EXPECT_EQ(cli::build_error_text(other, Lang::English, kinds), build::build_error_message(other, Lang::English, kinds));
  EXPECT_EQ(cli::build_error_text(build::BuildError(build::build_error::BuildCancelled{}), Lang::English, kinds),
            "the build was cancelled");
}

TEST(CliAuthor, ValidatedReportListsIndexMarksOnlyWhenThereAreSome) {
  project::Project p = titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {"a", "b"}),
                                       area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {"c", "d", "e"})});
  p.spec_version = {1, 30};
  const velnomar::review::ReviewSummary review{{"checked one"}, {"filled one", "filled two"}};
  const std::vector<std::string> plain = cli::validated_report(p, Lang::English, review);
  EXPECT_EQ(plain, (std::vector<std::string>{"project validated - pass an output path to build the .iso",
                                             "  spec 1.30, areas: 2, text channels: 1", "", "Checked",
                                             "  checked one", "", "Filled in", "  filled one", "  filled two"}));
  p.areas[1].tracks[2].indexes = {{0, 1, 5}, {1, 2, 74}};
  p.areas[0].tracks[0].indexes = {{12, 0, 0}};
  p.areas[1].tracks[0].indexes = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}};
  const std::vector<std::string> en = cli::validated_report(p, Lang::English, review);
  EXPECT_EQ(std::vector<std::string>(en.begin() + 2, en.begin() + 6),
            (std::vector<std::string>{"  indexes inside tracks, timed from the start of the track:",
                                      "  area 1, track 1: 1 index (12:00:00)",
                                      "  area 2, track 1: 5 indexes (0:00:01, 0:00:02, 0:00:03, 0:00:04, 0:00:05)",
                                      "  area 2, track 3: 2 indexes (0:01:05, 1:02:74)"}));
  const std::vector<std::string> ru = cli::validated_report(p, Lang::Russian, review);
  EXPECT_EQ(std::vector<std::string>(ru.begin() + 2, ru.begin() + 6),
            (std::vector<std::string>{"  индексы внутри треков, время от начала трека:",
                                      "  область 1, трек 1: 1 индекс (12:00:00)",
                                      "  область 2, трек 1: 5 индексов (0:00:01, 0:00:02, 0:00:03, 0:00:04, 0:00:05)",
                                      "  область 2, трек 3: 2 индекса (0:01:05, 1:02:74)"}));
}

TEST(CliAuthor, NotesBeforeTheBuild) {
  ts::TempDir dir;
  // 80 frames and 100 bytes per channel: 4604 bytes per channel are missing.
  const std::string partial = write_dsf(dir, "partial.dsf", music(2, 80, 100));
  velnomar::testkit::DsdAudio one_sided = music(2, 80);
  std::fill(one_sided.planes[1].begin(), one_sided.planes[1].end(), velnomar::testkit::kSilenceByte);
  const std::string left_only = cli::testing::write_dff(dir, "left.dff", one_sided);
  std::swap(one_sided.planes[0], one_sided.planes[1]);
  const std::string right_only = write_dsf(dir, "right.DSF", one_sided);
  const std::string six = write_dsf(dir, "six.dsf", music(6, 80));
  const std::string five = write_dsf(dir, "five.dsf", music(5, 80));

  project::Area stereo = area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd,
                                 {partial, left_only, right_only, left_only, dir.file("missing.dsf")});
  stereo.tracks[3].stereo_channels = project::StereoChannels{project::StereoSide::Left, project::StereoSide::Left};
  // A 6- and a 5-channel DSF, each placed by its own channel type: no track
  // is laid out like the first, so none is said to be.
  const project::Area mch = area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {dir.file("gone.dsf"), six, five, six});
  const project::Project p = titled_project({stereo, mch});
  EXPECT_EQ(cli::prebuild_notes(p, Lang::English),
            (std::vector<std::string>{
                "note - track 1: the last frame was not complete, so 13.0 ms of silence was added to finish it (an "
                "SACD track is whole 1/75 s frames)",
                "note - track 2: only the left channel carries sound - to write it into both channels: "
                "--channel-to-both 2:left",
                "note - track 3: only the right channel carries sound - to write it into both channels: "
                "--channel-to-both 3:right"}));
  const std::vector<std::string> ru = cli::prebuild_notes(p, Lang::Russian);
  ASSERT_EQ(ru.size(), 3u);
  EXPECT_EQ(ru[1], "замечание - трек 2: звучит только левый канал - чтобы записать его в оба канала: "
                   "--channel-to-both 2:left");
  EXPECT_TRUE(cli::prebuild_notes(titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd,
                                                          {write_dsf(dir, "whole.dsf", music(2, 80))})}),
                                  Lang::English)
                  .empty());
}

// The check without an output is the look before the build: it prints the
// notes the build prints before it starts, on the same stream, in both
// languages (a low channel the layout makes the Center and a full-band one the
// LFE, tracks laid out like the first against their sound, a one-sided stereo track, an unfinished last
// frame), and none where the build has none.
TEST(CliAuthor, TheCheckPrintsTheNotesTheBuildPrints) {
  ts::TempDir dir;
  // Its names place it as they say where the project declares its six
  // channels (only a count the files contradict is changed).
  const std::string low_center = dir.file("low_center.dff");
  cli::testing::write_channel_file(low_center, "mmlmmm", {});
  const std::vector<std::string> numbered = {"C000", "C001", "C002", "C003", "C004", "C005"};
  const std::string low_4 = dir.file("low_4.dff");
  cli::testing::write_channel_file(low_4, "mmmlmm", {numbered});
  const std::string low_1 = dir.file("low_1.dff");
  cli::testing::write_channel_file(low_1, "lmmmmm", {numbered});
  const std::string named_low_lfe = dir.file("named.dff");
  cli::testing::write_channel_file(named_low_lfe, "mmmlmm", {});
  velnomar::testkit::DsdAudio one_sided = music(2, 80, 100);
  std::fill(one_sided.planes[1].begin(), one_sided.planes[1].end(), velnomar::testkit::kSilenceByte);
  const std::string left_only = write_dsf(dir, "left.dsf", one_sided);

  project::Area laid_out = area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {low_4, low_1});
  laid_out.channel_map = std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    project::Area area;
    std::vector<std::string> english;  // lines the notes hold
  };
  const std::vector<Case> cases = {
      {"a low channel named the Center",
       area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {low_center}),
       {"warning - track 1, channel 3: only low frequencies, but the chosen layout makes it the Center",
        "warning - track 1, channel 4: it sounds full band, but the chosen layout makes it the LFE"}},
      {"tracks laid out like the first",
       laid_out,
       {"warning - these tracks are not built like the first one. Unless the files name their channels, they will be "
        "laid out like it - and their sound would go to the wrong loudspeakers:",
        "  track 2 (low_1.dff): the channels are in a different order",
        "warning - track 2, channel 1: only low frequencies, but the chosen layout makes it the Left",
        "warning - track 2, channel 4: it sounds full band, but the chosen layout makes it the LFE"}},
      {"a one-sided stereo track",
       area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {left_only}),
       {"note - track 1: the last frame was not complete, so 13.0 ms of silence was added to finish it (an SACD "
        "track is whole 1/75 s frames)",
        "note - track 1: only the left channel carries sound - to write it into both channels: --channel-to-both "
        "1:left"}},
      {"nothing to note", area_of(AreaKind::Multichannel, 6, FrameFormat::Dst, {named_low_lfe}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_project(dir, "project.json", titled_project({c.area}));
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      const ts::RunResult check = run_cli_input({"--lang", lang == Lang::English ? "en" : "ru", "author", path});
      EXPECT_EQ(check.exit_code, 0) << check.err;
      // The build's own notes: everything it prints on standard error before
      // the build, which here fails at once (two lines).
      cli::AuthorEnvironment env;
      env.build = [](const project::Project&, const fs::path&, const std::atomic<bool>&, const build::BuildObserver&) {
        return build::BuildResult<void>(std::unexpected(build::BuildError(build::build_error::BuildCancelled{})));
      };
      cli::CommandLine line{{"author", path, dir.file("disc.iso")}, lang, {}};
      line.author.yes = "--yes";
      std::string notes;
      {
        cli::testing::ConsoleCapture capture;
        EXPECT_EQ(cli::run_author(line, env), 1);
        notes = capture.err();
      }
      for (int drop = 0; drop < 2; ++drop) {
        const std::size_t end = notes.size() < 2 ? std::string::npos : notes.rfind('\n', notes.size() - 2);
        notes.erase(end == std::string::npos ? 0 : end + 1);
      }
      EXPECT_EQ(check.err, notes);
      if (lang != Lang::English) continue;
      std::string want;
      for (const std::string& l : c.english) want += l + "\n";
      EXPECT_EQ(check.err, want);
    }
  }
  EXPECT_FALSE(fs::exists(dir.file("disc.iso")));
}

// A build that printed progress and then failed: the error starts on a fresh line.
TEST(CliAuthor, FailureAfterProgressStartsOnAFreshLine) {
  StereoFolder f;
  cli::AuthorEnvironment env;
  env.build = [](const project::Project&, const fs::path&, const std::atomic<bool>&, const build::BuildObserver& o) {
    o(build::progress::Assembling{});
    return build::BuildResult<void>(std::unexpected(build::BuildError(build::build_error::BuildCancelled{})));
  };
  cli::CommandLine line{{"author", f.path, f.dir.file("disc.iso")}, Lang::English, {}};
  line.author.yes = "--yes";
  cli::testing::ConsoleCapture capture;
  EXPECT_EQ(cli::run_author(line, env), 1);
  EXPECT_EQ(capture.err(), "\rassembling                                  \n"
                           "could not build the disc:\n  the build was cancelled\n");
}

// With a terminal the question is asked; only a yes builds.
TEST(CliAuthor, QuestionDecidesWhetherToBuild) {
  StereoFolder f;
  struct Case {
    std::optional<std::string> answer;
    bool builds;
  };
  const Case cases[] = {{"n", false}, {"", false}, {std::nullopt, false}, {" ДА ", true}, {"YES", true}};
  for (const Case& c : cases) {
    bool built = false;
    cli::AuthorEnvironment env;
    env.stdin_is_terminal = [] { return true; };
    env.read_answer = [&] { return c.answer; };
    env.build = [&](const project::Project&, const fs::path&, const std::atomic<bool>&, const build::BuildObserver&) {
      built = true;
      return build::BuildResult<void>(std::unexpected(build::BuildError(build::build_error::NoAudioArea{})));
    };
    cli::testing::ConsoleCapture capture;
    const int code = cli::run_author(cli::CommandLine{{"author", f.path, f.dir.file("disc.iso")}, Lang::English, {}}, env);
    EXPECT_EQ(built, c.builds) << c.answer.value_or("<end>");
    EXPECT_EQ(code, c.builds ? 1 : 0);
    const std::string out = capture.out();
    EXPECT_NE(out.find("\nbuild this disc? [y/N] "), std::string::npos) << out;
    EXPECT_EQ(out.ends_with("build this disc? [y/N] cancelled - nothing was written\n"), !c.builds) << out;
  }
}

// An output the build would refuse whatever is answered is refused before the
// question, with a terminal at standard input: a folder, a FIFO, a socket or
// a device in its place (directly or through a link), a folder for it that
// is not there or is a file, anything already there, the project file.
// Nothing is asked, nothing built, and the node stays what it was.
TEST(CliAuthor, AnOutputRefusedWhateverIsAnsweredIsSaidBeforeTheQuestion) {
  StereoFolder f;
  const std::string folder = f.dir.file("a folder");
  fs::create_directory(folder);
  fs::create_directory_symlink(folder, f.dir.file("to-folder.iso"));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Pipe, f.dir.file("fifo.iso")));
  ASSERT_TRUE(ts::make_non_file(ts::NonFileKind::Socket, f.dir.file("s.iso")));
  ts::write_file(f.dir.file("taken.iso"), "an earlier image");
  const auto unusable = [](const std::string& out, const std::string& cause) {
    return "the output path " + out + " cannot be used: " + cause;
  };
  struct Case {
    std::string out;
    std::string said;
  };
  const Case cases[] = {
      {folder, unusable(folder, "it is a folder")},
      {f.dir.file("to-folder.iso"), unusable(f.dir.file("to-folder.iso"), "it is a folder")},
      {f.dir.file("fifo.iso"), unusable(f.dir.file("fifo.iso"), "it is a pipe")},
      {f.dir.file("s.iso"), unusable(f.dir.file("s.iso"), "it is a socket")},
      {"/dev/null", unusable("/dev/null", "it is a device")},
      {f.dir.file("gone/disc.iso"),
       "the folder " + f.dir.file("gone") + " for the output does not exist - create it or choose another output path"},
      {f.path + "/disc.iso", f.path + ", where the output is to go, is not a folder - choose another output path"},
      {f.dir.file("taken.iso"), "there is already a file at " + f.dir.file("taken.iso")},
      {f.path, "the output path " + f.path + " is the project file (" + f.path +
                   ") - the image would destroy it; choose another output path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const auto before = ts::node_look(c.out);
    bool asked = false;
    bool built = false;
    cli::AuthorEnvironment env;
    env.stdin_is_terminal = [] { return true; };
    env.read_answer = [&] {
      asked = true;
      return std::optional<std::string>("y");
    };
    env.build = [&](const project::Project&, const fs::path&, const std::atomic<bool>&, const build::BuildObserver&) {
      built = true;
      return build::BuildResult<void>{};
    };
    cli::testing::ConsoleCapture capture;
    EXPECT_EQ(cli::run_author(cli::CommandLine{{"author", f.path, c.out}, Lang::English, {}}, env), 1);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(built);
    EXPECT_EQ(capture.err(), "could not build the disc:\n  " + c.said + "\n");
    EXPECT_EQ(capture.out().find("build this disc?"), std::string::npos) << capture.out();
    EXPECT_EQ(ts::node_look(c.out), before);
  }
  EXPECT_EQ(ts::read_file(f.dir.file("taken.iso")), "an earlier image");
  EXPECT_FALSE(fs::exists(f.dir.file("gone")));
}

TEST(CliAuthor, StopSignalCancelsTheBuildInsteadOfEndingTheProgram) {
  std::atomic<bool> cancel{false};
  {
    const cli::CancelOnStopSignals guard(cancel);
    std::raise(SIGINT);
    EXPECT_TRUE(cancel.load());
  }
  std::atomic<bool> again{false};
  {
    const cli::CancelOnStopSignals guard(again);
    std::raise(SIGTERM);
    EXPECT_TRUE(again.load());
  }
  // Outside a guard the ordinary handling is back.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The stop signal that ends the program at once removes the temporary that a
// RemoveOnForcedStop names before the program ends: a second TERM, or a
// second and a third signal that arrive together. Which of those two ends the
// program is the kernel's choice, and the second case pins it: Linux delivers
// pending standard signals lowest number first, so HUP (1) is handled before
// INT (2) although INT was raised first; HUP's handler ends the program and
// INT, blocked while the handler runs, is never handled.
TEST(CliAuthor, TheSignalThatEndsTheProgramRemovesTheTemporaryFirst) {
  struct Case {
    const char* what;
    std::vector<int> later;  // raised together after the first TERM
    int ends_by;
  };
  const Case cases[] = {
      {"two TERMs", {SIGTERM}, SIGTERM},
      {"a second and a third at once", {SIGINT, SIGHUP}, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir;
    const std::string temp = dir.file("map.txt.1-2-3.report-temp");
    ts::write_file(temp, "half a report");
    const auto run = [&] {
      std::atomic<bool> cancel{false};
      const cli::CancelOnStopSignals guard(cancel);
      const sacd::RemoveOnForcedStop remove(temp);
      std::raise(SIGTERM);  // the first: the run goes on to stop by itself
      if (!cancel.load()) std::_Exit(3);
      sigset_t together;
      sigset_t was;
      sigemptyset(&together);
      for (const int sig : c.later) sigaddset(&together, sig);
      sigprocmask(SIG_BLOCK, &together, &was);
      for (const int sig : c.later) std::raise(sig);
      sigprocmask(SIG_SETMASK, &was, nullptr);
      std::_Exit(4);
    };
    EXPECT_EXIT(run(), testing::KilledBySignal(c.ends_by), "");
    EXPECT_FALSE(fs::exists(temp));
  }
}

// A project on an exFAT stick (FUSE here, as on a system without the
// kernel's driver), built with --yes: while the image is written the kernel
// forgets the project's files, as it does under memory pressure, and they
// come back under other inode numbers. They are the same files: the disc is
// built.
TEST(CliAuthor, AProjectOnExfatIsBuiltThoughTheKernelForgetsItsFilesMidBuild) {
  const ts::TempDir dir;
  const ts::MountedFolder exfat(ts::MountKind::Exfat, dir.path());
  if (!exfat.missing().empty()) VN_SKIP_MISSING(exfat.missing());
  const std::string track = exfat.file("01.dff");
  const cli::testing::tk::Bytes dff = cli::testing::tk::dff_bytes(music(2, 80));
  ts::write_file(track, std::string(dff.begin(), dff.end()));
  const auto text = project::serialize_project_pretty(titled_project({area_of(AreaKind::Stereo, 2, FrameFormat::PlainDsd, {track})}));
  ASSERT_TRUE(text);
  ts::write_file(exfat.file("p.json"), *text);

  const ts::TempDir out;
  std::atomic<int> writes{0};
  std::atomic<bool> forgotten{false};
  // On the build's thread, at its first write of the image: the sources were
  // stamped and read before it, and are looked at again after it.
  const sacd::ScopedIoHook forget(sacd::IoOp::Write, ".build-temp", [&] {
    if (writes.fetch_add(1) == 0) forgotten = ts::forget_file(track);
  });
  cli::CommandLine line{{"author", exfat.file("p.json"), out.file("disc.iso")}, Lang::English, {}};
  line.author.yes = "--yes";
  cli::testing::ConsoleCapture capture;
  EXPECT_EQ(cli::run_author(line), 0) << capture.err();
  ASSERT_TRUE(forgotten) << "the kernel did not forget the file during the build: nothing was shown";
  EXPECT_TRUE(fs::is_regular_file(out.file("disc.iso")));
  EXPECT_NE(capture.out().find("disc built and self-validated"), std::string::npos) << capture.out();
}

// A person pressing Ctrl+C twice or three times, or any mix of stop signals:
// two or three of them, 0 to 50 ms apart, sent to the whole program while
// its build stands at each of its phases. The build is held there (in its
// progress report, or in its first write of the image) for as long as the
// program lives, so that it cannot notice the first signal's cancel and
// clean up by itself: the signal that ends the program at once meets every
// temporary of the phase, and must remove them all before the program dies
// of it. The output's folder then holds nothing of the build.
TEST(CliAuthor, StopSignalsAtEveryPhaseOfABuildLeaveNothingOfIt) {
  // One second of DST: its coders and, in the self-check, its decoders run
  // on threads of their own, where a signal may be handled too.
  const ts::TempDir sources;
  project::Area area = area_of(AreaKind::Stereo, 2, FrameFormat::Dst, {write_dsf(sources, "01.dsf", music(2, 75))});
  area.compression = project::CompressionLevel::Turbo;
  const std::string project_path = write_project(sources, "project.json", titled_project({area}));
  const auto sources_before = folder_state(sources.path());

  enum class Phase { Reading, Encoding, Assembling, SelfValidating };
  struct PhaseCase {
    const char* name;
    Phase phase;
    std::set<std::string> held;  // the kinds of temporary on disk while it is held
  };
  const PhaseCase phases[] = {
      {"reading", Phase::Reading, {"audio"}},
      {"encoding", Phase::Encoding, {"audio"}},
      {"assembling", Phase::Assembling, {"audio", "image being written"}},
      {"self-validating", Phase::SelfValidating, {"audio", "image"}},
  };
  struct Burst {
    std::vector<int> signals;
    int gap_ms;
  };
  // A signal sent again while the first is still pending merges with it, as
  // two presses of Ctrl+C that the system takes for one: the second of the
  // same kind goes only once the first has been handled (the build's cancel
  // flag is set), then after the gap.
  const Burst bursts[] = {
      {{SIGINT, SIGTERM}, 0}, {{SIGINT, SIGINT}, 50}, {{SIGTERM, SIGHUP, SIGINT}, 0}, {{SIGINT, SIGINT, SIGINT}, 20}};
  const auto kind_of = [](const std::string& name) -> std::string {
    if (name.ends_with(".build-temp.partial")) return "image being written";
    if (name.ends_with(".build-temp")) return "image";
    if (name.starts_with("audio.") && name.ends_with(".partial")) return "audio";
    return name;
  };

  for (const PhaseCase& p : phases) {
    for (const Burst& b : bursts) {
      std::string where = std::string(p.name) + ",";
      for (const int sig : b.signals) where += std::string(" ") + sigabbrev_np(sig);
      where += ", " + std::to_string(b.gap_ms) + " ms apart";
      SCOPED_TRACE(where);
      const ts::TempDir out;
      const auto run = [&] {
        std::atomic<bool> at_phase{false};
        // On the build's thread: checks what is on disk, lets the signals
        // go, and waits for them to end the program.
        const auto hold = [&] {
          if (at_phase.exchange(true)) return;
          std::set<std::string> held;
          for (const auto& e : fs::directory_iterator(out.path())) held.insert(kind_of(e.path().filename().string()));
          if (held != p.held) {
            std::fprintf(stderr, "held with other files on disk\n");
            std::_Exit(3);
          }
          at_phase.notify_all();
          // The signals end the program; this bound only ends a hang.
          std::this_thread::sleep_for(std::chrono::minutes(2));
          std::_Exit(4);
        };
        std::optional<sacd::ScopedIoHook> in_assembly;
        if (p.phase == Phase::Assembling) in_assembly.emplace(sacd::IoOp::Write, ".build-temp.partial", hold);
        std::atomic<const std::atomic<bool>*> build_cancel{nullptr};
        cli::AuthorEnvironment env;
        env.build = [&](const project::Project& project, const fs::path& output, const std::atomic<bool>& cancel,
                        const build::BuildObserver& observer) {
          build_cancel = &cancel;
          const build::BuildObserver holding = [&](const build::BuildProgressEvent& e) {
            observer(e);
            const auto* encoding = std::get_if<build::progress::Encoding>(&e);
            if ((p.phase == Phase::Reading && encoding != nullptr && encoding->frames_done == 0) ||
                (p.phase == Phase::Encoding && encoding != nullptr && encoding->frames_done > 0) ||
                (p.phase == Phase::SelfValidating && std::holds_alternative<build::progress::SelfCheck>(e)))
              hold();
          };
          build::BuildSettings settings;
          settings.workers = 2;
          return build::build_disc(project, output, cancel, nullptr, holding, settings);
        };
        std::thread([&] {
          at_phase.wait(false);
          for (std::size_t i = 0; i < b.signals.size(); ++i) {
            if (i == 1 && b.signals[1] == b.signals[0]) {
              while (!build_cancel.load()->load()) std::this_thread::yield();
            }
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(b.gap_ms));
            ::kill(::getpid(), b.signals[i]);
          }
        }).detach();
        cli::CommandLine line{{"author", project_path, out.file("disc.iso")}, Lang::English, {}};
        line.author.yes = "--yes";
        std::_Exit(10 + cli::run_author(line, env));
      };
      const auto ended_by_a_sent_signal = [&](int status) {
        return WIFSIGNALED(status) && std::find(b.signals.begin(), b.signals.end(), WTERMSIG(status)) != b.signals.end();
      };
      EXPECT_EXIT(run(), ended_by_a_sent_signal, "");
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(out.path())) left.push_back(e.path().filename().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, std::vector<std::string>{});
    }
  }
  EXPECT_EQ(folder_state(sources.path()), sources_before);
}

}  // namespace

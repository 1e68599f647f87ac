// The console program's command line, from outside (the program itself: the
// stream, the exact text and the exit code) and from inside (what a command
// would receive).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/cli/cli_main.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/help.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace cli = velnomar::cli;
using velnomar::messages::Lang;

// The arguments stand without the program's own path, which expect_runs puts in front.
struct CommandLineCase {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  std::string err;
};

// The expected help comes from the same function the library offers, not from a copy of the text.
// The cases below therefore prove which help screen is printed and on which stream, but say
// nothing about its wording.
const std::string kHelpEn = cli::help_text(Lang::English);
const std::string kHelpRu = cli::help_text(Lang::Russian);

// Starts the real program once per case and compares the exit code and both streams in full. The
// checks are EXPECT, so one wrong case does not hide the ones after it.
void expect_runs(const std::vector<CommandLineCase>& cases) {
  for (const CommandLineCase& c : cases) {
    std::vector<std::string> argv = {VELNOMAR_CLI};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = velnomar::testsupport::run(argv);
    std::string line;
    // Brackets keep an empty argument visible in a failure message: --lang followed by an empty
    // string prints as [--lang][].
    for (const std::string& a : c.args) line += "[" + a + "]";
    EXPECT_EQ(r.exit_code, c.exit_code) << line;
    EXPECT_EQ(r.out, c.out) << line;
    EXPECT_EQ(r.err, c.err) << line;
  }
}

TEST(CliCommandLine, RefusalsAndAnswersInBothLanguages) {
  // Both languages appear even though one line is enough for other refusals: when --lang itself is
  // wrong, there is no settled language to answer in.
  const std::string lang_needs =
      "--lang needs a language code: en or ru\n--lang ждёт код языка: en или ru\n";
  // Several cases fix which complaint wins when a line has more than one fault. A second --lang
  // with the value xx is refused for the unknown language, not for the repeat. With xx --zz the
  // unknown option comes before the unknown command, so no help is printed. A bad --compression
  // value is named even for charsets, while channels with the good value max gets unknown option
  // instead. A lone --yes is taken out, nothing is left, and the help appears with exit code 0.
  // The disc-doc refusal stays English under --lang ru.
  expect_runs({
      // --lang: refused in both languages, English first.
      {{"--lang=RU", "x"}, 2, "",
       "--lang: the program has no language \"RU\" - it speaks en and ru\n"
       "--lang: языка «RU» в программе нет - есть en и ru\n"},
      {{"--lang", "en", "--lang", "en"}, 2, "",
       "--lang is given twice - give it once\n--lang задан дважды - оставьте один\n"},
      {{"--lang", "en", "--lang", "xx"}, 2, "",
       "--lang: the program has no language \"xx\" - it speaks en and ru\n"
       "--lang: языка «xx» в программе нет - есть en и ru\n"},
      {{"author", "--lang"}, 2, "", lang_needs},
      {{"--lang", "", "author"}, 2, "", lang_needs},
      {{"--lang", "-v"}, 2, "", lang_needs},
      {{"--lang="}, 2, "", lang_needs},

      // An author option without a value, with an empty one, given twice.
      {{"author", "p.json", "--mc-layout"}, 2, "", "this option needs a value after it: --mc-layout\n"},
      {{"--lang", "ru", "author", "p.json", "--mc-layout"}, 2, "", "после этого ключа нужно значение: --mc-layout\n"},
      {{"author", "p.json", "--channel-map", "--yes"}, 2, "", "this option needs a value after it: --channel-map\n"},
      {{"author", "p.json", "--mc-layout="}, 2, "", "author: --mc-layout has an empty value - give a layout\n"},
      {{"--lang", "ru", "author", "p.json", "--mc-layout="}, 2, "",
       "author: у --mc-layout пустое значение - укажите раскладку\n"},
      {{"author", "p.json", "--channel-to-both", ""}, 2, "",
       "author: --channel-to-both has an empty value - give a track and a channel\n"},
      {{"author", "p.json", "--compression=max", "--compression", "fast"}, 2, "",
       "author: --compression is given twice - give it once\n"},
      {{"--lang=ru", "author", "p.json", "--compression=max", "--compression", "fast"}, 2, "",
       "author: --compression задан дважды - оставьте один\n"},

      // Values of --compression and --stereo-coding.
      {{"author", "p.json", "--compression"}, 2, "", "--compression must be max, high, fast or turbo (got: )\n"},
      {{"--lang", "ru", "author", "p.json", "--compression", "MAX"}, 2, "",
       "--compression должен быть max, high, fast или turbo (получено: MAX)\n"},
      {{"author", "p.json", "--stereo-coding=pcm"}, 2, "", "--stereo-coding must be dst or dsd (got: pcm)\n"},
      {{"charsets", "--compression", "nope"}, 2, "", "--compression must be max, high, fast or turbo (got: nope)\n"},

      // Options a command does not have.
      {{"channels", "f.dff", "--yes"}, 2, "", "unknown option: --yes\n"},
      {{"channels", "f.dff", "-y"}, 2, "", "unknown option: -y\n"},
      {{"--lang", "ru", "channels", "f.dff", "--yes"}, 2, "", "неизвестный ключ: --yes\n"},
      {{"check-text", "x", "--charset=Iso646"}, 2, "", "unknown option: --charset=Iso646\n"},
      {{"project-from-em", "m.dff", "p.json", "--file-system", "--mc-layout", "5.1"}, 2, "",
       "unknown option: --file-system\n"},
      {{"channels", "f.dff", "--compression", "max"}, 2, "", "unknown option: --compression\n"},
      {{"channels", "f.dff", "--stereo-coding", "dsd"}, 2, "", "unknown option: --stereo-coding\n"},
      {{"xx", "--zz"}, 2, "", "unknown option: --zz\n"},
      {{"--lang", "ru", "disc-doc", "i", "--bogus"}, 2, "", "unknown option: --bogus\n"},

      // Too many arguments; a value option given twice.
      {{"charsets", "extra"}, 2, "", "too many arguments - this one is extra: extra\n"},
      {{"--lang", "ru", "charsets", "extra"}, 2, "", "слишком много аргументов - этот лишний: extra\n"},
      {{"author", "p.json", "d.iso", "more"}, 2, "", "too many arguments - this one is extra: more\n"},
      {{"channels", "a.dff", "b.dff"}, 2, "", "too many arguments - this one is extra: b.dff\n"},
      {{"project-from-folder", "a", "p.json", "--charset", "Big5", "--charset", "Iso646"}, 2, "",
       "project-from-folder: --charset is given twice - give it once\n"},
      {{"project-from-folder", "a", "p.json", "--album-title", ""}, 2, "",
       "project-from-folder: --album-title has an empty value - give an album title\n"},
      {{"--lang", "ru", "project-from-em", "m.dff", "p.json", "--marked-sound", ""}, 2, "",
       "project-from-em: у --marked-sound пустое значение - укажите keep или mute\n"},

      // --version before --help, both before the checks.
      {{"author", "--help", "--version"}, 0, "velnomar-cli 2.6.0\n", ""},
      {{"charsets", "extra", "-V"}, 0, "velnomar-cli 2.6.0\n", ""},
      {{"author", "p.json", "--mc-layout", "-h"}, 0, kHelpEn, ""},
      {{}, 0, kHelpEn, ""},
      {{"--lang", "ru"}, 0, kHelpRu, ""},
      {{"--yes"}, 0, kHelpEn, ""},

      // An unknown command: the refusal, then the help screen, exit code 2.
      {{"xx"}, 2, kHelpEn, "unknown command: xx\n"},
      {{"--lang", "ru", "xx"}, 2, kHelpRu, "неизвестная команда: xx\n"},
  });
}

TEST(CliCommandLine, PrintedArgumentsAreTerminalSafe) {
  // Two kinds of escape are told apart here: the valid character U+009B, two bytes long, is shown
  // as [U+009B], while the bare byte 0x9B is not UTF-8 and is shown as [0x9B]. The literal before
  // 31m is split in two because a hex escape in C++ swallows all hex digits that follow it, and 3
  // and 1 would join it.
  expect_runs({
      // An option that is an escape sequence comes out as text.
      {{"xx", "--\x1b]0;owned\x07"}, 2, "", "unknown option: --[ESC]]0;owned[U+0007]\n"},
      {{"--lang", "e\rn"}, 2, "",
       "--lang: the program has no language \"e[CR]n\" - it speaks en and ru\n"
       "--lang: языка «e[CR]n» в программе нет - есть en и ru\n"},
      {{"\xc2\x9b" "31m"}, 2, kHelpEn, "unknown command: [U+009B]31m\n"},
      // An argument that is not UTF-8 is refused, its bytes shown as escapes.
      {{"author", "\xff\xfe.json"}, 2, "", "this argument is not UTF-8 text: [0xFF][0xFE].json\n"},
      {{"--lang", "ru", "author", "p.json", "--mc-layout", "\x9b"}, 2, "",
       "этот аргумент - не текст в UTF-8: [0x9B]\n"},
      {{"--lang", "ru", "disc-doc", "\xe2\x82"}, 2, "", "this argument is not UTF-8 text: [0xE2][0x82]\n"},
      // A --lang value that is not UTF-8 is not a language.
      {{"--lang", "\xff"}, 2, "",
       "--lang: the program has no language \"[0xFF]\" - it speaks en and ru\n"
       "--lang: языка «[0xFF]» в программе нет - есть en и ru\n"},
  });
}

// What the checks accept, and what a command then receives.
TEST(CliCommandLine, AcceptedLinesReachTheCommandClean) {
  // An empty cleaned list marks a line that must be refused; its lang is then not looked at. This
  // works because an accepted line in the table keeps at least its command word.
  struct Accepted {
    std::vector<std::string> args;
    std::vector<std::string> cleaned;
    Lang lang;
  };
  // The repeats of --first-track-number, --out, --json and --whole pass through untouched and in
  // order, whereas --lang=ru is removed and turns up as the language. In the last pair, three
  // arguments after project-from-em are accepted and a further - gets the line refused.
  const std::vector<Accepted> cases = {
      {{"project-from-folder", "a", "p.json", "--first-track-number", "stereo:3", "--first-track-number", "mch:1"},
       {"project-from-folder", "a", "p.json", "--first-track-number", "stereo:3", "--first-track-number", "mch:1"},
       Lang::English},
      {{"disc-doc", "i.iso", "--out", "a", "--out", "b", "--json", "--json"},
       {"disc-doc", "i.iso", "--out", "a", "--out", "b", "--json", "--json"},
       Lang::English},
      {{"--lang=ru", "channels", "--whole", "f.dff", "--whole"}, {"channels", "--whole", "f.dff", "--whole"},
       Lang::Russian},
      // A value option with no value is left to the command to refuse.
      {{"check-text", "abc", "--charset"}, {"check-text", "abc", "--charset"}, Lang::English},
      {{"check-text", "--charset", "--x"}, {}, Lang::English},  // refused below: --x is unknown
      {{"project-from-em", "a.dff", "b.dff", "p.json", "-"}, {}, Lang::English},
      {{"project-from-em", "a.dff", "b.dff", "p.json"}, {"project-from-em", "a.dff", "b.dff", "p.json"},
       Lang::English},
  };
  for (const Accepted& c : cases) {
    const cli::ScanOutcome outcome = cli::scan_command_line(c.args);
    if (c.cleaned.empty()) {
      EXPECT_TRUE(std::holds_alternative<cli::scan::Refuse>(outcome)) << c.args[0];
      continue;
    }
    // get_if points into outcome, so the outcome has to stay a named variable while run is used.
    // It gives null when the line was refused, and the ASSERT ends the test before that null is
    // followed.
    const auto* run = std::get_if<cli::scan::Run>(&outcome);
    ASSERT_NE(run, nullptr) << c.args[0];
    EXPECT_EQ(run->command_line.args, c.cleaned);
    EXPECT_EQ(run->command_line.lang, c.lang);
  }
}

TEST(CliCommandLine, AuthorOptionsAreTakenOutWhereverTheyStand) {
  // The line mixes both spellings, --name value and --name=value, and puts options before and
  // after the command word. The last two entries must remain the second --mc-layout and its value,
  // because the accepted line further down is made by cutting off exactly two.
  const std::vector<std::string> args = {
      "-y",       "author",           "--compression", "turbo",           "p.json",          "--mc-layout=5.1",
      "--yes",    "--channel-map",    "L,R,C",         "--channel-to-both", "1:left",        "--swap-channels",
      "all",      "--channel-to-both=2:right",  "--stereo-coding", "dsd",  "--file-system", "--replace-unsupported",
      "--lang",   "ru",               "--silence-empty-channels", "d.iso", "--mc-layout", "5.0"};
  const cli::ScanOutcome outcome = cli::scan_command_line(args);
  // --mc-layout is given twice.
  const auto* refused = std::get_if<cli::scan::Refuse>(&outcome);
  ASSERT_NE(refused, nullptr);
  // The refusal is in Russian although --lang ru stands late in the line, after the first
  // --mc-layout, so the language is settled for the line as a whole.
  EXPECT_EQ(refused->refusal.text(refused->lang), "author: --mc-layout задан дважды - оставьте один");

  std::vector<std::string> once(args.begin(), args.end() - 2);
  const cli::ScanOutcome ok = cli::scan_command_line(once);
  const auto* run = std::get_if<cli::scan::Run>(&ok);
  ASSERT_NE(run, nullptr);
  // Of more than twenty arguments three remain: the command word and its two paths, in their
  // original order.
  EXPECT_EQ(run->command_line.args, (std::vector<std::string>{"author", "p.json", "d.iso"}));
  EXPECT_EQ(run->command_line.lang, Lang::Russian);
  cli::AuthorOptions want;
  // The line holds both -y and --yes. The field keeps the spelling met first, and the second one
  // is not refused as a repeat.
  want.yes = "-y";
  want.replace_unsupported = true;
  want.file_system = true;
  want.silence_empty_channels = true;
  want.mc_layout = "5.1";
  want.channel_map = "L,R,C";
  want.swap_channels = "all";
  // Unlike --mc-layout, this option may be repeated; its values gather in line order, one from
  // each spelling.
  want.channel_to_both = {"1:left", "2:right"};
  want.compression.value = cli::CompressionLevel::Turbo;
  want.stereo_coding.value = cli::StereoCoding::PlainDsd;
  // The whole structure is compared, so a field left unset in want must also have kept its default
  // in the result. A new option field is covered here without a further line.
  EXPECT_EQ(run->command_line.author, want);
}

TEST(CliCommandLine, CompressionTakesTheNextArgumentWhateverItIs) {
  // A bare --compression takes what follows, even an option; --mc-layout does not.
  const cli::AuthorExtraction x =
      cli::extract_author_options(std::vector<std::string>{"author", "--compression", "--file-system", "p"});
  // The option --file-system is lifted out before --compression looks for its value, so the value
  // becomes p and the command word is all that remains.
  EXPECT_EQ(x.rest, (std::vector<std::string>{"author"}));
  EXPECT_TRUE(x.options.file_system);  // taken out first, so "p" is the value
  EXPECT_EQ(x.options.compression.invalid, std::optional<std::string>("p"));

  const cli::AuthorExtraction y =
      cli::extract_author_options(std::vector<std::string>{"author", "--compression", "--stereo-coding", "dst"});
  // Here --stereo-coding is swallowed as the compression value. Its own value dst is then orphaned
  // and stays behind as an ordinary argument.
  EXPECT_EQ(y.options.compression.invalid, std::optional<std::string>("--stereo-coding"));
  EXPECT_EQ(y.rest, (std::vector<std::string>{"author", "dst"}));

  const cli::AuthorExtraction z =
      cli::extract_author_options(std::vector<std::string>{"author", "--mc-layout", "--stereo-coding", "dst"});
  // With --mc-layout the following option is left alone: the layout is recorded as lacking its
  // value, and --stereo-coding still receives dst.
  EXPECT_EQ(z.options.lacking_value, (std::vector<std::string>{"--mc-layout"}));
  EXPECT_EQ(z.options.stereo_coding.value, std::optional(cli::StereoCoding::Dst));
}

// The handler is a plain function and cannot carry state of its own, so it reports through these
// globals. Nothing resets them; another test that uses fake_charsets has to allow for the count it
// finds.
int g_calls = 0;
cli::CommandLine g_seen;
int fake_charsets(const cli::CommandLine& line) {
  ++g_calls;
  g_seen = line;
  return 0;
}

TEST(CliCommandLine, DispatchRunsOnlyCommandsThatHaveTheirWork) {
  // With a handler the command runs with the cleaned line; without one it is
  // answered as unknown (exit code 2, never 0).
  const cli::CommandEntry with[] = {{"charsets", &fake_charsets}, {"author", nullptr}};
  const std::vector<std::string> args = {"--lang", "ru", "charsets"};
  // The 0 is the handler's own return value, passed through as the exit code; a command answered
  // as unknown would give 2.
  EXPECT_EQ(cli::run_command_line(args, with), 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_seen.args, (std::vector<std::string>{"charsets"}));
  EXPECT_EQ(g_seen.lang, Lang::Russian);

  // Walks the real table and runs the real program with the bare command word. For a command that
  // has a handler the exit code is not judged, since some need arguments that are not given here.
  for (const cli::CommandEntry& e : cli::command_table()) {
    const auto r = velnomar::testsupport::run({VELNOMAR_CLI, std::string(e.word)});
    if (e.run == nullptr) {
      EXPECT_EQ(r.exit_code, 2) << e.word;
      EXPECT_EQ(r.err, "unknown command: " + std::string(e.word) + "\n");
    } else {
      // Searching backwards from position 0 can match nowhere but at the start, so the result is 0
      // exactly when the message begins with these words.
      EXPECT_NE(r.err.rfind("unknown command", 0), 0u) << e.word;
    }
  }
  // Adding or removing a table entry means changing this number too, which keeps an entry from
  // vanishing unnoticed.
  EXPECT_EQ(cli::command_table().size(), 7u);
}

TEST(CliCommandLine, CommandHelpers) {
  using cli::MarkedSound;
  EXPECT_EQ(cli::parse_marked_sound(std::nullopt), MarkedSound::Absent);
  EXPECT_EQ(cli::parse_marked_sound("keep"), MarkedSound::Keep);
  EXPECT_EQ(cli::parse_marked_sound("mute"), MarkedSound::Mute);
  // The value is matched by exact case, and the refused word is repeated in the message as typed.
  const auto bad = cli::parse_marked_sound("Keep");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(Lang::English), "--marked-sound must be keep or mute (got: Keep)");
  EXPECT_EQ(bad.error().text(Lang::Russian), "--marked-sound должен быть keep или mute (получено: Keep)");

  // Built by hand rather than by parsing an option, so this checks the wording alone; the 0 at the
  // end of the message is the refused value.
  const cli::CommandLineRefusal first_track(cli::refusal::FirstTrackNumberInvalid{"0"});
  EXPECT_EQ(first_track.text(Lang::English),
            "--first-track-number takes 1 to 256, on its own or after an area: 13, stereo:13, mch:13: 0");

  using sacd::CharacterSet;
  using sacd::CharsetKind;
  // The named sets carry codes 1 to 7, and a reserved set gives back the number it was made with,
  // here 9.
  const std::pair<CharacterSet, int> codes[] = {
      {CharacterSet::named(CharsetKind::Iso646), 1},    {CharacterSet::named(CharsetKind::Iso8859_1), 2},
      {CharacterSet::named(CharsetKind::RisShiftJis), 3}, {CharacterSet::named(CharsetKind::KscKorean), 4},
      {CharacterSet::named(CharsetKind::GbChinese), 5}, {CharacterSet::named(CharsetKind::Big5), 6},
      {CharacterSet::named(CharsetKind::Iso8859_1Esc), 7}, {CharacterSet::reserved(9), 9},
  };
  for (const auto& [set, code] : codes) EXPECT_EQ(cli::charset_code(set), code) << set.variant_name();
}

}  // namespace

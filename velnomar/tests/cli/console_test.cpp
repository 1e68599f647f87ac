// Terminal-safe output: the byte repair and escaping, the report writer, the
// line printers, the column routines and the command helpers that print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "author_fixture.h"
#include "console_capture.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/columns.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/console.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace cli = velnomar::cli;
namespace ct = velnomar::cli::testing;
namespace ts = velnomar::testsupport;
using velnomar::messages::Lang;

// Runs a ConsoleWriter over a memory stream with the given writes.
std::string written(const std::vector<std::string>& writes) {
  // open_memstream allocates the buffer itself and brings the pointer and length up to date on a
  // flush or close. That is why they are read after fclose, and why the caller has to free the
  // buffer.
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  {
    // The inner scope destroys the writer while the file is still open. Its destructor has to push
    // out what it holds, including an unfinished character: the case ending in E2 82 expects
    // [0xE2][0x82] without any flush call.
    cli::ConsoleWriter w(f);
    for (const std::string& piece : writes) EXPECT_TRUE(w.write(piece).has_value());
  }
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

TEST(ConsoleWriter, RepairsBytesAndEscapesControls) {
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    std::string out;
  };
  // For a split character the writer must hold the first bytes back until the next write decides:
  // E2 82 followed by AC comes out as the euro sign, while F0 9F followed by A comes out as two
  // byte escapes and the A. The neighbours case guards the edges of the escaped ranges: U+061B and
  // U+061D pass unchanged on either side of U+061C. Some literals are cut in two so that a
  // following letter such as b is not read as part of the hex escape.
  const std::vector<Case> cases = {
      {"invalid bytes", {"\xff\xfe"}, "[0xFF][0xFE]"},
      {"character split 2 + 1", {"a\xe2\x82", "\xac" "b"}, "a\xe2\x82\xac" "b"},
      {"character split 1 + 1 + 1", {"\xe2", "\x82", "\xac"}, "\xe2\x82\xac"},
      {"four bytes split 1 + 3", {"\xf0", "\x9f\x8e\xb5"}, "\xf0\x9f\x8e\xb5"},
      {"unfinished at the end", {"ok\xe2\x82"}, "ok[0xE2][0x82]"},
      {"maximal subparts", {"\xf0\x9f" "A"}, "[0xF0][0x9F]A"},
      {"subpart cut by a write", {"\xf0\x9f", "A"}, "[0xF0][0x9F]A"},
      {"surrogate", {"\xed\xa0\x80"}, "[0xED][0xA0][0x80]"},
      {"overlong", {"\xc0\xaf"}, "[0xC0][0xAF]"},
      {"lone C1 byte", {"\x9b" "31m"}, "[0x9B]31m"},
      {"controls", {"a\rb\x1b[0m\xc2\x85" "c\x7f\x01"}, "a[CR]b[ESC][0m[U+0085]c[U+007F][U+0001]"},
      {"tab and line feed pass", {"a\tb\nc"}, "a\tb\nc"},
      {"bidirectional controls", {"x\xe2\x80\xae" "y\xe2\x81\xa9"}, "x[U+202E]y[U+2069]"},
      {"bidirectional control split 2 + 1", {"gpj.\xe2\x80", "\xae" "exe"}, "gpj.[U+202E]exe"},
      {"bidirectional control after eight plain bytes", {"abcdefgh\xe2\x80\xaa"}, "abcdefgh[U+202A]"},
      {"direction marks", {"a\xd8\x9c" "b\xe2\x80\x8e" "c\xe2\x80\x8f" "d"}, "a[U+061C]b[U+200E]c[U+200F]d"},
      {"line and paragraph separators", {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c"}, "a[U+2028]b[U+2029]c"},
      {"direction mark split 1 + 1", {"x\xd8", "\x9c" "y"}, "x[U+061C]y"},
      {"separator split 1 + 2", {"x\xe2", "\x80\xa8" "y"}, "x[U+2028]y"},
      {"right-to-left mark after eight plain bytes", {"abcdefgh\xe2\x80\x8f"}, "abcdefgh[U+200F]"},
      {"neighbours of the escaped characters",
       {"\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
       "\xd8\x9b\xd8\x9d\xe2\x80\x8d\xe2\x80\x90\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      {"Cyrillic", {"сборка"}, "сборка"},
      {"empty writes", {"", "x", ""}, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.writes), c.out) << c.name;
}

TEST(ConsoleWriter, OutputDoesNotDependOnHowInputIsCut) {
  // The fixed seed gives the same inputs on each run with the same standard library, so a failing
  // round number can be reproduced.
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<int> byte(0, 255);
  // Whole characters that pass, characters that must be escaped, and broken sequences. Purely
  // random bytes would seldom form the three-byte and four-byte ones.
  const std::string pieces[] = {"\xe2\x82\xac", "\xf0\x9f\x8e\xb5", "я", "\r", "\x1b", "\xc2\x85", "\xff", "\xed\xa0",
                                "\xe2\x80\xae", "\xe2\x81\xa7", "\xd8\x9c", "\xe2\x80\x8e", "\xe2\x80\x8f",
                                "\xe2\x80\xa8", "\xe2\x80\xa9"};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int n = 1 + int(rng() % 20000);
    while (int(input.size()) < n) {
      // About one step in four adds a ready piece; the rest add one byte, which half the time is
      // masked down to ASCII. The input may overshoot n by up to three bytes, as the longest piece
      // has four.
      if (rng() % 4 == 0)
        input += pieces[rng() % std::size(pieces)];
      else
        input.push_back(char(byte(rng) & (rng() % 2 ? 0x7F : 0xFF)));
    }
    const std::string whole = written({input});
    std::vector<std::string> cut;
    for (std::size_t at = 0; at < input.size();) {
      const std::size_t len = std::min<std::size_t>(input.size() - at, 1 + rng() % 9000);
      // Each cut is 1 to 9000 bytes long, limited to what remains. The minimum of 1 keeps the loop
      // moving, and the cuts may fall inside a character.
      cut.push_back(input.substr(at, len));
      at += len;
    }
    ASSERT_EQ(written(cut), whole) << "round " << round;
    EXPECT_EQ(whole, cli::terminal_safe(input));
    // Valid UTF-8 is escaped exactly as the library escapes it.
    const std::string valid = sacd::utf8_lossy(input);
    EXPECT_EQ(cli::terminal_safe(valid), sacd::escape_for_terminal(valid).view());
  }
}

TEST(ConsoleWriter, ReportsAFailedWrite) {
  // On Linux this device opens normally and then fails each write with the error for a full disk.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "/dev/full is not available";
  {
    cli::ConsoleWriter w(full);
    // Three times the buffer's capacity, so the data cannot simply sit in the writer's buffer.
    const std::string big(3 * cli::ConsoleWriter::kBufferCapacity, 'x');
    auto first = w.write(big);
    auto flushed = w.flush();
    // The C stream may buffer as well, so the error can surface in the write or in the flush.
    // Either will do, and the next line takes the error from whichever call failed.
    ASSERT_FALSE(first.has_value() && flushed.has_value());
    const cli::ConsoleError& e = first ? flushed.error() : first.error();
    EXPECT_EQ(e.text(), "could not write to standard output: no space left on the disk");
    EXPECT_EQ(e.text(Lang::Russian), "не удалось записать в стандартный вывод: на диске не осталось места");
    // After a failure the writer stays failed: even a short write is refused.
    EXPECT_FALSE(w.write("more").has_value());
  }
  std::fclose(full);
  // The failure flag is shared by the whole process, so it is cleared for the tests that follow.
  cli::reset_console_output_failed();
}

TEST(ConsoleLines, EveryPrintedLineIsTerminalSafe) {
  cli::testing::ConsoleCapture cap;
  cli::print_out("file \xff name\r\x1b[2J");
  cli::print_err("tag \xc2\x9b" "1m\ttab");
  cli::print_text(cli::Stream::Err, "\x07");
  // The line feed at the end was added by print_out. On standard error print_err adds one as well,
  // but print_text does not, so [U+0007] ends the text bare.
  EXPECT_EQ(cap.out(), "file [0xFF] name[CR][ESC][2J\n");
  EXPECT_EQ(cap.err(), "tag [U+009B]1m\ttab\n[U+0007]");
  EXPECT_FALSE(cli::console_output_failed());
}

// Standard output into a pipe whose reader is gone before the program starts,
// and into a full disk. The command's words come after "$0". The pipe is a
// FIFO opened for reading and writing (which waits for nothing), then for
// writing as the program's output, and its reading end closed: no reader is
// left, whatever the machine's speed. The exit code is printed.
ts::RunResult into_closed_pipe(const std::vector<std::string>& args) {
  // VELNOMAR_CLI becomes $0 of the shell script and the arguments become $@, so none of them needs
  // quoting. The program's exit code is echoed to the shell's own output: callers must read it
  // from out, because exit_code belongs to the shell.
  std::vector<std::string> argv = {
      "sh", "-c",
      "d=$(mktemp -d) && mkfifo \"$d/p\" && exec 4<>\"$d/p\" 5>\"$d/p\" 4<&- && rm -r \"$d\" && "
      "{ \"$0\" \"$@\" >&5 5>&-; echo $?; }",
      VELNOMAR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv);
}
ts::RunResult into_full_disk(const std::vector<std::string>& args) {
  // With exec the program replaces the shell, so here exit_code is the program's own.
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", VELNOMAR_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::run(argv);
}

TEST(ConsoleLines, ALostStandardOutputIsNamedAndBlamesNothingElse) {
  // A one-second stereo project, built once undisturbed for its image.
  const ts::TempDir dir;
  const std::string track = ct::write_dsf(dir, "t.dsf", ct::music(2, 75));
  const std::string project = ct::write_project(
      dir, "p.json",
      ct::titled_project({ct::area_of(velnomar::project::AreaKind::Stereo, 2, velnomar::project::FrameFormat::PlainDsd,
                                      {track})}));
  const std::string image = dir.file("reference.iso");
  // This image is the yardstick for the later builds, which must match it byte for byte although
  // their output was lost.
  ASSERT_EQ(ts::run({VELNOMAR_CLI, "author", project, image, "--yes"}).exit_code, 0);
  const std::string image_bytes = ts::read_file(image);
  const std::string built = dir.file("built.iso");

  const std::string full_en = "velnomar-cli: could not write to standard output: no space left on the disk\n";
  const std::string full_ru = "velnomar-cli: не удалось записать в стандартный вывод: на диске не осталось места\n";
  struct Case {
    std::vector<std::string> args;  // after --lang
    bool closed_pipe;               // else a full disk
    int exit_code;
    std::string en, ru;  // standard error, or its last line for a build
  };
  const Case cases[] = {
      // The reader took what it wanted: the run ends quietly, its work done.
      {{"--version"}, true, 0, "", ""},
      {{"charsets"}, true, 0, "", ""},
      {{"disc-doc", image}, true, 0, "", ""},
      {{"author", project, built, "--yes"}, true, 0, "", ""},
      // Any other failure is said once, in the run's language (disc-doc's is
      // always English), and fails the run.
      {{"--version"}, false, 1, full_en, full_ru},
      {{"charsets"}, false, 1, full_en, full_ru},
      {{"disc-doc", image}, false, 1, full_en, full_en},
      {{"disc-doc", image, "--json"}, false, 1, full_en, full_en},
      {{"author", project, built, "--yes"}, false, 1,
       "velnomar-cli: could not write to standard output: no space left on the disk. The disc image was built and "
       "self-validated all the same: " + built + "\n",
       "velnomar-cli: не удалось записать в стандартный вывод: на диске не осталось места. Образ диска всё равно "
       "собран и прошёл самопроверку: " + built + "\n"},
  };
  for (const Case& c : cases) {
    // Each case runs in both languages, so an author case builds the image twice at the same path.
    for (const bool russian : {false, true}) {
      std::vector<std::string> args = {"--lang", russian ? "ru" : "en"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const std::string what = c.args.front() + (c.closed_pipe ? " | closed" : " > full") + (russian ? " ru" : " en");
      const ts::RunResult r = c.closed_pipe ? into_closed_pipe(args) : into_full_disk(args);
      // The closed-pipe script prints a number such as 0 and a line feed. If it failed before the
      // echo, out is empty, and -1 gives a failed check where stoi would throw.
      const int code = c.closed_pipe ? (r.out.empty() ? -1 : std::stoi(r.out)) : r.exit_code;
      EXPECT_EQ(code, c.exit_code) << what << ": " << r.err;
      const std::string& expected = russian ? c.ru : c.en;
      if (c.args.front() == "author") {
        // The build's progress comes first; the image is whole either way.
        EXPECT_TRUE(r.err.ends_with(expected)) << what << ": " << r.err;
        // With an empty expectation ends_with is true for any text, so this line does the work:
        // the program's prefix must not occur at all. Otherwise its first occurrence must be where
        // the expected message starts, which proves that the loss is reported once.
        EXPECT_EQ(r.err.find("velnomar-cli: "), expected.empty() ? std::string::npos : r.err.rfind(expected)) << what;
        EXPECT_EQ(ts::read_file(built), image_bytes) << what;
        // Removed so that the next run has to create the image itself and cannot pass on the bytes
        // left by this one.
        std::filesystem::remove(built);
      } else {
        EXPECT_EQ(r.err, expected) << what;
      }
    }
  }

  // A reader that stops after the first line, under pipefail: a quiet end and
  // status 0, whatever the length of the report.
  const ts::RunResult head = ts::run(
      {"bash", "-c", "set -o pipefail; \"$0\" disc-doc \"$1\" | head -1; echo \"status $?\"", VELNOMAR_CLI, image});
  // Under pipefail the status covers disc-doc as well as head, so 0 shows that the cut-off report
  // did not count as a failure.
  EXPECT_EQ(head.out, "SACD IMAGE MAP\nstatus 0\n");
  EXPECT_EQ(head.err, "");
}

TEST(ConsoleColumns, WidthsAreCountedInCharacters) {
  EXPECT_EQ(cli::pad_to_width("ab", 4), "ab  ");
  // The word has six characters but twelve bytes; counting bytes would add no padding at all. Text
  // already wider than the column is returned whole, as the next check shows.
  EXPECT_EQ(cli::pad_to_width("сборка", 8), "сборка  ");
  EXPECT_EQ(cli::pad_to_width("abcdef", 4), "abcdef");
  EXPECT_EQ(cli::pad_to_width("", 0), "");

  const std::vector<std::string> cells = {"Iso646", "Iso8859_1Esc", "таблица"};
  // The widest cell, Iso8859_1Esc, has 12 characters and two are added as a gap. In the next check
  // the heading is the widest at 16, which gives 18.
  EXPECT_EQ(cli::column_width("name", cells), 14u);
  EXPECT_EQ(cli::column_width("название-длинный", cells), 18u);

  EXPECT_EQ(cli::label_row(2, "Character set", 14, "Big5"), "  Character set Big5");
  // The column is counted from the line's start, indent included: 2 + 7 characters leave 5 spaces
  // up to 14. In the row above 2 + 13 already exceeds 14, and a single space is still kept before
  // the value.
  EXPECT_EQ(cli::label_row(2, "Кодовая", 14, "x"), "  Кодовая     x");
  EXPECT_EQ(cli::label_row(0, "", 0, "x"), " x");

  const std::string name39(39, 'n');
  const std::string name38(38, 'n');
  // At least two spaces must separate name and description. A name of 39 leaves one before column
  // 40, so the description moves to the next line; 38 leaves exactly two and stays.
  EXPECT_EQ(cli::help_row(name39, "d", 40), name39 + "\n" + std::string(40, ' ') + "d");
  EXPECT_EQ(cli::help_row(name38, "d", 40), name38 + "  d");
  EXPECT_EQ(cli::help_row("  имя", "описание", 10), "  имя     описание");
}

TEST(ConsoleHelpers, ExistingFileIsRefusedAndTheNoteIsPrintedWhenDue) {
  velnomar::testsupport::TempDir dir;
  const std::string taken = dir.file("taken.json");
  velnomar::testsupport::write_file(taken, "{}");
  {
    cli::testing::ConsoleCapture cap;
    EXPECT_TRUE(cli::refuse_existing_file(taken, Lang::English));
    EXPECT_FALSE(cli::refuse_existing_file(dir.file("free.json"), Lang::English));
    // A folder is said as what it is.
    EXPECT_TRUE(cli::refuse_existing_file(dir.path(), Lang::Russian));
    // The free name printed nothing, so two lines are expected from three calls.
    EXPECT_EQ(cap.err(), "a file already exists at " + taken + " - choose another name\n" + "не удалось записать проект в " +
                             dir.path() + ": это папка\n");
    EXPECT_EQ(cap.out(), "");
  }
  {
    // A path that creating the file would fail on is refused at this first
    // look, before the command reads any audio.
    cli::testing::ConsoleCapture cap;
    // The name comes to 261 bytes, beyond the 255 that common Linux file systems allow.
    const std::string too_long = dir.file(std::string(256, 'n') + ".json");
    EXPECT_TRUE(cli::refuse_existing_file(too_long, Lang::Russian));
    EXPECT_TRUE(cli::refuse_existing_file(taken + "/below.json", Lang::English));
    EXPECT_EQ(cap.err(), "не удалось записать проект в " + too_long + ": имя слишком длинное\n" +
                             "could not write the project to " + taken + "/below.json: " + taken + " is not a folder\n");
  }
  {
    cli::testing::ConsoleCapture cap;
    // Of the three flag pairs tried, true with false alone produces the note, and it goes to
    // standard output because it is not an error.
    cli::marked_sound_note(Lang::English, true, true);
    cli::marked_sound_note(Lang::English, false, false);
    cli::marked_sound_note(Lang::English, true, false);
    EXPECT_EQ(cap.out(),
              "--marked-sound: no file has a switched-off channel that carries sound, so the key changed nothing\n");
    EXPECT_EQ(cap.err(), "");
  }
}

}  // namespace

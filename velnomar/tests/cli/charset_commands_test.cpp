// check-text and charsets through velnomar-cli: exact reports, streams and
// exit codes; the charsets tables against golden files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velnomar/testsupport/testsupport.h"
#include "programs.h"

namespace {

namespace ts = velnomar::testsupport;

using velnomar::cli::testing::run_cli;

const std::string kHeading = "THE TEXT AGAINST THE GIVEN CHARACTER SET\n";
const std::string kIso646 = "  Character set          ISO 646 IRV, code 1\n";
const std::string kIso8859 = "  Character set          ISO 8859-1, code 2\n";
const std::string kCheckTextUsage =
    "usage: velnomar-cli check-text <text> [<text>...] --charset <name>. The charsets command shows the names\n";

// The exit code sums up the whole run: 0 when every text can be written in the set, 1 as soon as
// one text holds a character that cannot, 2 when the line itself is refused. A refusal leaves
// standard output empty and puts its message on standard error; a report does the reverse.
TEST(CheckText, ReportsStreamsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  // Texts may stand on both sides of --charset: the second case checks one, twó and three in that
  // order, passing over the option and its value. An empty argument and a lone - count as texts
  // too. Set names match by exact case, so iso646 is unknown while Iso646 is accepted.
  const Case cases[] = {
      {{"check-text", "Cafe", "Café", "--charset", "Iso646"},
       1,
       kHeading + kIso646 + "\n  Cafe\n    Written in full\n\n  Café\n    Will not be written  é\n",
       ""},
      {{"check-text", "one", "--charset", "Iso646", "twó", "three"},
       1,
       kHeading + kIso646 +
           "\n  one\n    Written in full\n\n  twó\n    Will not be written  ó\n\n  three\n    Written in full\n",
       ""},
      // A repeated character is listed once, in order of first appearance.
      {{"check-text", "éaéüé", "--charset", "Iso646"},
       1,
       kHeading + kIso646 + "\n  éaéüé\n    Will not be written  é ü\n",
       ""},
      {{"check-text", "", "-", "--charset", "Iso8859_1"},
       0,
       kHeading + kIso8859 + "\n  \n    Written in full\n\n  -\n    Written in full\n",
       ""},
      // A control character is shown by its escape, in the text and in the list.
      {{"check-text", "a\rb", "--charset", "Iso8859_1"},
       1,
       kHeading + kIso8859 + "\n  a[CR]b\n    Will not be written  [CR]\n",
       ""},
      {{"--lang", "ru", "check-text", "Café", "Кофе", "--charset", "Iso8859_1Esc"},
       1,
       "ПРОВЕРКА ТЕКСТА ПОД ЗАДАННУЮ ТАБЛИЦУ\n  Таблица         ISO 8859-1 с ESC, код 7\n\n  Café\n    Записывается "
       "целиком\n\n  Кофе\n    Не запишутся  К о ф е\n",
       ""},
      {{"check-text", "Cafe", "--charset"}, 2, "", kCheckTextUsage},
      {{"check-text", "--charset", "Iso646"}, 2, "", kCheckTextUsage},
      {{"--lang", "ru", "check-text", "Cafe"},
       2,
       "",
       "как запускать: velnomar-cli check-text <text> [<text>...] --charset <name>. Названия показывает команда "
       "charsets\n"},
      {{"check-text", "Cafe", "--charset", "iso646"}, 2, "", "unknown character set name: iso646\n"},
      {{"--lang", "ru", "check-text", "Cafe", "--charset", "Latin"},
       2,
       "",
       "неизвестное название кодовой таблицы: Latin\n"},
  };
  for (const Case& c : cases) {
    const ts::RunResult r = run_cli(c.args);
    // The label is the second argument, so a case needs at least two. For the cases that start
    // with --lang it reads ru.
    EXPECT_EQ(r.exit_code, c.code) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
}

TEST(Charsets, TablesInBothLanguages) {
  const std::string golden = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/cli/golden/";
  for (const auto& [lang, file] : {std::pair{"en", "charsets_en.txt"}, std::pair{"ru", "charsets_ru.txt"}}) {
    const ts::RunResult r = run_cli({"--lang", lang, "charsets"});
    EXPECT_EQ(r.exit_code, 0);
    // The output is compared byte for byte, so a change to a row, a column width or the last line
    // feed needs the golden file of that language changed with it.
    EXPECT_EQ(r.out, ts::read_file(golden + file)) << lang;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace

// The template filler, the plural rules and the small text helpers.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sacd/text/charset.h"
#include "velnomar/messages/messages.h"

namespace velnomar::messages {
namespace {

// Holds a plain placeholder and a selector over the same name, so one row shows both treatments of
// a value: `{count}` takes the string exactly as passed, while the selector has to parse it as a
// number first. A value such as " 1" or "-1" is therefore inserted, yet leaves
// `{count:track|tracks}` standing in the output.
const std::string kAreaTracks = "the area has {count} {count:track|tracks} - an area holds 1 to 255";

// One row of the table below. The arguments are a vector and not a map because their order and
// repeated names matter: with `n` given as "x" and then as "1", the first entry wins.
struct FillCase {
  const char* what;
  std::string tmpl;
  // May be empty; a template then comes back with its placeholders and selectors as they were.
  std::vector<MessageArg> args;
  std::string expected;
};

// expand_template is given no language, so the number of forms decides the rule. Two forms: the
// first for 1, the second for any other count, hence "21 tracks". Three forms: the ending decides,
// so 21 takes the first, 34 the second, and 11 or 111 the third. One form, four forms or a value
// that is not a plain unsigned number leave the selector untouched.
TEST(ExpandTemplate, EdgeCases) {
  // A name runs from the opening brace to the next closing one and is matched whole. In `{{x}` the
  // name is therefore `{x`, which finds "Y" and not "X". A selector splits at its first colon
  // only, so `{n:a:b|c}` has the forms `a:b` and `c`. Empty forms still count as forms: `{n:|x}`
  // has two and gives nothing for 1. Inserted values are never scanned again, so text passed in
  // cannot pull in other arguments.
  const std::vector<FillCase> cases = {
      {"count 1 takes the first form", kAreaTracks, {{"count", "1"}}, "the area has 1 track - an area holds 1 to 255"},
      {"count 0 takes the second form", kAreaTracks, {{"count", "0"}}, "the area has 0 tracks - an area holds 1 to 255"},
      {"a leading + parses and is inserted as passed", kAreaTracks, {{"count", "+2"}},
       "the area has +2 tracks - an area holds 1 to 255"},
      {"21 is plural in English", kAreaTracks, {{"count", "21"}}, "the area has 21 tracks - an area holds 1 to 255"},
      {"+1 is singular", kAreaTracks, {{"count", "+1"}}, "the area has +1 track - an area holds 1 to 255"},
      {"a leading blank leaves the selector", kAreaTracks, {{"count", " 1"}},
       "the area has  1 {count:track|tracks} - an area holds 1 to 255"},
      {"a minus sign does not parse", kAreaTracks, {{"count", "-1"}},
       "the area has -1 {count:track|tracks} - an area holds 1 to 255"},
      {"two plus signs do not parse", "{n:a|b}", {{"n", "++1"}}, "{n:a|b}"},
      {"a lone plus does not parse", "{n:a|b}", {{"n", "+"}}, "{n:a|b}"},
      {"an empty value does not parse", "{n:a|b}", {{"n", ""}}, "{n:a|b}"},
      {"a grouped number does not parse", "{n:a|b}", {{"n", "1,000"}}, "{n:a|b}"},
      {"the largest 64-bit count parses", "{n:a|b}", {{"n", "18446744073709551615"}}, "b"},
      {"one past the largest does not", "{n:a|b}", {{"n", "18446744073709551616"}}, "{n:a|b}"},
      {"leading zeros parse", "{n:a|b}", {{"n", "0001"}}, "a"},
      {"no argument leaves the selector", kAreaTracks, {}, "the area has {count} {count:track|tracks} - an area holds 1 to 255"},
      {"the first argument of a name counts", "{n:a|b} {n}", {{"n", "x"}, {"n", "1"}}, "{n:a|b} x"},
      {"unused arguments are ignored", "{a}", {{"b", "1"}, {"a", "A"}}, "A"},
      {"three forms: 1 one", "{frames:кадр|кадра|кадров}", {{"frames", "1"}}, "кадр"},
      {"three forms: 21 one", "{frames:кадр|кадра|кадров}", {{"frames", "21"}}, "кадр"},
      {"three forms: 2 few", "{frames:кадр|кадра|кадров}", {{"frames", "2"}}, "кадра"},
      {"three forms: 34 few", "{frames:кадр|кадра|кадров}", {{"frames", "34"}}, "кадра"},
      {"three forms: 0 many", "{frames:кадр|кадра|кадров}", {{"frames", "0"}}, "кадров"},
      {"three forms: 11 many", "{frames:кадр|кадра|кадров}", {{"frames", "11"}}, "кадров"},
      {"three forms: 12 many", "{frames:кадр|кадра|кадров}", {{"frames", "12"}}, "кадров"},
      {"three forms: 14 many", "{frames:кадр|кадра|кадров}", {{"frames", "14"}}, "кадров"},
      {"three forms: 111 many", "{frames:кадр|кадра|кадров}", {{"frames", "111"}}, "кадров"},
      {"three forms in English text", "{n} {n:frame|frames|framez}", {{"n", "22"}}, "22 frames"},
      {"one form stays", "{n:only}", {{"n", "1"}}, "{n:only}"},
      {"four forms stay", "{n:a|b|c|d}", {{"n", "1"}}, "{n:a|b|c|d}"},
      {"empty forms count", "[{n:|x}]", {{"n", "1"}}, "[]"},
      {"empty second form", "[{n:x|}]", {{"n", "5"}}, "[]"},
      {"a name without argument stays", "a {missing} b", {{"x", "1"}}, "a {missing} b"},
      {"an empty placeholder stays", "a {} b", {{"x", "1"}}, "a {} b"},
      {"an empty placeholder takes the empty name", "a {} b", {{"", "E"}}, "a E b"},
      {"an inserted value is not expanded again", "{a}", {{"a", "{x}"}, {"x", "X"}}, "{x}"},
      {"an inserted selector is not expanded again", "{a}", {{"a", "{n:a|b}"}, {"n", "1"}}, "{n:a|b}"},
      {"a doubled brace opens one placeholder", "{{x}", {{"x", "X"}, {"{x", "Y"}}, "Y"},
      {"doubled braces are not escapes", "{{x}}", {{"x", "X"}}, "{{x}}"},
      {"an unmatched { keeps the rest", "{a} and {b", {{"a", "A"}, {"b", "B"}}, "A and {b"},
      {"an unmatched { in the plural pass keeps the rest", "{n:a|b} {x", {{"n", "1"}, {"x", "X"}}, "a {x"},
      {"a lone } is text", "a } {b}", {{"b", "B"}}, "a } B"},
      {"no braces at all", "plain text", {{"a", "A"}}, "plain text"},
      {"empty template", "", {{"a", "A"}}, ""},
      {"selector name before the first colon", "{n:a:b|c}", {{"n", "1"}}, "a:b"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row, each
  // under its label.
  for (const FillCase& c : cases) {
    EXPECT_EQ(expand_template(c.tmpl, c.args), c.expected) << c.what;
  }
}

// The table passes a named vector; here the arguments are written as a braced list in the call,
// which must compile for both functions and give the same text.
TEST(ExpandTemplate, InitializerListAndRenderTextAgree) {
  EXPECT_EQ(expand_template("{a}-{b}", {{"a", "1"}, {"b", "2"}}), "1-2");
  EXPECT_EQ(render_text("{a}-{b}", {{"a", "1"}, {"b", "2"}}), "1-2");
}

// The result is the position of the word form: 0 for one, 1 for few, 2 for many. The last digit
// decides, except that endings 11 to 14 are always many.
TEST(Plural, RussianRule) {
  // 101 and 1001 end in 01, so only the last two digits count, however long the number is.
  for (std::uint64_t n : {1ull, 21ull, 101ull, 1001ull}) EXPECT_EQ(plural_category(Lang::Russian, n), 0) << n;
  for (std::uint64_t n : {2ull, 3ull, 4ull, 22ull, 104ull}) EXPECT_EQ(plural_category(Lang::Russian, n), 1) << n;
  // 111, 112 and 114 would be one or few by their last digit; the 11 to 14 exception has to be
  // tested before it. 0 and 25 are many by the last digit alone.
  for (std::uint64_t n : {0ull, 25ull, 111ull, 112ull, 114ull}) EXPECT_EQ(plural_category(Lang::Russian, n), 2) << n;
  // Runs without a gap through 5 to 9, the exception 11 to 14, and both round tens.
  for (std::uint64_t n = 5; n <= 20; ++n) EXPECT_EQ(plural_category(Lang::Russian, n), 2) << n;
  EXPECT_EQ(plural_category(Lang::Russian, 18446744073709551615ull), 2);  // ...615: ends in 15
}

// English uses the same numbering but skips 1, so its plural lands on the "many" form. 21 and 101
// show the difference from Russian, where both give 0.
TEST(Plural, EnglishRuleNeverFew) {
  EXPECT_EQ(plural_category(Lang::English, 1), 0);
  for (std::uint64_t n : {0ull, 2ull, 3ull, 4ull, 21ull, 22ull, 101ull}) EXPECT_EQ(plural_category(Lang::English, n), 2) << n;
}

// pick_plural turns the category into one of three message codes, taken in the order one, few,
// many. A count of 3 thus picks AudioLineFew in Russian and AudioLineMany in English.
TEST(Plural, PickPluralChoosesAmongThreeCodes) {
  const auto pick = [](Lang lang, std::uint64_t n) {
    return pick_plural(lang, n, SummaryText::AudioLineOne, SummaryText::AudioLineFew, SummaryText::AudioLineMany);
  };
  EXPECT_EQ(pick(Lang::Russian, 1), SummaryText::AudioLineOne);
  EXPECT_EQ(pick(Lang::Russian, 3), SummaryText::AudioLineFew);
  EXPECT_EQ(pick(Lang::Russian, 5), SummaryText::AudioLineMany);
  EXPECT_EQ(pick(Lang::English, 3), SummaryText::AudioLineMany);
  // The count goes in twice: as a number to choose the code, and as the text for `{n}`. Both must
  // come from the same value, since the chosen sentence already has its noun and verb inflected.
  // The tail brings its own separator, because the expected line has nothing else between "стерео"
  // and the dash.
  EXPECT_EQ(render_summary_text(Lang::Russian, pick(Lang::Russian, 3),
                                {{"n", "3"}, {"rate", "DSD64"}, {"kinds", "стерео"}, {"tail", " - ок"}}),
            "Звук: 3 файла прочитаны, DSD64, стерео - ок");
}

// The match is exact and returns an empty optional for everything else, which leaves the fallback
// to the caller.
TEST(ParseLang, OnlyExactEnAndRu) {
  EXPECT_EQ(parse_lang("en"), Lang::English);
  EXPECT_EQ(parse_lang("ru"), Lang::Russian);
  // Covers other letter case, the empty string, other languages, and a blank on either side:
  // nothing is trimmed or folded before the comparison.
  for (const char* t : {"RU", "Ru", "EN", "", "uk", "de", "ru ", " en"}) EXPECT_FALSE(parse_lang(t).has_value()) << t;
  // Callers take "no language" as English.
  EXPECT_EQ(build_text(parse_lang("RU").value_or(Lang::English), BuildText::BuildCancelled), "the build was cancelled");
}

// Digits are grouped in threes from the right, with a comma in English and a no-break space in
// Russian.
TEST(Numbers, GroupedNumberText) {
  // A no-break space keeps a number on one line when text is wrapped. It looks like a blank when
  // printed, so a plain blank in the result fails here with two texts that seem equal.
  const std::string nbsp = "\u00A0";
  struct Case {
    std::uint64_t n;
    const char* en;
    // A std::string, unlike the English column, because the rows build it by joining pieces at run
    // time.
    std::string ru;
  };
  // 999 and 1000 lie on either side of the first separator, and 100 shows that a full group of
  // three gets none in front. The last row is the largest 64-bit value: 20 digits, a leading group
  // of two and six separators.
  const std::vector<Case> cases = {
      {0, "0", "0"},
      {100, "100", "100"},
      {999, "999", "999"},
      {1000, "1,000", "1" + nbsp + "000"},
      {1234567, "1,234,567", "1" + nbsp + "234" + nbsp + "567"},
      {2295115, "2,295,115", "2" + nbsp + "295" + nbsp + "115"},
      {18446744073709551615ull, "18,446,744,073,709,551,615",
       "18" + nbsp + "446" + nbsp + "744" + nbsp + "073" + nbsp + "709" + nbsp + "551" + nbsp + "615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grouped_number_text(Lang::English, c.n), c.en);
    EXPECT_EQ(grouped_number_text(Lang::Russian, c.n), c.ru);
  }
}

TEST(Numbers, SectorsGbText) {
  // 2295104 sectors x 2048 bytes are 4,700,372,992 bytes, or 4.70 in units of 10^9. Units of 2^30
  // would give 4.38.
  EXPECT_EQ(sectors_gb_text(2295104), "4.70");
  // Eleven sectors more add only 22,528 bytes, which two decimals do not show.
  EXPECT_EQ(sectors_gb_text(2295115), "4.70");
  EXPECT_EQ(sectors_gb_text(4170944), "8.54");
  EXPECT_EQ(sectors_gb_text(0), "0.00");
  EXPECT_EQ(sectors_gb_text(488282), "1.00");  // 0.99999...: rounds up to two decimals
}

// Turns a position counted from 0 into the number people see. 254 gives 255, the highest track
// number under the limit quoted in kAreaTracks.
TEST(Numbers, OneBasedText) {
  EXPECT_EQ(one_based_text(0), "1");
  EXPECT_EQ(one_based_text(254), "255");
}

// The second argument is the number of names left out. It is appended as ", +N" unless it is 0,
// and the comma does not depend on a name standing before it: an empty list with 2 gives ", +2".
TEST(Names, NameListText) {
  const std::vector<std::string> ab = {"a", "b"};
  const std::vector<std::string> a = {"a"};
  const std::vector<std::string> none;
  EXPECT_EQ(name_list_text(ab, 3), "a, b, +3");
  EXPECT_EQ(name_list_text(ab, 0), "a, b");
  EXPECT_EQ(name_list_text(a, 0), "a");
  EXPECT_EQ(name_list_text(none, 2), ", +2");
  EXPECT_EQ(name_list_text(none, 0), "");
}

// The names of standards are the same in both languages; only the words around them are
// translated, as in "with ESC" and "code 200".
TEST(Names, CharsetDisplayName) {
  using sacd::CharacterSet;
  using sacd::CharsetKind;
  struct Case {
    CharacterSet cs;
    const char* en;
    const char* ru;
  };
  // A reserved set keeps its numeric code, and that code is what is shown, 0 included.
  const std::vector<Case> cases = {
      {CharacterSet::named(CharsetKind::Iso646), "ISO 646 IRV", "ISO 646 IRV"},
      {CharacterSet::named(CharsetKind::Iso8859_1), "ISO 8859-1", "ISO 8859-1"},
      {CharacterSet::named(CharsetKind::RisShiftJis), "RIS 506", "RIS 506"},
      {CharacterSet::named(CharsetKind::KscKorean), "KSC 5601-1989", "KSC 5601-1989"},
      {CharacterSet::named(CharsetKind::GbChinese), "GB 2312-80", "GB 2312-80"},
      {CharacterSet::named(CharsetKind::Big5), "Big5", "Big5"},
      {CharacterSet::named(CharsetKind::Iso8859_1Esc), "ISO 8859-1 with ESC", "ISO 8859-1 с ESC"},
      {CharacterSet::reserved(0), "code 0", "код 0"},
      {CharacterSet::reserved(200), "code 200", "код 200"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(charset_display_name(Lang::English, c.cs), c.en);
    EXPECT_EQ(charset_display_name(Lang::Russian, c.cs), c.ru);
  }
}

// Follows an error through three steps: io_reason_kind sorts it into a class, io_reason_text_code
// maps the class to a message code, and io_reason_text gives the words. The checks after the table
// show which fields of IoError take precedence over errno, and where a failed write is worded
// differently from a failed read.
TEST(IoReasons, KindCodeAndText) {
  // Every errno the messages tell apart, with its class, its code and both texts.
  struct Case {
    int err;
    // Set for a file that ends too early. No errno belongs to that, so the row has err 0 and its
    // class comes from this flag alone.
    bool eof;
    IoReason kind;
    int code;
    std::string_view en;
    std::string_view ru;
  };
  // Several errno values share a class: EACCES with EPERM, ENOSPC with EDQUOT. EIO stands for the
  // errors without a class of their own. The codes are written as plain numbers, so renumbering a
  // message fails here; the ENOTDIR row takes its number from the enum and does not pin it.
  const Case cases[] = {
      {0, true, IoReason::Truncated, 15, "the file is truncated", "файл обрезан"},
      {ENOENT, false, IoReason::NotFound, 13, "file not found", "файл не найден"},
      {EACCES, false, IoReason::PermissionDenied, 14, "permission denied", "нет доступа к файлу"},
      {EPERM, false, IoReason::PermissionDenied, 14, "permission denied", "нет доступа к файлу"},
      {EIO, false, IoReason::Other, 16, "the file could not be read", "файл не прочитался"},
      {ENOSPC, false, IoReason::NoSpace, 40, "no space left on the disk", "на диске не осталось места"},
      {EDQUOT, false, IoReason::NoSpace, 40, "no space left on the disk", "на диске не осталось места"},
      {EROFS, false, IoReason::ReadOnly, 41, "the disk or folder is read-only", "диск или папка доступны только для чтения"},
      {ENAMETOOLONG, false, IoReason::NameTooLong, 44, "the name is too long", "имя слишком длинное"},
      {ELOOP, false, IoReason::LinkLoop, 45, "the links lead in a circle (too many levels of symbolic links)",
       "ссылки ведут по кругу (слишком много уровней символических ссылок)"},
      {ENOTDIR, false, IoReason::NotAFolder, static_cast<int>(AudioReadText::NotAFolderOnTheWay),
       "a folder on the way is not a folder", "одна из папок на пути - не папка"},
      {EILSEQ, false, IoReason::NameRefused, 54,
       "the drive does not take this name - FAT and exFAT drives refuse < > : \" \\ | ? * and control characters in "
       "a name, and some take nothing but English letters, digits and plain signs",
       "диск не принимает такое имя - диски FAT и exFAT не принимают в имени < > : \" \\ | ? * и управляющие символы, "
       "а некоторые - ничего, кроме английских букв, цифр и простых знаков"},
  };
  for (const Case& c : cases) {
    // Four checks share a row, so the trace names the row in whichever of them fails.
    SCOPED_TRACE(c.en);
    sacd::IoError e;
    e.err = c.err;
    e.eof = c.eof;
    EXPECT_EQ(io_reason_kind(e), c.kind);
    EXPECT_EQ(static_cast<int>(io_reason_text_code(c.kind)), c.code);
    EXPECT_EQ(io_reason_text(Lang::English, e), c.en);
    EXPECT_EQ(io_reason_text(Lang::Russian, e), c.ru);
  }
  // A write that failed for a reason that names no side says it was the write.
  sacd::IoError other;
  other.err = EIO;
  // The general text for EIO, "the file could not be read", would be wrong for a write, so this
  // class gets other words. A specific reason such as ENAMETOOLONG fits both directions and keeps
  // its text.
  EXPECT_EQ(io_reason_write_text(Lang::English, other), "the write to the disk failed");
  sacd::IoError too_long;
  too_long.err = ENAMETOOLONG;
  EXPECT_EQ(io_reason_write_text(Lang::English, too_long), "the name is too long");
  // A name the drive refuses says so, whatever the driver's errno; a write of
  // it as well.
  sacd::IoError refused;
  // ENOENT alone is NotFound, as in the table, so this value proves that the flag is looked at
  // before errno.
  refused.err = ENOENT;
  refused.name_refused = true;
  EXPECT_EQ(io_reason_kind(refused), IoReason::NameRefused);
  EXPECT_TRUE(io_reason_write_text(Lang::English, refused).starts_with("the drive does not take this name - "));
  // A temporary whose place was taken says so, whatever the errno.
  sacd::IoError taken;
  // ELOOP alone is LinkLoop; the flag has to win here too, or the message would blame a circle of
  // links.
  taken.err = ELOOP;
  taken.temporary_taken = true;
  EXPECT_EQ(io_reason_kind(taken), IoReason::TemporaryTaken);
  EXPECT_EQ(io_reason_text_code(IoReason::TemporaryTaken), AudioReadText::TemporaryPlaceTaken);
  EXPECT_EQ(io_reason_write_text(Lang::English, taken),
            "the place of the temporary file is taken (something else was put under its name)");
  EXPECT_EQ(io_reason_write_text(Lang::Russian, taken), "место временного файла занято (под его именем оказалось что-то другое)");
  sacd::IoError denied;
  denied.err = EACCES;
  // The reason texts are clauses without a capital or a full stop, so that they can stand after a
  // colon as the `{cause}` of a longer message.
  EXPECT_EQ(render_desktop_text(Lang::Russian, DesktopText::FolderUnreadable,
                                {{"path", "/x"}, {"cause", std::string(io_reason_text(Lang::Russian, denied))}}),
            "не удалось прочитать папку /x: нет доступа к файлу");
}

// The cause of a failed write names the folder that refused, where the
// writer found one, shown safely; without one it is the plain cause.
TEST(IoReasons, AWriteCauseNamesTheFolderThatRefused) {
  struct Case {
    int err;
    std::string place;
    std::string_view en, ru;
  };
  // Only ENOTDIR, EACCES and EPERM make use of the folder; the EIO row has one and still gives the
  // plain write text. Control characters in the folder's name come out as visible marks, a line
  // feed as [U+000A], so a name cannot break the message into two lines.
  const Case cases[] = {
      {ENOTDIR, "/d/afile", "/d/afile is not a folder", "/d/afile - не папка"},
      {ENOTDIR, "", "a folder on the way is not a folder", "одна из папок на пути - не папка"},
      {EACCES, "/d/locked", "permission denied by the folder /d/locked", "нет доступа к папке /d/locked"},
      {EPERM, "/d/sticky", "permission denied by the folder /d/sticky", "нет доступа к папке /d/sticky"},
      {EACCES, "", "permission denied", "нет доступа к файлу"},
      {EACCES, "/d/new\nline\x1b", "permission denied by the folder /d/new[U+000A]line[ESC]",
       "нет доступа к папке /d/new[U+000A]line[ESC]"},
      {EIO, "/d/ignored", "the write to the disk failed", "запись на диск не удалась"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    // The path given here, /d/x, appears in none of the expected texts: the cause names only the
    // folder in `place`.
    sacd::IoError e{c.err, false, sacd::IoOp::Open, "/d/x"};
    e.place = c.place;
    EXPECT_EQ(io_write_cause(Lang::English, e), c.en);
    EXPECT_EQ(io_write_cause(Lang::Russian, e), c.ru);
  }
}

// Builds one message out of another twice over: the sector text goes into the internal-check text,
// and that goes whole into the area message. Each level must insert its argument unchanged.
TEST(Renderers, InternalCheckNestsIntoAreaEncoding) {
  const std::string what = render_build_text(Lang::English, BuildText::SectorSizeWrong, {{"got", "2047"}});
  EXPECT_EQ(what, "an audio sector came out 2047 bytes instead of 2048");
  const std::string detail = internal_check_text(Lang::English, what);
  EXPECT_EQ(detail,
            "an internal check of the program fired while the audio was being processed (an audio sector came out "
            "2047 bytes instead of 2048). The build result was not saved. Please write to the author of the program "
            "and attach the text of this message and the project file.");
  EXPECT_EQ(render_build_text(Lang::English, BuildText::AreaEncodeFailed, {{"detail", detail}}),
            "the area could not be encoded - " + detail);
  // The byte count is passed as text, yet the noun follows it: "2" gives "2 байта", so the
  // template selects a form by `got`.
  EXPECT_EQ(render_build_text(Lang::Russian, BuildText::SectorSizeWrong, {{"got", "2"}}),
            "звуковой сектор вышел размером 2 байта вместо 2048");
}

TEST(Renderers, DesktopAndProjectFileTexts) {
  // This call takes one argument instead of a list. The argument is itself a rendered message,
  // already complete with its line and column.
  EXPECT_EQ(render_desktop_text_1(Lang::English, DesktopText::ProjectFileInvalid,
                                  {"cause", render_build_text(Lang::English, BuildText::ProjectFileEof,
                                                              {{"line", "3"}, {"column", "9"}})}),
            "the project file is not valid: the project file is damaged - it breaks off at line 3, column 9");
  EXPECT_EQ(localized_message(Lang::Russian, DesktopText::EditedMasterBadMarkers, {{"count", "2"}}),
            "в сведённом мастере 2 метки, которые не попадают на границу кадра Super Audio CD или имеют "
            "неподдерживаемый вид. Собрать диск по такому мастеру нельзя: потерянная метка дала бы неверные границы "
            "треков. Сохраните мастер заново с правильными метками и повторите.");
  // The first 80 bytes end right after "boundary or". They contain the part that changes with the
  // count, "1 marker that is", without repeating the long remainder.
  EXPECT_EQ(localized_message(Lang::English, DesktopText::EditedMasterBadMarkers, {{"count", "1"}}).substr(0, 80),
            "the Edited Master has 1 marker that is not on a Super Audio CD frame boundary or");
}

}  // namespace
}  // namespace velnomar::messages

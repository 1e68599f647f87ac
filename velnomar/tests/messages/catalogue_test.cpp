// Catalogue integrity: sizes, the English texts against the checked-in list,
// the same placeholders in both languages, plural forms, and templates that
// fill completely.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "velnomar/messages/messages.h"

namespace velnomar::messages {
namespace {

// The loops below walk this list, so a catalogue that is not entered here goes unchecked. A new
// one also needs its size in SizesAndNames, where at() throws for a missing entry.
constexpr Catalogue kAll[] = {Catalogue::BuildTexts, Catalogue::AudioReadTexts, Catalogue::FieldLabels,
                              Catalogue::DesktopTexts, Catalogue::SummaryTexts, Catalogue::ChannelTexts};

// One "{...}" of a template. A plain "{name}" has no forms; a selector such as "{n:track|tracks}"
// has the name n and two forms. The positions are byte offsets into the scanned text and mean
// nothing for another string.
struct Placeholder {
  std::string name;
  bool selector = false;
  std::size_t forms = 0;
  std::size_t open = 0, close = 0;  // where its "{" and "}" stand
};

// Placeholders found the way the filler finds them: the first "{", then the
// first "}" after it; a selector's name is the text before the first ":".
std::vector<Placeholder> placeholders(std::string_view t) {
  std::vector<Placeholder> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = t.find('{', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = t.find('}', open + 1);
    // A "{" that is never closed ends the scan and counts as ordinary text.
    if (close == std::string_view::npos) break;
    const std::string_view inner = t.substr(open + 1, close - open - 1);
    const std::size_t colon = inner.find(':');
    Placeholder p;
    p.open = open;
    p.close = close;
    if (colon == std::string_view::npos) {
      p.name = std::string(inner);
    } else {
      p.name = std::string(inner.substr(0, colon));
      p.selector = true;
      p.forms = 1;
      // Forms are one more than the bars between them: "track|tracks" has one bar, so two forms.
      for (char c : inner.substr(colon + 1)) p.forms += (c == '|');
    }
    out.push_back(p);
    // The search goes on behind the closing brace, so a "{" within a placeholder does not start
    // another one.
    pos = close + 1;
  }
  return out;
}

// A set, because a template may use a name twice, as a number and as a selector, and because
// translations may put the names in another order.
std::set<std::string> arg_names(std::string_view t) {
  std::set<std::string> names;
  for (const Placeholder& p : placeholders(t)) names.insert(p.name);
  return names;
}

// Brings a text into the one-line form of the golden list. Backslashes are doubled as well, so
// that a line feed in the text (written as \n) stays distinct from a backslash followed by an n.
std::string escape_line(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(Catalogues, SizesAndNames) {
  // The sizes are written out on purpose: adding or removing an entry fails here until the number
  // is changed too.
  const std::map<Catalogue, std::size_t> sizes = {{Catalogue::BuildTexts, 120}, {Catalogue::AudioReadTexts, 55},
                                                  {Catalogue::FieldLabels, 49}, {Catalogue::DesktopTexts, 42},
                                                  {Catalogue::SummaryTexts, 226}, {Catalogue::ChannelTexts, 103}};
  for (const Catalogue c : kAll) {
    EXPECT_EQ(catalogue_size(c), sizes.at(c)) << catalogue_name(c);
    // A catalogue's name must parse back to the same catalogue.
    EXPECT_EQ(parse_catalogue(catalogue_name(c)), c);
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      for (std::size_t code = 0; code < catalogue_size(c); ++code) {
        EXPECT_NE(catalogue_text(c, lang, code), kUnknownMessageText) << catalogue_name(c) << " " << code;
        EXPECT_FALSE(catalogue_text(c, lang, code).empty()) << catalogue_name(c) << " " << code;
      }
      // Codes start at 0, so the size itself is the first code without a text. The fallback is the
      // same in both languages.
      EXPECT_EQ(catalogue_text(c, lang, catalogue_size(c)), kUnknownMessageText);
      // 255 lies past the end of each catalogue, the largest having 226 entries.
      EXPECT_EQ(catalogue_text(c, lang, 255), kUnknownMessageText);
    }
  }
  // The lower-case spelling is not accepted as a name.
  EXPECT_FALSE(parse_catalogue("build_texts").has_value());
}

// The first code past each catalogue (and one far past) gives the fallback.
TEST(Catalogues, UnknownCodeGivesFallbackText) {
  // The casts make enum values that name no entry, which is how a stray code reaches these typed
  // lookups.
  EXPECT_EQ(build_text(Lang::English, static_cast<BuildText>(kBuildTextCount)), kUnknownMessageText);
  EXPECT_EQ(audio_read_text(Lang::Russian, static_cast<AudioReadText>(200)), kUnknownMessageText);
  EXPECT_EQ(field_label(Lang::English, static_cast<FieldLabel>(kFieldLabelCount)), kUnknownMessageText);
  EXPECT_EQ(desktop_text(Lang::Russian, static_cast<DesktopText>(kDesktopTextCount)), kUnknownMessageText);
  EXPECT_EQ(summary_text(Lang::English, static_cast<SummaryText>(kSummaryTextCount)), kUnknownMessageText);
  EXPECT_EQ(channel_text(Lang::Russian, static_cast<ChannelText>(kChannelTextCount)), kUnknownMessageText);
}

TEST(Catalogues, EnglishMatchesGoldenList) {
  const std::string path = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/messages/golden/english.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;
  std::map<std::string, std::string> golden;
  std::string line;
  while (std::getline(in, line)) {
    // A line reads "NAME CODE text". The second space ends the key, and any later spaces belong to
    // the text.
    const std::size_t a = line.find(' ');
    const std::size_t b = line.find(' ', a + 1);
    // This also catches a line without any space: a is then npos, a + 1 wraps to 0, and the second
    // search finds nothing either.
    ASSERT_NE(b, std::string::npos) << line;
    golden[line.substr(0, b)] = line.substr(b + 1);
  }
  std::size_t total = 0;
  for (const Catalogue c : kAll) {
    for (std::size_t code = 0; code < catalogue_size(c); ++code) {
      const std::string key = std::string(catalogue_name(c)) + " " + std::to_string(code);
      // Must come before golden[key], which would add an empty entry for a missing key and so
      // distort the size compared at the end.
      ASSERT_TRUE(golden.contains(key)) << key;
      EXPECT_EQ(escape_line(catalogue_text(c, Lang::English, code)), golden[key]) << key;
      ++total;
    }
  }
  // The loop proves that each entry is in the list; equal counts prove that the list holds nothing
  // beyond the entries.
  EXPECT_EQ(golden.size(), total);
}

TEST(Catalogues, SamePlaceholderNamesInBothLanguages) {
  for (const Catalogue c : kAll) {
    for (std::size_t code = 0; code < catalogue_size(c); ++code) {
      EXPECT_EQ(arg_names(catalogue_text(c, Lang::English, code)), arg_names(catalogue_text(c, Lang::Russian, code)))
          << catalogue_name(c) << " " << code;
    }
  }
}

// The names whose values a template shows as they are (not only through a selector).
std::set<std::string> shown_names(std::string_view t) {
  // "{n} {n:track|tracks}" gives n, while "{n:track|tracks} {list}" gives only list, as n merely
  // picks the form there.
  std::set<std::string> names;
  for (const Placeholder& p : placeholders(t)) {
    if (!p.selector) names.insert(p.name);
  }
  return names;
}

// The selectors of a Russian template that label the list standing right
// after them ("{n:трек|треки} {list}") without the count itself being shown,
// each as the text of the selector alone.
std::vector<std::string> russian_list_labels(std::string_view t) {
  const std::set<std::string> shown = shown_names(t);
  std::vector<std::string> out;
  for (const Placeholder& p : placeholders(t)) {
    // The text after the selector must go on with a space and another placeholder; in
    // "{n:трек|треки}: {list}" the colon rules it out. A closing brace at the very end is fine,
    // since substr accepts a start equal to the length and gives an empty rest.
    if (p.selector && !shown.contains(p.name) && t.substr(p.close + 1).starts_with(" {")) {
      // Both braces are kept, so the piece is a template of its own that expand_template can fill.
      out.emplace_back(t.substr(p.open, p.close - p.open + 1));
    }
  }
  return out;
}

// English selectors choose between one and more; a Russian selector beside
// its number follows the Russian counting rule (three forms), while a label
// over a list, whose count is not shown, takes the plural for any list of two
// or more items: "треки 1, 2, …, 21", never "трек 1, 2, …, 21".
TEST(Catalogues, SelectorsHaveTwoEnglishAndThreeRussianForms) {
  std::size_t english_selectors = 0;
  std::size_t russian_selectors = 0;
  std::size_t russian_labels = 0;
  for (const Catalogue c : kAll) {
    for (std::size_t code = 0; code < catalogue_size(c); ++code) {
      for (const Placeholder& p : placeholders(catalogue_text(c, Lang::English, code))) {
        if (!p.selector) continue;
        ++english_selectors;
        EXPECT_EQ(p.forms, 2u) << catalogue_name(c) << " " << code << " " << p.name;
      }
      const std::string_view ru = catalogue_text(c, Lang::Russian, code);
      // Taken over the whole template: the number may stand anywhere in it, not just beside the
      // selector, to call for three forms.
      const std::set<std::string> names_shown = shown_names(ru);
      for (const Placeholder& p : placeholders(ru)) {
        if (!p.selector) continue;
        ++russian_selectors;
        if (names_shown.contains(p.name)) {
          EXPECT_EQ(p.forms, 3u) << catalogue_name(c) << " " << code << " " << p.name;
        } else {
          // Without a visible number two forms are enough, but three are allowed as long as the
          // label check below holds.
          EXPECT_TRUE(p.forms == 2u || p.forms == 3u) << catalogue_name(c) << " " << code << " " << p.name;
        }
      }
      for (const std::string& label : russian_list_labels(ru)) {
        ++russian_labels;
        // For "{n:трек|треки}" the colon is at 2, so one character from position 1 is taken: "n".
        const std::string name = label.substr(1, label.find(':') - 1);
        const auto form = [&](const char* n) { return expand_template(label, {{name, n}}); };
        EXPECT_NE(form("1"), form("2")) << catalogue_name(c) << " " << code << " " << label;
        // By the counting rule 21 and 101 would take the singular and 5 and 25 the third form.
        // Over a list they must all read like 2, so a label with three forms has to repeat the
        // plural.
        for (const char* n : {"5", "21", "22", "25", "101"}) {
          EXPECT_EQ(form(n), form("2")) << catalogue_name(c) << " " << code << " " << label << " for " << n;
        }
      }
    }
  }
  // With no labels found the checks above would never run, and the test would pass without having
  // tested anything.
  EXPECT_GT(russian_labels, 0u) << "no label over a list was found to check";
  // Guards against a table that lost its selectors altogether.
  EXPECT_GT(english_selectors, 30u);
  EXPECT_GT(russian_selectors, 10u);
}

TEST(Catalogues, EveryTemplateFillsCompletely) {
  for (const Catalogue c : kAll) {
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      for (std::size_t code = 0; code < catalogue_size(c); ++code) {
        const std::string_view t = catalogue_text(c, lang, code);
        // In Russian 1, 3 and 7 call for the three different forms, so each form of a selector
        // gets filled once. The same value goes to each name, whether or not it is a count.
        for (const char* value : {"1", "3", "7"}) {
          std::vector<MessageArg> args;
          for (const std::string& name : arg_names(t)) args.push_back({name, value});
          const std::string filled = expand_template(t, args);
          // The filled text is scanned like a template: a "{...}" still found there is a
          // placeholder that was left unfilled.
          EXPECT_TRUE(placeholders(filled).empty())
              << catalogue_name(c) << " " << code << (lang == Lang::Russian ? " ru" : " en") << ": " << filled;
        }
      }
    }
  }
}

TEST(Catalogues, RussianTextsThatTheFrontEndsQuote) {
  // Other parts of the system quote these Russian texts word for word (the
  // project file, the plant-folder export, the authoring run); they are not
  // free translations.
  struct Row {
    // A row is tied to its entry by number, so inserting a text ahead of it in the catalogue
    // shifts the codes and breaks the match.
    Catalogue catalogue;
    std::size_t code;
    std::string_view ru;
  };
  const Row rows[] = {
      // The project file's unknown-key text, quoted by the project file code.
      {Catalogue::BuildTexts, 73,
       "в строке {line}, столбце {column} стоит поле «{name}», какого в проекте не бывает - проверьте, нет ли в "
       "имени опечатки"},
      {Catalogue::BuildTexts, 76,
       "папка вывода {dir} уже существует - выберите другую, или подтвердите замену"},
      {Catalogue::BuildTexts, 77,
       "не удалось проверить, существует ли папка вывода {dir}: {cause} - ничего не записано"},
      {Catalogue::BuildTexts, 78,
       "исходный образ {image} лежит внутри папки вывода {dir} - замена этой папки удалила бы образ, из которого идёт выгрузка. Выберите папку, в которой образа нет"},
      {Catalogue::BuildTexts, 79,
       "в папке {dir} лежат файлы, которых программа туда не записывала ({names}), - уберите их, или выберите пустую папку. Заменить можно только папку с мастером, который раньше записала эта программа."},
      {Catalogue::BuildTexts, 80,
       "пока писался мастер, в папке вывода {dir} появились файлы, которые эта выгрузка не создавала ({names}). Ничего не удалено, готовый мастер сохранён в {tmp} - очистите папку и перенесите его туда вручную; пересобирать ничего не нужно"},
      {Catalogue::BuildTexts, 81,
       "папку вывода {dir} не удалось прочитать: {cause} - нечитаемая папка никогда не считается пустой"},
      {Catalogue::BuildTexts, 82,
       "в {tmp} лежит готовый мастер от прерванного прогона - перенесите, или переименуйте его в {dir} вручную либо удалите осознанно, затем повторите"},
      {Catalogue::BuildTexts, 83,
       "только что собранный образ не удалось перечитать, чтобы найти его звуковые области, поэтому мастер не записан"},
      {Catalogue::BuildTexts, 84,
       "в образе нет читаемой звуковой области - гадать, в каких секторах звук, программа не станет"},
      {Catalogue::BuildTexts, 85,
       "метку тома образа прочитать не удалось, а паспорт мастера с неверной меткой недопустим"},
      {Catalogue::BuildTexts, 86,
       "метка тома образа пуста, а паспорт мастера без метки недопустим"},
      {Catalogue::BuildTexts, 87,
       "не удалось создать временную папку {tmp}: {cause} - ничего не записано"},
      {Catalogue::BuildTexts, 88,
       "не удалось записать образ мастера - {path}: {cause}; ничего не осталось"},
      {Catalogue::BuildTexts, 89,
       "на диске больше секторов, чем может адресовать паспорт мастера"},
      {Catalogue::BuildTexts, 90,
       "паспорт мастера {path} записать не удалось: {cause} - папка не завершена"},
      {Catalogue::BuildTexts, 91,
       "мастер собран полностью, но переместить его на место не удалось ({cause}). Он СОХРАНЁН в {tmp} - перенесите, или переименуйте его в {dir} вручную; пересобирать ничего не нужно"},
      {Catalogue::DesktopTexts, 16,
       "Ответьте на вопрос «Что сделать со звуком этого канала» - он на шаге «Аудио», под таблицей каналов этого трека."},
  };
  for (const Row& r : rows) {
    // Templates are compared unfilled and byte for byte, so the names in braces, the dashes and
    // the quotation marks count as much as the words.
    EXPECT_EQ(catalogue_text(r.catalogue, Lang::Russian, r.code), r.ru) << catalogue_name(r.catalogue) << " " << r.code;
  }
}

bool has_cyrillic(std::string_view t) {
  // Cyrillic letters U+0400..U+04FF are encoded with lead bytes D0..D3.
  for (char c : t) {
    // Plain char may be signed; 0xD0 would then be negative and the range test below could never
    // hold.
    const auto ch = static_cast<unsigned char>(c);
    // "т" (U+0442) is D1 82, so its first byte matches. Continuation bytes lie in 80..BF and
    // cannot be mistaken for a lead byte.
    if (ch >= 0xD0 && ch <= 0xD3) return true;
  }
  return false;
}

TEST(Catalogues, RussianIsTranslatedExceptTechnicalNames) {
  // Entries made only of command lines, option names and product names read
  // the same in both languages.
  const std::set<std::pair<Catalogue, std::size_t>> same = {
      {Catalogue::DesktopTexts, 29},  {Catalogue::SummaryTexts, 2},   {Catalogue::SummaryTexts, 3},
      {Catalogue::SummaryTexts, 4},   {Catalogue::SummaryTexts, 8},   {Catalogue::SummaryTexts, 16},
      {Catalogue::SummaryTexts, 24},  {Catalogue::SummaryTexts, 26},  {Catalogue::SummaryTexts, 28},
      {Catalogue::SummaryTexts, 30},  {Catalogue::SummaryTexts, 32},  {Catalogue::SummaryTexts, 54},
      {Catalogue::SummaryTexts, 56},  {Catalogue::SummaryTexts, 79},  {Catalogue::SummaryTexts, 103},
      {Catalogue::SummaryTexts, 168}, {Catalogue::ChannelTexts, 11},  {Catalogue::ChannelTexts, 49},
      {Catalogue::ChannelTexts, 71},  {Catalogue::ChannelTexts, 72},  {Catalogue::ChannelTexts, 73},
      {Catalogue::ChannelTexts, 75},  {Catalogue::ChannelTexts, 76},
  };
  for (const Catalogue c : kAll) {
    for (std::size_t code = 0; code < catalogue_size(c); ++code) {
      const std::string_view en = catalogue_text(c, Lang::English, code);
      const std::string_view ru = catalogue_text(c, Lang::Russian, code);
      // The list binds in both directions: a listed entry must be identical in both languages, so
      // translating one means taking it off the list.
      if (same.contains({c, code})) {
        EXPECT_EQ(en, ru) << catalogue_name(c) << " " << code;
      } else {
        EXPECT_NE(en, ru) << catalogue_name(c) << " " << code;
        // Being different is not enough, as a reworded English text would pass that; the Russian
        // one must hold at least one Cyrillic letter.
        EXPECT_TRUE(has_cyrillic(ru)) << catalogue_name(c) << " " << code << ": " << ru;
      }
    }
  }
}

}  // namespace
}  // namespace velnomar::messages

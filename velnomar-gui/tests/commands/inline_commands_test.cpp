// The small inline commands through desktop-call: refusals, the size report,
// unencodable characters, the identity and language records, live field
// checks and the cancel flags.
#include <gtest/gtest.h>

#include "../../../velnomar/tests/project/validate_fixture.h"
#include "desktop_call_support.h"
#include "sacd/desktop/identity.h"
#include "velnomar/gui/commands.h"

namespace velnomar::gui {
namespace {

namespace fx = project::fixture;

// Runs commands that need no dialog through the devtool and compares their exit codes and JSON
// answers with literal text. Most tests hand a table of rows to one helper, which makes a private
// account and calls the commands in turn; tests that need argument files, odd command lines or
// partial matches call the account directly. Refusals are answers too: they come on stdout as a
// JSON string with exit code 2. Some expected values are taken from the linked program code, so
// the test and the devtool must come from the same build.
struct CallCase {
  const char* command;
  std::string args;
  int exit_code;
  std::string out;
};

// All rows of a table share one account, so anything a command stored would be seen by the rows
// after it. The trace names the failing row, and the expectations do not stop the loop.
void expect_calls(const std::vector<CallCase>& cases) {
  test::DesktopAccount account;
  for (const CallCase& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    const auto r = account.call(c.command, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(DesktopCall, RefusalsExitWithTwo) {
  // A JSON array in place of an object is refused at the first argument, `sizeBytes`. An unknown
  // project field is reported under the argument that holds it, `project`.
  expect_calls({
      {"Probe_audio", "{}", 2, R"("Command Probe_audio not found")"},
      {"image_size_report", R"({"sizeBytes":1})", 2,
       R"("invalid args `lang` for command `image_size_report`: command image_size_report missing required key lang")"},
      {"image_size_report", "[]", 2,
       R"("invalid args `sizeBytes` for command `image_size_report`: command image_size_report expected a value for key sizeBytes but the IPC call used a bytes payload")"},
      {"image_size_report", R"({"sizeBytes":-1,"lang":"en"})", 2,
       R"("invalid args `sizeBytes` for command `image_size_report`: invalid value: integer `-1`, expected u64")"},
      {"validate_fields", R"({"project":{"bogus":1},"lang":"en"})", 2,
       R"("invalid args `project` for command `validate_fields`: unknown field `bogus`, expected one of `specVersion`, `fileSystem`, `copyManagement`, `set`, `textChannels`, `masterText`, `masterChannelOrder`, `albumCatalog`, `discCatalog`, `date`, `albumGenres`, `discGenres`, `discWebLink`, `areas`, `extensionArea`, `supplementaryData`")"},
  });
}

TEST(DesktopCall, WrongCommandLinesPrintTheUsage) {
  test::DesktopAccount account;
  // In turn: no command, an option without its value, an unknown option, a word too many, and
  // another option without its value.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"--dialog-answers"}, {"--bogus", "backend_info"}, {"backend_info", "{}", "extra"},
           {"--update-server"}}) {
    const auto r = account.call(words);
    EXPECT_EQ(r.exit_code, 2);
    // Exit code 2 is shared with refused commands. What marks a wrong command line is the usage
    // text on stderr with nothing on stdout.
    EXPECT_NE(r.err.find("usage: velnomar-devtool desktop-call"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(DesktopCall, ArgumentsFromAFile) {
  test::DesktopAccount account;
  velnomar::testsupport::write_file(account.file("args.json"), R"({"sizeBytes":2048,"lang":"en"})");
  // A leading @ makes the devtool read the arguments from the named file instead of taking the
  // word itself as JSON.
  const auto r = account.call("image_size_report", "@" + account.file("args.json"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // 2048 bytes are exactly one sector, which also covers the singular "1 sector". The match stops
  // after the first line, as the full report is compared in the next test.
  EXPECT_TRUE(r.out.starts_with(R"({"lines":["Size: 0.0 MB - 1 sector, 2,048 bytes.",)")) << r.out;
}

TEST(DesktopCall, ImageSizeReport) {
  const std::string fit_en =
      "If the image is to be burned to a disc, check that it fits: a single-layer disc holds about 2,295,115 "
      "sectors (4.70 GB), a dual-layer one about 4,170,944 (8.54 GB).";
  const std::string big_en =
      "The image is larger than a dual-layer disc holds (about 4,170,944 sectors, 8.54 GB) - it may not fit on a "
      "disc. The image itself works.";
  // Russian text groups digits with a no-break space (U+00A0), written as an escape because it
  // looks like a plain blank in an editor.
  const std::string fit_ru =
      "Если образ нужно записать на диск, проверьте, что он поместится: однослойный диск вмещает около "
      "2\u00A0295\u00A0115 секторов (4.70 ГБ), двухслойный - около 4\u00A0170\u00A0944 (8.54 ГБ).";
  // Builds the expected answer from its texts; an empty `big` stands for "tooBig":null. The
  // strings are quoted by json_string, so characters needing an escape are handled without
  // spelling them out here.
  auto dto = [](const std::string& line1, const std::string& fit, const std::string& big) {
    return R"({"lines":[)" + json_string(line1).text + "," + json_string(fit).text + R"(],"tooBig":)" +
           (big.empty() ? "null" : json_string(big).text) + "}";
  };
  // Sectors round up: 999,999,999 / 2048 is just under 488,281.25 and counts as 488,282. Below
  // 1,000,000,000 bytes the size is in MB, so that value reads 1000.0 MB and one byte more reads
  // 1.0 GB. 8,542,093,312 bytes are exactly 4,170,944 sectors and still fit; the next byte starts
  // sector 4,170,945 and sets tooBig.
  expect_calls({
      {"image_size_report", R"({"sizeBytes":999999999,"lang":"en"})", 0,
       dto("Size: 1000.0 MB - 488,282 sectors, 999,999,999 bytes.", fit_en, "")},
      {"image_size_report", R"({"sizeBytes":1000000000,"lang":"en"})", 0,
       dto("Size: 1.0 GB - 488,282 sectors, 1,000,000,000 bytes.", fit_en, "")},
      {"image_size_report", R"({"sizeBytes":0,"lang":"en"})", 0, dto("Size: 0.0 MB - 0 sectors, 0 bytes.", fit_en, "")},
      {"image_size_report", R"({"sizeBytes":8542093312,"lang":"en"})", 0,
       dto("Size: 8.5 GB - 4,170,944 sectors, 8,542,093,312 bytes.", fit_en, "")},
      {"image_size_report", R"({"sizeBytes":8542093313,"lang":"EN"})", 0,
       dto("Size: 8.5 GB - 4,170,945 sectors, 8,542,093,313 bytes.", fit_en, big_en)},
      {"image_size_report", R"({"sizeBytes":999999999,"lang":"ru"})", 0,
       dto("Размер: 1000.0 МБ - 488\u00A0282 сектора, 999\u00A0999\u00A0999 байт.", fit_ru, "")},
      {"image_size_report", R"({"sizeBytes":4096,"lang":"ru"})", 0,
       dto("Размер: 0.0 МБ - 2 сектора, 4\u00A0096 байт.", fit_ru, "")},
  });
}

TEST(DesktopCall, UnencodableCharacters) {
  // The answer has one list per text, in the order given. A character is listed once, where it
  // first occurs, so the repeated П adds nothing. A character set name that is not known, such as
  // the lower-case "iso8859_1" or an empty one, gives empty lists rather than a refusal.
  expect_calls({
      {"unencodable_chars", R"({"texts":["Ünïcode ÿ","Привет ПП","ok"],"charSet":"Iso8859_1"})", 0,
       R"([[],["П","р","и","в","е","т"],[]])"},
      {"unencodable_chars", R"({"texts":["é"],"charSet":"Iso646"})", 0, R"([["é"]])"},
      {"unencodable_chars", R"({"texts":["a\u001bb"],"charSet":"Iso8859_1Esc"})", 0, R"([["\u001b"]])"},
      {"unencodable_chars", R"({"texts":["Привет","x"],"charSet":"iso8859_1"})", 0, R"([[],[]])"},
      {"unencodable_chars", R"({"texts":["Привет"],"charSet":""})", 0, R"([[]])"},
      {"unencodable_chars", R"({"texts":[],"charSet":"Big5"})", 0, R"([])"},
  });
}

// The page's About text names the author of the program's identity in both
// languages.
TEST(DesktopCall, TheAboutTextNamesTheIdentitysAuthor) {
  const std::string texts = velnomar::testsupport::read_file(std::string(VELNOMAR_SOURCE_DIR) + "/gui-src/i18n.js");
  const std::string author(sacd::desktop::kAppAuthor);
  // The key is the same in both languages, so the label before the name tells the two entries
  // apart. The search is for exact source text: a change of spacing or quotes in i18n.js fails it
  // too.
  for (const std::string& line : {"\"about.author\": \"Author: " + author + "\"",
                                  "\"about.author\": \"Автор: " + author + "\""}) {
    EXPECT_NE(texts.find(line), std::string::npos) << line;
  }
}

TEST(DesktopCall, IdentityLanguagesAndCancelFlags) {
  // The version and target are literals and must be changed along with the program's own. The
  // build time comes from the linked backend_info(), as it differs from build to build. The cancel
  // commands answer null even with no work running, and an argument they do not know is ignored.
  expect_calls({
      {"backend_info", "{}", 0,
       R"({"app":"velnomar","version":"2.6.0","author":"Brena Volkat","target":"x86_64-linux","built":")" +
           backend_info().built + R"("})"},
      {"language_options", "{}", 0,
       R"([{"id":"latin","label":"ISO 8859-1","languageCode":"en","characterSet":"Iso8859_1"},)"
       R"({"id":"ascii","label":"ISO 646 IRV","languageCode":"en","characterSet":"Iso646"},)"
       R"({"id":"japanese","label":"RIS 506","languageCode":"ja","characterSet":"RisShiftJis"},)"
       R"({"id":"chinese","label":"GB 2312-80","languageCode":"zh","characterSet":"GbChinese"},)"
       R"({"id":"chinese_big5","label":"Big5","languageCode":"zh","characterSet":"Big5"},)"
       R"({"id":"korean","label":"KSC 5601-1989","languageCode":"ko","characterSet":"KscKorean"},)"
       R"({"id":"latin_esc","label":"ISO 8859-1 with ESC","languageCode":"en","characterSet":"Iso8859_1Esc"}])"},
      {"cancel_author", "{}", 0, "null"},
      {"cancel_channels_whole", R"({"ignored":true})", 0, "null"},
  });
  // The build time is decimal Unix seconds.
  const std::string built = backend_info().built;
  // Needed beside the digit check, which an empty string would pass.
  EXPECT_FALSE(built.empty());
  EXPECT_EQ(built.find_first_not_of("0123456789"), std::string::npos) << built;
}

TEST(DesktopCall, ValidateFieldsGivesTheProblemsInOrder) {
  // Starts from a project without problems, so what is reported comes from the three changes
  // below.
  project::Project invalid = fx::valid_project();
  invalid.master_text[0].album_title.clear();
  invalid.areas[0].tracks[0].web_link = "not a link";
  invalid.set = {1, 2};
  const std::string v = test::project_json(fx::valid_project());
  const std::string bad = test::project_json(invalid);
  test::DesktopAccount account;
  // The valid project must give an empty list; otherwise the matches below could come from the
  // fixture itself.
  EXPECT_EQ(account.call("validate_fields", R"({"project":)" + v + R"(,"lang":"en"})").out, "[]");
  // The language changes `field` and the detail text, while `kind` and `route` stay the same for
  // the page to rely on.
  for (const char* lang : {"en", "ru"}) {
    const auto r = account.call("validate_fields", R"({"project":)" + bad + R"(,"lang":")" + lang + "\"}");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const bool ru = std::string(lang) == "ru";
    EXPECT_NE(r.out.find(R"({"kind":"SetSequenceOutOfRange","field":null,"detail":")"), std::string::npos) << r.out;
    // `field` is for people and counts from 1, while the route further down counts from 0:
    // areas[0].tracks[0] is "area 1 track 1" here and "trackWebLink.0.0" there.
    EXPECT_NE(r.out.find(std::string(R"("field":")") + (ru ? "область 1, трек 1" : "area 1 track 1") +
                         R"(","detail":)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"("route":"trackWebLink.0.0"})"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"({"kind":"AlbumTitleMissing","field":null,"detail":")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(R"("route":"master.0.albumTitle"})"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace velnomar::gui

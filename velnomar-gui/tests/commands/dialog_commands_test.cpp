// The seven dialog commands through `velnomar-devtool desktop-call
// --dialog-answers`: the dialog each one asks for (stderr) and the answer it
// gives for a scripted pick (stdout), with the stored settings of a private
// settings folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop_call_support.h"

namespace {

namespace ts = velnomar::testsupport;
using velnomar::gui::test::DesktopAccount;

// Checks native dialog commands from outside the process, as a table of scripted calls. A row's
// answers go into a file, the command runs with that script against the fixture's stored settings,
// and the dialog description on stderr and the JSON answer on stdout are compared whole. Settings
// are written before the call, since they supply the language, start folder and file name that the
// arguments leave out. Refused calls go through the same path but must exit with 2 and leave
// stderr empty.
struct Case {
  const char* what;
  std::string command;
  std::string args;
  // A JSON array of picks: a path, an inner array of paths for a multiple choice, or null for a
  // cancelled dialog. An empty array also ends in the answer null.
  std::string answers;  // the --dialog-answers script
  std::string dialog;   // the "dialog" line on stderr, without its head
  std::string out;      // stdout without its line break
};

// gtest builds a new fixture for each test, so settings replaced or removed in one test do not
// reach the next.
class DialogCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // A path that exists but is no folder, for the rows that offer a file as `current`.
    ts::write_file(dir_.file("a-file"), "x");
    // DesktopAccount makes only the config folder itself; the subfolder that holds settings.json
    // is added here before the first write.
    std::filesystem::create_directories(account_.config() + "/velnomar");
    // Russian is stored because English is what the commands use without settings: a Russian label
    // in a dialog shows that the stored language was read. The path is pasted in without JSON
    // escaping, so it must hold no quote or backslash.
    store_settings(R"j({"language": "ru", "outputDir": ")j" + dir_.path() + R"j(", "imageMask": "%album% [%year%]"})j");
  }
  void store_settings(const std::string& json) { ts::write_file(account_.settings_file(), json); }

  // The script file is rewritten for each call, so no pick is carried over from an earlier one.
  // The option and its file must come before the command word.
  velnomar::gui::test::CallResult call(const std::string& command, const std::string& args, const std::string& answers) {
    ts::write_file(account_.file("answers.json"), answers);
    return account_.call({"--dialog-answers", account_.file("answers.json"), command, args});
  }

  // The call opens the case's dialog and answers the case's pick.
  void expect_dialog_and_answer(const Case& c) {
    auto r = call(c.command, c.args, c.answers);
    EXPECT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
    // Comparing all of stderr also rules out a second dialog or a stray event. Its line break is
    // still there, while DesktopAccount::call has already taken the one off stdout.
    EXPECT_EQ(r.err, "dialog " + c.dialog + "\n") << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }

  DesktopAccount account_;
  ts::TempDir dir_;  // the folders the dialogs start in
};

TEST_F(DialogCalls, EachCommandsDialogAndAnswer) {
  const std::string d = dir_.path();
  // Spliced in as raw JSON for the `project` argument. With the stored mask "%album% [%year%]" it
  // gives the suggested name "Album 0 [2026].iso".
  const std::string project = ts::read_file(std::string(VELNOMAR_SOURCE_DIR) + "/tools/output_check/maximal_project.json");
  const std::string none = R"j({"kind":"folder","title":null,"filter":null,"folder":null,"name":null})j";
  // Left open inside the folder string: each row that uses it adds the closing quote, the name and
  // the last brace.
  const std::string iso_ru = R"j({"kind":"save","title":null,"filter":{"label":"Образ диска SACD","extensions":["iso"]},"folder":")j" + d;
  // An absent or null `lang` falls back to the stored Russian, while an unknown one such as "de"
  // gives English. For pick_output_dir a blank or non-folder `current` leaves the folder null and
  // does not fall back to the stored outputDir. The raw strings need the j delimiter, because a
  // label like "(.json)" puts a bracket right before a quote, which would end a plain raw string.
  const std::vector<Case> cases = {
      {"output folder where it exists", "pick_output_dir", R"j({"current":")j" + d + R"j("})j", R"j(["/out"])j",
       R"j({"kind":"folder","title":null,"filter":null,"folder":")j" + d + R"j(","name":null})j", R"j("/out")j"},
      {"output folder of blanks", "pick_output_dir", R"j({"current":"  \t"})j", "[null]", none, "null"},
      {"output folder that is a file", "pick_output_dir", R"j({"current":")j" + d + R"j(/a-file"})j", "[]", none, "null"},
      {"project save ru", "pick_project_save", R"j({"lang":"ru"})j", R"j(["/p/проект.json"])j",
       R"j({"kind":"save","title":"Сохранить проект велномара","filter":{"label":"проект велномара (.json)","extensions":["json"]},"folder":null,"name":"project.json"})j",
       R"j("/p/проект.json")j"},
      {"project save, another language is English", "pick_project_save", R"j({"lang":"de","extra":1})j", "[null]",
       R"j({"kind":"save","title":"Save velnomar project","filter":{"label":"velnomar project (.json)","extensions":["json"]},"folder":null,"name":"project.json"})j",
       "null"},
      {"project open en, no answer left", "pick_project_open", R"j({"lang":"en"})j", "[]",
       R"j({"kind":"open","title":"Open velnomar project","filter":{"label":"velnomar project (.json)","extensions":["json"]},"folder":null,"name":null})j",
       "null"},
      {"image, no project, stored language", "pick_output_iso", R"j({"format":"iso2048"})j", R"j(["/o/disc.iso"])j",
       iso_ru + R"j(","name":"disc.iso"})j", R"j("/o/disc.iso")j"},
      {"image of a project, stored mask", "pick_output_iso", R"j({"format":"iso2048","lang":"en","project":)j" + project + "}",
       "[null]",
       R"j({"kind":"save","title":null,"filter":{"label":"SACD disc image","extensions":["iso"]},"folder":")j" + d +
           R"j(","name":"Album 0 [2026].iso"})j",
       "null"},
      {"image of no project", "pick_output_iso", R"j({"format":"iso2048","lang":null,"project":{"nope":1}})j", "[null]",
       iso_ru + R"j(","name":"disc.iso"})j", "null"},
      {"plant folder", "pick_output_iso", R"j({"format":"dat2064","lang":"en"})j", R"j(["/plant"])j",
       R"j({"kind":"folder","title":null,"filter":null,"folder":")j" + d + R"j(","name":null})j", R"j("/plant")j"},
      {"audio folder", "pick_audio_folder", "{}", R"j(["/music"])j", none, R"j("/music")j"},
      {"audio files, stored language", "pick_audio_files", "{}", R"j([["/m/b.dsf","/m/a.DFF"]])j",
       R"j({"kind":"open-many","title":null,"filter":{"label":"Аудиофайлы .dff и .dsf","extensions":["dff","dsf"]},"folder":null,"name":null})j",
       R"j(["/m/b.dsf","/m/a.DFF"])j"},
      {"audio files cancelled: null, not []", "pick_audio_files", R"j({"lang":"en"})j", "[null]",
       R"j({"kind":"open-many","title":null,"filter":{"label":"DSD audio (.dff, .dsf)","extensions":["dff","dsf"]},"folder":null,"name":null})j",
       "null"},
      {"edit master", "pick_edit_master", R"j({"lang":"ru"})j", R"j(["/em.dff"])j",
       R"j({"kind":"open","title":"Выбрать Edited Master","filter":{"label":"DSDIFF Edited Master (.dff)","extensions":["dff"]},"folder":null,"name":null})j",
       R"j("/em.dff")j"},
  };
  for (const auto& c : cases) expect_dialog_and_answer(c);
}

// The image's dialog opens where the page's output is now; a `current` that
// names no folder leaves it to the stored output folder.
TEST_F(DialogCalls, TheImageDialogOpensInThePagesOutputFolder) {
  const std::string stored = dir_.path();
  // The blank in the name checks that such a path reaches both dialog and answer unchanged.
  const std::string out = dir_.file("out folder");
  std::filesystem::create_directories(out);
  // The expected English save dialog, where only the start folder varies between rows.
  const auto save_in = [](const std::string& folder) {
    return R"j({"kind":"save","title":null,"filter":{"label":"SACD disc image","extensions":["iso"]},"folder":")j" + folder +
           R"j(","name":"disc.iso"})j";
  };
  // A usable `current` is passed on as written, so a trailing separator stays in the dialog's
  // folder. Null, blanks, a file and a missing folder all end at the stored outputDir.
  const std::vector<Case> cases = {
      {"the page's folder", "pick_output_iso", R"j({"format":"iso2048","lang":"en","current":")j" + out + R"j("})j",
       R"j([")j" + out + R"j(/typed.iso"])j", save_in(out), R"j(")j" + out + R"j(/typed.iso")j"},
      {"the page's folder with its separator", "pick_output_iso",
       R"j({"format":"iso2048","lang":"en","current":")j" + out + R"j(/"})j", "[null]", save_in(out + "/"), "null"},
      {"the plant folder's dialog", "pick_output_iso", R"j({"format":"dat2064","current":")j" + out + R"j("})j", "[null]",
       R"j({"kind":"folder","title":null,"filter":null,"folder":")j" + out + R"j(","name":null})j", "null"},
      {"no folder of the page", "pick_output_iso", R"j({"format":"iso2048","lang":"en","current":null})j", "[null]",
       save_in(stored), "null"},
      {"blanks", "pick_output_iso", R"j({"format":"iso2048","lang":"en","current":" \t"})j", "[null]", save_in(stored),
       "null"},
      {"a file", "pick_output_iso", R"j({"format":"iso2048","lang":"en","current":")j" + dir_.file("a-file") + R"j("})j",
       "[null]", save_in(stored), "null"},
      {"a folder that is gone", "pick_output_iso",
       R"j({"format":"iso2048","lang":"en","current":")j" + dir_.file("gone") + R"j("})j", "[null]", save_in(stored),
       "null"},
  };
  // Must run before the settings are replaced below, as the fallback rows need the stored
  // outputDir.
  for (const auto& c : cases) expect_dialog_and_answer(c);
  // No stored folder either: the system chooses.
  store_settings(R"j({"language": "en"})j");
  // With an empty `current` and only a language stored, no folder is left to offer, so the dialog
  // gets null.
  auto r = call("pick_output_iso", R"j({"format":"iso2048","current":""})j", "[]");
  EXPECT_EQ(r.err,
            "dialog " R"j({"kind":"save","title":null,"filter":{"label":"SACD disc image","extensions":["iso"]},"folder":null,"name":"disc.iso"})j" "\n");
  // A `current` that is no text is refused before any dialog opens.
  r = call("pick_output_iso", R"j({"format":"iso2048","current":5})j", R"j(["/never"])j");
  // A cancelled dialog exits with 0 and answers null; a refusal exits with 2 and answers with a
  // JSON string, hence the escaped quote at the start of the prefix below.
  EXPECT_EQ(r.exit_code, 2) << r.out;
  EXPECT_TRUE(r.out.starts_with("\"invalid args `current` for command `pick_output_iso`")) << r.out;
  EXPECT_EQ(r.err, "");
}

// SetUp has already stored settings, so the case without any must first delete the file.
TEST_F(DialogCalls, ThePlantFolderAndTheNameFollowTheStoredSettings) {
  // Without settings: English, no starting folder, the default mask.
  std::filesystem::remove(account_.settings_file());
  auto r = call("pick_output_iso", R"j({"format":"iso2048"})j", "[]");
  EXPECT_EQ(r.err,
            "dialog " R"j({"kind":"save","title":null,"filter":{"label":"SACD disc image","extensions":["iso"]},"folder":null,"name":"disc.iso"})j" "\n");
  // A stored folder that is gone is simply not set.
  store_settings(R"j({"outputDir": ")j" + dir_.file("gone") + R"j("})j");
  r = call("pick_output_iso", R"j({"format":"dat2064"})j", "[]");
  // The missing folder becomes null in the dialog, and the call goes on instead of being refused.
  EXPECT_EQ(r.err, "dialog " R"j({"kind":"folder","title":null,"filter":null,"folder":null,"name":null})j" "\n");
  EXPECT_EQ(r.out, "null");
}

TEST_F(DialogCalls, RefusedBeforeAnyDialogOpens) {
  struct Refusal {
    std::string command;
    std::string args;
    // When empty, the row checks just the start of the message, not its full wording.
    std::string out;
  };
  // A null `current` is refused by pick_output_dir although pick_output_iso accepts it.
  // pick_audio_files can do without `lang` but refuses a number there, and command names are
  // case-sensitive.
  const std::vector<Refusal> cases = {
      {"pick_project_save", "{}",
       R"j("invalid args `lang` for command `pick_project_save`: command pick_project_save missing required key lang")j"},
      {"pick_output_dir", R"j({"current":null})j", ""},
      {"pick_output_iso", R"j({"lang":"en"})j",
       R"j("invalid args `format` for command `pick_output_iso`: command pick_output_iso missing required key format")j"},
      {"pick_audio_files", R"j({"lang":5})j", ""},
      {"pick_Audio_folder", "{}", R"j("Command pick_Audio_folder not found")j"},
  };
  for (const auto& c : cases) {
    // The script holds a pick, so a dialog opened by mistake would be answered and would show up
    // as a line on stderr.
    auto r = call(c.command, c.args, R"j(["/never"])j");
    EXPECT_EQ(r.exit_code, 2) << c.command << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.command;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.command;
    } else {
      EXPECT_TRUE(r.out.starts_with("\"invalid args `")) << c.command << ": " << r.out;
    }
  }
}

}  // namespace

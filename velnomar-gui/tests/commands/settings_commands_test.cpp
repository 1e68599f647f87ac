// get_settings and save_settings through desktop-call, in the account's own
// settings folder (XDG_CONFIG_HOME/velnomar).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "desktop_call_support.h"

namespace velnomar::gui {
namespace {

namespace ts = velnomar::testsupport;

constexpr const char* kDefaults =
    R"({"language":"en","outputDir":"","imageMask":"","checkUpdates":true,"replaceUnsupportedChars":true})";

TEST(SettingsCommands, SaveWritesTheFileGetReadsItBack) {
  test::DesktopAccount account;
  auto r = account.call("get_settings", "{}");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kDefaults);

  r = account.call("save_settings", R"({"cfg":{"language":"ru"}})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "null");
  EXPECT_EQ(ts::read_file(account.settings_file()),
            "{\n  \"language\": \"ru\",\n  \"outputDir\": \"\",\n  \"imageMask\": \"\",\n  \"checkUpdates\": true,\n"
            "  \"replaceUnsupportedChars\": true\n}");
  r = account.call("get_settings", "{}");
  EXPECT_EQ(r.out,
            R"({"language":"ru","outputDir":"","imageMask":"","checkUpdates":true,"replaceUnsupportedChars":true})");

  // An extra key in the file is read past and dropped at the next save.
  ts::write_file(account.settings_file(), R"({"language":"ru","window":[1,2],"imageMask":"%album%"})");
  r = account.call("get_settings", "{}");
  EXPECT_EQ(r.out,
            R"({"language":"ru","outputDir":"","imageMask":"%album%","checkUpdates":true,"replaceUnsupportedChars":true})");
  r = account.call("save_settings", R"({"cfg":["en","/discs","%album%",false]})");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ts::read_file(account.settings_file()),
            "{\n  \"language\": \"en\",\n  \"outputDir\": \"/discs\",\n  \"imageMask\": \"%album%\",\n"
            "  \"checkUpdates\": false,\n  \"replaceUnsupportedChars\": true\n}");

  // A file of the wrong shape gives the defaults, the language included.
  ts::write_file(account.settings_file(), R"({"language":"ru","checkUpdates":0})");
  EXPECT_EQ(account.call("get_settings", "{}").out, kDefaults);
}

TEST(SettingsCommands, ACfgOfTheWrongShapeIsRefusedAndNothingWritten) {
  test::DesktopAccount account;
  for (const char* args : {R"({"cfg":{"checkUpdates":"yes"}})", R"({"cfg":"ru"})", R"({})",
                           R"({"cfg":{"language":"ru","language":"en"}})", R"({"cfg":[1,2,3,4,5,6]})"}) {
    SCOPED_TRACE(args);
    const auto r = account.call("save_settings", args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(r.out.starts_with(R"("invalid args `cfg` for command `save_settings`: )")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(account.settings_file()));
  }
}

TEST(SettingsCommands, AFailedSaveSpeaksTheLanguageBeingSaved) {
  test::DesktopAccount account;
  // The settings folder's parent is a file: the folder cannot be made.
  ts::write_file(account.config() + "/velnomar", "not a folder");
  const auto ru = account.call("save_settings", R"({"cfg":{"language":"ru"}})");
  EXPECT_EQ(ru.exit_code, 1);
  EXPECT_EQ(ru.out, "\"не удалось сохранить настройки в " + account.settings_file() + ": " + account.config() +
                        "/velnomar - не папка\"");
  const auto en = account.call("save_settings", R"({"cfg":{"language":"RU"}})");
  EXPECT_EQ(en.exit_code, 1);
  EXPECT_EQ(en.out, "\"could not save the settings to " + account.settings_file() + ": " + account.config() +
                        "/velnomar is not a folder\"");
  EXPECT_EQ(ts::read_file(account.config() + "/velnomar"), "not a folder");
}

// Settings kept in a dotfile repository and linked into place (as stow or
// chezmoi keep them) are saved where the link leads: the file there gets the
// new settings and keeps its access, and the link stays; a dangling link's
// file is made, a chain followed; links in a circle are refused with their
// cause, in the language being saved.
TEST(SettingsCommands, ASaveFollowsALinkAtTheSettingsFile) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    std::string link_to;   // the settings file's link, from the settings folder
    const char* lands;     // the file that gets the settings, in the account; "" for a loop
  } cases[] = {
      {"a link", "../../dotfiles/settings.json", "dotfiles/settings.json"},
      {"a dangling link", "../../dotfiles/new.json", "dotfiles/new.json"},
      {"a chain", "../../dotfiles/next.json", "dotfiles/settings.json"},
      {"a loop", "settings.json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::DesktopAccount account;
    fs::create_directories(account.file("dotfiles"));
    fs::create_directories(account.config() + "/velnomar");
    ts::write_file(account.file("dotfiles/settings.json"), R"({"language":"en"})");
    ASSERT_EQ(::chmod(account.file("dotfiles/settings.json").c_str(), 0644), 0);
    fs::create_symlink("settings.json", account.file("dotfiles/next.json"));
    fs::create_symlink(c.link_to, account.settings_file());
    const auto r = account.call("save_settings", R"({"cfg":{"language":"ru"}})");
    EXPECT_TRUE(fs::is_symlink(account.settings_file()));
    if (std::string_view(c.lands).empty()) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "\"не удалось сохранить настройки в " + account.settings_file() +
                           ": ссылки ведут по кругу (слишком много уровней символических ссылок)\"");
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "null");
    const std::string lands = account.file(c.lands);
    EXPECT_FALSE(fs::is_symlink(lands));
    EXPECT_TRUE(ts::read_file(lands).starts_with("{\n  \"language\": \"ru\","));
    struct stat st {};
    ASSERT_EQ(::stat(lands.c_str(), &st), 0);
    // The file there keeps who may read it; one made new is the owner's alone.
    EXPECT_EQ(st.st_mode & 0777, lands.ends_with("new.json") ? 0600u : 0644u);
    EXPECT_EQ(account.call("get_settings", "{}").out.find(R"("language":"ru")"), 1u);
  }
}

}  // namespace
}  // namespace velnomar::gui

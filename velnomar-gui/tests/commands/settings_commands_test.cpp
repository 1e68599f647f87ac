// get_settings and save_settings through desktop-call, in the account's own
// settings folder (XDG_CONFIG_HOME/velnomar).
#include <gtest/gtest.h>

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
  EXPECT_EQ(ru.out, "\"не удалось сохранить настройки в " + account.settings_file() + ": запись на диск не удалась\"");
  const auto en = account.call("save_settings", R"({"cfg":{"language":"RU"}})");
  EXPECT_EQ(en.exit_code, 1);
  EXPECT_EQ(en.out, "\"could not save the settings to " + account.settings_file() + ": the write to the disk failed\"");
  EXPECT_EQ(ts::read_file(account.config() + "/velnomar"), "not a folder");
}

}  // namespace
}  // namespace velnomar::gui

// The settings file: what any bytes in it give, the written form, the
// start-up's own language read, and saving without a settings folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "velnomar/gui/settings.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui {
namespace {

namespace ts = velnomar::testsupport;

// Checks how settings get from bytes to a Settings value and back. The functions take a
// SettingsDir, a callable that gives the folder or nothing, so a test can point them at a
// temporary folder or at none. The same bytes go through both load_settings() and
// settings_language_is_russian(), because the two may disagree about one file. This helper builds
// a value that differs from the defaults in its language and, if asked, in the update check.
Settings with(std::string language, bool check_updates = true) {
  Settings s;
  s.language = std::move(language);
  s.check_updates = check_updates;
  return s;
}

struct FileCase {
  const char* name;
  std::string bytes;
  Settings loaded;
  bool russian_at_start;
};

TEST(SettingsFile, AnyBytesGiveTheDefaultsUnlessTheyAreASettingsValue) {
  // Sets the five fields, so a row that expects it shows that each one was read.
  Settings full;
  full.language = "ru";
  full.output_dir = "C:\\discs";
  full.image_mask = "%album%";
  full.check_updates = false;
  full.replace_unsupported_chars = false;
  // The rows to watch are those where the two reads differ. A wrong type or a repeated key makes
  // load_settings() fall back to the defaults, yet the start-up read still finds "ru". An array is
  // the other way round: it loads by position, but the start-up read reports false. "RU" is kept
  // as written and does not count as Russian.
  const std::vector<FileCase> cases = {
      {"only the language", R"({"language":"ru"})", with("ru"), true},
      {"an extra key is dropped", R"({"language":"ru","theme":{"dark":[1,2]}})", with("ru"), true},
      {"checkUpdates as a number discards the file", R"({"language":"ru","checkUpdates":0})", Settings{}, true},
      {"a repeated key discards the file", R"({"language":"ru","checkUpdates":true,"checkUpdates":false})",
       Settings{}, true},
      {"Language with a capital is another key", R"({"Language":"ru"})", Settings{}, false},
      {"empty file", "", Settings{}, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"language\":\"ru\"}", Settings{}, false},
      {"text after the closing brace", R"({"language":"ru"} x)", Settings{}, false},
      {"array of five values", R"(["ru","C:\\discs","%album%",false,false])", full, false},
      {"short array keeps the defaults", R"(["ru"])", with("ru"), false},
      {"array of six values", R"(["ru","","",true,true,true])", Settings{}, false},
      {"a string", R"("ru")", Settings{}, false},
      {"not UTF-8 inside a string", "{\"language\":\"r\xFF\"}", Settings{}, false},
      {"language in capitals is English", R"({"language":"RU"})", with("RU"), false},
      {"null language", R"({"language":null})", Settings{}, false},
      {"empty object", "{}", Settings{}, false},
      {"the written form reads back", "{\n  \"language\": \"ru\",\n  \"outputDir\": \"C:\\\\discs\",\n  \"imageMask\": "
                                      "\"%album%\",\n  \"checkUpdates\": false,\n  \"replaceUnsupportedChars\": false\n}",
       full, true},
  };
  ts::TempDir dir;
  const SettingsDir folder = [&] { return std::filesystem::path(dir.path()); };
  // Must run before the loop, which puts settings.json into this folder.
  EXPECT_EQ(load_settings(folder), Settings{}) << "no file";
  EXPECT_FALSE(settings_language_is_russian(folder));
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ts::write_file(dir.file("settings.json"), c.bytes);
    EXPECT_EQ(load_settings(folder), c.loaded);
    EXPECT_EQ(settings_language_is_russian(folder), c.russian_at_start);
  }
}

TEST(SettingsFile, WrittenFormIsExact) {
  Settings s = with("ru");
  s.output_dir = "D:\\out \"x\"";
  EXPECT_EQ(settings_to_json(s),
            "{\n  \"language\": \"ru\",\n  \"outputDir\": \"D:\\\\out \\\"x\\\"\",\n  \"imageMask\": \"\",\n"
            "  \"checkUpdates\": true,\n  \"replaceUnsupportedChars\": true\n}");
  ts::TempDir dir;
  // Neither nested nor velnomar exists yet, so storing has to create both levels.
  const SettingsDir folder = [&] { return std::filesystem::path(dir.file("nested/velnomar")); };
  ASSERT_TRUE(store_settings(folder, s).has_value());
  EXPECT_EQ(ts::read_file(dir.file("nested/velnomar/settings.json")), settings_to_json(s));
  EXPECT_EQ(load_settings(folder), s);
}

TEST(SettingsFile, WithoutASettingsFolderNothingIsWritten) {
  const SettingsDir none = [] { return std::optional<std::filesystem::path>(); };
  EXPECT_EQ(settings_path(none), std::nullopt);
  EXPECT_EQ(load_settings(none), Settings{});
  EXPECT_FALSE(settings_language_is_russian(none));
  // Loading without a folder quietly gives the defaults, but storing reports NotFound, so a caller
  // can tell that nothing was saved.
  const auto stored = store_settings(none, with("ru"));
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().io_class(), sacd::IoClass::NotFound);
  // A default-constructed SettingsDir counts as having no folder.
  EXPECT_EQ(load_settings(SettingsDir{}), Settings{});
}

TEST(SettingsFile, KeyFields) {
  // The numbers are the positions in the five-value array form, where "ru" comes first and the two
  // flags last. Keys must match in letter case, and an unknown one has no position.
  const std::vector<std::pair<const char*, std::optional<std::size_t>>> keys = {
      {"language", 0}, {"outputDir", 1}, {"imageMask", 2}, {"checkUpdates", 3},
      {"replaceUnsupportedChars", 4}, {"Language", std::nullopt}, {"", std::nullopt}};
  for (const auto& [key, field] : keys) EXPECT_EQ(settings_key_field(key), field) << key;
}

}  // namespace
}  // namespace velnomar::gui

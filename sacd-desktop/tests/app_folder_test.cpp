// The settings folder: APPDATA, then XDG_CONFIG_HOME, HOME and the user
// database; never the shared temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sacd/desktop/app_folder.h"

namespace sacd::desktop {
namespace {

struct Case {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> home_db;
  std::optional<std::string> want;
};

TEST(SettingsDir, Table) {
  const std::string bad_utf8 = "/data/\xff\xfe";
  const std::vector<Case> cases = {
      {"APPDATA wins", {{"APPDATA", "/roam"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/db", "/roam/velnomar"},
      {"relative APPDATA is taken as given", {{"APPDATA", "rel"}}, std::nullopt, "rel/velnomar"},
      {"empty APPDATA is passed over", {{"APPDATA", ""}, {"XDG_CONFIG_HOME", "/xdg"}}, std::nullopt, "/xdg/velnomar"},
      {"APPDATA not UTF-8", {{"APPDATA", bad_utf8}, {"HOME", "/home/u"}}, std::nullopt, "/home/u/.config/velnomar"},
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/db", "/xdg/velnomar"},
      {"relative XDG_CONFIG_HOME ignored", {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", "/home/u"}}, std::nullopt,
       "/home/u/.config/velnomar"},
      {"HOME", {{"HOME", "/home/u"}}, "/db", "/home/u/.config/velnomar"},
      {"empty HOME", {{"HOME", ""}}, "/db", "/db/.config/velnomar"},
      {"relative HOME", {{"HOME", "home"}}, "/db", "/db/.config/velnomar"},
      {"user database", {}, "/db", "/db/.config/velnomar"},
      {"no base at all", {}, std::nullopt, std::nullopt},
      {"empty database home", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* n) -> std::optional<std::string> {
      auto it = c.env.find(n);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    auto home = [&] { return c.home_db; };
    auto got = settings_dir(env, home);
    std::optional<std::string> got_text;
    if (got) got_text = got->string();
    EXPECT_EQ(got_text, c.want) << c.name;
  }
}

TEST(SettingsDir, ProcessEnvironmentGivesAFolderOutsideTheTemporaryFolder) {
  auto dir = settings_dir();
  if (!dir) GTEST_SKIP() << "this account has no home folder and no APPDATA";
  EXPECT_EQ(dir->filename(), "velnomar");
  EXPECT_FALSE(dir->string().starts_with("/tmp/"));
}

}  // namespace
}  // namespace sacd::desktop

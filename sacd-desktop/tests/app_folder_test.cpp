// The settings folder: APPDATA, then XDG_CONFIG_HOME, HOME and the user
// database; never the shared temporary folder. The application folder: the
// same with the per-user data folder, and "." as the last resort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sacd/desktop/app_folder.h"

namespace sacd::desktop {
namespace {

// One row of a table. A key absent from `env` stands for an unset variable, unlike a key with an
// empty value; `home_db` is the user database's answer. `want` without a value means that no
// folder is found. The AppDir table leaves `want` empty and pairs each row with its own expected
// text, since app_dir returns a path even when no base is known.
struct AppFolderCase {
  const char* name;
  std::map<std::string, std::string> env;
  std::optional<std::string> home_db;
  std::optional<std::string> want;
};

TEST(SettingsDir, Table) {
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so this APPDATA is turned down and the
  // search goes on to HOME.
  const std::string bad_utf8 = "/data/\xff\xfe";
  const std::vector<AppFolderCase> cases = {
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
    // Compared as optional text, so that no folder at all stays distinct from an empty path.
    std::optional<std::string> got_text;
    if (got) got_text = got->string();
    EXPECT_EQ(got_text, c.want) << c.name;
  }
}

// The same search with XDG_DATA_HOME and .local/share. In the last row HOME is relative and the
// database has no answer, so "." is joined with the folder name.
TEST(AppDir, Table) {
  const std::string bad_utf8 = "/data/\xff\xfe";
  const std::vector<std::pair<AppFolderCase, const char*>> cases = {
      {{"APPDATA wins", {{"APPDATA", "/roam"}, {"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/db", {}}, "/roam/velnomar"},
      {{"empty APPDATA", {{"APPDATA", ""}, {"XDG_DATA_HOME", "/xdg"}}, std::nullopt, {}}, "/xdg/velnomar"},
      {{"APPDATA not UTF-8", {{"APPDATA", bad_utf8}, {"HOME", "/home/u"}}, std::nullopt, {}},
       "/home/u/.local/share/velnomar"},
      {{"XDG_DATA_HOME, not the config folder", {{"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/db", {}},
       "/data/velnomar"},
      {{"relative XDG_DATA_HOME ignored", {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "/db", {}},
       "/home/u/.local/share/velnomar"},
      {{"no HOME: the user database", {}, "/db", {}}, "/db/.local/share/velnomar"},
      {{"nothing known: the current folder", {{"HOME", "rel"}}, std::nullopt, {}}, "./velnomar"},
  };
  for (const auto& [c, want] : cases) {
    auto env = [&](const char* n) -> std::optional<std::string> {
      auto it = c.env.find(n);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(app_dir(env, [&] { return c.home_db; }).string(), want) << c.name;
  }
}

TEST(AppDir, MadeWithItsParentsPrivateAndAFileInTheWayIsNoFolder) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("app-dir-test-" + std::to_string(::getpid()));
  // A folder left by an earlier run with the same process id would keep its old mode and upset the
  // check below. With it gone, `base` too is made by the call under test.
  std::filesystem::remove_all(base);
  const std::filesystem::path folder = base / "a" / "velnomar";
  ASSERT_TRUE(make_private_folder(folder));
  for (const auto& made : {base, base / "a", folder}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    // Only the group and other bits are checked: a umask may clear owner bits, but it never adds
    // any.
    EXPECT_EQ(st.st_mode & 077, 0u) << made;
  }
  EXPECT_TRUE(make_private_folder(folder));  // already there
  std::ofstream(base / "file") << "x";
  // mkdir on a file reports EEXIST, which the loop lets pass, so this refusal comes from the final
  // is_directory check.
  EXPECT_FALSE(make_private_folder(base / "file"));
  // Here the loop itself fails: mkdir below a file gives ENOTDIR.
  EXPECT_FALSE(make_private_folder(base / "file" / "velnomar"));
  std::filesystem::remove_all(base);
}

TEST(SettingsDir, ProcessEnvironmentGivesAFolderOutsideTheTemporaryFolder) {
  // Uses the real environment and user database, so the base differs between machines and only the
  // last component and the prefix are checked.
  auto dir = settings_dir();
  if (!dir) GTEST_SKIP() << "this account has no home folder and no APPDATA";
  EXPECT_EQ(dir->filename(), "velnomar");
  EXPECT_FALSE(dir->string().starts_with("/tmp/"));
}

}  // namespace
}  // namespace sacd::desktop

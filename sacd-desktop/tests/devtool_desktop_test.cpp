// The devtool's windows onto the desktop services and the tag value parsers,
// as outside scripts call them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "velnomar/testsupport/testsupport.h"

namespace {

using velnomar::testsupport::run;

// Starts the devtool binary as a child process and compares its exit code and output with fixed
// expectations, so the command line is tested together with the code behind it. Two tests are
// tables of this type. In one, args are the command and its arguments; in the other they are
// environment assignments put in front of the program. The file-writing test works in a temporary
// folder and checks a success and a failure.
struct DesktopCallCase {
  std::vector<std::string> args;
  // The whole of standard output, final line feed included; it is compared for equality, not
  // searched.
  std::string out;
};

TEST(DevtoolDesktop, PrintsTheServicesResults) {
  const std::vector<DesktopCallCase> cases = {
      {{"name-mask", "%albumartist% - %album% (%year%)", "album=B", "albumartist=A"}, "A - B\n"},
      {{"name-mask", "%albumartist% - %album% (%year%)"}, "disc\n"},
      {{"name-sanitize", "nul.iso"}, "_nul.iso\n"},
      {{"version-triple", "02.06.00\n"}, "2 6 0\n"},
      {{"version-triple", "2.6"}, "none\n"},
      {{"tag-value", "genre-pair", "1/5"}, "1/5\n"},
      {{"tag-value", "genre-list", "1/5;bad;2/7"}, "1/5;2/7\n"},
      {{"tag-value", "genre-name", "ROCK MUSIC"}, "23\n"},
      {{"tag-value", "spec-version", "1.30"}, "1 30\n"},
      {{"tag-value", "disc-date", "2004-04-07"}, "2004 4 7\n"},
      {{"tag-value", "disc-date", "2004-4-7"}, "none\n"},
  };
  // Text that cannot be parsed still exits 0 and prints "none", so the exit code is 0 for the
  // whole table.
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VELNOMAR_DEVTOOL};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run(argv);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  // An unknown token name is a command line error with exit code 2, unlike a value that merely
  // fails to parse.
  auto bad = run({VELNOMAR_DEVTOOL, "name-mask", "%album%", "nope=1"});
  EXPECT_EQ(bad.exit_code, 2);
}

TEST(DevtoolDesktop, WriteAtomicCopiesOrFailsWithAReason) {
  velnomar::testsupport::TempDir dir;
  const std::string source = dir.file("source.json");
  velnomar::testsupport::write_file(source, "{\"a\": 1}");
  // new/dir does not exist yet, so the command has to create the parent folders itself.
  auto ok = run({VELNOMAR_DEVTOOL, "write-atomic", dir.file("new/dir/target.json"), source});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(velnomar::testsupport::read_file(dir.file("new/dir/target.json")), "{\"a\": 1}");

  // source.json is a regular file, so a path below it cannot be created and the system's reason
  // must reach standard error.
  auto fail = run({VELNOMAR_DEVTOOL, "write-atomic", dir.file("source.json/x"), source});
  EXPECT_EQ(fail.exit_code, 1);
  EXPECT_NE(fail.err.find("Not a directory"), std::string::npos) << fail.err;

  auto settings = run({VELNOMAR_DEVTOOL, "settings-dir"});
  EXPECT_EQ(settings.exit_code, 0);
  // The result depends on the account running the test, so both a folder ending in velnomar and
  // "none" pass.
  EXPECT_TRUE(settings.out.ends_with("velnomar\n") || settings.out == "none\n") << settings.out;
}

// The application folder as the environment chooses it; the program itself
// must not be started here (the window tests do that), so only the choice.
TEST(DevtoolDesktop, AppFolderFollowsTheEnvironment) {
  // Without HOME the expected folder comes from the password database, so it is looked up here
  // instead of being written into the table.
  const std::string home_db = [] {
    const struct passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? std::string(pw->pw_dir) : std::string();
  }();
  const std::vector<DesktopCallCase> cases = {
      {{"APPDATA=/roam", "XDG_DATA_HOME=/data", "HOME=/home/u"}, "/roam/velnomar\n"},
      {{"APPDATA=", "XDG_DATA_HOME=/data", "HOME=/home/u"}, "/data/velnomar\n"},
      {{"XDG_DATA_HOME=/data", "HOME=/home/u"}, "/data/velnomar\n"},
      {{"XDG_DATA_HOME=data", "HOME=/home/u"}, "/home/u/.local/share/velnomar\n"},
      {{"XDG_DATA_HOME=data"}, home_db.starts_with('/') ? home_db + "/.local/share/velnomar\n" : "./velnomar\n"},
  };
  for (const DesktopCallCase& c : cases) {
    // env -i drops the inherited environment; otherwise the runner's own HOME or XDG_DATA_HOME
    // would decide the result. The assignments must come before the program, because env takes the
    // first operand without an equals sign as the command.
    std::vector<std::string> argv = {"env", "-i"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {VELNOMAR_DEVTOOL, "app-folder"});
    const auto r = run(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }
}

}  // namespace

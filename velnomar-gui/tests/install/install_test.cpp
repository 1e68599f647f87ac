// The two programs as a person installs them: `cmake --install` of this build
// tree into a prefix of the test's own, then the installed programs run with
// the source and build trees out of reach (an empty file system mounted over
// each in a mount namespace of their own, where the system allows one) and a
// PATH that holds the prefix and the system's folders only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sacd/desktop/identity.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = velnomar::testsupport;
using namespace std::chrono_literals;

const std::string kSource = VELNOMAR_SOURCE_DIR;
// The tests' artifact folder lies in the build tree's top folder.
const std::string kBuild = fs::path(VELNOMAR_ARTIFACT_DIR).parent_path().string();
const std::string kAppId(sacd::desktop::kAppIdentifier);
const std::string kProduct(sacd::desktop::kProductName);
const std::vector<int> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

// The files under a folder, relative to it, sorted.
std::vector<std::string> files_under(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A prefix of the test's own with this build tree installed into it, and a
// home folder for the programs it runs.
class Installed : public testing::Test {
 protected:
  void SetUp() override {
    const ts::RunResult r = ts::run({"cmake", "--install", kBuild, "--prefix", prefix()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    fs::create_directories(home());
    hidden_ = ts::run({"unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount -t tmpfs none \"$1\" && mount -t tmpfs none \"$2\"", "sh", kBuild, kSource})
                  .exit_code == 0;
    if (!hidden_) std::cerr << "no mount namespace here: the trees stay, only PATH leaves them out\n";
  }

  std::string prefix() const { return dir_.file("prefix"); }
  std::string home() const { return dir_.file("home"); }
  std::string file(const std::string& name) const { return dir_.file(name); }

  // Runs an installed program (looked up on the prefix's PATH) in the home
  // folder, out of reach of the trees; `env` adds environment words.
  std::vector<std::string> outside(const std::vector<std::string>& command,
                                   const std::vector<std::string>& env = {}) const {
    std::vector<std::string> argv;
    if (hidden_) {
      argv = {"unshare", "-m", "--propagation", "private", "sh", "-c",
              "mount -t tmpfs none \"$1\" && mount -t tmpfs none \"$2\" && cd \"$3\" && shift 3 && exec \"$@\"", "sh",
              kBuild, kSource, home()};
    } else {
      argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", home()};
    }
    for (const std::string& word : {std::string("env"), std::string("-i"), "PATH=" + prefix() + "/bin:/usr/bin:/bin",
                                    "HOME=" + home(), "APPDATA=" + home() + "/appdata"}) {
      argv.push_back(word);
    }
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  }

  std::string entry_path() const { return prefix() + "/share/applications/" + kAppId + ".desktop"; }

  ts::TempDir dir_;
  bool hidden_ = false;
};

// The prefix holds the two programs, the desktop entry and the icon (an SVG and
// PNGs at the sizes the theme looks up), and nothing of the tests, benchmarks
// or developer tool.
TEST_F(Installed, HoldsTheProgramsTheEntryAndTheIconOnly) {
  std::vector<std::string> want = {"bin/velnomar", "bin/velnomar-cli", "share/applications/" + kAppId + ".desktop",
                                   "share/icons/hicolor/scalable/apps/" + kAppId + ".svg"};
  for (const int n : kIconSizes) {
    want.push_back("share/icons/hicolor/" + std::to_string(n) + "x" + std::to_string(n) + "/apps/" + kAppId + ".png");
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(files_under(prefix()), want);

  // Each PNG is square at its folder's size (the PNG header's width and height).
  for (const int n : kIconSizes) {
    const std::string png = ts::read_file(prefix() + "/share/icons/hicolor/" + std::to_string(n) + "x" +
                                          std::to_string(n) + "/apps/" + kAppId + ".png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
             (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(be32(16), n);
    EXPECT_EQ(be32(20), n);
  }

  const std::string entry = ts::read_file(entry_path());
  for (const std::string& line :
       {std::string("Exec=velnomar\n"), "Icon=" + kAppId + "\n", "StartupWMClass=" + kProduct + "\n",
        std::string("Categories=AudioVideo;Audio;\n"), std::string("Terminal=false\n"), std::string("Name[ru]="),
        std::string("GenericName[ru]="), std::string("Comment[ru]=")}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << " is not in\n" << entry;
  }
  if (!ts::have_program("desktop-file-validate")) {
    VN_SKIP_MISSING("desktop-file-validate is not installed (scripts/setup.sh installs desktop-file-utils)");
  }
  const ts::RunResult valid = ts::run({"desktop-file-validate", entry_path()});
  EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
}

// The installed console program tells its version and authors the demo's
// project to the very bytes the build tree's program writes; the help's
// disc-doc example runs on that disc.
TEST_F(Installed, ConsoleProgramAuthorsTheDemoDiscAsTheBuildTreeDoes) {
  const ts::RunResult version = ts::run(outside({"velnomar-cli", "--version"}));
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, "velnomar-cli " + std::string(sacd::desktop::kAppVersion) + "\n");

  // The demo's two files, shorter than the demo's 20 seconds.
  const std::string work = home() + "/demo";
  fs::create_directories(work);
  for (const auto& [channels, seed, name] : {std::tuple{"2", "1", "stereo.dsf"}, std::tuple{"6", "2", "surround.dff"}}) {
    const ts::RunResult gen = ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", channels, "--seconds", "3",
                                       "--signal", "music", "--seed", seed, work + "/" + name});
    ASSERT_EQ(gen.exit_code, 0) << gen.err;
  }
  fs::copy_file(kSource + "/scripts/demo-project.json", work + "/project.json");
  const ts::RunResult built = ts::run({"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", work, VELNOMAR_CLI,
                                       "author", "project.json", "build-tree.iso", "--yes"});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const ts::RunResult installed = ts::run(outside(
      {"sh", "-c", "cd demo && exec velnomar-cli author project.json installed.iso --yes"}));
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  const ts::RunResult sums = ts::run({"sha256sum", work + "/build-tree.iso", work + "/installed.iso"});
  ASSERT_EQ(sums.exit_code, 0);
  const std::size_t second = sums.out.find('\n') + 1;
  ASSERT_GT(sums.out.size(), second + 64) << sums.out;
  EXPECT_EQ(sums.out.substr(0, 64), sums.out.substr(second, 64)) << sums.out;

  // The example as the help prints it, in both languages, on the demo's disc.
  std::string example;
  for (const char* lang : {"en", "ru"}) {
    const ts::RunResult help = ts::run(outside({"velnomar-cli", "--lang", lang, "--help"}));
    const std::size_t at = help.out.find("velnomar-cli disc-doc disc.iso --from");
    ASSERT_NE(at, std::string::npos) << help.out;
    const std::string line = help.out.substr(at, help.out.find('\n', at) - at);
    if (example.empty()) example = line;
    EXPECT_EQ(line, example) << lang;
  }
  const ts::RunResult doc = ts::run(outside({"sh", "-c", "cd demo && cp installed.iso disc.iso && exec " + example}));
  EXPECT_EQ(doc.exit_code, 0) << example << "\n" << doc.err;
  EXPECT_TRUE(doc.out.starts_with("{") && doc.out.ends_with("}\n") && doc.out.find('\n') + 1 == doc.out.size())
      << "not one JSON object on one line: " << doc.out;
}

// The installed desktop program opens its window under its own X server: the
// window's class is the one the entry names, and it carries the icon.
TEST_F(Installed, DesktopProgramOpensItsWindowWithTheEntrysClassAndTheIcon) {
  for (const char* tool : {"Xvfb", "xdotool", "xprop"}) {
    if (!ts::have_program(tool)) VN_SKIP_MISSING(tool << " is not installed (scripts/setup.sh installs xvfb, xdotool, x11-utils)");
  }
  const ts::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
  const ts::TempDir logs;
  ts::BackgroundProgram program(outside({"velnomar"}, {"DISPLAY=" + display.name(), "NO_AT_BRIDGE=1",
                                                       "GSETTINGS_BACKEND=memory", "GTK_USE_PORTAL=0",
                                                       "WEBKIT_DISABLE_DMABUF_RENDERER=1"}),
                                1, logs.file("velnomar.err"));
  const auto told = [&] {
    return "\n--- velnomar's standard error:\n" + ts::read_file(logs.file("velnomar.err")) + "--- Xvfb's log:\n" +
           display.log();
  };
  ASSERT_TRUE(program.started());
  std::string id;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (id.empty() && std::chrono::steady_clock::now() < until) {
    const ts::RunResult found = ts::run(
        {"env", "DISPLAY=" + display.name(), "xdotool", "search", "--onlyvisible", "--classname", "^" + kProduct + "$"});
    if (found.exit_code == 0 && !found.out.empty()) {
      id = found.out.substr(0, found.out.find('\n'));
    } else if (program.wait(200ms)) {
      FAIL() << "velnomar ended before its window opened" << told();
    }
  }
  ASSERT_FALSE(id.empty()) << "no velnomar window within a minute" << told();
  const ts::RunResult wm_class = ts::run({"env", "DISPLAY=" + display.name(), "xprop", "-id", id, "WM_CLASS"});
  EXPECT_EQ(wm_class.out, "WM_CLASS(STRING) = \"" + kProduct + "\", \"" + kProduct + "\"\n") << wm_class.err;
  EXPECT_NE(ts::read_file(entry_path()).find("StartupWMClass=" + kProduct + "\n"), std::string::npos);
  // xprop draws the first image of the icon after its size, one of the icon's.
  const ts::RunResult icon =
      ts::run({"env", "DISPLAY=" + display.name(), "xprop", "-id", id, "-len", "8", "_NET_WM_ICON"});
  bool known = false;
  for (const int n : kIconSizes) {
    known = known || icon.out.find("Icon (" + std::to_string(n) + " x " + std::to_string(n) + ")") != std::string::npos;
  }
  EXPECT_TRUE(known) << "the window has no icon: " << icon.out << icon.err;
}

}  // namespace

// The desktop program's window as a user gets it, through velnomar-window-probe
// (the real start-up, shell and page) on an X server of the test's own; the
// window is read back with the X tools (xwininfo, xprop, xdotool) and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a start may take on a loaded machine.
constexpr auto kStart = 60s;
constexpr auto kAnswer = 20s;

// The environment of one probe run: its own settings and application folders
// (APPDATA), the given display, nothing of the desktop session.
class ProbeEnvironment {
 public:
  explicit ProbeEnvironment(const std::string& display, std::optional<int> scale = std::nullopt) {
    set("APPDATA", appdata_.path());
    if (display.empty()) {
      unset("DISPLAY");
    } else {
      set("DISPLAY", display);
    }
    unset("WAYLAND_DISPLAY");
    set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    set("NO_AT_BRIDGE", "1");
    set("GSETTINGS_BACKEND", "memory");
    set("GTK_USE_PORTAL", "0");
    if (scale) {
      set("GDK_SCALE", std::to_string(*scale));
    } else {
      unset("GDK_SCALE");
    }
  }
  ~ProbeEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  fs::path app_folder() const { return fs::path(appdata_.path()) / "velnomar"; }
  void write_settings(const std::string& text) const {
    fs::create_directories(app_folder());
    ts::write_file((app_folder() / "settings.json").string(), text);
  }

 private:
  void remember(const std::string& name) {
    if (saved_.contains(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

  ts::TempDir appdata_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// The probe, talked to line by line.
class Probe {
 public:
  explicit Probe(std::vector<std::string> args = {}) : program_(with_probe(std::move(args))) {}
  bool ready() { return program_.read_line(kStart) == "ready"; }
  void send(const std::string& line) { program_.write(line + "\n"); }
  std::string next(std::chrono::milliseconds limit = kAnswer) { return program_.read_line(limit); }
  // Sends a call and gives its answer line.
  std::string call(const std::string& command, const std::string& args) {
    send("call " + command + " " + args);
    return next();
  }
  std::optional<int> quit() {
    send("quit");
    return program_.wait(kAnswer);
  }

 private:
  static std::vector<std::string> with_probe(std::vector<std::string> args) {
    args.insert(args.begin(), VELNOMAR_WINDOW_PROBE);
    return args;
  }
  ts::BackgroundProgram program_;
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The window titled exactly "velnomar" that is shown.
std::string window_id() {
  for (int i = 0; i < 200; ++i) {
    const auto r = ts::run({"xdotool", "search", "--onlyvisible", "--name", "^velnomar$"});
    if (r.exit_code == 0 && !r.out.empty()) return first_line(r.out);
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

struct Geometry {
  long x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Geometry& g) {
  return os << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

Geometry geometry(const std::string& id) {
  const auto r = ts::run({"xwininfo", "-id", id});
  Geometry g;
  std::istringstream lines(r.out);
  std::string line;
  const auto field = [&](const char* label, long& out) {
    const auto at = line.find(label);
    if (at != std::string::npos) out = std::stol(line.substr(at + std::string(label).size()));
  };
  while (std::getline(lines, line)) {
    field("Absolute upper-left X:", g.x);
    field("Absolute upper-left Y:", g.y);
    field("Width:", g.width);
    field("Height:", g.height);
  }
  return g;
}

// Waits until the window shows the geometry (X applies changes on its own time).
Geometry settle(const std::string& id, const Geometry& want) {
  Geometry g;
  for (int i = 0; i < 100; ++i) {
    g = geometry(id);
    if (g == want) break;
    std::this_thread::sleep_for(50ms);
  }
  return g;
}

bool have_x_tools() {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "xprop", "ffmpeg"}) {
    if (!ts::have_program(tool)) return false;
  }
  return true;
}

#define NEED_X_TOOLS()                                                                                        \
  if (!have_x_tools()) VN_SKIP_MISSING("Xvfb, xdotool, xwininfo, xprop or ffmpeg is not installed "          \
                                       "(scripts/setup.sh installs xvfb, xdotool, x11-utils and ffmpeg)")

// ---- Without a window ------------------------------------------------------------------

TEST(WindowStart, WithoutADisplayTheReasonComesInTheSettingsLanguage) {
  const std::string en = "The velnomar window did not open: cannot open display. The application cannot start.\n";
  const std::string ru = "Окно велномара не открылось: cannot open display. Программа не может запуститься.\n";
  struct Case {
    std::optional<std::string> settings;
    std::string err;
  };
  const std::vector<Case> cases = {
      {std::nullopt, en},
      {R"({"language": "ru"})", ru},
      {R"({"language": "ru", "outputDir": 5})", ru},
      {R"({"language": "RU"})", en},
      {R"({"language": "ru-RU"})", en},
      {R"({"language": 1})", en},
      {R"({"language": "ru")", en},
      {"\xff\xfe", en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.value_or("(no file)"));
    ProbeEnvironment env("");
    if (c.settings) env.write_settings(*c.settings);
    const auto r = ts::run({VELNOMAR_WINDOW_PROBE});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(WindowStart, AnUnfitProcessorIsRefusedBeforeAnythingElse) {
  ProbeEnvironment env("");
  const auto r = ts::run({VELNOMAR_WINDOW_PROBE, "--cpu-lacks", "sse4.1,sse4.2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "velnomar cannot run on this processor.\n\nIt needs these processor instruction sets: SSE4.1, SSE4.2.\n"
            "This processor does not have them.\n\nProcessors from about 2010 onwards have them.\n");
  EXPECT_FALSE(fs::exists(env.app_folder()));
}

// ---- Under X ------------------------------------------------------------------------------

TEST(WindowStart, AnUnfitProcessorGetsADialogThatReturnCloses) {
  NEED_X_TOOLS();
  ts::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty());
  ProbeEnvironment env(display.name());
  Probe probe({"--cpu-lacks", "sse4.1,sse4.2"});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << "no dialog titled velnomar";
  EXPECT_EQ(probe.next(500ms), "");  // still waiting for the user
  EXPECT_EQ(ts::run({"xdotool", "windowfocus", "--sync", id, "key", "Return"}).exit_code, 0);
  EXPECT_EQ(probe.quit(), 1);
  EXPECT_FALSE(fs::exists(env.app_folder()));
}

// Calls, refusals, events and the picture, in one start of the program.
TEST(WindowProbe, CallsAnswerEventsArriveInOrderAndTheWindowIsDrawn) {
  NEED_X_TOOLS();
  ts::PrivateDisplay display("1920x1080x24");
  ASSERT_FALSE(display.name().empty());
  ProbeEnvironment env(display.name());
  Probe probe;
  ASSERT_TRUE(probe.ready());

  const std::string info = probe.call("backend_info", "{}");
  // A record keeps its keys in their order on the way to the page.
  EXPECT_TRUE(info.starts_with(R"(answer backend_info {"app":"velnomar","version":"2.6.0","author":)")) << info;
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"call no_such {}", R"(failed no_such "Command no_such not found")"},
      {"call backend_info 5", R"(failed backend_info "the page sent a message that is not a command call")"},
      {"call backend_info []", R"(failed backend_info "the page sent a message that is not a command call")"},
      {R"(call help_panel {"open":"yes","panel":420})",
       "failed help_panel \"invalid args `open` for command `help_panel`: invalid type: string \\\"yes\\\", expected a "
       "boolean\""},
  };
  for (const auto& [line, answer] : refusals) {
    probe.send(line);
    EXPECT_EQ(probe.next(), answer) << line;
  }

  // The page is a secure context and has the clipboard (About copies the
  // contact address with it).
  probe.send("context");
  EXPECT_EQ(probe.next(), R"(answer context {"secure":true,"clipboard":true})");

  probe.send("listen tick");
  probe.call("backend_info", "{}");  // the listener is in place once this answers
  for (int i = 0; i < 50; ++i) probe.send("emit tick {\"i\":" + std::to_string(i) + "}");
  for (int i = 0; i < 50; ++i) ASSERT_EQ(probe.next(), "event tick {\"i\":" + std::to_string(i) + "}");

  // The application folder holds the view's data, private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(env.app_folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  const Geometry g = geometry(id);
  const fs::path shots = fs::path(VELNOMAR_ARTIFACT_DIR) / "window";
  fs::create_directories(shots);
  const std::string png = (shots / "window.png").string();
  const std::string raw = (shots / "window.rgb").string();
  const std::string size = std::to_string(g.width) + "x" + std::to_string(g.height);
  const std::string at = display.name() + "+" + std::to_string(g.x) + "," + std::to_string(g.y);
  const auto grab = ts::run({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", size, "-i", at,
                             "-frames:v", "1", png, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
  ASSERT_EQ(grab.exit_code, 0) << grab.err;
  const std::string pixels = ts::read_file(raw);
  fs::remove(raw);
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(g.width * g.height * 3));
  std::map<std::array<char, 3>, std::size_t> colours;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) ++colours[{pixels[i], pixels[i + 1], pixels[i + 2]}];
  std::size_t dominant = 0;
  for (const auto& [colour, n] : colours) dominant = std::max(dominant, n);
  EXPECT_GE(pixels.size() / 3 - dominant, 500u) << "the window looks blank; see " << png;

  EXPECT_EQ(probe.quit(), 0);
}

// The window's size, minimum and widening in physical pixels, at scale 1 and 2.
class WindowGeometryUnderX : public ::testing::TestWithParam<int> {};

TEST_P(WindowGeometryUnderX, SizesHintsAndWideningAreInPhysicalPixels) {
  NEED_X_TOOLS();
  const long s = GetParam();
  ts::PrivateDisplay display(std::to_string(1920 * s) + "x" + std::to_string(1080 * s) + "x24");
  ASSERT_FALSE(display.name().empty());
  ProbeEnvironment env(display.name(), GetParam());
  // A file where the application folder belongs: start-up goes on without it.
  ts::write_file(env.app_folder().string(), "in the way");
  Probe probe;
  ASSERT_TRUE(probe.ready());
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());

  Geometry g = settle(id, {0, 0, 1100 * s, 760 * s});
  EXPECT_EQ(g, (Geometry{0, 0, 1100 * s, 760 * s}));
  const auto hints = ts::run({"xprop", "-id", id, "WM_NORMAL_HINTS"});
  const std::string minimum = "program specified minimum size: " + std::to_string(900 * s) + " by " + std::to_string(600 * s);
  EXPECT_NE(hints.out.find(minimum), std::string::npos) << hints.out;

  const auto step = [&](const std::string& command, const std::string& args, const Geometry& want) {
    SCOPED_TRACE(command + " " + args);
    EXPECT_EQ(probe.call(command, args), "answer " + command + " null");
    g = settle(id, want);
    EXPECT_EQ(g, want);
  };
  step("help_panel", R"({"open":true,"panel":420})", {0, 0, 1520 * s, 760 * s});
  step("help_panel", R"({"open":false,"panel":420})", {0, 0, 1100 * s, 760 * s});
  // Placed near the right edge, the widened window moves left to fit.
  ASSERT_EQ(ts::run({"xdotool", "windowmove", "--sync", id, std::to_string(700 * s), "0"}).exit_code, 0);
  settle(id, {700 * s, 0, 1100 * s, 760 * s});
  step("help_panel", R"({"open":true,"panel":420})", {400 * s, 0, 1520 * s, 760 * s});
  step("help_panel", R"({"open":false,"panel":420})", {400 * s, 0, 1100 * s, 760 * s});
  // A size the program set is not the user's: fitting still works after it.
  // (At scale 2 GDK makes even widths only: 301 more pixels become 302.)
  step("fit_window_to_list", R"({"need":150.2})", {400 * s, 0, 1100 * s + (s == 1 ? 151 : 302), 760 * s});
  step("fit_window_to_list", R"({"need":100000})", {0, 0, 1920 * s, 760 * s});
  // The user's own resize: fitting changes nothing for the rest of the run.
  ASSERT_EQ(ts::run({"xdotool", "windowsize", "--sync", id, std::to_string(1000 * s), std::to_string(700 * s)}).exit_code,
            0);
  settle(id, {0, 0, 1000 * s, 700 * s});
  step("fit_window_to_list", R"({"need":150})", {0, 0, 1000 * s, 700 * s});
  step("fit_window_to_list", R"({"need":20})", {0, 0, 1000 * s, 700 * s});

  EXPECT_TRUE(fs::is_regular_file(env.app_folder()));
  EXPECT_EQ(probe.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowGeometryUnderX, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) { return "scale" + std::to_string(p.param); });

}  // namespace

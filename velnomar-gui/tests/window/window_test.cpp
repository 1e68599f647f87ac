// The desktop program's window as a user gets it, through velnomar-window-probe
// (the real start-up, shell and page) on an X server of the test's own; the
// window is read back with the X tools (xwininfo, xprop, xdotool) and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "close_request.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/json/reader.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a start may take on a loaded machine: a bound that only ends a
// hang (beside a load of five times the cores a start takes over a minute).
constexpr auto kStart = 240s;
constexpr auto kAnswer = 90s;
// How long a look for a window or its geometry goes on: it only ends a hang.
constexpr auto kLooking = 60s;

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
  void gtk_theme(const std::string& name) { set("GTK_THEME", name); }
  // A home folder of the test's own: the file choosers start there, and
  // GTK's bookmarks and recent files of the account stay out of them.
  void home(const std::string& path) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) set(name, path);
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

// A promise that settles once the page's start-up has set up its project
// and drawn its first step, looked at every 50 ms.
constexpr const char* kPageSetUpScript =
    "new Promise(function (done) {"
    "  (function look() {"
    "    if (typeof state === 'object' && state !== null && state.project !== null &&"
    "        document.querySelector('#screen h2')) return done(true);"
    "    setTimeout(look, 50);"
    "  })();"
    "})";

// The probe, talked to line by line; its standard error is kept for the
// message of a test that fails.
class Probe {
 public:
  explicit Probe(std::vector<std::string> args = {})
      : program_(with_probe(std::move(args)), 1, err_dir_.file("probe.err")) {}
  std::string err() const { return ts::read_file(err_dir_.file("probe.err")); }
  bool ready() { return program_.read_line(kStart) == "ready"; }
  // "ready", and then the page as a person finds it: the probe says "ready"
  // once the page has loaded, while the page's start-up still waits for the
  // back end's answers before it sets up its project and draws the first
  // step. A script that looks at the page's state waits for this. Empty
  // once so; else what came instead.
  std::string page_ready() {
    const std::string first = program_.read_line(kStart);
    if (first != "ready") return "the probe said " + quoted_line(first) + " in place of \"ready\"";
    send(std::string("eval ") + kPageSetUpScript);
    const std::string answer = next();
    if (answer != "answer eval true") return "the page's start-up did not end: the probe said " + quoted_line(answer);
    return {};
  }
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
  // Its exit code once it ends by itself; none while it still runs.
  std::optional<int> ended(std::chrono::milliseconds limit) { return program_.wait(limit); }
  bool signal(int sig) { return program_.signal(sig); }

 private:
  static std::string quoted_line(const std::string& line) {
    return line.empty() ? "nothing (it ended, or gave no line in time)" : "\"" + line + "\"";
  }
  static std::vector<std::string> with_probe(std::vector<std::string> args) {
    args.insert(args.begin(), VELNOMAR_WINDOW_PROBE);
    return args;
  }
  ts::TempDir err_dir_;
  ts::BackgroundProgram program_;
};

// What the probe and the X server said, for the message of a failed check.
std::string told(const Probe& probe, const ts::PrivateDisplay& display) {
  return "\n--- the probe's standard error:\n" + probe.err() + "--- Xvfb's log (" + display.name() + "):\n" +
         display.log();
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Looks every 50 ms until `found` gives something; empty after a minute, a
// bound that only ends a hang (X and the programs on it take their time on a
// busy machine).
template <typename Found>
std::string look_for(Found found) {
  const auto end = std::chrono::steady_clock::now() + kLooking;
  for (;;) {
    std::string got = found();
    if (!got.empty() || std::chrono::steady_clock::now() >= end) return got;
    std::this_thread::sleep_for(50ms);
  }
}

// The window titled exactly "velnomar" that is shown.
std::string window_id() {
  return look_for([] {
    const auto r = ts::run({"xdotool", "search", "--onlyvisible", "--name", "^velnomar$"});
    return r.exit_code == 0 && !r.out.empty() ? first_line(r.out) : std::string();
  });
}

// A probe's window on a private X server of its own: the server (of the
// given screen), the probe's environment with its settings file when one is
// given, the probe started with `args`, and the window's id once it shows.
struct ProbeWindow {
  // `settings`: the settings file's text; none when empty.
  explicit ProbeWindow(std::vector<std::string> args = {}, const std::string& screen = "1280x900x24",
                       const std::string& settings = {})
      : display(screen), env(display.name()) {
    if (!settings.empty()) env.write_settings(settings);
    started.emplace(std::move(args));
    if (!display.name().empty()) {
      page = started->page_ready();
      if (page.empty()) id = window_id();
    }
  }
  Probe& probe() { return *started; }
  // Empty when the window shows; else what went wrong, with the probe's and the server's logs.
  std::string trouble() const {
    if (display.name().empty()) return "Xvfb did not start: " + display.log();
    if (!page.empty()) return page + told(*started, display);
    if (id.empty()) return "no window titled velnomar shows" + told(*started, display);
    return {};
  }
  ts::PrivateDisplay display;
  ProbeEnvironment env;
  std::optional<Probe> started;
  std::string page;  // what stood in the way of the page's start-up
  std::string id;
};

// The first shown window other than `main` (a dialog the window opened);
// empty when none shows.
std::string other_window(const std::string& main) {
  return look_for([&main] {
    const auto r = ts::run({"xdotool", "search", "--onlyvisible", "--name", "."});
    std::istringstream ids(r.out);
    std::string w;
    while (std::getline(ids, w)) {
      if (!w.empty() && w != main) return w;
    }
    return std::string();
  });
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
  (void)look_for([&] {
    g = geometry(id);
    return g == want ? std::string("settled") : std::string();
  });
  return g;
}

using Rgb = std::array<unsigned char, 3>;

// A screenshot of the window, rgb24, row after row.
struct Picture {
  long width = 0, height = 0;
  std::string pixels;
  Rgb at(long x, long y) const {
    const auto i = static_cast<std::size_t>((y * width + x) * 3);
    return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
            static_cast<unsigned char>(pixels[i + 2])};
  }
};

std::string shot_path(const std::string& name) {
  const fs::path shots = fs::path(VELNOMAR_ARTIFACT_DIR) / "window";
  fs::create_directories(shots);
  return (shots / name).string();
}

// The window's area of the screen as the X server shows it, kept as a PNG at
// `png`; empty pixels when the grab fails.
Picture grab(const ts::PrivateDisplay& display, const Geometry& g, const std::string& png) {
  const std::string raw = png + ".rgb";
  const std::string size = std::to_string(g.width) + "x" + std::to_string(g.height);
  const std::string at = display.name() + "+" + std::to_string(g.x) + "," + std::to_string(g.y);
  const auto r = ts::run({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", size,
                          "-i", at, "-frames:v", "1", png, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Picture p{g.width, g.height, r.exit_code == 0 ? ts::read_file(raw) : std::string()};
  fs::remove(raw);
  return p;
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

// The tests' X server keeps what a client left on it once that client has
// gone: it does not reset when its last client leaves. (A reset drops every
// connection that is being set up at that moment, so a window starting while
// an xdotool search ends found no display.)
TEST(WindowStart, ThePrivateXServerDoesNotResetWhenItsLastClientLeaves) {
  NEED_X_TOOLS();
  const ts::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
  const std::string on = "DISPLAY=" + display.name();
  const auto set = ts::run({"env", on, "xprop", "-root", "-f", "VELNOMAR_MARK", "8s", "-set", "VELNOMAR_MARK", "kept"});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  const auto got = ts::run({"env", on, "xprop", "-root", "VELNOMAR_MARK"});
  EXPECT_EQ(got.out, "VELNOMAR_MARK(STRING) = \"kept\"\n") << got.err << display.log();
}

TEST(WindowStart, AnUnfitProcessorGetsADialogThatReturnCloses) {
  NEED_X_TOOLS();
  ts::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
  ProbeEnvironment env(display.name());
  Probe probe({"--cpu-lacks", "sse4.1,sse4.2"});
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << "no dialog titled velnomar" << told(probe, display);
  EXPECT_EQ(probe.ended(0ms), std::nullopt) << "the program went on without the user";
  EXPECT_EQ(ts::run({"xdotool", "windowfocus", "--sync", id, "key", "Return"}).exit_code, 0);
  EXPECT_EQ(probe.quit(), 1);
  EXPECT_FALSE(fs::exists(env.app_folder()));
}

// Calls, refusals, events and the picture, in one start of the program.
TEST(WindowProbe, CallsAnswerEventsArriveInOrderAndTheWindowIsDrawn) {
  NEED_X_TOOLS();
  ts::PrivateDisplay display("1920x1080x24");
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
  ProbeEnvironment env(display.name());
  Probe probe;
  ASSERT_EQ(probe.page_ready(), "") << told(probe, display);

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
  // A payload of any JSON kind reaches the listener as the event's payload;
  // an event nobody listens to goes nowhere and holds nothing up.
  for (const std::string payload : {"5", "\"text\"", "null", "[1,2]"}) {
    probe.send("emit nobody-listens {}");
    probe.send("emit tick " + payload);
    EXPECT_EQ(probe.next(), "event tick " + payload);
  }

  // The application folder holds the view's data, private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(env.app_folder().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << "no window titled velnomar" << told(probe, display);
  const Geometry g = geometry(id);
  const std::string png = shot_path("window.png");
  const Picture picture = grab(display, g, png);
  ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(g.width * g.height * 3));
  std::map<Rgb, std::size_t> colours;
  for (long y = 0; y < picture.height; ++y) {
    for (long x = 0; x < picture.width; ++x) ++colours[picture.at(x, y)];
  }
  std::size_t dominant = 0;
  for (const auto& [colour, n] : colours) dominant = std::max(dominant, n);
  EXPECT_GE(picture.pixels.size() / 3 - dominant, 500u) << "the window looks blank; see " << png;

  EXPECT_EQ(probe.quit(), 0);
}

// The window's size, minimum and widening in physical pixels, at scale 1 and 2.
class WindowGeometryUnderX : public ::testing::TestWithParam<int> {};

TEST_P(WindowGeometryUnderX, SizesHintsAndWideningAreInPhysicalPixels) {
  NEED_X_TOOLS();
  const long s = GetParam();
  ts::PrivateDisplay display(std::to_string(1920 * s) + "x" + std::to_string(1080 * s) + "x24");
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
  ProbeEnvironment env(display.name(), GetParam());
  // A file where the application folder belongs: start-up goes on without it.
  ts::write_file(env.app_folder().string(), "in the way");
  Probe probe;
  ASSERT_EQ(probe.page_ready(), "") << told(probe, display);
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << "no window titled velnomar" << told(probe, display);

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

namespace {

// ---- What the page draws in the window --------------------------------------------------

// The relative luminance of an sRGB colour and the contrast ratio of two, as
// WCAG defines them.
double luminance(const Rgb& c) {
  const auto linear = [](unsigned char v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Box {
  long x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
  bool holds(long x, long y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  Box grown(long by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// The pixels of `outer` that are not in `hole`, clipped to the picture.
std::vector<Rgb> pixels_in(const Picture& p, const Box& outer, const Box& hole = {}) {
  std::vector<Rgb> out;
  for (long y = std::max(0L, outer.y0); y < std::min(p.height, outer.y1); ++y) {
    for (long x = std::max(0L, outer.x0); x < std::min(p.width, outer.x1); ++x) {
      if (!hole.holds(x, y)) out.push_back(p.at(x, y));
    }
  }
  return out;
}

// How far a drawing stands out from the ground it lies on: the ground's colour
// is the commonest of `ground`, and the figure's contrast the one that at least
// ten pixels of `figure` reach against it (the stems of a glyph are fully
// covered; a stray pixel of antialiasing does not decide). 1 when the figure
// has fewer than ten pixels.
double drawn_contrast(const std::vector<Rgb>& figure, const std::vector<Rgb>& ground) {
  std::map<Rgb, std::size_t> counts;
  for (const Rgb& c : ground) ++counts[c];
  if (counts.empty()) return 1;
  const Rgb back = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  std::vector<double> ratios;
  for (const Rgb& c : figure) ratios.push_back(contrast(c, back));
  constexpr std::size_t kStem = 10;
  if (ratios.size() < kStem) return 1;
  std::nth_element(ratios.begin(), ratios.begin() + kStem - 1, ratios.end(), std::greater<>());
  return ratios[kStem - 1];
}

// Lists every enabled control the page shows, whole, in the window: one entry
// "kind left top right bottom name" each, joined with ";". A list or a button
// is a text on its box; a text field only when it holds text; a check box or a
// radio button is a mark on the ground around it. Focus leaves the page
// first, so that no focus ring lies over a control.
constexpr const char* kControlsScript =
    "(function () {"
    "  if (document.activeElement) document.activeElement.blur();"
    "  var out = [];"
    "  document.querySelectorAll('.appbar button, #screen button, #screen select, #screen input').forEach(function (n) {"
    "    var r = n.getBoundingClientRect();"
    "    if (n.disabled || r.width < 4 || r.height < 4 || r.top < 0 || r.bottom > innerHeight) return;"
    "    var kind = n.tagName === 'SELECT' ? 'list' : n.tagName === 'BUTTON' ? 'text'"
    "             : n.type === 'checkbox' || n.type === 'radio' ? 'mark' : n.value ? 'text' : null;"
    "    if (!kind) return;"
    "    var name = (n.id || n.getAttribute('data-fid') || n.textContent || n.type).replace(/[^A-Za-z0-9.-]/g, '_').slice(0, 40);"
    "    out.push([kind, Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom), name || n.tagName].join(' '));"
    "  });"
    "  return out.join(';');"
    "})()";

// Shows wizard step `step` of a project with an album title, every block
// open, once it is drawn.
std::string show_step_script(int step) {
  return "state.project.masterText[0].albumTitle = 'Abendmusik'; state.advancedOpen = true; state.maxScreen = 5;"
         " state.screen = " + std::to_string(step) + "; render();"
         " new Promise(function (done) { requestAnimationFrame(function () { requestAnimationFrame(function () { done('drawn'); }); }); })";
}

struct Measured {
  std::string kind, name;
  double ratio = 0;
};

// Measures every control of the drawn page in a grab of it.
std::vector<Measured> measure_controls(const Picture& picture, const std::string& listing) {
  std::vector<Measured> out;
  std::istringstream entries(listing);
  std::string entry;
  while (std::getline(entries, entry, ';')) {
    std::istringstream fields(entry);
    Measured m;
    Box box;
    fields >> m.kind >> box.x0 >> box.y0 >> box.x1 >> box.y1 >> m.name;
    if (m.kind == "mark") {
      m.ratio = drawn_contrast(pixels_in(picture, box), pixels_in(picture, box.grown(4), box.grown(1)));
    } else {
      // Inside the border; a list's arrow at its right end is no text.
      const Box text{box.x0 + 3, box.y0 + 3, box.x1 - (m.kind == "list" ? 28 : 3), box.y1 - 3};
      const auto inside = pixels_in(picture, text);
      m.ratio = drawn_contrast(inside, inside);
    }
    out.push_back(m);
  }
  return out;
}

// The closed lists, buttons, filled text fields, check boxes and radio buttons
// of the Disc and Metadata steps, and the area tabs of the Tracks step (the
// shown one with a problem mark), draw in the page's colours whatever the GTK
// theme: the text in each box at least 4.5:1 against the box, a mark at least
// 3:1 against its ground, measured in the window's own pixels.
class WindowControlsUnderTheme : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowControlsUnderTheme, TextOfEveryControlStandsOutFromItsBox) {
  NEED_X_TOOLS();
  ts::PrivateDisplay display("1920x2200x24");
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
  ProbeEnvironment env(display.name());
  env.gtk_theme(GetParam());
  Probe probe;
  ASSERT_EQ(probe.page_ready(), "") << told(probe, display);
  const std::string id = window_id();
  ASSERT_FALSE(id.empty()) << "no window titled velnomar" << told(probe, display);
  // Tall enough for the whole Metadata step with its advanced block open.
  ASSERT_EQ(ts::run({"xdotool", "windowsize", "--sync", id, "1100", "2100"}).exit_code, 0);
  const Geometry g = settle(id, {0, 0, 1100, 2100});
  ASSERT_EQ(g, (Geometry{0, 0, 1100, 2100}));
  std::string theme = GetParam();
  std::replace(theme.begin(), theme.end(), ':', '-');

  for (const std::string lang : {"en", "ru"}) {
    if (lang == "ru") {
      probe.send("eval switchUiLang('ru')");
      ASSERT_TRUE(probe.next().starts_with("answer eval ")) << "the language did not switch";
    }
    for (const int step : {1, 3, 4}) {
      SCOPED_TRACE(std::string(GetParam()) + " " + lang + " step " + std::to_string(step));
      // The Tracks step of a two-area disc whose shown area has a field to
      // fix: its tab is the accent's, with the problem mark.
      if (step == 4) {
        probe.send("eval applyDiscType('hybrid'); state.tracksAreaTab = 0; state.fieldProblems = {'isrc.0.0': ['x']}; 'set'");
        ASSERT_EQ(probe.next(), "answer eval \"set\"");
      }
      probe.send("eval " + show_step_script(step));
      ASSERT_EQ(probe.next(), "answer eval \"drawn\"");
      if (step == 4) {
        probe.send("eval !!document.querySelector('[data-control=\"tracks.areaTab.0\"].active.warn .tab-mark')");
        ASSERT_EQ(probe.next(), "answer eval true") << "the shown tab has no problem mark";
      }
      probe.send(std::string("eval ") + kControlsScript);
      const std::string answer = probe.next();
      const std::string head = "answer eval \"";
      ASSERT_TRUE(answer.starts_with(head) && answer.ends_with("\"")) << answer;
      const std::string listing = answer.substr(head.size(), answer.size() - head.size() - 1);
      const std::string png = shot_path("step" + std::to_string(step) + "-" + theme + "-" + lang + ".png");
      const Picture picture = grab(display, g, png);
      ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(g.width * g.height * 3));
      std::map<std::string, int> kinds;
      for (const Measured& m : measure_controls(picture, listing)) {
        ++kinds[m.kind];
        EXPECT_GE(m.ratio, m.kind == "mark" ? 3.0 : 4.5) << m.kind << " " << m.name << "; see " << png;
      }
      // The steps show lists, buttons and check boxes: a listing that lost
      // them measures nothing.
      EXPECT_GE(kinds["list"], step == 1 ? 1 : step == 3 ? 4 : 0) << listing;
      EXPECT_GE(kinds["text"], 5) << listing;
      if (step == 1) {
        EXPECT_GE(kinds["mark"], 1) << listing;
      }
    }
  }
  EXPECT_EQ(probe.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowControlsUnderTheme, ::testing::Values("Adwaita", "Adwaita:dark"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param) == "Adwaita" ? "light" : "dark";
                         });

}  // namespace

namespace {

// ---- The page's own state after the person acted, in the real window -----------------------

// Answers the value the page's script gives, as the JSON the probe prints
// after "answer eval ", or the whole line when the script failed.
std::string page_eval(Probe& probe, const std::string& script, std::chrono::milliseconds limit = kAnswer) {
  probe.send("eval " + script);
  const std::string line = probe.next(limit);
  const std::string head = "answer eval ";
  return line.starts_with(head) ? line.substr(head.size()) : line;
}

// A promise that settles with the first true value of `test`, looked at every
// 50 ms, or fails after `ms`; then one more frame, so that what it waited for
// is drawn.
constexpr const char* kUntilScript =
    "window.until = function (test, ms) {"
    "  return new Promise(function (done, fail) {"
    "    var end = Date.now() + ms;"
    "    (function look() {"
    "      var v; try { v = test(); } catch (e) { v = false; }"
    "      if (v) return requestAnimationFrame(function () { done(v); });"
    "      if (Date.now() > end) return fail('timed out');"
    "      setTimeout(look, 50);"
    "    })();"
    "  });"
    "}; 'ok'";

// The page in a probe's window of 1100 x 760 on a screen of its own, its
// `until` helper loaded, with screenshots of the window kept by name.
struct PageWindow : ProbeWindow {
  explicit PageWindow(const std::string& settings) : ProbeWindow({}, "1920x1080x24", settings) {}
  // Empty when the page is ready; else what went wrong.
  std::string ready() {
    if (std::string t = trouble(); !t.empty()) return t;
    if (!(settle(id, want) == want)) return "the window did not take its size";
    const std::string loaded = page_eval(probe(), kUntilScript);
    return loaded == "\"ok\"" ? std::string{} : "the page's helper did not load: " + loaded;
  }
  void shot(const std::string& name) {
    const std::string png = shot_path(name);
    EXPECT_EQ(grab(display, want, png).pixels.size(), static_cast<std::size_t>(want.width * want.height * 3)) << png;
  }
  const Geometry want{0, 0, 1100, 760};
};

// Where the step stands: the window's scroll, and whether the step's heading
// and its first field lie in view under the pinned bar.
constexpr const char* kStepInViewScript =
    "(function () {"
    "  var bar = document.querySelector('.appbar').getBoundingClientRect().bottom;"
    "  var seen = function (n) { var r = n.getBoundingClientRect(); return r.top >= bar - 1 && r.bottom <= innerHeight; };"
    "  var first = document.querySelector('#screen input[data-fid], #screen select[data-fid]');"
    "  return [state.screen, window.scrollY, seen(document.querySelector('#screen h2')), !!first && seen(first)];"
    "})()";

constexpr const char* kScrollToBottomScript =
    "window.scrollTo(0, document.documentElement.scrollHeight); window.scrollY > 300";

// The three things the page showed wrongly after the person acted, walked in
// the desktop program's own window with its back end: the list of fields to
// fix outlived its last problem, a step opened scrolled to where the previous
// one was left, and the card of the last build stayed after the output folder
// changed (the folder chosen in GTK's own chooser). Screenshots under
// test-artifacts/window/.
TEST(WindowPage, AfterAnEditTheStepShowsWhatIsTrueNow) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out1 = work.file("out1");
  const std::string out2 = work.file("out2");
  fs::create_directories(out1);
  fs::create_directories(out2);
  const std::string one = work.file("one.dsf");
  ASSERT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1", one}).exit_code, 0);
  std::string paths = "['" + one + "'";
  for (int i = 2; i <= 12; ++i) {
    const std::string alias = work.file("t" + std::to_string(i) + ".dsf");
    fs::create_hard_link(one, alias);
    paths += ",'" + alias + "'";
  }
  paths += "]";

  PageWindow window(R"({"language": "en", "outputDir": ")" + out1 + R"(", "checkUpdates": false})");
  ASSERT_EQ(window.ready(), "");
  Probe& probe = window.probe();
  const std::string& id = window.id;
  const auto shot = [&](const std::string& name) { window.shot(name); };

  // The list of fields to fix: Next on the Metadata step of a new project
  // lists the album title; once the title is typed the banner is gone.
  EXPECT_EQ(page_eval(probe, "state.maxScreen = 5; goToScreen(3).then(function () {"
                             " document.getElementById('nav-next').click();"
                             " return until(function () { return document.querySelector('.field-problem-banner .field-problem-link'); }, 60000); })"
                             ".then(function (n) { return n.getAttribute('data-problem'); })"),
            "\"master.0.albumTitle\"");
  shot("page-fix-fields-listed.png");
  EXPECT_EQ(page_eval(probe, "var n = document.querySelector('[data-fid=\"master.0.albumTitle\"]'); n.value = 'Mended';"
                             " n.dispatchEvent(new Event('input', { bubbles: true }));"
                             " until(function () { return !state.fieldProblems['master.0.albumTitle'] && validateTimer === null; }, 60000)"
                             ".then(function () { return [state.banner, !!document.querySelector('#screen .error-banner')]; })"),
            "[null,false]");
  shot("page-fix-fields-mended.png");

  // Another step opens at its top: twelve tracks with every block open make
  // the Metadata and Tracks steps taller than the window.
  EXPECT_EQ(page_eval(probe, "addPathsTo(0, " + paths + ");"
                             " until(function () { var p = Object.values(state.probes);"
                             "   return p.length === 12 && p.every(function (x) { return x.status !== 'pending'; }); }, 60000)"
                             ".then(function () { state.advancedOpen = true;"
                             "   for (var t = 0; t < 12; t++) state.expandedTracks['0.' + t] = true; render(); return 'ready'; })",
                      60s),
            "\"ready\"");
  for (const auto& [button, to] : std::vector<std::pair<std::string, int>>{{"nav-next", 4}, {"nav-back", 3}}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(page_eval(probe, kScrollToBottomScript), "true");
    EXPECT_EQ(page_eval(probe, "document.getElementById('" + button + "').click();"
                               " until(function () { return state.screen === " + std::to_string(to) + "; }, 60000)"),
              "true");
    EXPECT_EQ(page_eval(probe, kStepInViewScript), "[" + std::to_string(to) + ",0,true,true]");
    shot("page-step" + std::to_string(to) + "-opens-at-top.png");
  }

  // A real build into the folder of the settings, then another folder
  // chosen in GTK's chooser: the card of the build goes with the old folder.
  const std::string built = page_eval(probe, "goToScreen(5).then(function () {"
                             " return until(function () { var b = document.getElementById('build-now'); return b && !b.disabled; }, 60000); })"
                             ".then(function () { document.getElementById('build-now').click();"
                             " return until(function () { return document.querySelector('.build-result.ok .build-path'); }, 90000); })"
                             ".then(function (n) { return n.textContent; })",
                                     120s);
  EXPECT_TRUE(built.starts_with("\"" + out1 + "/")) << built;
  // The build card stands at the foot of the step.
  EXPECT_EQ(page_eval(probe, "window.scrollTo(0, document.documentElement.scrollHeight); 'ok'"), "\"ok\"");
  shot("page-built.png");
  EXPECT_EQ(page_eval(probe, "goToScreen(1).then(function () { document.getElementById('choose-output-dir').click(); return 'asked'; })"),
            "\"asked\"");
  const std::string chooser = other_window(id);
  ASSERT_FALSE(chooser.empty()) << "the folder chooser did not open";
  EXPECT_EQ(ts::run({"xdotool", "windowfocus", "--sync", chooser, "key", "ctrl+l"}).exit_code, 0);
  EXPECT_EQ(ts::run({"xdotool", "type", "--delay", "20", out2}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ts::run({"xdotool", "key", "Return"}).exit_code, 0);
  EXPECT_EQ(page_eval(probe, "until(function () { return state.outDir === '" + out2 + "'; }, 60000)"
                             ".then(function () { return goToScreen(5); })"
                             ".then(function () { return until(function () { return state.reviewChecked && !state.reviewChecking; }, 60000); })"
                             ".then(function () { return [state.build, !!document.querySelector('.build-result')]; })"),
            "[null,false]");
  // The build card stands at the foot of the step.
  EXPECT_EQ(page_eval(probe, "window.scrollTo(0, document.documentElement.scrollHeight); 'ok'"), "\"ok\"");
  shot("page-output-changed.png");
  EXPECT_EQ(probe.quit(), 0);
}

// Scrolls what `selector` picks to the middle of the page and answers the
// window point at its middle ("x y"), or the probe's line when there is none.
std::string point_of(Probe& probe, const std::string& selector) {
  const std::string at = page_eval(probe, "(function () { var n = document.querySelector('" + selector + "');"
                                          " n.scrollIntoView({ block: 'center' }); var r = n.getBoundingClientRect();"
                                          " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()");
  return at.size() > 2 && at.front() == '"' ? at.substr(1, at.size() - 2) : at;
}

// The pause of track 2 mended in the real window with the pointer and the
// keys a person uses, so that WebKitGTK's own input and change events reach
// the page (a pause stores its text and paints its own frame without
// redrawing the step): typed right, the list of fields to fix goes at once;
// typed right after the list's link put the caret there, it goes; with both
// pauses listed, the one typed right leaves the list, a slip brings it back,
// Ctrl+Z takes it out again and Ctrl+Shift+Z back in (WebKitGTK binds
// neither key itself), and a paste into the other ends the list. Screenshots
// under test-artifacts/window/.
TEST(WindowPage, APauseMendedWithTheKeysTakesTheListOfFieldsToFixAway) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string one = work.file("one.dsf");
  ASSERT_EQ(ts::run({VELNOMAR_DEVTOOL, "dsd-gen", "--channels", "2", "--seconds", "1", one}).exit_code, 0);
  const std::string two = work.file("two.dsf");
  fs::create_hard_link(one, two);

  PageWindow window(R"({"language": "en", "checkUpdates": false})");
  ASSERT_EQ(window.ready(), "");
  Probe& probe = window.probe();
  const std::string& id = window.id;
  const auto shot = [&](const std::string& name) { window.shot(name); };
  ASSERT_EQ(ts::run({"xdotool", "windowfocus", "--sync", id}).exit_code, 0);

  const auto click = [&](const std::string& selector) {
    std::istringstream at(point_of(probe, selector));
    std::string x, y;
    at >> x >> y;
    ASSERT_FALSE(y.empty()) << selector << " is not on the page";
    EXPECT_EQ(ts::run({"xdotool", "mousemove", "--window", id, "--sync", x, y, "click", "1"}).exit_code, 0) << selector;
  };
  const auto keys = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    EXPECT_EQ(ts::run(args).exit_code, 0);
  };
  // Replaces the text of the field with what the keys type.
  const auto retype = [&](const std::string& fid, const std::string& text) {
    click("[data-fid=\"" + fid + "\"]");
    keys({"key", "ctrl+a"});
    keys({"type", "--delay", "30", text});
    EXPECT_EQ(page_eval(probe, "until(function () { return document.querySelector('[data-fid=\"" + fid + "\"]').value === '" + text +
                                   "'; }, 60000)"),
              "true")
        << fid;
  };
  // Once `test` holds (or after 10 s), the field's text, the banner in the
  // state and on the screen, and the fields the list names.
  const auto seen = [&](const std::string& fid, const std::string& test) {
    return page_eval(probe, "(function () { var f = function () {"
                            " var b = document.querySelector('#screen .field-problem-banner');"
                            " return [document.querySelector('[data-fid=\"" + fid + "\"]').value, state.banner, !!b,"
                            "   b ? Array.prototype.map.call(b.querySelectorAll('.field-problem-link'),"
                            "     function (n) { return n.getAttribute('data-problem'); }).sort().join(' ') : '']; };"
                            " return until(function () { return " + test + "; }, 60000).then(f, f); })()");
  };
  // Presses Next and waits for the list it puts over the step.
  const auto next_lists = [&](const std::string& fid) {
    click("#nav-next");
    return seen(fid, "document.querySelector('.field-problem-banner .field-problem-link')");
  };
  const std::string gone = "!document.querySelector('.field-problem-banner')";
  const std::string list_sticks = R"(["abc","Fix the highlighted fields before continuing:",true,"pause.0.1"])";

  EXPECT_EQ(page_eval(probe, "addPathsTo(0, ['" + one + "', '" + two + "']);"
                             " until(function () { var p = Object.values(state.probes);"
                             "   return p.length === 2 && p.every(function (x) { return x.status !== 'pending'; }); }, 60000)"
                             ".then(function () { state.project.masterText[0].albumTitle = 'Album'; state.maxScreen = 5;"
                             "   return goToScreen(4); }).then(function () { return state.screen; })",
                      60s),
            "4");

  // Typed right in place: the list goes at once, and leaving the field
  // writes the pause in its usual form.
  retype("pause.0.1", "abc");
  EXPECT_EQ(next_lists("pause.0.1"), list_sticks);
  shot("page-pause-listed.png");
  retype("pause.0.1", "2");
  EXPECT_EQ(seen("pause.0.1", gone), R"(["2",null,false,""])");
  keys({"key", "Tab"});
  EXPECT_EQ(page_eval(probe, "until(function () { return document.activeElement.getAttribute('data-fid') !== 'pause.0.1'; }, 60000)"
                             ".then(function () { var n = document.querySelector('[data-fid=\"pause.0.1\"]');"
                             "   return [n.value, n.classList.contains('has-problem')]; })"),
            R"(["2:00",false])");
  shot("page-pause-mended.png");

  // Reached through the list's link, which puts the caret in the field.
  retype("pause.0.1", "abc");
  EXPECT_EQ(next_lists("pause.0.1"), list_sticks);
  click(".field-problem-link[data-problem=\"pause.0.1\"]");
  EXPECT_EQ(page_eval(probe, "until(function () { return document.activeElement.getAttribute('data-fid') === 'pause.0.1'; }, 60000)"),
            "true");
  keys({"key", "ctrl+a"});
  keys({"type", "--delay", "30", "3"});
  EXPECT_EQ(seen("pause.0.1", gone), R"(["3",null,false,""])");

  // Both pauses listed.
  retype("pause.0.0", "xyz");
  retype("pause.0.1", "abc");
  EXPECT_EQ(next_lists("pause.0.1"),
            R"(["abc","Fix the highlighted fields before continuing:",true,"pause.0.0 pause.0.1"])");
  // A slip (a key typed over the mended pause) lists it again; Ctrl+Z takes
  // the slip back, Redo brings it again, and Ctrl+Z once more. Then a paste
  // mends the other pause.
  const std::string one_left = "document.querySelectorAll('.field-problem-link').length === 1";
  const std::string two_left = "document.querySelectorAll('.field-problem-link').length === 2";
  const std::string mended = R"(["2","Fix the highlighted fields before continuing:",true,"pause.0.0"])";
  const std::string slipped = R"(["x","Fix the highlighted fields before continuing:",true,"pause.0.0 pause.0.1"])";
  retype("pause.0.1", "2");
  EXPECT_EQ(seen("pause.0.1", one_left), mended);
  retype("pause.0.1", "x");
  EXPECT_EQ(seen("pause.0.1", two_left), slipped);
  keys({"key", "ctrl+z"});
  EXPECT_EQ(seen("pause.0.1", one_left), mended);
  keys({"key", "ctrl+shift+z"});
  EXPECT_EQ(seen("pause.0.1", two_left), slipped);
  keys({"key", "ctrl+z"});
  EXPECT_EQ(seen("pause.0.1", one_left), mended);
  EXPECT_EQ(page_eval(probe, "window.scrollTo(0, 0); 'top'"), "\"top\"");
  shot("page-pause-undone.png");
  EXPECT_EQ(page_eval(probe, "navigator.clipboard.writeText('1:30').then(function () { return 'copied'; })"), "\"copied\"");
  click("[data-fid=\"pause.0.0\"]");
  keys({"key", "ctrl+a"});
  keys({"key", "ctrl+v"});
  EXPECT_EQ(seen("pause.0.0", gone), R"(["1:30",null,false,""])");
  shot("page-pause-pasted.png");
  EXPECT_EQ(probe.quit(), 0);
}

}  // namespace

namespace {

// ---- What reaches the page while the back end works ------------------------------------

// The page in the window, driven through the probe's scripts.
class PageDriver {
 public:
  explicit PageDriver(Probe& probe) : probe_(probe) {}
  // The probe's answer line for the script's value (a promise's once settled).
  std::string eval(const std::string& script, std::chrono::milliseconds limit = kAnswer) {
    probe_.send("eval " + script);
    return probe_.next(limit);
  }
  // Asks until the expression is true: empty then, else the last answer.
  std::string wait_until(const std::string& expression, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string answer;
    while (true) {
      answer = eval("!!(" + expression + ")");
      if (answer == "answer eval true") return {};
      if (std::chrono::steady_clock::now() >= end) return answer;
      std::this_thread::sleep_for(50ms);
    }
  }
  // Keeps every error the page's scripts raise, in `pageErrors` (the shell
  // rethrows a listener's error on its own, so it lands here too).
  void record_errors() {
    EXPECT_EQ(eval("window.pageErrors = []; addEventListener('error', function (e) { pageErrors.push(String(e.message)); });"
                   " 'recording'"),
              "answer eval \"recording\"");
  }
  std::string errors() { return eval("pageErrors"); }

 private:
  Probe& probe_;
};

std::string quoted(const std::string& text) { return velnomar::gui::json_string(text).text; }

// A plain DSD file of the test kit's generator.
// dsd-gen's arguments for a second of six channels of `signals`.
std::vector<std::string> six_channels(const std::string& signals) {
  return {"--channels", "6", "--seconds", "1", "--seed", "5", "--channel-signals", signals};
}

std::string make_dsd(const ts::TempDir& dir, const std::string& name, std::vector<std::string> args) {
  const std::string path = dir.file(name);
  args.insert(args.begin(), {VELNOMAR_DEVTOOL, "dsd-gen"});
  args.push_back(path);
  const auto r = ts::run(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return path;
}

// A project of one stereo track in the page's JSON, on one line; with
// `file_system` the disc has a bridge file system (a plant master needs its
// volume label).
std::string stereo_project(const std::string& dff, const std::string& title, const std::string& frame_format,
                           const std::string& compression, bool file_system = false) {
  std::string text = std::string(R"({"specVersion":{"major":1,"minor":20},"fileSystem":)") +
                     (file_system ? "true" : "false") + R"(,"textChannels":[{"languageCode":"en","characterSet":"Iso8859_1"}],"masterText":[{)";
  for (const char* key : {"albumArtist", "albumPublisher", "albumCopyright", "discTitle", "discArtist", "discPublisher",
                          "discCopyright", "albumTitlePhonetic", "albumArtistPhonetic", "albumPublisherPhonetic",
                          "albumCopyrightPhonetic", "discTitlePhonetic", "discArtistPhonetic", "discPublisherPhonetic",
                          "discCopyrightPhonetic"}) {
    text += "\"" + std::string(key) + "\":\"\",";
  }
  return text + R"("albumTitle":)" + quoted(title) + R"(}],"areas":[{"kind":"stereo","channels":{"count":2},)"
         R"("frameFormat":)" + quoted(frame_format) + R"(,"compression":)" + quoted(compression) +
         R"(,"audio":{"tracks":[{"dffPath":)" + quoted(dff) +
         R"(}]},"tracks":[{"start":{"minutes":0,"seconds":0,"frames":0}}]}]})";
}

// Settings of a window that asks no server for updates and writes into `out`.
void quiet_settings(const ProbeEnvironment& env, const std::string& out = "") {
  env.write_settings(R"({"language":"en","outputDir":)" + quoted(out) +
                     R"(,"imageMask":"","checkUpdates":false,"replaceUnsupportedChars":true})");
}

// Shows wizard step `step` (every step reachable) once the page has moved there.
std::string go_to_step_script(int step) {
  return "state.maxScreen = Math.max(state.maxScreen, " + std::to_string(step) + "); goToScreen(" + std::to_string(step) +
         ").then(function () { return state.screen; })";
}

// Load, with the file chooser's answer `project` given in its place; the
// script answers the loaded project's album title.
std::string load_project_script(const std::string& project) {
  return "(function () { var real = invoke; invoke = function (cmd, args) {"
         " if (cmd !== 'pick_project_open') return real(cmd, args);"
         " invoke = real; return Promise.resolve(" + quoted(project) + "); };"
         " return doLoad().then(function () { return state.project.masterText[0].albumTitle; }); })()";
}

// Grabs the window as it is now into the named PNG of the artifacts.
void keep_shot(const ts::PrivateDisplay& display, const std::string& name) {
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  const Geometry g = geometry(id);
  const Picture picture = grab(display, g, shot_path(name));
  EXPECT_EQ(picture.pixels.size(), static_cast<std::size_t>(g.width * g.height * 3));
}

// The window's area of the screen grabbed four times a second into one PNG,
// each frame replacing the last, until stop(): a picture of a moment that a
// grab started then would be too late for (ffmpeg takes a second or more to
// start on a busy machine).
class WindowRecording {
 public:
  WindowRecording(const ts::PrivateDisplay& display, const Geometry& g, std::string png)
      : png_(without_file(std::move(png))),
        ffmpeg_({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "4", "-video_size",
                 std::to_string(g.width) + "x" + std::to_string(g.height), "-i",
                 display.name() + "+" + std::to_string(g.x) + "," + std::to_string(g.y), "-update", "1", png_}) {}
  // True once the first frame is written.
  bool started() {
    return ffmpeg_.started() && !look_for([&] { return fs::exists(png_) ? std::string("written") : std::string(); }).empty();
  }
  // Waits for a frame grabbed from now on to be written and ends the grab
  // (ffmpeg's own "q").
  void stop() {
    const auto now = fs::file_time_type::clock::now();
    const std::string written = look_for([&] {
      std::error_code error;
      const auto at = fs::last_write_time(png_, error);
      return !error && at > now ? std::string("written") : std::string();
    });
    EXPECT_FALSE(written.empty()) << "no frame of the window as it is now was written to " << png_;
    ffmpeg_.write("q");
    EXPECT_EQ(ffmpeg_.wait(kAnswer), 0);
  }

 private:
  static std::string without_file(std::string path) {
    fs::remove(path);
    return path;
  }
  std::string png_;
  ts::BackgroundProgram ffmpeg_;
};

// Drags the files onto the screen point (x, y) with the pointer, from a drag
// source window of another process, as a person drags them out of a file
// manager: X's drag-and-drop protocol end to end, into the window's own drop
// handlers. Gives the source's closing line ("dropped true" once the window
// took the files).
std::string drag_files(const std::vector<std::string>& paths, long x, long y) {
  std::vector<std::string> args = {"--drag-source"};
  args.insert(args.end(), paths.begin(), paths.end());
  Probe source(args);
  if (!source.ready()) return "the drag source did not start";
  const std::string id = look_for([] {
    const auto r = ts::run({"xdotool", "search", "--onlyvisible", "--name", "^velnomar drag source$"});
    return r.exit_code == 0 ? first_line(r.out) : std::string();
  });
  if (id.empty()) return "no drag source window";
  // Beside the 1100-pixel window, on a screen of 1920.
  if (ts::run({"xdotool", "windowmove", "--sync", id, "1600", "100"}).exit_code != 0) return "the source did not move";
  settle(id, {1600, 100, 120, 120});
  const std::string x0 = std::to_string(x), y0 = std::to_string(y);
  const std::string x1 = std::to_string(x + 10), y1 = std::to_string(y + 10);
  // Press, pass the drag threshold, cross over to the window, hold still
  // there while the two sides agree on the drop, release.
  const auto r = ts::run({"xdotool", "mousemove", "--sync", "1660", "160", "mousedown", "1", "sleep", "0.1",
                          "mousemove", "--sync", "1650", "165", "sleep", "0.1", "mousemove", "--sync", "1620", "170",
                          "sleep", "0.2", "mousemove", "--sync", "1000", "300", "sleep", "0.2", "mousemove", "--sync", x1,
                          y1, "sleep", "0.2", "mousemove", "--sync", x0, y0, "sleep", "0.3", "mouseup", "1"});
  if (r.exit_code != 0) return "xdotool: " + r.err;
  return source.next();
}

// The paths of each area's audio list, as the page holds them.
constexpr const char* kAreaPaths = "state.project.areas.map(function (a) { return audioPathsOf(a); })";

// The window on an X server of its own, for the tests below.
class WindowEvents : public ::testing::Test {
 protected:
  // Starts the window with quiet settings (no update check; `out` the
  // output folder) and waits for its page, whose errors it then records.
  void open_window(const std::string& out = "") {
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start: " << display.log();
    quiet_settings(env, out);
    probe.emplace();
    ASSERT_EQ(probe->page_ready(), "") << told(*probe, display);
    page.emplace(*probe);
    page->record_errors();
  }

  // The window in the dark theme at 900x600, its id in `id`.
  void open_small_dark_window(const std::string& out, std::string& id) {
    env.gtk_theme("Adwaita:dark");
    ASSERT_NO_FATAL_FAILURE(open_window(out));
    id = window_id();
    ASSERT_EQ(ts::run({"xdotool", "windowsize", "--sync", id, "900", "600"}).exit_code, 0);
    const std::string small = look_for([&] {
      const Geometry g = geometry(id);
      return g.width == 900 && g.height == 600 ? std::string("small") : std::string();
    });
    ASSERT_EQ(small, "small") << geometry(id);
  }

  // Loads the project file (the file chooser's answer given in its place),
  // whose album is `title`, and shows the Review step once Build is on.
  void review_ready(const std::string& project, const std::string& title) {
    EXPECT_EQ(page->eval(load_project_script(project)), "answer eval " + quoted(title));
    EXPECT_EQ(page->eval(go_to_step_script(5)), "answer eval 5");
    ASSERT_EQ(page->wait_until("state.reviewChecked && !state.reviewChecking && !state.ch.pending &&"
                               " document.getElementById('build-now') && !document.getElementById('build-now').disabled",
                               60s),
              "");
  }

  // Enters the Review step and, once the check that entering starts has
  // answered, gives its problems, whether it is all clear and whether Build is on.
  void review_entered(std::string& seen) {
    const std::string entered = page->eval("state.reviewCheckSeq");
    ASSERT_TRUE(entered.starts_with("answer eval ")) << entered;
    EXPECT_EQ(page->eval(go_to_step_script(5)), "answer eval 5");
    ASSERT_EQ(page->wait_until("state.reviewCheckSeq > " + entered.substr(12) + " && state.reviewChecked && !state.reviewChecking", 60s),
              "");
    seen = page->eval("(function () { return { problems: Array.prototype.map.call(document.querySelectorAll('.review-problem'),"
                      " function (n) { return n.textContent; }), ok: !!document.querySelector('.review-ok'),"
                      " build: !document.getElementById('build-now').disabled }; })()");
  }

  ts::PrivateDisplay display{"1920x1080x24"};
  ProbeEnvironment env{display.name()};
  std::optional<Probe> probe;
  std::optional<PageDriver> page;
};

// A build of some seconds started from the Build card: its progress reaches the
// card while it runs (the percentage leaves 0 before the build ends), and the
// card then shows the finished disc.
TEST_F(WindowEvents, ABuildShowsItsProgressOnTheBuildCard) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out = work.file("out");
  fs::create_directories(out);
  // Eight seconds of stereo coded at the highest DST compression: encoding
  // takes seconds, long enough for the relay's events every 100 ms and for a
  // picture of the card while it counts.
  const std::string dff = make_dsd(work, "progress.dff", {"--channels", "2", "--seconds", "8", "--seed", "1"});
  const std::string project = work.file("progress.json");
  ts::write_file(project, stereo_project(dff, "Progress", "dst", "max"));

  ASSERT_NO_FATAL_FAILURE(open_window(out));

  ASSERT_NO_FATAL_FAILURE(review_ready(project, "Progress"));

  // The Build card in view, and the window's place on the screen, before
  // the build: the picture of its progress has to be taken quickly.
  page->eval("document.getElementById('build-now').scrollIntoView(); 'shown'");
  WindowRecording recording(display, geometry(window_id()), shot_path("build-progress.png"));
  ASSERT_TRUE(recording.started()) << "ffmpeg grabbed nothing";
  // Every text the card's phase line shows while the build runs.
  EXPECT_EQ(page->eval("window.phaseSeen = []; new MutationObserver(function () {"
                      " var p = document.getElementById('bp-phase'); if (p && building()) phaseSeen.push(p.textContent);"
                      " }).observe(document.getElementById('screen'), { childList: true, subtree: true, characterData: true });"
                      " document.getElementById('build-now').click(); 'started'"),
            "answer eval \"started\"");
  const std::string encoding = "/^Encoding [1-9]\\d*% \\(track 1\\/1\\)$/.test(document.getElementById('bp-phase').textContent)";
  // Until the card shows a percentage above 0 while the build runs, or the
  // build ends without it.
  ASSERT_EQ(page->wait_until("(window.shownWhileRunning = building() && " + encoding +
                                ") || (state.build && !state.build.running)",
                            120s),
            "");
  const std::string seen_running = page->eval("shownWhileRunning");
  recording.stop();
  const std::string after_shot = page->eval("building()");
  ASSERT_EQ(page->wait_until("state.build && !state.build.running", 120s), "");
  keep_shot(display, "build-done.png");

  // The percentage left 0 while the build ran, and the card then said so.
  const std::string seen = page->eval("phaseSeen");
  EXPECT_EQ(page->eval("phaseSeen.some(function (t) { return /^Encoding [1-9]/.test(t); })"), "answer eval true") << seen;
  EXPECT_EQ(seen_running, "answer eval true") << "no progress seen before the build ended: " << seen;
  if (after_shot != "answer eval true") {
    std::cerr << "The build ended within a frame of the picture: build-progress.png may show it finished.\n";
  }
  EXPECT_EQ(page->eval("document.querySelector('.build-done').textContent"),
            "answer eval \"Disc built; its structure and all the data written to it were checked.\"");
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// Two files dragged onto the Audio step land in its list; a folder and a file
// that is no audio are refused with the page's notice; payloads of another
// shape change nothing and break nothing.
TEST_F(WindowEvents, FilesDraggedOntoTheWindowLandInTheAudioList) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string one = make_dsd(work, "one.dsf", {"--channels", "2", "--seconds", "1", "--seed", "1"});
  const std::string two = make_dsd(work, "two.dsf", {"--channels", "2", "--seconds", "1", "--seed", "2"});
  const std::string folder = work.file("more music");
  fs::create_directories(folder);
  const std::string notes = work.file("notes.txt");
  ts::write_file(notes, "not audio\n");

  ASSERT_NO_FATAL_FAILURE(open_window());
  EXPECT_EQ(page->eval(go_to_step_script(2)), "answer eval 2");

  EXPECT_EQ(drag_files({one, two}, 550, 400), "dropped true");
  EXPECT_EQ(page->wait_until("audioPathsOf(state.project.areas[0]).length === 2 && !document.querySelector('tr.row-pending')",
                            30s),
            "");
  EXPECT_EQ(page->eval(kAreaPaths), "answer eval [[" + quoted(one) + "," + quoted(two) + "]]");
  EXPECT_EQ(page->eval("Array.prototype.map.call(document.querySelectorAll('.track-table[data-area=\"0\"] tbody tr'),"
                      " function (r) { return r.textContent.indexOf('one.dsf') >= 0 ? 1 : r.textContent.indexOf('two.dsf') >= 0 ? 2 : 0; }).join()"),
            "answer eval \"1,2\"");
  EXPECT_EQ(page->eval("document.getElementById('drop-overlay').hidden"), "answer eval true");
  keep_shot(display, "dropped-files.png");

  EXPECT_EQ(drag_files({folder, notes}, 550, 400), "dropped true");
  EXPECT_EQ(page->wait_until("document.querySelector('#screen .info-banner')", 60s), "");
  EXPECT_EQ(page->eval("document.querySelector('#screen .info-banner').textContent"),
            "answer eval \"Only .dff and .dsf audio files can be added.\"");

  // Events of the same names whose payload is not what the page expects.
  for (const char* line : {"emit drag-drop 5", "emit drag-drop null", R"(emit drag-drop {"paths":"x.dsf"})",
                           R"(emit drag-drop {"paths":[7,null]})", "emit author-progress \"x\"",
                           "emit channels-whole-progress [1]", "emit drag-enter 3"}) {
    probe->send(line);
  }
  EXPECT_EQ(probe->call("backend_info", "{}").rfind("answer backend_info ", 0), 0u);
  EXPECT_EQ(page->eval(kAreaPaths), "answer eval [[" + quoted(one) + "," + quoted(two) + "]]");
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// The whole-track check of a ten-minute six-channel file: its banner counts
// up while it reads, and Stop ends it with the sampled answer kept.
TEST_F(WindowEvents, TheWholeTrackCheckShowsItsProgress) {
  NEED_X_TOOLS();
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed");
  ts::TempDir work;
  const std::string short_file = make_dsd(work, "short.dff", {"--channels", "6", "--seconds", "1"});
  // Ten minutes over a file system hole: no disk spent, seconds of reading.
  const std::string long_file = work.file("long.dsf");
  const auto made = ts::run({"python3", std::string(VELNOMAR_SOURCE_DIR) + "/bench/lib/dsd_long.py", "sparse-dsf",
                             short_file, "10", long_file});
  ASSERT_EQ(made.exit_code, 0) << made.err;

  ASSERT_NO_FATAL_FAILURE(open_window());
  EXPECT_EQ(page->eval("document.querySelector('.disc-type-choice[data-type=\"mch\"]').click(); state.discType"),
            "answer eval \"mch\"");
  EXPECT_EQ(page->eval(go_to_step_script(2)), "answer eval 2");
  page->eval("addPathsTo(0, [" + quoted(long_file) + "]); 'added'");
  // Measured from its sampled places, the file's table is open: the hole reads
  // as low-only sound in every channel, which the channelType's roles do not explain.
  ASSERT_EQ(page->wait_until("!state.ch.pending && !document.querySelector('tr.row-pending') && "
                            "document.querySelector('.ch-grid')",
                            30s),
            "");
  const std::string button = "document.querySelector('.ch-whole-btn')";
  ASSERT_EQ(page->wait_until(button + " && !" + button + ".disabled", 60s), "");
  EXPECT_EQ(page->eval(button + ".click(); 'checking'"), "answer eval \"checking\"");

  const std::string banner = "document.querySelector('.ch-whole-banner .ch-whole-text')";
  ASSERT_EQ(page->wait_until("!" + banner + " || /: [1-9]\\d*%$/.test(" + banner + ".textContent)", 60s), "");
  const std::string shown = page->eval(banner + ".textContent");
  EXPECT_TRUE(shown.starts_with("answer eval \"Working out the channel layout from the sound - long.dsf: ")) << shown;
  EXPECT_FALSE(shown.ends_with(": 0%\"")) << shown;
  page->eval("document.querySelector('.ch-whole-banner').scrollIntoView(); 'shown'");
  keep_shot(display, "whole-track-progress.png");

  EXPECT_EQ(page->eval("document.querySelector('.ch-whole-stop').click(); 'stopping'"), "answer eval \"stopping\"");
  ASSERT_EQ(page->wait_until("document.querySelector('.ch-whole-outcome')", 60s), "");
  EXPECT_EQ(page->eval("document.querySelector('.ch-whole-outcome').textContent"),
            "answer eval \"The check was stopped - the data from 24 places of the track remain.\"");
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// ---- GTK's choosers, opened from the page with nothing chosen before ----------------------

// A chooser the page opens by `script`, answered as a person who knows where
// the file is: ctrl+L, the path typed, Enter (or, in a save dialog, `first_key`
// ctrl+A: the proposed name replaced by the typed one). The chooser with the
// typed path is kept as `shot`.
class TypedInChooser : public WindowEvents {
 protected:
  void SetUp() override {
    NEED_X_TOOLS();
    env.home(home.path());
    ASSERT_NO_FATAL_FAILURE(open_window());
  }
  void choose_by_typing(const std::string& script, const std::string& typed, const std::string& shot,
                        const std::string& first_key = "ctrl+l") {
    const std::string main = window_id();
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(page->eval(script), "answer eval \"asked\"");
    const std::string chooser = other_window(main);
    ASSERT_FALSE(chooser.empty()) << "no chooser opened";
    EXPECT_EQ(ts::run({"xdotool", "windowfocus", "--sync", chooser, "key", "--clearmodifiers", first_key}).exit_code, 0);
    EXPECT_EQ(ts::run({"xdotool", "type", "--delay", "20", typed}).exit_code, 0);
    std::this_thread::sleep_for(300ms);
    grab(display, geometry(chooser), shot_path(shot));
    EXPECT_EQ(ts::run({"xdotool", "key", "Return"}).exit_code, 0);
  }

  ts::TempDir home;
  ts::TempDir work;
};

// No output folder chosen yet: the folder chooser opens in the home folder,
// not in GTK's "Recent", where a typed folder and Enter chose nothing.
TEST_F(TypedInChooser, ATypedFolderBecomesTheOutputFolder) {
  const std::string out = work.file("typed out");
  fs::create_directories(out);
  ASSERT_EQ(page->eval(go_to_step_script(1)), "answer eval 1");
  ASSERT_NO_FATAL_FAILURE(choose_by_typing(
      "setTimeout(function () { document.getElementById('choose-output-dir').click(); }); 'asked'", out,
      "chooser-output-folder.png"));
  EXPECT_EQ(page->wait_until("state.outDir === " + quoted(out), 60s), "");
  EXPECT_EQ(page->eval("document.querySelector('.output-path').textContent"), "answer eval " + quoted(out));
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// Load opens in the home folder, whose files it lists: the name of one typed
// and Enter load it.
TEST_F(TypedInChooser, ATypedProjectNameLoadsTheProject) {
  const std::string dff = make_dsd(work, "typed.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"});
  ts::write_file(home.file("typed.json"), stereo_project(dff, "Typed In", "plainDsd", "fast"));
  ASSERT_NO_FATAL_FAILURE(choose_by_typing(
      "setTimeout(function () { document.getElementById('btn-load').click(); }); 'asked'", "typed.json",
      "chooser-load-project.png"));
  EXPECT_EQ(page->wait_until("state.project.masterText[0].albumTitle === 'Typed In'", 60s), "");
  EXPECT_EQ(page->eval(go_to_step_script(3)), "answer eval 3");
  EXPECT_EQ(page->eval("document.querySelector('[data-fid=\"master.0.albumTitle\"]').value"), "answer eval \"Typed In\"");
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// A stored output folder, and another chosen on the Disc step: "Change
// name..." opens in the one chosen, so that a name typed alone lands there; a
// name typed with another folder makes that the output folder, on the Disc
// step as in the review.
class TypedInSaveChooser : public TypedInChooser {
 protected:
  void SetUp() override {
    NEED_X_TOOLS();
    env.home(home.path());
    fs::create_directories(stored);
    ASSERT_NO_FATAL_FAILURE(open_window(stored));
  }
  const std::string stored = work.file("stored");
};

TEST_F(TypedInSaveChooser, ChangeNameOpensInTheOutputFolderAndAnotherFolderMovesIt) {
  const std::string out = work.file("x/out");
  const std::string other = work.file("other");
  fs::create_directories(out);
  fs::create_directories(other);
  const std::string click_change_name =
      "setTimeout(function () { document.getElementById('review-change-name').click(); }); 'asked'";
  ASSERT_EQ(page->eval("state.project.masterText[0].albumTitle = 'Abendmusik'; state.outDir"),
            "answer eval " + quoted(stored));
  ASSERT_EQ(page->eval(go_to_step_script(1)), "answer eval 1");
  ASSERT_NO_FATAL_FAILURE(choose_by_typing(
      "setTimeout(function () { document.getElementById('choose-output-dir').click(); }); 'asked'", out,
      "chooser-disc-output-folder.png"));
  ASSERT_EQ(page->wait_until("state.outDir === " + quoted(out), 60s), "");
  ASSERT_EQ(page->eval(go_to_step_script(5)), "answer eval 5");
  ASSERT_EQ(page->wait_until("document.getElementById('review-change-name') && state.outPath", 60s), "");

  // A name alone: the dialog's folder is the Disc step's.
  ASSERT_NO_FATAL_FAILURE(choose_by_typing(click_change_name, "typed name.iso", "chooser-change-name.png", "ctrl+a"));
  EXPECT_EQ(page->wait_until("state.outPath === " + quoted(out + "/typed name.iso"), 60s), "");
  EXPECT_EQ(page->eval("[state.outDir, document.getElementById('review-output-path').textContent]"),
            "answer eval [" + quoted(out) + "," + quoted("Output file: " + out + "/typed name.iso") + "]");

  // A name with another folder: the output moves there, visibly.
  ASSERT_NO_FATAL_FAILURE(
      choose_by_typing(click_change_name, other + "/elsewhere.iso", "chooser-change-name-elsewhere.png", "ctrl+a"));
  EXPECT_EQ(page->wait_until("state.outPath === " + quoted(other + "/elsewhere.iso"), 60s), "");
  EXPECT_EQ(page->eval("document.getElementById('review-output-path').textContent"),
            "answer eval " + quoted("Output file: " + other + "/elsewhere.iso"));
  ASSERT_EQ(page->eval(go_to_step_script(1)), "answer eval 1");
  EXPECT_EQ(page->eval("document.querySelector('.output-path').textContent"), "answer eval " + quoted(other));
  keep_shot(display, "disc-step-after-change-name.png");
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// The project's own audio file typed into "Change name...": the chooser
// answers it without asking to replace it (picking writes nothing), the
// review's check says the build's refusal before Build, and the build's own
// road, taken all the same, asks nothing either and is refused in those words.
TEST_F(TypedInSaveChooser, TheProjectsAudioFileAsTheOutputIsRefusedBeforeBuildAndNothingAsksToReplaceIt) {
  const std::string dff = make_dsd(work, "own.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"});
  const std::string project = work.file("own.json");
  ts::write_file(project, stereo_project(dff, "Own", "plainDsd", "fast"));
  const std::string bytes = ts::read_file(dff);
  const std::string refusal = "the output path " + dff + " is the audio file of track 1 in the stereo area (" + dff +
                              ") - the image would destroy it; choose another output path";
  ASSERT_EQ(page->eval(load_project_script(project)), "answer eval \"Own\"");
  ASSERT_EQ(page->eval(go_to_step_script(5)), "answer eval 5");
  ASSERT_EQ(page->wait_until("document.getElementById('build-now') && !document.getElementById('build-now').disabled", 60s),
            "");
  // The title of every question the page opens from here on.
  ASSERT_EQ(page->eval("window.questions = []; new MutationObserver(function () {"
                       " var t = document.querySelector('.modal .modal-title'); if (t) questions.push(t.textContent);"
                       " }).observe(document.body, { childList: true, subtree: true }); 'watching'"),
            "answer eval \"watching\"");

  ASSERT_NO_FATAL_FAILURE(choose_by_typing(
      "setTimeout(function () { document.getElementById('review-change-name').click(); }); 'asked'", dff,
      "chooser-own-audio-file.png", "ctrl+a"));
  // A chooser that asked first would answer only once the question is, which
  // no one here does: the wait then ends at its bound, with the question on
  // the screen in the shot.
  const std::string answered = page->wait_until(
      "state.outPath === " + quoted(dff) + " && checkedOutPath === state.outPath && state.reviewChecked && !state.reviewChecking",
      kAnswer);
  if (!answered.empty()) keep_shot(display, "chooser-own-audio-file-unanswered.png");
  ASSERT_EQ(answered, "") << "the chooser did not answer: did it ask to replace the file?";
  EXPECT_EQ(page->eval("Array.from(document.querySelectorAll('.review-problem'), function (x) { return x.textContent; })"),
            "answer eval [" + quoted(refusal) + "]");
  EXPECT_EQ(page->eval("[document.getElementById('build-now').disabled, document.querySelectorAll('.out-exists').length]"),
            "answer eval [true,0]");
  page->eval("document.querySelector('.review-problem').scrollIntoView(); 'shown'");
  keep_shot(display, "review-own-audio-file.png");

  EXPECT_EQ(page->eval("startBuild().then(function () { return [state.build.ok, questions]; })"),
            "answer eval [false,[]]");
  EXPECT_EQ(page->eval("document.querySelector('.build-failed-text').textContent"), "answer eval " + quoted(refusal));
  EXPECT_EQ(ts::read_file(dff), bytes);
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// ---- Closing the window during a build ----------------------------------------------------

// The arguments of an `author` call as the page makes them.
std::string author_args(const std::string& project, const std::string& out, bool overwrite, const std::string& format) {
  return R"({"project":)" + project + R"(,"outPath":)" + quoted(out) + R"(,"overwrite":)" + (overwrite ? "true" : "false") +
         R"(,"outFormat":)" + quoted(format) + "}";
}

// What a file holds, short enough for a test's message: its length and a hash of its bytes.
std::string fingerprint(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every file under `folder` with its fingerprint, by path within it ("sub/" for a folder).
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).string();
    out[e.is_directory() ? name + "/" : name] = e.is_directory() ? "" : fingerprint(ts::read_file(e.path().string()));
  }
  return out;
}

// Reads the probe's lines until `line` comes; false when it does not.
bool wait_for_line(Probe& probe, const std::string& line, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (probe.next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())) ==
        line) {
      return true;
    }
  }
  return false;
}

// The console's build of the project into `out`: its standard error, which
// names the temporaries that interrupted builds left in that folder.
ts::RunResult console_build(const ts::TempDir& dir, const std::string& project, const std::string& out) {
  const std::string file = dir.file("console-project.json");
  ts::write_file(file, project);
  return ts::run({VELNOMAR_CLI, "author", file, out, "--yes"});
}

constexpr const char* kLeftoverNote = "left by an interrupted build";

// A close request while the build encodes: the build is cancelled, removes
// its temporaries (the area audio, the replacing image's sibling) and only
// then does the window go; the folder holds exactly what it held, and the
// next build finds nothing left behind.
TEST(WindowClose, ACloseDuringABuildCancelsItAndTheFolderStaysAsItWas) {
  NEED_X_TOOLS();
  const ts::TempDir dir;
  const std::string long_track = make_dsd(dir, "long.dff", {"--channels", "2", "--seconds", "10", "--seed", "1"});
  const std::string short_track = make_dsd(dir, "short.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"});
  const fs::path out = dir.file("out");
  fs::create_directory(out);
  ts::write_file((out / "disc.iso").string(), "the image of an earlier build");
  ts::write_file((out / "notes.txt").string(), "kept");
  const auto before = contents(out);

  ProbeWindow window;
  ASSERT_EQ(window.trouble(), "");
  Probe& probe = window.probe();
  const ts::PrivateDisplay& display = window.display;
  const std::string& id = window.id;

  const std::string project = stereo_project(long_track, "Closing", "dst", "fast", true);
  probe.send("call author " + author_args(project, (out / "disc.iso").string(), true, "iso2048"));
  // The build is under way once its temporaries are in the folder.
  bool building = false;
  for (int i = 0; i < 6000 && !building; ++i) {
    building = contents(out).size() > before.size();
    if (!building) std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(building) << "the build wrote nothing" << told(probe, display);
  ASSERT_TRUE(velnomar::gui::test::request_close(display.name(), id));
  EXPECT_EQ(probe.ended(kAnswer), 0) << told(probe, display);
  const auto after = contents(out);
  EXPECT_EQ(after, before);

  const ts::RunResult next =
      console_build(dir, stereo_project(short_track, "Closing", "plainDsd", "fast", true), (out / "next.iso").string());
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.err.find(kLeftoverNote), std::string::npos) << next.err;
}

// Past the points where a build looks at its cancel flag the run goes on to
// its end, and the window waits for it: a close request while the checked
// image is about to take its place leaves the new image complete (the
// console's bytes) and nothing else; one during the plant export, which
// still looks, leaves no master, no staging folder and no image behind.
TEST(WindowClose, ACloseAtTheBuildsLastStepsLeavesNothingHalfWritten) {
  NEED_X_TOOLS();
  const ts::TempDir dir;
  const std::string project = stereo_project(make_dsd(dir, "short.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"}),
                                             "Closing", "plainDsd", "fast", true);
  const std::string console_image = dir.file("console.iso");
  ASSERT_EQ(console_build(dir, project, console_image).exit_code, 0);
  struct Case {
    std::string point;
    std::string output;
    bool overwrite;
    std::string format;
  };
  for (const Case& c : {Case{"before-rename", "disc.iso", true, "iso2048"}, Case{"master", "master", false, "dat2064"}}) {
    SCOPED_TRACE(c.point);
    const ts::TempDir out;
    ts::write_file(out.file("notes.txt"), "kept");
    if (c.overwrite) ts::write_file(out.file(c.output), "the image of an earlier build");
    auto want = contents(out.path());
    if (c.format == "iso2048") want[c.output] = fingerprint(ts::read_file(console_image));

    ProbeWindow window({"--hold", c.point});
    ASSERT_EQ(window.trouble(), "");
    Probe& probe = window.probe();
    const ts::PrivateDisplay& display = window.display;
    const std::string& id = window.id;
    probe.send("call author " + author_args(project, out.file(c.output), c.overwrite, c.format));
    ASSERT_TRUE(wait_for_line(probe, "hold " + c.point, kStart)) << told(probe, display);
    ASSERT_TRUE(velnomar::gui::test::request_close(display.name(), id));
    EXPECT_EQ(probe.ended(kAnswer), 0) << told(probe, display);
    const auto after = contents(out.path());
    EXPECT_EQ(after, want);
  }
}

// A close that comes while an author call waits: (1) the router has taken
// the call but its run has not started (its task not yet begun, or about to
// clear the cancel flag): the window counts the call and waits for it, and
// the run never starts; (2) a run held in the plant export, where it still
// looks at the flag, and a call the page makes while the window waits: that
// call is answered as a cancelled build and leaves the close's cancel set, so
// the held run stops. Either way the folder holds exactly what it held.
TEST(WindowClose, ACloseWhileACallWaitsLeavesTheFolderAsItWas) {
  NEED_X_TOOLS();
  const ts::TempDir dir;
  const std::string project = stereo_project(make_dsd(dir, "short.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"}),
                                             "Closing", "plainDsd", "fast", true);
  struct Case {
    std::vector<std::string> probe_args;
    std::string held;  // the probe's line once the call waits there
    std::string output;
    bool overwrite;
    std::string format;
    bool call_during_close;
  };
  const std::vector<Case> cases = {
      {{"--hold", "start"}, "hold start", "disc.iso", true, "iso2048", false},
      {{"--hang", "master"}, "hold master", "master", false, "dat2064", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    const ts::TempDir out;
    if (c.overwrite) ts::write_file(out.file(c.output), "the image of an earlier build");
    ts::write_file(out.file("notes.txt"), "kept");
    const auto before = contents(out.path());

    ProbeWindow window(c.probe_args);
    ASSERT_EQ(window.trouble(), "");
    Probe& probe = window.probe();
    const ts::PrivateDisplay& display = window.display;
    probe.send("call author " + author_args(project, out.file(c.output), c.overwrite, c.format));
    ASSERT_TRUE(wait_for_line(probe, c.held, kStart)) << told(probe, display);
    ASSERT_TRUE(velnomar::gui::test::request_close(display.name(), window.id));
    EXPECT_EQ(probe.next(), "closing 1") << told(probe, display);
    if (c.call_during_close) {
      probe.send("call author " + author_args(project, out.file("second.iso"), false, "iso2048"));
      EXPECT_EQ(probe.next(), R"(failed author {"en":"the build was cancelled","ru":"сборка отменена"})")
          << told(probe, display);
      probe.send("release");
    }
    EXPECT_EQ(probe.ended(kAnswer), 0) << told(probe, display);
    EXPECT_EQ(contents(out.path()), before);
  }
}

// The close never waits without end: a second request, or a clean-up that
// outlasts the close wait, ends the program with the build still stopped
// where it hangs; with no build running a request closes at once. A stop
// signal ends the program at once, as it always has. Whichever way the
// program ends, it removes the temporaries of the build it leaves first: the
// folder holds nothing of it.
TEST(WindowClose, ASecondRequestOrAHungCleanUpStillEndsTheProgram) {
  NEED_X_TOOLS();
  const ts::TempDir dir;
  const std::string project = stereo_project(make_dsd(dir, "short.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"}),
                                             "Closing", "plainDsd", "fast", true);
  struct Case {
    std::string name;
    std::vector<std::string> probe_args;
    bool build;
    bool second_request;
    int stop_signal;  // sent in place of a close request; 0: none
  };
  const std::vector<Case> cases = {
      {"no build", {"--close-wait-ms", "600000"}, false, false, 0},
      {"a second request", {"--hang", "before-rename", "--close-wait-ms", "600000"}, true, true, 0},
      {"a hung clean-up", {"--hang", "before-rename", "--close-wait-ms", "1500"}, true, false, 0},
      {"a stop signal", {"--hang", "before-rename"}, true, false, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ts::TempDir out;
    ProbeWindow window(c.probe_args);
    ASSERT_EQ(window.trouble(), "");
    Probe& probe = window.probe();
    const ts::PrivateDisplay& display = window.display;
    const std::string& id = window.id;
    if (c.build) {
      probe.send("call author " + author_args(project, out.file("disc.iso"), false, "iso2048"));
      ASSERT_TRUE(wait_for_line(probe, "hold before-rename", kStart)) << told(probe, display);
      ASSERT_FALSE(contents(out.path()).empty()) << "the held build has no temporaries";
    }
    if (c.stop_signal != 0) {
      ASSERT_TRUE(probe.signal(c.stop_signal));
      EXPECT_EQ(probe.ended(kAnswer), -1) << told(probe, display);
      EXPECT_EQ(contents(out.path()), (std::map<std::string, std::string>{}));
      continue;
    }
    ASSERT_TRUE(velnomar::gui::test::request_close(display.name(), id));
    // The window says how many calls it waits for before it closes.
    EXPECT_EQ(probe.next(), c.build ? "closing 1" : "closing 0") << told(probe, display);
    if (c.second_request) {
      ASSERT_TRUE(velnomar::gui::test::request_close(display.name(), id));
    }
    // Without waiting out a close wait of ten minutes (the hung clean-up's is
    // 1.5 s): the bound of an answer ends a wait that did.
    EXPECT_EQ(probe.ended(kAnswer), 0) << told(probe, display);
    EXPECT_EQ(contents(out.path()), (std::map<std::string, std::string>{}));
  }
}

// ---- What a killed window's build leaves --------------------------------------------------

// The note that names `files` (name and bytes) left by interrupted builds in
// `folder`, as the console prints it, in English and in Russian; for two to
// four files, whose Russian words share one form.
std::pair<std::string, std::string> leftover_note(const std::string& folder,
                                                  const std::vector<std::pair<std::string, std::uintmax_t>>& files) {
  std::uintmax_t bytes = 0;
  std::string names;
  for (const auto& [name, size] : files) {
    bytes += size;
    names += (names.empty() ? "" : ", ") + name;
  }
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(bytes) / 1'000'000.0);
  const std::string n = std::to_string(files.size());
  return {"note - " + n + " files left by an interrupted build take " + megabytes + " MB in " + folder + ": " + names,
          "замечание - " + n + " файла, оставленных прерванной сборкой, занимают " + megabytes + " МБ в " + folder + ": " +
              names};
}

// A window killed (SIGKILL: nothing of it runs any more) while its build waits
// to put the checked image in place leaves the build's temporaries in the
// output folder. The next build into that folder, from the Build card of a
// new window, names them with its result as the console names them, in
// English and, after a switch, in Russian; nothing removes them. Screenshots
// under test-artifacts/window/.
TEST_F(WindowEvents, TheNextBuildNamesWhatAKilledWindowsBuildLeft) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out = work.file("out");
  fs::create_directories(out);
  const std::string dff = make_dsd(work, "short.dff", {"--channels", "2", "--seconds", "1", "--seed", "1"});
  const std::string project_text = stereo_project(dff, "Killed", "plainDsd", "fast", true);
  {
    ProbeWindow killed({"--hang", "before-rename"});
    ASSERT_EQ(killed.trouble(), "");
    Probe& first = killed.probe();
    first.send("call author " + author_args(project_text, out + "/first.iso", false, "iso2048"));
    ASSERT_TRUE(wait_for_line(first, "hold before-rename", kStart)) << told(first, killed.display);
    ASSERT_TRUE(first.signal(SIGKILL));
    EXPECT_EQ(first.ended(kAnswer), -1) << told(first, killed.display);
  }
  // What the killed build left: its area audio and its image, named as a build's temporaries.
  std::vector<std::pair<std::string, std::uintmax_t>> left;
  for (const std::string& name : ts::folder_names(out)) left.emplace_back(name, fs::file_size(out + "/" + name));
  ASSERT_GE(left.size(), 2u);
  ASSERT_LE(left.size(), 4u);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const auto& f) {
    return f.first.starts_with("audio.") && f.first.ends_with(".partial");
  })) << ::testing::PrintToString(left);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const auto& f) {
    return f.first.starts_with("first.") && f.first.ends_with(".build-temp");
  })) << ::testing::PrintToString(left);
  const auto [en, ru] = leftover_note(out, left);

  const std::string project = work.file("killed.json");
  ts::write_file(project, project_text);
  ASSERT_NO_FATAL_FAILURE(open_window(out));
  ASSERT_NO_FATAL_FAILURE(review_ready(project, "Killed"));
  EXPECT_EQ(page->eval("document.getElementById('build-now').click(); 'started'"), "answer eval \"started\"");
  ASSERT_EQ(page->wait_until("state.build && !state.build.running", 120s), "");
  EXPECT_EQ(page->eval("document.querySelector('.build-done').textContent"),
            "answer eval \"Disc built; its structure and all the data written to it were checked.\"");
  EXPECT_EQ(page->eval("document.querySelector('.build-note').textContent"), "answer eval " + quoted(en));
  page->eval("document.querySelector('.build-note').scrollIntoView(); 'shown'");
  keep_shot(display, "build-note-after-a-kill-en.png");

  // The console names the same files in the same words.
  const ts::RunResult console = console_build(work, project_text, out + "/console.iso");
  EXPECT_EQ(console.exit_code, 0) << console.err;
  EXPECT_NE(console.err.find(en + "\n"), std::string::npos) << console.err;

  EXPECT_EQ(page->eval("switchUiLang('ru'); 'ru'"), "answer eval \"ru\"");
  ASSERT_EQ(page->wait_until("/[а-я]/.test(document.querySelector('.build-done').textContent)", kAnswer), "");
  EXPECT_EQ(page->eval("document.querySelector('.build-note').textContent"), "answer eval " + quoted(ru));
  page->eval("document.querySelector('.build-note').scrollIntoView(); 'shown'");
  keep_shot(display, "build-note-after-a-kill-ru.png");

  for (const auto& [name, size] : left) EXPECT_EQ(fs::file_size(out + "/" + name), size) << name << " stays";
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// ---- The review's channel lines against the disc ------------------------------------------

// What the disc says of its multichannel area, read back with velnomar-cli
// disc-doc: N_Channels, and each track's Track_Flags TMF1-TMF4 as a
// switch-off mask (1 front pair, 2 surround pair, 4 centre, 8 LFE).
struct DiscChannels {
  int count = 0;
  std::vector<int> masks;
};

DiscChannels disc_channels(const std::string& iso) {
  const auto r = ts::run({VELNOMAR_CLI, "disc-doc", iso});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::regex channels(R"(N_Channels\s+Uint8 \(2, 5, 6\)\s+\S+\s+(\d+))");
  const std::regex flags(R"(Track_Flags\[(\d+)\]\s+Track_Flags\s+\S+\s+0x([0-9a-f]{2}))");
  DiscChannels d;
  std::istringstream lines(r.out);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (d.count == 0 && std::regex_search(line, m, channels)) d.count = std::stoi(m[1]);
    if (std::regex_search(line, m, flags)) {
      const auto k = static_cast<std::size_t>(std::stoi(m[1]) - 1);
      if (k == d.masks.size()) d.masks.push_back((std::stoi(m[2], nullptr, 16) >> 3) & 15);
    }
  }
  return d;
}

// The review's name of a layout (count and track mask), English and Russian,
// and its loudspeakers in the review's chip order.
struct DiscLayout {
  std::string en, ru;
  std::vector<std::string> chips;
};

DiscLayout disc_layout(int count, int mask) {
  static const std::map<std::pair<int, int>, DiscLayout> layouts = {
      {{6, 0}, {"5.1", "5.1", {"L", "R", "C", "Ls", "Rs", "LFE"}}},
      {{6, 8}, {"5.0", "5.0", {"L", "R", "C", "Ls", "Rs"}}},
      {{6, 4}, {"4.1", "4.1", {"L", "R", "Ls", "Rs", "LFE"}}},
      {{6, 12}, {"Quadro 4.0", "Квадро 4.0", {"L", "R", "Ls", "Rs"}}},
      {{6, 2}, {"3.1", "3.1", {"L", "R", "C", "LFE"}}},
      {{6, 10}, {"3.0", "3.0", {"L", "R", "C"}}},
      {{5, 0}, {"5.0", "5.0", {"L", "R", "C", "Ls", "Rs"}}},
      {{5, 4}, {"Quadro 4.0", "Квадро 4.0", {"L", "R", "Ls", "Rs"}}},
      {{5, 2}, {"3.0", "3.0", {"L", "R", "C"}}},
  };
  const auto at = layouts.find({count, mask});
  return at != layouts.end() ? at->second : DiscLayout{"?", "?", {}};
}

// The loudspeaker each file channel is heard on from the disc: the channel
// map of the saved project (the build lays a map down as it stands) and the
// positions the track's flags switch off ("" there).
std::vector<std::string> heard_on(const velnomar::json::JsonValue& map, int count, int mask) {
  const std::vector<std::string> six = {"L", "R", "C", "LFE", "Ls", "Rs"};
  const std::vector<std::string> five = {"L", "R", "C", "Ls", "Rs"};
  std::vector<std::uint64_t> off;
  if ((mask & 2) != 0) off.insert(off.end(), {count == 6 ? 5u : 4u, count == 6 ? 6u : 5u});
  if ((mask & 4) != 0) off.push_back(3);
  if ((mask & 8) != 0) off.push_back(4);
  std::vector<std::string> heard;
  for (const auto& p : map.as_array()) {
    const std::uint64_t at = p.as_u64();
    const auto& names = count == 6 ? six : five;
    const bool silent = std::find(off.begin(), off.end(), at) != off.end() || at == 0 || at > names.size();
    heard.push_back(silent ? std::string() : names[at - 1]);
  }
  return heard;
}

std::string json_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& t : texts) out += (out.size() > 1 ? "," : "") + quoted(t);
  return out + "]";
}

// The six-channel file of the fault: named MLFT MRGT C LFE LS RS, its LFE
// silent, its centre only a 50 Hz tone; the person moves channel 3 onto the
// LFE with the channel editor's own control. In the real window, in English
// and in Russian, the review's layout lines and its "set by hand" lines name
// what the disc read back has for each track, and where the disc does not
// hear a sounding channel where the Audio step shows it the review says so as
// a problem and Build stays off. Screenshots under test-artifacts/window/.
TEST_F(WindowEvents, TheReviewsChannelLinesAreWhatTheDiscGets) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out = work.file("out");
  fs::create_directories(out);
  const std::vector<std::string> files = {
      make_dsd(work, "01 Opening.dff",
               {"--channels", "6", "--seconds", "1", "--seed", "5", "--channel-signals", "music,music,music,sine:40,music,music"}),
      make_dsd(work, "04 Quiet Bass.dff",
               {"--channels", "6", "--seconds", "1", "--seed", "5", "--channel-signals", "music,music,sine:50,silence,music,music"}),
  };
  const std::string paths = "[" + quoted(files[0]) + "," + quoted(files[1]) + "]";
  ASSERT_NO_FATAL_FAILURE(open_window(out));

  EXPECT_EQ(page->eval("applyDiscType('mch'); state.project.masterText[0].albumTitle = 'Quiet Bass'; addPathsTo(0, " + paths +
                       "); " + go_to_step_script(2)),
            "answer eval 2");
  const std::string row3 = "document.querySelector('.ch-file-block[data-path=' + JSON.stringify(" + quoted(files[1]) +
                           ") + '] select[data-row=\"3\"]')";
  ASSERT_EQ(page->wait_until("Object.keys(state.ch.plans).length === 2 && !state.ch.pending && " + row3, 60s), "");
  EXPECT_EQ(page->eval("var s = " + row3 + "; s.value = 'LFE'; s.dispatchEvent(new Event('change')); 'moved'"),
            "answer eval \"moved\"");
  // The choice is taken once the back end has said what count it gives.
  ASSERT_EQ(page->wait_until("channelAnswersIn()", 60s), "");
  page->eval(row3 + ".scrollIntoView({ block: 'center' }); 'shown'");
  keep_shot(display, "channel-lines-editor.png");

  // The project as Save writes it, and the disc the console program builds of it.
  const std::string saved = work.file("saved.json");
  EXPECT_EQ(page->eval("invoke('save_project', { project: projectForBuild(), path: " + quoted(saved) +
                       ", overwrite: true, lang: 'en' }).then(function () { return 'saved'; })"),
            "answer eval \"saved\"");
  const std::string iso = work.file("saved.iso");
  const auto built = ts::run({VELNOMAR_CLI, "author", saved, iso});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  const DiscChannels disc = disc_channels(iso);
  ASSERT_EQ(disc.masks.size(), files.size());
  const auto project = velnomar::json::parse_json_value(ts::read_file(saved));
  ASSERT_TRUE(project.has_value());
  const auto& tracks = project->find("areas")->as_array()[0].find("tracks")->as_array();

  // What the Audio step shows of each file: its roles, its sounding channels, who set them.
  const std::string shown_answer = page->eval(
      "JSON.stringify(" + paths + ".map(function (p) { return [rolesShownFor(p),"
      " R.soundingChannels(markedRowsOf(state.project.areas[0], p)), !!state.ch.byPerson[p]]; }))");
  ASSERT_TRUE(shown_answer.starts_with("answer eval ")) << shown_answer;
  const auto shown_text = velnomar::json::parse_json_value(shown_answer.substr(12));
  ASSERT_TRUE(shown_text.has_value());
  const auto shown = velnomar::json::parse_json_value(shown_text->as_string());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->as_array()[1].as_array()[0].as_array()[2].as_string(), "LFE") << "the Audio step shows channel 3 on the LFE";

  const std::string entered = page->eval("state.reviewCheckSeq");
  ASSERT_TRUE(entered.starts_with("answer eval ")) << entered;
  EXPECT_EQ(page->eval(go_to_step_script(5)), "answer eval 5");
  // The check that entering the step starts answers first: a language
  // switched while it runs would start no check of its own.
  ASSERT_EQ(page->wait_until("state.reviewCheckSeq > " + entered.substr(12) + " && state.reviewChecked && !state.reviewChecking", 60s),
            "");
  for (const std::string lang : {"en", "ru"}) {
    SCOPED_TRACE(lang);
    const bool ru = lang == "ru";
    // A new language runs the check again; the lines are that check's.
    const std::string seq = page->eval("var seq = state.reviewCheckSeq; switchUiLang('" + lang + "'); seq");
    ASSERT_TRUE(seq.starts_with("answer eval ")) << seq;
    ASSERT_EQ(page->wait_until("state.reviewCheckSeq > " + seq.substr(12) +
                                   " && state.reviewChecked && !state.reviewChecking && validateTimer === null",
                               60s),
              "");

    // The lines the review owes the disc.
    std::vector<DiscLayout> layouts;
    for (const int mask : disc.masks) layouts.push_back(disc_layout(disc.count, mask));
    const auto name_of = [&](const DiscLayout& l) { return ru ? l.ru : l.en; };
    bool one_name = true;
    for (const DiscLayout& l : layouts) one_name = one_name && name_of(l) == name_of(layouts[0]);
    std::vector<std::string> lines, by_hand, problems;
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (!one_name) lines.push_back(std::to_string(k + 1) + ". " + fs::path(files[k]).filename().string() + " - " + name_of(layouts[k]));
      const std::vector<std::string> heard = heard_on(*tracks[k].find("channelMap"), disc.count, disc.masks[k]);
      const auto& screen = shown->as_array()[k].as_array();
      std::string moved;
      for (const auto& i : screen[1].as_array()) {
        const std::size_t c = i.as_u64();
        const std::string role = screen[0].as_array()[c].as_string();
        const std::string got = c < heard.size() ? heard[c] : std::string();
        if (got == role) continue;
        if (!moved.empty()) moved += "; ";
        const std::string n = std::to_string(c + 1);
        if (ru) {
          moved += "канал " + n + " показан на " + role + ", на диске он " +
                   (got.empty() ? std::string("не попадёт ни на один громкоговоритель") : "попадёт на " + got);
        } else {
          moved += "channel " + n + " is shown on " + role + ", the disc puts it on " +
                   (got.empty() ? std::string("no loudspeaker") : got);
        }
      }
      const std::string file = fs::path(files[k]).filename().string();
      if (!moved.empty()) {
        problems.push_back(ru ? file + ": на диске каналы окажутся не так, как показывает шаг «Аудио» - " + moved +
                                    "; на диске будет " + name_of(layouts[k]) + ". Выберите каналы на шаге «Аудио» ещё раз."
                              : file + ": the disc would not get the channels the Audio step shows - " + moved +
                                    "; the disc would be " + name_of(layouts[k]) + ". Choose the channels again on the Audio step.");
      } else if (screen[2].as_bool()) {
        by_hand.push_back((ru ? "Раскладка задана руками: " : "Layout set by hand: ") + file + " - " + name_of(layouts[k]));
      } else {
        // A file nobody placed: the window wrote the proposal, the file's names here.
        by_hand.push_back((ru ? "Раскладка по подписям в файле: " : "Layout from the names in the file: ") + file + " - " +
                          name_of(layouts[k]));
      }
    }
    const std::string owed = "{\"name\":" + (one_name ? quoted(name_of(layouts[0])) : std::string("null")) +
                             ",\"chips\":" + json_list(one_name ? layouts[0].chips : std::vector<std::string>{}) +
                             ",\"files\":" + json_list(lines) + ",\"byHand\":" + json_list(by_hand) +
                             ",\"problems\":" + json_list(problems) + ",\"build\":" + (problems.empty() ? "true" : "false") + "}";
    EXPECT_EQ(page->eval(
                  "(function () { var box = document.querySelector('.review-summary .channel-summary');"
                  " var line = box.querySelector('.channel-summary-line');"
                  " var texts = function (root, sel) { return Array.prototype.map.call(root.querySelectorAll(sel), function (n) { return n.textContent; }); };"
                  " return { name: line ? line.querySelector('.layout-name').textContent : null,"
                  " chips: line ? texts(line, '.chip') : [], files: texts(box, '.channel-summary-file'),"
                  " byHand: texts(box, '.layout-source'), problems: texts(document, '.review-problem'),"
                  " build: !document.getElementById('build-now').disabled }; })()"),
              "answer eval " + owed);
    page->eval("document.querySelector('.review-summary .channel-summary').scrollIntoView({ block: 'center' }); 'shown'");
    keep_shot(display, "review-channel-lines-" + lang + ".png");
    page->eval("document.querySelector('.review-problems, .review-ok').scrollIntoView({ block: 'center' }); 'shown'");
    keep_shot(display, "review-channel-checks-" + lang + ".png");
  }
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// ---- Channel maps a person edited by hand -------------------------------------------------

// Appends a DIIN chunk with one TrackStart marker at frame 0 whose TrackFlags
// are `flags` (the channels the file switches off), written from the DSDIFF
// layout: big-endian chunks of a 4-byte id and an 8-byte size, a MARK of 22
// bytes; the FRM8 size then grows by the chunk.
void append_track_flags(const std::string& file, std::uint16_t flags) {
  std::string data = ts::read_file(file);
  ASSERT_GE(data.size(), 12u);
  const auto be = [](std::uint64_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
  };
  std::string mark(22, '\0');
  mark.replace(16, 2, be(flags, 2));  // TrackStart (type 0) at 00:00:00, frame 0
  const std::string local = "MARK" + be(mark.size(), 8) + mark;
  data += "DIIN" + be(local.size(), 8) + local;
  data.replace(4, 8, be(data.size() - 12, 8));
  ts::write_file(file, data);
}

// A project of one multichannel area in the page's JSON: one track per file,
// each with its channel map; `complete` adds the per-track texts and ISRC
// records the window keeps, so that Save has nothing to fill in.
std::string multichannel_project(const std::vector<std::string>& files, const std::vector<std::string>& maps,
                                 bool complete = false) {
  std::string text = R"({"specVersion":{"major":1,"minor":20},"fileSystem":false,)"
                     R"("textChannels":[{"languageCode":"en","characterSet":"Iso8859_1"}],"masterText":[{)";
  for (const char* key : {"albumArtist", "albumPublisher", "albumCopyright", "discTitle", "discArtist", "discPublisher",
                          "discCopyright", "albumTitlePhonetic", "albumArtistPhonetic", "albumPublisherPhonetic",
                          "albumCopyrightPhonetic", "discTitlePhonetic", "discArtistPhonetic", "discPublisherPhonetic",
                          "discCopyrightPhonetic"}) {
    text += "\"" + std::string(key) + "\":\"\",";
  }
  text += R"("albumTitle":"Maps"}],"areas":[{"kind":"multichannel","channels":{"count":6},"frameFormat":"dst",)"
          R"("compression":"max","audio":{"tracks":[)";
  for (std::size_t k = 0; k < files.size(); ++k) text += (k ? "," : "") + std::string(R"({"dffPath":)") + quoted(files[k]) + "}";
  text += R"(]},"tracks":[)";
  for (std::size_t k = 0; k < files.size(); ++k) {
    text += (k ? "," : "") + std::string(R"({"start":{"minutes":0,"seconds":0,"frames":0},"channelMap":)") + maps[k] + "}";
  }
  text += "]";
  if (complete) {
    // One text record and one ISRC record per track, as the window keeps them.
    std::string texts;
    for (const char* key : {"title", "performer", "songwriter", "composer", "arranger", "message", "extraMessage",
                            "copyright"}) {
      texts += std::string(texts.empty() ? "" : ",") + "\"" + key + "\":\"\",\"" + key + "Phonetic\":\"\"";
    }
    std::string text_records, isrc_records;
    for (std::size_t k = 0; k < files.size(); ++k) {
      text_records += (k ? ",{" : "{") + texts + "}";
      isrc_records += std::string(k ? "," : "") + R"({"isrc":"","genre":null})";
    }
    text += R"(,"trackText":[{"tracks":[)" + text_records + R"(]}],"isrcGenre":[)" + isrc_records + "]";
  }
  return text + "}]}";
}

// Maps edited by hand that the channel editor never makes itself, opened in
// the real window: a sounding channel sent to the loudspeaker the file
// switches off, and two channels on one loudspeaker in one of two files of
// the same signature. In English and in Russian each table names the channels
// and the loudspeaker, and no line beside it calls the twins' difference
// allowed. Screenshots under test-artifacts/window/.
TEST_F(WindowEvents, ALoadedMapsFaultNamesItsChannelsAndLoudspeaker) {
  NEED_X_TOOLS();
  ts::TempDir work;
  // Named MLFT MRGT C LFE LS RS, the centre a 50 Hz tone, the LFE silent.
  const std::vector<std::string> signals = {"--channels", "6", "--seconds", "1", "--seed", "5", "--channel-signals",
                                            "music,music,sine:50,silence,music,music"};
  const std::string off = make_dsd(work, "lfe-off.dff", signals);
  ASSERT_NO_FATAL_FAILURE(append_track_flags(off, 1));  // the LFE switched off
  const std::vector<std::string> twins = {make_dsd(work, "twin-a.dff", signals), make_dsd(work, "twin-b.dff", signals)};
  struct Case {
    const char* name;
    std::vector<std::string> files, maps;
    std::vector<std::vector<std::string>> en, ru;  // per file, the fault lines of its table
  };
  const Case cases[] = {
      {"switched-off",
       {off},
       {"[1,2,4,3,5,6]"},
       {{"Channel 3 goes to the LFE loudspeaker, which the file switches off - fix the placement."}},
       {{"Канал 3 идёт в громкоговоритель «LFE», который файл отключает, - поправьте расстановку."}}},
      {"two-on-one",
       twins,
       {"[1,2,4,3,5,6]", "[1,1,4,3,5,6]"},
       {{}, {"Channels 1 and 2 go to the Left loudspeaker: two channels would go to one loudspeaker. Fix the placement."}},
       {{},
        {"Каналы 1 и 2 идут в громкоговоритель «Левый»: два канала попали бы в один громкоговоритель. Поправьте "
         "расстановку."}}},
  };
  ASSERT_NO_FATAL_FAILURE(open_window());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string project = work.file(std::string(c.name) + ".json");
    ts::write_file(project, multichannel_project(c.files, c.maps));
    EXPECT_EQ(page->eval("switchUiLang('en'); 'en'"), "answer eval \"en\"");
    EXPECT_EQ(page->eval(load_project_script(project)), "answer eval \"Maps\"");
    EXPECT_EQ(page->eval(go_to_step_script(2)), "answer eval 2");
    ASSERT_EQ(page->wait_until("Object.keys(state.ch.plans).length === " + std::to_string(c.files.size()) +
                                   " && !state.ch.pending && document.querySelector('.ch-illegal')",
                               60s),
              "");
    for (const std::string lang : {"en", "ru"}) {
      SCOPED_TRACE(lang);
      EXPECT_EQ(page->eval("switchUiLang('" + lang + "'); '" + lang + "'"), "answer eval \"" + lang + "\"");
      std::string want = "[";
      for (std::size_t k = 0; k < c.files.size(); ++k) want += (k ? "," : "") + json_list((lang == "en" ? c.en : c.ru)[k]);
      want += "]";
      EXPECT_EQ(page->eval("(function () { return { faults: " + json_list(c.files) +
                           ".map(function (p) { var b = Array.prototype.find.call(document.querySelectorAll('.ch-file-block'),"
                           " function (n) { return n.getAttribute('data-path') === p; });"
                           " return Array.prototype.map.call(b.querySelectorAll('.ch-illegal'), function (n) { return n.textContent; }); }),"
                           " twins: document.querySelectorAll('.ch-twins').length }; })()"),
                "answer eval {\"faults\":" + want + ",\"twins\":0}");
      page->eval("document.querySelectorAll('.ch-illegal')[0].scrollIntoView({ block: 'center' }); 'shown'");
      keep_shot(display, std::string("channel-loaded-") + c.name + "-" + lang + ".png");
    }
  }
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// Names every channel of a DSDIFF file C000, C001 ...: names that name no
// loudspeaker, as a converter writes them. The CHNL chunk (in PROP, before
// the sound) holds a 2-byte count and then one 4-byte id per channel.
void name_no_channel(const std::string& file) {
  std::string data = ts::read_file(file);
  const std::size_t at = data.find("CHNL");
  ASSERT_NE(at, std::string::npos) << file;
  const std::size_t count = static_cast<std::size_t>((static_cast<unsigned char>(data[at + 12]) << 8) |
                                                     static_cast<unsigned char>(data[at + 13]));
  for (std::size_t k = 0; k < count; ++k) data.replace(at + 14 + 4 * k, 4, "C00" + std::to_string(k));
  ts::write_file(file, data);
}

// What placed each file's channels, said in the review's summary of the real
// window: a six-channel file that names no channel (C000 ... C005, its low
// channel fourth) opened with the map a new project of it gets, [1,2,3,4,5,6],
// was placed in the usual order and never by names it does not have; a named
// file beside it in the same area by its names. English and Russian;
// screenshots under test-artifacts/window/.
TEST_F(WindowEvents, TheSummarySaysWhatPlacedEachFile) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string unnamed = make_dsd(work, "01 Unnamed.dff", six_channels("music,music,music,lowpass:120,music,music"));
  ASSERT_NO_FATAL_FAILURE(name_no_channel(unnamed));
  const std::string named = make_dsd(work, "02 Named.dff", six_channels("music,music,music,sine:40,music,music"));
  const std::string project = work.file("order.json");
  ts::write_file(project, multichannel_project({unnamed, named}, {"[1,2,3,4,5,6]", "[1,2,3,4,5,6]"}));
  ASSERT_NO_FATAL_FAILURE(open_window());
  EXPECT_EQ(page->eval(load_project_script(project)), "answer eval \"Maps\"");
  const std::string lines =
      "JSON.stringify(Array.prototype.map.call(document.querySelectorAll('.review-summary .layout-source'),"
      " function (n) { return n.textContent; }))";
  const std::pair<std::string, std::vector<std::string>> said[] = {
      {"en",
       {"Layout by the usual channel order, the file names no channel: 01 Unnamed.dff - 5.1",
        "Layout from the names in the file: 02 Named.dff - 5.1"}},
      {"ru",
       {"Раскладка по обычному порядку каналов, в файле каналы не подписаны: 01 Unnamed.dff - 5.1",
        "Раскладка по подписям в файле: 02 Named.dff - 5.1"}},
  };
  for (const auto& [lang, want] : said) {
    SCOPED_TRACE(lang);
    const std::string seq = page->eval("var seq = state.reviewCheckSeq; switchUiLang('" + lang + "'); seq");
    ASSERT_TRUE(seq.starts_with("answer eval ")) << seq;
    EXPECT_EQ(page->eval(go_to_step_script(5)), "answer eval 5");
    ASSERT_EQ(page->wait_until("state.reviewCheckSeq > " + seq.substr(12) + " && state.reviewChecked && !state.reviewChecking",
                               60s),
              "");
    EXPECT_EQ(page->eval(lines), "answer eval " + quoted(json_list(want)));
    page->eval("document.querySelector('.review-summary .channel-summary').scrollIntoView({ block: 'center' }); 'shown'");
    keep_shot(display, "review-summary-order-" + lang + ".png");
  }
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// Saves the project as the Save button does, the file dialog answered with `path`.
std::string save_project_script(const std::string& path) {
  return "(function () { var real = invoke; invoke = function (cmd, args) {"
         " if (cmd !== 'pick_project_save') return real(cmd, args);"
         " invoke = real; return Promise.resolve(" + quoted(path) + "); };"
         " return doSave().then(function () { return state.bannerKind; }); })()";
}

// One six-channel file listed twice, its tracks placed differently by the
// build: by two maps ([1,2,3,4,5,6] and [2,1,3,4,5,6]), and by a map and no
// map at all ([2,1,3,4,5,6] and null: the file's names decide, in their
// order, as velnomar-cli author builds it). Opened in the real window, in
// English and in Russian each listing's table names both tracks' placements
// (a track with no map as placed by the names), says that the project keeps
// them and that a choice places both tracks alike; the review names them as a
// problem and Build stays off; Save writes the project back byte for byte, a
// null map included. Screenshots under test-artifacts/window/.
TEST_F(WindowEvents, TracksOfOneFileKeepTheirOwnMaps) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out = work.file("out");
  fs::create_directories(out);
  const std::string six = make_dsd(work, "six.dff",
                                   {"--channels", "6", "--seconds", "1", "--seed", "5", "--channel-signals",
                                    "sine:300,sine:500,sine:700,sine:40,sine:900,sine:1100"});
  struct Case {
    std::string name;
    std::vector<std::string> maps;
    std::string en, ru;  // each track and its placement, as the table and the review name them
  };
  const Case cases[] = {
      {"tracks", {"[1,2,3,4,5,6]", "[2,1,3,4,5,6]"}, "track 1 [1, 2, 3, 4, 5, 6], track 2 [2, 1, 3, 4, 5, 6]",
       "трек 1 [1, 2, 3, 4, 5, 6], трек 2 [2, 1, 3, 4, 5, 6]"},
      {"no-map", {"[2,1,3,4,5,6]", "null"}, "track 1 [2, 1, 3, 4, 5, 6], track 2 no map (the file's names decide)",
       "трек 1 [2, 1, 3, 4, 5, 6], трек 2 без карты (решают имена в файле)"},
  };
  ASSERT_NO_FATAL_FAILURE(open_window(out));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The project in the form the back end writes it.
    const std::string raw = work.file(c.name + ".raw.json");
    ts::write_file(raw, multichannel_project({six, six}, c.maps, true));
    const ts::RunResult canonical = ts::run({VELNOMAR_DEVTOOL, "project-read", raw});
    ASSERT_EQ(canonical.exit_code, 0) << canonical.err;
    const std::string project = work.file(c.name + ".json");
    ts::write_file(project, canonical.out);
    EXPECT_EQ(page->eval(load_project_script(project)), "answer eval \"Maps\"");
    EXPECT_EQ(page->eval(go_to_step_script(2)), "answer eval 2");
    ASSERT_EQ(page->wait_until("Object.keys(state.ch.plans).length === 1 && !state.ch.pending && document.querySelector('.ch-held')", 60s),
              "");
    for (const std::string lang : {"en", "ru"}) {
      SCOPED_TRACE(lang);
      const bool ru = lang == "ru";
      const std::string& list = ru ? c.ru : c.en;
      const std::string heading =
          ru ? "Треки этого файла расставляют его каналы по-разному: " + list + ". Эта таблица показывает одну расстановку на весь файл."
             : "The tracks of this file place its channels differently: " + list + ". This table shows one placement for the whole file.";
      const std::string held =
          ru ? "Пока вы не выберете, куда идёт каждый канал, в проекте остаётся расстановка каждого трека - " + list +
                   ", - и диск не собирается. Расставить каналы, как показано"
             : "Until you choose where each channel goes, the project keeps each track's placement - " + list +
                   " - and the disc is not built. Place the channels as shown";
      const std::string all = ru ? "Выбор в этой таблице расставит каналы одинаково в обоих треках этого файла."
                                 : "A choice in this table places the channels of both tracks of this file alike.";
      const std::string problem =
          ru ? "six.dff: треки расставляют каналы этого файла по-разному - " + list +
                   "; шаг «Аудио» показывает одну расстановку на файл. Выберите каналы на шаге «Аудио»."
             : "six.dff: its tracks place its channels differently - " + list +
                   "; the Audio step shows one placement for the file. Choose the channels on the Audio step.";
      EXPECT_EQ(page->eval("switchUiLang('" + lang + "'); " + go_to_step_script(2)), "answer eval 2");
      ASSERT_EQ(page->wait_until("document.querySelector('.ch-held')", 60s), "");
      // One table per listing, both alike.
      const std::string table = "[" + quoted(heading) + "," + quoted(held) + "," + quoted(all) + ",true]";
      EXPECT_EQ(page->eval("(function () { return Array.prototype.map.call(document.querySelectorAll('.ch-file-block'),"
                           " function (b) { return [b.querySelector('.ch-heading').textContent, b.querySelector('.ch-held').textContent,"
                           " b.querySelector('.ch-held-all').textContent, b.classList.contains('ch-bad')]; }); })()"),
                "answer eval [" + table + "," + table + "]");
      page->eval("document.querySelector('.ch-file-block .ch-heading').scrollIntoView({ block: 'start' }); 'shown'");
      keep_shot(display, "channel-held-" + c.name + "-" + lang + ".png");

      std::string seen;
      ASSERT_NO_FATAL_FAILURE(review_entered(seen));
      EXPECT_EQ(seen, "answer eval {\"problems\":" + json_list({problem}) + ",\"ok\":false,\"build\":false}");
      page->eval("document.querySelector('.review-problems').scrollIntoView({ block: 'center' }); 'shown'");
      keep_shot(display, "review-held-" + c.name + "-" + lang + ".png");
    }
    const std::string saved = work.file(c.name + "-saved.json");
    EXPECT_EQ(page->eval(save_project_script(saved)), "answer eval \"ok\"");
    EXPECT_EQ(ts::read_file(saved), canonical.out) << "Save writes the project back byte for byte";
  }
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// The lines `velnomar-cli author` prints about the channels of the project
// file as its audio is now, in `lang`.
std::vector<std::string> console_channel_warnings(const std::string& project, const std::string& lang) {
  const auto r = ts::run({VELNOMAR_CLI, "--lang", lang, "author", project});
  std::vector<std::string> lines;
  std::istringstream err(r.err);
  const std::string head = lang == "ru" ? "внимание - " : "warning - ";
  for (std::string line; std::getline(err, line);) {
    if (line.starts_with(head)) lines.push_back(line);
  }
  return lines;
}

// A six-channel file (the kit's names MLFT MRGT C LFE LS RS) whose project
// sends channels 1 and 2 to R and L, in the real window, dark, at its
// smallest size: after a clear check the file changes on disk while the
// window stays open (replaced by a re-export with the 50 Hz tone moved from
// the LFE's channel to the centre's; in Russian, rewritten in place by cp -p
// with its size and time kept). Build, pressed without checking again,
// starts no run: the review names the file, the placement the project's map
// made for the file that was there before is a problem, and the channel
// warnings are the lines
// velnomar-cli author prints for the project now. Screenshots under
// test-artifacts/window/.
TEST_F(WindowEvents, BuildStartsNoRunForAFileChangedSinceTheCheck) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out = work.file("out");
  fs::create_directories(out);
  const std::string tone_on_lfe = "music,music,music,sine:50,music,music";
  const std::string tone_on_centre = "music,music,sine:50,music,music,music";
  const std::string file = make_dsd(work, "changed.dff", six_channels(tone_on_lfe));
  const std::string project = work.file("changed.json");
  ts::write_file(project, multichannel_project({file}, {"[2,1,3,4,5,6]"}));

  std::string id;
  ASSERT_NO_FATAL_FAILURE(open_small_dark_window(out, id));

  const std::string review =
      "(function () { var all = function (sel) { return Array.prototype.map.call(document.querySelectorAll(sel),"
      " function (n) { return n.textContent; }); }; var c = document.querySelector('.review-changed');"
      " return { changed: c ? c.textContent : null, problems: all('.review-problem'), warnings: all('.review-warning'),"
      " build: !document.getElementById('build-now').disabled, authors: window.authorsAsked }; })()";
  struct Round {
    std::string lang;
    std::function<void()> change;
    std::string changed, problem;
  };
  const Round rounds[] = {
      {"en",
       [&] {
         const std::string next = make_dsd(work, "changed-next.dff", six_channels(tone_on_centre));
         ASSERT_EQ(fs::file_size(next), fs::file_size(file));
         fs::rename(next, file);
       },
       "The build did not start: changed.dff changed on disk after the last check. The check ran again - what it says "
       "below is about the files as they are now.",
       "The file changed.dff changed on disk after its channels were placed by the project's channel map, and "
       "channels 3, 4 no longer measure as before: that placement was made for the file that was there before. On the "
       "Audio step, keep the placement shown or choose the channels again."},
      {"ru",
       [&] {
         const std::string next = make_dsd(work, "changed-next.dff", six_channels(tone_on_lfe));
         ASSERT_EQ(ts::run({"touch", "-r", file, next}).exit_code, 0);
         ASSERT_TRUE(ts::change_time_moved_past(work.path(), file));
         ASSERT_EQ(ts::run({"cp", "-p", next, file}).exit_code, 0);
       },
       "Сборка не начата: после последней проверки на диске изменилось: changed.dff. Проверка выполнена заново - ниже "
       "сказано о файлах, какие они сейчас.",
       "Файл changed.dff изменился на диске после того, как его каналы расставила карта каналов проекта, и каналы 3, "
       "4 теперь измеряются иначе: эта расстановка сделана для прежнего файла. На шаге «Аудио» оставьте показанную "
       "расстановку или выберите каналы ещё раз."},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.lang);
    EXPECT_EQ(page->eval("switchUiLang('" + r.lang + "'); '" + r.lang + "'"), "answer eval \"" + r.lang + "\"");
    // The project opened anew: its map is the person's choice, and the
    // check of the file as it is now is clear.
    ASSERT_NO_FATAL_FAILURE(review_ready(project, "Maps"));
    EXPECT_EQ(page->eval("window.authorsAsked = 0; (function (plain) { invoke = function (cmd, args) {"
                         " if (cmd === 'author') authorsAsked++; return plain(cmd, args); }; })(invoke); 'counting'"),
              "answer eval \"counting\"");
    const std::string seq = page->eval("state.reviewCheckSeq");
    ASSERT_TRUE(seq.starts_with("answer eval ")) << seq;

    r.change();
    EXPECT_EQ(page->eval("document.getElementById('build-now').click(); 'pressed'"), "answer eval \"pressed\"");
    // A check of its own, or (as a run would) a finished build.
    ASSERT_EQ(page->wait_until("(state.reviewCheckSeq > " + seq.substr(12) +
                                   " && state.reviewChecked && !state.reviewChecking && !state.ch.pending)"
                                   " || (state.build && !state.build.running)",
                               120s),
              "")
        << page->eval("JSON.stringify({seq: state.reviewCheckSeq, checked: state.reviewChecked, checking: state.reviewChecking,"
                      " pending: state.ch.pending, build: state.build, change: state.reviewChange, authors: window.authorsAsked})");
    EXPECT_EQ(page->eval(review), "answer eval {\"changed\":" + quoted(r.changed) + ",\"problems\":" + json_list({r.problem}) +
                                      ",\"warnings\":" + json_list(console_channel_warnings(project, r.lang)) +
                                      ",\"build\":false,\"authors\":0}");
    EXPECT_EQ(ts::folder_names(out), std::vector<std::string>{}) << "nothing was built";
    page->eval("document.querySelector('.review-changed').scrollIntoView({ block: 'center' }); 'shown'");
    keep_shot(display, "build-refused-changed-dark-900x600-" + r.lang + ".png");
    page->eval("document.querySelector('.review-problems').scrollIntoView({ block: 'center' }); 'shown'");
    keep_shot(display, "build-refused-changed-dark-900x600-" + r.lang + "-problems.png");
  }
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// The same file and project in the real window, dark, at its smallest size:
// a disc is built with the pointer on Build; the file is then exported again
// with its 50 Hz tone moved from the LFE's channel to the centre's, and Build
// and Overwrite, pressed with the pointer, start no run. The review names the
// file, and the Build card shows no card of the earlier run (its disc was
// made from the file as it was, and stays on disk as it was). In English and
// in Russian. Screenshots under test-artifacts/window/.
TEST_F(WindowEvents, ARefusedBuildShowsNoEarlierDiscAsBuilt) {
  NEED_X_TOOLS();
  ts::TempDir work;
  const std::string out = work.file("out");
  fs::create_directories(out);

  std::string id;
  ASSERT_NO_FATAL_FAILURE(open_small_dark_window(out, id));
  ASSERT_EQ(ts::run({"xdotool", "windowfocus", "--sync", id}).exit_code, 0);
  // A press of the pointer on what `selector` picks, scrolled to the middle.
  const auto click = [&](const std::string& selector) {
    std::istringstream at(point_of(*probe, selector));
    std::string x, y;
    at >> x >> y;
    ASSERT_FALSE(y.empty()) << selector << " is not on the page";
    EXPECT_EQ(ts::run({"xdotool", "mousemove", "--window", id, "--sync", x, y, "click", "1"}).exit_code, 0) << selector;
  };
  // The Build card and what the review says of a change.
  const std::string seen =
      "(function () { var c = document.querySelector('.review-changed'); var f = document.querySelector('.build-failed-text');"
      " return { changed: c ? c.textContent : null, done: document.querySelectorAll('.build-done').length,"
      " results: document.querySelectorAll('.build-result').length, failed: f ? f.textContent : null,"
      " build: !document.getElementById('build-now').disabled, authors: window.authorsAsked }; })()";
  struct Round {
    std::string lang, built, changed;
  };
  const Round rounds[] = {
      {"en", "Disc built; its structure and all the data written to it were checked.",
       "The build did not start: rebuilt-en.dff changed on disk after the last check. The check ran again - what it says "
       "below is about the files as they are now."},
      {"ru", "Диск собран; проверены его строение и все записанные на него данные.",
       "Сборка не начата: после последней проверки на диске изменилось: rebuilt-ru.dff. Проверка выполнена заново - ниже "
       "сказано о файлах, какие они сейчас."},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.lang);
    const std::string file = make_dsd(work, "rebuilt-" + r.lang + ".dff", six_channels("music,music,music,sine:50,music,music"));
    const std::string project = work.file("rebuilt-" + r.lang + ".json");
    ts::write_file(project, multichannel_project({file}, {"[2,1,3,4,5,6]"}));
    EXPECT_EQ(page->eval("switchUiLang('" + r.lang + "'); '" + r.lang + "'"), "answer eval \"" + r.lang + "\"");
    ASSERT_NO_FATAL_FAILURE(review_ready(project, "Maps"));

    // The first disc.
    ASSERT_NO_FATAL_FAILURE(click("#build-now"));
    ASSERT_EQ(page->wait_until("state.build && !state.build.running", 120s), "");
    EXPECT_EQ(page->eval("document.querySelector('.build-done').textContent"), "answer eval " + quoted(r.built));
    const std::string image_said = page->eval("state.build.path");
    ASSERT_TRUE(image_said.starts_with("answer eval \"")) << image_said;
    const std::string image = image_said.substr(13, image_said.size() - 14);
    const std::string disc = ts::read_file(image);
    ASSERT_FALSE(disc.empty());

    // Exported again with other bytes; Build and Overwrite.
    const std::string next = make_dsd(work, "rebuilt-next.dff", six_channels("music,music,sine:50,music,music,music"));
    fs::rename(next, file);
    EXPECT_EQ(page->eval("window.authorsAsked = 0; (function (plain) { invoke = function (cmd, args) {"
                         " if (cmd === 'author') authorsAsked++; return plain(cmd, args); }; })(invoke); 'counting'"),
              "answer eval \"counting\"");
    const std::string seq = page->eval("state.reviewCheckSeq");
    ASSERT_TRUE(seq.starts_with("answer eval ")) << seq;
    ASSERT_NO_FATAL_FAILURE(click("#build-now"));
    ASSERT_EQ(page->wait_until("document.querySelector('.modal .btn-danger')", 60s), "");
    ASSERT_NO_FATAL_FAILURE(click(".modal .btn-danger"));
    ASSERT_EQ(page->wait_until("state.reviewCheckSeq > " + seq.substr(12) +
                                   " && state.reviewChecked && !state.reviewChecking && !state.ch.pending"
                                   " && !document.querySelector('.modal-overlay')",
                               120s),
              "")
        << page->eval("JSON.stringify({seq: state.reviewCheckSeq, build: state.build, change: state.reviewChange})");
    EXPECT_EQ(page->eval(seen), "answer eval {\"changed\":" + quoted(r.changed) +
                                    ",\"done\":0,\"results\":0,\"failed\":null,\"build\":false,\"authors\":0}");
    EXPECT_EQ(page->eval("state.build"), "answer eval null");
    EXPECT_TRUE(ts::read_file(image) == disc) << "the earlier disc stays on disk as it was";
    page->eval("document.querySelector('.review-build').scrollIntoView({ block: 'center' }); 'shown'");
    keep_shot(display, "build-refused-after-disc-dark-900x600-" + r.lang + ".png");
    // Both projects name the same image: the next round's first Build asks nothing.
    fs::remove(image);
  }
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

// Save answered in GTK's own chooser waits for the channel measurement the
// page holds back; meanwhile the pointer on New does nothing (the page is
// held and New is off), and once the answer comes the file gets the album
// Save was pressed on, and the page keeps it with the saved path.
TEST_F(TypedInChooser, SaveHoldsThePageUntilItHasWrittenTheProjectItWasPressedOn) {
  const std::string six = make_dsd(work, "six.dff", {"--channels", "6", "--seconds", "1", "--seed", "4"});
  const std::string project = work.file("album.json");
  ts::write_file(project, multichannel_project({six}, {"null"}, true));
  const std::string saved = work.file("saved.json");
  // Every measurement answers only once the test lets it.
  EXPECT_EQ(page->eval("(function () { var real = invoke; var let_go; window.measuredLater = new Promise(function (r) {"
                       " let_go = r; }); window.letMeasure = let_go; invoke = function (cmd, args) { var a = real(cmd, args);"
                       " return cmd !== 'measure_channels' ? a : a.then(function (v) { return measuredLater.then(function () {"
                       " return v; }); }); }; return 'held'; })()"),
            "answer eval \"held\"");
  EXPECT_EQ(page->eval(load_project_script(project)), "answer eval \"Maps\"");
  ASSERT_NO_FATAL_FAILURE(choose_by_typing("setTimeout(function () { document.getElementById('btn-save').click(); }); 'asked'",
                                           saved, "chooser-save-project.png", "ctrl+a"));
  ASSERT_EQ(page->wait_until("saving() && document.querySelector('.run-hold') && state.ch.pending &&"
                             " state.banner === \"Saving the project - waiting for the program's answers...\"",
                             60s),
            "");
  keep_shot(display, "save-waiting.png");
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  std::istringstream at(point_of(*probe, "#btn-new"));
  std::string x, y;
  at >> x >> y;
  ASSERT_FALSE(y.empty()) << "New is not on the page";
  EXPECT_EQ(ts::run({"xdotool", "mousemove", "--window", id, "--sync", x, y, "click", "1"}).exit_code, 0);
  EXPECT_EQ(page->eval("[state.project.masterText[0].albumTitle, saving()]"), "answer eval [\"Maps\",true]");
  EXPECT_FALSE(fs::exists(saved)) << "written before the answer came";
  EXPECT_EQ(page->eval("letMeasure(); 'let go'"), "answer eval \"let go\"");
  ASSERT_EQ(page->wait_until("!saving() && state.banner === 'Project saved.'", 60s), "");
  EXPECT_EQ(page->eval("[state.project.masterText[0].albumTitle, state.projectPath === " + quoted(saved) +
                       ", document.getElementById('btn-new').disabled]"),
            "answer eval [\"Maps\",true,false]");
  const std::string written = ts::read_file(saved);
  EXPECT_NE(written.find("\"albumTitle\": \"Maps\""), std::string::npos) << written;
  EXPECT_NE(written.find(six), std::string::npos) << written;
  EXPECT_EQ(page->errors(), "answer eval []");
  EXPECT_EQ(probe->quit(), 0);
}

}  // namespace

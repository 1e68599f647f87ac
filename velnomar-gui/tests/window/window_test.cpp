// The desktop program's window as a user gets it, through velnomar-window-probe
// (the real start-up, shell and page) on an X server of the test's own; the
// window is read back with the X tools (xwininfo, xprop, xdotool) and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
  void gtk_theme(const std::string& name) { set("GTK_THEME", name); }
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
// of the Disc and Metadata steps draw in the page's colours whatever the GTK
// theme: the text in each box at least 4.5:1 against the box, a mark at least
// 3:1 against its ground, measured in the window's own pixels.
class WindowControlsUnderTheme : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowControlsUnderTheme, TextOfEveryControlStandsOutFromItsBox) {
  NEED_X_TOOLS();
  ts::PrivateDisplay display("1920x2200x24");
  ASSERT_FALSE(display.name().empty());
  ProbeEnvironment env(display.name());
  env.gtk_theme(GetParam());
  Probe probe;
  ASSERT_TRUE(probe.ready());
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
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
    for (const int step : {1, 3}) {
      SCOPED_TRACE(std::string(GetParam()) + " " + lang + " step " + std::to_string(step));
      probe.send("eval " + show_step_script(step));
      ASSERT_EQ(probe.next(), "answer eval \"drawn\"");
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
      EXPECT_GE(kinds["list"], step == 1 ? 1 : 4) << listing;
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

  ts::PrivateDisplay display("1920x1080x24");
  ASSERT_FALSE(display.name().empty());
  ProbeEnvironment env(display.name());
  env.write_settings(R"({"language": "en", "outputDir": ")" + out1 + R"(", "checkUpdates": false})");
  Probe probe;
  ASSERT_TRUE(probe.ready());
  const std::string id = window_id();
  ASSERT_FALSE(id.empty());
  const Geometry g = settle(id, {0, 0, 1100, 760});
  ASSERT_EQ(g, (Geometry{0, 0, 1100, 760}));
  const auto shot = [&](const std::string& name) {
    const std::string png = shot_path(name);
    EXPECT_EQ(grab(display, g, png).pixels.size(), static_cast<std::size_t>(g.width * g.height * 3)) << png;
  };
  ASSERT_EQ(page_eval(probe, kUntilScript), "\"ok\"");

  // The list of fields to fix: Next on the Metadata step of a new project
  // lists the album title; once the title is typed the banner is gone.
  EXPECT_EQ(page_eval(probe, "state.maxScreen = 5; goToScreen(3).then(function () {"
                             " document.getElementById('nav-next').click();"
                             " return until(function () { return document.querySelector('.field-problem-banner .field-problem-link'); }, 15000); })"
                             ".then(function (n) { return n.getAttribute('data-problem'); })"),
            "\"master.0.albumTitle\"");
  shot("page-fix-fields-listed.png");
  EXPECT_EQ(page_eval(probe, "var n = document.querySelector('[data-fid=\"master.0.albumTitle\"]'); n.value = 'Mended';"
                             " n.dispatchEvent(new Event('input', { bubbles: true }));"
                             " until(function () { return !state.fieldProblems['master.0.albumTitle'] && validateTimer === null; }, 15000)"
                             ".then(function () { return [state.banner, !!document.querySelector('#screen .error-banner')]; })"),
            "[null,false]");
  shot("page-fix-fields-mended.png");

  // Another step opens at its top: twelve tracks with every block open make
  // the Metadata and Tracks steps taller than the window.
  EXPECT_EQ(page_eval(probe, "addPathsTo(0, " + paths + ");"
                             " until(function () { var p = Object.values(state.probes);"
                             "   return p.length === 12 && p.every(function (x) { return x.status !== 'pending'; }); }, 30000)"
                             ".then(function () { state.advancedOpen = true;"
                             "   for (var t = 0; t < 12; t++) state.expandedTracks['0.' + t] = true; render(); return 'ready'; })",
                      60s),
            "\"ready\"");
  for (const auto& [button, to] : std::vector<std::pair<std::string, int>>{{"nav-next", 4}, {"nav-back", 3}}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(page_eval(probe, kScrollToBottomScript), "true");
    EXPECT_EQ(page_eval(probe, "document.getElementById('" + button + "').click();"
                               " until(function () { return state.screen === " + std::to_string(to) + "; }, 15000)"),
              "true");
    EXPECT_EQ(page_eval(probe, kStepInViewScript), "[" + std::to_string(to) + ",0,true,true]");
    shot("page-step" + std::to_string(to) + "-opens-at-top.png");
  }

  // A real build into the folder of the settings, then another folder
  // chosen in GTK's chooser: the card of the build goes with the old folder.
  const std::string built = page_eval(probe, "goToScreen(5).then(function () {"
                             " return until(function () { var b = document.getElementById('build-now'); return b && !b.disabled; }, 30000); })"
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
  std::string chooser;
  for (int i = 0; i < 200 && chooser.empty(); ++i) {
    const auto r = ts::run({"xdotool", "search", "--onlyvisible", "--name", "."});
    std::istringstream ids(r.out);
    std::string w;
    while (std::getline(ids, w)) {
      if (!w.empty() && w != id) chooser = w;
    }
    if (chooser.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(chooser.empty()) << "the folder chooser did not open";
  EXPECT_EQ(ts::run({"xdotool", "windowfocus", "--sync", chooser, "key", "ctrl+l"}).exit_code, 0);
  EXPECT_EQ(ts::run({"xdotool", "type", "--delay", "20", out2}).exit_code, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ts::run({"xdotool", "key", "Return"}).exit_code, 0);
  EXPECT_EQ(page_eval(probe, "until(function () { return state.outDir === '" + out2 + "'; }, 15000)"
                             ".then(function () { return goToScreen(5); })"
                             ".then(function () { return until(function () { return state.reviewChecked && !state.reviewChecking; }, 15000); })"
                             ".then(function () { return [state.build, !!document.querySelector('.build-result')]; })"),
            "[null,false]");
  // The build card stands at the foot of the step.
  EXPECT_EQ(page_eval(probe, "window.scrollTo(0, document.documentElement.scrollHeight); 'ok'"), "\"ok\"");
  shot("page-output-changed.png");
  EXPECT_EQ(probe.quit(), 0);
}

}  // namespace

// GTK's native file choosers as the dialog commands open them, on a private
// X server (Xvfb): what each chooser shows, and what typing into it answers.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velnomar/gui/gtk_dialogs.h"
#include "velnomar/testsupport/skip.h"

namespace {

using namespace velnomar::gui;
using velnomar::messages::Lang;
namespace ts = velnomar::testsupport;
using namespace std::chrono_literals;

using ts::PrivateDisplay;

// The bound of a wait for the chooser: it only ends a hang.
constexpr auto kHang = 60s;

// Runs the default main context until `done` holds or the time is up.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

void spin_for(std::chrono::milliseconds time) {
  spin_until([] { return false; }, time);
}

// The question of this process (a message dialog) once it is shown; null
// before. It is modal: the keys sent to the chooser go to it (no window
// manager gives it the focus).
GtkWidget* question_shown() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* shown = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) shown = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return shown;
}

// xdotool on a thread of its own while the main context keeps running.
bool xdotool(const std::vector<std::string>& args) {
  std::atomic<bool> finished{false};
  int code = -1;
  std::thread t([&] {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    code = ts::run(argv).exit_code;
    finished = true;
  });
  const bool in_time = spin_until([&] { return finished.load(); }, kHang);
  t.join();
  return in_time && code == 0;
}

// The whole screen as a PNG kept among the test artifacts.
void keep_screenshot(const std::string& name) {
  std::filesystem::create_directories(VELNOMAR_ARTIFACT_DIR);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  const std::string path = std::string(VELNOMAR_ARTIFACT_DIR) + "/" + name;
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

bool filter_passes(GtkFileFilter* filter, const char* file_name) {
  GtkFileFilterInfo info{};
  info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
  const std::string path = std::string("/music/") + file_name;
  info.filename = path.c_str();
  info.display_name = file_name;
  return gtk_file_filter_filter(filter, &info);
}

std::string folder_of(GtkFileChooser* chooser) {
  char* folder = gtk_file_chooser_get_current_folder(chooser);
  std::string text = folder ? folder : "";
  g_free(folder);
  return text;
}

class NativeChooser : public ::testing::Test {
 public:
  bool answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 protected:
  static void SetUpTestSuite() {
    if (!ts::have_program("Xvfb") || !ts::have_program("xdotool")) return;
    display_ = new PrivateDisplay();
    if (display_->name().empty()) return;
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("GTK_USE_PORTAL", "0", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // GTK reads bookmarks and records recent files under the user's folders:
    // a home of the suite's own keeps the account's files out of it.
    home_ = new ts::TempDir();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      ::setenv(name, home_->path().c_str(), 1);
    }
    ready_ = gtk_init_check(nullptr, nullptr);
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    if (!ts::have_program("Xvfb")) VN_SKIP_MISSING("Xvfb is not installed (scripts/setup.sh installs xvfb)");
    if (!ts::have_program("xdotool")) VN_SKIP_MISSING("xdotool is not installed (scripts/setup.sh installs it)");
    ASSERT_TRUE(ready_) << "GTK did not start on the private X server " << display_->name() << "; its log:\n"
                        << display_->log();
  }

  // Opens the request through the port on a thread of its own, as a command
  // task does, and waits until the chooser is on the screen.
  void open_from_task(const DialogRequest& request) {
    task_ = std::thread([this, request] {
      DialogAnswer pick = port_(request);
      std::lock_guard lock(mutex_);
      pick_ = std::move(pick);
      answered_ = true;
    });
    ASSERT_TRUE(xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + request.title.value() + "$",
                         "windowfocus", "--sync"}));
  }
  void TearDown() override {
    if (task_.joinable()) {
      // A dialog still open is closed, so that its task ends.
      if (!answered()) xdotool({"key", "Escape"});
      if (spin_until([&] { return answered(); }, kHang)) {
        task_.join();
      } else {
        ADD_FAILURE() << "the dialog did not close";
        task_.detach();
      }
    }
  }
  std::string answer(DialogKind kind) {
    std::lock_guard lock(mutex_);
    return dialog_answer(kind, pick_).text;
  }

  static inline PrivateDisplay* display_ = nullptr;
  static inline ts::TempDir* home_ = nullptr;
  static inline bool ready_ = false;
  DialogPort port_ = gtk_dialog_port();
  std::thread task_;
  std::mutex mutex_;
  bool answered_ = false;
  DialogAnswer pick_;
  ts::TempDir dir_;
};

TEST_F(NativeChooser, ShowsWhatEachCommandAsks) {
  ts::write_file(dir_.file("not-a-folder"), "x");
  struct Case {
    const char* what;
    DialogRequest request;
    GtkFileChooserAction action;
    std::vector<const char*> passing;  // file names the filter lets through
    std::vector<const char*> blocked;
  };
  const std::vector<Case> cases = {
      {"pick_output_dir", output_dir_request(dir_.path()), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, {}},
      {"pick_project_save", project_save_request(Lang::Russian), GTK_FILE_CHOOSER_ACTION_SAVE,
       {"p.json", "P.JSON"}, {"p.json.bak", "p.iso"}},
      {"pick_project_open", project_open_request(Lang::English), GTK_FILE_CHOOSER_ACTION_OPEN, {"p.Json"}, {"p.txt"}},
      {"pick_output_iso", output_iso_request(Lang::English, "iso2048", dir_.path(), "A - B (2004)"),
       GTK_FILE_CHOOSER_ACTION_SAVE, {"x.iso", "x.ISO"}, {"x.dat"}},
      {"pick_output_iso dat2064", output_iso_request(Lang::English, "dat2064", dir_.path(), "disc"),
       GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, {}},
      {"pick_audio_folder", audio_folder_request(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, {}},
      {"pick_audio_files", audio_files_request(Lang::English), GTK_FILE_CHOOSER_ACTION_OPEN,
       {"x.DFF", "x.dsf", "x.DsF"}, {"x.wav", "x.dff.wav"}},
      {"pick_edit_master", edit_master_request(Lang::Russian), GTK_FILE_CHOOSER_ACTION_OPEN, {"x.DFF", "x.dff"},
       {"x.dsf", "x.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DialogRequest& r = c.request;
    GtkFileChooserNative* native = new_native_chooser(r, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    // The starting folder settles once the chooser has loaded it. Without
    // one of its own a chooser starts in the home folder: in GTK's "Recent"
    // a typed path and Enter would choose nothing.
    const std::string start = r.folder.value_or(home_->path());
    spin_until([&] { return folder_of(chooser) == start; }, kHang);
    spin_for(50ms);

    const char* title = gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native));
    EXPECT_EQ(title ? std::optional<std::string>(title) : std::nullopt, r.title);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), c.action);
    EXPECT_EQ(gtk_file_chooser_get_select_multiple(chooser), r.kind == DialogKind::OpenMany);
    // Only the project's save asks before it answers an existing file: the
    // image's path is asked about before the build, which knows whether it
    // may replace what is there.
    EXPECT_EQ(gtk_file_chooser_get_do_overwrite_confirmation(chooser), std::string_view(c.what) == "pick_project_save");
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    EXPECT_EQ(g_slist_length(filters), r.filter ? 1u : 0u);
    g_slist_free(filters);
    if (r.filter) {
      ASSERT_NE(filter, nullptr);
      EXPECT_EQ(std::string(gtk_file_filter_get_name(filter)), r.filter->label);
      for (const char* name : c.passing) EXPECT_TRUE(filter_passes(filter, name)) << name;
      for (const char* name : c.blocked) EXPECT_FALSE(filter_passes(filter, name)) << name;
    }
    EXPECT_EQ(folder_of(chooser), start);
    if (c.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* name = gtk_file_chooser_get_current_name(chooser);
      EXPECT_EQ(std::string(name ? name : ""), r.name.value_or(""));
      g_free(name);
    }
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(native));
    g_object_unref(native);
    spin_for(20ms);
  }
}

TEST_F(NativeChooser, TypedNameAndReturnAnswersThePath) {
  DialogRequest request = project_save_request(Lang::English);
  request.folder = dir_.path();
  open_from_task(request);
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "typed.json"}));
  spin_for(300ms);
  keep_screenshot("gtk-save-dialog.png");
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(spin_until([&] { return answered(); }, kHang));
  EXPECT_EQ(answer(DialogKind::Save), "\"" + dir_.file("typed.json") + "\"");
}

TEST_F(NativeChooser, SavingOverAFileAsksFirst) {
  ts::write_file(dir_.file("exists.json"), "{}");
  DialogRequest request = project_save_request(Lang::English);
  request.folder = dir_.path();
  open_from_task(request);
  ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "exists.json"}));
  // The chooser asks in a modal question that runs a main loop of its own, so
  // the look at the question and the answer to it come from inside it, once
  // the question is shown.
  struct Question {
    NativeChooser* test;
    bool answered_while_asking = true;
    std::thread replace;
    bool watched = false;
    bool drawn = false;
  } question{this, true, {}};
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* q = static_cast<Question*>(data);
        // Once shown, and then drawn, so that the screenshot holds it.
        GtkWidget* shown = question_shown();
        if (shown == nullptr) return G_SOURCE_CONTINUE;
        if (!q->watched) {
          q->watched = true;
          g_signal_connect_after(shown, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) -> gboolean {
                                   static_cast<Question*>(d)->drawn = true;
                                   return FALSE;
                                 }),
                                 q);
          gtk_widget_queue_draw(shown);
        }
        if (!q->drawn) return G_SOURCE_CONTINUE;
        gdk_display_sync(gtk_widget_get_display(shown));
        q->answered_while_asking = q->test->answered();
        keep_screenshot("gtk-overwrite-question.png");
        // "Replace" is the question's default button.
        q->replace = std::thread([] { ts::run({"xdotool", "key", "Return"}); });
        return G_SOURCE_REMOVE;
      },
      &question);
  std::thread enter([] { ts::run({"xdotool", "key", "Return"}); });
  const bool done = spin_until([&] { return answered(); }, kHang);
  enter.join();
  if (question.replace.joinable()) question.replace.join();
  ASSERT_TRUE(done);
  EXPECT_FALSE(question.answered_while_asking);
  EXPECT_EQ(answer(DialogKind::Save), "\"" + dir_.file("exists.json") + "\"");
}

TEST_F(NativeChooser, EscapeAnswersNull) {
  // The audio files' dialog has no title of its own; one is given here to find it.
  DialogRequest request = audio_files_request(Lang::English);
  request.title = "Pick audio files";
  open_from_task(request);
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(spin_until([&] { return answered(); }, kHang));
  EXPECT_EQ(answer(DialogKind::OpenMany), "null");
}

TEST(LocalPaths, ItemsWithoutALocalUtf8PathAreDropped) {
  GSList* files = nullptr;
  files = g_slist_append(files, g_file_new_for_path("/music/b.dsf"));
  files = g_slist_append(files, g_file_new_for_uri("x-velnomar-nowhere://host/a.dff"));
  files = g_slist_append(files, g_file_new_for_path("/music/\xff.dff"));
  files = g_slist_append(files, g_file_new_for_path("/music/a.dff"));
  EXPECT_EQ(local_paths(files), (std::vector<std::string>{"/music/b.dsf", "/music/a.dff"}));
  g_slist_free_full(files, g_object_unref);
  EXPECT_EQ(any_case_pattern("dff"), "*.[dD][fF][fF]");
  EXPECT_EQ(any_case_pattern("mp4*"), "*.[mM][pP]4[*]");
}

}  // namespace

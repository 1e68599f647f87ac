// velnomar-window-probe: the desktop program with its real window, shell and
// page, driven by tests through a line protocol.
//
//   velnomar-window-probe [--cpu-lacks sse4.1,sse4.2] [--hold <point>]
//       [--hang <point>] [--close-wait-ms <n>]
//   velnomar-window-probe --drag-source <path>...
//
// Standard output: "ready" once the page has loaded. Standard input, one
// command a line:
//   call <command> <json>   the page calls the command through its shell;
//                           prints "answer <command> <json>" or
//                           "failed <command> <json>"
//   listen <event>          the page listens; prints "event <name> <json>"
//                           for each such event it receives
//   context                 prints "answer context {"secure":..,"clipboard":..}":
//                           whether the page is a secure context with a clipboard
//   eval <script>           runs the script in the page's global scope and
//                           prints "answer eval <json>" with its value (a
//                           promise's once it settles) or "failed eval <json>"
//   emit <event> <json>     emits the event through the router's event sink
//                           from another thread (one thread, in line order)
//   release                 every run stopped by --hold or --hang goes on,
//                           and none stops any more
//   quit                    closes "main" (as does the end of input); exit 0
// A close request to the window prints "closing <n>", n being the `author`
// calls the window waits for (0: it closes at once).
// --cpu-lacks drops the named instruction sets from the detected ones.
// --hold stops every `author` run at the point named, prints "hold <point>"
// and goes on once the run is cancelled (a close request during the build
// cancels it; at most 30 s) or released; --hang stops it there for 60 s
// whatever comes but a release.
// Points: "start" (the router has taken the call, the run has not started:
// the cancel flag is not yet cleared), "before-rename" (the build is complete
// and checked, its image not yet in place), "master" (the plant export has
// framed its first sector).
// --close-wait-ms sets how long a close request waits for a cancelled build.
//
// --drag-source is another program in the same file: a small window titled
// "velnomar drag source" from which the pointer drags the given files as a
// file manager would (text/uri-list over X's drag-and-drop protocol), so that
// a test can drop them onto the real window from outside its process. It
// prints "ready" once shown, "failed <GtkDragResult>" when the drag fails,
// and "dropped <true|false>" when the drag ends, then ends itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "sacd/base/cpu_check.h"
#include "velnomar/gui/desktop.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/gui/router.h"
#include "velnomar/json/reader.h"

namespace {

using velnomar::gui::DesktopHost;
using velnomar::gui::JsonText;

constexpr const char* kTestScript = R"JS((function () {
  var port = window.webkit.messageHandlers.velnomarProbe;
  function report(kind, name, value) {
    var text;
    try { text = JSON.stringify(value); } catch (e) { text = JSON.stringify(String(value)); }
    port.postMessage([kind, name, text === undefined ? 'undefined' : text]);
  }
  window.velnomarProbe = {
    call: function (cmd, argsText) {
      var args;
      try { args = JSON.parse(argsText); } catch (e) { report('failed', cmd, 'the probe cannot read ' + argsText); return; }
      window.velnomarShell.invoke(cmd, args).then(function (v) { report('answer', cmd, v); },
                                                  function (e) { report('failed', cmd, e); });
    },
    listen: function (event) {
      window.velnomarShell.listen(event, function (e) { report('event', String(e && e.event), e && e.payload); });
    },
    evaluate: function (source) {
      var value;
      try { value = (0, eval)(source); } catch (e) { report('failed', 'eval', String(e)); return; }
      Promise.resolve(value).then(function (v) { report('answer', 'eval', v); },
                                  function (e) { report('failed', 'eval', String(e)); });
    },
    context: function () {
      var clip = navigator.clipboard;
      report('answer', 'context', { secure: window.isSecureContext === true,
                                    clipboard: !!(clip && typeof clip.writeText === 'function') });
    }
  };
})();
)JS";

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Emits on one thread of its own, in the order the lines came.
class Emitter {
 public:
  void start(velnomar::gui::EventSink sink) {
    sink_ = std::move(sink);
    std::thread([this] {
      while (true) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        auto [name, payload] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        sink_(name, JsonText{payload});
      }
    }).detach();
  }
  void push(std::string name, std::string payload) {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(name), std::move(payload));
    wake_.notify_one();
  }

 private:
  velnomar::gui::EventSink sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> queue_;
};

Emitter emitter;

// Set by the line "release": held runs go on.
std::atomic<bool> released{false};

std::string word(std::string& rest) {
  const auto space = rest.find(' ');
  std::string w = rest.substr(0, space);
  rest = space == std::string::npos ? std::string() : rest.substr(space + 1);
  return w;
}

void handle_line(DesktopHost& host, std::string line) {
  const std::string verb = word(line);
  if (verb == "quit") {
    host.close();
  } else if (verb == "call") {
    const std::string command = word(line);
    host.run_script("window.velnomarProbe.call(" + velnomar::gui::json_string(command).text + "," +
                    velnomar::gui::json_string(line.empty() ? "{}" : line).text + ");");
  } else if (verb == "listen") {
    host.run_script("window.velnomarProbe.listen(" + velnomar::gui::json_string(line).text + ");");
  } else if (verb == "eval") {
    host.run_script("window.velnomarProbe.evaluate(" + velnomar::gui::json_string(line).text + ");");
  } else if (verb == "context") {
    host.run_script("window.velnomarProbe.context();");
  } else if (verb == "release") {
    released.store(true);
  } else if (verb == "emit") {
    const std::string name = word(line);
    emitter.push(name, line.empty() ? "null" : line);
  } else if (!verb.empty()) {
    print_line("unknown " + verb);
  }
}

void on_loaded(DesktopHost& host) {
  static bool started = false;
  if (started) return;
  started = true;
  emitter.start(host.event_sink());
  print_line("ready");
  std::thread([&host] {
    std::string line;
    while (std::getline(std::cin, line)) {
      host.post([&host, line] { handle_line(host, line); });
    }
    host.post([&host] { host.close(); });
  }).detach();
}

// Where a run stops for --hold or --hang.
void stop_at(const std::string& point, bool hang) {
  using namespace std::chrono_literals;
  print_line("hold " + point);
  // Bounds that only end a hang: a test lets a held run go once it has seen
  // what it looks for, however long that takes on a busy machine.
  const auto until = std::chrono::steady_clock::now() + (hang ? 300s : 120s);
  while (std::chrono::steady_clock::now() < until && !released.load() &&
         (hang || !velnomar::gui::AUTHOR_CANCEL.load())) {
    std::this_thread::sleep_for(10ms);
  }
}

bool stop_at_point(velnomar::gui::AuthorHooks& hooks, const std::string& point, bool hang) {
  if (point == "start") {
    hooks.before_start = [point, hang] { stop_at(point, hang); };
  } else if (point == "before-rename") {
    hooks.build.before_rename = [point, hang] { stop_at(point, hang); };
  } else if (point == "master") {
    hooks.after_master_progress = [point, hang, stopped = false](std::uint64_t, std::uint64_t) mutable {
      if (!stopped) stop_at(point, hang);
      stopped = true;
    };
  } else {
    return false;
  }
  return true;
}

// ["kind","name","json"] from the test script.
void on_message(DesktopHost&, const std::string& message) {
  velnomar::json::Reader reader(message);
  std::string parts[3];
  bool first = true;
  if (!reader.begin_array()) return;
  for (std::string& part : parts) {
    if (reader.next_element(first) != 1 || !reader.read_string(part)) return;
  }
  print_line(parts[0] + " " + parts[1] + " " + parts[2]);
}

// The file URIs the drag carries, kept for GTK's callbacks.
std::vector<std::string> drag_uris;

int drag_source(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    drag_uris.emplace_back(uri);
    g_free(uri);
    g_object_unref(file);
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "velnomar-window-probe: the drag source cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "velnomar drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, kUriList, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
                     std::vector<gchar*> uris;
                     for (std::string& uri : drag_uris) uris.push_back(uri.data());
                     uris.push_back(nullptr);
                     gtk_selection_data_set_uris(data, uris.data());
                   }),
                   nullptr);
  g_signal_connect(area, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) -> gboolean {
                     print_line("failed " + std::to_string(static_cast<int>(result)));
                     return TRUE;  // no animation of the icon flying back
                   }),
                   nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
                     print_line(std::string("dropped ") +
                                (gdk_drag_drop_succeeded(context) != FALSE ? "true" : "false"));
                     gtk_main_quit();
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     print_line("ready");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--drag-source") return drag_source({argv + 2, argv + argc});
  velnomar::gui::DesktopOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--cpu-lacks" && i + 1 < argc) {
      std::uint32_t ecx = sacd::detected_cpu_features().leaf1_ecx;
      std::string list = argv[++i];
      while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string name = list.substr(0, comma);
        list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
        bool known = false;
        for (const sacd::CpuFeature& f : sacd::REQUIRED_CPU_FEATURES) {
          if (f.feature == name) {
            ecx &= ~(1u << f.ecx_bit);
            known = true;
          }
        }
        if (!known) {
          std::fprintf(stderr, "velnomar-window-probe: unknown instruction set %s\n", name.c_str());
          return 2;
        }
      }
      options.cpu_flags = sacd::CpuFeatureSet{ecx};
    } else if ((arg == "--hold" || arg == "--hang") && i + 1 < argc) {
      const std::string point = argv[++i];
      if (!stop_at_point(options.author_hooks, point, arg == "--hang")) {
        std::fprintf(stderr, "velnomar-window-probe: unknown point %s\n", point.c_str());
        return 2;
      }
    } else if (arg == "--close-wait-ms" && i + 1 < argc) {
      options.close_wait = std::chrono::milliseconds(std::stoll(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: velnomar-window-probe [--cpu-lacks set,set] [--hold point] [--hang point] "
                   "[--close-wait-ms n] | --drag-source path...\n");
      return 2;
    }
  }
  options.test_script = kTestScript;
  options.test_handler = "velnomarProbe";
  options.on_test_message = on_message;
  options.on_page_loaded = on_loaded;
  options.on_close_request = [](DesktopHost&, std::size_t waits_for) {
    print_line("closing " + std::to_string(waits_for));
  };
  return velnomar::gui::desktop_main(options);
}

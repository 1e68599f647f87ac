// The desktop program's start-up and its window: GTK 3 with one WebKitGTK
// view that shows the compiled-in page from the app's own scheme. The page's
// calls arrive through the script message handler "velnomar" and go to the
// command router on GTK's main loop; answers and events go back to the page on
// that loop too, in the order they were made.
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gtk_window_port.h"
#include "sacd/base/forced_stop.h"
#include "sacd/desktop/app_folder.h"
#include "velnomar/gui/app_icon.h"
#include "velnomar/gui/author.h"
#include "velnomar/gui/catalogue.h"
#include "velnomar/gui/desktop.h"
#include "velnomar/gui/gio_link.h"
#include "velnomar/gui/gtk_dialogs.h"
#include "velnomar/gui/page_assets.h"
#include "velnomar/gui/router.h"
#include "velnomar/gui/settings.h"
#include "velnomar/gui/shell_bridge.h"
#include "velnomar/gui/update_check.h"
#include "velnomar/gui/window_geometry.h"

namespace velnomar::gui {
namespace {

constexpr std::size_t kContextStack = 8'388'608;

// Queues the function on GTK's main loop, behind everything queued before it.
void post_to_main(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string json_of(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// Everything of the running window. Made once and never freed: tasks may
// still hold it when the window closes, and the process then ends at once.
struct Shell final : DesktopHost {
  explicit Shell(const DesktopOptions& o) : options(o), drops([this](std::string_view n, const JsonText& p) { emit(n, p); }) {}

  const DesktopOptions& options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkWindowPort> port;
  BlockingPool pool;
  std::unique_ptr<Router> router;
  DropRelay drops;
  PhysicalSize last_inner;
  // A close request came during a build: the window waits for its clean-up.
  bool closing = false;
  std::chrono::steady_clock::time_point close_by;

  bool shows_app() const {
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    return uri != nullptr && is_app_address(uri);
  }

  void emit(std::string_view name, const JsonText& payload) {
    post_to_main([this, script = event_script(name, payload)] {
      if (shows_app()) run_script(script);
    });
  }

  void run_script(const std::string& script) override {
    if (view == nullptr) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  EventSink event_sink() override {
    return [this](std::string_view name, const JsonText& payload) { emit(name, payload); };
  }
  void post(std::function<void()> fn) override { post_to_main(std::move(fn)); }
  void close() override {
    if (window != nullptr) gtk_widget_destroy(window);
  }
};

// ---- Page serving ---------------------------------------------------------------------

void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<PageFile> file;
  if (uri != nullptr && is_app_address(uri)) file = serve_page_file(webkit_uri_scheme_request_get_path(request));
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(file->bytes.size());
  GBytes* bytes = g_bytes_new(file->bytes.data(), file->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const std::string type(file->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The view shows the app's page only: other addresses and new windows are
// refused (links leave through the open_url command).
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !is_app_address(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Calls from the page --------------------------------------------------------------

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Only the app's own page may call the program.
  if (!shell->shows_app()) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  // The answer goes back as the text of the reply's message, never as a JS
  // value: WebKit copies a reply value for the page inside its own shared JS
  // context of that moment, and it drops that context after a pause without
  // calls (a file chooser left open), so a value made in the context the call
  // came in would be copied inside another one, which then keeps that
  // context's strings after they are freed (this process crashed later,
  // hashing such a string). Text touches no JS context here; the shell parses
  // it, and records keep their key order.
  webkit_script_message_reply_ref(reply);
  Answer answer([reply](Settled how, JsonText value) {
    post_to_main([reply, text = page_reply(how == Settled::Resolved, value)] {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    });
  });
  std::optional<PageCall> call = read_page_call(json_of(message));
  if (!call) {
    answer.refuse(kNotACallText);
    return TRUE;
  }
  shell->router->invoke(Call{std::move(call->command), std::move(call->args), "main", answer});
  return TRUE;
}

void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->options.on_test_message && shell->shows_app()) {
    shell->options.on_test_message(*shell, json_of(webkit_javascript_result_get_js_value(message)));
  }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (event == WEBKIT_LOAD_FINISHED && shell->shows_app() && shell->options.on_page_loaded) {
    shell->options.on_page_loaded(*shell);
  }
}

// ---- Dropped files --------------------------------------------------------------------

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  static_cast<Shell*>(data)->drops.motion();
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->drops.leave();
  post_to_main([shell] { shell->drops.settle_leave(); });
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  static_cast<Shell*>(data)->drops.begin_drop();
  const GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
  if (target == GDK_NONE) {
    gtk_drag_finish(context, FALSE, FALSE, time);
  } else {
    gtk_drag_get_data(widget, context, target, time);
  }
  return TRUE;
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
                  gpointer data) {
  const gint length = gtk_selection_data_get_length(selection);
  const guchar* raw = gtk_selection_data_get_data(selection);
  const std::string uri_list = length > 0 && raw != nullptr
                                   ? std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length))
                                   : std::string();
  static_cast<Shell*>(data)->drops.drop(uri_list);
  gtk_drag_finish(context, TRUE, FALSE, time);
}

// ---- Window events --------------------------------------------------------------------

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(widget));
  const PhysicalSize size{static_cast<std::uint32_t>(std::max(event->width, 0)) * scale,
                          static_cast<std::uint32_t>(std::max(event->height, 0)) * scale};
  if (size != shell->last_inner && shell->port) {
    shell->last_inner = size;
    window_event_handler(*shell->port, WindowEvent{WindowEvent::Kind::Resized, size});
  }
  return FALSE;
}

// A close request (the title bar's button, the window manager's close)
// during a build cancels it as the build card's Cancel does, and the window
// stays until the run has removed its temporaries and returned: the folder
// then holds what it held before the build. Every `author` call the router
// has taken counts, also one whose run has not started yet; such a run, and
// any call that comes during the wait, no longer starts. A second request,
// or a clean-up that outlasts the close wait, closes the window at once.
constexpr guint kCloseCheckMs = 50;

gboolean check_close(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->window == nullptr) return G_SOURCE_REMOVE;
  if (author_runs().active() != 0 && std::chrono::steady_clock::now() < shell->close_by) return G_SOURCE_CONTINUE;
  gtk_widget_destroy(shell->window);
  return G_SOURCE_REMOVE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const std::size_t waits_for = shell->closing ? 0 : author_runs().close();
  if (shell->options.on_close_request) shell->options.on_close_request(*shell, waits_for);
  if (waits_for == 0) return FALSE;
  shell->closing = true;
  shell->close_by = std::chrono::steady_clock::now() + shell->options.close_wait;
  g_timeout_add(kCloseCheckMs, check_close, shell);
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->port) shell->port->forget();
  shell->window = nullptr;
  shell->view = nullptr;
  gtk_main_quit();
}

// A stop signal ends the program at once, as it would without a handler,
// once the temporaries of a build or a save still under way are removed.
extern "C" void end_on_stop_signal(int sig) { sacd::remove_temporaries_and_end(sig); }

// ---- Start-up -------------------------------------------------------------------------

bool start_language_is_russian() { return settings_language_is_russian(system_settings_dir()); }

[[noreturn]] void cannot_start(std::string_view cause) {
  const messages::Lang lang = start_language_is_russian() ? messages::Lang::Russian : messages::Lang::English;
  fatal_message_box(start_error_message(lang, cause));
}

// The context, made on a thread with a stack of its own size.
AppContext context_on_own_stack() {
  struct Slot {
    AppContext context;
  } slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread{};
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Slot*>(p)->context = generate_context();
        return nullptr;
      },
      &slot);
  pthread_attr_destroy(&attr);
  if (rc != 0) cannot_start(std::string("the start-up thread could not be made: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return slot.context;
}

WebKitWebContext* new_web_context(const std::filesystem::path& app_folder, bool folder_made) {
  WebKitWebsiteDataManager* data =
      folder_made ? WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                             app_folder.c_str(), "base-cache-directory",
                                                             app_folder.c_str(), nullptr))
                  : webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), serve_app_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        std::string(kAppScheme).c_str());
  return context;
}

WebKitUserContentManager* new_content_manager(Shell& shell) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string shell_source(shell_script());
  WebKitUserScript* script = webkit_user_script_new(shell_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string handler(kShellHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_page_call), &shell);
  if (!shell.options.test_script.empty()) {
    WebKitUserScript* test = webkit_user_script_new(shell.options.test_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, test);
    webkit_user_script_unref(test);
  }
  if (!shell.options.test_handler.empty()) {
    webkit_user_content_manager_register_script_message_handler(content, shell.options.test_handler.c_str());
    g_signal_connect(content, ("script-message-received::" + shell.options.test_handler).c_str(),
                     G_CALLBACK(on_test_message), &shell);
  }
  return content;
}

// The program's icon from the PNGs compiled in, the same images the installed
// icon theme holds: the window shows it whether or not it is installed.
void set_app_icon(GtkWindow* window) {
  GList* images = nullptr;
  for (const AppIconImage& image : app_icon_images()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) continue;
    const bool written = gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr) != FALSE;
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf != nullptr) images = g_list_append(images, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  if (images == nullptr) return;
  gtk_window_set_default_icon_list(images);
  gtk_window_set_icon_list(window, images);
  g_list_free_full(images, g_object_unref);
}

void build_window(Shell& shell, const AppContext& app, WebKitWebContext* web_context) {
  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_widget_set_name(shell.window, std::string(app.window_label).c_str());
  gtk_window_set_title(window, std::string(app.window_title).c_str());
  set_app_icon(window);
  gtk_window_set_default_size(window, app.width, app.height);
  GdkGeometry hints{};
  hints.min_width = app.min_width;
  hints.min_height = app.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  shell.port->attach(window);

  WebKitUserContentManager* content = new_content_manager(shell);
  shell.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(shell.view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));

  // Dropped files are the page's events, not WebKit's: the view stops being a
  // drop site and the window takes file lists.
  gtk_drag_dest_unset(GTK_WIDGET(shell.view));
  static const GtkTargetEntry kUriList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(shell.window, static_cast<GtkDestDefaults>(0), kUriList, 1, GDK_ACTION_COPY);
  g_signal_connect(shell.window, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
  g_signal_connect(shell.window, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
  g_signal_connect(shell.window, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
  g_signal_connect(shell.window, "drag-data-received", G_CALLBACK(on_drag_data), &shell);

  g_signal_connect(shell.window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(on_destroy), &shell);
}

}  // namespace

AppContext generate_context() {
  AppContext context;
  context.start_page = kAppStartPage;
  context.page_files = page_assets().size();
  return context;
}

std::string start_error_message(messages::Lang lang, std::string_view cause) {
  return messages::localized_message(lang, messages::DesktopText::WindowDidNotOpen, {{"cause", std::string(cause)}});
}

void fatal_message_box(const std::string& text) {
  // The processor check's error box: the same modal GTK dialog titled
  // "velnomar" with OK, or standard error when no display can be opened.
  sacd::show_cpu_message_box(text);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

int desktop_main(const DesktopOptions& options) {
  // 1. Nothing may run before the processor check.
  const int cpu = options.cpu_flags ? sacd::report_cpu_check("velnomar", sacd::CpuMessageOutput::MessageBox, *options.cpu_flags)
                                    : sacd::run_cpu_check("velnomar", sacd::CpuMessageOutput::MessageBox);
  if (cpu != 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }

  // 2-3. The application folder holds the web view's data; without it the
  // view keeps nothing.
  const std::filesystem::path app_folder = sacd::desktop::app_dir();
  const bool folder_made = sacd::desktop::make_private_folder(app_folder);

  // Before any command can run: a signal never leaves a temporary behind.
  static sacd::StopSignalActions ordinary_actions{};
  sacd::install_stop_signal_handler(end_on_stop_signal, ordinary_actions);

  // 7. The router with the window's ports.
  auto* shell = new Shell(options);
  shell->port = std::make_unique<GtkWindowPort>();
  Context ctx;
  ctx.emit = shell->event_sink();
  ctx.post = post_to_main;
  ctx.pool = &shell->pool;
  ctx.dialogs = gtk_dialog_port([shell] { return shell->window != nullptr ? GTK_WINDOW(shell->window) : nullptr; });
  ctx.open_link = gio_link_opener();
  ctx.update = product_update_origin();
  ctx.windows = shell->port.get();
  ctx.settings_dir = system_settings_dir();
  shell->router = std::make_unique<Router>(std::move(ctx));
  register_commands(*shell->router, options.author_hooks);

  // 8. The application context.
  const AppContext app = context_on_own_stack();

  // 9. GTK on X11 first (Wayland tells no window positions), then the window.
  g_set_prgname(std::string(app.product_name).c_str());
  g_set_application_name(std::string(app.product_name).c_str());
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    cannot_start(display != nullptr && *display != '\0' ? std::string("cannot open display: ") + display
                                                         : std::string("cannot open display"));
  }
  // The window's class, which the installed desktop entry names (StartupWMClass).
  gdk_set_program_class(std::string(app.product_name).c_str());
  WebKitWebContext* web_context = new_web_context(app_folder, folder_made);
  build_window(*shell, app, web_context);
  gtk_widget_show_all(shell->window);
  setup_hook(*shell->port);
  webkit_web_view_load_uri(shell->view, std::string(app.start_page).c_str());

  // 10. Until "main" closes. Tasks still running are not waited for (a build
  // has been cancelled and has cleaned up, unless the close would not wait),
  // but what they still have on disk is removed: a close that does not wait
  // ends a build as a second stop signal ends the console's.
  // (Only the two output streams are flushed: a thread may be blocked reading
  // standard input, holding its lock.)
  gtk_main();
  sacd::remove_temporaries_for_ending();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace velnomar::gui

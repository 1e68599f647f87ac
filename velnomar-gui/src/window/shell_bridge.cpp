/*
 * Carries calls, answers and events between the page and the program. The script posts a command
 * with its arguments, read_page_call takes that message apart, and page_reply writes the answer
 * that invoke unpacks; event_script goes the other way and calls the page's dispatch. DropRelay
 * turns drag movements into drag-enter, drag-leave and drag-drop events, with paths_from_uri_list
 * supplying the dropped files. A leave is told in two steps, leave() and then settle_leave(), so
 * that a drop or a return can cancel it.
 */
#include "velnomar/gui/shell_bridge.h"

#include <gio/gio.h>

#include "velnomar/gui/args.h"
#include "velnomar/gui/gtk_dialogs.h"
#include "velnomar/json/reader.h"

namespace velnomar::gui {
namespace {

// Defined once per page, before any of its scripts; frozen, so that page code
// cannot replace what reaches the program.
constexpr std::string_view kShellScript = R"JS((function () {
  'use strict';
  if (window.velnomarShell) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers ? handlers.velnomar : undefined;
  var listeners = Object.create(null);
  function reason(e) {
    return e && typeof e.message === 'string' ? e.message : String(e);
  }
  // The program's answer {"ok":…} travels as the text of the reply's error;
  // any other text there is WebKit's or the program's refusal.
  function answerIn(text) {
    var r;
    try { r = JSON.parse(text); } catch (e) { return undefined; }
    return r && typeof r === 'object' && typeof r.ok === 'boolean' ? r : undefined;
  }
  var shell = {
    invoke: function (name, args) {
      if (!port) return Promise.reject('the program cannot be reached from this page');
      var sent;
      try {
        sent = port.postMessage({ cmd: name, args: args === undefined ? {} : args });
      } catch (e) {
        return Promise.reject(reason(e));
      }
      return Promise.resolve(sent).then(function () {
        // A reply without the program's text: WebKit's own when no answer came.
        throw 'the program gave no answer';
      }, function (e) {
        var r = answerIn(reason(e));
        if (!r) throw reason(e);
        if (r.ok) return r.value;
        throw 'error' in r ? r.error : 'the program gave no answer';
      });
    },
    listen: function (event, handler) {
      var list = listeners[event] || (listeners[event] = []);
      var entry = { handler: handler };
      list.push(entry);
      return function () {
        var i = list.indexOf(entry);
        if (i >= 0) list.splice(i, 1);
      };
    },
    // Each listener gets {event, payload}, the shape the page reads (and the
    // shape desktop-serve's shell gives): a bare payload would leave the
    // page's `e.payload` undefined and its progress and drops unseen.
    dispatch: function (event, payload) {
      var list = (listeners[event] || []).slice();
      for (var i = 0; i < list.length; i++) {
        try {
          list[i].handler({ event: event, payload: payload });
        } catch (e) {
          setTimeout(function () { throw e; });
        }
      }
    }
  };
  Object.freeze(shell);
  Object.defineProperty(window, 'velnomarShell', { value: shell, writable: false, configurable: false, enumerable: true });
})();
)JS";

// The token is checked first, so a number or an object is refused and out stays as it was.
bool json_string_value(std::string_view text, std::string& out) {
  json::Reader reader(text);
  return reader.peek() == json::Reader::Token::String && reader.read_string(out);
}

}  // namespace

bool is_app_address(std::string_view uri) { return uri.starts_with(kAppOrigin); }

std::string_view shell_script() { return kShellScript; }

// Both keys are required, and args stays JSON text: {"cmd":"probe_audio","args":{"lang":"en"}}
// gives the command probe_audio and the args {"lang":"en"}.
std::optional<PageCall> read_page_call(std::string_view message_json) {
  const ArgObject message = ArgObject::parse(std::string(message_json));
  if (message.is_bytes_payload()) return std::nullopt;
  const auto cmd = message.find("cmd");
  const auto args = message.find("args");
  if (!cmd || !args) return std::nullopt;
  PageCall call;
  if (!json_string_value(*cmd, call.command)) return std::nullopt;
  if (ArgObject::parse(std::string(*args)).is_bytes_payload()) return std::nullopt;
  call.args = std::string(*args);
  return call;
}

// The value goes in unescaped, so it must already be JSON: true with 7 gives
// {"ok":true,"value":7}.
std::string page_reply(bool ok, const JsonText& value) {
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + value.text + "}";
}

// The payload becomes an expression inside the call, so it must be valid JSON or the page could
// not parse the script and the event would be lost.
std::string event_script(std::string_view name, const JsonText& payload) {
  return "window.velnomarShell.dispatch(" + json_string(name).text + "," + payload.text + ");";
}

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  const std::string text(uri_list);
  gchar** uris = g_uri_list_extract_uris(text.c_str());
  GSList* files = nullptr;
  // Prepending takes constant time but turns the order round; the reverse below restores the order
  // of the list.
  for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) files = g_slist_prepend(files, g_file_new_for_uri(*u));
  g_strfreev(uris);
  files = g_slist_reverse(files);
  std::vector<std::string> paths = local_paths(files);
  g_slist_free_full(files, g_object_unref);
  return paths;
}

DropRelay::DropRelay(EventSink emit) : emit_(std::move(emit)) {}

// May run for each movement, yet tells the page only when it last knew the drag to be outside:
// motion, leave, motion sends a single drag-enter.
void DropRelay::motion() {
  // Back over the view before a leave was told: the page never saw it go.
  const bool was_told_inside = inside_ || leave_pending_;
  leave_pending_ = false;
  inside_ = true;
  if (!was_told_inside) emit_("drag-enter", json_null());
}

void DropRelay::leave() {
  // A leave with no drag inside, such as one after begin_drop(), is ignored and leaves nothing
  // pending.
  if (!inside_) return;
  inside_ = false;
  leave_pending_ = true;
}

// Sends the leave that leave() only noted. If motion() or begin_drop() came in between, nothing is
// pending and the page hears nothing.
void DropRelay::settle_leave() {
  if (!leave_pending_) return;
  leave_pending_ = false;
  emit_("drag-leave", json_null());
}

// Clearing the pending leave too keeps a later settle_leave() from telling the page of a
// drag-leave for a drag that ended in a drop.
void DropRelay::begin_drop() {
  inside_ = false;
  leave_pending_ = false;
}

void DropRelay::drop(std::string_view uri_list) {
  begin_drop();
  const std::vector<std::string> paths = paths_from_uri_list(uri_list);
  // Sent even when the list yields no path, then as {"paths":[]}, so the page still learns that
  // the drag ended.
  emit_("drag-drop", write_json_text([&](json::CompactWriter& w) {
          w.begin_object();
          w.key("paths");
          w.begin_array();
          for (const std::string& p : paths) {
            w.element();
            w.string(p);
          }
          w.end_array();
          w.end_object();
        }));
}

}  // namespace velnomar::gui

// The window's side of the page's calls and drops, apart from the toolkit.
#include "velnomar/gui/shell_bridge.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace velnomar::gui {
namespace {

TEST(ShellBridge, OnlyACommandNameWithAnArgumentObjectIsACall) {
  struct Case {
    const char* message;
    std::optional<std::pair<std::string, std::string>> call;
  };
  const std::vector<Case> cases = {
      {R"({"cmd":"backend_info","args":{}})", std::pair<std::string, std::string>{"backend_info", "{}"}},
      {R"({"args":{"lang":"ru"},"cmd":"x","extra":1})", std::pair<std::string, std::string>{"x", R"({"lang":"ru"})"}},
      {R"({"cmd":"x"})", std::nullopt},
      {R"({"cmd":"x","args":[]})", std::nullopt},
      {R"({"cmd":"x","args":null})", std::nullopt},
      {R"({"cmd":"x","args":"{}"})", std::nullopt},
      {R"({"cmd":7,"args":{}})", std::nullopt},
      {R"({"cmd":null,"args":{}})", std::nullopt},
      {R"(["x",{}])", std::nullopt},
      {R"("backend_info")", std::nullopt},
      {"", std::nullopt},
      {R"({"cmd":"x","args":{})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto call = read_page_call(c.message);
    ASSERT_EQ(call.has_value(), c.call.has_value());
    if (call) {
      EXPECT_EQ(call->command, c.call->first);
      EXPECT_EQ(call->args, c.call->second);
    }
  }
}

TEST(ShellBridge, OnlyTheAppsOwnAddressesCount) {
  EXPECT_TRUE(is_app_address("velnomar://app/index.html"));
  EXPECT_TRUE(is_app_address("velnomar://app/"));
  for (const char* uri : {"velnomar://app", "velnomar://app.evil/", "velnomar://other/index.html",
                          "https://example.com/velnomar://app/", "file:///velnomar://app/", "about:blank", ""}) {
    EXPECT_FALSE(is_app_address(uri)) << uri;
  }
}

TEST(ShellBridge, EventScriptQuotesTheName) {
  EXPECT_EQ(event_script("author-progress", JsonText{R"({"a":1})"}),
            R"(window.velnomarShell.dispatch("author-progress",{"a":1});)");
  EXPECT_EQ(event_script("x\");alert(1);//", json_null()),
            R"(window.velnomarShell.dispatch("x\");alert(1);//",null);)");
}

// The shell script in a bare JavaScript context, as the page's scripts see it
// (a stand-in `window` and `setTimeout`), answering what a script evaluates to.
class ShellInContext {
 public:
  ShellInContext() : context_(jsc_context_new()) {
    run("var window = this; var rethrown = []; function setTimeout(fn) { try { fn(); } catch (e) { rethrown.push(String(e)); } }");
    run(std::string(shell_script()));
  }
  ~ShellInContext() { g_object_unref(context_); }
  ShellInContext(const ShellInContext&) = delete;
  ShellInContext& operator=(const ShellInContext&) = delete;

  std::string run(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
    JSCException* exception = jsc_context_get_exception(context_);
    std::string out;
    if (exception != nullptr) {
      out = std::string("exception: ") + jsc_exception_get_message(exception);
      jsc_context_clear_exception(context_);
    } else {
      char* text = jsc_value_to_string(value);
      out = text != nullptr ? text : "";
      g_free(text);
    }
    g_object_unref(value);
    return out;
  }

 private:
  JSCContext* context_;
};

// A listener gets {event, payload}, the payload of any JSON kind as it came;
// an event nobody listens to reaches nobody; a listener that throws does not
// keep the next one from its event.
TEST(ShellBridge, ListenersGetTheEventNameAndItsPayload) {
  ShellInContext js;
  EXPECT_EQ(js.run("var got = []; velnomarShell.listen('author-progress', function (e) {"
                   " got.push(typeof e + ' ' + JSON.stringify(e)); }); 'listening'"),
            "listening");
  struct Case {
    std::string payload, got;
  };
  const std::vector<Case> cases = {
      {R"({"phase":"encoding","framesDone":3})", R"(object {"event":"author-progress","payload":{"phase":"encoding","framesDone":3}})"},
      {"5", R"(object {"event":"author-progress","payload":5})"},
      {R"("text")", R"(object {"event":"author-progress","payload":"text"})"},
      {"null", R"(object {"event":"author-progress","payload":null})"},
      {"[1,2]", R"(object {"event":"author-progress","payload":[1,2]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    js.run("got = [];");
    js.run(event_script("author-progress", JsonText{c.payload}));
    EXPECT_EQ(js.run("got.join('|')"), c.got);
  }

  js.run("got = [];");
  EXPECT_EQ(js.run(event_script("nobody-listens", JsonText{"{}"}) + " 'sent'"), "sent");
  EXPECT_EQ(js.run("got.length"), "0");

  // The first listener throws; the second still gets the drop's paths, and
  // the error is thrown again on its own.
  js.run("velnomarShell.listen('drag-drop', function () { throw new Error('broken listener'); });"
         "velnomarShell.listen('drag-drop', function (e) { got.push(e.payload.paths.join()); });");
  js.run(event_script("drag-drop", JsonText{R"({"paths":["/m/a.dsf","/m/b.dff"]})"}));
  EXPECT_EQ(js.run("got.join('|')"), "/m/a.dsf,/m/b.dff");
  EXPECT_EQ(js.run("rethrown.join('|')"), "Error: broken listener");
}

// Drag signals in the order GTK gives them, including the leave it sends
// just before every drop.
TEST(ShellBridge, DropRelayTurnsDragSignalsIntoThePagesEvents) {
  enum Step { Motion, Leave, Settle, BeginDrop, Drop };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* uri_list;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"over and away", {Motion, Motion, Leave, Settle}, "", {"drag-enter null", "drag-leave null"}},
      {"dropped",
       {Motion, Leave, BeginDrop, Settle, Drop},
       "file:///music/a.dsf\r\nfile:///music/b%20c.dff\r\n",
       {"drag-enter null", R"(drag-drop {"paths":["/music/a.dsf","/music/b c.dff"]})"}},
      {"comments, other schemes and bad UTF-8 dropped",
       {Motion, Leave, BeginDrop, Drop},
       "# a comment\r\nhttps://example.com/x.dsf\r\nfile:///m/%FF.dsf\r\nfile:///m/%D1%8F.dsf\r\n\r\n",
       {"drag-enter null", R"(drag-drop {"paths":["/m/я.dsf"]})"}},
      {"nothing in the list", {Motion, Leave, BeginDrop, Drop}, "", {"drag-enter null", R"(drag-drop {"paths":[]})"}},
      {"back over before the leave settles", {Motion, Leave, Motion, Settle, Leave, Settle}, "",
       {"drag-enter null", "drag-leave null"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events;
    DropRelay relay([&](std::string_view name, const JsonText& payload) {
      events.push_back(std::string(name) + " " + payload.text);
    });
    for (Step s : c.steps) {
      switch (s) {
        case Motion: relay.motion(); break;
        case Leave: relay.leave(); break;
        case Settle: relay.settle_leave(); break;
        case BeginDrop: relay.begin_drop(); break;
        case Drop: relay.drop(c.uri_list); break;
      }
    }
    EXPECT_EQ(events, c.events);
  }
}

}  // namespace
}  // namespace velnomar::gui

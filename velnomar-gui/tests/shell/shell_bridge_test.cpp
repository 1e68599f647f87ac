// The window's side of the page's calls and drops, apart from the toolkit.
#include "velnomar/gui/shell_bridge.h"

#include <gtest/gtest.h>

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

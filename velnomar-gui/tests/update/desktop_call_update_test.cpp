// check_update through `velnomar-devtool desktop-call`: the server and the
// certificate given on its command line, the stored switch, and the proxy
// taken from the process environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../commands/desktop_call_support.h"
#include "loopback_servers.h"
#include "velnomar/gui/update_check.h"

namespace {

namespace ts = velnomar::testsupport;
using velnomar::gui::testing::hex;
using velnomar::gui::testing::loopback_origin;

class CheckUpdateCall : public velnomar::gui::testing::WithLoopbackServers {
 protected:
  void SetUp() override {
    WithLoopbackServers::SetUp();
    std::filesystem::create_directories(account_.config() + "/velnomar");
  }

  // desktop-call check_update with a clean environment plus `env`.
  ts::RunResult check(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
    // env takes its -u options before the first assignment.
    std::vector<std::string> argv = account_.env_words();
    std::vector<std::string> unset = {"-u", "NO_PROXY", "-u", "no_proxy"};
    for (std::string_view name : velnomar::gui::kProxyVariables) unset.insert(unset.end(), {"-u", std::string(name)});
    argv.insert(argv.begin() + 1, unset.begin(), unset.end());
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {VELNOMAR_DEVTOOL, "desktop-call"});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("check_update");
    return ts::run(argv);
  }
  velnomar::gui::test::DesktopAccount account_;
};

TEST_F(CheckUpdateCall, AnswersTheNewerVersionOrNull) {
  const int http = servers_->http();
  const int https = servers_->https();
  const std::string p0 = "http://127.0.0.1:" + std::to_string(servers_->proxy(0));
  const std::string p1 = "http://127.0.0.1:" + std::to_string(servers_->proxy(1));
  const std::string nobody = loopback_origin("http", servers_->closed(), {"b" + hex("2.7.0")});
  struct Row {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> env;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"http", {"--update-server", loopback_origin("http", http, {"b" + hex("2.7.0\n")}) + "/"}, {}, R"("2.7.0")"},
      {"404 is null, not a failure", {"--update-server", loopback_origin("http", http, {"s404", "b" + hex("2.7.0")})}, {}, "null"},
      {"https, trusted", {"--update-server", loopback_origin("https", https, {"b" + hex("2.8.0")}), "--update-ca", cert_.cert}, {}, R"("2.8.0")"},
      {"https, not trusted", {"--update-server", loopback_origin("https", https, {"b" + hex("2.8.0")})}, {}, "null"},
      {"ALL_PROXY unusable: HTTPS_PROXY carries it", {"--update-server", nobody}, {"ALL_PROXY=ftp://127.0.0.1:1", "HTTPS_PROXY=" + p1}, R"("9.1.0")"},
      {"ALL_PROXY usable wins", {"--update-server", nobody}, {"ALL_PROXY=" + p0, "HTTPS_PROXY=" + p1}, R"("9.0.0")"},
      {"NO_PROXY plays no part", {"--update-server", nobody}, {"http_proxy=" + p1, "NO_PROXY=*"}, R"("9.1.0")"},
      {"https through the proxy's tunnel",
       {"--update-server", loopback_origin("https", servers_->closed(), {"b" + hex("2.9.0")}), "--update-ca", cert_.cert},
       {"all_proxy=", "HTTPS_PROXY=" + p0}, R"("2.9.0")"},
  };
  for (const auto& r : rows) {
    auto result = check(r.options, r.env);
    EXPECT_EQ(result.exit_code, 0) << r.what << ": " << result.err;
    EXPECT_EQ(result.out, r.out + "\n") << r.what;
    EXPECT_EQ(result.err, "") << r.what;
  }
  EXPECT_NE(log().find("proxy0 CONNECT 127.0.0.1:" + std::to_string(servers_->closed())), std::string::npos) << log();
}

TEST_F(CheckUpdateCall, SwitchedOffMakesNoRequest) {
  ts::write_file(account_.settings_file(), R"({"checkUpdates": false})");
  auto off = check({"--update-server", loopback_origin("http", servers_->http(), {"off", "b" + hex("2.7.0")})});
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(off.out, "null\n");
  // A settings file that does not read gives the defaults: the check is on.
  ts::write_file(account_.settings_file(), R"({"checkUpdates": 0})");
  auto on = check({"--update-server", loopback_origin("http", servers_->http(), {"on", "b" + hex("2.7.0")})});
  EXPECT_EQ(on.out, "\"2.7.0\"\n");
  EXPECT_EQ(log().find("/off/"), std::string::npos) << log();
  EXPECT_NE(log().find("/on/"), std::string::npos) << log();
}

}  // namespace

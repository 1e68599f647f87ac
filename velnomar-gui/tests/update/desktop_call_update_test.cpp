// check_update through `velnomar-devtool desktop-call`: the server and the
// certificate given on its command line, the stored switch, and the proxy
// taken from the process environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loopback_servers.h"
#include "velnomar/gui/update_check.h"
#include "velnomar/testsupport/skip.h"

namespace {

namespace ts = velnomar::testsupport;
using velnomar::gui::testing::hex;
using velnomar::gui::testing::LoopbackServers;
using velnomar::gui::testing::loopback_origin;
using velnomar::gui::testing::TestCertificate;

class CheckUpdateCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
    if (!ts::have_program("openssl")) VN_SKIP_MISSING("openssl is not installed (scripts/setup.sh installs it)");
    cert_ = TestCertificate::make(dir_);
    ASSERT_FALSE(cert_.cert.empty()) << "openssl req failed";
    servers_ = std::make_unique<LoopbackServers>(dir_.file("requests.log"), cert_, 2);
    ASSERT_TRUE(servers_->ok()) << "the loopback servers did not start";
    std::filesystem::create_directories(dir_.file("config/velnomar"));
  }

  // desktop-call check_update with a clean environment plus `env`.
  ts::RunResult check(const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"env", "-u", "APPDATA", "-u", "NO_PROXY", "-u", "no_proxy"};
    for (std::string_view name : velnomar::gui::kProxyVariables) argv.insert(argv.end(), {"-u", std::string(name)});
    argv.push_back("XDG_CONFIG_HOME=" + dir_.file("config"));
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {VELNOMAR_DEVTOOL, "desktop-call"});
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("check_update");
    return ts::run(argv);
  }
  std::string log() const { return ts::read_file(dir_.file("requests.log")); }

  ts::TempDir dir_;
  TestCertificate cert_;
  std::unique_ptr<LoopbackServers> servers_;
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
  ts::write_file(dir_.file("config/velnomar/settings.json"), R"({"checkUpdates": false})");
  auto off = check({"--update-server", loopback_origin("http", servers_->http(), {"off", "b" + hex("2.7.0")})});
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(off.out, "null\n");
  // A settings file that does not read gives the defaults: the check is on.
  ts::write_file(dir_.file("config/velnomar/settings.json"), R"({"checkUpdates": 0})");
  auto on = check({"--update-server", loopback_origin("http", servers_->http(), {"on", "b" + hex("2.7.0")})});
  EXPECT_EQ(on.out, "\"2.7.0\"\n");
  EXPECT_EQ(log().find("/off/"), std::string::npos) << log();
  EXPECT_NE(log().find("/on/"), std::string::npos) << log();
}

}  // namespace

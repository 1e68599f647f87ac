// The update-check tests' loopback servers (update_servers.py): an HTTP and an
// HTTPS server answering as the request path scripts them, proxies, and a
// closed port. They stop when this object goes away (their standard input
// closes) or after their own lifetime.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/json/reader.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace velnomar::gui::testing {

// Hex form of bytes, as the servers' "b" and "x" path steps take them.
inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A self-signed certificate for 127.0.0.1 made with `openssl req`; empty
// paths when openssl failed.
struct TestCertificate {
  std::string cert;
  std::string key;
  static TestCertificate make(const testsupport::TempDir& dir) {
    TestCertificate c{dir.file("cert.pem"), dir.file("key.pem")};
    auto r = testsupport::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                               "-nodes", "-keyout", c.key, "-out", c.cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                               "-addext", "subjectAltName=IP:127.0.0.1"});
    if (r.exit_code != 0) return {};
    return c;
  }
};

class LoopbackServers {
 public:
  // Starts the servers; ok() tells whether they listen.
  LoopbackServers(const std::string& log_path, const TestCertificate& cert, int proxies)
      : program_(arguments(log_path, cert, proxies)) {
    // The first line names the ports.
    auto ports = json::parse_json_value(program_.read_line(std::chrono::seconds(60)));  // only a hang
    if (!ports || ports->kind() != json::JsonValue::Kind::Object) return;
    http_ = port_of(ports->find("http"));
    https_ = port_of(ports->find("https"));
    closed_ = port_of(ports->find("closed"));
    if (const auto* list = ports->find("proxies")) {
      for (const auto& p : list->as_array()) proxies_.push_back(port_of(&p));
    }
  }

  bool ok() const { return http_ != 0; }
  int http() const { return http_; }
  int https() const { return https_; }
  int closed() const { return closed_; }
  int proxy(std::size_t i) const { return proxies_.at(i); }

 private:
  static std::vector<std::string> arguments(const std::string& log_path, const TestCertificate& cert, int proxies) {
    std::vector<std::string> argv = {"python3", std::string(VELNOMAR_SOURCE_DIR) + "/velnomar-gui/tests/update/update_servers.py",
                                     "--log", log_path, "--proxies", std::to_string(proxies)};
    if (!cert.cert.empty()) argv.insert(argv.end(), {"--cert", cert.cert, "--key", cert.key});
    return argv;
  }
  static int port_of(const json::JsonValue* v) {
    return v && v->kind() == json::JsonValue::Kind::U64 ? static_cast<int>(v->as_u64()) : 0;
  }

  testsupport::BackgroundProgram program_;
  int http_ = 0;
  int https_ = 0;
  int closed_ = 0;
  std::vector<int> proxies_;
};

// A test with the servers up: HTTP, HTTPS with a fresh certificate, two
// proxies; every request they see is in log().
class WithLoopbackServers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::have_program("python3")) VN_SKIP_MISSING("python3 is not installed (scripts/setup.sh installs it)");
    if (!testsupport::have_program("openssl")) VN_SKIP_MISSING("openssl is not installed (scripts/setup.sh installs it)");
    cert_ = TestCertificate::make(dir_);
    ASSERT_FALSE(cert_.cert.empty()) << "openssl req failed";
    servers_ = std::make_unique<LoopbackServers>(dir_.file("requests.log"), cert_, 2);
    ASSERT_TRUE(servers_->ok()) << "the loopback servers did not start";
  }
  std::string log() const { return testsupport::read_file(dir_.file("requests.log")); }

  testsupport::TempDir dir_;
  TestCertificate cert_;
  std::unique_ptr<LoopbackServers> servers_;
};

// "<scheme>://127.0.0.1:<port>/<steps...>" for a table row.
inline std::string loopback_origin(std::string_view scheme, int port, const std::vector<std::string>& steps) {
  std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
  for (const auto& s : steps) url += "/" + s;
  return url;
}

}  // namespace velnomar::gui::testing

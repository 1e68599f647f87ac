// The update-check tests' loopback servers (update_servers.py): an HTTP and an
// HTTPS server answering as the request path scripts them, proxies, and a
// closed port. They stop when this object goes away (their standard input
// closes) or after their own lifetime.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "velnomar/json/reader.h"
#include "velnomar/testsupport/testsupport.h"

extern char** environ;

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
  LoopbackServers(const std::string& log_path, const TestCertificate& cert, int proxies) {
    std::vector<std::string> argv = {"python3", std::string(VELNOMAR_SOURCE_DIR) + "/velnomar-gui/tests/update/update_servers.py",
                                     "--log", log_path, "--proxies", std::to_string(proxies), "--lifetime", "300"};
    if (!cert.cert.empty()) argv.insert(argv.end(), {"--cert", cert.cert, "--key", cert.key});
    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    stdin_ = in_pipe[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(out_pipe[0]);
      return;
    }
    // The first line names the ports; wait for it at most 20 seconds.
    std::string line;
    char c;
    pollfd pfd{out_pipe[0], POLLIN, 0};
    while (::poll(&pfd, 1, 20'000) > 0 && ::read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out_pipe[0]);
    auto ports = json::parse_json_value(line);
    if (!ports || ports->kind() != json::JsonValue::Kind::Object) return;
    http_ = port_of(ports->find("http"));
    https_ = port_of(ports->find("https"));
    closed_ = port_of(ports->find("closed"));
    if (const auto* list = ports->find("proxies")) {
      for (const auto& p : list->as_array()) proxies_.push_back(port_of(&p));
    }
  }
  ~LoopbackServers() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  bool ok() const { return http_ != 0; }
  int http() const { return http_; }
  int https() const { return https_; }
  int closed() const { return closed_; }
  int proxy(std::size_t i) const { return proxies_.at(i); }

 private:
  static int port_of(const json::JsonValue* v) {
    return v && v->kind() == json::JsonValue::Kind::U64 ? static_cast<int>(v->as_u64()) : 0;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  int http_ = 0;
  int https_ = 0;
  int closed_ = 0;
  std::vector<int> proxies_;
};

// "<scheme>://127.0.0.1:<port>/<steps...>" for a table row.
inline std::string loopback_origin(std::string_view scheme, int port, const std::vector<std::string>& steps) {
  std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
  for (const auto& s : steps) url += "/" + s;
  return url;
}

}  // namespace velnomar::gui::testing

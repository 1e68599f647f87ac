// The update check against loopback servers: statuses, bodies, redirects,
// schemes, stalls, TLS trust and proxies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "loopback_servers.h"
#include "velnomar/gui/update_check.h"

namespace {

namespace ts = velnomar::testsupport;
using velnomar::gui::EnvMap;
using velnomar::gui::UpdateOrigin;
using velnomar::gui::testing::hex;
using velnomar::gui::testing::loopback_origin;

std::string b(std::string_view body) { return "b" + hex(body); }
std::string x(const std::string& url) { return "x" + hex(url); }

UpdateOrigin origin_of(std::string url, const std::string& ca = {}) {
  UpdateOrigin o;
  o.origin = std::move(url);
  if (!ca.empty()) o.extra_ca_file = ca;
  o.whole_request_limit = std::chrono::milliseconds(1500);
  return o;
}

// The check of a program at version 2.6.0.
std::optional<std::string> newer(const UpdateOrigin& origin, const EnvMap& env, bool check_updates) {
  return velnomar::gui::fetch_newer_version(origin, env, check_updates, "2.6.0");
}

struct FetchCase {
  const char* what;
  std::vector<std::string> steps;
  std::optional<std::string> answer;
};

using UpdateFetch = velnomar::gui::testing::WithLoopbackServers;

TEST_F(UpdateFetch, HttpAnswersByStatusBodyAndRedirects) {
  const std::string pad1019(1019, ' ');
  const std::vector<FetchCase> cases = {
      {"2.6.1 and a line break", {b("2.6.1\n")}, "2.6.1"},
      {"blanks around", {b("  3.0.0  ")}, "3.0.0"},
      {"the own version", {b("2.6.0")}, std::nullopt},
      {"older", {b("2.5.9")}, std::nullopt},
      {"numbers, not texts", {b("2.10.0")}, "2.10.0"},
      {"leading zeros", {b("02.07.00")}, "2.7.0"},
      {"two parts", {b("2.6")}, std::nullopt},
      {"four parts", {b("2.6.0.1")}, std::nullopt},
      {"a letter in front", {b("v2.7.0")}, std::nullopt},
      {"a suffix", {b("2.7.0-beta")}, std::nullopt},
      {"a part of seven digits", {b("2.7.1234567")}, std::nullopt},
      {"not UTF-8", {b("2.7.0\n\xff")}, std::nullopt},
      {"exactly 1,024 bytes", {b("2.7.0" + pad1019)}, "2.7.0"},
      {"1,025 bytes", {b("2.7.0" + pad1019 + " ")}, std::nullopt},
      {"long and chunked, no length", {"c", b("2.7.0" + std::string(5000, ' '))}, std::nullopt},
      {"short and chunked", {"c", b("2.7.0")}, "2.7.0"},
      {"404", {"s404", b("2.7.0")}, std::nullopt},
      {"500", {"s500", b("2.7.0")}, std::nullopt},
      {"a status below 400 goes on", {"s203", b("2.7.0")}, "2.7.0"},
      {"two redirects", {"r2", b("2.7.0")}, "2.7.0"},
      {"five redirects", {"r5", b("2.7.0")}, "2.7.0"},
      {"six redirects", {"r6", b("2.7.0")}, std::nullopt},
      {"the body ends before its length", {"l20", b("2.7.0")}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer(origin_of(loopback_origin("http", servers_->http(), c.steps)), {}, true), c.answer)
        << c.what;
  }
  // Every row reached the server: the file asked for is velnomar-version.txt.
  EXPECT_NE(log().find("http GET /r0/" + b("2.7.0") + "/velnomar-version.txt"), std::string::npos) << log();
}

TEST_F(UpdateFetch, NoRequestWhenSwitchedOffOrRefused) {
  EXPECT_EQ(newer(origin_of(loopback_origin("http", servers_->http(), {"off", b("2.7.0")})), {}, false),
            std::nullopt);
  EXPECT_EQ(log().find("/off/"), std::string::npos) << log();
  EXPECT_EQ(newer(origin_of(loopback_origin("http", servers_->closed(), {b("2.7.0")})), {}, true),
            std::nullopt);
  EXPECT_EQ(newer(origin_of("ftp://127.0.0.1/x"), {}, true), std::nullopt);
}

// The server stalls 30 s, the request's limit is 1.5 s: a check without a
// limit waits out the stall. The bound between the two lets a busy machine be
// ten times slower than the limit and still tells the two apart.
TEST_F(UpdateFetch, StalledServersEndAtTheLimit) {
  for (const char* stall : {"w", "W"}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(newer(origin_of(loopback_origin("http", servers_->http(), {stall, b("2.7.0")})), {}, true),
              std::nullopt)
        << stall;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << stall;
  }
}

TEST_F(UpdateFetch, HttpsTrustAndSchemeKeptAcrossRedirects) {
  const int https = servers_->https();
  const int http = servers_->http();
  const std::string http_ok = loopback_origin("http", http, {b("2.7.0"), "velnomar-version.txt"});
  const std::string https_ok = loopback_origin("https", https, {b("2.7.0"), "velnomar-version.txt"});
  struct Row {
    const char* what;
    std::string origin;
    bool trust;
    std::optional<std::string> answer;
  };
  const std::vector<Row> rows = {
      {"trusted certificate", loopback_origin("https", https, {b("2.8.0")}), true, "2.8.0"},
      {"certificate not trusted", loopback_origin("https", https, {b("2.8.0")}), false, std::nullopt},
      {"https redirect to https", loopback_origin("https", https, {x(https_ok)}), true, "2.7.0"},
      {"https redirect to http", loopback_origin("https", https, {x(http_ok)}), true, std::nullopt},
      {"http redirect to https", loopback_origin("http", http, {x(https_ok)}), true, std::nullopt},
      {"http redirect to http", loopback_origin("http", http, {x(http_ok)}), true, "2.7.0"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(newer(origin_of(r.origin, r.trust ? cert_.cert : std::string()), {}, true), r.answer)
        << r.what;
  }
  // The refused redirects never reached the other server.
  EXPECT_EQ(log().find("http GET /" + b("2.7.0")), log().rfind("http GET /" + b("2.7.0"))) << log();
  EXPECT_EQ(newer(origin_of(loopback_origin("https", https, {b("2.8.0")}), dir_.file("no.pem")), {}, true),
            std::nullopt);
}

TEST_F(UpdateFetch, TheChosenProxyCarriesTheRequest) {
  const std::string p0 = "http://127.0.0.1:" + std::to_string(servers_->proxy(0));
  const std::string p1 = "http://127.0.0.1:" + std::to_string(servers_->proxy(1));
  // Nothing listens at the origin: only a proxy can answer. A proxy answers a
  // plain request with "9.<its index>.0".
  const std::string origin = loopback_origin("http", servers_->closed(), {b("2.7.0")});
  struct Row {
    const char* what;
    EnvMap env;
    std::optional<std::string> answer;
  };
  const std::vector<Row> rows = {
      {"direct", {}, std::nullopt},
      {"ALL_PROXY", {{"ALL_PROXY", p0}}, "9.0.0"},
      {"ALL_PROXY usable wins", {{"ALL_PROXY", p0}, {"HTTPS_PROXY", p1}}, "9.0.0"},
      {"ALL_PROXY unusable, HTTPS_PROXY", {{"ALL_PROXY", "ftp://127.0.0.1:1"}, {"all_proxy", ""}, {"HTTPS_PROXY", p1}}, "9.1.0"},
      {"http_proxy without a scheme", {{"http_proxy", "127.0.0.1:" + std::to_string(servers_->proxy(1))}}, "9.1.0"},
  };
  // libcurl would otherwise let NO_PROXY send loopback addresses direct.
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  for (const auto& r : rows) EXPECT_EQ(newer(origin_of(origin), r.env, true), r.answer) << r.what;

  // https through the proxy's tunnel (the test proxy tunnels to the HTTPS server).
  const std::string tls_origin = loopback_origin("https", servers_->closed(), {b("2.9.0")});
  EXPECT_EQ(newer(origin_of(tls_origin, cert_.cert), {{"ALL_PROXY", "socks6://x"}, {"HTTPS_PROXY", p1}}, true),
            "2.9.0");
  EXPECT_NE(log().find("proxy1 CONNECT 127.0.0.1:" + std::to_string(servers_->closed())), std::string::npos) << log();
  ::unsetenv("NO_PROXY");
}

}  // namespace

// Which proxy the update check takes from the environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velnomar/gui/update_check.h"

namespace {

using velnomar::gui::EnvMap;
using velnomar::gui::pick_update_proxy;
using velnomar::gui::usable_proxy;

TEST(UpdateProxy, UsableAddresses) {
  struct Case {
    std::string value;
    std::optional<std::string> proxy;
  };
  const std::vector<Case> cases = {
      {"http://proxy.lan:3128", "http://proxy.lan:3128/"},
      {"https://proxy.lan", "https://proxy.lan/"},
      {"socks4://10.0.0.1:1080", "socks4://10.0.0.1:1080/"},
      {"socks4a://h:1080", "socks4a://h:1080/"},
      {"socks5://h:1080", "socks5://h:1080/"},
      {"socks5h://h:1080", "socks5h://h:1080/"},
      {"HTTP://Proxy.Lan:8080", "http://Proxy.Lan:8080/"},
      {"user:secret@proxy.lan:8080", "http://user:secret@proxy.lan:8080/"},
      {"proxy.lan:3128", "http://proxy.lan:3128/"},
      {"[::1]:3128", "http://[::1]:3128/"},
      {"", std::nullopt},
      {"ftp://proxy.lan:21", std::nullopt},
      {"socks6://h:1", std::nullopt},
      {"http://", std::nullopt},
      {"http://bad host:1", std::nullopt},
      {"http://h:99999", std::nullopt},
      {"::::", std::nullopt},
      {std::string("http://a:1\0b", 12), std::nullopt},
      // Taken in the form libcurl reads back as itself, or not at all.
      {"6.%30.2816", "http://6.0.11.0/"},
      {"R.%7FF:1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_proxy(c.value), c.proxy) << "'" << c.value << "'";
}

TEST(UpdateProxy, FirstUsableVariableInOrder) {
  struct Case {
    const char* what;
    EnvMap env;
    std::string proxy;
  };
  const std::vector<Case> cases = {
      {"nothing set: direct", {}, ""},
      {"ALL_PROXY before every other", {{"ALL_PROXY", "http://a:1"}, {"all_proxy", "http://b:1"}, {"HTTPS_PROXY", "http://c:1"}}, "http://a:1/"},
      {"all_proxy second", {{"all_proxy", "http://b:1"}, {"HTTPS_PROXY", "http://c:1"}}, "http://b:1/"},
      {"HTTPS_PROXY before https_proxy", {{"https_proxy", "http://d:1"}, {"HTTPS_PROXY", "http://c:1"}}, "http://c:1/"},
      {"https_proxy before HTTP_PROXY", {{"https_proxy", "http://d:1"}, {"HTTP_PROXY", "http://e:1"}}, "http://d:1/"},
      {"HTTP_PROXY before http_proxy", {{"http_proxy", "http://f:1"}, {"HTTP_PROXY", "http://e:1"}}, "http://e:1/"},
      {"http_proxy last", {{"http_proxy", "socks5h://f:1"}}, "socks5h://f:1/"},
      {"unusable ones passed over",
       {{"ALL_PROXY", "ftp://a:1"}, {"all_proxy", ""}, {"HTTPS_PROXY", "http://"}, {"https_proxy", "http://d:1"}},
       "http://d:1/"},
      {"none usable: direct", {{"ALL_PROXY", "ftp://a:1"}, {"http_proxy", "::::"}}, ""},
      {"other names play no part", {{"NO_PROXY", "*"}, {"no_proxy", "*"}, {"Https_Proxy", "http://g:1"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_update_proxy(c.env), c.proxy) << c.what;
}

}  // namespace

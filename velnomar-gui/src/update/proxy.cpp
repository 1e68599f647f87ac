#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "velnomar/gui/update_check.h"

namespace velnomar::gui {
namespace {

struct ProxyUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

CurlText url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return nullptr;
  return CurlText(text);
}

bool is_proxy_scheme(std::string_view scheme) {
  for (std::string_view s : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == s) return true;
  }
  return false;
}

}  // namespace

EnvMap proxy_environment() {
  EnvMap env;
  for (std::string_view name : kProxyVariables) {
    if (const char* value = std::getenv(std::string(name).c_str())) env.emplace(name, value);
  }
  return env;
}

std::optional<std::string> usable_proxy(std::string_view value) {
  // A NUL would end the text early for libcurl: such a value is refused whole.
  if (value.empty() || value.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(value);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  std::unique_ptr<CURLU, ProxyUrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  // Socks schemes are no transfer schemes of libcurl's URL parser, so it is
  // told to take any scheme; the list above then decides.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  CurlText scheme = url_part(url.get(), CURLUPART_SCHEME);
  CurlText host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || *host.get() == '\0' || !is_proxy_scheme(scheme.get())) return std::nullopt;
  CurlText whole = url_part(url.get(), CURLUPART_URL);
  if (!whole) return std::nullopt;
  return std::string(whole.get());
}

std::string pick_update_proxy(const EnvMap& env) {
  for (std::string_view name : kProxyVariables) {
    auto it = env.find(name);
    if (it == env.end()) continue;
    if (auto proxy = usable_proxy(it->second)) return *proxy;
  }
  return {};
}

}  // namespace velnomar::gui

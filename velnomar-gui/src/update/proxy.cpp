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

// One reading by libcurl: the address as libcurl writes it back, when its
// scheme is a proxy scheme and it names a host.
std::optional<std::string> read_proxy_url(const std::string& text) {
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
  // What libcurl writes back is not always what it reads the same again: a
  // percent-encoded host comes back decoded ("%7F" as the byte itself, which
  // it then refuses), a host of numbers is rewritten ("6.%30.2816" becomes
  // "6.0.2816", then "6.0.11.0"). The address taken is the form that reads
  // back as itself, the one libcurl will connect to; a value that libcurl will
  // not read again, or that does not settle in a few readings, is not usable.
  std::optional<std::string> form = read_proxy_url(text);
  for (int reading = 0; form && reading < 4; ++reading) {
    std::optional<std::string> again = read_proxy_url(*form);
    if (again == form) return form;
    form = std::move(again);
  }
  return std::nullopt;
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

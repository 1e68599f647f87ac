/*
 * Asks an update server for its version file and reports a version when it is higher than the
 * program's own. fetch_newer_version runs the steps: fetch_version_file makes one blocking libcurl
 * transfer, with keep_body gathering the answer, and newer_version_from_body compares it. A
 * failure on the way, from a bad origin to an oversized body, gives the same empty result as being
 * up to date, so callers cannot tell them apart.
 */
#include "velnomar/gui/update_check.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "sacd/base/utf8.h"
#include "sacd/desktop/version.h"

#ifndef VELNOMAR_UPDATE_SERVER
#error "VELNOMAR_UPDATE_SERVER must be set by the build"
#endif

namespace velnomar::gui {
namespace {

// Largest certificate file read: the system bundle or the extra certificate.
constexpr std::streamsize kMaxCaFileBytes = 8 << 20;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl_global_init has to be done before the first easy handle is made; call_once also makes a
// second thread wait until it has finished.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The lower-case scheme of an http or https URL with a host; none otherwise.
std::optional<std::string> web_scheme(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // With no flags set, libcurl refuses text that has no scheme instead of guessing one.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<std::string> result;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && *host != '\0') {
    std::string s(scheme);
    if (s == "http" || s == "https") result = s;
  }
  // Both pointers start as null, which curl_free accepts, so this also covers a URL whose scheme
  // was read but whose host was not.
  curl_free(scheme);
  curl_free(host);
  return result;
}

struct BodySink {
  std::string bytes;
};

// Keeps at most one byte more than a version file may hold; past that the
// transfer is stopped, since the answer can only be none.
std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  // The sink never holds more than the limit plus one, so this cannot wrap below zero. With a
  // limit of 12 and 10 bytes kept, room is 3: a chunk of 5 is cut to 3, the total of 13 is over
  // the limit, and returning 0 instead of 5 makes libcurl fail the transfer.
  const std::size_t room = kMaxVersionFileBytes + 1 - sink->bytes.size();
  sink->bytes.append(data, n < room ? n : room);
  if (sink->bytes.size() > kMaxVersionFileBytes) return 0;
  return n;
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(kMaxCaFileBytes) + 1);
  // Asks for one byte beyond the limit to tell a full file from a larger one: 8388608 bytes pass,
  // 8388609 are refused. A shorter file sets the stream's eof and fail bits, which is normal here,
  // so the check below looks at bad() alone.
  in.read(bytes.data(), kMaxCaFileBytes + 1);
  if (in.bad() || in.gcount() > kMaxCaFileBytes) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

UpdateOrigin product_update_origin() {
  auto origin = update_origin_from(VELNOMAR_UPDATE_SERVER);
  return origin ? *origin : UpdateOrigin{};
}

// Trailing slashes go first, because fetch_version_file puts its own "/" before the file name.
std::optional<UpdateOrigin> update_origin_from(std::string_view url) {
  std::string text(url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (!web_scheme(text)) return std::nullopt;
  UpdateOrigin origin;
  origin.origin = std::move(text);
  return origin;
}

std::optional<std::string> newer_version_from_body(std::string_view body, std::string_view own) {
  if (body.size() > kMaxVersionFileBytes || !sacd::is_valid_utf8(body)) return std::nullopt;
  auto mine = sacd::desktop::parse_version_triple(own);
  auto remote = sacd::desktop::parse_version_triple(body);
  // An equal or older version gives none, as does text on either side that does not parse.
  if (!mine || !remote || !(*remote > *mine)) return std::nullopt;
  // Rebuilt from the parsed numbers, so none of the server's own text reaches the caller.
  return std::to_string(remote->major) + "." + std::to_string(remote->minor) + "." + std::to_string(remote->patch);
}

std::optional<std::string> fetch_version_file(const UpdateOrigin& origin, const EnvMap& env) {
  // Checked again because an origin need not come from update_origin_from; the scheme is also
  // needed for the protocol limits below.
  auto scheme = web_scheme(origin.origin);
  if (!scheme) return std::nullopt;
  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  CURL* c = curl.get();

  const std::string url = origin.origin + "/" + std::string(kVersionFileName);
  const std::string proxy = pick_update_proxy(env);
  BodySink sink;
  std::string extra_ca;
  if (origin.extra_ca_file) {
    auto pem = read_small_file(*origin.extra_ca_file);
    // An extra certificate that was asked for but cannot be read ends the check, while an
    // unreadable system bundle is merely left out.
    if (!pem) return std::nullopt;
    // A certificate blob takes the place of libcurl's default bundle, so the
    // bundle goes in front of the extra certificate to keep the system's trust.
    char* bundle_path = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CAINFO, &bundle_path) == CURLE_OK && bundle_path) {
      // The line break keeps the bundle's last PEM line apart from the first line of the extra
      // certificate when the bundle does not end in one.
      if (auto bundle = read_small_file(bundle_path)) extra_ca = std::move(*bundle) + "\n";
    }
    extra_ca += *pem;
  }

  // Once one option is refused, ok stays false and the transfer is not started, so a request never
  // runs without one of its limits.
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // The request and every redirect keep the origin's scheme: an https check
  // is never answered over plain http.
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme->c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, scheme->c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectLimit.count())) == CURLE_OK;
  // This limit covers the whole transfer, connecting and redirects included. The casts matter,
  // since curl_easy_setopt is variadic and reads a long here.
  ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(origin.whole_request_limit.count())) == CURLE_OK;
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // other threads are running.
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // The proxy is always given, "" meaning direct, so that libcurl's own
  // reading of the environment (NO_PROXY included) plays no part.
  ok = ok && curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_NOPROXY, "") == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, "velnomar") == CURLE_OK;
  // A small receive buffer means little is read beyond the limit before keep_body can stop the
  // transfer.
  ok = ok && curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kMaxVersionFileBytes + 1)) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keep_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
  if (!extra_ca.empty()) {
    // The copy flag lets libcurl keep its own bytes, so the blob may go out of scope before the
    // transfer runs.
    curl_blob blob{extra_ca.data(), extra_ca.size(), CURL_BLOB_COPY};
    ok = ok && curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
  }
  if (!ok || curl_easy_perform(c) != CURLE_OK) return std::nullopt;

  long status = 0;
  // libcurl counts an HTTP error answer as a successful transfer, so its error page would
  // otherwise be taken for the version file.
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status >= 400) return std::nullopt;
  if (sink.bytes.size() > kMaxVersionFileBytes) return std::nullopt;
  return std::move(sink.bytes);
}

std::optional<std::string> fetch_newer_version(const UpdateOrigin& origin, const EnvMap& env, bool check_updates,
                                               std::string_view own) {
  // Tested before anything else: with checks turned off, no connection is made.
  if (!check_updates) return std::nullopt;
  auto body = fetch_version_file(origin, env);
  if (!body) return std::nullopt;
  return newer_version_from_body(*body, own);
}

}  // namespace velnomar::gui

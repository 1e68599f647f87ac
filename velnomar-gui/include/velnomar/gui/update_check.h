// The update check: one GET of "velnomar-version.txt" on the update server and
// the comparison of the number it holds with the program's own version.
//
// Every failure (switched off, no network, proxy trouble, TLS, HTTP errors, a
// redirect to another scheme, a body that is too long, not UTF-8 or no version
// number, a server that stalls) gives the same answer: none. Nothing is logged
// and nothing is kept between calls.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velnomar/gui/ports.h"

namespace velnomar::gui {

// The file asked for at the root of the update server.
inline constexpr std::string_view kVersionFileName = "velnomar-version.txt";
// Longest version file accepted; one byte more is read to tell a longer one.
inline constexpr std::size_t kMaxVersionFileBytes = 1024;

// Connection attempts give up after this long (within the whole limit).
inline constexpr std::chrono::milliseconds kConnectLimit{30'000};

// The update server this program was configured with (https).
UpdateOrigin product_update_origin();

// The origin of a server address given for tests: its trailing "/" dropped.
// None when the address is no http or https URL with a host.
std::optional<UpdateOrigin> update_origin_from(std::string_view url);

// Environment variables as name -> value; an unset variable is absent.
using EnvMap = std::map<std::string, std::string, std::less<>>;

// The proxy variables, in the order they are consulted.
inline constexpr std::array<std::string_view, 6> kProxyVariables = {
    "ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};

// The proxy variables of this process's environment.
EnvMap proxy_environment();

// The value as a proxy URL for libcurl, or none when it is no usable proxy:
// it must parse as a URL with a host and the scheme http, https, socks4,
// socks4a, socks5 or socks5h. A value without "://" is taken as an http proxy,
// as libcurl itself takes it.
std::optional<std::string> usable_proxy(std::string_view value);

// The proxy of the first of kProxyVariables that is set and usable; "" for a
// direct connection. NO_PROXY plays no part.
std::string pick_update_proxy(const EnvMap& env);

// The version text to answer for a downloaded body: the body must be at most
// kMaxVersionFileBytes of UTF-8 holding major.minor.patch newer than `own`
// (this program's version); the answer has the numbers without leading zeros
// ("02.07.00" -> "2.7.0").
std::optional<std::string> newer_version_from_body(std::string_view body, std::string_view own);

// GETs <origin>/velnomar-version.txt through the proxy of `env`; the request
// and every redirect must keep the origin's scheme. The body, at
// most kMaxVersionFileBytes bytes, when the transfer succeeded with a status
// below 400; none otherwise.
std::optional<std::string> fetch_version_file(const UpdateOrigin& origin, const EnvMap& env);

// The newer version's text than `own`, or none; no request at all unless
// `check_updates`.
std::optional<std::string> fetch_newer_version(const UpdateOrigin& origin, const EnvMap& env, bool check_updates,
                                               std::string_view own);

}  // namespace velnomar::gui

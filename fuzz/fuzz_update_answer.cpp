// The update check's handling of outside bytes: the server's answer and the
// proxy variables. Any bytes give either none or a version text that is newer
// than the program's own and reads back as itself; a proxy is only ever taken
// in one of the allowed schemes.
#include <cstdint>
#include <string>
#include <string_view>

#include "sacd/desktop/version.h"
#include "support.h"
#include "velnomar/gui/commands.h"
#include "velnomar/gui/update_check.h"

using fuzz_support::check;
namespace gui = velnomar::gui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto answer = gui::newer_version_from_body(bytes, gui::kAppVersion)) {
    check(size <= gui::kMaxVersionFileBytes);
    auto mine = sacd::desktop::parse_version_triple(gui::kAppVersion);
    auto read_back = sacd::desktop::parse_version_triple(*answer);
    check(read_back && mine && *read_back > *mine);
    check(gui::newer_version_from_body(*answer, gui::kAppVersion) == answer);
  }

  // The same bytes as a proxy variable, and split in two as ALL_PROXY and
  // HTTPS_PROXY: the first usable one is taken, in an allowed scheme.
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  gui::EnvMap env{{"ALL_PROXY", std::string(bytes.substr(0, cut))}, {"HTTPS_PROXY", std::string(bytes.substr(cut))}};
  const std::string proxy = gui::pick_update_proxy(env);
  if (!proxy.empty()) {
    const auto first = gui::usable_proxy(env["ALL_PROXY"]);
    check(proxy == (first ? *first : gui::usable_proxy(env["HTTPS_PROXY"]).value_or("")));
    bool allowed = false;
    for (std::string_view scheme : {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
      allowed = allowed || proxy.starts_with(scheme);
    }
    check(allowed);
    // What was taken is the form libcurl reads back as itself: usable, and
    // taken unchanged.
    check(gui::usable_proxy(proxy) == proxy);
  }
  return 0;
}

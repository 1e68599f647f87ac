#include "sacd/desktop/app_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sacd/base/utf8.h"

namespace sacd::desktop {
namespace {

constexpr const char* kFolderName = "velnomar";

bool is_absolute(const std::optional<std::string>& v) { return v && !v->empty() && v->front() == '/'; }

std::optional<std::string> real_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> home_from_user_database() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (true) {
    int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

}  // namespace

std::optional<std::filesystem::path> settings_dir(const EnvLookup& env, const HomeLookup& home) {
  std::optional<std::filesystem::path> base;
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty() && is_valid_utf8(*appdata)) {
    base = *appdata;
  } else if (auto xdg = env("XDG_CONFIG_HOME"); is_absolute(xdg)) {
    base = *xdg;
  } else if (auto h = env("HOME"); is_absolute(h)) {
    base = std::filesystem::path(*h) / ".config";
  } else if (auto db = home(); is_absolute(db)) {
    base = std::filesystem::path(*db) / ".config";
  }
  if (!base) return std::nullopt;
  return *base / kFolderName;
}

std::optional<std::filesystem::path> settings_dir() { return settings_dir(real_env, home_from_user_database); }

}  // namespace sacd::desktop

/*
 * Picks the per-user base folder for settings and for application data, and makes a folder private
 * to the user. Both choices run through first_base, which gets the environment and the home folder
 * as callables; the overloads without arguments pass in the real ones. When no base is found,
 * settings_dir gives none, while app_dir falls back to the current folder. Choosing a path creates
 * nothing on disk; only make_private_folder does.
 */
#include "sacd/desktop/app_folder.h"

#include <pwd.h>
#include <sys/stat.h>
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
    // ERANGE says the buffer is too small for the entry, so it is doubled: from 16384 bytes the
    // last try is at 1048576, then the lookup gives up.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // pw_dir points into `buffer`, so the text is copied out before the buffer goes.
    return std::string(found->pw_dir);
  }
}

// APPDATA when it is set, non-empty and UTF-8; else the XDG variable when it
// is absolute; else the home folder (HOME when absolute, else the user
// database's) joined with `under_home`.
std::optional<std::filesystem::path> first_base(const EnvLookup& env, const HomeLookup& home, const char* xdg_variable,
                                                const char* under_home) {
  if (auto appdata = env("APPDATA"); appdata && !appdata->empty() && is_valid_utf8(*appdata)) return *appdata;
  if (auto xdg = env(xdg_variable); is_absolute(xdg)) return *xdg;
  if (auto h = env("HOME"); is_absolute(h)) return std::filesystem::path(*h) / under_home;
  if (auto db = home(); is_absolute(db)) return std::filesystem::path(*db) / under_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> settings_dir(const EnvLookup& env, const HomeLookup& home) {
  std::optional<std::filesystem::path> base = first_base(env, home, "XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base / kFolderName;
}

std::filesystem::path app_dir(const EnvLookup& env, const HomeLookup& home) {
  return first_base(env, home, "XDG_DATA_HOME", ".local/share").value_or(".") / kFolderName;
}

std::filesystem::path app_dir() { return app_dir(real_env, home_from_user_database); }

bool make_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path at;
  for (const auto& part : folder) {
    at /= part;
    // EEXIST also comes back for a file, so the loop lets it pass and the is_directory check at
    // the end decides. Folders already there keep their mode.
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

std::optional<std::filesystem::path> settings_dir() { return settings_dir(real_env, home_from_user_database); }

}  // namespace sacd::desktop

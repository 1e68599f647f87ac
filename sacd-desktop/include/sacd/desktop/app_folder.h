// The folders of the desktop program: its settings folder and its application
// folder (the web view's data and cache).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace sacd::desktop {

// Reads an environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// The home folder of the current user from the user database; none when unknown.
using HomeLookup = std::function<std::optional<std::string>()>;

// "velnomar" inside the first usable base: APPDATA when it is set, non-empty
// and valid UTF-8; else XDG_CONFIG_HOME when it is an absolute path; else
// $HOME/.config when HOME is an absolute path; else the user database's home
// folder + "/.config". None when no base exists: settings are then not saved.
// The shared temporary folder is never used, since anyone can plant files there
// and it is emptied at reboot. The folder is not created here.
std::optional<std::filesystem::path> settings_dir();
std::optional<std::filesystem::path> settings_dir(const EnvLookup& env, const HomeLookup& home);

// The application folder: "velnomar" inside APPDATA when it is set, non-empty
// and valid UTF-8; else inside the per-user data folder: XDG_DATA_HOME when it
// is an absolute path, else $HOME/.local/share when HOME is an absolute path,
// else the user database's home folder + "/.local/share"; "./velnomar" only
// when none of these is known. Not created here.
std::filesystem::path app_dir();
std::filesystem::path app_dir(const EnvLookup& env, const HomeLookup& home);

// Creates the folder and its missing parents, each with mode 0700 (the
// umask may narrow it). True when the path is a folder afterwards.
bool make_private_folder(const std::filesystem::path& folder);

}  // namespace sacd::desktop

// The desktop program's stored choices and their file, settings.json.
//
// The file is the state: nothing is cached, every reader reads it anew, and a
// save replaces it in one rename, so a concurrent reader sees the old file or
// the new one. Reading never fails: any fault gives the defaults.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sacd/base/posix_file.h"
#include "velnomar/json/reader.h"
#include "velnomar/json/writer.h"

namespace velnomar::gui {

struct Settings {
  std::string language = "en";      // "ru" selects Russian, any other text English
  std::string output_dir;           // folder for finished discs; empty: none chosen
  std::string image_mask;           // image-name mask; empty: the default mask
  bool check_updates = true;        // look for a newer version at start
  bool replace_unsupported_chars = true;
  bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsFieldCount = 5;

Settings settings_default();

// The field of a JSON key: "language" 0, "outputDir" 1, "imageMask" 2,
// "checkUpdates" 3, "replaceUnsupportedChars" 4; none for any other key (exact
// comparison, case counts).
std::optional<std::size_t> settings_key_field(std::string_view key);

// Reads one Settings value where the reader stands: an object (known keys must
// have their field's type, other keys are skipped whatever their value, a
// repeated key is refused, missing keys keep their defaults) or an array of at
// most five values in field order. On failure the reader holds the error.
bool read_settings(json::Reader& reader, Settings& out);

// A whole text: one Settings value and nothing but white space after it. The
// error is the reader's message.
std::expected<Settings, std::string> settings_from_json(std::string_view text);

// The written form: pretty JSON, two-space indent, the five keys in field
// order, no line break after the closing brace.
std::string settings_to_json(const Settings& settings);
// The same record as the value of a member the caller is writing (compact).
void write_settings(json::CompactWriter& w, const Settings& settings);

// Where settings.json lives: a folder, or none when the account has no place
// for it. Tests and the fuzz target hand in a folder of their own.
using SettingsDir = std::function<std::optional<std::filesystem::path>()>;
// The account's settings folder (sacd::desktop::settings_dir()).
SettingsDir system_settings_dir();

// settings.json inside the folder; none when there is no folder.
std::optional<std::filesystem::path> settings_path(const SettingsDir& dir);

// The stored settings; the defaults when there is no folder, no file, or a file
// that is unreadable, not UTF-8 or not a Settings value.
Settings load_settings(const SettingsDir& dir);

// Stores the record at settings_path with the crash-safe small-file write (the
// folder is created when missing). With no settings folder nothing is written
// and the failure is a not-found error.
sacd::IoResult<void> store_settings(const SettingsDir& dir, const Settings& settings);

// The start-up's own read of the language: true only when the file holds a JSON
// object whose member "language" is the string "ru" (the last such member when
// the key repeats). The other members are not checked, so a file that
// load_settings discards as a whole can still choose Russian here.
bool settings_language_is_russian(const SettingsDir& dir);

}  // namespace velnomar::gui

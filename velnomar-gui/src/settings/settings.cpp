/*
 * Keeps the program's settings as one JSON file in a folder that a SettingsDir callback names.
 * Reading goes from settings_path through the size-limited file read to the flat record reader,
 * and any failure there yields the defaults as a whole; storing goes the other way and reports its
 * error. The key table is shared by both directions, so what is written can be read back.
 */
#include "velnomar/gui/settings.h"

#include <array>
#include <cerrno>

#include "sacd/desktop/app_folder.h"
#include "sacd/desktop/atomic_write.h"
#include "velnomar/gui/flat_record.h"
#include "velnomar/json/value.h"

namespace velnomar::gui {
namespace {

// The order matters: write_fields and read_settings pick keys by index, and a record given as an
// array is read in this order.
constexpr std::array<std::string_view, kSettingsFieldCount> kKeys = {
    "language", "outputDir", "imageMask", "checkUpdates", "replaceUnsupportedChars"};

// A settings file larger than this is not ours: its defaults apply.
constexpr std::uint64_t kLargestSettingsFile = 1 << 20;

// One body serves the indented file text and the compact form, so both carry the same keys in the
// same order.
template <bool Pretty>
void write_fields(json::Writer<Pretty>& w, const Settings& s) {
  w.begin_object();
  w.key(kKeys[0]);
  w.string(s.language);
  w.key(kKeys[1]);
  w.string(s.output_dir);
  w.key(kKeys[2]);
  w.string(s.image_mask);
  w.key(kKeys[3]);
  w.boolean(s.check_updates);
  w.key(kKeys[4]);
  w.boolean(s.replace_unsupported_chars);
  w.end_object();
}

std::optional<std::string> read_settings_file(const SettingsDir& dir) {
  const auto path = settings_path(dir);
  if (!path) return std::nullopt;
  auto text = sacd::read_whole_file(path->string(), kLargestSettingsFile);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

Settings settings_default() { return Settings{}; }

// The result is the position in kKeys, so "imageMask" gives 2. The match is exact, case included.
std::optional<std::size_t> settings_key_field(std::string_view key) {
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return std::nullopt;
}

// Fields are written straight into out: keys that are absent keep the values it came with, and
// after a failure it may be half updated.
bool read_settings(json::Reader& reader, Settings& out) {
  // Exactly one pointer of each entry is set; it decides whether a string or a boolean is
  // accepted.
  const std::array<FlatField, kSettingsFieldCount> fields = {{
      {kKeys[0], &out.language, nullptr},
      {kKeys[1], &out.output_dir, nullptr},
      {kKeys[2], &out.image_mask, nullptr},
      {kKeys[3], nullptr, &out.check_updates},
      {kKeys[4], nullptr, &out.replace_unsupported_chars},
  }};
  return read_flat_record(reader, "Settings", fields);
}

std::expected<Settings, std::string> settings_from_json(std::string_view text) {
  json::Reader reader(text);
  // Starts from the defaults, so a file that lacks a key still loads. On failure this local is
  // dropped and no partial record gets out.
  Settings s;
  if (!read_settings(reader, s) || !reader.finish()) return std::unexpected(reader.error().message());
  return s;
}

std::string settings_to_json(const Settings& settings) {
  std::string out;
  json::PrettyWriter w(out);
  write_fields(w, settings);
  return out;
}

void write_settings(json::CompactWriter& w, const Settings& settings) { write_fields(w, settings); }

SettingsDir system_settings_dir() {
  // The folder is looked up at each call, not when the callback is made.
  return [] { return sacd::desktop::settings_dir(); };
}

std::optional<std::filesystem::path> settings_path(const SettingsDir& dir) {
  if (!dir) return std::nullopt;
  auto folder = dir();
  if (!folder) return std::nullopt;
  return *folder / "settings.json";
}

Settings load_settings(const SettingsDir& dir) {
  const auto text = read_settings_file(dir);
  if (!text) return settings_default();
  auto s = settings_from_json(*text);
  return s ? std::move(*s) : settings_default();
}

sacd::IoResult<void> store_settings(const SettingsDir& dir, const Settings& settings) {
  const auto path = settings_path(dir);
  // With no folder to write to, the caller gets an error shaped like a failed open, so it needs no
  // separate case.
  if (!path) return std::unexpected(sacd::IoError{.err = ENOENT, .op = sacd::IoOp::Open, .path = "settings.json"});
  const std::string text = settings_to_json(settings);
  // The settings are the person's own: no one else reads them.
  return sacd::desktop::write_file_atomic(path->string(),
                                          {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                                          sacd::desktop::FileAccess::OwnerOnly);
}

// Parses the file as plain JSON rather than as Settings, so the language survives errors
// elsewhere: {"language":"ru","checkUpdates":1} makes load_settings fall back to defaults, yet is
// still true here.
bool settings_language_is_russian(const SettingsDir& dir) {
  const auto text = read_settings_file(dir);
  if (!text) return false;
  auto value = json::parse_json_value(*text);
  if (!value || value->kind() != json::JsonValue::Kind::Object) return false;
  const json::JsonValue* language = value->find("language");
  return language != nullptr && language->kind() == json::JsonValue::Kind::String && language->as_string() == "ru";
}

}  // namespace velnomar::gui

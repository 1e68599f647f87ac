// The arguments of a command: declared keys with their types, read from the
// call's argument object in declaration order, and the typed accessors a
// command body uses.
//
// Reading stops at the first argument that fails, with the refusal text
//   invalid args `<key>` for command `<command>`: <cause>
// where the cause is one of
//   command <command> missing required key <key>
//   command <command> expected a value for key <key> but the IPC call used a bytes payload
//   the reader's description of the value, e.g. invalid value: integer `-1`, expected u64
// Keys a command does not declare are ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "velnomar/gui/records.h"
#include "velnomar/gui/settings.h"
#include "velnomar/json/value.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::gui {

enum class ArgType : std::uint8_t {
  Text,              // a string; absent or null refused
  Boolean,           // true or false
  U32,               // an integer 0..4,294,967,295
  U64,               // an integer 0..2^64-1
  Number,            // any JSON number, as a 64-bit float
  TextList,          // an array of strings
  Project,           // a Project, by the project reader (unknown keys refused)
  Settings,          // a Settings record, by the settings file's reader
  OptionalText,      // a string; absent or null: the argument is absent
  OptionalJson,      // any JSON value kept unread; absent or null: absent
  OptionalBoolList,  // an array of booleans; absent or null: absent
  OptionalReviewFlags,  // a ReviewFlagsDto; absent or null: absent
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// The call's argument object: the raw text of each member's value, by key (of
// a repeated key the last). A call whose arguments are not one JSON object
// carries a raw byte payload instead.
class ArgObject {
 public:
  // Parses the argument text; anything but one JSON object is a byte payload.
  static ArgObject parse(std::string text);
  static ArgObject bytes_payload();

  bool is_bytes_payload() const { return bytes_; }
  // The value text of a key; none when the key is absent.
  std::optional<std::string_view> find(std::string_view key) const;

 private:
  bool bytes_ = true;
  std::string text_;
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> members_;  // key, value span
};

// An optional JSON value kept unread: its text, checked to be one JSON value.
struct JsonArg {
  std::string text;
};

class Args {
 public:
  using Value = std::variant<std::monostate, std::string, bool, std::uint32_t, std::uint64_t, double,
                             std::vector<std::string>, project::Project, Settings, std::optional<std::string>,
                             std::optional<JsonArg>, std::optional<std::vector<bool>>,
                             std::optional<ReviewFlagsDto>>;

  // Reads every declared argument in order; the refusal text on the first failure.
  static std::expected<Args, std::string> read(std::string_view command, std::span<const ArgSpec> specs,
                                               const ArgObject& object);

  // Typed access by key. Asking for an undeclared key or another type is a
  // programming error: it throws std::logic_error (the call then fails with its text).
  const std::string& text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::uint64_t u64(std::string_view key) const;
  double number(std::string_view key) const;
  const std::vector<std::string>& texts(std::string_view key) const;
  const project::Project& project(std::string_view key) const;
  project::Project take_project(std::string_view key);  // moves the project out
  const Settings& settings(std::string_view key) const;
  const std::optional<std::string>& optional_text(std::string_view key) const;
  // An optional JSON value as a tree, or as its text (cheaper to hand to a
  // reader of its own, such as project_from_json).
  std::optional<json::JsonValue> optional_json(std::string_view key) const;
  std::optional<std::string_view> optional_json_text(std::string_view key) const;
  const std::optional<std::vector<bool>>& optional_bools(std::string_view key) const;
  const std::optional<ReviewFlagsDto>& review_flags(std::string_view key) const;

  // The language of a text argument (default key "lang"): Russian only for
  // exactly "ru", English for every other text.
  messages::Lang lang(std::string_view key = "lang") const;
  bool russian(std::string_view key = "lang") const { return lang(key) == messages::Lang::Russian; }

 private:
  template <class T>
  const T& get(std::string_view key) const;

  std::vector<std::pair<std::string, Value>> values_;
};

// Russian only for exactly "ru" (case counts, no trimming).
bool is_russian(std::string_view lang);
messages::Lang lang_of(std::string_view lang);

}  // namespace velnomar::gui

// The JSON form of a project: the project file (pretty-printed) and the compact
// value that crosses between the desktop page and its back end.
//
// Reading refuses rather than repairs: the first fault rejects the whole
// project. Unknown keys and repeated keys are refused; absent members take the
// model's defaults. Writing puts every member in declaration order, an absent
// optional value as null, except that a Track leaves out `stereoChannels` and
// `markedChannelSound` when they have no value.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "common/error.h"
#include "velnomar/json/reader.h"
#include "velnomar/json/value.h"
#include "velnomar/json/writer.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::project {

// The one way writing can fail.
inline constexpr std::string_view kPathNotUtf8 = "path contains invalid UTF-8 characters";

namespace project_value {
// The value does not fit the records; the message of the first fault.
struct Mismatch {
  std::string message;
  bool operator==(const Mismatch&) const = default;
};
}  // namespace project_value

// The refusal of a parsed JSON value as a project.
class ProjectValueError : public common::VariantError<project_value::Mismatch> {
 public:
  using VariantError::VariantError;
  std::string text() const;
};

namespace project_write {
// A path of the project (an audio file's) is no UTF-8 text.
struct PathNotUtf8 {
  std::string path;  // the first such path, as its bytes
  bool operator==(const PathNotUtf8&) const = default;
};
}  // namespace project_write

// The refusal to write a project (kPathNotUtf8).
class ProjectWriteError : public common::VariantError<project_write::PathNotUtf8> {
 public:
  using VariantError::VariantError;
  std::string text() const;
};

// A whole JSON text (the project file). The error carries its category, the line
// and byte column where reading stopped, and the reader's message.
std::expected<Project, json::JsonReadError> project_from_json(std::string_view text);

// An already parsed JSON value (object members in ascending key order).
std::expected<Project, ProjectValueError> project_from_json_value(const json::JsonValue& value);

// Appends the compact JSON text of the project to `out`. On failure the text
// appended so far is of no use.
std::expected<void, ProjectWriteError> serialize_project(const Project& project, std::string& out);
// The same into an object or array that the caller is writing.
std::expected<void, ProjectWriteError> serialize_project(const Project& project, json::CompactWriter& w);

// The project file text: pretty-printed, two spaces per level, no byte-order
// mark and no line break after the final brace.
std::expected<std::string, ProjectWriteError> serialize_project_pretty(const Project& project);

// Writes the member "characterSet" with the JSON form of a character set: its
// variant name, or {"Reserved": code}.
void write_character_set_field(json::CompactWriter& w, const CharacterSet& cs);
void write_character_set_field(json::PrettyWriter& w, const CharacterSet& cs);

// The text that tells the user why project_from_json refused a file (BUILD_TEXTS
// 71 to 75 with the line and column; for an unknown key also its name).
std::string project_load_error_text(messages::Lang lang, const json::JsonReadError& error);

}  // namespace velnomar::project

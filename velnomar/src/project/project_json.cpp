/*
 * Reads a project from JSON text or from a parsed value and writes it back compact or pretty, with
 * the shared record codec doing the walk in each case. The reading calls differ in the source they
 * hand to read_record and in where the error is fetched from; the writing calls check for an
 * unwritable path after write_record has returned.
 */
#include "velnomar/project/project_json.h"

#include "codec.h"

namespace velnomar::project {

std::expected<Project, json::JsonReadError> project_from_json(std::string_view text) {
  json::Reader reader(text);
  detail::TextSource source(reader);
  Project project;
  // finish() is asked only after the record was read, and either failure is fetched from the same
  // reader.
  if (!detail::read_record(source, project) || !reader.finish()) return std::unexpected(reader.error());
  return project;
}

std::string ProjectValueError::text() const {
  return visit([](const project_value::Mismatch& e) { return e.message; });
}

std::string ProjectWriteError::text() const {
  return visit([](const project_write::PathNotUtf8&) { return std::string(kPathNotUtf8); });
}

std::expected<Project, ProjectValueError> project_from_json_value(const json::JsonValue& value) {
  detail::ValueSource source(value);
  Project project;
  if (!detail::read_record(source, project)) return std::unexpected(project_value::Mismatch{source.error()});
  return project;
}

std::expected<void, ProjectWriteError> serialize_project(const Project& project, json::CompactWriter& w) {
  // Out notes a bad path instead of returning an error, so w may already hold output when
  // PathNotUtf8 comes back.
  detail::Out<false> o{w};
  detail::write_record(o, project);
  if (o.bad_path) return std::unexpected(project_write::PathNotUtf8{o.first_bad_path});
  return {};
}

std::expected<void, ProjectWriteError> serialize_project(const Project& project, std::string& out) {
  json::CompactWriter w(out);
  return serialize_project(project, w);
}

std::expected<std::string, ProjectWriteError> serialize_project_pretty(const Project& project) {
  std::string out;
  json::PrettyWriter w(out);
  detail::Out<true> o{w};
  detail::write_record(o, project);
  if (o.bad_path) return std::unexpected(project_write::PathNotUtf8{o.first_bad_path});
  return out;
}

void write_character_set_field(json::CompactWriter& w, const CharacterSet& cs) {
  w.key("characterSet");
  detail::write_charset(w, cs);
}

void write_character_set_field(json::PrettyWriter& w, const CharacterSet& cs) {
  w.key("characterSet");
  detail::write_charset(w, cs);
}

}  // namespace velnomar::project

/*
 * Turns the JSON arguments of a command into typed values, checked against the command's declared
 * specs. ArgObject::parse splits the object's text into members without interpreting the values,
 * and keeps the text with the position of each value. Args::read then walks the specs, looks up
 * each key and converts its piece of text by the declared type, stopping at the first refusal. The
 * command fetches the results through the typed getters, which must match the declaration.
 * References and views they return point into the Args, so it has to outlive them.
 */
#include "velnomar/gui/args.h"

#include <stdexcept>

#include "velnomar/json/reader.h"
#include "velnomar/json/texts.h"
#include "velnomar/project/project_json.h"

namespace velnomar::gui {
namespace {

using Token = json::Reader::Token;

// Builds the common frame of refusals: key "path", command "open" and cause "x" give "invalid args
// `path` for command `open`: x".
std::string refusal(std::string_view command, std::string_view key, std::string_view cause) {
  std::string s = "invalid args `";
  s.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return s;
}

// Types listed here may be missing or null in the call. A new optional type needs an entry here
// and in absent_value, or its absence is refused as a missing key.
bool optional_absent(ArgType t) {
  return t == ArgType::OptionalText || t == ArgType::OptionalJson || t == ArgType::OptionalBoolList ||
         t == ArgType::OptionalReviewFlags;
}

bool read_string_value(json::Reader& r, std::string& out) {
  if (r.peek() != Token::String) return r.fail_invalid_type("a string");
  return r.read_string(out);
}

// Collects elements until next_element stops returning 1. A final 0 means the array ended
// properly; any other value is a reader error and makes the result false. On failure out may
// already hold the earlier elements, so callers must look at the result first.
template <class T, class ReadElement>
bool read_list(json::Reader& r, std::vector<T>& out, ReadElement read_element) {
  if (r.peek() != Token::Array) return r.fail_invalid_type("a sequence");
  if (!r.begin_array()) return false;
  bool first = true;
  int more;
  while ((more = r.next_element(first)) == 1) {
    T element{};
    if (!read_element(r, element)) return false;
    out.push_back(std::move(element));
  }
  return more == 0 && r.end_array();
}

bool read_bool_value(json::Reader& r, bool& out) {
  if (r.peek() != Token::Bool) return r.fail_invalid_type("a boolean");
  return r.read_bool(out);
}

// Reads one value of a type from its text: the value, or the reader's cause.
std::expected<Args::Value, std::string> read_value(ArgType type, std::string_view text) {
  json::Reader r(text);
  Args::Value value;
  bool ok = false;
  switch (type) {
    case ArgType::Text:
    case ArgType::OptionalText: {
      std::string s;
      ok = read_string_value(r, s);
      if (type == ArgType::Text) {
        // The variant alternative has to match the declared type exactly, since the getters look
        // it up by type: a required text is stored as a plain string, an optional one as an
        // optional.
        value = std::move(s);
      } else {
        value = std::optional<std::string>(std::move(s));
      }
      break;
    }
    case ArgType::Boolean: {
      bool b = false;
      ok = read_bool_value(r, b);
      value = b;
      break;
    }
    case ArgType::U32: {
      std::uint64_t v = 0;
      // The limit handed to the reader is what makes the narrowing below lossless: 4294967295 is
      // the largest value that fits.
      ok = r.read_unsigned(0xFFFF'FFFFu, "u32", v);
      value = static_cast<std::uint32_t>(v);
      break;
    }
    case ArgType::U64: {
      std::uint64_t v = 0;
      ok = r.read_unsigned(UINT64_MAX, "u64", v);
      value = v;
      break;
    }
    case ArgType::Number: {
      if (r.peek() != Token::Number) {
        ok = r.fail_invalid_type("f64");
        break;
      }
      json::Number n;
      ok = r.read_number(n);
      // Whole numbers arrive as integers, so 3, -3 and 3.5 come in three kinds and all end up as
      // double. Integers beyond 2^53 may be rounded.
      switch (n.kind) {
        case json::Number::Kind::U64: value = static_cast<double>(n.u); break;
        case json::Number::Kind::I64: value = static_cast<double>(n.i); break;
        case json::Number::Kind::F64: value = n.f; break;
      }
      break;
    }
    case ArgType::TextList: {
      std::vector<std::string> list;
      ok = read_list(r, list, read_string_value);
      value = std::move(list);
      break;
    }
    case ArgType::OptionalBoolList: {
      std::vector<bool> list;
      ok = read_list(r, list, [](json::Reader& rr, bool& b) { return read_bool_value(rr, b); });
      value = std::optional<std::vector<bool>>(std::move(list));
      break;
    }
    case ArgType::Project: {
      // A project is parsed from the text by its own function, not through r, so this case returns
      // directly and skips the shared check at the end.
      auto project = project::project_from_json(text);
      if (!project) return std::unexpected(project.error().message());
      return Args::Value(std::move(*project));
    }
    case ArgType::Settings: {
      Settings s;
      ok = read_settings(r, s);
      value = std::move(s);
      break;
    }
    case ArgType::OptionalJson: {
      // Skipping checks the syntax without building a value; the raw text is kept for the getters
      // to parse or hand on.
      ok = r.skip_value();
      value = std::optional<JsonArg>(JsonArg{std::string(text)});
      break;
    }
    case ArgType::OptionalReviewFlags: {
      ReviewFlagsDto flags;
      ok = read_review_flags(r, flags);
      value = std::optional<ReviewFlagsDto>(flags);
      break;
    }
  }
  // One check for the cases that use r: the value must have been read, and finish must accept what
  // follows it. Whatever was put in value after a failed read is thrown away here.
  if (!ok || !r.finish()) return std::unexpected(r.error().message());
  return value;
}

// The empty optional keeps the declared type, so a getter for an absent argument finds its
// alternative and returns an empty optional instead of throwing.
Args::Value absent_value(ArgType type) {
  switch (type) {
    case ArgType::OptionalText: return std::optional<std::string>();
    case ArgType::OptionalJson: return std::optional<JsonArg>();
    case ArgType::OptionalBoolList: return std::optional<std::vector<bool>>();
    case ArgType::OptionalReviewFlags: return std::optional<ReviewFlagsDto>();
    default: return std::monostate{};
  }
}

// Looking at the first token is enough, because the text is a single value already delimited by
// ArgObject::parse.
bool is_json_null(std::string_view text) {
  json::Reader r(text);
  return r.peek() == Token::Null;
}

}  // namespace

ArgObject ArgObject::bytes_payload() { return ArgObject(); }

// Every early return hands back o in its default state, the same as bytes_payload gives. Text that
// is not one well-formed object is therefore treated like a call without JSON arguments.
ArgObject ArgObject::parse(std::string text) {
  ArgObject o;
  json::Reader r(text);
  if (r.peek() != Token::Object || !r.begin_object()) return o;
  bool first = true;
  std::string_view key;
  int more;
  // Values are kept as start and end offsets, not views, because the text is moved into the object
  // at the end and views could then dangle. In {"a":1} the value of a runs from 5 to 6.
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> members;
  while ((more = r.next_key(first, key)) == 1) {
    std::string k(key);
    if (!r.colon()) return o;
    r.peek();
    const std::size_t start = r.offset();
    if (!r.skip_value()) return o;
    members.emplace_back(std::move(k), std::pair{start, r.offset()});
  }
  if (more != 0 || !r.end_object() || !r.finish()) return o;
  o.bytes_ = false;
  o.text_ = std::move(text);
  o.members_ = std::move(members);
  return o;
}

std::optional<std::string_view> ArgObject::find(std::string_view key) const {
  // Of a repeated key the last member counts.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) {
      return std::string_view(text_).substr(it->second.first, it->second.second - it->second.first);
    }
  }
  return std::nullopt;
}

std::expected<Args, std::string> Args::read(std::string_view command, std::span<const ArgSpec> specs,
                                            const ArgObject& object) {
  Args args;
  args.values_.reserve(specs.size());
  for (const ArgSpec& spec : specs) {
    // The check sits inside the loop, so a command that declares no arguments accepts a bytes
    // payload. With at least one spec the first key is refused, even if it is optional.
    if (object.is_bytes_payload()) {
      return std::unexpected(refusal(command, spec.key,
                                     "command " + std::string(command) + " expected a value for key " +
                                         std::string(spec.key) + " but the IPC call used a bytes payload"));
    }
    const std::optional<std::string_view> text = object.find(spec.key);
    // Absence is settled before conversion, so read_value does not meet a null for an optional
    // type. A null for a required type goes on to read_value.
    if (optional_absent(spec.type) && (!text || is_json_null(*text))) {
      args.values_.emplace_back(std::string(spec.key), absent_value(spec.type));
      continue;
    }
    if (!text) {
      return std::unexpected(refusal(command, spec.key,
                                     "command " + std::string(command) + " missing required key " +
                                         std::string(spec.key)));
    }
    auto value = read_value(spec.type, *text);
    if (!value) return std::unexpected(refusal(command, spec.key, value.error()));
    args.values_.emplace_back(std::string(spec.key), std::move(*value));
  }
  return args;
}

template <class T>
const T& Args::get(std::string_view key) const {
  // Keys are compared one by one in spec order. An undeclared key or a wrong type is a mistake in
  // the command's code, not in the call, hence the logic_error; run_command turns it into a
  // rejection if it leaves the body.
  for (const auto& [k, v] : values_) {
    if (k != key) continue;
    if (const T* p = std::get_if<T>(&v)) return *p;
    throw std::logic_error("argument " + std::string(key) + " was declared with another type");
  }
  throw std::logic_error("argument " + std::string(key) + " was not declared");
}

const std::string& Args::text(std::string_view key) const { return get<std::string>(key); }
bool Args::boolean(std::string_view key) const { return get<bool>(key); }
std::uint32_t Args::u32(std::string_view key) const { return get<std::uint32_t>(key); }
std::uint64_t Args::u64(std::string_view key) const { return get<std::uint64_t>(key); }
double Args::number(std::string_view key) const { return get<double>(key); }
const std::vector<std::string>& Args::texts(std::string_view key) const { return get<std::vector<std::string>>(key); }
const project::Project& Args::project(std::string_view key) const { return get<project::Project>(key); }
// Moves the project out to spare a copy. The entry stays in place but is moved from, so take it
// once and do not read the same key afterwards.
project::Project Args::take_project(std::string_view key) {
  return std::move(const_cast<project::Project&>(get<project::Project>(key)));
}
const Settings& Args::settings(std::string_view key) const { return get<Settings>(key); }
const std::optional<std::string>& Args::optional_text(std::string_view key) const {
  return get<std::optional<std::string>>(key);
}
std::optional<json::JsonValue> Args::optional_json(std::string_view key) const {
  const auto& arg = get<std::optional<JsonArg>>(key);
  if (!arg) return std::nullopt;
  auto value = json::parse_json_value(arg->text);
  if (!value) return std::nullopt;  // cannot happen: the text was checked when read
  return std::move(*value);
}
// Returns the caller's JSON as it was sent, without parsing; optional_json parses the stored text
// anew on each call.
std::optional<std::string_view> Args::optional_json_text(std::string_view key) const {
  const auto& arg = get<std::optional<JsonArg>>(key);
  if (!arg) return std::nullopt;
  return std::string_view(arg->text);
}
const std::optional<std::vector<bool>>& Args::optional_bools(std::string_view key) const {
  return get<std::optional<std::vector<bool>>>(key);
}
const std::optional<ReviewFlagsDto>& Args::review_flags(std::string_view key) const {
  return get<std::optional<ReviewFlagsDto>>(key);
}

messages::Lang Args::lang(std::string_view key) const { return lang_of(text(key)); }

bool is_russian(std::string_view lang) { return lang == "ru"; }
// A code that parse_lang does not know falls back to English, so a language argument never fails
// for its content.
messages::Lang lang_of(std::string_view lang) { return messages::parse_lang(lang).value_or(messages::Lang::English); }

}  // namespace velnomar::gui

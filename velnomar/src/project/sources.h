// The two things a project is read from, behind one set of operations that the
// table-driven record reader (codec.h) uses:
//
// - TextSource: JSON text through the positioned pull reader. Object members come
//   in document order, a repeated key is possible, errors carry a category and a
//   position. A positional record with too many elements, and a number, boolean,
//   array or null where an enumeration is due, are syntax errors.
// - ValueSource: an already parsed value tree. Object members come in ascending
//   key order, keys are unique, errors are the message only. Too many elements
//   are "invalid length {len}, expected fewer elements in array"; an enumeration
//   given as another kind of value is "invalid type: ..., expected string or map"
//   and an object of other than one member "invalid value: map, expected map
//   with a single key".
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/json/reader.h"
#include "velnomar/json/texts.h"
#include "velnomar/json/value.h"

namespace velnomar::project::detail {

enum class Shape : std::uint8_t { Object, Array, Other };

// Passed for an enumeration without a value-carrying name: no index can equal it, so that branch
// is not taken.
inline constexpr std::size_t kNoNewtype = SIZE_MAX;

// Gives names.size() when nothing matches, so callers must test for that before using the result
// as an index. Names are compared exactly, including case.
inline std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

// Forwards to the reader, which keeps the position and the error: after a false or negative result
// the caller stops and asks the reader what went wrong. The reader must outlive this object.
class TextSource {
 public:
  using Token = json::Reader::Token;
  explicit TextSource(json::Reader& r) : r_(r) {}

  Shape shape() {
    switch (r_.peek()) {
      case Token::Object: return Shape::Object;
      case Token::Array: return Shape::Array;
      default: return Shape::Other;
    }
  }
  bool at_null() { return r_.peek() == Token::Null; }
  bool skip_null() { return r_.read_null(); }

  bool begin_object() { return r_.begin_object(); }
  // Below 0 is a failure, 0 the end of the object, above 0 a key whose value is still ahead. first
  // starts as true and is carried between calls.
  int next_key(bool& first, std::string_view& key) { return r_.next_key(first, key); }
  bool colon() { return r_.colon(); }
  bool end_object() { return r_.end_object(); }
  bool begin_array() { return r_.begin_array(); }
  int next_element(bool& first) { return r_.next_element(first); }
  bool end_array() { return r_.end_array(); }
  bool end_fixed_array() { return r_.end_fixed_array(); }

  bool read_unsigned(std::uint64_t max, std::string_view type, std::uint64_t& out) {
    return r_.read_unsigned(max, type, out);
  }
  bool read_bool(bool& out) {
    // Checked here so that a wrong kind of value gives a type message naming what was expected.
    if (r_.peek() != Token::Bool) return r_.fail_invalid_type("a boolean");
    return r_.read_bool(out);
  }
  bool read_string(std::string& out, std::string_view expected) {
    if (r_.peek() != Token::String) return r_.fail_invalid_type(expected);
    return r_.read_string(out);
  }
  bool read_opaque(json::JsonValue& out) { return r_.read_value(out); }

  // An enumeration: "name", or {"name": null}; the member at `newtype` (if any)
  // only as {"name": u8}.
  bool read_variant(std::span<const std::string_view> names, std::size_t newtype, std::size_t& index,
                    std::uint8_t& payload) {
    switch (r_.peek()) {
      case Token::String: {
        std::string_view name;
        if (!r_.read_string(name)) return false;
        const std::size_t i = find_name(names, name);
        if (i == names.size()) return r_.fail_data(json::unknown_variant_message(name, names));
        if (i == newtype) return r_.fail_data(json::invalid_type_message("unit variant", "newtype variant"));
        index = i;
        return true;
      }
      case Token::Object: {
        if (!r_.begin_object()) return false;
        bool first = true;
        std::string_view key;
        const int k = r_.next_key(first, key);
        if (k < 0) return false;
        // An empty object names no variant.
        if (k == 0) return r_.fail_expected_value();
        // The name is checked before the colon and the value, so {"Foo": 1} is reported as an
        // unknown variant.
        const std::size_t i = find_name(names, key);
        if (i == names.size()) return r_.fail_data(json::unknown_variant_message(key, names));
        if (!r_.colon()) return false;
        if (i == newtype) {
          std::uint64_t v = 0;
          // The limit of 255 makes the narrowing below exact.
          if (!read_unsigned(255, "u8", v)) return false;
          payload = std::uint8_t(v);
        } else {
          if (r_.peek() != Token::Null) return r_.fail_invalid_type("unit");
          if (!r_.read_null()) return false;
        }
        index = i;
        return r_.close_object();
      }
      default: return r_.fail_expected_value();
    }
  }

  bool fail_data(std::string message) { return r_.fail_data(std::move(message)); }
  bool fail_invalid_type(std::string_view expected) { return r_.fail_invalid_type(expected); }

 private:
  json::Reader& r_;
};

// Walks the tree with a cursor and a stack. cur_ is the value to be read next and stack_ holds the
// containers being walked; next_key and next_element move cur_ to a child, and the begin calls
// push cur_ when that child is itself a container. The tree isn't copied, so it must outlive this
// object unchanged.
class ValueSource {
 public:
  explicit ValueSource(const json::JsonValue& root) : cur_(&root) {}

  Shape shape() const {
    switch (cur_->kind()) {
      case json::JsonValue::Kind::Object: return Shape::Object;
      case json::JsonValue::Kind::Array: return Shape::Array;
      default: return Shape::Other;
    }
  }
  bool at_null() const { return cur_->is_null(); }
  // There's no text to consume, so this and colon() just succeed.
  bool skip_null() { return true; }

  bool begin_object() {
    // The kind isn't checked here; the caller must have asked shape() first.
    stack_.push_back({cur_, 0});
    return true;
  }
  // Sets cur_ to the member's value along with the key, and can't fail, so the result is 0 or 1.
  int next_key(bool&, std::string_view& key) {
    Frame& f = stack_.back();
    const auto& members = f.container->as_object();
    if (f.next == members.size()) return 0;
    key = members[f.next].key;
    cur_ = &members[f.next].value;
    ++f.next;
    return 1;
  }
  bool colon() { return true; }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool begin_array() {
    stack_.push_back({cur_, 0});
    return true;
  }
  int next_element(bool&) {
    Frame& f = stack_.back();
    const auto& items = f.container->as_array();
    if (f.next == items.size()) return 0;
    cur_ = &items[f.next];
    ++f.next;
    return 1;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool end_fixed_array() {
    const Frame& f = stack_.back();
    const std::size_t len = f.container->as_array().size();
    // Elements nobody asked for are left over. A record of two fields given three elements stops
    // with next at 2 and len at 3, and the message reports length 3.
    if (f.next < len) return fail_data(json::invalid_length_message(len, "fewer elements in array"));
    stack_.pop_back();
    return true;
  }

  bool read_unsigned(std::uint64_t max, std::string_view type, std::uint64_t& out) {
    const json::JsonValue& v = *cur_;
    switch (v.kind()) {
      case json::JsonValue::Kind::U64:
        // 300 against a limit of 255 is reported as an invalid value, not an invalid type, since
        // the kind was right.
        if (v.as_u64() > max) {
          return fail_data(json::invalid_value_message(json::unexpected_integer(std::to_string(v.as_u64())), type));
        }
        out = v.as_u64();
        return true;
      case json::JsonValue::Kind::I64:
        // A signed value passes only when it is zero, which fits whatever max is.
        if (v.as_i64() == 0) {
          out = 0;
          return true;
        }
        return fail_data(json::invalid_value_message(json::unexpected_integer(std::to_string(v.as_i64())), type));
      default: return fail_invalid_type(type);
    }
  }
  bool read_bool(bool& out) {
    if (cur_->kind() != json::JsonValue::Kind::Bool) return fail_invalid_type("a boolean");
    out = cur_->as_bool();
    return true;
  }
  bool read_string(std::string& out, std::string_view expected) {
    if (cur_->kind() != json::JsonValue::Kind::String) return fail_invalid_type(expected);
    out = cur_->as_string();
    return true;
  }
  bool read_opaque(json::JsonValue& out) {
    // Copies the value, leaving the source as it was.
    out = *cur_;
    return true;
  }

  bool read_variant(std::span<const std::string_view> names, std::size_t newtype, std::size_t& index,
                    std::uint8_t& payload) {
    const json::JsonValue& v = *cur_;
    if (v.kind() == json::JsonValue::Kind::String) {
      const std::size_t i = find_name(names, v.as_string());
      if (i == names.size()) return fail_data(json::unknown_variant_message(v.as_string(), names));
      if (i == newtype) return fail_data(json::invalid_type_message("unit variant", "newtype variant"));
      index = i;
      return true;
    }
    if (v.kind() == json::JsonValue::Kind::Object) {
      const auto& members = v.as_object();
      // Covers the empty object too, so members[0] exists below.
      if (members.size() != 1) {
        return fail_data(json::invalid_value_message(json::unexpected_map(), "map with a single key"));
      }
      const std::size_t i = find_name(names, members[0].key);
      if (i == names.size()) return fail_data(json::unknown_variant_message(members[0].key, names));
      // Moves onto the payload first because read_unsigned and fail_invalid_type both work on
      // cur_. Without this they would look at the enclosing object. The cursor isn't moved back,
      // as the next next_key or next_element sets it from the frame.
      cur_ = &members[0].value;
      if (i == newtype) {
        std::uint64_t code = 0;
        if (!read_unsigned(255, "u8", code)) return false;
        payload = std::uint8_t(code);
      } else if (!cur_->is_null()) {
        return fail_invalid_type("unit");
      }
      index = i;
      return true;
    }
    return fail_invalid_type("string or map");
  }

  bool fail_data(std::string message) {
    // The first error is kept and later ones are dropped. Returning false lets callers fail in one
    // statement.
    if (!failed_) {
      failed_ = true;
      error_ = std::move(message);
    }
    return false;
  }
  bool fail_invalid_type(std::string_view expected) {
    return fail_data(json::invalid_type_message(json::unexpected_value(*cur_), expected));
  }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    const json::JsonValue* container;
    // Index of the child to hand out next; equal to the size once all have been visited.
    std::size_t next;
  };
  const json::JsonValue* cur_;
  std::vector<Frame> stack_;
  std::string error_;
  bool failed_ = false;
};

}  // namespace velnomar::project::detail

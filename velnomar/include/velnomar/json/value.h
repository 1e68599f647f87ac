// A JSON value tree: what an opaque project member holds, and the parsed form in
// which the desktop page hands a project over.
//
// Numbers keep the class their literal had: an unsigned 64-bit integer (no sign,
// fraction or exponent, and it fits), a signed 64-bit integer (the same with a
// minus sign), or a double for every other literal. Two integers are equal when
// their values are, whatever their class: `-0` is a signed zero, written back as
// `0`, which reads as an unsigned zero, and the two must compare equal. An object
// keeps one value per key, its members in ascending byte order of the key text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnomar::json {

struct JsonMember;

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;  // sorted by key, keys unique

  JsonValue() = default;  // null
  static JsonValue null();
  static JsonValue boolean(bool b);
  static JsonValue unsigned_int(std::uint64_t u);
  static JsonValue signed_int(std::int64_t i);
  static JsonValue floating(double f);
  static JsonValue string(std::string s);
  static JsonValue array(Array a);
  static JsonValue array();  // empty
  // An object from members in any order; of repeated keys the last one stays.
  static JsonValue object(Object members);
  static JsonValue object();  // empty

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Accessors; each is meaningful only for its own kind.
  bool as_bool() const { return scalar_.b; }
  std::uint64_t as_u64() const { return scalar_.u; }
  std::int64_t as_i64() const { return scalar_.i; }
  double as_f64() const { return scalar_.f; }
  const std::string& as_string() const { return string_; }
  const Array& as_array() const { return array_; }
  Array& as_array() { return array_; }
  const Object& as_object() const { return object_; }

  // Object members: the value of a key, or null when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  union Scalar {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double f;
  };

  explicit JsonValue(Kind k);
  JsonValue(Kind k, Scalar s);

  Kind kind_ = Kind::Null;
  Scalar scalar_{.u = 0};
  std::string string_;
  Array array_;
  Object object_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  friend bool operator==(const JsonMember& a, const JsonMember& b) { return a.key == b.key && a.value == b.value; }
};

// Defined here, where JsonMember is complete.
inline JsonValue::JsonValue(Kind k) : kind_(k) {}
inline JsonValue::JsonValue(Kind k, Scalar s) : kind_(k), scalar_(s) {}
inline JsonValue JsonValue::null() { return JsonValue(); }
inline JsonValue JsonValue::boolean(bool b) { return JsonValue(Kind::Bool, Scalar{.b = b}); }
inline JsonValue JsonValue::unsigned_int(std::uint64_t u) { return JsonValue(Kind::U64, Scalar{.u = u}); }
inline JsonValue JsonValue::signed_int(std::int64_t i) { return JsonValue(Kind::I64, Scalar{.i = i}); }
inline JsonValue JsonValue::floating(double f) { return JsonValue(Kind::F64, Scalar{.f = f}); }
inline JsonValue JsonValue::string(std::string s) {
  JsonValue v(Kind::String);
  v.string_ = std::move(s);
  return v;
}
inline JsonValue JsonValue::array(Array a) {
  JsonValue v(Kind::Array);
  v.array_ = std::move(a);
  return v;
}
inline JsonValue JsonValue::array() { return JsonValue(Kind::Array); }
inline JsonValue JsonValue::object() { return JsonValue(Kind::Object); }

// Sorts members by key and keeps, of each repeated key, the member that came last.
void normalize_object(JsonValue::Object& members);

}  // namespace velnomar::json

// The table-driven reader and writer of the project records. Every record goes
// through read_record / write_record with its table from records.h; member
// types pick their rule here (numbers by width, texts, paths, enumerations,
// lists, optional values, opaque values, nested records).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "records.h"
#include "sacd/base/utf8.h"
#include "sources.h"
#include "velnomar/json/texts.h"
#include "velnomar/json/writer.h"

namespace velnomar::project::detail {

// Converts project records to and from JSON, driven by the compile-time field table of each
// Record<R>. Reading turns a key or an array position into a field index, jumps to the reader for
// that field and lets read_into choose a rule by the member's type; nested records and lists come
// back through the same functions. A false result stops the whole read at once. Writing walks the
// same table in order and always produces objects, though reading accepts arrays as well.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_const_t<decltype(Record<R>::fields)>>;

// Keeps the order of the field table, as record_presence does, so one index serves for the key,
// the presence rule and the reader of a field.
template <class R>
constexpr auto record_keys = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Record<R>::fields).key...};
}(std::make_index_sequence<field_count<R>>{});

template <class R>
constexpr auto record_presence = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Presence, sizeof...(I)>{std::get<I>(Record<R>::fields).presence...};
}(std::make_index_sequence<field_count<R>>{});

template <class R>
std::string struct_expected() {
  return "struct " + std::string(Record<R>::name);
}

// The count is that of the whole table, not of the elements found, and a record with one field
// gets the singular "1 element".
template <class R>
std::string struct_with_elements() {
  constexpr std::size_t n = field_count<R>;
  return "struct " + std::string(Record<R>::name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Returns the field count when the key is unknown, so the caller must compare the result with that
// count before using it as an index.
template <class R>
std::size_t find_key(std::string_view key) {
  const auto& keys = record_keys<R>;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return keys.size();
}

// ---- reading ---------------------------------------------------------------

template <class Src, class T>
bool read_into(Src& s, T& out);

// Declared ahead because records and values contain each other: read_record reaches read_into
// through its fields, and read_into returns here for a nested record.
template <class Src, class R>
bool read_record(Src& s, R& out);

template <class Src, class R, std::size_t I>
bool read_field(Src& s, R& out) {
  constexpr auto member = std::remove_cvref_t<decltype(std::get<I>(Record<R>::fields))>::member;
  return read_into(s, out.*member);
}

// Bridges an index known only at run time to read_field, which needs it as a template argument,
// through a table with one function pointer per field. The index is not checked here, so i must be
// below the field count.
template <class Src, class R>
bool read_field_at(std::size_t i, Src& s, R& out) {
  using Fn = bool (*)(Src&, R&);
  static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Fn, sizeof...(I)>{&read_field<Src, R, I>...};
  }(std::make_index_sequence<field_count<R>>{});
  return table[i](s, out);
}

// Fields that the input leaves out keep the value they had in `out`, so the caller should pass a
// freshly made record. After a failure `out` may be partly filled. The optional after_read hook
// runs last, once the input has passed all the checks here.
template <class Src, class R>
bool read_record(Src& s, R& out) {
  constexpr std::size_t n = field_count<R>;
  // `seen` has one bit per field in 32 bits, so a larger record needs a wider type there as well
  // as a new limit here.
  static_assert(n <= 32);
  const auto& keys = record_keys<R>;
  const auto& presence = record_presence<R>;
  switch (s.shape()) {
    case Shape::Object: {
      if (!s.begin_object()) return false;
      // Bit i stands for field i: after fields 0 and 2 have been read the value is 5.
      std::uint32_t seen = 0;
      bool first = true;
      std::string_view key;
      int more;
      // 1 means a key was read, 0 the end of the object and a negative value a failure, which is
      // why the result is tested again after the loop.
      while ((more = s.next_key(first, key)) == 1) {
        const std::size_t i = find_key<R>(key);
        // Must come before the shift below: in a record of 32 fields an unknown key has index 32,
        // and shifting a 32-bit value that far is undefined.
        if (i == n) return s.fail_data(json::unknown_field_message(key, keys));
        if (seen & (1u << i)) return s.fail_data(json::duplicate_field_message(key));
        seen |= 1u << i;
        if (!s.colon() || !read_field_at(i, s, out)) return false;
      }
      if (more < 0 || !s.end_object()) return false;
      // Runs only after the object has closed, since a field may come at any place in it. If
      // several are missing, the first in table order is reported.
      for (std::size_t i = 0; i < n; ++i) {
        if (!(seen & (1u << i)) && presence[i] == Presence::Required) {
          return s.fail_data(json::missing_field_message(keys[i]));
        }
      }
      break;
    }
    case Shape::Array: {
      if (!s.begin_array()) return false;
      bool first = true;
      std::size_t i = 0;
      for (; i < n; ++i) {
        const int more = s.next_element(first);
        if (more < 0) return false;
        if (more == 0) break;
        if (!read_field_at(i, s, out)) return false;
      }
      // The loop stopped because all fields were read, so the source has not yet been asked
      // whether the array ends; end_fixed_array handles that case. On an early end next_element
      // has already returned 0, and end_array is used instead.
      if (i == n) {
        if (!s.end_fixed_array()) return false;
        break;
      }
      if (!s.end_array()) return false;
      // The array ended early: the first member without an element that has no
      // default is refused, counted from 0.
      for (std::size_t j = i; j < n; ++j) {
        // Stricter than the object form, which refuses only missing Required fields: here whatever
        // is not Default is refused. With four fields and two elements, fields 2 and 3 are
        // checked; if 2 has a default and 3 has none, the message reports 3.
        if (presence[j] != Presence::Default) {
          return s.fail_data(json::invalid_length_message(j, struct_with_elements<R>()));
        }
      }
      break;
    }
    case Shape::Other: return s.fail_invalid_type(struct_expected<R>());
  }
  if constexpr (requires { Record<R>::after_read(out); }) Record<R>::after_read(out);
  return true;
}

// Replaces the old contents, but only once an array has really begun, so a value of the wrong
// shape leaves the list untouched. Each element is appended first and read in place, so after a
// failure the last one may be incomplete.
template <class Src, class T>
bool read_list(Src& s, std::vector<T>& out) {
  if (s.shape() != Shape::Array) return s.fail_invalid_type("a sequence");
  if (!s.begin_array()) return false;
  out.clear();
  bool first = true;
  int more;
  while ((more = s.next_element(first)) == 1) {
    out.emplace_back();
    if (!read_into(s, out.back())) return false;
  }
  return more == 0 && s.end_array();
}

// The largest value of U is handed to the source as the limit, 255 for an 8-bit member, so the
// narrowing below loses nothing.
template <class Src, class U>
bool read_uint(Src& s, U& out, std::string_view type) {
  std::uint64_t v = 0;
  if (!s.read_unsigned(std::uint64_t(std::numeric_limits<U>::max()), type, v)) return false;
  out = U(v);
  return true;
}

template <class Src, class T>
bool read_into(Src& s, T& out) {
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    return read_uint(s, out, "u8");
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return read_uint(s, out, "u16");
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_uint(s, out, "u32");
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return read_uint(s, out, "usize");
  } else if constexpr (std::is_same_v<T, bool>) {
    return s.read_bool(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return s.read_string(out, "a string");
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    std::string text;
    if (!s.read_string(text, "path string")) return false;
    out = std::filesystem::path(std::move(text));
    return true;
  } else if constexpr (std::is_same_v<T, CharacterSet>) {
    std::size_t index = 0;
    std::uint8_t code = 0;
    // The source reports which variant name it met and, for the one that carries a number, its
    // code. Any other index is cast straight to CharsetKind, so the names must stand in the order
    // of that enumeration.
    if (!s.read_variant(Enum<CharacterSet>::names, Enum<CharacterSet>::newtype_index, index, code)) return false;
    out = index == Enum<CharacterSet>::newtype_index ? CharacterSet::reserved(code)
                                                      : CharacterSet::named(CharsetKind(index));
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    std::size_t index = 0;
    std::uint8_t unused = 0;
    if (!s.read_variant(Enum<T>::names, kNoNewtype, index, unused)) return false;
    // The position in the name list becomes the enumerator, and write_from indexes the same list
    // by value. The names must therefore follow the enumerators from 0 without gaps.
    out = T(index);
    return true;
  } else if constexpr (IsOptional<T>::value) {
    // A JSON null empties the optional and must still be consumed. This also holds for an opaque
    // value, so an explicit null there reads as absent and not as a JsonValue holding null.
    if (s.at_null()) {
      out.reset();
      return s.skip_null();
    }
    out.emplace();
    if constexpr (std::is_same_v<typename T::value_type, json::JsonValue>) {
      return s.read_opaque(*out);
    } else {
      return read_into(s, *out);
    }
  } else if constexpr (IsVector<T>::value) {
    return read_list(s, out);
  } else {
    return read_record(s, out);
  }
}

// ---- writing ---------------------------------------------------------------

template <bool Pretty>
struct Out {
  json::Writer<Pretty>& w;
  // The write functions return nothing and do not stop at a bad path, so this flag is the only
  // sign of one. Look at it before using the output.
  bool bad_path = false;
  std::string first_bad_path{};  // the first path that is not UTF-8, as its bytes
};

// Gives the two forms that the variant reader tells apart: an object such as {"Reserved":7} for a
// reserved code of 7, and a plain name for the others.
template <bool Pretty>
void write_charset(json::Writer<Pretty>& w, const CharacterSet& cs) {
  if (cs.kind == CharsetKind::Reserved) {
    w.begin_object();
    w.key("Reserved");
    w.unsigned_int(cs.reserved_code);
    w.end_object();
  } else {
    w.string(cs.variant_name());
  }
}

template <bool Pretty, class T>
void write_from(Out<Pretty>& o, const T& v);

template <bool Pretty, class R, std::size_t I>
void write_field(Out<Pretty>& o, const R& r) {
  constexpr auto field = std::get<I>(Record<R>::fields);
  const auto& value = r.*(decltype(field)::member);
  if constexpr (IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
    // Has to be decided before the key is written, as a key without a value would break the
    // object. An absent optional without this mark is written as null.
    if (field.omit_when_absent && !value.has_value()) return;
  }
  o.w.key(field.key);
  write_from(o, value);
}

// The comma fold runs from left to right, so the keys come out in table order and the same record
// gives the same text each time.
template <bool Pretty, class R>
void write_record(Out<Pretty>& o, const R& r) {
  o.w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (write_field<Pretty, R, I>(o, r), ...);
  }(std::make_index_sequence<field_count<R>>{});
  o.w.end_object();
}

template <bool Pretty, class T>
void write_from(Out<Pretty>& o, const T& v) {
  // Must stay ahead of the unsigned test, because std::is_unsigned_v is also true for bool and
  // would send it out as a number.
  if constexpr (std::is_same_v<T, bool>) {
    o.w.boolean(v);
  } else if constexpr (std::is_unsigned_v<T>) {
    o.w.unsigned_int(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    o.w.string(v);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    // Binding native() to a std::string needs a platform with narrow paths, such as POSIX. Only
    // the first path that is not UTF-8 is kept; later ones do not overwrite it, and writing goes
    // on.
    const std::string& text = v.native();
    if (!o.bad_path && !sacd::is_valid_utf8(text)) {
      o.bad_path = true;
      o.first_bad_path = text;
    }
    o.w.string(text);
  } else if constexpr (std::is_same_v<T, CharacterSet>) {
    write_charset(o.w, v);
  } else if constexpr (std::is_enum_v<T>) {
    o.w.string(Enum<T>::names[std::size_t(v)]);
  } else if constexpr (std::is_same_v<T, json::JsonValue>) {
    o.w.value(v);
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      write_from(o, *v);
    } else {
      o.w.null();
    }
  } else if constexpr (IsVector<T>::value) {
    o.w.begin_array();
    for (const auto& e : v) {
      o.w.element();
      write_from(o, e);
    }
    o.w.end_array();
  } else {
    write_record(o, v);
  }
}

}  // namespace velnomar::project::detail

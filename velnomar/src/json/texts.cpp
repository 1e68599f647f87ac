/*
 * Builds the wording of JSON error messages and writes doubles as JSON text. Both float writers
 * take the sign and zero themselves and get the rest from shortest_digits, but the message form
 * stays in plain decimal while the JSON form turns to an exponent for very large or small values.
 * The unexpected_ functions make the phrase for what was found, and the invalid_ functions set
 * such a phrase beside what was expected.
 */
#include "velnomar/json/texts.h"

#include <charconv>
#include <cmath>

#include "sacd/base/debug_fmt.h"

namespace velnomar::json {
namespace {

// The shortest round-trip digits of a finite, non-zero |v| and the decimal
// exponent of the first digit: v = 0.d1d2d3... x 10^(exp+1).
struct Digits {
  // Digits only, without point or terminating zero, so len has to go along with every use.
  char buf[32];
  int len = 0;
  int exp = 0;
};

// Lets to_chars write the scientific form and takes it apart: 1234.5 becomes "1.2345e+03", which
// gives the digits 12345 and exponent 3.
Digits shortest_digits(double v) {
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, std::fabs(v), std::chars_format::scientific);
  Digits d;
  const char* p = tmp;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.buf[d.len++] = *p;
  }
  // p at 'e'; parse the signed exponent.
  ++p;
  // The scientific form carries a sign after the e in either direction, so one character can be
  // taken without a test.
  bool neg = *p == '-';
  ++p;
  int e = 0;
  for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
  d.exp = neg ? -e : e;
  // Trailing zeros cannot appear in a shortest form except for the single digit "0".
  return d;
}

// Plain decimal of the digits, ".0" when nothing follows the point.
void append_plain(std::string& out, const Digits& d) {
  // For 0.0012 the digits are 12 and the exponent is -3, so two zeros go between the point and the
  // digits.
  if (d.exp < 0) {
    out += "0.";
    out.append(std::size_t(-d.exp - 1), '0');
    out.append(d.buf, std::size_t(d.len));
    return;
  }
  const int int_digits = d.exp + 1;
  // The digits may end before the point does: 1500 has digits 15 and exponent 3, so two zeros fill
  // the four places and ".0" follows. 1234.5 takes the other branch and is split after four
  // digits.
  if (d.len <= int_digits) {
    out.append(d.buf, std::size_t(d.len));
    out.append(std::size_t(int_digits - d.len), '0');
    out += ".0";
  } else {
    out.append(d.buf, std::size_t(int_digits));
    out += '.';
    out.append(d.buf + int_digits, std::size_t(d.len - int_digits));
  }
}

}  // namespace

std::string float_message_text(double v) {
  std::string out;
  // signbit also sees the minus of -0.0, which a comparison with zero would miss; that value comes
  // out as "-0.0". Zero then returns early because shortest_digits is meant for non-zero values.
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return out;
  }
  append_plain(out, shortest_digits(v));
  return out;
}

void append_float_json(std::string& out, double v) {
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(v);
  // Plain decimal covers 0.0001 up to just below 1e16. So 1e15 is written "1000000000000000.0",
  // while 1e16 becomes "1e+16" and 0.00001 becomes "1e-05".
  if (d.exp >= -4 && d.exp < 16) {
    append_plain(out, d);
    return;
  }
  out += d.buf[0];
  if (d.len > 1) {
    out += '.';
    out.append(d.buf + 1, std::size_t(d.len - 1));
  }
  out += 'e';
  out += d.exp < 0 ? '-' : '+';
  const int e = d.exp < 0 ? -d.exp : d.exp;
  // The exponent has at least two digits, so a single one gets a leading zero.
  if (e < 10) out += '0';
  char eb[8];
  auto r = std::to_chars(eb, eb + sizeof eb, e);
  out.append(eb, r.ptr);
}

std::string unexpected_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string unexpected_integer(std::string_view digits) {
  std::string s = "integer `";
  s += digits;
  s += '`';
  return s;
}

std::string unexpected_float(double v) { return "floating point `" + float_message_text(v) + "`"; }

std::string unexpected_string(std::string_view text) { return "string " + sacd::debug_quote(text); }

std::string unexpected_value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: return unexpected_null();
    case JsonValue::Kind::Bool: return unexpected_bool(v.as_bool());
    case JsonValue::Kind::U64: return unexpected_integer(std::to_string(v.as_u64()));
    case JsonValue::Kind::I64: return unexpected_integer(std::to_string(v.as_i64()));
    case JsonValue::Kind::F64: return unexpected_float(v.as_f64());
    case JsonValue::Kind::String: return unexpected_string(v.as_string());
    case JsonValue::Kind::Array: return unexpected_sequence();
    case JsonValue::Kind::Object: return unexpected_map();
  }
  return {};
}

// Wording follows the count: `a` alone, `a` or `b` for two, and one of `a`, `b`, `c` from three
// on. An empty list gives an empty string.
std::string name_list(std::span<const std::string_view> names) {
  std::string s;
  auto quoted = [&](std::string_view n) {
    s += '`';
    s += n;
    s += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    s += " or ";
    quoted(names[1]);
  } else if (!names.empty()) {
    s += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) s += ", ";
      quoted(names[i]);
    }
  }
  return s;
}

namespace {
// "<what>: <unexpected>, expected <expected>"
std::string unexpected_message(std::string_view what, std::string_view unexpected, std::string_view expected) {
  std::string s(what);
  s += ": ";
  s += unexpected;
  s += ", expected ";
  s += expected;
  return s;
}

// "unknown <what> `<name>`, expected <the names>"
std::string unknown_name_message(std::string_view what, std::string_view name,
                                 std::span<const std::string_view> names) {
  return std::string("unknown ").append(what).append(" `").append(name).append("`, expected ").append(name_list(names));
}
}  // namespace

std::string invalid_type_message(std::string_view unexpected, std::string_view expected) {
  return unexpected_message("invalid type", unexpected, expected);
}

std::string invalid_value_message(std::string_view unexpected, std::string_view expected) {
  return unexpected_message("invalid value", unexpected, expected);
}

std::string unknown_field_message(std::string_view key, std::span<const std::string_view> keys) {
  return unknown_name_message("field", key, keys);
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  return unknown_name_message("variant", name, names);
}

std::string missing_field_message(std::string_view key) {
  std::string s = "missing field `";
  s += key;
  s += '`';
  return s;
}

std::string duplicate_field_message(std::string_view key) {
  std::string s = "duplicate field `";
  s += key;
  s += '`';
  return s;
}

std::string invalid_length_message(std::uint64_t n, std::string_view expected) {
  std::string s = "invalid length ";
  s += std::to_string(n);
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace velnomar::json

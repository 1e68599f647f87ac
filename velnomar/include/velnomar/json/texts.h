// The building blocks of the reader's data-error messages, and the
// number forms both readers and writers share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "velnomar/json/value.h"

namespace velnomar::json {

// A double in the shortest digits that read back to it, in plain decimal
// without exponent, with ".0" added to a whole number: 1 -> "1.0", 1.5 -> "1.5",
// 1e20 -> "100000000000000000000.0". The form messages use for a float.
std::string float_message_text(double v);

// A double as a JSON number in the writers: the shortest digits that read back
// to it; plain decimal with ".0" kept on a whole number when the decimal
// exponent lies in -4..15, else "d.ddde+XX" / "de-XX" (at least two exponent
// digits). 2.5 -> "2.5", 1.0 -> "1.0", 1e16 -> "1e+16", 1e-05 -> "1e-05".
void append_float_json(std::string& out, double v);

// Descriptions of an offending JSON value in "invalid type" and "invalid value"
// messages.
inline std::string unexpected_null() { return "null"; }
std::string unexpected_bool(bool b);            // boolean `true`
std::string unexpected_integer(std::string_view digits);  // integer `256`
std::string unexpected_float(double v);         // floating point `1.0`
std::string unexpected_string(std::string_view text);     // string "text" (quoted, escaped)
inline std::string unexpected_sequence() { return "sequence"; }
inline std::string unexpected_map() { return "map"; }
// The description of a whole value (arrays and objects by their kind only).
std::string unexpected_value(const JsonValue& v);

// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);

// The data-error messages.
std::string invalid_type_message(std::string_view unexpected, std::string_view expected);
std::string invalid_value_message(std::string_view unexpected, std::string_view expected);
std::string unknown_field_message(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);
std::string missing_field_message(std::string_view key);
std::string duplicate_field_message(std::string_view key);
std::string invalid_length_message(std::uint64_t n, std::string_view expected);

}  // namespace velnomar::json

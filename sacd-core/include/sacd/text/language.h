// Language codes of text channels and ISRCs of tracks.
//
// A text channel names its language with a two-letter ISO 639-1 code; a track
// may carry a 12-character ISRC (ISO 3901, CCXXXYYNNNNN). These are the strict
// tests and normal forms that the project checks, the build and the conformance
// rules share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sacd {

inline constexpr std::size_t kIso6391CodeCount = 183;

// The ISO 639-1 codes, lower case, sorted by byte value, first "aa", last "zu";
// the withdrawn codes (bh, in, iw, ji, jw, mo, sh) are not among them.
extern const std::array<std::string_view, kIso6391CodeCount> ISO_639_1_CODES;

// True for exactly two lower-case ASCII letters listed in ISO_639_1_CODES.
// Upper case gives false.
bool is_iso639_1_code(std::string_view text);

// True for "uk" in any letter case: texts in this language are not written to
// a disc (the callers raise the refusal).
bool is_unwritten_language(std::string_view text);

// Lower-cases ASCII A..Z; returns that form when it is a listed ISO 639-1
// code, else the text exactly as given. Never fails.
std::string normalize_language_code(std::string_view text);

// A Language_Code as it stands on the disc: two bytes.
using DiscLanguageCode = std::array<std::uint8_t, 2>;

struct LanguageCodeCheck {
  bool found = false;         // the folded pair is a listed ISO 639-1 code
  DiscLanguageCode folded{};  // A..Z turned into a..z, other bytes unchanged
  bool operator==(const LanguageCodeCheck&) const = default;
};

LanguageCodeCheck check_language_code(DiscLanguageCode code);

// "\"en\" ($656E)" when both bytes are printable ASCII, else "$0141".
std::string format_language_code(DiscLanguageCode code);

// Trims white space (TAB, LF, FF, CR, SPACE, NO-BREAK SPACE; not VT),
// upper-cases ASCII letters, drops a leading "ISRC" word that is followed by
// white space, and removes every '-'. Inner white space and other dashes stay;
// the result may be empty and need not have the ISRC shape.
std::string normalize_isrc(std::string_view text);

// Exactly 12 bytes: two A..Z, three A..Z/0..9, seven 0..9.
bool is_isrc_shape(std::string_view text);

}  // namespace sacd

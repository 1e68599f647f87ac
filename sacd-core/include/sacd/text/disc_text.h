// Disc text in the seven character sets of a text channel: encoding a text
// (with the refusal that names the first character that does not fit), the live
// check listing every character a set cannot hold, decoding stored text fields,
// the allowed two-byte codes of the four two-byte sets, and the advice on which
// set would hold a text.
//
// The two-byte sets (RisShiftJis, KscKorean, GbChinese, Big5) write two-byte
// codes only: ASCII is written in its full-width form, and only the codes of
// the set's allowed-code list are accepted, however many more its legacy
// encoding could write. Texts end with two zero bytes in those sets and one
// zero byte in the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/text/charset.h"
#include "sacd/text/edit_types.h"

namespace sacd {

// Encodes a UTF-8 text into `cs`, without a terminator. Refuses with
// `edit::CharacterNotInCharset` {field, the first character that does not fit,
// the set's Character_Set_Code, no locale}; `Reserved` refuses every text,
// reporting U+0000.
std::expected<Bytes, EditError> encode_text_charset(CharacterSet cs, std::string_view text, std::string_view field);

// The distinct characters of `text` that `cs` cannot hold, in order of first
// appearance; empty when the whole text fits. ESC counts as unencodable in
// Iso8859_1Esc here, although the encoder accepts it.
std::vector<char32_t> find_unencodable_chars(CharacterSet cs, std::string_view text);

// The text stored at `offset` of `data`: up to the first all-zero unit (two
// bytes in the two-byte sets, one byte otherwise) or the end of the data. None
// when the offset lies past the end or the text is empty. Never fails: a
// malformed two-byte sequence decodes to U+FFFD.
std::optional<std::string> decode_text_field(ByteView data, std::size_t offset, CharacterSet cs);

// The bytes as text when they are valid UTF-8, else each byte as the character
// of the same code point.
std::string decode_utf8_or_latin1(ByteView data);

// A set of allowed two-byte codes: bit c of 65,536 (code = lead byte * 256 +
// trail byte).
struct TwoByteCodeSet {
  std::array<std::uint64_t, 1024> words{};
  bool contains(std::uint16_t code) const { return (words[code >> 6] >> (code & 63)) & 1; }
  std::size_t count() const;
};

// Parses an allowed-code list: LF-separated lines (a CR before the LF is
// dropped), `#` comment lines, every other line four upper-case hex digits,
// lead byte 0x81..0xFE, trail byte 0x40..0xFE, strictly increasing. Any other
// line, or a list without a code, gives none (the set is absent).
std::optional<TwoByteCodeSet> build_two_byte_code_set(std::string_view list_text);

namespace table_check {
struct OddLength {
  std::size_t len = 0;
  bool operator==(const OddLength&) const = default;
};
struct Outside {
  std::array<std::uint8_t, 2> code{};  // disc order: lead byte first
  bool operator==(const Outside&) const = default;
};
struct AllInTable {
  bool operator==(const AllInTable&) const = default;
};
}  // namespace table_check
using TwoByteTableCheck = std::variant<table_check::OddLength, table_check::Outside, table_check::AllInTable>;

// Checks encoded bytes of a two-byte set (which `cs` must be) against its
// allowed codes: the first code not allowed, an odd length, or all allowed.
TwoByteTableCheck first_code_outside_table(CharacterSet cs, ByteView bytes);
// The same against a given set; a null set allows no code.
TwoByteTableCheck first_code_outside_set(const TwoByteCodeSet* set, ByteView bytes);

namespace advice {
struct Use {
  std::array<std::uint8_t, 3> hint{};  // the caller's, returned unchanged
  CharacterSet charset;                 // the set the script calls for
  std::vector<CharacterSet> others;     // the other sets that hold the text
  bool operator==(const Use&) const = default;
};
struct ScriptSetLacks {
  CharacterSet charset;
  std::vector<char32_t> chars;  // distinct, in order of first appearance
  bool operator==(const ScriptSetLacks&) const = default;
};
struct InNoSet {
  std::vector<char32_t> chars;  // distinct, in order of first appearance
  bool operator==(const InNoSet&) const = default;
};
struct NoSingleSet {
  bool operator==(const NoSingleSet&) const = default;
};
}  // namespace advice
using CharsetAdvice = std::variant<advice::Use, advice::ScriptSetLacks, advice::InNoSet, advice::NoSingleSet>;

// The six sets the program writes, in the order they are tried for a text.
inline constexpr std::array<CharacterSet, 6> CHARSET_TRIAL_ORDER = {
    CharacterSet::named(CharsetKind::Iso646),    CharacterSet::named(CharsetKind::Iso8859_1),
    CharacterSet::named(CharsetKind::GbChinese), CharacterSet::named(CharsetKind::Big5),
    CharacterSet::named(CharsetKind::RisShiftJis), CharacterSet::named(CharsetKind::KscKorean),
};

// For a text that no single set holds: `InNoSet` with the characters no
// writable set holds, else `NoSingleSet`.
CharsetAdvice suggest_charset_for_text(std::string_view text);

// `fitting` are the sets (in CHARSET_TRIAL_ORDER) that hold the whole text;
// `script_set` the set the text's script calls for.
CharsetAdvice suggest_charset_among(std::string_view text, CharacterSet script_set, std::array<std::uint8_t, 3> hint,
                                    const std::vector<CharacterSet>& fitting);

namespace detail {
// encode_text_charset for a two-byte set against a given allowed-code set (null:
// absent, no code allowed).
std::expected<Bytes, EditError> encode_two_byte(CharacterSet cs, std::string_view text, std::string_view field,
                                                const TwoByteCodeSet* set);
}  // namespace detail

}  // namespace sacd

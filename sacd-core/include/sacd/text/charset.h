// The character set of a text channel, as the disc declares it by its
// Character_Set_Code. The seven named sets have codes 1..7 in declaration
// order; `Reserved` carries any other code exactly as it was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sacd {

enum class CharsetKind : std::uint8_t {
  Iso646,
  Iso8859_1,
  RisShiftJis,
  KscKorean,
  GbChinese,
  Big5,
  Iso8859_1Esc,
  Reserved,
};

struct CharacterSet {
  CharsetKind kind = CharsetKind::Iso646;
  std::uint8_t reserved_code = 0;  // meaningful only for Reserved

  static constexpr CharacterSet named(CharsetKind k) { return CharacterSet{k, 0}; }
  static constexpr CharacterSet reserved(std::uint8_t code) { return CharacterSet{CharsetKind::Reserved, code}; }
  // Code 1..7 gives the named set; every other code gives Reserved with that code.
  static constexpr CharacterSet from_code(std::uint8_t code) {
    return code >= 1 && code <= 7 ? named(CharsetKind(code - 1)) : reserved(code);
  }

  constexpr std::uint8_t code() const {
    return kind == CharsetKind::Reserved ? reserved_code : std::uint8_t(std::uint8_t(kind) + 1);
  }
  // RisShiftJis, KscKorean, GbChinese and Big5: two-byte codes, two-zero-byte terminator.
  constexpr bool is_two_byte() const {
    return kind == CharsetKind::RisShiftJis || kind == CharsetKind::KscKorean || kind == CharsetKind::GbChinese ||
           kind == CharsetKind::Big5;
  }
  constexpr std::size_t terminator_len() const { return is_two_byte() ? 2 : 1; }

  // The variant name as the project file writes it ("Iso646" … "Iso8859_1Esc", "Reserved").
  constexpr std::string_view variant_name() const {
    constexpr std::string_view names[] = {"Iso646",    "Iso8859_1", "RisShiftJis",  "KscKorean",
                                          "GbChinese", "Big5",      "Iso8859_1Esc", "Reserved"};
    return names[std::uint8_t(kind)];
  }

  constexpr bool operator==(const CharacterSet& o) const {
    return kind == o.kind && (kind != CharsetKind::Reserved || reserved_code == o.reserved_code);
  }
};

// Exact, case-sensitive match of the seven named variants; "Reserved" and any
// other text give none.
std::optional<CharacterSet> charset_from_name(std::string_view name);

}  // namespace sacd

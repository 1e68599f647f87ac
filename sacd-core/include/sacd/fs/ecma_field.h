// One field of an ISO 9660 (ECMA-119) or UDF (ECMA-167) structure, as a row of
// a constexpr table: where it stands, how long it is, its name as the standard
// writes it, its type, the clause that defines it and how disc-doc shows its
// value. The tables themselves are in fs/iso9660_fields.h and fs/udf_fields.h;
// the bridge builder, the file-system readers and disc-doc all take their
// offsets from there, so that a structure is written down once.
//
// A reader or writer names the field it wants with `ecma::at(table, "Name")`,
// which is evaluated while compiling: a name that is missing from the table,
// or that the table holds twice, does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace sacd::ecma {

// How a field's value is shown. Numbers are little-endian unless the form
// says otherwise (the caller of a type M path table turns `Decimal` and `Lsn`
// big-endian).
enum class Show : std::uint8_t {
  Decimal,          // unsigned number of the field's length
  Bytes,            // the bytes, hex (ecma_bytes_text)
  Chars,            // the bytes as text (ecma_chars_text)
  ByteCount,        // "{} B"
  Blocks,           // "{} blocks"
  Sectors,          // "{} sect"
  Lsn,              // "LSN {}"
  LsnMsbFirst,      // "LSN {}", big-endian
  Hex,              // "0x" and 2, 4 or 8 upper-case hex digits by length
  BothByte,         // both-byte 16 or 32 by length, no unit
  BothByteBytes,    // the same with " B"
  BothByteBlocks,   // the same with " logical blocks"
  BothByteLsn,      // "LSN " and a both-byte 32 with no unit
  DateTime17,       // ECMA-119 17-byte date and time
  Date7,            // ECMA-119 7-byte recording date
  DescriptorType,   // ECMA-119 volume descriptor type
  TagIdentifier,    // "{} ({})" with the UDF descriptor's name
  FileType,         // ICB tag file type
  IntegrityType,    // Logical Volume Integrity Descriptor type
  Timestamp,        // ECMA-167 timestamp, one row
  // A group: the rows of its own table, each named by this line's name, "."
  // and the member's name (the descriptor tag's rows take no prefix).
  Tag,
  Charspec,
  Regid,
  ExtentAd,
  LongAd,
};

struct Field {
  std::uint16_t offset = 0;  // from the start of the structure (or of the record)
  std::uint16_t length = 0;  // 0: a field whose length the structure itself records
  std::string_view name;
  std::string_view type_text;  // empty for a group
  std::string_view section;    // empty for a group
  Show show = Show::Bytes;
};

using Table = std::span<const Field>;

// The field named `name`; a name missing from the table or held twice stops
// the compilation.
consteval Field field(Table table, std::string_view name) {
  const Field* found = nullptr;
  for (const Field& f : table) {
    if (f.name != name) continue;
    if (found != nullptr) throw "the field name is held twice in the table";
    found = &f;
  }
  if (found == nullptr) throw "the field name is not in the table";
  return *found;
}
consteval std::uint16_t at(Table table, std::string_view name) { return field(table, name).offset; }
consteval std::uint16_t length_of(Table table, std::string_view name) { return field(table, name).length; }

// ---- section texts ---------------------------------------------------------------
//
// ECMA-119 rows name a clause of the 2nd edition and the same clause of the
// 6th, whose first and last numbers are one higher: ecma119<"8.4.8"> is
// "ECMA-119 2nd ed. §8.4.8 / 6th ed. §9.4.9". ECMA-167 rows name the part and
// the clause: ecma167<"3/10.5.8"> is "ECMA-167 §3/10.5.8". Both are texts of
// static storage, made while compiling.

template <std::size_t N>
struct Clause {
  char text[N]{};
  consteval Clause(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  consteval std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

struct TextBuffer {
  std::array<char, 80> chars{};
  std::size_t size = 0;
  consteval void append(std::string_view s) {
    for (char c : s) chars[size++] = c;
  }
  consteval void append_number(unsigned v) {
    char digits[10]{};
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) chars[size++] = digits[--n];
  }
};

consteval TextBuffer ecma119_text(std::string_view clause) {
  TextBuffer out;
  out.append("ECMA-119 2nd ed. §");
  out.append(clause);
  out.append(" / 6th ed. §");
  unsigned numbers[8]{};
  std::size_t count = 0;
  bool in_number = false;
  for (char c : clause) {
    if (c == '.') {
      in_number = false;
      continue;
    }
    if (c < '0' || c > '9') throw "an ECMA-119 clause is numbers joined by points";
    if (!in_number) ++count;
    in_number = true;
    numbers[count - 1] = numbers[count - 1] * 10 + unsigned(c - '0');
  }
  if (count < 2) throw "an ECMA-119 clause has at least two numbers";
  numbers[0] += 1;
  numbers[count - 1] += 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.append(".");
    out.append_number(numbers[i]);
  }
  return out;
}

consteval TextBuffer ecma167_text(std::string_view clause) {
  TextBuffer out;
  out.append("ECMA-167 §");
  out.append(clause);
  return out;
}

template <TextBuffer B>
struct Stored {
  static constexpr auto chars = [] {
    std::array<char, B.size> a{};
    for (std::size_t i = 0; i < B.size; ++i) a[i] = B.chars[i];
    return a;
  }();
  static constexpr std::string_view text{chars.data(), chars.size()};
};

}  // namespace detail

template <Clause C>
inline constexpr std::string_view ecma119 = detail::Stored<detail::ecma119_text(C.view())>::text;
template <Clause C>
inline constexpr std::string_view ecma167 = detail::Stored<detail::ecma167_text(C.view())>::text;

}  // namespace sacd::ecma

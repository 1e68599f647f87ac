// Small pieces the SACD describers share: bounded reads of the block, the rows
// every structure has (signature, Reserved, a numbered entry), bit groups of a
// flag byte or word, zero-ended texts, and the refusal.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/field_rows.h"
#include "sacd/structures/image_read_error.h"

namespace sacd::disc_doc::detail {

// The bytes of a sector, and the text channels an area can hold.
inline constexpr std::uint32_t kSector = 2048;
inline constexpr std::size_t kMaxTextChannels = 8;

inline constexpr std::string_view kReserved = "Reserved";
inline constexpr std::string_view kReservedType = "Uint8 = 0";

// [offset, offset + length) lies inside the block.
inline bool inside(ByteView block, std::uint64_t offset, std::uint64_t length) {
  return offset <= block.size() && length <= block.size() - offset;
}

// Big-endian numbers at an offset the caller has checked with `inside`.
inline std::uint16_t u16_at(ByteView block, std::size_t at) { return raw::u16be(block.data() + at); }
inline std::uint32_t u24_at(ByteView block, std::size_t at) {
  return std::uint32_t(block[at]) << 16 | std::uint32_t(block[at + 1]) << 8 | block[at + 2];
}

inline bool has_signature(ByteView block, std::string_view signature) {
  return block.size() >= signature.size() && std::memcmp(block.data(), signature.data(), signature.size()) == 0;
}

inline std::unexpected<ImageReadError> refuse(std::string text) {
  return std::unexpected(ImageReadError::malformed(std::move(text)));
}

// "Name[i]", "Name[i][j]", ...
template <typename... Index>
std::string indexed(std::string_view name, Index... index) {
  std::string out(name);
  ((out += fmt::format("[{}]", index)), ...);
  return out;
}

// A row whose value is field_value_text of its bytes and type text.
inline FieldRow field_row(ByteView block, std::string name, std::string_view type_text, std::string_view section,
                          std::uint64_t offset, std::uint64_t length) {
  FieldRow row;
  row.name = std::move(name);
  row.type_text = type_text;
  row.section = section;
  row.offset = static_cast<std::uint32_t>(offset);
  row.length = static_cast<std::uint32_t>(length);
  row.value = field_value_text(block, row.offset, row.length, type_text);
  return row;
}

// A stretch the standard leaves without purpose.
inline FieldRow reserved_row(ByteView block, std::string_view section, std::uint64_t offset, std::uint64_t length) {
  return field_row(block, std::string(kReserved), kReservedType, section, offset, length);
}

// The 8-byte signature row; its type text is `String "SIGNATURE"`.
inline FieldRow signature_row(ByteView block, std::string_view name, std::string_view type_text,
                              std::string_view section) {
  return field_row(block, std::string(name), type_text, section, 0, 8);
}

// A one-byte flag field shown as "0x" and two upper-case hex digits.
inline std::string hex_byte(std::uint8_t v) { return fmt::format("0x{:02X}", v); }

// One group of bits of a flag byte or word.
inline BitField bit_group(std::string_view name, std::string_view section, std::uint32_t word, std::uint8_t high,
                          std::uint8_t low) {
  const unsigned width = unsigned(high - low) + 1;
  return BitField{name, section, (word >> low) & ((1u << width) - 1), high, low};
}

// The length of a text that runs from `from` to its first zero byte before
// `limit` (the zero not counted), or to `limit` when there is none.
inline std::size_t text_length(ByteView block, std::size_t from, std::size_t limit) {
  limit = std::min(limit, block.size());
  if (from >= limit) return 0;
  const auto* begin = block.data() + from;
  const auto* zero = std::find(begin, block.data() + limit, std::uint8_t{0});
  return static_cast<std::size_t>(zero - begin);
}

// A zero-ended text row: the text found by text_length from `from` up to
// `limit`, plus `terminator` bytes (cut at `limit`); its value is the text
// without the terminator.
inline FieldRow text_row(ByteView block, std::string name, std::string_view type_text, std::string_view section,
                         std::size_t from, std::size_t limit, std::size_t terminator) {
  limit = std::min(limit, block.size());
  const std::size_t text = text_length(block, from, limit);
  FieldRow row;
  row.name = std::move(name);
  row.type_text = type_text;
  row.section = section;
  row.offset = static_cast<std::uint32_t>(from);
  const std::size_t room = from < limit ? limit - from : 0;
  row.length = static_cast<std::uint32_t>(std::min(text + terminator, room));
  row.value = bytes_value_text(block, row.offset, static_cast<std::uint32_t>(text));
  return row;
}

}  // namespace sacd::disc_doc::detail

// The value texts of the ECMA-119 and ECMA-167 rows, and the rows made from
// the file-system field tables, UDF field groups included.
#include <algorithm>

#include <fmt/format.h>

#include "sacd/disc_doc/fs_describers.h"
#include "sacd/fs/udf_fields.h"
#include "sacd/fs/udf_tag.h"

namespace sacd::disc_doc {
namespace {

using ecma::Show;

// The parameters are 64 bits wide, so 32-bit offsets and lengths are widened at the call and their
// sum cannot wrap.
bool inside_sector(ByteView s, std::uint64_t offset, std::uint64_t length) { return offset + length <= s.size(); }

// An unsigned number of 1, 2, 4 or 8 bytes.
std::uint64_t number(ByteView s, std::uint32_t offset, std::uint32_t length, bool big_endian) {
  // Checks nothing itself: the caller must make sure that the bytes are present and that the
  // length passes is_number_length, since any length other than 1, 2 or 4 is read as 8 bytes.
  const std::uint8_t* p = s.data() + offset;
  switch (length) {
    case 1: return *p;
    case 2: return big_endian ? raw::u16be(p) : raw::u16le(p);
    case 4: return big_endian ? raw::u32be(p) : raw::u32le(p);
    default: return big_endian ? raw::u64be(p) : raw::u64le(p);
  }
}

bool is_number_length(std::uint32_t length) { return length == 1 || length == 2 || length == 4 || length == 8; }

// An empty prefix adds no dot, so top-level fields keep their bare names, while "A" and "B" give
// "A.B".
std::string prefixed(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  std::string out;
  out.reserve(prefix.size() + 1 + name.size());
  out += prefix;
  out += '.';
  out += name;
  return out;
}

std::string udf_timestamp_text(ByteView s, std::uint32_t offset) {
  if (!inside_sector(s, offset, udf_fields::kTimestampSize)) return {};
  const std::uint8_t* p = s.data() + offset;
  if (std::all_of(p, p + udf_fields::kTimestampSize, [](std::uint8_t b) { return b == 0; }))
    return "not specified (all zero)";
  // The year is a signed 16-bit little-endian number, so D0 07 is 2000 and a year below zero stays
  // negative. The cast must come before formatting, or such a year would print as a large positive
  // one.
  const auto year = static_cast<std::int16_t>(raw::u16le(p + udf_fields::kTimestampYear));
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, p[4], p[5], p[6], p[7], p[8]);
}

// Works in two stages. The first switch hands over to helpers that check the bounds themselves;
// the kinds left for the second switch need one whole number, which is read once in between.
std::string value_text(ByteView s, std::uint32_t offset, std::uint32_t length, Show show, bool big_endian) {
  switch (show) {
    case Show::Bytes: return ecma_bytes_text(s, offset, length);
    case Show::Chars: return ecma_chars_text(s, offset, length);
    case Show::BothByte:
    case Show::BothByteBytes:
    case Show::BothByteBlocks:
    case Show::BothByteLsn: {
      const std::string_view unit = show == Show::BothByteBytes    ? " B"
                                    : show == Show::BothByteBlocks ? " logical blocks"
                                                                   : "";
      // A length of 8 means two 32-bit copies of the number; any other length is taken as two
      // 16-bit copies.
      std::string text = length == 8 ? both_byte_32_text(s, offset, unit) : both_byte_16_text(s, offset, unit);
      // The helper returns an empty text when the field is cut off, and the prefix is then left
      // out so that no bare "LSN" appears.
      return show == Show::BothByteLsn && !text.empty() ? "LSN " + text : text;
    }
    case Show::DateTime17: return iso_datetime_17_text(s, offset);
    case Show::Date7: return iso_date_7_text(s, offset);
    case Show::Timestamp: return udf_timestamp_text(s, offset);
    default: break;
  }
  // A field that is cut off or has an unusual length, such as 3, cannot be read as a number and is
  // shown as bytes.
  if (!is_number_length(length) || !inside_sector(s, offset, length)) return ecma_bytes_text(s, offset, length);
  // LsnMsbFirst is big-endian by definition, whatever byte order the caller asks for.
  const std::uint64_t v = number(s, offset, length, big_endian || show == Show::LsnMsbFirst);
  switch (show) {
    case Show::ByteCount: return fmt::format("{} B", v);
    case Show::Blocks: return fmt::format("{} blocks", v);
    case Show::Sectors: return fmt::format("{} sect", v);
    case Show::Lsn:
    case Show::LsnMsbFirst: return fmt::format("LSN {}", v);
    // Pads to two digits per byte: a 2-byte value of 31 is shown as 0x001F.
    case Show::Hex: return fmt::format("0x{:0{}X}", v, 2 * length);
    case Show::DescriptorType:
      return v == 1     ? std::string("1 (primary volume descriptor)")
             : v == 255 ? std::string("255 (volume descriptor set terminator)")
                        : fmt::format("{}", v);
    case Show::TagIdentifier: {
      const auto name = udf_tag_name(static_cast<std::uint16_t>(v));
      return name ? fmt::format("{} ({})", v, name->name) : fmt::format("{}", v);
    }
    case Show::FileType:
      return v == 0                                ? std::string("0 (not specified)")
             : v == udf_fields::kFileTypeDirectory ? std::string("4 (directory)")
             : v == udf_fields::kFileTypeBytes     ? std::string("5 (byte sequence file)")
                                                   : fmt::format("{}", v);
    case Show::IntegrityType:
      return v == 0 ? std::string("0 (Open)") : v == 1 ? std::string("1 (Close)") : fmt::format("{}", v);
    default: return fmt::format("{}", v);
  }
}

// Member offsets count from the start of the group, so the group's own offset is added. Members go
// straight to ecma_row and are not expanded any further.
void group_rows(ByteView s, std::uint32_t offset, ecma::Table members, std::string_view prefix, FieldRows& rows) {
  for (const ecma::Field& m : members)
    rows.push_back(ecma_row(s, offset + m.offset, m.length, m, prefixed(prefix, m.name)));
}

}  // namespace

// Unlike bytes_value_text, this reports the declared length even if the sector ends early: 16
// bytes declared with 3 present show three hex pairs and "(16 B)". The first test also keeps the
// subtraction below it from wrapping.
std::string ecma_bytes_text(ByteView s, std::uint32_t offset, std::uint32_t length) {
  if (offset >= s.size()) return fmt::format("{} B past the sector end", length);
  const std::size_t n = length;
  const std::size_t present = std::min<std::size_t>(n, s.size() - offset);
  const ByteView bytes = s.subspan(offset, present);
  // "All zero" is claimed only when every declared byte is present, since nothing is known about
  // the others.
  if (present == n && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
    return fmt::format("all zero ({} B)", n);
  std::string text;
  for (std::size_t i = 0; i < std::min<std::size_t>(present, 8); ++i) {
    if (i > 0) text += ' ';
    text += fmt::format("{:02X}", bytes[i]);
  }
  if (n > 8) text = fmt::format("{}... ({} B)", text, n);
  return text;
}

// Bytes outside printable ASCII become dots, and then dots and spaces are cut from the end. Zero
// padding therefore disappears like space padding: 41 42 00 20 gives "AB". A real dot at the end
// is cut too. A field past the sector end gives a pair of empty quotes.
std::string ecma_chars_text(ByteView s, std::uint32_t offset, std::uint32_t length) {
  std::string text;
  if (offset < s.size()) {
    const std::size_t present = std::min<std::size_t>(length, s.size() - offset);
    text.reserve(present);
    for (std::uint8_t b : s.subspan(offset, present)) text += b >= 0x20 && b <= 0x7E ? char(b) : '.';
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  }
  return "\"" + text + "\"";
}

// The number is stored twice, little-endian first and then big-endian. 01 00 00 00 00 00 00 01
// gives "1"; if the copies differ, both are shown and the text says so. Fewer than 8 bytes left in
// the sector give an empty text.
std::string both_byte_32_text(ByteView s, std::uint32_t offset, std::string_view unit) {
  if (!inside_sector(s, offset, 8)) return {};
  const std::uint32_t l = raw::u32le(s.data() + offset);
  const std::uint32_t m = raw::u32be(s.data() + offset + 4);
  return l == m ? fmt::format("{}{}", l, unit) : fmt::format("{} / {}{} - the two byte orders DISAGREE", l, m, unit);
}

// The same with two 16-bit copies in 4 bytes: 00 08 08 00 gives 2048 from both halves.
std::string both_byte_16_text(ByteView s, std::uint32_t offset, std::string_view unit) {
  if (!inside_sector(s, offset, 4)) return {};
  const std::uint16_t l = raw::u16le(s.data() + offset);
  const std::uint16_t m = raw::u16be(s.data() + offset + 2);
  return l == m ? fmt::format("{}{}", l, unit) : fmt::format("{} / {}{} - the two byte orders DISAGREE", l, m, unit);
}

// Expects 16 ASCII digits and one binary byte. "1999123123595900" is shown as 1999-12-31 23:59:59;
// the last two digits and the binary byte are not printed.
std::string iso_datetime_17_text(ByteView s, std::uint32_t offset) {
  if (!inside_sector(s, offset, 17)) return {};
  const std::string_view d(reinterpret_cast<const char*>(s.data() + offset), 16);
  // The 17th byte is compared with the number 0 and not the character '0'. If it is nonzero, the
  // zero digits are printed as an ordinary date by the next test.
  if (d == "0000000000000000" && s[offset + 16] == 0) return "not specified (all zero digits)";
  if (std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fmt::format("{}-{}-{} {}:{}:{}", d.substr(0, 4), d.substr(4, 2), d.substr(6, 2), d.substr(8, 2),
                       d.substr(10, 2), d.substr(12, 2));
  return "not digits: " + ecma_bytes_text(s, offset, 17);
}

std::string iso_date_7_text(ByteView s, std::uint32_t offset) {
  if (!inside_sector(s, offset, 7)) return {};
  const std::uint8_t* p = s.data() + offset;
  if (std::all_of(p, p + 7, [](std::uint8_t b) { return b == 0; })) return "not specified (all zero)";
  // The year is stored as an offset from 1900, so 99 gives 1999. The seventh byte is not printed,
  // though it counts in the all-zero test above.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", 1900 + p[0], p[1], p[2], p[3], p[4], p[5]);
}

// Takes offset, length and name from the caller and just the display kind, type text and section
// from the field. That lets one table entry serve records that lie anywhere and parts whose length
// is known only from the data.
FieldRow ecma_row(ByteView s, std::uint32_t offset, std::uint32_t length, const ecma::Field& field,
                  std::string name, bool big_endian) {
  FieldRow row;
  row.name = std::move(name);
  row.value = value_text(s, offset, length, field.show, big_endian);
  row.type_text = field.type_text;
  row.section = field.section;
  row.offset = offset;
  row.length = length;
  return row;
}

void ecma_field_rows(ByteView s, std::uint32_t base, ecma::Table table, std::string_view prefix, FieldRows& rows,
                     bool big_endian) {
  for (const ecma::Field& f : table) {
    // An entry without a fixed length gives no row here. A caller that reads the length from the
    // record adds the row itself through ecma_row.
    if (f.length == 0) continue;
    const std::uint32_t at = base + f.offset;
    switch (f.show) {
      // The tag's members are added without a prefix, even when the table has one. The byte order
      // argument reaches the plain fields in the default case but not the group kinds.
      case Show::Tag: group_rows(s, at, udf_fields::kTag, "", rows); break;
      case Show::Charspec: udf_charspec_rows(s, at, prefixed(prefix, f.name), rows); break;
      case Show::Regid: udf_regid_rows(s, at, prefixed(prefix, f.name), rows); break;
      case Show::ExtentAd: udf_extent_ad_rows(s, at, prefixed(prefix, f.name), rows); break;
      case Show::LongAd: udf_long_ad_rows(s, at, prefixed(prefix, f.name), rows); break;
      default: rows.push_back(ecma_row(s, at, f.length, f, prefixed(prefix, f.name), big_endian)); break;
    }
  }
}

void udf_tag_rows(ByteView s, FieldRows& rows) { group_rows(s, 0, udf_fields::kTag, "", rows); }

void udf_timestamp_row(ByteView s, std::uint32_t offset, std::string name, FieldRows& rows) {
  // The zero offset and the empty name are placeholders, as ecma_row takes both as arguments of
  // its own.
  constexpr ecma::Field kTimestamp{0, udf_fields::kTimestampSize, "", udf_fields::kTimestampType,
                                   udf_fields::kTimestampSection, Show::Timestamp};
  rows.push_back(ecma_row(s, offset, udf_fields::kTimestampSize, kTimestamp, std::move(name)));
}

// This and the three functions after it differ just in the member table; each lets a describer add
// one group at an offset of its choice.
void udf_charspec_rows(ByteView s, std::uint32_t offset, std::string_view prefix, FieldRows& rows) {
  group_rows(s, offset, udf_fields::kCharspec, prefix, rows);
}
void udf_regid_rows(ByteView s, std::uint32_t offset, std::string_view prefix, FieldRows& rows) {
  group_rows(s, offset, udf_fields::kRegid, prefix, rows);
}
void udf_extent_ad_rows(ByteView s, std::uint32_t offset, std::string_view prefix, FieldRows& rows) {
  group_rows(s, offset, udf_fields::kExtentAd, prefix, rows);
}
void udf_long_ad_rows(ByteView s, std::uint32_t offset, std::string_view prefix, FieldRows& rows) {
  group_rows(s, offset, udf_fields::kLongAd, prefix, rows);
}

}  // namespace sacd::disc_doc

// The row and block model of the disc-doc report: every structure the report
// describes, SACD or file system, becomes one block, an ordered list of field
// rows that together name every byte of it.
//
// A describer pushes one `FieldRow` per field (values made by the value texts
// below, or by the describer itself), then closes the list with `finish_block`,
// which sorts the rows, marks a row that starts inside bytes already named as an
// alias and names every gap "(unclaimed)". Describers whose structure has a
// defined length shorter than the block call `close_block` after it, which turns
// the unclaimed bytes past that length into "(spec defines no content)".
//
// Everything here is total: bad or short input yields an empty or explanatory
// value text, never an error. Only `print_block` can fail (a failed write).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/layout/image_reader.h"
#include "sacd/structures/field_table.h"

namespace sacd::disc_doc {

class ReportSink;
struct ReportTexts;

// One group of bits of a flag byte or flag word, shown under its row. Bits are
// counted from the least significant bit of the field; a one-bit group has
// `high_bit == low_bit`.
struct BitField {
  std::string_view name;
  std::string_view section;
  std::uint32_t value = 0;  // the group's bits shifted down to bit 0
  std::uint8_t high_bit = 0;
  std::uint8_t low_bit = 0;
  bool operator==(const BitField&) const = default;
};

// One field of a block.
struct FieldRow {
  std::string name;            // as the standard writes it, with an index in brackets where it repeats
  std::string value;           // the value column
  std::vector<BitField> bits;  // empty for most rows
  std::string_view type_text;  // "Uint8", "Uint16 (0 or 5..)", "Time_Code"; empty for the closing rows
  std::string_view section;    // "§5.3.1.1"; empty for the closing rows (and then no mandatory mark)
  std::uint32_t offset = 0;    // from the first byte of the block
  std::uint32_t length = 0;
  bool alias = false;          // set by finish_block only
  bool operator==(const FieldRow&) const = default;
};

// A constant description of a fixed field; describers keep tables of them.
struct FieldSpec {
  std::string_view name;
  std::string_view type_text;
  std::string_view section;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  bool operator==(const FieldSpec&) const = default;
};

// The rows of one structure and its two counts.
struct FieldBlock {
  std::vector<FieldRow> rows;
  std::uint32_t not_parsed = 0;  // bytes no row names
  std::uint32_t reserved = 0;    // bytes past the content the standard defines
  bool operator==(const FieldBlock&) const = default;
};

// What the report prints for one block: its rows, its heading and the sectors
// it covers.
struct DescribedBlock {
  FieldBlock block;
  std::string title;
  std::uint64_t sectors = 0;
  bool operator==(const DescribedBlock&) const = default;
};

// Row names the closing steps give.
inline constexpr std::string_view kUnclaimed = "(unclaimed)";
inline constexpr std::string_view kNoContent = "(spec defines no content)";

// ---- value texts --------------------------------------------------------------

// The value column of a field, chosen by its type text: "Spec_Version..." as
// major.minor (minor in two digits); "Uint32", "Uint16", "Uint8" (with or without
// a value note after them) as big-endian decimals when the length fits; "FS_Code"
// as "4 (64 x 44100 Hz)" or "{} (reserved for future use)"; "Date" as
// YYYY-MM-DD or "not used (all zero)"; a one-byte flag byte (a name
// flag_bit_fields knows) as "0x" and two upper-case hex digits; anything else as
// bytes_value_text. A field not wholly inside `block` gives "" except in the
// last case, which handles a short range itself.
std::string field_value_text(ByteView block, std::uint32_t offset, std::uint32_t length, std::string_view type_text);

// The value column of raw bytes (the range cut at the end of `block`): ""
// when nothing is in range; "all zero (n B)"; the bytes between double quotes
// when all are 0x20..0x7E; else the first eight as upper-case hex pairs, with
// " ... (n B)" after them when there are more.
std::string bytes_value_text(ByteView block, std::uint32_t offset, std::uint32_t length);

// A row from a fixed field: the spec's texts, offset and length, its value by
// field_value_text over `sector`, no bits, alias false.
FieldRow row_from_spec(ByteView sector, const FieldSpec& spec);

// A 3-byte Time_Code row (type "Time_Code"): "m:ss:ff", or
// "$FF:$FF:$FF (no valid Time_Code)" for FF FF FF, or "(sector too short)"
// when the three bytes do not fit in `block`.
FieldRow time_code_row(ByteView block, std::uint32_t offset, std::string name, std::string_view section);

// The bit groups of the six SACD flag bytes, highest bits first: "Disc_Flags",
// "Area_Flags", "Area_Config", "Area_Flags_2", "Track_Pic_Presence",
// "Track_Txt_Sub_Presence" (matched whole and exactly). Any other name gives an
// empty list. field_value_text asks it whether a one-byte type is a flag byte.
std::vector<BitField> flag_bit_fields(std::string_view field_name, std::uint8_t byte);

// ---- fixed fields from the parsers' own tables ---------------------------------
//
// The structure parsers hold where every field stands (`MasterToc::fields()`,
// `AreaToc::fields()`, the track lists' `fields()`, see structures/field_table.h).
// A description takes offsets and lengths from there and adds only what the
// parser does not know: the type text and the section.

// The whole on-disc field `row` (one of `sacd::field_rows(table)`).
FieldSpec field_spec(const sacd::FieldRow& row, std::string_view type_text, std::string_view section);
// One entry of a table member: entry `index` of a per-track array (offset +
// index x width, one width long), or with index 0 a single member or a part of a
// field (Disc_Info_2's E_TOC_Address, Spec_Version's major byte).
FieldSpec field_spec(const sacd::FieldDescriptor& member, std::size_t index, std::string_view type_text,
                     std::string_view section);

// What a description adds to one on-disc field of a table.
struct FieldNote {
  std::string_view name;  // must equal the table's name of that field
  std::string_view type_text;
  std::string_view section;
};
// `field_rows(table)` zipped with `notes`, in table order: one spec per field.
// A note whose name differs from the table's field at its position, or a
// count that differs, is a programming error (std::logic_error).
std::vector<FieldSpec> field_specs(std::span<const sacd::FieldDescriptor> table, std::span<const FieldNote> notes);

// ---- closing a block --------------------------------------------------------------

// Sorts the rows by offset (a stable sort, non-alias rows first among equals),
// marks as alias every row that starts inside bytes already named (the named
// end does not move for it), names every gap and the rest up to `block_len`
// with an "(unclaimed)" row valued by bytes_value_text, and counts those bytes
// as not parsed. Reserved is 0.
FieldBlock finish_block(ByteView block, std::vector<FieldRow> rows, std::uint32_t block_len);

// Splits the "(unclaimed)" rows at the structure's defined length: bytes before
// it stay "(unclaimed)" (not parsed), bytes from it on become
// "(spec defines no content)" (reserved). A split row's two pieces keep the
// value text of the whole gap. Both counts are recomputed.
FieldBlock close_block(FieldBlock block, std::uint32_t defined_len);

// ---- reading and printing -----------------------------------------------------------

// The 2048 bytes of sector `lsn`, or nothing when the LSN is 2^53 or more or
// the sector cannot be read whole (the error is dropped).
std::optional<Bytes> read_raw_sector(const SectorSource& image, std::uint64_t lsn);

// Writes the block into the report: its header line, one line per row (then
// its bit lines), its footer. Returns the sink's first failed write, after which
// nothing more of the block is written.
std::optional<IoError> print_block(const DescribedBlock& block, std::uint64_t lsn, std::string_view indent,
                                   const ReportTexts& texts, ReportSink& sink);

}  // namespace sacd::disc_doc

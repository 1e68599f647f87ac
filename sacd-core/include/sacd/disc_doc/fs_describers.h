// The file-system sectors at the head of an image, field by field: ISO 9660
// (ECMA-119) volume descriptors, path tables and directory records, and UDF
// (ECMA-167) recognition, volume and file descriptors.
//
// `describe_fs_sector` is the one entry the report uses: it decides from the
// sector's own bytes what it holds (an ISO 9660 volume descriptor, a volume
// recognition sequence descriptor, a UDF descriptor whose tag checksum holds)
// and uses the sector map's label only to choose between the path-table and
// directory forms. The other functions are its parts; tests call them too.
//
// Every describer takes the sector's 2048 bytes, builds its rows from the
// field tables of fs/iso9660_fields.h and fs/udf_fields.h, closes them with
// finish_block over 2048 bytes and close_block at the structure's defined
// length, and never fails: counts and lengths taken from the sector are capped
// so that no row reaches past byte 2048 (but one: the padding byte of a path
// table record that ends on the sector's last byte, shown at offset 2048 as
// "1 B past the sector end"). Names, types, sections and values are English
// in both report languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/disc_doc/field_rows.h"
#include "sacd/fs/ecma_field.h"

namespace sacd::disc_doc {

using FieldRows = std::vector<FieldRow>;

inline constexpr std::uint32_t kFsSectorBytes = 2048;

// The block of a file-system sector, or nothing when the sector is not one of
// the described structures (or is shorter than 2048 bytes).
std::optional<FieldBlock> describe_fs_sector(ByteView sector, std::string_view label);

// ---- value texts shared by the ECMA-119 and ECMA-167 rows --------------------------

// "n B past the sector end" for a field that starts at or after the end;
// "all zero (n B)"; else the first eight bytes as upper-case hex pairs, with
// "... (n B)" after them when there are more.
std::string ecma_bytes_text(ByteView sector, std::uint32_t offset, std::uint32_t length);
// The bytes between double quotes, 0x20..0x7E kept and any other byte a full
// stop, trailing full stops and blanks cut.
std::string ecma_chars_text(ByteView sector, std::uint32_t offset, std::uint32_t length);
// A both-byte number (little-endian copy first): "{L}{unit}" when the copies
// agree, else "{L} / {M}{unit} - the two byte orders DISAGREE".
std::string both_byte_32_text(ByteView sector, std::uint32_t offset, std::string_view unit);
std::string both_byte_16_text(ByteView sector, std::uint32_t offset, std::string_view unit);
// ECMA-119 dates: the 17-byte volume date ("YYYY-MM-DD hh:mm:ss" from its
// digits, "not specified (all zero digits)", or "not digits: ..."), and the
// 7-byte recording date of a directory record.
std::string iso_datetime_17_text(ByteView sector, std::uint32_t offset);
std::string iso_date_7_text(ByteView sector, std::uint32_t offset);

// ---- rows from the field tables --------------------------------------------------------

// One row per line of `table` whose length is fixed, each at `base` + its
// offset and named `prefix` + "." + its name (its name alone with no prefix);
// a group line appends its group's rows. Numbers are little-endian, or
// big-endian with `big_endian` (a type M path table).
void ecma_field_rows(ByteView sector, std::uint32_t base, ecma::Table table, std::string_view prefix,
                     FieldRows& rows, bool big_endian = false);
// The row of one field at `offset` with `length` bytes (for the fields whose
// place or length the structure records).
FieldRow ecma_row(ByteView sector, std::uint32_t offset, std::uint32_t length, const ecma::Field& field,
                  std::string name, bool big_endian = false);

// ---- ISO 9660 ---------------------------------------------------------------------------

void iso_vd_header_rows(ByteView sector, FieldRows& rows);
FieldBlock describe_iso_pvd(ByteView sector);
FieldBlock describe_iso_terminator(ByteView sector);
// The records from `first` on (0 for a sector; a walk from 0 meets records
// only at even offsets).
FieldBlock describe_iso_path_table(ByteView sector, bool big_endian, std::uint32_t first = 0);
FieldBlock describe_iso_directory(ByteView sector);

// ---- UDF field groups ------------------------------------------------------------------

// The eight descriptor tag rows at offset 0, without prefix.
void udf_tag_rows(ByteView sector, FieldRows& rows);
void udf_timestamp_row(ByteView sector, std::uint32_t offset, std::string name, FieldRows& rows);
void udf_charspec_rows(ByteView sector, std::uint32_t offset, std::string_view prefix, FieldRows& rows);
void udf_regid_rows(ByteView sector, std::uint32_t offset, std::string_view prefix, FieldRows& rows);
void udf_extent_ad_rows(ByteView sector, std::uint32_t offset, std::string_view prefix, FieldRows& rows);
void udf_long_ad_rows(ByteView sector, std::uint32_t offset, std::string_view prefix, FieldRows& rows);

// ---- UDF volume structure --------------------------------------------------------------

FieldBlock describe_vrs_descriptor(ByteView sector);
FieldBlock describe_udf_pvd(ByteView sector);
FieldBlock describe_udf_avdp(ByteView sector);
FieldBlock describe_udf_vdp(ByteView sector);
FieldBlock describe_udf_iuvd(ByteView sector);
FieldBlock describe_udf_pd(ByteView sector);
FieldBlock describe_udf_lvd(ByteView sector);
FieldBlock describe_udf_usd(ByteView sector);
FieldBlock describe_udf_td(ByteView sector);
FieldBlock describe_udf_lvid(ByteView sector);

// ---- UDF file structure ----------------------------------------------------------------

FieldBlock describe_udf_fsd(ByteView sector);
FieldBlock describe_udf_fids(ByteView sector);
FieldBlock describe_udf_file_entry(ByteView sector);

}  // namespace sacd::disc_doc

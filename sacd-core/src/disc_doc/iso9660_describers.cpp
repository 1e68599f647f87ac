// The ISO 9660 structures of the head of an image: the Primary Volume
// Descriptor, the Volume Descriptor Set Terminator, a sector of a path table
// and a sector of a directory, each walked record by record.
#include <fmt/format.h>

#include "sacd/disc_doc/fs_describers.h"
#include "fs_describe_support.h"
#include "sacd/fs/iso9660_fields.h"

namespace sacd::disc_doc {
namespace {

namespace iso_f = iso9660_fields;

// The parts of a record whose place or length depends on the data. The walks below add their rows
// by hand and take name, type text and section from these entries.
constexpr ecma::Field kPtIdentifier = ecma::field(iso_f::kPathTableRecord, "Directory_Identifier");
constexpr ecma::Field kPtPadding = ecma::field(iso_f::kPathTableRecord, "Padding_Field");
constexpr ecma::Field kDrIdentifier = ecma::field(iso_f::kDirectoryRecord, "File_Identifier");
constexpr ecma::Field kDrPadding = ecma::field(iso_f::kDirectoryRecord, "Padding_Field");
constexpr ecma::Field kDrSystemUse = ecma::field(iso_f::kDirectoryRecord, "System_Use");

std::string record_name(std::string_view prefix, std::string_view field) { return fmt::format("{}.{}", prefix, field); }

}  // namespace

void iso_vd_header_rows(ByteView sector, FieldRows& rows) {
  ecma_field_rows(sector, 0, iso_f::kDescriptorHeader, "", rows);
}

FieldBlock describe_iso_pvd(ByteView sector) {
  FieldRows rows;
  iso_vd_header_rows(sector, rows);
  ecma_field_rows(sector, 0, iso_f::kPrimaryVolumeDescriptor, "", rows);
  // The content is declared to fill the sector, so bytes that no row claims count as not parsed
  // and never as reserved.
  return close_fs_sector(sector, std::move(rows), kFsSectorBytes);
}

FieldBlock describe_iso_terminator(ByteView sector) {
  FieldRows rows;
  iso_vd_header_rows(sector, rows);
  ecma_field_rows(sector, 0, iso_f::kSetTerminator, "", rows);
  return close_fs_sector(sector, std::move(rows), kFsSectorBytes);
}

// Walks the records from byte `first` and numbers them from 1 within this sector. The bytes are
// read up to kFsSectorBytes, so the caller must pass a full sector.
FieldBlock describe_iso_path_table(ByteView sector, bool big_endian, std::uint32_t first) {
  FieldRows rows;
  std::uint32_t c = first;
  for (unsigned n = 1; c + iso_f::kPathTableRecordFixed <= kFsSectorBytes; ++n) {
    const std::uint8_t len_di = sector[c];
    if (len_di == 0) break;
    const std::string prefix = fmt::format("PT[{}]", n);
    ecma_field_rows(sector, c, iso_f::kPathTableRecord, prefix, rows, big_endian);
    const std::uint32_t id = c + kPtIdentifier.offset;
    // The identifier runs past the sector: the fixed part keeps its rows, and c stays at the start
    // of this record.
    if (id + len_di > kFsSectorBytes) break;
    FieldRow identifier = ecma_row(sector, id, len_di, kPtIdentifier, record_name(prefix, kPtIdentifier.name));
    if (len_di == 1 && sector[id] == 0) identifier.value = "the root directory (#00, §8.6.2)";
    rows.push_back(std::move(identifier));
    // An identifier of odd length is followed by one padding byte: 3 bytes of name move c on by 4.
    const std::uint32_t padding = len_di % 2;
    if (padding != 0)
      rows.push_back(ecma_row(sector, id + len_di, 1, kPtPadding, record_name(prefix, kPtPadding.name)));
    c = id + len_di + padding;
  }
  // c is where the walk stopped, so unclaimed bytes from there on count as reserved.
  return close_fs_sector(sector, std::move(rows), c);
}

FieldBlock describe_iso_directory(ByteView sector) {
  FieldRows rows;
  std::uint32_t c = 0;
  for (unsigned n = 1; c + iso_f::kDirectoryRecordFixed <= kFsSectorBytes; ++n) {
    const std::uint8_t len_dr = sector[c];
    // A record needs room for its fixed part and at least one more byte, and must end inside the
    // sector. A length of zero, where the records stop, fails the first test; without it c would
    // never advance.
    if (len_dr < iso_f::kDirectoryRecordFixed + 1 || c + len_dr > kFsSectorBytes) break;
    const std::string prefix = fmt::format("DR[{}]", n);
    ecma_field_rows(sector, c, iso_f::kDirectoryRecord, prefix, rows);
    const std::uint8_t len_fi = sector[c + iso_f::record::kIdentifierLength];
    // Keeps the identifier inside its own record, and the length subtraction for System_Use below
    // from wrapping.
    if (len_dr < iso_f::kDirectoryRecordFixed + len_fi) break;
    const std::uint32_t id = c + kDrIdentifier.offset;
    if (len_fi != 0) {
      FieldRow identifier = ecma_row(sector, id, len_fi, kDrIdentifier, record_name(prefix, kDrIdentifier.name));
      if (len_fi == 1 && sector[id] == 0) identifier.value = "the directory itself (#00, §7.8.2.3)";
      if (len_fi == 1 && sector[id] == 1) identifier.value = "the parent directory (#01, §7.8.2.3)";
      rows.push_back(std::move(identifier));
    }
    std::uint32_t system_use = kDrIdentifier.offset + len_fi;
    // Here it is an even identifier length that brings a padding byte: 12 bytes of name get one,
    // 11 get none. system_use counts from the start of the record, so it can be compared with
    // len_dr.
    if (len_fi % 2 == 0 && system_use < len_dr) {
      rows.push_back(ecma_row(sector, c + system_use, 1, kDrPadding, record_name(prefix, kDrPadding.name)));
      ++system_use;
    }
    if (system_use < len_dr)
      rows.push_back(ecma_row(sector, c + system_use, len_dr - system_use, kDrSystemUse,
                              record_name(prefix, kDrSystemUse.name)));
    // Moves on by the record's own length, which also covers the System_Use bytes.
    c += len_dr;
  }
  return close_fs_sector(sector, std::move(rows), c);
}

}  // namespace sacd::disc_doc

// The field tables of the fixed-layout structures (Master_TOC_0, Area_TOC_0 and
// the track lists). Each structure's layout is written once, as a table in its
// source file: for every member, its byte offset and the on-disc field it
// belongs to. That table drives the structure's parse and emit, and the same
// rows, reachable through `MasterToc::fields()`, `AreaToc::fields()` and the
// track lists' `fields()`, let a reader of an image show the structure field by
// field with its offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/structures/image_read_error.h"

namespace sacd {

inline constexpr std::size_t SACD_SECTOR_BYTES = 2048;

// One 2048-byte sector, as an emit that cannot fail returns it.
using SectorBytes = std::array<std::uint8_t, SACD_SECTOR_BYTES>;

// One member of a structure (or its signature) and where it stands.
struct FieldDescriptor {
  std::size_t offset = 0;   // from the first byte of the structure
  std::size_t width = 0;    // bytes of one entry
  std::size_t count = 1;    // entries: 1, or the capacity of a per-track array (255)
  std::string_view name;    // the on-disc field: "Area_TOC_Length", "Disc_Info_2", "Reserved"
  std::string_view part;    // the part of `name` this member holds ("major", "E_TOC_Address"); empty when it
                            // holds the whole field
  std::string_view member;  // the member of the typed structure; empty for the signature
  bool operator==(const FieldDescriptor&) const = default;
};

// One on-disc field: a run of descriptors of the same name that each hold a part
// of it (Spec_Version's major and minor), or one descriptor that holds a whole
// field.
struct FieldRow {
  std::size_t offset = 0;
  std::size_t width = 0;  // of all entries together
  std::string_view name;
  bool operator==(const FieldRow&) const = default;
};

// The on-disc fields of a descriptor table, in offset order.
std::vector<FieldRow> field_rows(std::span<const FieldDescriptor> fields);

// Any structure's bytes as a buffer, for code that handles every structure
// alike: the fixed sectors, whose emit cannot fail, and the structures whose
// emit checks their parts first.
template <typename T>
std::expected<Bytes, ImageReadError> emit_bytes(const T& record) {
  if constexpr (std::is_same_v<decltype(record.emit()), SectorBytes>) {
    const SectorBytes s = record.emit();
    return Bytes(s.begin(), s.end());
  } else {
    return record.emit();
  }
}

}  // namespace sacd

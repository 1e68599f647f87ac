/*
 * Flattens field descriptors into rows, joining neighbouring parts of one name: Spec_Version major
 * at byte 8 and minor at byte 9 become one row at 8, 2 bytes wide.
 */
#include "sacd/structures/field_table.h"

namespace sacd {

std::vector<FieldRow> field_rows(std::span<const FieldDescriptor> fields) {
  std::vector<FieldRow> rows;
  const FieldDescriptor* previous = nullptr;
  for (const FieldDescriptor& f : fields) {
    const std::size_t width = f.width * f.count;
    if (previous && !f.part.empty() && !previous->part.empty() && f.name == previous->name)
      rows.back().width = f.offset + width - rows.back().offset;
    else
      rows.push_back(FieldRow{f.offset, width, f.name});
    previous = &f;
  }
  return rows;
}

}  // namespace sacd

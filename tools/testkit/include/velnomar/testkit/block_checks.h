// Checks of a described file-system block that the tests and the fuzz target
// share: its rows other than aliases lie end to end from byte 0 and cover the
// 2048-byte sector exactly, and its two counts agree with its closing rows.
// The one row allowed past the sector is the padding byte of a path table
// record that ends on the sector's last byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "sacd/disc_doc/field_rows.h"

namespace velnomar::testkit {

// Nothing when the block is sound, else what is wrong with it.
inline std::optional<std::string> fs_block_fault(const sacd::disc_doc::FieldBlock& block) {
  constexpr std::uint64_t kSector = 2048;
  std::uint64_t end = 0;
  std::uint64_t not_parsed = 0;
  std::uint64_t reserved = 0;
  for (const sacd::disc_doc::FieldRow& row : block.rows) {
    if (row.alias) return fmt::format("row {} at {} is an alias", row.name, row.offset);
    if (row.offset != end) return fmt::format("row {} starts at {}, the rows before it end at {}", row.name, row.offset, end);
    end = std::uint64_t(row.offset) + row.length;
    const bool past_end_padding = row.offset == kSector && row.length == 1 && row.name.starts_with("PT[") &&
                                  row.name.ends_with("].Padding_Field");
    if (end > kSector && !past_end_padding)
      return fmt::format("row {} at {} of {} bytes passes the sector end", row.name, row.offset, row.length);
    if (row.name == sacd::disc_doc::kUnclaimed) not_parsed += row.length;
    if (row.name == sacd::disc_doc::kNoContent) reserved += row.length;
  }
  if (end < kSector) return fmt::format("the rows end at {}, before the sector end", end);
  if (not_parsed != block.not_parsed || reserved != block.reserved)
    return fmt::format("counts {} / {} for rows of {} / {} bytes", block.not_parsed, block.reserved, not_parsed,
                       reserved);
  return std::nullopt;
}

}  // namespace velnomar::testkit

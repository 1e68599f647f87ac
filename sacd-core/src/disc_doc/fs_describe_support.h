// What the ISO 9660 and UDF describers share.
#pragma once

#include <cstdint>
#include <utility>

#include "sacd/disc_doc/fs_describers.h"

namespace sacd::disc_doc {

// A file-system descriptor's rows closed over the whole 2048-byte sector, its
// content ending at `defined`.
inline FieldBlock close_fs_sector(ByteView sector, FieldRows rows, std::uint32_t defined) {
  return close_block(finish_block(sector, std::move(rows), kFsSectorBytes), defined);
}

}  // namespace sacd::disc_doc

// Pieces the UDF tree walk and the UDF descriptor inspection share.
#pragma once

#include <string>
#include <vector>

#include "sacd/fs/udf.h"

namespace sacd::udf_walk {

FileEntryDetail detail_of(const FileEntry& fe, std::string path);

// The piece of a directory's data that holds `offset`, or null.
const DirectoryPiece* piece_at(const std::vector<DirectoryPiece>& pieces, std::uint64_t offset);

// The root ICB block after the FSD's root ICB checks.
std::expected<std::uint32_t, FsError> root_block(const UdfFsd& fsd);

// A directory's File Entry and data, after the nesting and visited checks and
// before its FIDs: the checks and order both walks share.
struct Directory {
  FileEntry fe;
  DirectoryData data;
};
std::expected<Directory, FsError> enter_directory(const ByteSource& source, std::uint32_t partition_start,
                                                  std::uint32_t block, std::set<std::uint32_t>& visited,
                                                  unsigned depth);
std::expected<void, FsError> read_data(const ByteSource& source, std::uint32_t partition_start,
                                       std::uint32_t block, Directory& dir, WalkTotals& totals);

// The FID at offset `o` of a directory's data, after the zero-length and
// Information Length checks, with the piece that holds its start; nothing at
// the end of the FIDs.
struct FidAt {
  Fid fid;
  const DirectoryPiece* piece = nullptr;
};
std::expected<std::optional<FidAt>, FsError> next_fid(const Directory& dir, std::uint64_t o);

// The partition information, the root ICB checks and the walk from the root.
std::expected<void, FsError> walk_tree(const ByteSource& source, UdfExtent main_vds,
                                       std::vector<InventoryFile>& inventory, std::vector<FileEntryDetail>& details);

}  // namespace sacd::udf_walk

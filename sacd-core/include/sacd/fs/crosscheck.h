// The bridge's two file systems checked against each other: an image that
// carries an ISO 9660 + UDF bridge must describe the same files, at the same
// places, in both directory trees. Only the disc build's self-check (and the
// developer tool that runs it on any image) uses this.
//
// Every refusal is an FsError `Unrecognised` with a fixed English text that
// quotes the file's key; the first finding ends the check.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "sacd/fs/byte_source.h"
#include "sacd/fs/fs_error.h"
#include "sacd/fs/iso9660.h"

namespace sacd {

// A file's path with a-z folded to A-Z and every other byte kept.
std::string normalise_fs_path(std::string_view path);

// Normalised path -> span, ordered by the key's bytes.
using FileMap = std::map<std::string, FileSpan>;

// Both trees of a recognised bridge, in the readers' order.
struct BridgeTrees {
  std::vector<InventoryFile> iso9660;
  std::vector<InventoryFile> udf;
};

// Reads the ISO 9660 Primary Volume Descriptor and tree, then the UDF anchor at
// sector 256 and the tree its Main Volume Descriptor Sequence leads to. An
// image with UDF and no ISO 9660 descriptor is refused before anything is read.
std::expected<BridgeTrees, FsError> read_bridge_trees(const ByteSource& source);

// The file map of one tree; `tree` ("ISO9660" or "UDF") names it in the
// refusal of two files that normalise alike. Files without extents are left out.
std::expected<FileMap, FsError> build_file_map(const std::vector<InventoryFile>& files, std::string_view tree);

// Both maps built, then every file checked to be in both trees with the same
// start, sector count and runs. Gives the ISO 9660 map's size.
std::expected<std::size_t, FsError> fs_crosscheck(const BridgeTrees& trees);

}  // namespace sacd

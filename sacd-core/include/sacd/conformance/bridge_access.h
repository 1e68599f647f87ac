// How the bridge rules reach the ISO 9660 + UDF bridge of an image: the three
// ways in (the bare image, a volume that carries a recognised file system, the
// file list of one side of the bridge), the lookups in a file list, and the
// small judgements several bridge rules share.
//
// Every entry point that takes a path opens the image read-only for the one
// call; the source it hands back owns the open file, which closes when the
// caller drops it. Nothing is kept from one call to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/conformance/rule.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/iso9660.h"
#include "sacd/fs/udf.h"

namespace sacd::conformance {

// ---- ways in -----------------------------------------------------------

// The image as a source, nothing when there is no image path, or the failure
// text ("cannot open the image to check the bridge file system: …").
std::expected<std::optional<ByteSource>, std::string> open_bridge_image(const std::optional<std::string>& image_path);

// The image as a source when it carries a recognised file system; otherwise the
// outcome the rule answers at once (NotApplicable or ReadError).
std::expected<ByteSource, RuleOutcome> open_bridge_volume(const std::optional<std::string>& image_path);

// What `load_bridge_inventory` found: nothing to judge, a file system whose
// descriptors or tree did not make the structure (Broken), an image whose
// bytes could not be read (Unreadable: its open, its recognition area, or any
// read on the way), or the files of the ISO 9660 or, without ISO 9660, the UDF side.
struct InventoryLoad {
  enum class Kind : std::uint8_t { NoFileSystem, Broken, Unreadable, Iso, Udf };
  Kind kind = Kind::NoFileSystem;
  std::string text;                  // Broken, Unreadable
  std::vector<InventoryFile> files;  // Iso, Udf
  bool operator==(const InventoryLoad&) const = default;
};

InventoryLoad load_bridge_inventory(const std::optional<std::string>& image_path);

// ---- file lists --------------------------------------------------------

// The first file whose path equals `path` with ASCII letters folded to lower case.
const InventoryFile* find_bridge_file(std::span<const InventoryFile> inventory, std::string_view path);

// A file laid out as one contiguous run of sectors.
struct DataExtent {
  std::uint32_t start_lsn = 0;
  std::uint64_t length = 0;  // bytes, all runs together
  bool operator==(const DataExtent&) const = default;
};

// Nothing for a file without runs, one whose runs do not follow each other
// sector by sector, or one whose sectors would run past LSN 2^32 - 1.
std::optional<DataExtent> file_data_extent(const InventoryFile& file);

struct ExtentCheck {
  enum class Kind : std::uint8_t { Match, Absent, Mismatch };
  Kind kind = Kind::Match;
  std::string text;  // Mismatch: the Fail text
  bool operator==(const ExtentCheck&) const = default;
};

// The file at `path` against the extent the disc's structures call for; the
// start is compared before the length.
ExtentCheck check_bridge_file_extent(std::span<const InventoryFile> inventory, std::string_view path,
                                     std::uint32_t start_lsn, std::uint64_t length);

// True when some file lies below `directory` (ASCII case folded); a directory
// without files counts as absent.
bool has_files_under(std::span<const InventoryFile> inventory, std::string_view directory);

struct TrackFile {
  std::size_t index = 0;    // into the inventory
  std::uint16_t number = 0; // the three digits, 0 to 999
  bool operator==(const TrackFile&) const = default;
};

// The next file from `position` on below `directory` (subdirectories included)
// named TRACKnnn.<extension>, ASCII case ignored.
std::optional<TrackFile> next_track_file(std::span<const InventoryFile> inventory, std::size_t position,
                                         std::string_view directory, std::string_view extension);

// ---- shared judgements -------------------------------------------------

// One Volume Descriptor Sequence ("MAIN" or "RESERVE"): every sector a volume
// descriptor until a pointer, a terminator or an unrecorded sector; at most 64
// sectors are judged. Pass or the Fail.
RuleOutcome vds_tag_walk(const ByteSource& source, std::uint32_t location, std::uint32_t length,
                         std::string_view name);

// The item "{dir}: {left} before {right}" of the first two neighbouring records
// whose identifiers are out of ISO 9660 order, or nothing.
std::optional<std::string> first_record_out_of_order(std::string_view directory, std::span<const Bytes> identifiers);

// The item of a File Entry whose pieces do not add up to its Information
// Length, or nothing.
std::optional<std::string> check_fe_pieces(const FileEntryDetail& record);

}  // namespace sacd::conformance

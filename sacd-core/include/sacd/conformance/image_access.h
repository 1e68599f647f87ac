// How the conformance rules reach the image: the region walk over the typed
// disc, the sector and byte readers of the image file with their error texts,
// and the scans several rule families share.
//
// The readers that take a path open the image read-only for the one call and
// close it before they return; no bytes are kept from one call to the next.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/audio/sector.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/conformance/rule.h"
#include "sacd/layout/layout.h"

namespace sacd::conformance {

inline constexpr std::uint64_t MAX_SECTOR_LSN = (std::uint64_t{1} << 53) - 1;
inline constexpr std::uint64_t MAX_LIST_REGION_BYTES = 0x400000;

// The name of an I/O failure's kind: "NotFound", "PermissionDenied",
// "UnexpectedEof" for a short read, … "Other".
std::string_view io_kind_name(const IoError& e);

// ---- region walk -------------------------------------------------------

// The region that starts exactly at byte lsn × 2048 of the list, or null.
const Region* region_at(std::span<const Region> regions, std::uint64_t lsn);
// The MasterToc at LSN 510 of the master regions, or null.
const MasterToc* master_toc_of(const TypedDisc& disc);
// The first AreaToc of an area's TOC-1 block, or null.
const AreaToc* area_toc_of(const DiscArea& area);
// Byte `i` of a Text_Channels block, or nothing past its end.
std::optional<std::uint8_t> block_byte(ByteView block, std::size_t i);
// The MasterText of `channel` (first copy) when the Master TOC at LSN 510
// declares it, else null.
const region::MasterText* master_text_of_channel(std::span<const Region> master_regions, std::uint8_t channel);
// LSN of the member `index` of an area's TOC-1 block, counted back from the
// Track Area's offset; nothing when it cannot be located.
std::optional<std::uint64_t> toc1_member_lsn(const DiscArea& area, std::size_t index);

// ---- image readers -----------------------------------------------------

struct SectorRead {
  enum class Kind : std::uint8_t { NoImage, Sector, Failed };
  Kind kind = Kind::NoImage;
  Bytes sector;       // 2048 bytes for Sector
  std::string error;  // for Failed
};

SectorRead read_image_sectors(const std::optional<std::string>& image_path, std::uint64_t lsn);
// The same from an image the caller holds open.
SectorRead read_open_image_sector(const File& image, std::uint64_t lsn);
// The sectors in the order asked; NotApplicable without a path, ReadError with
// the first failure's text.
std::expected<std::vector<Bytes>, RuleOutcome> read_image_sector_list(const std::optional<std::string>& image_path,
                                                                      std::span<const std::uint64_t> lsns);
std::expected<Bytes, IoError> read_file_bytes_at(const File& image, std::uint64_t offset, std::uint64_t len);
std::expected<Bytes, std::string> read_area_list_bytes(const File& image, std::uint64_t offset, std::uint64_t len);

// Nothing, the bytes, or an error text.
using RegionBytes = std::optional<std::expected<Bytes, std::string>>;
// The list data whose region starts at sector n ≥ 1 of the list (kind 12).
RegionBytes read_list_data_at(const std::optional<std::string>& image_path, std::span<const Region> regions,
                              std::uint64_t n);
// The first Access_List region (kind 10) of the list.
RegionBytes read_access_list_data(const std::optional<std::string>& image_path, std::span<const Region> regions);

struct RegionExtent {
  std::uint64_t offset = 0;
  std::uint8_t kind = 0;
  std::uint64_t size = 0;
  bool operator==(const RegionExtent&) const = default;
};
std::optional<std::vector<RegionExtent>> area_region_extents(std::span<const Region> regions,
                                                             std::uint64_t first_offset);

struct OpaqueListRegion {
  bool in_image = false;
  std::uint64_t offset = 0;  // SourceSpans only
  std::uint64_t length = 0;
  std::uint8_t kind = 0;
  bool operator==(const OpaqueListRegion&) const = default;
};
std::optional<std::vector<OpaqueListRegion>> opaque_list_regions(std::span<const Region> regions);

struct TocTextItem {
  std::optional<Bytes> terminator;
  std::optional<Bytes> padding2;
  std::size_t channel = 0;
  std::size_t track = 0;
  std::uint64_t length = 0;
  std::uint8_t text_type = 0;
  std::uint8_t padding1 = 0;
  bool operator==(const TocTextItem&) const = default;
};
std::vector<TocTextItem> toc_text_items(const TrackText& text);

// ---- shared scans -------------------------------------------------------

enum class TrackListWhich : std::uint8_t { TrackList1, TrackList2 };
RuleOutcome check_track_list_signature(const CheckSubject& subject, TrackListWhich which, std::string_view signature);

enum class ListPtrWhich : std::uint8_t { IndexList, TrackWebLinkList };
RuleOutcome check_list_ptr_signature(const CheckSubject& subject, ListPtrWhich which);

struct PacketSummary {
  std::uint16_t length = 0;
  audio::DataType type = audio::DataType::Audio;
  bool frame_start = false;
  bool operator==(const PacketSummary&) const = default;
};
std::string packet_summary_text(std::span<const PacketSummary> packets);

struct PlainSectorLayout {
  std::uint16_t sd_length = 0;
  std::vector<std::uint16_t> audio_lengths;
  std::uint8_t frame_infos = 0;
  std::optional<std::size_t> frame_start_packet;  // which Audio packet starts the frame
};
RuleOutcome scan_plain_dsd_sectors(const CheckSubject& subject, std::uint8_t frame_format,
                                   std::span<const PlainSectorLayout> layouts);

struct ScannedFrameInfo {
  std::uint64_t lsn = 0;
  audio::FrameInfo info;
};
struct FrameInfoScan {
  std::vector<ScannedFrameInfo> frames;
  std::optional<audio::AudioSectorError> parse_error;  // the first sector that did not parse
  std::uint64_t error_lsn = 0;
};
std::optional<std::expected<FrameInfoScan, RuleOutcome>> scan_frame_infos(const std::optional<std::string>& image_path,
                                                                          std::uint64_t offset, std::uint64_t len,
                                                                          std::uint8_t frame_format);

struct TrackStartRecord {
  std::size_t track = 0;  // from 1
  std::uint32_t start_address = 0;
  audio::TimeCode start_time_code;
  std::optional<std::vector<audio::TimeCode>> sector_time_codes;
};
std::optional<std::expected<std::vector<TrackStartRecord>, RuleOutcome>> scan_track_start_sectors(
    const std::optional<std::string>& image_path, std::span<const Region> toc1_regions);

// A 4-byte identifier as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string identifier_text(ByteView id);

// ---- shared rule helpers -----------------------------------------------

// The common conclusion of a rule that walks several items.
RuleOutcome conclude(bool unjudged, bool examined, std::string_view reason, bool empty_walk_passes = false);

// The first non-zero byte of a sector, or nothing when it is all zero.
std::optional<std::size_t> first_nonzero(ByteView bytes);

}  // namespace sacd::conformance

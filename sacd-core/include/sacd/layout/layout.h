// The region layout of a disc image: an ordered list of regions of whole
// 2048-byte sectors that covers the image from LSN 0 without gaps. A region
// carries no address of its own; its LSN is the sum of the sector counts of the
// regions before it.
//
// Two forms: `TypedDisc` groups the regions as the disc is organised (master
// regions, per area the TOC-1 block, the audio, the regions after the audio and
// the TOC-2 block, then an optional tail); `DiscLayout` is the same regions
// flattened into one list in LSN order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sacd/structures/area_toc.h"
#include "sacd/base/bytes.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"

namespace sacd {

// What the sectors of a raw region hold. The values and their order matter:
// 7..11 are the list structures of an Area TOC block, and 14 and 15 end an
// area's post-audio run. The value 3 is not used.
enum class SpanKind : std::uint8_t {
  FileSystemArea = 0,   // LSN 0..509, before the Master TOC
  MasterTocCopy = 1,    // one Master TOC copy (LSN 510, 520, 530)
  MasterTextCopy = 2,   // one Master_Text sector
  ManufInfoCopy = 4,    // one Manuf_Info sector (LSN 519, 529, 539)
  MasterReserved = 5,   // LSN 540..543
  AreaTocSector = 6,    // an Area TOC sector (TOC-1 or TOC-2)
  TrackList1 = 7,       // "SACDTRL1"
  TrackList2 = 8,       // "SACDTRL2"
  IsrcGenreBlock = 9,   // the two "SACD_IGL" sectors
  AccessListBlock = 10, // the 32 "SACD_ACC" sectors
  TrackTextBlock = 11,  // the "SACDTTxt" sectors
  ListedAreaData = 12,  // covered by an Area TOC list pointer, content not recognised
  Unlisted = 13,        // gaps, padding, unrecognised content
  TrackArea = 14,       // the audio sectors of an area
  TailArea = 15,        // everything after the last area
  OpaqueImage = 16,     // a whole image that did not read as an SACD layout
};

std::string_view span_kind_name(SpanKind kind);

inline constexpr std::uint64_t SECTOR_BYTES_U64 = 2048;

namespace region {

// `len` bytes at byte `offset` of the layout's source file.
struct SourceSpan {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  SpanKind kind = SpanKind::Unlisted;
  bool operator==(const SourceSpan&) const = default;
};
// A structure that parsed, as it was read.
template <typename Record>
struct Parsed {
  Record record;
  bool operator==(const Parsed&) const = default;
};
using MasterToc = Parsed<sacd::MasterToc>;
using AreaToc = Parsed<sacd::AreaToc>;
using Trl1 = Parsed<sacd::Trl1>;
using Trl2 = Parsed<sacd::Trl2>;
using Igl = Parsed<sacd::IsrcGenreList>;
using TrackText = Parsed<sacd::TrackText>;
// `copy`: 0 primary (LSN 511..518), 1 Mirror1 (521..528), 2 Mirror2 (531..538);
// `channel`: the text channel 0..7, the sector's offset within its copy.
struct MasterText {
  sacd::MasterText record;
  std::uint8_t copy = 0;
  std::uint8_t channel = 0;
  bool operator==(const MasterText&) const = default;
};
// Bytes built in memory; a whole number of sectors.
struct Bytes {
  sacd::Bytes bytes;
  SpanKind kind = SpanKind::Unlisted;
  bool operator==(const Bytes&) const = default;
};
// A streamed tail: `bytes` (whole sectors), then `padding_len` bytes taken from
// byte `padding_offset` of the source file.
struct BytesWithPadding {
  sacd::Bytes bytes;
  std::uint64_t padding_offset = 0;
  std::uint64_t padding_len = 0;
  bool operator==(const BytesWithPadding&) const = default;
};

}  // namespace region

// The variant order is part of the model (index 0 SourceSpan … 9 BytesWithPadding).
using Region = std::variant<region::SourceSpan, region::MasterToc, region::MasterText, region::AreaToc, region::Trl1,
                            region::Trl2, region::Igl, region::TrackText, region::Bytes, region::BytesWithPadding>;

// "SourceSpan", "MasterToc", … "BytesWithPadding".
std::string_view region_variant_name(const Region& r);
// The size of a region in bytes (a typed region: what its record's emit writes;
// a TrackText: its block_len). Saturates instead of wrapping.
std::uint64_t region_size(const Region& r);
// Its size divided by 2048, rounded down.
std::uint64_t region_sectors(const Region& r);
// The raw kind of a SourceSpan or Bytes region; nothing for the other variants.
std::optional<SpanKind> raw_region_kind(const Region& r);
// An `AreaToc` region or a `SourceSpan` of kind `AreaTocSector`.
bool is_area_toc_region(const Region& r);
// A SourceSpan of the given kind.
bool is_source_span_of(const Region& r, SpanKind kind);

// One audio area of a typed disc.
struct DiscArea {
  std::vector<Region> toc_1_block;   // from the TOC-1 sector up to the audio
  region::SourceSpan audio;          // kind TrackArea
  std::vector<Region> post_audio;    // between the audio and the TOC-2 sector
  std::vector<Region> toc_2_block;   // from the TOC-2 sector on
  bool operator==(const DiscArea&) const = default;
};

struct TypedDisc {
  std::string source;                 // path of the layout's source file
  std::vector<Region> master_regions; // LSN 0 up to the first Area TOC
  std::vector<DiscArea> areas;        // LSN order, at most two
  std::optional<Region> tail_region;
  bool operator==(const TypedDisc&) const = default;
};

struct DiscLayout {
  std::string source;
  std::vector<Region> regions;  // LSN order
  bool operator==(const DiscLayout&) const = default;
};

// Flattens a typed disc: master regions, then per area its TOC-1 block, one
// TrackArea span for its audio, its post-audio regions and its TOC-2 block,
// then the tail.
DiscLayout compile_region_map(const TypedDisc& disc);

// The start LSN of every region, relative to the first region of the list.
std::vector<std::uint64_t> region_start_lsns(const std::vector<Region>& regions);

// The length in sectors of the Area TOC block that starts at `index`: that
// region plus the list structures (Trl1, Trl2, Igl, TrackText, and raw regions
// of kinds TrackList1..TrackTextBlock) that follow it without a break.
std::uint64_t toc_block_sectors(const std::vector<Region>& regions, std::size_t index);

}  // namespace sacd

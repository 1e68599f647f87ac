// Turning one LSN of an SACD image into one described block: read the sector,
// recognise the structure by the 8 bytes it begins with, read as many sectors
// as that structure spans, hand them to its describer with what the describer
// needs to know of the rest of the disc (Master TOC and Area TOC in force), and
// give the block its title and sector count. When the sector cannot be read,
// carries no known signature outside the audio, or its describer refuses it,
// the answer is one finished report line instead.
//
// The region map of the image is compiled once per report (`RegionIndex`);
// every question about where an LSN lies is then a binary search, so a report
// over a long range of sectors stays linear.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/field_rows.h"
#include "sacd/disc_doc/report_texts.h"
#include "sacd/layout/image_reader.h"
#include "sacd/layout/layout.h"
#include "sacd/text/charset.h"

namespace sacd::disc_doc {

// Where a region starts and how many whole sectors it covers.
struct RegionExtent {
  std::uint64_t start = 0;
  std::uint64_t sectors = 0;
  bool operator==(const RegionExtent&) const = default;
};

// One (start, sectors) per region, in order: sectors = size / 2048, start = the
// sum of the sectors of the regions before it.
std::vector<RegionExtent> region_extents(const std::vector<Region>& regions);

// What the Area TOC in force at an LSN says.
struct AreaContext {
  std::uint8_t n_channels = 0;           // N_Text_Channels
  std::vector<CharacterSet> charsets;    // one per channel
  std::uint8_t n_tracks = 0;             // N_Tracks
};

// What the Master TOC at LSN 510 says of one text channel.
struct MasterTocContext {
  std::uint8_t channel_count = 1;        // N_Text_Channels (1 without a Master TOC at LSN 510)
  std::optional<CharacterSet> charset;   // of the channel asked for
};

// The region map of a typed disc with its extents, compiled once.
class RegionIndex {
 public:
  explicit RegionIndex(const TypedDisc& disc);

  const DiscLayout& layout() const { return layout_; }
  const std::vector<RegionExtent>& extents() const { return extents_; }

  // The sector count of the first region that starts exactly at `lsn`; nothing
  // when none does (a region that starts before it and covers it does not count).
  std::optional<std::uint64_t> region_sectors_at(std::uint64_t lsn) const;
  // When `lsn` lies in an area's audio (a TrackArea span) after a parsed Area
  // TOC: the Frame_Format of the last Area TOC before that span.
  std::optional<std::uint8_t> audio_area_at(std::uint64_t lsn) const;
  // The last parsed Area TOC among the regions that start at or before `lsn`.
  AreaContext area_context_at(std::uint64_t lsn) const;
  // The Master TOC region that starts exactly at LSN 510, if there is one.
  const sacd::MasterToc* master_toc() const;
  // The Master TOC at LSN 510 and channel `channel` of it.
  MasterTocContext master_toc_context(std::uint8_t channel) const;
  // The audio runs (first LSN, last LSN) of the map, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> audio_runs() const;

 private:
  DiscLayout layout_;
  std::vector<RegionExtent> extents_;
  std::vector<std::optional<std::size_t>> last_area_toc_;  // per region: the last AreaToc at or before it
  std::optional<std::size_t> master_toc_;                   // the region of the Master TOC at LSN 510
};

// The free forms, which compile the map for one question.
std::optional<std::uint64_t> region_sectors_at(const TypedDisc& disc, std::uint64_t lsn);
std::optional<std::uint8_t> audio_area_at(const TypedDisc& disc, std::uint64_t lsn);

// What describe_blocks works with for a whole report.
struct DispatchContext {
  const SectorSource& image;
  const RegionIndex& regions;
  const ReportTexts& texts;
  const DescriberTable& describers;
};

// The block at `lsn`, or its finished error line in the report language.
// `mt_index` is the text channel of a Master_Text sector there (0..7).
std::expected<DescribedBlock, std::string> describe_blocks(const DispatchContext& context, std::uint64_t lsn,
                                                           std::uint8_t mt_index);

}  // namespace sacd::disc_doc

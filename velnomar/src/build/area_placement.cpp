/*
 * Turns sector counts into disc positions with checked 64-bit sums and copies them to the Master
 * TOC. The length from area_toc_length goes into place_area, and the geometry that gives goes on
 * to set_master_area_values. That order is needed because the last step narrows the LSNs without a
 * test of its own. No state is kept between areas; the caller carries the end of one to the start
 * of the next.
 */
#include "area_placement.h"

#include <fmt/format.h>

#include <limits>

#include "structure_support.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {

namespace {

namespace be = build_error;

BuildResult<std::uint32_t> lsn32(std::uint64_t v, const char* what) {
  if (v > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(be::FormatLimitExceeded{what});
  return static_cast<std::uint32_t>(v);
}

}  // namespace

BuildResult<std::uint16_t> area_toc_length(std::uint64_t track_text_sectors, bool dst, std::uint64_t index_list_sectors,
                                           std::uint64_t weblink_list_sectors) {
  const auto total = project::area_toc_fits(track_text_sectors, dst ? 1 : 0, index_list_sectors, weblink_list_sectors);
  if (!total) return std::unexpected(be::FormatLimitExceeded{"Area_TOC_Length overflow"});
  if (*total > kMaxAreaTocSectors) {
    return std::unexpected(be::BlockBuild{
        fmt::format("Area TOC needs {} Sectors, exceeds the spec maximum {}", *total, kMaxAreaTocSectors),
        "Area_TOC_Length"});
  }
  // The cast loses nothing, since the total is at most 79 here.
  return static_cast<std::uint16_t>(*total);
}

BuildResult<AreaPlacement> place_area(std::uint64_t toc_1_start, std::uint16_t toc_length,
                                      std::uint64_t audio_sectors, bool multichannel) {
  AreaPlacement p;
  VN_TRY_ASSIGN(const std::uint64_t audio_start, checked_sum(toc_1_start, toc_length, "audio LSN overflow"));
  // Without this, an empty area would have a Track Area end before its start.
  if (audio_sectors == 0) return std::unexpected(be::BlockBuild{"encoded area has zero sectors", "audio area"});
  VN_TRY_ASSIGN(const std::uint64_t toc_2_start, checked_sum(audio_start, audio_sectors, "audio end LSN overflow"));
  // With TOC-1 at 544, a length of 40 and 10 000 audio sectors, the audio starts at 584, TOC-2 at
  // 10 584 and the next area at 10 624.
  VN_TRY_ASSIGN(p.next_toc_1_start, checked_sum(toc_2_start, toc_length, "next area TOC-1 LSN overflow"));
  VN_TRY(lsn32(toc_1_start, "area toc_1_start overflow"));
  VN_TRY(lsn32(toc_2_start, "area toc_2_start overflow"));
  VN_TRY_ASSIGN(p.track_area_start, lsn32(audio_start, "track_start overflow"));
  // The end is inclusive, 10 583 in the example above.
  VN_TRY_ASSIGN(p.track_area_end, lsn32(toc_2_start - 1, "track_end overflow"));
  p.geometry = AreaGeometry{.toc1_lsn = toc_1_start,
                            .toc2_lsn = toc_2_start,
                            .track_area_lsn = audio_start,
                            .track_area_sectors = audio_sectors,
                            .multichannel = multichannel};
  return p;
}

void set_master_area_values(sacd::MasterToc& toc, const AreaGeometry& geometry, std::uint16_t toc_length) {
  // place_area has checked that both LSNs fit 32 bits.
  const auto toc_1 = static_cast<std::uint32_t>(geometry.toc1_lsn);
  const auto toc_2 = static_cast<std::uint32_t>(geometry.toc2_lsn);
  if (geometry.multichannel) {
    toc.area_2_toc_1_start = toc_1;
    toc.area_2_toc_2_start = toc_2;
    toc.area_2_toc_size = toc_length;
  } else {
    toc.area_1_toc_1_start = toc_1;
    toc.area_1_toc_2_start = toc_2;
    toc.area_1_toc_size = toc_length;
  }
}

}  // namespace velnomar::build

// The disc layout after the areas are placed: the disc end, the bridge file
// system around the SACD content, the master regions, and the region map that
// assembly writes, checked before anything is written.
#include "disc_layout.h"

#include <cstring>

#include <fmt/format.h>

#include "sacd/layout/layout_validation.h"
#include "structure_support.h"

namespace velnomar::build {

namespace {

using sacd::Region;
using sacd::SpanKind;

// Ties three things together: the refusal of too many texts, the padding with empty slots, and the
// number of text regions in each copy of the master area.
constexpr std::size_t kMasterTextSlots = 8;

// One zeroed sector with the signature at its first byte and no terminator counted. The copy has
// no bound of its own, so a signature must not be longer than a sector.
sacd::Bytes signed_sector(std::string_view signature) {
  sacd::Bytes b(kDiscSectorBytes, 0);
  std::memcpy(b.data(), signature.data(), signature.size());
  return b;
}

// Without a file system: LSN 0..509 are zeros and nothing follows the last area.
struct BridgeParts {
  sacd::Bytes premaster;
  std::optional<Region> tail;
};

// Gives what lies before and after the SACD content. The same index reads an area's geometry and
// its encoded tracks, so both lists must have equal length, which lay_out_disc checks before it
// calls this.
BuildResult<BridgeParts> bridge_parts(const BuildWork& work, std::uint64_t disc_end) {
  if (!work.project.file_system) return BridgeParts{sacd::Bytes(kPreMasterSectors * kDiscSectorBytes, 0), std::nullopt};
  std::vector<AreaGeometry> geometries;
  std::vector<std::vector<TrackPlacement>> tracks;
  for (std::size_t i = 0; i < work.areas.size(); ++i) {
    geometries.push_back(work.areas[i].geometry);
    std::vector<TrackPlacement> list;
    for (const auto& t : work.encoded[i].audio.layout.tracks) list.push_back({t.start_sector, t.length_sectors});
    tracks.push_back(std::move(list));
  }
  // The bridge needs the disc end as well as the areas, so the end must be computed first. Its
  // head becomes the premaster region and its tail the region after the last area.
  VN_TRY_ASSIGN(BridgeImage bridge, build_disc_bridge(work.project, tracks, geometries, disc_end));
  return BridgeParts{std::move(bridge.head), Region{sacd::region::Bytes{std::move(bridge.tail), SpanKind::TailArea}}};
}

}  // namespace

// TOC-2 is taken to be as long as the space from TOC-1 to the track area. With TOC-1 at 544, the
// track area at 560 and TOC-2 at 10000, the end is 10000 + 16 = 10016.
BuildResult<std::uint64_t> disc_end_lsn(const AreaGeometry& last) {
  std::uint64_t end = 0;
  // The order test must come first: the LSNs are subtracted in the second half, and a track area
  // before its TOC-1 would wrap to a huge length.
  if (last.track_area_lsn < last.toc1_lsn ||
      __builtin_add_overflow(last.toc2_lsn, last.track_area_lsn - last.toc1_lsn, &end)) {
    return format_limit("disc end LSN overflow");
  }
  return end;
}

// Regions are appended in disc order. Each copy takes 1 + 8 + 1 = 10 sectors, so three copies
// after the 510 premaster sectors end at 540, and the four reserved ones end at 544.
BuildResult<std::vector<Region>> build_master_regions(const sacd::MasterToc& toc,
                                                      std::span<const sacd::MasterText> texts, sacd::Bytes premaster) {
  if (texts.size() > kMasterTextSlots) {
    return std::unexpected(BuildError(build_error::BlockBuild{
        fmt::format("{} Master_Text sectors for {} slots", texts.size(), kMasterTextSlots), "build_master_regions"}));
  }
  // A slot without a text channel holds "SACDText" and zeros, kept byte for byte.
  std::vector<sacd::MasterText> slots(texts.begin(), texts.end());
  // Empty slots are parsed with the TOC's own channel count and their slot number, as the texts
  // that were passed in stay in front. With two texts, slots 2 to 7 are made here.
  for (std::size_t slot = texts.size(); slot < kMasterTextSlots; ++slot) {
    auto empty = sacd::MasterText::parse(signed_sector("SACDText"), toc.n_text_channels(),
                                         static_cast<std::uint8_t>(slot));
    if (!empty) {
      return std::unexpected(
          BuildError(build_error::BlockBuild{empty.error().debug(), "MasterText::parse(magic-only)"}));
    }
    slots.push_back(std::move(*empty));
  }
  std::vector<Region> regions;
  // 2 + 3 * (2 + 8) = 32: the premaster and the reserved sectors, and for each copy a TOC, a
  // manufacturer sector and eight texts.
  regions.reserve(2 + 3 * (2 + kMasterTextSlots));
  regions.push_back(sacd::region::Bytes{std::move(premaster), SpanKind::FileSystemArea});
  for (std::uint8_t copy = 0; copy < 3; ++copy) {
    regions.push_back(sacd::region::MasterToc{toc});
    for (std::uint8_t slot = 0; slot < kMasterTextSlots; ++slot) {
      regions.push_back(sacd::region::MasterText{slots[slot], copy, slot});
    }
    regions.push_back(sacd::region::Bytes{signed_sector("SACD_Man"), SpanKind::ManufInfoCopy});
  }
  regions.push_back(sacd::region::Bytes{sacd::Bytes(4 * kDiscSectorBytes, 0), SpanKind::MasterReserved});
  return regions;
}

// The push order is the order on disc, so moving a line moves the data. An absent optional part
// adds no region, and the parts after it close up. The parts are copied, so the area stays usable.
std::vector<Region> area_toc_block(const AreaStructures& area) {
  std::vector<Region> block{sacd::region::AreaToc{area.toc}, sacd::region::Trl1{area.trl1},
                            sacd::region::Trl2{area.trl2}, sacd::region::Igl{area.igl}};
  if (area.access_list) block.push_back(sacd::region::Bytes{*area.access_list, SpanKind::AccessListBlock});
  if (area.track_text) block.push_back(sacd::region::TrackText{*area.track_text});
  if (area.index_list) block.push_back(sacd::region::Bytes{*area.index_list, SpanKind::ListedAreaData});
  if (area.weblink_list) block.push_back(sacd::region::Bytes{*area.weblink_list, SpanKind::ListedAreaData});
  return block;
}

// Works on local values and stores the layout only at the end, so a refusal at any step leaves the
// work's layout as it was.
BuildResult<void> lay_out_disc(BuildWork& work) {
  if (work.areas.empty() || work.encoded.empty()) return std::unexpected(BuildError(build_error::NoAudioArea{}));
  // The loops below and in bridge_parts pair areas and encoded audio by index, so a mismatch is
  // refused before either list is read.
  if (work.areas.size() != work.encoded.size()) {
    return std::unexpected(BuildError(build_error::BlockBuild{
        fmt::format("{} project areas but {} encoded audio builds", work.areas.size(), work.encoded.size()),
        "build_disc"}));
  }
  // The end comes from the last entry, so the areas must stand in the order they have on the disc.
  VN_TRY_ASSIGN(const std::uint64_t disc_end, disc_end_lsn(work.areas.back().geometry));
  VN_TRY_ASSIGN(BridgeParts bridge, bridge_parts(work, disc_end));

  sacd::TypedDisc disc;
  // Every area's audio lies in the combined file, the first area's temp.
  disc.source = work.encoded.front().audio.path;
  VN_TRY_ASSIGN(disc.master_regions, build_master_regions(work.master_toc, work.master_texts,
                                                          std::move(bridge.premaster)));
  for (std::size_t i = 0; i < work.areas.size(); ++i) {
    const AreaStructures& area = work.areas[i];
    std::uint64_t audio_bytes = 0;
    // The sector count is turned into bytes with an overflow check, since a wrapped length would
    // make the span cover too little audio.
    if (__builtin_mul_overflow(area.geometry.track_area_sectors, kDiscSectorBytes, &audio_bytes)) {
      return format_limit("area audio byte length overflow");
    }
    sacd::DiscArea placed;
    placed.toc_1_block = area_toc_block(area);
    // The offset is the area's place inside the combined file named by disc.source, not a position
    // on the disc.
    placed.audio = sacd::region::SourceSpan{work.encoded[i].audio_offset, audio_bytes, SpanKind::TrackArea};
    // TOC-2 is a copy of the finished TOC-1 block, which matches the equal length that
    // disc_end_lsn counts on.
    placed.toc_2_block = placed.toc_1_block;
    disc.areas.push_back(std::move(placed));
  }
  disc.tail_region = std::move(bridge.tail);

  sacd::DiscLayout layout = sacd::compile_region_map(disc);
  // Any problem found stops the build here and goes into the error, so only a layout that passed
  // the check reaches the work.
  if (auto problems = sacd::validate_layout(layout.regions); !problems.empty()) {
    return std::unexpected(BuildError(build_error::LayoutCheckFailed{std::move(problems)}));
  }
  work.layout = std::move(layout);
  return {};
}

}  // namespace velnomar::build

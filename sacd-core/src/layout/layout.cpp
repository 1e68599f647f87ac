/*
 * Flattens a typed disc into one ordered list of regions and measures that list in bytes and
 * sectors. The typed parts of each area are joined in disc order, and a region's start sector is
 * then the running sum of the sectors before it, so order and sizes together fix the positions.
 * The size of a TOC block comes from walking forward over the list structures that follow its
 * first region. The functions share no state and pass everything through the region list.
 */
#include "sacd/layout/layout.h"

#include <limits>

#include "common/error.h"
#include "sacd/base/checked.h"

namespace sacd {
namespace {

// Relies on the numeric order of the SpanKind enumerators: a kind whose value falls between these
// two counts as a list, so inserting one there changes where TOC blocks end.
bool is_list_span_kind(SpanKind k) {
  const auto v = std::uint8_t(k);
  return v >= std::uint8_t(SpanKind::TrackList1) && v <= std::uint8_t(SpanKind::TrackTextBlock);
}

// A list structure of an Area TOC block: what may follow the Area TOC sector
// inside its block.
bool is_toc_list_structure(const Region& r) {
  // Parsed lists match by type and raw ones by their kind. The generic last handler turns away the
  // rest, so another AreaToc ends a block.
  return std::visit(common::overloaded{
                        [](const region::Trl1&) { return true; },
                        [](const region::Trl2&) { return true; },
                        [](const region::Igl&) { return true; },
                        [](const region::TrackText&) { return true; },
                        [](const region::SourceSpan& s) { return is_list_span_kind(s.kind); },
                        [](const region::Bytes& b) { return is_list_span_kind(b.kind); },
                        [](const auto&) { return false; },
                    },
                    r);
}

}  // namespace

std::string_view span_kind_name(SpanKind kind) {
  switch (kind) {
    case SpanKind::FileSystemArea: return "FileSystemArea";
    case SpanKind::MasterTocCopy: return "MasterTocCopy";
    case SpanKind::MasterTextCopy: return "MasterTextCopy";
    case SpanKind::ManufInfoCopy: return "ManufInfoCopy";
    case SpanKind::MasterReserved: return "MasterReserved";
    case SpanKind::AreaTocSector: return "AreaTocSector";
    case SpanKind::TrackList1: return "TrackList1";
    case SpanKind::TrackList2: return "TrackList2";
    case SpanKind::IsrcGenreBlock: return "IsrcGenreBlock";
    case SpanKind::AccessListBlock: return "AccessListBlock";
    case SpanKind::TrackTextBlock: return "TrackTextBlock";
    case SpanKind::ListedAreaData: return "ListedAreaData";
    case SpanKind::Unlisted: return "Unlisted";
    case SpanKind::TrackArea: return "TrackArea";
    case SpanKind::TailArea: return "TailArea";
    case SpanKind::OpaqueImage: return "OpaqueImage";
  }
  // Reached only by a value that matches no case, such as one cast from an integer.
  return "Unknown";
}

std::string_view region_variant_name(const Region& r) {
  // Indexed by the variant's index, so the names must follow the order of Region's alternatives;
  // the assertion checks their number only.
  static constexpr std::string_view names[] = {"SourceSpan", "MasterToc", "MasterText", "AreaToc", "Trl1",
                                               "Trl2",       "Igl",       "TrackText",  "Bytes",   "BytesWithPadding"};
  static_assert(std::variant_size_v<Region> == std::size(names));
  return names[r.index()];
}

// There is no generic handler here, so a new Region alternative needs its own size before this
// compiles. The casts give the handlers the single return type std::visit demands.
std::uint64_t region_size(const Region& r) {
  return std::visit(common::overloaded{
                        [](const region::SourceSpan& s) { return s.len; },
                        [](const region::MasterToc&) { return SECTOR_BYTES_U64; },
                        [](const region::MasterText&) { return SECTOR_BYTES_U64; },
                        [](const region::AreaToc&) { return SECTOR_BYTES_U64; },
                        [](const region::Trl1&) { return SECTOR_BYTES_U64; },
                        [](const region::Trl2&) { return SECTOR_BYTES_U64; },
                        [](const region::Igl&) { return 2 * SECTOR_BYTES_U64; },
                        [](const region::TrackText& t) { return std::uint64_t(t.record.block_len); },
                        [](const region::Bytes& b) { return std::uint64_t(b.bytes.size()); },
                        [](const region::BytesWithPadding& b) {
                          return saturating_add(std::uint64_t(b.bytes.size()), b.padding_len);
                        },
                    },
                    r);
}

// The division drops a partial sector: one and a half sectors count as 1, and less than one counts
// as 0.
std::uint64_t region_sectors(const Region& r) { return region_size(r) / SECTOR_BYTES_U64; }

std::optional<SpanKind> raw_region_kind(const Region& r) {
  if (auto* s = std::get_if<region::SourceSpan>(&r)) return s->kind;
  if (auto* b = std::get_if<region::Bytes>(&r)) return b->kind;
  return std::nullopt;
}

// An Area TOC left as a source span still counts, which keeps the numbering of TOC regions intact.
// A Bytes region does not, whatever its kind.
bool is_area_toc_region(const Region& r) {
  return std::holds_alternative<region::AreaToc>(r) || is_source_span_of(r, SpanKind::AreaTocSector);
}

bool is_source_span_of(const Region& r, SpanKind kind) {
  auto* s = std::get_if<region::SourceSpan>(&r);
  return s && s->kind == kind;
}

DiscLayout compile_region_map(const TypedDisc& disc) {
  std::size_t count = disc.master_regions.size() + (disc.tail_region ? 1 : 0);
  // The extra 1 is the audio span. With 5 master regions, no tail, and two areas of 3 + 1 + 3
  // block regions, the count is 5 + 2 * 8 = 21.
  for (const DiscArea& a : disc.areas) count += a.toc_1_block.size() + a.post_audio.size() + a.toc_2_block.size() + 1;

  DiscLayout out;
  out.regions.reserve(count);
  out.regions.insert(out.regions.end(), disc.master_regions.begin(), disc.master_regions.end());
  for (const DiscArea& a : disc.areas) {
    out.regions.insert(out.regions.end(), a.toc_1_block.begin(), a.toc_1_block.end());
    out.regions.emplace_back(region::SourceSpan{a.audio.offset, a.audio.len, a.audio.kind});
    out.regions.insert(out.regions.end(), a.post_audio.begin(), a.post_audio.end());
    out.regions.insert(out.regions.end(), a.toc_2_block.begin(), a.toc_2_block.end());
  }
  if (disc.tail_region) out.regions.push_back(*disc.tail_region);
  out.source = disc.source;
  return out;
}

// Regions of 510, 1 and 8 sectors start at 0, 510 and 511. A region of zero sectors shares its
// start with the next one.
std::vector<std::uint64_t> region_start_lsns(const std::vector<Region>& regions) {
  std::vector<std::uint64_t> starts;
  starts.reserve(regions.size());
  std::uint64_t lsn = 0;
  for (const Region& r : regions) {
    starts.push_back(lsn);
    lsn = saturating_add(lsn, region_sectors(r));
  }
  return starts;
}

// An AreaToc, Trl1, Trl2 and Igl followed by audio give 1 + 1 + 1 + 2 = 5. The region at the index
// is counted whatever its type.
std::uint64_t toc_block_sectors(const std::vector<Region>& regions, std::size_t index) {
  if (index >= regions.size()) return 0;
  std::uint64_t sectors = region_sectors(regions[index]);
  for (std::size_t i = index + 1; i < regions.size() && is_toc_list_structure(regions[i]); ++i)
    sectors = saturating_add(sectors, region_sectors(regions[i]));
  return sectors;
}

}  // namespace sacd

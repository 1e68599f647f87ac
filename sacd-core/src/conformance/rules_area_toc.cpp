// The area_toc and a_toc_header families: the shape of each area's Area TOC,
// its signature as the image holds it at the Master TOC's address, its header's
// Reserved bytes, Area_TOC_Length against what the TOC-1 block holds and
// against the maximum, and whether the members of both blocks follow one
// another without a gap.
#include "rules_area_toc.h"

#include <fmt/format.h>

#include <cstring>
#include <variant>

namespace sacd::conformance::rules {

namespace {

// A SourceSpan or Bytes region of padding or unrecognised sectors.
bool is_gap_region(const Region& r) { return raw_region_kind(r) == SpanKind::Unlisted; }

// The first gap region of `block` that is not part of its trailing run of
// gaps, as (sector offset of the gap from the block's start, its sectors).
std::optional<std::pair<std::uint64_t, std::uint64_t>> inner_gap(std::span<const Region> block) {
  // Gaps at the end of a block are allowed, so they are cut off before the search. An empty block,
  // or one made of gaps alone, leaves nothing to search and yields no gap.
  std::size_t trailing = block.size();
  while (trailing > 0 && is_gap_region(block[trailing - 1])) --trailing;
  std::uint64_t at = 0;
  // `at` is the sum of the sectors of the regions already passed. For regions of 1 sector, a gap
  // of 2, 1 sector and a gap of 3, the last is trimmed and the result is (1, 2). Later inner gaps
  // are not reported.
  for (std::size_t i = 0; i < trailing; ++i) {
    if (is_gap_region(block[i])) return std::pair{at, region_sectors(block[i])};
    at += region_sectors(block[i]);
  }
  return std::nullopt;
}

}  // namespace

// The pointer refers into the area's own block, so it holds only while the area lives and its
// block is unchanged.
const TrackText* track_text_of(const DiscArea& area) {
  for (const Region& r : area.toc_1_block)
    if (auto* t = std::get_if<region::TrackText>(&r)) return &t->record;
  return nullptr;
}

// The choice rests on the area's own multichannel flag and not on its position, so a multichannel
// area that comes first on the disc still gets the second area's address.
std::uint32_t toc_1_address(const MasterToc& m, const AreaToc& toc) {
  return toc.multichannel ? m.area_2_toc_1_start : m.area_1_toc_1_start;
}

RuleOutcome area_toc_structure_order(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    // Compares sizes alone; what the two fields contain plays no part.
    const std::size_t channels = toc.text_channels.size(), text = toc.area_text.size();
    if (channels != AreaToc::TEXT_CHANNELS_BYTES || text != AreaToc::AREA_TEXT_BYTES)
      return AreaStep::fail(fmt::format(
          "Area TOC sub-structure sizes are wrong (Text_Channels {} != 40 or Area_Text {} != 1904)", channels, text));
    return AreaStep::judged();
  });
}

RuleOutcome area_toc_signature(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  // Without a Master TOC there is no address to look at, so the rule does not apply.
  if (!m) return RuleOutcome::not_applicable();
  return walk_area_tocs(
      s,
      "an audio area's TOC start address is 0 in the Master TOC, so its sector could not be located and the "
      "signature could not be read",
      [&](const DiscArea&, const AreaToc& toc, std::size_t) {
        const std::uint32_t lsn = toc_1_address(*m, toc);
        // Address 0 is treated as no address. The area is marked unjudged before any read, so
        // sector 0 is never compared with the signature.
        if (lsn == 0) return AreaStep::unjudged();
        const SectorRead r = read_image_sectors(s.image_path, lsn);
        // A failed read ends the rule at once as a ReadError, whereas the absence of an image only
        // skips the area. A disc checked without an image thus ends as NotApplicable, provided no
        // area was unjudged.
        if (r.kind == SectorRead::Kind::Failed) return AreaStep::stop(RuleOutcome::read_error(r.error));
        if (r.kind == SectorRead::Kind::NoImage) return AreaStep::skipped();
        const std::string_view signature = toc.multichannel ? AreaToc::SIGNATURE_MC : AreaToc::SIGNATURE_2CH;
        if (std::memcmp(r.sector.data(), signature.data(), signature.size()) != 0)
          return AreaStep::fail(
              fmt::format("area TOC at LSN {} does not start with the \"{}\" signature", lsn, signature));
        return AreaStep::judged();
      });
}

RuleOutcome a_toc_header_reserved_zero(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    if (first_nonzero(toc.reserved_12)) return AreaStep::fail("A_TOC_0_Header Reserved bytes 12..16 are non-zero");
    return AreaStep::judged();
  });
}

RuleOutcome area_toc_length_meaning(const CheckSubject& s) {
  return walk_area_tocs(
      s,
      "an audio area's TOC did not parse, so its modelled structure could not be measured against the declared "
      "Area_TOC_Length",
      [](const DiscArea& area, const AreaToc& toc, std::size_t) {
        // Adds up the sizes of the TOC-1 regions, leaving out the Unlisted source spans, and
        // checks that the sum fits in the declared length. It is an upper bound only: a structure
        // shorter than Area_TOC_Length passes.
        std::uint64_t bytes = 0;
        for (const Region& r : area.toc_1_block) {
          if (is_source_span_of(r, SpanKind::Unlisted)) continue;
          const std::uint64_t size = region_size(r);
          // The sum stops at the largest 64-bit value, since wrapping round would make an
          // oversized structure look small.
          bytes = bytes > UINT64_MAX - size ? UINT64_MAX : bytes + size;
        }
        // Rounds up to whole sectors without adding to `bytes` first, which could overflow after
        // saturation. 4097 bytes make 2 + 1 = 3 sectors, which fails against a length of 2 and
        // passes against 3.
        const std::uint64_t sectors = bytes / 2048 + (bytes % 2048 != 0);
        if (sectors > toc.area_toc_length)
          return AreaStep::fail(fmt::format(
              "the modelled Area TOC structure spans {} sector(s) but Area_TOC_Length = {} - the structure overflows "
              "its declared length",
              sectors, toc.area_toc_length));
        return AreaStep::judged();
      });
}

RuleOutcome area_toc_length_within_max(const CheckSubject& s) {
  return walk_area_tocs(s, kAreaTocNotParsed, [](const DiscArea&, const AreaToc& toc, std::size_t) {
    // 79 is the largest length that passes. There is no lower bound here, so 0 passes too.
    if (toc.area_toc_length >= 80)
      return AreaStep::fail(fmt::format("Area_TOC_Length is {} Sector(s), above the maximum of {} for Area TOC-A",
                                        toc.area_toc_length, 79));
    return AreaStep::judged();
  });
}

RuleOutcome area_toc_fields_are_contiguous(const CheckSubject& s) {
  return walk_area_tocs(
      s,
      "an audio area's TOC did not parse, so whether its fields follow one another without a gap could not be "
      "established",
      [](const DiscArea& area, const AreaToc&, std::size_t a) {
        // Both entries name the span type explicitly so that they form the same pair type, which
        // the braced list needs. TOC-1 is examined first, and a gap there ends the rule before
        // TOC-2 is looked at. An empty block has no inner gap and passes.
        for (const auto& [label, block] : {std::pair{"TOC-1", std::span<const Region>(area.toc_1_block)},
                                           std::pair{"TOC-2", std::span<const Region>(area.toc_2_block)}}) {
          if (auto gap = inner_gap(block))
            return AreaStep::fail(fmt::format(
                "area {} {} has {} unaccounted Sector(s) at offset {} - the field after them starts later than the "
                "one before them ends, and the Area TOC's fields follow one another with no gap",
                a + 1, label, gap->second, gap->first));
        }
        return AreaStep::judged();
      });
}

}  // namespace sacd::conformance::rules

// The ISRC_and_Genre_List family: the "SACD_IGL" block of every Area TOC, one
// ISRC and one Genre_Code per track.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "rules_area_lists.h"
#include "sacd/base/checked.h"
#include "sacd/base/utf8.h"
#include "sacd/text/language.h"

namespace sacd::conformance::rules {

namespace {

// Judges the ISRC and genre records of a disc's audio areas and returns one outcome per rule. The
// content rules go through with_igl, which finds the parsed list and hands it to a small test: a
// returned outcome stops the walk, and an empty one lets it go on. The signature rule instead
// works out where the block lies and reads that sector from the image, while the presence rule
// looks at the area's records directly. Areas that could not be examined are recorded as unjudged,
// apart from failures.
constexpr std::string_view kReasonIgl =
    "an audio area's ISRC_and_Genre_List did not parse, so this rule could not be checked against it (the SACD "
    "standard requires one in every Area TOC)";

// The walk of rules 142-146: an area needs its Area TOC and its list.
template <typename Test>
RuleOutcome with_igl(const CheckSubject& s, Test&& test) {
  return walk_areas(s, kReasonIgl, false, [&](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
    const IsrcGenreList* igl = first_record<region::Igl>(area);
    // Either record missing leaves the area unjudged and not failed, so the test can rely on a
    // real list.
    if (!area_toc_of(area) || !igl) {
      m.unjudged = true;
      return std::nullopt;
    }
    if (auto stop = test(*igl)) return stop;
    m.judged = true;
    return std::nullopt;
  });
}

// The LSN of the block: the first Igl or ISRC_and_Genre_List span of the TOC-1
// block, counted from the block's first byte.
std::optional<std::uint64_t> igl_lsn(const DiscArea& area) {
  // The block is taken to end where the audio starts, so its first byte is the audio offset minus
  // the summed region sizes. With audio at byte 1114112 (LSN 544) and 20480 bytes of regions, the
  // block starts at LSN 534; if 10240 bytes precede the list, the result is LSN 539.
  std::uint64_t total = 0;
  for (const Region& r : area.toc_1_block) {
    auto next = checked_add(total, region_size(r), "");
    if (!next) return std::nullopt;
    total = *next;
  }
  // Both values are unsigned, so a block larger than the space before the audio would wrap round
  // in the subtraction below.
  if (total > area.audio.offset) return std::nullopt;
  std::uint64_t at = area.audio.offset - total;
  for (const Region& r : area.toc_1_block) {
    auto* span = std::get_if<region::SourceSpan>(&r);
    // The test comes before the region's own size is added, so the result is where the list starts
    // and not where it ends.
    if (std::holds_alternative<region::Igl>(r) || (span && span->kind == SpanKind::IsrcGenreBlock)) return at / 2048;
    auto next = checked_add(at, region_size(r), "");
    if (!next) return std::nullopt;
    at = *next;
  }
  return std::nullopt;
}

}  // namespace

RuleOutcome igl_signature(const CheckSubject& s) {
  const TypedDisc& disc = *s.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  bool unjudged = false, judged = false;
  for (const DiscArea& area : disc.areas) {
    // The block is located only when the list parsed; otherwise the area counts as unjudged.
    const std::optional<std::uint64_t> lsn = first_record<region::Igl>(area) ? igl_lsn(area) : std::nullopt;
    if (!lsn) {
      unjudged = true;
      continue;
    }
    SectorRead r = read_image_sectors(s.image_path, *lsn);
    if (r.kind == SectorRead::Kind::Failed) return RuleOutcome::read_error(r.error);
    // Without an image there is nothing to compare, and neither flag is set for this area.
    if (r.kind == SectorRead::Kind::NoImage) continue;
    // Exactly 8 bytes are compared, without the literal's terminating NUL.
    if (std::memcmp(r.sector.data(), "SACD_IGL", 8) != 0)
      return RuleOutcome::fail(
          fmt::format("SACD_IGL block at LSN {} does not start with the \"SACD_IGL\" signature", *lsn));
    judged = true;
  }
  return conclude(unjudged, judged,
                  "an audio area's ISRC_and_Genre_List did not parse, or its block could not be located inside the "
                  "area's TOC-1 block, so the signature could not be read");
}

RuleOutcome igl_always_present_two_sectors(const CheckSubject& s) {
  return walk_areas(s,
                    "an audio area's TOC did not parse, so whether it carries an ISRC_and_Genre_List could not be "
                    "established",
                    true, [](const DiscArea& area, AreaMarks& m) -> std::optional<RuleOutcome> {
                      // Without a parsed Area TOC a missing list proves nothing, so the area is
                      // unjudged; the failure needs a TOC that parsed but has no list.
                      if (!area_toc_of(area)) m.unjudged = true;
                      else if (!first_record<region::Igl>(area))
                        return RuleOutcome::fail(
                            "an Area TOC carries no ISRC_and_Genre_List, which must always be present");
                      return std::nullopt;
                    });
}

RuleOutcome igl_reserved_zero(const CheckSubject& s) {
  return with_igl(s, [](const IsrcGenreList& igl) -> std::optional<RuleOutcome> {
    // Both gaps share one message, so a failure does not tell which of the two held the non-zero
    // byte.
    if (first_nonzero(igl.reserved_after_isrcs) || first_nonzero(igl.reserved_after_genres))
      return RuleOutcome::fail(
          "SACD_IGL reserved region(s) (ISRC array end..3072, Genre array end..4096) are non-zero");
    return std::nullopt;
  });
}

RuleOutcome igl_isrc_unused_all_nul(const CheckSubject& s) {
  return with_igl(s, [](const IsrcGenreList& igl) -> std::optional<RuleOutcome> {
    for (std::size_t t = 0; t < igl.isrcs.size(); ++t) {
      const Isrc& i = igl.isrcs[t];
      // Only a mixture fails: 11 characters and one NUL is an error, while 12 NULs mean an unused
      // entry. An entry with no NUL passes here and is left to igl_isrc_iso3901.
      const bool any_zero = std::find(i.begin(), i.end(), 0) != i.end();
      const bool all_zero = std::all_of(i.begin(), i.end(), [](std::uint8_t b) { return b == 0; });
      if (any_zero && !all_zero)
        return RuleOutcome::fail(fmt::format(
            "ISRC[{}] has some but not all NUL bytes - an unused ISRC must be all 12 bytes NUL", t + 1));
    }
    return std::nullopt;
  });
}

RuleOutcome igl_isrc_iso3901(const CheckSubject& s) {
  return with_igl(s, [](const IsrcGenreList& igl) -> std::optional<RuleOutcome> {
    for (std::size_t t = 0; t < igl.isrcs.size(); ++t) {
      const Isrc& i = igl.isrcs[t];
      // An entry with a NUL is either unused or already the concern of igl_isrc_unused_all_nul, so
      // one entry is not reported by both rules.
      if (std::find(i.begin(), i.end(), 0) != i.end()) continue;
      const ByteView bytes(i.data(), i.size());
      const std::string text = utf8_lossy(bytes);
      // The text is a lossy conversion, so validity is tested on the raw bytes. The shape is
      // tested on the normalized form, but the message shows the text before normalization.
      if (!is_valid_utf8(bytes) || !is_isrc_shape(normalize_isrc(text)))
        return RuleOutcome::fail(fmt::format(
            "ISRC[{}] is \"{}\", which is not an ISO 3901 code (2 letters, then 3 letters or digits, then 7 digits)",
            t + 1, text));
    }
    return std::nullopt;
  });
}

RuleOutcome igl_genre_unused_zero(const CheckSubject& s) {
  return with_igl(s, [](const IsrcGenreList& igl) -> std::optional<RuleOutcome> {
    for (std::size_t t = 0; t < igl.genres.size(); ++t) {
      const GenreCode& g = igl.genres[t];
      // Table 0 marks an unused entry, so table 0 with index 5 fails. Entries with another table
      // number are passed over here, whatever their other fields hold.
      if (g.table == 0 && (g.index != 0 || g.reserved != 0))
        return RuleOutcome::fail(fmt::format(
            "Genre_Code[{}] has Genre_Table == 0 but its 4 bytes are not all zero - an unused Genre must be all-zero",
            t + 1));
    }
    return std::nullopt;
  });
}

RuleOutcome igl_genre_general_index_defined(const CheckSubject& s) {
  return with_igl(s, [](const IsrcGenreList& igl) -> std::optional<RuleOutcome> {
    for (std::size_t t = 0; t < igl.genres.size(); ++t) {
      const GenreCode& g = igl.genres[t];
      // The range applies to table 1 alone; index 29 passes and 30 fails, while codes of other
      // tables get no index check here.
      if (g.table == 1 && (g.index < 1 || g.index > 29))
        return RuleOutcome::fail(fmt::format(
            "Genre_Code[{}] is a General-table code with Genre_Index = {} (the General genre table defines 1..29; 0 "
            "and 30..65535 are Reserved)",
            t + 1, g.index));
    }
    return std::nullopt;
  });
}

}  // namespace sacd::conformance::rules

// The toc_mirror family (entries 108-111): every audio area carries its Area
// TOC twice, the TOC-1 block before the Track Area and the TOC-2 mirror after
// it. The rules compare the pair at four depths: that the mirror has an Area
// TOC at all, the parsed members and their order, the untyped list members as
// the image holds them, and every member byte for byte.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

#include "rules_area_toc.h"
#include "sacd/base/checked.h"

namespace sacd::conformance::rules {

namespace {

// The raw comparison holds both copies of a member in memory at once, so it does not read a member
// larger than this, 4,194,304 bytes.
constexpr std::uint64_t kMaxRawMember = 0x400000;

// Returns a pointer into the block, or null when no region has the type. Further regions of the
// same type are not seen, which is why the parsed comparison also checks kind_sequence.
template <typename T>
const T* first_region_of(std::span<const Region> block) {
  for (const Region& r : block)
    if (auto* t = std::get_if<T>(&r)) return t;
  return nullptr;
}

bool has_area_toc(std::span<const Region> block) { return first_region_of<region::AreaToc>(block) != nullptr; }

// The kind codes of a block's members in order, padding (kind 13) left out;
// nothing when the block holds a region with no kind of its own.
std::optional<std::vector<std::uint8_t>> kind_sequence(std::span<const Region> block) {
  std::vector<std::uint8_t> out;
  for (const Region& r : block) {
    if (std::holds_alternative<region::BytesWithPadding>(r)) return std::nullopt;
    // A region kept as raw bytes brings its own kind code. Padding is dropped, so two blocks that
    // differ only in their padding regions give the same sequence.
    if (auto kind = raw_region_kind(r)) {
      if (*kind != SpanKind::Unlisted) out.push_back(std::uint8_t(*kind));
      continue;
    }
    static constexpr std::array<std::uint8_t, 8> kTyped = {0, 1, 2, 6, 7, 8, 9, 11};  // by variant index
    // A typed region gets its code from its position in the variant: index 3 gives 6, the area
    // TOC, and index 4 gives 7. Indexes past the table are held to its last entry, 11. The table
    // must follow the order of the variant's alternatives, or members would be compared under
    // wrong codes.
    out.push_back(kTyped[std::min<std::size_t>(r.index(), kTyped.size() - 1)]);
  }
  return out;
}

// Both blocks hold the member or neither does, and when both do they are equal.
template <typename T>
bool same_member(std::span<const Region> one, std::span<const Region> two) {
  const T* a = first_region_of<T>(one);
  const T* b = first_region_of<T>(two);
  return (!a && !b) || (a && b && *a == *b);
}

template <typename T>
bool held_by_one(std::span<const Region> one, std::span<const Region> two) {
  // Comparing the two null tests for inequality is true exactly when one block has the member and
  // the other does not.
  return (first_region_of<T>(one) == nullptr) != (first_region_of<T>(two) == nullptr);
}

std::string_view opaque_member_name(std::uint8_t kind) {
  switch (kind) {
    case 7: return "Track_List_1 (SACDTRL1)";
    case 8: return "Track_List_2 (SACDTRL2)";
    case 9: return "IGL (ISRC/genre list)";
    case 10: return "Access_List";
    case 11: return "Track_Text";
    default: return "Index_List / Track_WebLink_List";
  }
}

// The names the byte-for-byte comparison gives the kinds of region.
std::string_view raw_member_name(std::uint8_t kind) {
  // The kind code is the index, so the order of the names is fixed: 6 is "area TOC" and 11 is
  // "SACDTTxt". Codes from 17 up have no entry and give "unknown".
  static constexpr std::array<std::string_view, 17> kNames = {
      "pre-master", "master TOC", "master text", "master text reserved", "SACD_Man", "master TOC mirror",
      "area TOC",   "SACDTRL1",   "SACDTRL2",    "SACD_IGL",             "SACD_ACC", "SACDTTxt",
      "area TOC list", "area TOC padding", "audio", "tail", "whole file"};
  return kind < kNames.size() ? kNames[kind] : "unknown";
}

std::optional<std::uint64_t> total_size(std::span<const Region> block) {
  std::uint64_t sum = 0;
  for (const Region& r : block) {
    // The sizes are added with an overflow check, since a wrapped sum would place a block at a
    // plausible but wrong offset.
    auto next = checked_add(sum, region_size(r), "");
    if (!next) return std::nullopt;
    sum = *next;
  }
  return sum;
}

// Where an area's TOC-1 and TOC-2 blocks start in the image, or nothing when
// the sizes do not add up.
std::optional<std::pair<std::uint64_t, std::uint64_t>> block_starts(const DiscArea& area) {
  const auto toc_1 = total_size(area.toc_1_block);
  // The TOC-1 block ends where the audio begins, so its start is found by going back its total
  // size. The comparison comes first because the unsigned subtraction at the end would wrap if the
  // block were larger than the space before the audio.
  if (!toc_1 || area.audio.offset < *toc_1) return std::nullopt;
  const auto post = total_size(area.post_audio);
  if (!post) return std::nullopt;
  auto after_audio = checked_add(area.audio.offset, area.audio.len, "");
  if (!after_audio) return std::nullopt;
  // The TOC-2 block follows the audio and the regions after it. With audio at 1000 and 5000 long,
  // a TOC-1 block of 300 and 200 after the audio, the blocks start at 700 and 6200.
  auto toc_2 = checked_add(*after_audio, *post, "");
  if (!toc_2) return std::nullopt;
  return std::pair{area.audio.offset - *toc_1, *toc_2};
}

}  // namespace

RuleOutcome toc_mirror_area_toc_2_mirror_readable(const CheckSubject& s) {
  return walk_area_tocs(
      s,
      "an audio area's Area TOC-1 did not parse, so whether it has a readable Area TOC-2 mirror could not be "
      "established",
      [](const DiscArea& area, const AreaToc&, std::size_t a) {
        // The walk deals with areas whose TOC-1 did not parse, using the message above, so only
        // the mirror is left to test. This is the one rule of the family that fails a missing
        // mirror; the other three leave the area unjudged.
        if (!has_area_toc(area.toc_2_block))
          return AreaStep::fail(fmt::format(
              "area {} has no readable Area TOC-2 mirror (the sector is blank or corrupt), so it cannot hold content "
              "equal to Area TOC-1",
              a + 1));
        return AreaStep::judged();
      });
}

RuleOutcome toc_mirror_area_toc_1_eq_2(const CheckSubject& s) {
  return walk_area_tocs(
      s,
      "an audio area's Area TOC pair could not be compared: its Area TOC-1 did not parse, or its Area TOC-2 mirror is "
      "missing or unreadable",
      [](const DiscArea& area, const AreaToc&, std::size_t a) {
        const std::span<const Region> one(area.toc_1_block), two(area.toc_2_block);
        if (!has_area_toc(two)) return AreaStep::unjudged();
        // A list that is typed in only one copy leaves the area unjudged. This must come before
        // the comparison below, where same_member would count it as a difference and fail the
        // area.
        if (held_by_one<region::TrackText>(one, two) || held_by_one<region::Igl>(one, two) ||
            held_by_one<region::Trl1>(one, two) || held_by_one<region::Trl2>(one, two))
          return AreaStep::unjudged();
        const auto kinds_1 = kind_sequence(one), kinds_2 = kind_sequence(two);
        // The typed members are compared by value, and the kind sequences add what that cannot
        // show: the order and number of members and the presence of untyped ones. A block without
        // a kind sequence makes the pair unequal.
        const bool equal = same_member<region::AreaToc>(one, two) && same_member<region::TrackText>(one, two) &&
                           same_member<region::Igl>(one, two) && same_member<region::Trl1>(one, two) &&
                           same_member<region::Trl2>(one, two) && kinds_1 && kinds_2 && *kinds_1 == *kinds_2;
        if (!equal)
          return AreaStep::fail(fmt::format(
              "area {} Area TOC-1 content differs from its Area TOC-2 mirror (the TOC-A pair must be equal)", a + 1));
        return AreaStep::judged();
      });
}

RuleOutcome toc_mirror_area_toc_1_eq_2_opaque_lists(const CheckSubject& s) {
  // The members compared here are read from the image, so without a path to it there is nothing to
  // judge.
  if (!s.image_path) return RuleOutcome::not_applicable();
  return walk_area_tocs(
      s,
      "an audio area's untyped Area TOC members could not be compared against the mirror's: its Area TOC-1 did not "
      "parse, or its Area TOC-2 mirror is missing or unreadable",
      [&](const DiscArea& area, const AreaToc&, std::size_t a) {
        if (!has_area_toc(area.toc_2_block)) return AreaStep::unjudged();
        const auto one = opaque_list_regions(area.toc_1_block);
        // The second block is only examined when the first one gave a list; either one failing
        // stops the whole rule with a read error.
        const auto two = one ? opaque_list_regions(area.toc_2_block) : std::nullopt;
        if (!one || !two)
          return AreaStep::stop(RuleOutcome::read_error("an Area TOC block holds a region with no source span"));
        // The sizes are compared first because std::equal is given no end for the second list and
        // would run past it. Once this holds, the members can be paired by index and both reads of
        // a pair ask for the same length.
        const bool same_shape =
            one->size() == two->size() && std::equal(one->begin(), one->end(), two->begin(), [](auto& x, auto& y) {
              return x.kind == y.kind && x.length == y.length;
            });
        if (!same_shape)
          return AreaStep::fail(fmt::format(
              "area {}: the two copies carry a different set of opaque Area TOC members (Access_List / Index_List / "
              "Track_WebLink_List / IGL / Track_Text)",
              a + 1));
        auto file = File::open_read(*s.image_path);
        if (!file)
          return AreaStep::stop(RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(file.error()))));
        for (std::size_t i = 0; i < one->size(); ++i) {
          const OpaqueListRegion &m1 = (*one)[i], &m2 = (*two)[i];
          // A list held in memory has no place in the image to read from, so the rule stops with
          // an error instead of comparing unrelated bytes.
          if (!m1.in_image || !m2.in_image)
            return AreaStep::stop(RuleOutcome::read_error("an Area TOC list is held in memory, not on the disc"));
          // The same offset and length mean the same bytes of the image, so reading them twice
          // could show no difference.
          if (m1.offset == m2.offset) continue;
          auto b1 = read_area_list_bytes(*file, m1.offset, m1.length);
          if (!b1) return AreaStep::stop(RuleOutcome::read_error(std::move(b1.error())));
          auto b2 = read_area_list_bytes(*file, m2.offset, m2.length);
          if (!b2) return AreaStep::stop(RuleOutcome::read_error(std::move(b2.error())));
          if (*b1 != *b2)
            return AreaStep::fail(
                fmt::format("area {}: the {} differs between the copies", a + 1, opaque_member_name(m1.kind)));
        }
        return AreaStep::judged();
      });
}

RuleOutcome toc_mirror_area_toc_1_eq_2_raw_bytes(const CheckSubject& s) {
  if (!s.image_path) return RuleOutcome::not_applicable();
  std::optional<File> image;  // opened once, by the first area that compares bytes; closed when the rule returns
  return walk_area_tocs(
      s,
      "an audio area's Area TOC members could not be compared byte for byte: its Area TOC-1 did not parse, its "
      "mirror is missing, or the two blocks do not hold corresponding members",
      [&](const DiscArea& area, const AreaToc&, std::size_t a) {
        if (!has_area_toc(area.toc_2_block)) return AreaStep::unjudged();
        // The regions' offsets are worked out from where each block starts, so an area whose sizes
        // do not add up cannot be compared.
        const auto starts = block_starts(area);
        if (!starts) return AreaStep::unjudged();
        const auto one = area_region_extents(area.toc_1_block, starts->first);
        const auto two = area_region_extents(area.toc_2_block, starts->second);
        // Members are paired by index, which only makes sense when number, kinds and sizes agree.
        // A mismatch leaves the area unjudged here, whereas the opaque-list rule fails it for the
        // members it covers.
        if (!one || !two || one->size() != two->size() ||
            !std::equal(one->begin(), one->end(), two->begin(),
                        [](auto& x, auto& y) { return x.kind == y.kind && x.size == y.size; }))
          return AreaStep::unjudged();
        if (!image) {
          auto file = File::open_read(*s.image_path);
          if (!file)
            return AreaStep::stop(RuleOutcome::read_error(fmt::format("open failed: {}", io_kind_name(file.error()))));
          image = std::move(*file);
        }
        bool unjudged = false;
        for (std::size_t i = 0; i < one->size(); ++i) {
          const RegionExtent &e1 = (*one)[i], &e2 = (*two)[i];
          if (e1.offset == e2.offset) continue;
          // A member over the limit is noted but does not end the loop, because a smaller member
          // after it may still differ and fail the area.
          if (e1.size > kMaxRawMember) {
            unjudged = true;
            continue;
          }
          auto b1 = read_file_bytes_at(*image, e1.offset, e1.size);
          if (!b1) return AreaStep::stop(RuleOutcome::read_error(fmt::format("read failed: {}", io_kind_name(b1.error()))));
          auto b2 = read_file_bytes_at(*image, e2.offset, e2.size);
          if (!b2) return AreaStep::stop(RuleOutcome::read_error(fmt::format("read failed: {}", io_kind_name(b2.error()))));
          // std::mismatch is given no end for the second copy, so it depends on the equal sizes
          // established above. The position it finds counts from 0 at the start of the member, not
          // of the block or the image.
          const auto diff = std::mismatch(b1->begin(), b1->end(), b2->begin());
          if (diff.first != b1->end())
            return AreaStep::fail(fmt::format(
                "area {}: the Area TOC-2 mirror's {} differs from Area TOC-1's at byte {} of the member - the two "
                "copies must carry equal content",
                a + 1, raw_member_name(e1.kind), diff.first - b1->begin()));
        }
        // Reached when no compared member differed. One skipped member is enough to withhold the
        // verdict for the area.
        return unjudged ? AreaStep::unjudged() : AreaStep::judged();
      });
}

}  // namespace sacd::conformance::rules

// The checks of the Area TOC families (entries 63-111): the Area TOC's
// structure and Area_Data, its list pointers and Area_Text, the Track_Text and
// its items, and the TOC-1 / TOC-2 mirror; and the area walk they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sacd/conformance/image_access.h"
#include "sacd/conformance/rule.h"

namespace sacd::conformance::rules {

// What a rule's test made of one area.
struct AreaStep {
  enum class Kind : std::uint8_t { Judged, Unjudged, Skipped, End } kind = Kind::Judged;
  RuleOutcome end;  // for End: the rule's outcome, a Fail or a ReadError

  static AreaStep judged() { return {Kind::Judged, {}}; }
  static AreaStep unjudged() { return {Kind::Unjudged, {}}; }
  static AreaStep skipped() { return {Kind::Skipped, {}}; }
  static AreaStep fail(std::string text) { return {Kind::End, RuleOutcome::fail(std::move(text))}; }
  static AreaStep stop(RuleOutcome outcome) { return {Kind::End, std::move(outcome)}; }
};

// The area walk: no areas is NotApplicable; the areas are visited in disc
// order, an area whose TOC did not parse marks the rule unjudged, and `test`
// (area, its TOC, its index from 0) judges the others; the first End is the
// rule's outcome. After the last area: Inconclusive with `reason` when an area
// was unjudged, else Pass when one was judged, else NotApplicable.
template <typename F>
RuleOutcome walk_area_tocs(const CheckSubject& s, std::string_view reason, F&& test) {
  const auto& areas = s.disc->areas;
  if (areas.empty()) return RuleOutcome::not_applicable();
  bool unjudged = false, judged = false;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const AreaToc* toc = area_toc_of(areas[a]);
    if (!toc) {
      unjudged = true;
      continue;
    }
    AreaStep step = test(areas[a], *toc, a);
    switch (step.kind) {
      case AreaStep::Kind::Judged: judged = true; break;
      case AreaStep::Kind::Unjudged: unjudged = true; break;
      case AreaStep::Kind::Skipped: break;
      case AreaStep::Kind::End: return std::move(step.end);
    }
  }
  return conclude(unjudged, judged, reason);
}

// The reason a rule on an audio area's TOC gives when that TOC did not parse.
inline constexpr std::string_view kAreaTocNotParsed =
    "an audio area's TOC did not parse, so this rule could not be checked against it";

// The first TrackText of an area's TOC-1 block, or null.
const TrackText* track_text_of(const DiscArea& area);
// The TOC-1 address the Master TOC gives for an area of this kind.
std::uint32_t toc_1_address(const MasterToc& m, const AreaToc& toc);

// The walk of the Track_Text rules: an area with a TOC but no Track_Text is
// unjudged when its Track_Text_Ptr declares a block, else passed over.
template <typename F>
RuleOutcome walk_track_texts(const CheckSubject& s, std::string_view reason, F&& test) {
  return walk_area_tocs(s, reason, [&](const DiscArea& area, const AreaToc& toc, std::size_t a) {
    const TrackText* text = track_text_of(area);
    if (!text) return toc.track_text_ptr != 0 ? AreaStep::unjudged() : AreaStep::skipped();
    return test(area, toc, *text, a);
  });
}

// area_toc, a_toc_header (entries 63-68)
RuleOutcome area_toc_structure_order(const CheckSubject& s);
RuleOutcome area_toc_signature(const CheckSubject& s);
RuleOutcome a_toc_header_reserved_zero(const CheckSubject& s);
RuleOutcome area_toc_length_meaning(const CheckSubject& s);
RuleOutcome area_toc_length_within_max(const CheckSubject& s);
RuleOutcome area_toc_fields_are_contiguous(const CheckSubject& s);

// area_data (entries 69-81)
RuleOutcome area_data_reserved_fields_zero(const CheckSubject& s);
RuleOutcome area_data_fs_code_value(const CheckSubject& s);
RuleOutcome area_data_n_channels_stereo(const CheckSubject& s);
RuleOutcome area_data_n_channels_mch(const CheckSubject& s);
RuleOutcome area_data_max_available_channels_range(const CheckSubject& s);
RuleOutcome area_data_total_play_time_range(const CheckSubject& s);
RuleOutcome area_data_track_offset_first_disc_zero(const CheckSubject& s);
RuleOutcome area_data_display_track_number_max(const CheckSubject& s);
RuleOutcome area_data_n_tracks_range(const CheckSubject& s);
RuleOutcome area_data_first_bonus_track_number_toca_zero(const CheckSubject& s);
RuleOutcome area_data_track_area_start_address_lsn(const CheckSubject& s);
RuleOutcome area_data_track_area_starts_after_area_toc(const CheckSubject& s);
RuleOutcome area_data_track_area_end_address_lsn(const CheckSubject& s);

// list_pointers, area_text (entries 82-92)
RuleOutcome list_pointers_track_text_ptr_values(const CheckSubject& s);
RuleOutcome list_pointers_index_list_ptr_zero_if_absent(const CheckSubject& s);
RuleOutcome list_pointers_access_list_ptr_values(const CheckSubject& s);
RuleOutcome list_pointers_track_weblink_list_ptr_zero_if_absent(const CheckSubject& s);
RuleOutcome list_pointers_track_list_3_ptr_toca_zero(const CheckSubject& s);
RuleOutcome list_pointers_set_of_playlists_ptr_toca_zero(const CheckSubject& s);
RuleOutcome area_text_always_present(const CheckSubject& s);
RuleOutcome area_text_four_ptrs_per_channel(const CheckSubject& s);
RuleOutcome area_text_unused_ptr_zero(const CheckSubject& s);
RuleOutcome area_text_ptr_zone_reserved_zero(const CheckSubject& s);
RuleOutcome area_text_ptr_in_range(const CheckSubject& s);

// track_text, toc_text (entries 93-107)
RuleOutcome track_text_signature(const CheckSubject& s);
RuleOutcome track_text_max_32_sectors(const CheckSubject& s);
RuleOutcome track_text_present_has_item(const CheckSubject& s);
RuleOutcome track_text_item_ptr_matrix_channel_major(const CheckSubject& s);
RuleOutcome track_text_first_nonzero_ptr_4096(const CheckSubject& s);
RuleOutcome track_text_item_ptr_zero_iff_no_item(const CheckSubject& s);
RuleOutcome track_text_item_ptr_in_range(const CheckSubject& s);
RuleOutcome track_text_n_items_range(const CheckSubject& s);
RuleOutcome track_text_item_reserved_zero(const CheckSubject& s);
RuleOutcome track_text_items_increasing_text_type(const CheckSubject& s);
RuleOutcome toc_text_text_type_valid(const CheckSubject& s);
RuleOutcome toc_text_padding1_space(const CheckSubject& s);
RuleOutcome toc_text_special_string_terminated(const CheckSubject& s);
RuleOutcome toc_text_padding2_zero(const CheckSubject& s);
RuleOutcome toc_text_length_multiple_4(const CheckSubject& s);

// toc_mirror (entries 108-111)
RuleOutcome toc_mirror_area_toc_2_mirror_readable(const CheckSubject& s);
RuleOutcome toc_mirror_area_toc_1_eq_2(const CheckSubject& s);
RuleOutcome toc_mirror_area_toc_1_eq_2_opaque_lists(const CheckSubject& s);
RuleOutcome toc_mirror_area_toc_1_eq_2_raw_bytes(const CheckSubject& s);

}  // namespace sacd::conformance::rules

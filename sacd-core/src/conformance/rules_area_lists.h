// The checks of the Area TOC list, audio sector and channel-setting families
// (entries 112-188), and the area walk they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sacd/audio/sector.h"
#include "sacd/conformance/image_access.h"
#include "sacd/conformance/rule.h"
#include "sacd/structures/track_lists.h"

namespace sacd::conformance::rules {

// What an area visit leaves behind: the area could not be judged, or was.
struct AreaMarks {
  bool unjudged = false;
  bool judged = false;
};

// Visits every area in disc order. `visit(area, marks)` returns an outcome to
// end the rule at once (a Fail or a ReadError), or nothing to go on. Without
// areas: NotApplicable; afterwards Inconclusive with `reason` when an area was
// unjudged, else Pass when one was judged (or always when `always_pass`), else
// NotApplicable.
template <typename Visit>
RuleOutcome walk_areas(const CheckSubject& s, std::string_view reason, bool always_pass, Visit&& visit) {
  const TypedDisc& disc = *s.disc;
  if (disc.areas.empty()) return RuleOutcome::not_applicable();
  AreaMarks marks;
  for (const DiscArea& area : disc.areas)
    if (std::optional<RuleOutcome> stop = visit(area, marks)) return std::move(*stop);
  return conclude(marks.unjudged, marks.judged, reason, always_pass);
}

// The record of the first region of kind R (region::Trl1, region::Trl2,
// region::Igl) in an area's TOC-1 block, or null.
template <typename R>
const decltype(R::record)* first_record(const DiscArea& area) {
  for (const Region& r : area.toc_1_block)
    if (auto* p = std::get_if<R>(&r)) return &p->record;
  return nullptr;
}

// The big-endian 16-bit value at byte `at` of a list.
inline std::uint16_t u16_at(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

// A Time_Code's frame number, (minutes × 60 + seconds) × 75 + frames.
inline std::uint32_t frame_number(std::uint8_t m, std::uint8_t s, std::uint8_t f) {
  return (std::uint32_t(m) * 60 + s) * 75 + f;
}
inline bool is_placeholder(std::uint8_t m, std::uint8_t s, std::uint8_t f) { return m == 0xFF && s == 0xFF && f == 0xFF; }
// a + b held to 2^32 - 1.
inline std::uint32_t sat_add32(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
// "{}:{:02}:{:02}" of a Time_Code, and of a frame number.
std::string time_code_text(const audio::TimeCode& t);
std::string frame_number_text(std::uint32_t f);
// The Frame_Format of an Area TOC (the low four bits of Area_Flags).
inline std::uint8_t frame_format_of(const AreaToc& toc) { return toc.area_flags & 0x0F; }

// track lists (entries 112-129)
RuleOutcome trl1_signature(const CheckSubject& s);
RuleOutcome trl1_always_present_one_sector(const CheckSubject& s);
RuleOutcome trl1_track_start_address_in_area(const CheckSubject& s);
RuleOutcome trl1_track_length_nonzero(const CheckSubject& s);
RuleOutcome trl1_track_ordering(const CheckSubject& s);
RuleOutcome trl1_reserved_zero(const CheckSubject& s);
RuleOutcome trl2_signature(const CheckSubject& s);
RuleOutcome trl2_always_present_one_sector(const CheckSubject& s);
RuleOutcome trl2_time_length_min_1s(const CheckSubject& s);
RuleOutcome trl2_start_time_code_ordering(const CheckSubject& s);
RuleOutcome trl2_time_codes_valid(const CheckSubject& s);
RuleOutcome trl2_track_mode_reserved_zero(const CheckSubject& s);
RuleOutcome trl2_track_flags_reserved_zero(const CheckSubject& s);
RuleOutcome trl2_reserved_zero(const CheckSubject& s);
RuleOutcome area_data_track_area_end_relation(const CheckSubject& s);
RuleOutcome area_data_total_play_time_relation(const CheckSubject& s);
RuleOutcome trl2_start_time_code_in_audio_header(const CheckSubject& s);
RuleOutcome trl1_start_address_first_frame(const CheckSubject& s);

// Access_List (entries 130-139)
RuleOutcome access_list_signature(const CheckSubject& s);
RuleOutcome access_list_size_32_sectors(const CheckSubject& s);
RuleOutcome access_list_n_entries_range(const CheckSubject& s);
RuleOutcome access_list_n_entries_formula(const CheckSubject& s);
RuleOutcome access_list_main_step_size_range(const CheckSubject& s);
RuleOutcome access_list_reserved_zero(const CheckSubject& s);
RuleOutcome access_list_last_interval_detailed_zero(const CheckSubject& s);
RuleOutcome access_list_first_detailed_list_ptr_zero(const CheckSubject& s);
RuleOutcome access_list_max_1213_detailed(const CheckSubject& s);
RuleOutcome access_list_entry_lsn_in_area(const CheckSubject& s);

// ISRC_and_Genre_List (entries 140-146)
RuleOutcome igl_signature(const CheckSubject& s);
RuleOutcome igl_always_present_two_sectors(const CheckSubject& s);
RuleOutcome igl_reserved_zero(const CheckSubject& s);
RuleOutcome igl_isrc_unused_all_nul(const CheckSubject& s);
RuleOutcome igl_isrc_iso3901(const CheckSubject& s);
RuleOutcome igl_genre_unused_zero(const CheckSubject& s);
RuleOutcome igl_genre_general_index_defined(const CheckSubject& s);

// Index_List, Track_WebLink_List, Track_Flags, Area_Flags (entries 147-165)
RuleOutcome index_list_signature(const CheckSubject& s);
RuleOutcome index_list_max_10_sectors(const CheckSubject& s);
RuleOutcome index_list_present_has_index(const CheckSubject& s);
RuleOutcome index_list_index_ptr_zero_iff_no_index(const CheckSubject& s);
RuleOutcome index_list_first_nonzero_ptr_524(const CheckSubject& s);
RuleOutcome index_list_n_stored_indexes_range(const CheckSubject& s);
RuleOutcome index_list_reserved_zero(const CheckSubject& s);
RuleOutcome index_list_start_tc_after_track_start(const CheckSubject& s);
RuleOutcome index_list_start_tc_increasing(const CheckSubject& s);
RuleOutcome index_list_start_tc_within_track(const CheckSubject& s);
RuleOutcome weblink_signature(const CheckSubject& s);
RuleOutcome weblink_max_4_sectors(const CheckSubject& s);
RuleOutcome weblink_present_has_link(const CheckSubject& s);
RuleOutcome weblink_first_nonzero_ptr_524(const CheckSubject& s);
RuleOutcome weblink_ptr_zero_iff_absent(const CheckSubject& s);
RuleOutcome weblink_reserved_zero(const CheckSubject& s);
RuleOutcome track_flags_ilp_matches_index_ptr(const CheckSubject& s);
RuleOutcome area_flags_frame_format_values(const CheckSubject& s);
RuleOutcome area_flags_reserved_zero(const CheckSubject& s);

// audio sectors and frames (entries 166-173)
RuleOutcome audio_dst_coded_iff_frame_format(const CheckSubject& s);
RuleOutcome frame_info_ch_bits_match_n_channels(const CheckSubject& s);
RuleOutcome frame_info_n_sectors_matches_span(const CheckSubject& s);
RuleOutcome frame_info_time_code_increases_contiguously(const CheckSubject& s);
RuleOutcome frame_info_time_code_fields_in_range(const CheckSubject& s);
RuleOutcome dst_frame_info_structure(const CheckSubject& s);
RuleOutcome audio_plain_dsd_14_sector_format(const CheckSubject& s);
RuleOutcome audio_plain_dsd_16_sector_format(const CheckSubject& s);

// byte rates, channel settings, copy management (entries 174-188)
RuleOutcome max_byte_rate_dst_stereo_cap(const CheckSubject& s);
RuleOutcome max_byte_rate_dst_mch_cap(const CheckSubject& s);
RuleOutcome max_byte_rate_plaindsd14_value(const CheckSubject& s);
RuleOutcome max_byte_rate_plaindsd16_value(const CheckSubject& s);
RuleOutcome area_config_extra_setting_zero_for_2_or_5(const CheckSubject& s);
RuleOutcome area_config_extra_setting_range_for_6(const CheckSubject& s);
RuleOutcome loudspeaker_config_values(const CheckSubject& s);
RuleOutcome loudspeaker_config_matches_n_channels(const CheckSubject& s);
RuleOutcome area_mute_reserved_bits_zero(const CheckSubject& s);
RuleOutcome area_mute_nch_constraints(const CheckSubject& s);
RuleOutcome area_mute_amf_is_and_of_tmf(const CheckSubject& s);
RuleOutcome track_mode_extra_use_zero_for_2_or_5(const CheckSubject& s);
RuleOutcome track_mode_extra_use_range_for_6(const CheckSubject& s);
RuleOutcome area_copy_management_reserved_bits_zero(const CheckSubject& s);
RuleOutcome area_copy_management_track_attribute_zero(const CheckSubject& s);

}  // namespace sacd::conformance::rules

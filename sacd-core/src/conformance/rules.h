// The checks of the built rule families, one function per table entry, and the
// small helpers they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sacd/conformance/image_access.h"
#include "sacd/conformance/rule.h"

namespace sacd::conformance::rules {

// text_channels (entries 0-11)
RuleOutcome text_channels_n_le_8(const CheckSubject& s);
// Every check declared here has one type, a const CheckSubject reference in and a RuleOutcome out,
// so one table of function pointers can hold them. The twelve declarations of this group match its
// twelve entries, 0 to 11.
RuleOutcome text_channels_n_equals_used_count(const CheckSubject& s);
RuleOutcome text_channels_used_start_at_one(const CheckSubject& s);
RuleOutcome text_channels_used_channel_has_item(const CheckSubject& s);
RuleOutcome text_channels_area_used_channel_has_item(const CheckSubject& s);
RuleOutcome text_channels_area_valid(const CheckSubject& s);
RuleOutcome text_channels_language_code_nonzero(const CheckSubject& s);
// ISO 639 assigns two-letter codes such as en, de and ja. A code can therefore be non-zero and
// still name no language, as zz does, which is why this is a separate rule from the non-zero one.
RuleOutcome text_channels_language_code_iso639(const CheckSubject& s);
RuleOutcome text_channels_charset_code_range(const CheckSubject& s);
RuleOutcome text_channels_reserved_zero(const CheckSubject& s);
RuleOutcome text_channels_text_fits_declared_charset(const CheckSubject& s);
RuleOutcome text_channels_two_byte_text_in_declared_table(const CheckSubject& s);

// master_toc, album_info, disc_info, master_text_channels, manuf_info,
// disc_weblink, disc_info_2 (entries 12-37)
RuleOutcome master_toc_three_copies_identical(const CheckSubject& s);
// With copies of ten sectors these addresses lie back to back: 510 + 10 = 520, 520 + 10 = 530, and
// the third copy ends at sector 539.
RuleOutcome master_toc_copies_at_lsn_510_520_530(const CheckSubject& s);
RuleOutcome master_toc_size_10_sectors(const CheckSubject& s);
RuleOutcome master_toc_signature(const CheckSubject& s);
RuleOutcome master_toc_header_reserved_zero(const CheckSubject& s);
RuleOutcome master_toc_spec_version_present(const CheckSubject& s);
RuleOutcome album_info_set_size_min_1(const CheckSubject& s);
RuleOutcome album_info_sequence_number_range(const CheckSubject& s);
RuleOutcome album_info_catalog_padding(const CheckSubject& s);
// One function serves two entries, so the 26 entries 12 to 37 need only 25 declarations. It
// receives nothing but the subject and cannot tell which entry called it, so a change meant for
// one entry changes the other too.
RuleOutcome genre_max_4(const CheckSubject& s);  // entries 21 and 28
RuleOutcome album_info_reserved_zero(const CheckSubject& s);
RuleOutcome disc_info_2ch_toc1_addr(const CheckSubject& s);
RuleOutcome disc_info_absent_area_addr_zero(const CheckSubject& s);
RuleOutcome disc_info_disc_flags_reserved_zero(const CheckSubject& s);
RuleOutcome disc_info_toc_length_absent_zero(const CheckSubject& s);
RuleOutcome disc_info_catalog_padding(const CheckSubject& s);
RuleOutcome master_text_channels_defines_master_text(const CheckSubject& s);
RuleOutcome manuf_info_signature(const CheckSubject& s);
// Comparing copies is where the split in read_failure.h matters: a copy whose bytes did not come
// back has judged nothing, and belongs in a ReadError rather than in a reported difference.
RuleOutcome manuf_info_cross_copy_identical(const CheckSubject& s);
RuleOutcome disc_weblink_block_128(const CheckSubject& s);
RuleOutcome disc_weblink_terminated(const CheckSubject& s);
RuleOutcome disc_weblink_reserved_tail_zero(const CheckSubject& s);
RuleOutcome disc_info_2_ekb1_addr_448_or_0(const CheckSubject& s);
RuleOutcome disc_info_2_reserved_zero(const CheckSubject& s);
RuleOutcome disc_info_2_extension_range_ordered(const CheckSubject& s);

// volume_space (entries 38-46)
RuleOutcome volume_space_master_toc_at_510_520_530(const CheckSubject& s);
RuleOutcome volume_space_at_least_one_audio_area(const CheckSubject& s);
// Three ten-sector copies from 510 end at 539, so a first area at 544 leaves four sectors, 540 to
// 543, in between.
RuleOutcome volume_space_first_area_at_544(const CheckSubject& s);
RuleOutcome volume_space_rev_toc_gap_zero(const CheckSubject& s);
// The area_data family compares the Track Area addresses with the image length by itself, so a new
// idea of what counts as inside the image concerns both places.
RuleOutcome volume_space_areas_within_iso_bounds(const CheckSubject& s);
RuleOutcome volume_space_file_system_area_zero_when_absent(const CheckSubject& s);
RuleOutcome volume_space_dtcp_area_zero_when_list_absent(const CheckSubject& s);
RuleOutcome volume_space_inter_area_gap_zero(const CheckSubject& s);
RuleOutcome volume_space_area_toc_gap_zero(const CheckSubject& s);

// spec_version, date, genre_code, genre4 (entries 47-53)
RuleOutcome spec_version_master_area_consistency(const CheckSubject& s);
RuleOutcome date_field_ranges(const CheckSubject& s);
RuleOutcome genre_code_reserved_zero(const CheckSubject& s);
RuleOutcome genre_code_index_zero_when_table_zero(const CheckSubject& s);
RuleOutcome genre_code_table_range(const CheckSubject& s);
RuleOutcome genre_code_general_index_defined(const CheckSubject& s);
RuleOutcome genre4_packing(const CheckSubject& s);

// master_text (entries 54-62)
RuleOutcome master_text_size_one_sector(const CheckSubject& s);
RuleOutcome master_text_signature(const CheckSubject& s);
RuleOutcome master_text_unused_channel_all_zero_except_sig(const CheckSubject& s);
RuleOutcome master_text_sixteen_ptrs(const CheckSubject& s);
RuleOutcome master_text_unused_ptr_zero(const CheckSubject& s);
RuleOutcome master_text_album_title_ptr_64(const CheckSubject& s);
RuleOutcome master_text_ptr_in_sector(const CheckSubject& s);
RuleOutcome master_text_used_ptr_terminated(const CheckSubject& s);
RuleOutcome master_text_reserved_zero(const CheckSubject& s);

}  // namespace sacd::conformance::rules

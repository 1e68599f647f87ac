// The rule table in run order, and the run of it.
#include <algorithm>

#include "rules.h"
#include "rules_area_lists.h"
#include "rules_area_toc.h"
#include "rules_bridge.h"
#include "rules_source.h"
#include "sacd/conformance/rule.h"

namespace sacd::conformance {

// A rule's position is its number: run_conformance_rules takes its bounds as positions here, so
// inserting, removing or moving an entry renumbers those after it, and callers with fixed ranges
// then run other rules. The trailing numbers have to be kept in step by hand, as do kFirstDffRule
// and kLastDffRule, which are compared with these positions; the dff ids sit together at 207 to
// 243. Too many entries for CONFORMANCE_RULE_COUNT fail to compile, while too few leave
// value-initialised ones at the end. One function may serve two ids, as genre_max_4 does at 21 and
// 28.
const std::array<ConformanceRule, CONFORMANCE_RULE_COUNT> CONFORMANCE_RULES = {{
    {"text_channels.n_le_8", rules::text_channels_n_le_8},  // 0
    {"text_channels.n_equals_used_count", rules::text_channels_n_equals_used_count},  // 1
    {"text_channels.used_start_at_one", rules::text_channels_used_start_at_one},  // 2
    {"text_channels.used_channel_has_item", rules::text_channels_used_channel_has_item},  // 3
    {"text_channels.area_used_channel_has_item", rules::text_channels_area_used_channel_has_item},  // 4
    {"text_channels.area_valid", rules::text_channels_area_valid},  // 5
    {"text_channels.language_code_nonzero", rules::text_channels_language_code_nonzero},  // 6
    {"text_channels.language_code_iso639", rules::text_channels_language_code_iso639},  // 7
    {"text_channels.charset_code_range", rules::text_channels_charset_code_range},  // 8
    {"text_channels.reserved_zero", rules::text_channels_reserved_zero},  // 9
    {"text_channels.text_fits_declared_charset", rules::text_channels_text_fits_declared_charset},  // 10
    {"text_channels.two_byte_text_in_declared_table", rules::text_channels_two_byte_text_in_declared_table},  // 11
    {"master_toc.three_copies_identical", rules::master_toc_three_copies_identical},  // 12
    {"master_toc.copies_at_lsn_510_520_530", rules::master_toc_copies_at_lsn_510_520_530},  // 13
    {"master_toc.size_10_sectors", rules::master_toc_size_10_sectors},  // 14
    {"master_toc.signature", rules::master_toc_signature},  // 15
    {"master_toc.header_reserved_zero", rules::master_toc_header_reserved_zero},  // 16
    {"master_toc.spec_version_present", rules::master_toc_spec_version_present},  // 17
    {"album_info.set_size_min_1", rules::album_info_set_size_min_1},  // 18
    {"album_info.sequence_number_range", rules::album_info_sequence_number_range},  // 19
    {"album_info.catalog_padding", rules::album_info_catalog_padding},  // 20
    {"album_info.genre_max_4", rules::genre_max_4},  // 21
    {"album_info.reserved_zero", rules::album_info_reserved_zero},  // 22
    {"disc_info.2ch_toc1_addr", rules::disc_info_2ch_toc1_addr},  // 23
    {"disc_info.absent_area_addr_zero", rules::disc_info_absent_area_addr_zero},  // 24
    {"disc_info.disc_flags_reserved_zero", rules::disc_info_disc_flags_reserved_zero},  // 25
    {"disc_info.toc_length_absent_zero", rules::disc_info_toc_length_absent_zero},  // 26
    {"disc_info.catalog_padding", rules::disc_info_catalog_padding},  // 27
    {"disc_info.genre_max_4", rules::genre_max_4},  // 28
    {"master_text_channels.defines_master_text", rules::master_text_channels_defines_master_text},  // 29
    {"manuf_info.signature", rules::manuf_info_signature},  // 30
    {"manuf_info.cross_copy_identical", rules::manuf_info_cross_copy_identical},  // 31
    {"disc_weblink.block_128", rules::disc_weblink_block_128},  // 32
    {"disc_weblink.terminated", rules::disc_weblink_terminated},  // 33
    {"disc_weblink.reserved_tail_zero", rules::disc_weblink_reserved_tail_zero},  // 34
    {"disc_info_2.ekb1_addr_448_or_0", rules::disc_info_2_ekb1_addr_448_or_0},  // 35
    {"disc_info_2.reserved_zero", rules::disc_info_2_reserved_zero},  // 36
    {"disc_info_2.extension_range_ordered", rules::disc_info_2_extension_range_ordered},  // 37
    {"volume_space.master_toc_at_510_520_530", rules::volume_space_master_toc_at_510_520_530},  // 38
    {"volume_space.at_least_one_audio_area", rules::volume_space_at_least_one_audio_area},  // 39
    {"volume_space.first_area_at_544", rules::volume_space_first_area_at_544},  // 40
    {"volume_space.rev_toc_gap_zero", rules::volume_space_rev_toc_gap_zero},  // 41
    {"volume_space.areas_within_iso_bounds", rules::volume_space_areas_within_iso_bounds},  // 42
    {"volume_space.file_system_area_zero_when_absent", rules::volume_space_file_system_area_zero_when_absent},  // 43
    {"volume_space.dtcp_area_zero_when_list_absent", rules::volume_space_dtcp_area_zero_when_list_absent},  // 44
    {"volume_space.inter_area_gap_zero", rules::volume_space_inter_area_gap_zero},  // 45
    {"volume_space.area_toc_gap_zero", rules::volume_space_area_toc_gap_zero},  // 46
    {"spec_version.master_area_consistency", rules::spec_version_master_area_consistency},  // 47
    {"date.field_ranges", rules::date_field_ranges},  // 48
    {"genre_code.reserved_zero", rules::genre_code_reserved_zero},  // 49
    {"genre_code.index_zero_when_table_zero", rules::genre_code_index_zero_when_table_zero},  // 50
    {"genre_code.table_range", rules::genre_code_table_range},  // 51
    {"genre_code.general_index_defined", rules::genre_code_general_index_defined},  // 52
    {"genre4.packing", rules::genre4_packing},  // 53
    {"master_text.size_one_sector", rules::master_text_size_one_sector},  // 54
    {"master_text.signature", rules::master_text_signature},  // 55
    {"master_text.unused_channel_all_zero_except_sig", rules::master_text_unused_channel_all_zero_except_sig},  // 56
    {"master_text.sixteen_ptrs", rules::master_text_sixteen_ptrs},  // 57
    {"master_text.unused_ptr_zero", rules::master_text_unused_ptr_zero},  // 58
    {"master_text.album_title_ptr_64", rules::master_text_album_title_ptr_64},  // 59
    {"master_text.ptr_in_sector", rules::master_text_ptr_in_sector},  // 60
    {"master_text.used_ptr_terminated", rules::master_text_used_ptr_terminated},  // 61
    {"master_text.reserved_zero", rules::master_text_reserved_zero},  // 62
    {"area_toc.structure_order", rules::area_toc_structure_order},  // 63
    {"area_toc.signature", rules::area_toc_signature},  // 64
    {"a_toc_header.reserved_zero", rules::a_toc_header_reserved_zero},  // 65
    {"area_toc.length_meaning", rules::area_toc_length_meaning},  // 66
    {"area_toc.length_within_max", rules::area_toc_length_within_max},  // 67
    {"area_toc.fields_are_contiguous", rules::area_toc_fields_are_contiguous},  // 68
    {"area_data.reserved_fields_zero", rules::area_data_reserved_fields_zero},  // 69
    {"area_data.fs_code_value", rules::area_data_fs_code_value},  // 70
    {"area_data.n_channels_stereo", rules::area_data_n_channels_stereo},  // 71
    {"area_data.n_channels_mch", rules::area_data_n_channels_mch},  // 72
    {"area_data.max_available_channels_range", rules::area_data_max_available_channels_range},  // 73
    {"area_data.total_play_time_range", rules::area_data_total_play_time_range},  // 74
    {"area_data.track_offset_first_disc_zero", rules::area_data_track_offset_first_disc_zero},  // 75
    {"area_data.display_track_number_max", rules::area_data_display_track_number_max},  // 76
    {"area_data.n_tracks_range", rules::area_data_n_tracks_range},  // 77
    {"area_data.first_bonus_track_number_toca_zero", rules::area_data_first_bonus_track_number_toca_zero},  // 78
    {"area_data.track_area_start_address_lsn", rules::area_data_track_area_start_address_lsn},  // 79
    {"area_data.track_area_starts_after_area_toc", rules::area_data_track_area_starts_after_area_toc},  // 80
    {"area_data.track_area_end_address_lsn", rules::area_data_track_area_end_address_lsn},  // 81
    {"list_pointers.track_text_ptr_values", rules::list_pointers_track_text_ptr_values},  // 82
    {"list_pointers.index_list_ptr_zero_if_absent", rules::list_pointers_index_list_ptr_zero_if_absent},  // 83
    {"list_pointers.access_list_ptr_values", rules::list_pointers_access_list_ptr_values},  // 84
    {"list_pointers.track_weblink_list_ptr_zero_if_absent", rules::list_pointers_track_weblink_list_ptr_zero_if_absent},  // 85
    {"list_pointers.track_list_3_ptr_toca_zero", rules::list_pointers_track_list_3_ptr_toca_zero},  // 86
    {"list_pointers.set_of_playlists_ptr_toca_zero", rules::list_pointers_set_of_playlists_ptr_toca_zero},  // 87
    {"area_text.always_present", rules::area_text_always_present},  // 88
    {"area_text.four_ptrs_per_channel", rules::area_text_four_ptrs_per_channel},  // 89
    {"area_text.unused_ptr_zero", rules::area_text_unused_ptr_zero},  // 90
    {"area_text.ptr_zone_reserved_zero", rules::area_text_ptr_zone_reserved_zero},  // 91
    {"area_text.ptr_in_range", rules::area_text_ptr_in_range},  // 92
    {"track_text.signature", rules::track_text_signature},  // 93
    {"track_text.max_32_sectors", rules::track_text_max_32_sectors},  // 94
    {"track_text.present_has_item", rules::track_text_present_has_item},  // 95
    {"track_text.item_ptr_matrix_channel_major", rules::track_text_item_ptr_matrix_channel_major},  // 96
    {"track_text.first_nonzero_ptr_4096", rules::track_text_first_nonzero_ptr_4096},  // 97
    {"track_text.item_ptr_zero_iff_no_item", rules::track_text_item_ptr_zero_iff_no_item},  // 98
    {"track_text.item_ptr_in_range", rules::track_text_item_ptr_in_range},  // 99
    {"track_text.n_items_range", rules::track_text_n_items_range},  // 100
    {"track_text.item_reserved_zero", rules::track_text_item_reserved_zero},  // 101
    {"track_text.items_increasing_text_type", rules::track_text_items_increasing_text_type},  // 102
    {"toc_text.text_type_valid", rules::toc_text_text_type_valid},  // 103
    {"toc_text.padding1_space", rules::toc_text_padding1_space},  // 104
    {"toc_text.special_string_terminated", rules::toc_text_special_string_terminated},  // 105
    {"toc_text.padding2_zero", rules::toc_text_padding2_zero},  // 106
    {"toc_text.length_multiple_4", rules::toc_text_length_multiple_4},  // 107
    {"toc_mirror.area_toc_2_mirror_readable", rules::toc_mirror_area_toc_2_mirror_readable},  // 108
    {"toc_mirror.area_toc_1_eq_2", rules::toc_mirror_area_toc_1_eq_2},  // 109
    {"toc_mirror.area_toc_1_eq_2_opaque_lists", rules::toc_mirror_area_toc_1_eq_2_opaque_lists},  // 110
    {"toc_mirror.area_toc_1_eq_2_raw_bytes", rules::toc_mirror_area_toc_1_eq_2_raw_bytes},  // 111
    {"trl1.signature", rules::trl1_signature},  // 112
    {"trl1.always_present_one_sector", rules::trl1_always_present_one_sector},  // 113
    {"trl1.track_start_address_in_area", rules::trl1_track_start_address_in_area},  // 114
    {"trl1.track_length_nonzero", rules::trl1_track_length_nonzero},  // 115
    {"trl1.track_ordering", rules::trl1_track_ordering},  // 116
    {"trl1.reserved_zero", rules::trl1_reserved_zero},  // 117
    {"trl2.signature", rules::trl2_signature},  // 118
    {"trl2.always_present_one_sector", rules::trl2_always_present_one_sector},  // 119
    {"trl2.time_length_min_1s", rules::trl2_time_length_min_1s},  // 120
    {"trl2.start_time_code_ordering", rules::trl2_start_time_code_ordering},  // 121
    {"trl2.time_codes_valid", rules::trl2_time_codes_valid},  // 122
    {"trl2.track_mode_reserved_zero", rules::trl2_track_mode_reserved_zero},  // 123
    {"trl2.track_flags_reserved_zero", rules::trl2_track_flags_reserved_zero},  // 124
    {"trl2.reserved_zero", rules::trl2_reserved_zero},  // 125
    {"area_data.track_area_end_relation", rules::area_data_track_area_end_relation},  // 126
    {"area_data.total_play_time_relation", rules::area_data_total_play_time_relation},  // 127
    {"trl2.start_time_code_in_audio_header", rules::trl2_start_time_code_in_audio_header},  // 128
    {"trl1.start_address_first_frame", rules::trl1_start_address_first_frame},  // 129
    {"access_list.signature", rules::access_list_signature},  // 130
    {"access_list.size_32_sectors", rules::access_list_size_32_sectors},  // 131
    {"access_list.n_entries_range", rules::access_list_n_entries_range},  // 132
    {"access_list.n_entries_formula", rules::access_list_n_entries_formula},  // 133
    {"access_list.main_step_size_range", rules::access_list_main_step_size_range},  // 134
    {"access_list.reserved_zero", rules::access_list_reserved_zero},  // 135
    {"access_list.last_interval_detailed_zero", rules::access_list_last_interval_detailed_zero},  // 136
    {"access_list.first_detailed_list_ptr_zero", rules::access_list_first_detailed_list_ptr_zero},  // 137
    {"access_list.max_1213_detailed", rules::access_list_max_1213_detailed},  // 138
    {"access_list.entry_lsn_in_area", rules::access_list_entry_lsn_in_area},  // 139
    {"igl.signature", rules::igl_signature},  // 140
    {"igl.always_present_two_sectors", rules::igl_always_present_two_sectors},  // 141
    {"igl.reserved_zero", rules::igl_reserved_zero},  // 142
    {"igl.isrc_unused_all_nul", rules::igl_isrc_unused_all_nul},  // 143
    {"igl.isrc_iso3901", rules::igl_isrc_iso3901},  // 144
    {"igl.genre_unused_zero", rules::igl_genre_unused_zero},  // 145
    {"igl.genre_general_index_defined", rules::igl_genre_general_index_defined},  // 146
    {"index_list.signature", rules::index_list_signature},  // 147
    {"index_list.max_10_sectors", rules::index_list_max_10_sectors},  // 148
    {"index_list.present_has_index", rules::index_list_present_has_index},  // 149
    {"index_list.index_ptr_zero_iff_no_index", rules::index_list_index_ptr_zero_iff_no_index},  // 150
    {"index_list.first_nonzero_ptr_524", rules::index_list_first_nonzero_ptr_524},  // 151
    {"index_list.n_stored_indexes_range", rules::index_list_n_stored_indexes_range},  // 152
    {"index_list.reserved_zero", rules::index_list_reserved_zero},  // 153
    {"index_list.start_tc_after_track_start", rules::index_list_start_tc_after_track_start},  // 154
    {"index_list.start_tc_increasing", rules::index_list_start_tc_increasing},  // 155
    {"index_list.start_tc_within_track", rules::index_list_start_tc_within_track},  // 156
    {"weblink.signature", rules::weblink_signature},  // 157
    {"weblink.max_4_sectors", rules::weblink_max_4_sectors},  // 158
    {"weblink.present_has_link", rules::weblink_present_has_link},  // 159
    {"weblink.first_nonzero_ptr_524", rules::weblink_first_nonzero_ptr_524},  // 160
    {"weblink.ptr_zero_iff_absent", rules::weblink_ptr_zero_iff_absent},  // 161
    {"weblink.reserved_zero", rules::weblink_reserved_zero},  // 162
    {"track_flags.ilp_matches_index_ptr", rules::track_flags_ilp_matches_index_ptr},  // 163
    {"area_flags.frame_format_values", rules::area_flags_frame_format_values},  // 164
    {"area_flags.reserved_zero", rules::area_flags_reserved_zero},  // 165
    {"audio.dst_coded_iff_frame_format", rules::audio_dst_coded_iff_frame_format},  // 166
    {"frame_info.ch_bits_match_n_channels", rules::frame_info_ch_bits_match_n_channels},  // 167
    {"frame_info.n_sectors_matches_span", rules::frame_info_n_sectors_matches_span},  // 168
    {"frame_info.time_code_increases_contiguously", rules::frame_info_time_code_increases_contiguously},  // 169
    {"frame_info.time_code_fields_in_range", rules::frame_info_time_code_fields_in_range},  // 170
    {"dst.frame_info_structure", rules::dst_frame_info_structure},  // 171
    {"audio.plain_dsd_14_sector_format", rules::audio_plain_dsd_14_sector_format},  // 172
    {"audio.plain_dsd_16_sector_format", rules::audio_plain_dsd_16_sector_format},  // 173
    {"max_byte_rate.dst_stereo_cap", rules::max_byte_rate_dst_stereo_cap},  // 174
    {"max_byte_rate.dst_mch_cap", rules::max_byte_rate_dst_mch_cap},  // 175
    {"max_byte_rate.plaindsd14_value", rules::max_byte_rate_plaindsd14_value},  // 176
    {"max_byte_rate.plaindsd16_value", rules::max_byte_rate_plaindsd16_value},  // 177
    {"area_config.extra_setting_zero_for_2_or_5", rules::area_config_extra_setting_zero_for_2_or_5},  // 178
    {"area_config.extra_setting_range_for_6", rules::area_config_extra_setting_range_for_6},  // 179
    {"loudspeaker_config.values", rules::loudspeaker_config_values},  // 180
    {"loudspeaker_config.matches_n_channels", rules::loudspeaker_config_matches_n_channels},  // 181
    {"area_mute.reserved_bits_zero", rules::area_mute_reserved_bits_zero},  // 182
    {"area_mute.nch_constraints", rules::area_mute_nch_constraints},  // 183
    {"area_mute.amf_is_and_of_tmf", rules::area_mute_amf_is_and_of_tmf},  // 184
    {"track_mode.extra_use_zero_for_2_or_5", rules::track_mode_extra_use_zero_for_2_or_5},  // 185
    {"track_mode.extra_use_range_for_6", rules::track_mode_extra_use_range_for_6},  // 186
    {"area_copy_management.reserved_bits_zero", rules::area_copy_management_reserved_bits_zero},  // 187
    {"area_copy_management.track_attribute_zero", rules::area_copy_management_track_attribute_zero},  // 188
    {"dsf.dsd_signature", rules::dsf_dsd_signature},  // 189
    {"dsf.dsd_chunk_size_28", rules::dsf_dsd_chunk_size_28},  // 190
    {"dsf.total_file_size", rules::dsf_total_file_size},  // 191
    {"dsf.metadata_ptr_valid", rules::dsf_metadata_ptr_valid},  // 192
    {"dsf.fmt_signature", rules::dsf_fmt_signature},  // 193
    {"dsf.fmt_chunk_size_52", rules::dsf_fmt_chunk_size_52},  // 194
    {"dsf.format_version_1", rules::dsf_format_version_1},  // 195
    {"dsf.format_id_0", rules::dsf_format_id_0},  // 196
    {"dsf.channel_type_range", rules::dsf_channel_type_range},  // 197
    {"dsf.channel_num_range", rules::dsf_channel_num_range},  // 198
    {"dsf.channel_type_num_consistent", rules::dsf_channel_type_num_consistent},  // 199
    {"dsf.sampling_frequency", rules::dsf_sampling_frequency},  // 200
    {"dsf.bits_per_sample", rules::dsf_bits_per_sample},  // 201
    {"dsf.block_size_4096", rules::dsf_block_size_4096},  // 202
    {"dsf.fmt_reserved_zero", rules::dsf_fmt_reserved_zero},  // 203
    {"dsf.data_signature", rules::dsf_data_signature},  // 204
    {"dsf.data_chunk_size", rules::dsf_data_chunk_size},  // 205
    {"dsf.id3v2_at_end", rules::dsf_id3v2_at_end},  // 206
    {"dff.chunk_byte_order_be", rules::dff_chunk_byte_order_be},  // 207
    {"dff.chunk_header_shape", rules::dff_chunk_header_shape},  // 208
    {"dff.chunk_id_charset", rules::dff_chunk_id_charset},  // 209
    {"dff.chunk_even_pad", rules::dff_chunk_even_pad},  // 210
    {"dff.frm8_ckid", rules::dff_frm8_ckid},  // 211
    {"dff.frm8_formtype_dsd", rules::dff_frm8_formtype_dsd},  // 212
    {"dff.frm8_ckdatasize", rules::dff_frm8_ckdatasize},  // 213
    {"dff.frm8_required_children", rules::dff_frm8_required_children},  // 214
    {"dff.frm8_order_fver_first", rules::dff_frm8_order_fver_first},  // 215
    {"dff.fver_ckid_size", rules::dff_fver_ckid_size},  // 216
    {"dff.fver_version", rules::dff_fver_version},  // 217
    {"dff.prop_ckid_type", rules::dff_prop_ckid_type},  // 218
    {"dff.prop_once_before_sound", rules::dff_prop_once_before_sound},  // 219
    {"dff.fs_ckid_size", rules::dff_fs_ckid_size},  // 220
    {"dff.fs_value_sacd", rules::dff_fs_value_sacd},  // 221
    {"dff.chnl_ckid_shape", rules::dff_chnl_ckid_shape},  // 222
    {"dff.chnl_numchannels_positive", rules::dff_chnl_numchannels_positive},  // 223
    {"dff.chnl_predefined_ids", rules::dff_chnl_predefined_ids},  // 224
    {"dff.chnl_order", rules::dff_chnl_order},  // 225
    {"dff.cmpr_ckid_shape", rules::dff_cmpr_ckid_shape},  // 226
    {"dff.cmpr_type_values", rules::dff_cmpr_type_values},  // 227
    {"dff.cmpr_matches_sound_chunk", rules::dff_cmpr_matches_sound_chunk},  // 228
    {"dff.abss_shape_ranges", rules::dff_abss_shape_ranges},  // 229
    {"dff.lsco_shape", rules::dff_lsco_shape},  // 230
    {"dff.lsco_values", rules::dff_lsco_values},  // 231
    {"dff.dsd_ckid_multiple", rules::dff_dsd_ckid_multiple},  // 232
    {"dff.dst_ckid", rules::dff_dst_ckid},  // 233
    {"dff.sound_once_after_prop", rules::dff_sound_once_after_prop},  // 234
    {"dff.frte_shape", rules::dff_frte_shape},  // 235
    {"dff.frte_framerate_75", rules::dff_frte_framerate_75},  // 236
    {"dff.dstf_ckid_pad", rules::dff_dstf_ckid_pad},  // 237
    {"dff.dst_crc_interleave", rules::dff_dst_crc_interleave},  // 238
    {"dff.comt_shape", rules::dff_comt_shape},  // 239
    {"dff.comt_count_excludes_pad", rules::dff_comt_count_excludes_pad},  // 240
    {"dff.comt_cmttype_cmtref", rules::dff_comt_cmttype_cmtref},  // 241
    {"dff.manf_shape", rules::dff_manf_shape},  // 242
    {"dff.sacd_dst_mandatory_mch", rules::dff_sacd_dst_mandatory_mch},  // 243
    {"em.samplerate_2822400", rules::em_samplerate_2822400},  // 244
    {"em.dst_framerate_75", rules::em_dst_framerate_75},  // 245
    {"em.abss_frame_boundary", rules::em_abss_frame_boundary},  // 246
    {"em.config_matches_nchannels", rules::em_config_matches_nchannels},  // 247
    {"em.required_chunks", rules::em_required_chunks},  // 248
    {"em.required_dst_subchunks", rules::em_required_dst_subchunks},  // 249
    {"em.diin_at_most_once", rules::em_diin_at_most_once},  // 250
    {"em.markers_ascending", rules::em_markers_ascending},  // 251
    {"em.marker_frame_boundary", rules::em_marker_frame_boundary},  // 252
    {"em.unique_timestamps", rules::em_unique_timestamps},  // 253
    {"em.max_255_tracks", rules::em_max_255_tracks},  // 254
    {"em.track_min_1s", rules::em_track_min_1s},  // 255
    {"em.index_inside_track", rules::em_index_inside_track},  // 256
    {"em.max_254_indexes_per_track", rules::em_max_254_indexes_per_track},  // 257
    {"em.total_indexes_6000", rules::em_total_indexes_6000},  // 258
    {"em.max_program_duration", rules::em_max_program_duration},  // 259
    {"em.program_start_present", rules::em_program_start_present},  // 260
    {"mark.trackflags_zero_unless_trackstart", rules::mark_trackflags_zero_unless_trackstart},  // 261
    {"mark.track_definition", rules::mark_track_definition},  // 262
    {"mark.marktype_values", rules::mark_marktype_values},  // 263
    {"em.markchannel_zero", rules::em_markchannel_zero},  // 264
    {"mark.markchannel_range", rules::mark_markchannel_range},  // 265
    {"id3.header_magic", rules::id3_header_magic},  // 266
    {"id3.version_2_3", rules::id3_version_2_3},  // 267
    {"id3.header_flags_zero", rules::id3_header_flags_zero},  // 268
    {"id3.size_synchsafe", rules::id3_size_synchsafe},  // 269
    {"id3.frame_id_charset", rules::id3_frame_id_charset},  // 270
    {"id3.frame_size_plain_be", rules::id3_frame_size_plain_be},  // 271
    {"id3.frame_area_bounds", rules::id3_frame_area_bounds},  // 272
    {"id3.text_frame_encoding", rules::id3_text_frame_encoding},  // 273
    {"id3.txxx_layout", rules::id3_txxx_layout},  // 274
    {"id3.map_title_tit2", rules::id3_map_title_tit2},  // 275
    {"id3.map_artist_tpe1", rules::id3_map_artist_tpe1},  // 276
    {"id3.map_album_talb", rules::id3_map_album_talb},  // 277
    {"id3.map_album_artist_tpe2", rules::id3_map_album_artist_tpe2},  // 278
    {"id3.map_genre_tcon", rules::id3_map_genre_tcon},  // 279
    {"id3.map_publisher_tpub", rules::id3_map_publisher_tpub},  // 280
    {"id3.map_copyright_tcop", rules::id3_map_copyright_tcop},  // 281
    {"id3.map_track_trck", rules::id3_map_track_trck},  // 282
    {"id3.map_year_tyer", rules::id3_map_year_tyer},  // 283
    {"id3.round_trip_all_tags", rules::id3_round_trip_all_tags},  // 284
    {"bridge.fs_optional_present_or_none", rules::bridge_fs_optional_present_or_none},  // 285
    {"bridge.udf_version_102", rules::bridge_udf_version_102},  // 286
    {"bridge.udf_minimum_read_revision_0102", rules::bridge_udf_minimum_read_revision_0102},  // 287
    {"bridge.udf_descriptor_crc", rules::bridge_udf_descriptor_crc},  // 288
    {"bridge.udf_volume_recognition_sequence", rules::bridge_udf_volume_recognition_sequence},  // 289
    {"bridge.udf_vds_well_recorded", rules::bridge_udf_vds_well_recorded},  // 290
    {"bridge.udf_file_tags_intact", rules::bridge_udf_file_tags_intact},  // 291
    {"bridge.avdp_at_256_and_n", rules::bridge_avdp_at_256_and_n},  // 292
    {"bridge.iso9660_directory_whole_sectors", rules::bridge_iso9660_directory_whole_sectors},  // 293
    {"bridge.iso9660_directory_records_in_order", rules::bridge_iso9660_directory_records_in_order},  // 294
    {"bridge.udf_pieces_add_up_to_length", rules::bridge_udf_pieces_add_up_to_length},  // 295
    {"bridge.udf_blocks_recorded_match_pieces", rules::bridge_udf_blocks_recorded_match_pieces},  // 296
    {"bridge.udf_vds_extents_at_least_16_sectors", rules::bridge_udf_vds_extents_at_least_16_sectors},  // 297
    {"bridge.udf_integrity_sequence_terminated", rules::bridge_udf_integrity_sequence_terminated},  // 298
    {"bridge.udf_file_set_sequence_terminated", rules::bridge_udf_file_set_sequence_terminated},  // 299
    {"bridge.udf_volume_descriptor_sequence_numbers", rules::bridge_udf_volume_descriptor_sequence_numbers},  // 300
    {"bridge.root_required_files_present", rules::bridge_root_required_files_present},  // 301
    {"bridge.master_toc_files_extent", rules::bridge_master_toc_files_extent},  // 302
    {"bridge.srm0_lst_extent", rules::bridge_srm0_lst_extent},  // 303
    {"bridge.ekb_files_extent", rules::bridge_ekb_files_extent},  // 304
    {"bridge.revtoc_extent", rules::bridge_revtoc_extent},  // 305
    {"bridge.extens_extent", rules::bridge_extens_extent},  // 306
    {"bridge.revoc_extent", rules::bridge_revoc_extent},  // 307
    {"bridge.2c_audio_iff_stereo", rules::bridge_2c_audio_iff_stereo},  // 308
    {"bridge.2c_area_toc_extent", rules::bridge_2c_area_toc_extent},  // 309
    {"bridge.2c_tarea_extent", rules::bridge_2c_tarea_extent},  // 310
    {"bridge.trackNNN_2ch_extent", rules::bridge_track_nnn_2ch_extent},  // 311
    {"bridge.mc_audio_iff_mch", rules::bridge_mc_audio_iff_mch},  // 312
    {"bridge.mc_area_toc_extent", rules::bridge_mc_area_toc_extent},  // 313
    {"bridge.mc_tarea_extent", rules::bridge_mc_tarea_extent},  // 314
    {"bridge.trackNNN_mch_extent", rules::bridge_track_nnn_mch_extent},  // 315
    {"bridge.iso9660_pvd_valid", rules::bridge_iso9660_pvd_valid},  // 316
    {"bridge.iso9660_pvd_reserved_zero", rules::bridge_iso9660_pvd_reserved_zero},  // 317
}};

// Each name is spelled exactly like its enumerator. The returned view points at a string literal,
// so it stays valid for the whole run of the program and the caller has nothing to free or copy.
std::string_view outcome_kind_name(OutcomeKind kind) {
  // There is no default label on purpose of coverage: compilers that check switches over enums can
  // then warn when an enumerator is added without a case. With a default, the new kind would
  // silently take the fallback name.
  switch (kind) {
    // Pass means that the rule was applied and found nothing to object to. A rule that had nothing
    // to judge has its own kind, NotApplicable, so the two must not be merged when verdicts are
    // counted.
    case OutcomeKind::Pass: return "Pass";
    // This is the one kind that fail_lines turns into a line, and its text carries the finding,
    // such as "Disc_Date Month = 13 exceeds 12".
    case OutcomeKind::Fail: return "Fail";
    // Rules answer this when their input is absent. The genre and date rules do so when
    // master_toc_of gives null, which keeps a subject without a Master TOC from collecting a Fail
    // for each of them.
    case OutcomeKind::NotApplicable: return "NotApplicable";
    // The fallback after the switch returns this same spelling, so the name alone does not prove
    // that the kind really was Inconclusive. Code that has to tell them apart must compare the
    // enum value.
    case OutcomeKind::Inconclusive: return "Inconclusive";
    // A read error is kept apart from Fail, so it says nothing about whether the rule is met. It
    // does not show up in fail_lines either; a caller that cares about it has to look through the
    // verdicts.
    case OutcomeKind::ReadError: return "ReadError";
  }
  // An enum object can hold a value that matches no enumerator, for example after a cast from an
  // integer. Such a value matches no case and lands here, and without this return the function
  // would run off its end, which is undefined behaviour for a non-void function.
  return "Inconclusive";
}

// Both bounds are inclusive positions in CONFORMANCE_RULES. A first of 47 and a last of 53 run the
// seven rules from spec_version.master_area_consistency to genre4.packing, and equal bounds run a
// single rule. For the whole table, pass 0 and any last at or above the final position. The
// subject is taken by const reference and is not changed; when a census has to be added, it goes
// into a local copy that the checks see instead.
std::vector<RuleVerdict> run_conformance_rules(const CheckSubject& subject, std::size_t first, std::size_t last) {
  // This stays empty for a range that selects no rule. An empty result therefore means that
  // nothing was run, not that everything passed.
  std::vector<RuleVerdict> verdicts;
  // A last past the end is pulled back to the final position rather than rejected: with 318
  // entries, 1000 becomes 317. Only last is clamped, and first is left to the test below. std::min
  // needs both arguments to have the same type, so CONFORMANCE_RULE_COUNT has to stay a
  // std::size_t. The subtraction also relies on the count being above zero, as an unsigned 0 - 1
  // would wrap to the largest value and lift the limit altogether.
  last = std::min(last, CONFORMANCE_RULE_COUNT - 1);
  // This has to follow the clamp, because it then catches a first beyond the table as well as
  // reversed bounds. With 318 entries, 400 to 500 becomes 400 to 317 and returns empty. It also
  // has to come before the reserve: the subtraction there is unsigned, so 317 - 400 + 1 would wrap
  // to a huge number and reserve would throw instead of giving back an empty list.
  if (first > last) return verdicts;
  // The + 1 is there because last is included: 207 to 243 makes 37 verdicts, and equal bounds make
  // one. The loop pushes exactly this many, so the vector does not have to grow while the rules
  // run.
  verdicts.reserve(last - first + 1);
  // The dff rules of this run share one census of the view's chunk lists.
  const CheckSubject* run = &subject;
  // The copy and the census are declared outside the if because run and dff_census may point at
  // them during the whole loop. Declared inside the block, they would be destroyed at its closing
  // brace and the checks would read through dangling pointers. When no census is needed, both stay
  // default-constructed and unused, and run keeps pointing at the caller's subject.
  CheckSubject with_census;
  // The census lives on this function's stack, so a pointer to it is good only until the return. A
  // check may read it while it runs but must not keep the pointer, and nothing that refers into
  // the census may be put in a verdict.
  DffChunkCensus census;
  // Three things have to hold. There must be a dff view to count. The caller must not have
  // supplied a census already, in which case that one is used as it stands. And the asked range
  // must overlap the dff range, which is true when each range starts no later than the other ends.
  // With dff bounds of 207 and 243, a run of 200 to 210 overlaps, while 0 to 53 and 244 to 260 do
  // not and skip the work. The clamped last is used here, which is why the clamp comes earlier.
  if (subject.dff && !subject.dff_census && first <= rules::kLastDffRule && last >= rules::kFirstDffRule) {
    // The census is taken once, before the first check, however many dff rules are in the range.
    // It describes the view as it is at this moment, so the view must not change until the loop is
    // done, or the checks would judge counts that no longer fit the chunks.
    census = take_dff_census(*subject.dff);
    // The copy is needed because the caller's subject is const. It has to be made before the
    // pointer is set: assigning the whole subject afterwards would overwrite dff_census with the
    // null from the original. The other fields are carried over, so rules outside the dff range
    // see the same input as before.
    with_census = subject;
    // Only the address is stored, not a second copy of the census, so the object above must
    // neither move nor go out of scope before the loop ends.
    with_census.dff_census = &census;
    // The loop reads its subject through run, so this switch is what makes the census reach the
    // checks. Without it they would still be handed the original, whose dff_census is null, and
    // the work just done would be lost.
    run = &with_census;
  }
  // Every rule in the range is called, and a Fail does not stop the run, so one call reports all
  // the findings of the range. Rules are not shown each other's verdicts; what they share is the
  // subject behind run. Nothing is caught here, so an exception from a check leaves the function
  // and the verdicts gathered so far are lost. The <= cannot loop forever, because last has been
  // clamped to a table position and i can step past it without wrapping.
  for (std::size_t i = first; i <= last; ++i)
    verdicts.push_back({CONFORMANCE_RULES[i].id, CONFORMANCE_RULES[i].check(*run)});
  // There is one verdict per rule, NotApplicable ones included, so the element at k belongs to the
  // rule at first + k. For a run starting at 207, element 3 is the verdict of rule 210,
  // dff.chunk_even_pad.
  return verdicts;
}

// The verdicts are read through a span, which does not own them, so they only have to live for the
// duration of the call. Each line is a new string and stays usable after the verdicts are gone.
// Part of a run can be passed as well, since nothing here depends on table positions.
std::vector<std::string> fail_lines(std::span<const RuleVerdict> verdicts) {
  // An empty list means that no verdict was a Fail, which is less than saying that all passed: a
  // run made up of NotApplicable, Inconclusive and ReadError verdicts gives an empty list too.
  std::vector<std::string> lines;
  // Lines keep the order of the verdicts, which for the result of run_conformance_rules is table
  // order. A line is the id, a colon, a space and the text, for example "date.field_ranges:
  // Disc_Date Day = 32 exceeds 31". Because the id is part of the line, renaming a rule in the
  // table changes this output. A rule adds at most one line, even when its subject breaks it in
  // several places, since a verdict holds a single outcome.
  for (const RuleVerdict& v : verdicts)
    if (v.outcome.kind == OutcomeKind::Fail) lines.push_back(std::string(v.id) + ": " + v.outcome.text);
  return lines;
}

}  // namespace sacd::conformance

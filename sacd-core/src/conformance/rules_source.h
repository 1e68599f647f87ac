// The checks of the source-file rule families, one function per table entry,
// and the small helpers they share. They read only the subject's source-file
// views; without its view every rule answers NotApplicable.
#pragma once

#include <cstring>
#include <string>

#include "sacd/conformance/rule.h"
#include "sacd/conformance/source_views.h"

namespace sacd::conformance::rules {

// A 4-byte id or signature as a text shows it: its bytes read as UTF-8, each
// malformed sequence replaced by U+FFFD.
std::string id_text(ByteView id);
inline std::string id_text(const ChunkId& id) { return id_text(ByteView(id)); }

// dsf (entries 189-206): the head of a DSF file
RuleOutcome dsf_dsd_signature(const CheckSubject& s);
RuleOutcome dsf_dsd_chunk_size_28(const CheckSubject& s);
RuleOutcome dsf_total_file_size(const CheckSubject& s);
RuleOutcome dsf_metadata_ptr_valid(const CheckSubject& s);
RuleOutcome dsf_fmt_signature(const CheckSubject& s);
RuleOutcome dsf_fmt_chunk_size_52(const CheckSubject& s);
RuleOutcome dsf_format_version_1(const CheckSubject& s);
RuleOutcome dsf_format_id_0(const CheckSubject& s);
RuleOutcome dsf_channel_type_range(const CheckSubject& s);
RuleOutcome dsf_channel_num_range(const CheckSubject& s);
RuleOutcome dsf_channel_type_num_consistent(const CheckSubject& s);
RuleOutcome dsf_sampling_frequency(const CheckSubject& s);
RuleOutcome dsf_bits_per_sample(const CheckSubject& s);
RuleOutcome dsf_block_size_4096(const CheckSubject& s);
RuleOutcome dsf_fmt_reserved_zero(const CheckSubject& s);
RuleOutcome dsf_data_signature(const CheckSubject& s);
RuleOutcome dsf_data_chunk_size(const CheckSubject& s);
RuleOutcome dsf_id3v2_at_end(const CheckSubject& s);

// dff (entries 207-243): the chunk structure of a DSDIFF file
inline constexpr std::size_t kFirstDffRule = 207;
inline constexpr std::size_t kLastDffRule = 243;
RuleOutcome dff_chunk_byte_order_be(const CheckSubject& s);
RuleOutcome dff_chunk_header_shape(const CheckSubject& s);
RuleOutcome dff_chunk_id_charset(const CheckSubject& s);
RuleOutcome dff_chunk_even_pad(const CheckSubject& s);
RuleOutcome dff_frm8_ckid(const CheckSubject& s);
RuleOutcome dff_frm8_formtype_dsd(const CheckSubject& s);
RuleOutcome dff_frm8_ckdatasize(const CheckSubject& s);
RuleOutcome dff_frm8_required_children(const CheckSubject& s);
RuleOutcome dff_frm8_order_fver_first(const CheckSubject& s);
RuleOutcome dff_fver_ckid_size(const CheckSubject& s);
RuleOutcome dff_fver_version(const CheckSubject& s);
RuleOutcome dff_prop_ckid_type(const CheckSubject& s);
RuleOutcome dff_prop_once_before_sound(const CheckSubject& s);
RuleOutcome dff_fs_ckid_size(const CheckSubject& s);
RuleOutcome dff_fs_value_sacd(const CheckSubject& s);
RuleOutcome dff_chnl_ckid_shape(const CheckSubject& s);
RuleOutcome dff_chnl_numchannels_positive(const CheckSubject& s);
RuleOutcome dff_chnl_predefined_ids(const CheckSubject& s);
RuleOutcome dff_chnl_order(const CheckSubject& s);
RuleOutcome dff_cmpr_ckid_shape(const CheckSubject& s);
RuleOutcome dff_cmpr_type_values(const CheckSubject& s);
RuleOutcome dff_cmpr_matches_sound_chunk(const CheckSubject& s);
RuleOutcome dff_abss_shape_ranges(const CheckSubject& s);
RuleOutcome dff_lsco_shape(const CheckSubject& s);
RuleOutcome dff_lsco_values(const CheckSubject& s);
RuleOutcome dff_dsd_ckid_multiple(const CheckSubject& s);
RuleOutcome dff_dst_ckid(const CheckSubject& s);
RuleOutcome dff_sound_once_after_prop(const CheckSubject& s);
RuleOutcome dff_frte_shape(const CheckSubject& s);
RuleOutcome dff_frte_framerate_75(const CheckSubject& s);
RuleOutcome dff_dstf_ckid_pad(const CheckSubject& s);
RuleOutcome dff_dst_crc_interleave(const CheckSubject& s);
RuleOutcome dff_comt_shape(const CheckSubject& s);
RuleOutcome dff_comt_count_excludes_pad(const CheckSubject& s);
RuleOutcome dff_comt_cmttype_cmtref(const CheckSubject& s);
RuleOutcome dff_manf_shape(const CheckSubject& s);
RuleOutcome dff_sacd_dst_mandatory_mch(const CheckSubject& s);

// em and mark (entries 244-265): a DSDIFF Edited Master and its markers
RuleOutcome em_samplerate_2822400(const CheckSubject& s);
RuleOutcome em_dst_framerate_75(const CheckSubject& s);
RuleOutcome em_abss_frame_boundary(const CheckSubject& s);
RuleOutcome em_config_matches_nchannels(const CheckSubject& s);
RuleOutcome em_required_chunks(const CheckSubject& s);
RuleOutcome em_required_dst_subchunks(const CheckSubject& s);
RuleOutcome em_diin_at_most_once(const CheckSubject& s);
RuleOutcome em_markers_ascending(const CheckSubject& s);
RuleOutcome em_marker_frame_boundary(const CheckSubject& s);
RuleOutcome em_unique_timestamps(const CheckSubject& s);
RuleOutcome em_max_255_tracks(const CheckSubject& s);
RuleOutcome em_track_min_1s(const CheckSubject& s);
RuleOutcome em_index_inside_track(const CheckSubject& s);
RuleOutcome em_max_254_indexes_per_track(const CheckSubject& s);
RuleOutcome em_total_indexes_6000(const CheckSubject& s);
RuleOutcome em_max_program_duration(const CheckSubject& s);
RuleOutcome em_program_start_present(const CheckSubject& s);
RuleOutcome mark_trackflags_zero_unless_trackstart(const CheckSubject& s);
RuleOutcome mark_track_definition(const CheckSubject& s);
RuleOutcome mark_marktype_values(const CheckSubject& s);
RuleOutcome em_markchannel_zero(const CheckSubject& s);
RuleOutcome mark_markchannel_range(const CheckSubject& s);

// id3 (entries 266-284): an ID3v2 tag
RuleOutcome id3_header_magic(const CheckSubject& s);
RuleOutcome id3_version_2_3(const CheckSubject& s);
RuleOutcome id3_header_flags_zero(const CheckSubject& s);
RuleOutcome id3_size_synchsafe(const CheckSubject& s);
RuleOutcome id3_frame_id_charset(const CheckSubject& s);
RuleOutcome id3_frame_size_plain_be(const CheckSubject& s);
RuleOutcome id3_frame_area_bounds(const CheckSubject& s);
RuleOutcome id3_text_frame_encoding(const CheckSubject& s);
RuleOutcome id3_txxx_layout(const CheckSubject& s);
RuleOutcome id3_map_title_tit2(const CheckSubject& s);
RuleOutcome id3_map_artist_tpe1(const CheckSubject& s);
RuleOutcome id3_map_album_talb(const CheckSubject& s);
RuleOutcome id3_map_album_artist_tpe2(const CheckSubject& s);
RuleOutcome id3_map_genre_tcon(const CheckSubject& s);
RuleOutcome id3_map_publisher_tpub(const CheckSubject& s);
RuleOutcome id3_map_copyright_tcop(const CheckSubject& s);
RuleOutcome id3_map_track_trck(const CheckSubject& s);
RuleOutcome id3_map_year_tyer(const CheckSubject& s);
RuleOutcome id3_round_trip_all_tags(const CheckSubject& s);

}  // namespace sacd::conformance::rules

namespace sacd::conformance {

// Whether a chunk id is the four characters of `text`.
inline bool chunk_id_is(const ChunkId& id, const char (&text)[5]) { return std::memcmp(id.data(), text, 4) == 0; }

// What the family `dff` looks up in `all_chunks` and in the sound chunk's
// `local_chunks` (each can hold millions of entries): one pass over each list
// answers every rule, where a pass per rule would walk them ten times.
struct DffChunkCensus {
  static constexpr std::size_t kNone = SIZE_MAX;
  // all_chunks: the first entry with an ill-formed id, with a bad pad byte and
  // with the id FVER; whether any COMT or MANF entry exists.
  std::size_t first_bad_id = kNone;
  std::size_t first_bad_pad = kNone;
  std::size_t first_fver = kNone;
  bool any_comt = false;
  bool any_manf = false;
  // The sound chunk's local chunks: the FRTE, DSTF and DSTC entries, the first
  // DSTF with a bad pad byte, and whether DSTF and DSTC alternate from a DSTF.
  std::size_t frte_count = 0;
  std::size_t dstf_count = 0;
  std::size_t dstc_count = 0;
  std::size_t first_bad_dstf_pad = kNone;
  bool dstf_dstc_alternate = true;
};

DffChunkCensus take_dff_census(const DffStructure& dff);

}  // namespace sacd::conformance

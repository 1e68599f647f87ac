// The checks of the family `bridge` (entries 285-317): the ISO 9660 + UDF
// bridge file system of the image, each rule reading the image itself.
#pragma once

#include <expected>

#include "read_failure.h"
#include "sacd/conformance/rule.h"
#include "sacd/fs/byte_source.h"
#include "sacd/fs/udf.h"

namespace sacd::conformance::rules {

// A volume with a UDF anchor at sector 256, or the outcome to answer at once:
// that of open_bridge_volume, or NotApplicable without the anchor.
struct UdfVolume {
  ByteSource source;
  UdfAvdp anchor;
};
std::expected<UdfVolume, RuleOutcome> open_udf_volume(const CheckSubject& s);

// UDF volume structure (entries 285-287, 289, 290, 292, 297-300)
RuleOutcome bridge_fs_optional_present_or_none(const CheckSubject& s);
RuleOutcome bridge_udf_version_102(const CheckSubject& s);
RuleOutcome bridge_udf_minimum_read_revision_0102(const CheckSubject& s);
RuleOutcome bridge_udf_volume_recognition_sequence(const CheckSubject& s);
RuleOutcome bridge_udf_vds_well_recorded(const CheckSubject& s);
RuleOutcome bridge_avdp_at_256_and_n(const CheckSubject& s);
RuleOutcome bridge_udf_vds_extents_at_least_16_sectors(const CheckSubject& s);
RuleOutcome bridge_udf_integrity_sequence_terminated(const CheckSubject& s);
RuleOutcome bridge_udf_file_set_sequence_terminated(const CheckSubject& s);
RuleOutcome bridge_udf_volume_descriptor_sequence_numbers(const CheckSubject& s);

// UDF descriptor CRCs and File Entries (entries 288, 291, 295, 296)
RuleOutcome bridge_udf_descriptor_crc(const CheckSubject& s);
RuleOutcome bridge_udf_file_tags_intact(const CheckSubject& s);
RuleOutcome bridge_udf_pieces_add_up_to_length(const CheckSubject& s);
RuleOutcome bridge_udf_blocks_recorded_match_pieces(const CheckSubject& s);

// ISO 9660 (entries 293, 294, 316, 317)
RuleOutcome bridge_iso9660_directory_whole_sectors(const CheckSubject& s);
RuleOutcome bridge_iso9660_directory_records_in_order(const CheckSubject& s);
RuleOutcome bridge_iso9660_pvd_valid(const CheckSubject& s);
RuleOutcome bridge_iso9660_pvd_reserved_zero(const CheckSubject& s);

// Bridge files and directories (entries 301-315)
RuleOutcome bridge_root_required_files_present(const CheckSubject& s);
RuleOutcome bridge_master_toc_files_extent(const CheckSubject& s);
RuleOutcome bridge_srm0_lst_extent(const CheckSubject& s);
RuleOutcome bridge_ekb_files_extent(const CheckSubject& s);
RuleOutcome bridge_revtoc_extent(const CheckSubject& s);
RuleOutcome bridge_extens_extent(const CheckSubject& s);
RuleOutcome bridge_revoc_extent(const CheckSubject& s);
RuleOutcome bridge_2c_audio_iff_stereo(const CheckSubject& s);
RuleOutcome bridge_2c_area_toc_extent(const CheckSubject& s);
RuleOutcome bridge_2c_tarea_extent(const CheckSubject& s);
RuleOutcome bridge_track_nnn_2ch_extent(const CheckSubject& s);
RuleOutcome bridge_mc_audio_iff_mch(const CheckSubject& s);
RuleOutcome bridge_mc_area_toc_extent(const CheckSubject& s);
RuleOutcome bridge_mc_tarea_extent(const CheckSubject& s);
RuleOutcome bridge_track_nnn_mch_extent(const CheckSubject& s);

}  // namespace sacd::conformance::rules

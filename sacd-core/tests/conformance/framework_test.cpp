// The rule table, its run, and the image readers every rule shares.
#include <gtest/gtest.h>

#include <string_view>

#include "conformance_test_util.h"
#include "sacd/conformance/image_access.h"

namespace sacd::conformance {
namespace {

using testing::subject_of;
using testing::write_test_disc;

// Expected rule ids in the order of CONFORMANCE_RULES. The position matters as much as the name,
// because the tests address rules by bare number, counted from 0: text_channels.n_le_8 is entry 0,
// the two genre_max_4 ids are 21 and 28, volume_space.file_system_area_zero_when_absent is 43 and
// bridge.iso9660_pvd_reserved_zero is 317. A rule inserted in the middle shifts the number of each
// later one, and the literal indexes in the tests have to move with it; a rule appended at the end
// shifts none.
constexpr std::string_view kGoldenIds[] = {
    "text_channels.n_le_8",
    "text_channels.n_equals_used_count",
    "text_channels.used_start_at_one",
    "text_channels.used_channel_has_item",
    "text_channels.area_used_channel_has_item",
    "text_channels.area_valid",
    "text_channels.language_code_nonzero",
    "text_channels.language_code_iso639",
    "text_channels.charset_code_range",
    "text_channels.reserved_zero",
    "text_channels.text_fits_declared_charset",
    "text_channels.two_byte_text_in_declared_table",
    "master_toc.three_copies_identical",
    "master_toc.copies_at_lsn_510_520_530",
    "master_toc.size_10_sectors",
    "master_toc.signature",
    "master_toc.header_reserved_zero",
    "master_toc.spec_version_present",
    "album_info.set_size_min_1",
    "album_info.sequence_number_range",
    "album_info.catalog_padding",
    "album_info.genre_max_4",
    "album_info.reserved_zero",
    "disc_info.2ch_toc1_addr",
    "disc_info.absent_area_addr_zero",
    "disc_info.disc_flags_reserved_zero",
    "disc_info.toc_length_absent_zero",
    "disc_info.catalog_padding",
    "disc_info.genre_max_4",
    "master_text_channels.defines_master_text",
    "manuf_info.signature",
    "manuf_info.cross_copy_identical",
    "disc_weblink.block_128",
    "disc_weblink.terminated",
    "disc_weblink.reserved_tail_zero",
    "disc_info_2.ekb1_addr_448_or_0",
    "disc_info_2.reserved_zero",
    "disc_info_2.extension_range_ordered",
    "volume_space.master_toc_at_510_520_530",
    "volume_space.at_least_one_audio_area",
    "volume_space.first_area_at_544",
    "volume_space.rev_toc_gap_zero",
    "volume_space.areas_within_iso_bounds",
    "volume_space.file_system_area_zero_when_absent",
    "volume_space.dtcp_area_zero_when_list_absent",
    "volume_space.inter_area_gap_zero",
    "volume_space.area_toc_gap_zero",
    "spec_version.master_area_consistency",
    "date.field_ranges",
    "genre_code.reserved_zero",
    "genre_code.index_zero_when_table_zero",
    "genre_code.table_range",
    "genre_code.general_index_defined",
    "genre4.packing",
    "master_text.size_one_sector",
    "master_text.signature",
    "master_text.unused_channel_all_zero_except_sig",
    "master_text.sixteen_ptrs",
    "master_text.unused_ptr_zero",
    "master_text.album_title_ptr_64",
    "master_text.ptr_in_sector",
    "master_text.used_ptr_terminated",
    "master_text.reserved_zero",
    "area_toc.structure_order",
    "area_toc.signature",
    "a_toc_header.reserved_zero",
    "area_toc.length_meaning",
    "area_toc.length_within_max",
    "area_toc.fields_are_contiguous",
    "area_data.reserved_fields_zero",
    "area_data.fs_code_value",
    "area_data.n_channels_stereo",
    "area_data.n_channels_mch",
    "area_data.max_available_channels_range",
    "area_data.total_play_time_range",
    "area_data.track_offset_first_disc_zero",
    "area_data.display_track_number_max",
    "area_data.n_tracks_range",
    "area_data.first_bonus_track_number_toca_zero",
    "area_data.track_area_start_address_lsn",
    "area_data.track_area_starts_after_area_toc",
    "area_data.track_area_end_address_lsn",
    "list_pointers.track_text_ptr_values",
    "list_pointers.index_list_ptr_zero_if_absent",
    "list_pointers.access_list_ptr_values",
    "list_pointers.track_weblink_list_ptr_zero_if_absent",
    "list_pointers.track_list_3_ptr_toca_zero",
    "list_pointers.set_of_playlists_ptr_toca_zero",
    "area_text.always_present",
    "area_text.four_ptrs_per_channel",
    "area_text.unused_ptr_zero",
    "area_text.ptr_zone_reserved_zero",
    "area_text.ptr_in_range",
    "track_text.signature",
    "track_text.max_32_sectors",
    "track_text.present_has_item",
    "track_text.item_ptr_matrix_channel_major",
    "track_text.first_nonzero_ptr_4096",
    "track_text.item_ptr_zero_iff_no_item",
    "track_text.item_ptr_in_range",
    "track_text.n_items_range",
    "track_text.item_reserved_zero",
    "track_text.items_increasing_text_type",
    "toc_text.text_type_valid",
    "toc_text.padding1_space",
    "toc_text.special_string_terminated",
    "toc_text.padding2_zero",
    "toc_text.length_multiple_4",
    "toc_mirror.area_toc_2_mirror_readable",
    "toc_mirror.area_toc_1_eq_2",
    "toc_mirror.area_toc_1_eq_2_opaque_lists",
    "toc_mirror.area_toc_1_eq_2_raw_bytes",
    "trl1.signature",
    "trl1.always_present_one_sector",
    "trl1.track_start_address_in_area",
    "trl1.track_length_nonzero",
    "trl1.track_ordering",
    "trl1.reserved_zero",
    "trl2.signature",
    "trl2.always_present_one_sector",
    "trl2.time_length_min_1s",
    "trl2.start_time_code_ordering",
    "trl2.time_codes_valid",
    "trl2.track_mode_reserved_zero",
    "trl2.track_flags_reserved_zero",
    "trl2.reserved_zero",
    "area_data.track_area_end_relation",
    "area_data.total_play_time_relation",
    "trl2.start_time_code_in_audio_header",
    "trl1.start_address_first_frame",
    "access_list.signature",
    "access_list.size_32_sectors",
    "access_list.n_entries_range",
    "access_list.n_entries_formula",
    "access_list.main_step_size_range",
    "access_list.reserved_zero",
    "access_list.last_interval_detailed_zero",
    "access_list.first_detailed_list_ptr_zero",
    "access_list.max_1213_detailed",
    "access_list.entry_lsn_in_area",
    "igl.signature",
    "igl.always_present_two_sectors",
    "igl.reserved_zero",
    "igl.isrc_unused_all_nul",
    "igl.isrc_iso3901",
    "igl.genre_unused_zero",
    "igl.genre_general_index_defined",
    "index_list.signature",
    "index_list.max_10_sectors",
    "index_list.present_has_index",
    "index_list.index_ptr_zero_iff_no_index",
    "index_list.first_nonzero_ptr_524",
    "index_list.n_stored_indexes_range",
    "index_list.reserved_zero",
    "index_list.start_tc_after_track_start",
    "index_list.start_tc_increasing",
    "index_list.start_tc_within_track",
    "weblink.signature",
    "weblink.max_4_sectors",
    "weblink.present_has_link",
    "weblink.first_nonzero_ptr_524",
    "weblink.ptr_zero_iff_absent",
    "weblink.reserved_zero",
    "track_flags.ilp_matches_index_ptr",
    "area_flags.frame_format_values",
    "area_flags.reserved_zero",
    "audio.dst_coded_iff_frame_format",
    "frame_info.ch_bits_match_n_channels",
    "frame_info.n_sectors_matches_span",
    "frame_info.time_code_increases_contiguously",
    "frame_info.time_code_fields_in_range",
    "dst.frame_info_structure",
    "audio.plain_dsd_14_sector_format",
    "audio.plain_dsd_16_sector_format",
    "max_byte_rate.dst_stereo_cap",
    "max_byte_rate.dst_mch_cap",
    "max_byte_rate.plaindsd14_value",
    "max_byte_rate.plaindsd16_value",
    "area_config.extra_setting_zero_for_2_or_5",
    "area_config.extra_setting_range_for_6",
    "loudspeaker_config.values",
    "loudspeaker_config.matches_n_channels",
    "area_mute.reserved_bits_zero",
    "area_mute.nch_constraints",
    "area_mute.amf_is_and_of_tmf",
    "track_mode.extra_use_zero_for_2_or_5",
    "track_mode.extra_use_range_for_6",
    "area_copy_management.reserved_bits_zero",
    "area_copy_management.track_attribute_zero",
    "dsf.dsd_signature",
    "dsf.dsd_chunk_size_28",
    "dsf.total_file_size",
    "dsf.metadata_ptr_valid",
    "dsf.fmt_signature",
    "dsf.fmt_chunk_size_52",
    "dsf.format_version_1",
    "dsf.format_id_0",
    "dsf.channel_type_range",
    "dsf.channel_num_range",
    "dsf.channel_type_num_consistent",
    "dsf.sampling_frequency",
    "dsf.bits_per_sample",
    "dsf.block_size_4096",
    "dsf.fmt_reserved_zero",
    "dsf.data_signature",
    "dsf.data_chunk_size",
    "dsf.id3v2_at_end",
    "dff.chunk_byte_order_be",
    "dff.chunk_header_shape",
    "dff.chunk_id_charset",
    "dff.chunk_even_pad",
    "dff.frm8_ckid",
    "dff.frm8_formtype_dsd",
    "dff.frm8_ckdatasize",
    "dff.frm8_required_children",
    "dff.frm8_order_fver_first",
    "dff.fver_ckid_size",
    "dff.fver_version",
    "dff.prop_ckid_type",
    "dff.prop_once_before_sound",
    "dff.fs_ckid_size",
    "dff.fs_value_sacd",
    "dff.chnl_ckid_shape",
    "dff.chnl_numchannels_positive",
    "dff.chnl_predefined_ids",
    "dff.chnl_order",
    "dff.cmpr_ckid_shape",
    "dff.cmpr_type_values",
    "dff.cmpr_matches_sound_chunk",
    "dff.abss_shape_ranges",
    "dff.lsco_shape",
    "dff.lsco_values",
    "dff.dsd_ckid_multiple",
    "dff.dst_ckid",
    "dff.sound_once_after_prop",
    "dff.frte_shape",
    "dff.frte_framerate_75",
    "dff.dstf_ckid_pad",
    "dff.dst_crc_interleave",
    "dff.comt_shape",
    "dff.comt_count_excludes_pad",
    "dff.comt_cmttype_cmtref",
    "dff.manf_shape",
    "dff.sacd_dst_mandatory_mch",
    "em.samplerate_2822400",
    "em.dst_framerate_75",
    "em.abss_frame_boundary",
    "em.config_matches_nchannels",
    "em.required_chunks",
    "em.required_dst_subchunks",
    "em.diin_at_most_once",
    "em.markers_ascending",
    "em.marker_frame_boundary",
    "em.unique_timestamps",
    "em.max_255_tracks",
    "em.track_min_1s",
    "em.index_inside_track",
    "em.max_254_indexes_per_track",
    "em.total_indexes_6000",
    "em.max_program_duration",
    "em.program_start_present",
    "mark.trackflags_zero_unless_trackstart",
    "mark.track_definition",
    "mark.marktype_values",
    "em.markchannel_zero",
    "mark.markchannel_range",
    "id3.header_magic",
    "id3.version_2_3",
    "id3.header_flags_zero",
    "id3.size_synchsafe",
    "id3.frame_id_charset",
    "id3.frame_size_plain_be",
    "id3.frame_area_bounds",
    "id3.text_frame_encoding",
    "id3.txxx_layout",
    "id3.map_title_tit2",
    "id3.map_artist_tpe1",
    "id3.map_album_talb",
    "id3.map_album_artist_tpe2",
    "id3.map_genre_tcon",
    "id3.map_publisher_tpub",
    "id3.map_copyright_tcop",
    "id3.map_track_trck",
    "id3.map_year_tyer",
    "id3.round_trip_all_tags",
    "bridge.fs_optional_present_or_none",
    "bridge.udf_version_102",
    "bridge.udf_minimum_read_revision_0102",
    "bridge.udf_descriptor_crc",
    "bridge.udf_volume_recognition_sequence",
    "bridge.udf_vds_well_recorded",
    "bridge.udf_file_tags_intact",
    "bridge.avdp_at_256_and_n",
    "bridge.iso9660_directory_whole_sectors",
    "bridge.iso9660_directory_records_in_order",
    "bridge.udf_pieces_add_up_to_length",
    "bridge.udf_blocks_recorded_match_pieces",
    "bridge.udf_vds_extents_at_least_16_sectors",
    "bridge.udf_integrity_sequence_terminated",
    "bridge.udf_file_set_sequence_terminated",
    "bridge.udf_volume_descriptor_sequence_numbers",
    "bridge.root_required_files_present",
    "bridge.master_toc_files_extent",
    "bridge.srm0_lst_extent",
    "bridge.ekb_files_extent",
    "bridge.revtoc_extent",
    "bridge.extens_extent",
    "bridge.revoc_extent",
    "bridge.2c_audio_iff_stereo",
    "bridge.2c_area_toc_extent",
    "bridge.2c_tarea_extent",
    "bridge.trackNNN_2ch_extent",
    "bridge.mc_audio_iff_mch",
    "bridge.mc_area_toc_extent",
    "bridge.mc_tarea_extent",
    "bridge.trackNNN_mch_extent",
    "bridge.iso9660_pvd_valid",
    "bridge.iso9660_pvd_reserved_zero",
};

// Checks the count first and then each position, so a rule that is added, dropped, renamed or
// moved is reported as a table change and not only as a puzzling outcome in a test that uses its
// number.
TEST(RuleTable, IdsInTableOrder) {
  // This has to be fatal: the loop below is bounded by CONFORMANCE_RULES alone and would read past
  // the end of kGoldenIds if the table were the longer of the two.
  ASSERT_EQ(std::size(kGoldenIds), CONFORMANCE_RULES.size());
  // Each mismatch is non-fatal and prints its index, so swapping entries 40 and 41 reports exactly
  // those two numbers.
  for (std::size_t i = 0; i < CONFORMANCE_RULES.size(); ++i) EXPECT_EQ(CONFORMANCE_RULES[i].id, kGoldenIds[i]) << i;
}

// Looks at the pointers without calling them. A null check would otherwise surface only as a crash
// in the middle of a run, with no hint of which entry caused it.
TEST(RuleTable, EveryEntryHasACheck) {
  for (std::size_t i = 0; i < CONFORMANCE_RULES.size(); ++i) EXPECT_NE(CONFORMANCE_RULES[i].check, nullptr) << i;
}

// Entry 21 is album_info.genre_max_4 and entry 28 is disc_info.genre_max_4: two ids that must stay
// bound to one function. Both numbers are literal positions in kGoldenIds, so they need updating
// whenever the table shifts before entry 28.
TEST(RuleTable, BothGenreMax4EntriesShareOneCheck) {
  EXPECT_EQ(CONFORMANCE_RULES[21].check, CONFORMANCE_RULES[28].check);
  // The subject holds a default TypedDisc and is given no image path, so the shared check must
  // come back with an outcome although nothing was parsed and there is no file to read.
  CheckSubject empty;
  empty.disc = std::make_shared<const TypedDisc>();
  EXPECT_EQ(CONFORMANCE_RULES[21].check(empty), CONFORMANCE_RULES[28].check(empty));
}

// Writes a fresh image into a temporary directory for each test, so bytes poked by one test never
// reach another. The spec sets only the stereo area, which keeps the image small in structure
// while still giving the rules a real Master TOC to read.
class ImageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    velnomar::testkit::TestDiscSpec spec;
    spec.stereo = testing::hole_area(30);
    write_test_disc(spec, path_);
  }
  // Overwrites one byte of the image at an absolute byte offset, not an LSN; callers multiply by
  // 2048 themselves. The function returns void because the ASSERT macros need that, and a failed
  // ASSERT leaves only this helper, not the test that called it.
  void poke(std::uint64_t offset, std::uint8_t value) {
    auto f = File::open_update(path_);
    ASSERT_TRUE(f.has_value());
    // The write call takes a span, so the by-value parameter is viewed as a span of length 1. The
    // neighbouring bytes keep their contents.
    ASSERT_TRUE(f->pwrite_all(std::span(&value, 1), offset).has_value());
  }
  // Must be declared before path_: members are initialised in declaration order, and the
  // initialiser of path_ calls dir_.file().
  velnomar::testsupport::TempDir dir_;
  std::string path_ = dir_.file("disc.img");
};

// Shows that the run carries on after a failure: the first rule is made to fail, yet a verdict is
// still expected for the very last one. It also pins the text format of a failure, both bare and
// as a line.
TEST_F(ImageFixture, AFailOfEntryZeroDoesNotStopTheOthers) {
  // The first write lands at 510 * 2048 + 128 = 1044608. All three Master TOC copies get the same
  // value, so they stay identical and the fault is the count itself, not a difference between
  // copies.
  for (std::uint64_t lsn : {510u, 520u, 530u}) poke(lsn * 2048 + 128, 9);  // N_Text_Channels 9
  // Built after the pokes, because the typed disc is parsed from the file and has to contain the
  // 9.
  const CheckSubject s = subject_of(path_);
  const std::vector<RuleVerdict> verdicts = run_conformance_rules(s);
  // One verdict per rule, whatever the outcome, so a verdict's index equals its rule's index. The
  // size must be certain before the literal subscripts below are used.
  ASSERT_EQ(verdicts.size(), CONFORMANCE_RULE_COUNT);
  // The outcome text leaves out the rule id; fail_lines puts the id and a colon in front of it, as
  // the last check of this test shows.
  EXPECT_EQ(verdicts[0].outcome, RuleOutcome::fail("N_Text_Channels = 9 exceeds the spec maximum of 8"));
  // The neighbouring rule answers NotApplicable, so a single bad count is not reported a second
  // time as a mismatch in the number of used channels.
  EXPECT_EQ(verdicts[1].outcome, RuleOutcome::not_applicable());
  // Entry 317 is the last of 318, so finding its id here proves that the run reached the end of
  // the table.
  EXPECT_EQ(verdicts[317].id, "bridge.iso9660_pvd_reserved_zero");
  const std::vector<std::string> lines = fail_lines(verdicts);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "text_channels.n_le_8: N_Text_Channels = 9 exceeds the spec maximum of 8");
}

// Pins the three results of the single-sector reader (Sector, Failed, NoImage) with their exact
// texts, and then how the list reader turns the last two into rule outcomes.
TEST_F(ImageFixture, SectorReaderErrors) {
  // The number of whole sectors in the image. Valid LSNs run from 0 to sectors - 1, so sectors
  // itself is the first one that starts at the end of the file.
  const std::uint64_t sectors = *File::open_read(path_)->size() / 2048;
  // The highest valid LSN, which guards against a bound that is off by one and would refuse the
  // last sector.
  const SectorRead ok = read_image_sectors(path_, sectors - 1);
  EXPECT_EQ(ok.kind, SectorRead::Kind::Sector);
  EXPECT_EQ(ok.sector.size(), 2048u);

  // For the first row, 2^53 * 2048 is 2^64, which wraps to 0 in 64 bits; without the overflow
  // check, the request would turn into a read of sector 0. The second row starts exactly at the
  // end of the file, and the third uses a legal LSN so that opening the file is what fails.
  struct Case {
    std::string path;
    std::uint64_t lsn;
    std::string error;
  } cases[] = {
      // The overflow is refused before the file is opened: a missing file says so too.
      {dir_.file("missing.img"), std::uint64_t{1} << 53, "sector offset overflow"},
      {path_, sectors, "read failed: UnexpectedEof"},
      {dir_.file("missing.img"), 0, "open failed: NotFound"},
  };
  for (const Case& c : cases) {
    const SectorRead r = read_image_sectors(c.path, c.lsn);
    EXPECT_EQ(r.kind, SectorRead::Kind::Failed) << c.error;
    EXPECT_EQ(r.error, c.error);
  }
  // Having no image path is a kind of its own and not a failure, since a subject may carry a typed
  // disc without a file behind it.
  EXPECT_EQ(read_image_sectors(std::nullopt, 0).kind, SectorRead::Kind::NoImage);
  // The first LSN is readable and the second is not, so the list call has to give up the sector it
  // already read and return only the error.
  const std::uint64_t lsns[] = {0, sectors};
  EXPECT_EQ(read_image_sector_list(path_, lsns).error(), RuleOutcome::read_error("read failed: UnexpectedEof"));
  // The same missing path that gives NoImage above becomes NotApplicable here, so a rule can
  // return the list reader's error as its own outcome.
  EXPECT_EQ(read_image_sector_list(std::nullopt, lsns).error(), RuleOutcome::not_applicable());
}

// Entry 43 is the file-system area rule. Its subject is put together by hand from an empty typed
// disc and the path, so the outcome depends on what the rule reads from the file itself.
TEST_F(ImageFixture, RecognitionFailureQuotesTheFileSystemErrorInItsDebugForm) {
  CheckSubject s;
  s.disc = std::make_shared<const TypedDisc>();
  s.image_path = path_;
  // Makes reads of the fixture's disc.img fail with EIO for as long as this object lives, so it
  // must be named and must stay in scope until the check has run.
  const ScopedIoFault fault(IoOp::Read, EIO, "disc.img");
  const RuleOutcome r = CONFORMANCE_RULES[43].check(s);
  EXPECT_EQ(r.kind, OutcomeKind::ReadError);
  // Only the start of the message is compared, up to the opening quote of the Io form; the
  // system's own wording of the error is left open.
  EXPECT_TRUE(r.text.starts_with("could not read the file-system recognition area: Io(\"")) << r.text;
}

// Maps an IoError to the kind name that appears in texts such as "open failed: NotFound". The
// end-of-file row has err 0, so there the flag alone must decide, and EIO stands for codes that
// have no name of their own here and fall back to "Other".
TEST(IoKind, ErrnoNames) {
  struct Case {
    int err;
    bool eof;
    std::string_view name;
  } cases[] = {{ENOENT, false, "NotFound"}, {EACCES, false, "PermissionDenied"}, {0, true, "UnexpectedEof"},
               {EISDIR, false, "IsADirectory"}, {EIO, false, "Other"}};
  for (const Case& c : cases) EXPECT_EQ(io_kind_name(IoError{c.err, c.eof, IoOp::Read, ""}), c.name) << c.err;
}

// Regions carry no address; each one's position is the sum of the lengths before it. Here the
// starts are LSN 0, 509 and 511, and the list ends at 512. A lookup succeeds only on an exact
// start, so 510, inside the two-sector region, gives null, as does 512. The results point into the
// vector, which must not be resized while they are in use.
TEST(RegionWalk, FindsOnlyARegionStartingExactlyThere) {
  std::vector<Region> regions = {region::SourceSpan{0, 509 * 2048, SpanKind::FileSystemArea},
                                 region::SourceSpan{0, 2 * 2048, SpanKind::Unlisted},
                                 region::SourceSpan{0, 2048, SpanKind::MasterTocCopy}};
  EXPECT_EQ(region_at(regions, 510), nullptr);  // steps over 1044480
  EXPECT_EQ(region_at(regions, 509), &regions[1]);
  EXPECT_EQ(region_at(regions, 511), &regions[2]);
  EXPECT_EQ(region_at(regions, 512), nullptr);
  // 2^62 * 2048 does not fit in 64 bits and would wrap to 0, the start of regions[0]. The expected
  // null shows that such an LSN must not match by wrapping.
  EXPECT_EQ(region_at(regions, std::uint64_t{1} << 62), nullptr);
}

// The return value has two layers: an empty optional means there is no list data at that sector,
// while a filled one holds either the bytes or an error text. The four regions start at sectors 0,
// 1, 2 and 3, and the last is 0x400800 = 4196352 bytes, one sector more than 4 MiB.
TEST(ListData, SectorZeroAndWrongKindsGiveNothing) {
  std::vector<Region> regions = {region::SourceSpan{0, 2048, SpanKind::AreaTocSector},
                                 region::Bytes{Bytes(2048, 7), SpanKind::ListedAreaData},
                                 region::Bytes{Bytes(2048, 8), SpanKind::Unlisted},
                                 region::SourceSpan{0, 0x400800, SpanKind::ListedAreaData}};
  EXPECT_FALSE(read_list_data_at(std::nullopt, regions, 0).has_value());
  // This region holds its bytes in memory, so it can be read with no image path; the double
  // dereference below unwraps both layers.
  auto one = read_list_data_at(std::nullopt, regions, 1);
  ASSERT_TRUE(one.has_value() && one->has_value());
  EXPECT_EQ(**one, Bytes(2048, 7));
  EXPECT_FALSE(read_list_data_at(std::nullopt, regions, 2).has_value());  // kind 13
  EXPECT_FALSE(read_list_data_at(std::nullopt, regions, 3).has_value());  // a span without an image
  // The path names no file that this test creates. The error is about the size, so the length is
  // judged before any attempt to open the image.
  auto big = read_list_data_at(std::string("unused"), regions, 3);
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->error(), "list region is implausibly large (4196352 bytes)");
  // Sector 9 lies inside the large region that starts at sector 3, and a position inside a region
  // is not a match.
  EXPECT_FALSE(read_list_data_at(std::nullopt, regions, 9).has_value());
}

// Covers the case where the text already ends on a multiple of 4, but its two-byte terminator
// moves the end off it. The item takes 2 bytes of Text_Type and Padding1, 2 of text, 2 of
// terminator and 2 of Padding2, which gives the length of 8 and an end at 0x100C.
TEST(TocTextItems, TwoByteTerminatorEndingOnAMultipleOfFourLeavesTwoPaddingBytes) {
  TrackText tt;
  tt.n_text_channels = 1;
  tt.n_tracks = 1;
  // A two-byte character set is what makes the terminator two bytes long instead of one.
  tt.charsets = {CharacterSet::named(CharsetKind::RisShiftJis)};
  tt.first_entry_offset = 0x1000;
  TrackTextEntry entry;
  entry.position = 0x1000;
  // p = 0x1004; the string ends at p + 2 + 2 = 0x1008, a multiple of 4.
  entry.items.push_back({1, 0x20, Bytes{0x82, 0xA0}});
  tt.entries = {{entry}};
  // Zero bytes from which the terminator and the padding can be taken. Counted from 0x1000, the
  // entry needs 4 bytes of header and 8 of item, so 16 are enough.
  tt.heap = Bytes(16, 0);
  const std::vector<TocTextItem> items = toc_text_items(tt);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].length, 8u);
  EXPECT_EQ(items[0].terminator, Bytes(2, 0));
  EXPECT_EQ(items[0].padding2, Bytes(2, 0));
}

}  // namespace
}  // namespace sacd::conformance

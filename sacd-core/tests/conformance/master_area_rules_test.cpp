// Rules 0-62 on test discs: conformant discs pass, and each mutation of the
// master area or an Area TOC changes exactly the outcomes it should.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "conformance_test_util.h"
#include "sacd/conformance/image_access.h"

namespace sacd::conformance {
namespace {

using testing::dst_area;
using testing::hole_area;
using testing::subject_of;
using velnomar::testkit::TestDisc;
using velnomar::testkit::TestDiscSpec;

// An inclusive last index into CONFORMANCE_RULES: a run from 0 to 62 yields 63 verdicts. Entry 62
// is master_text.reserved_zero, the last rule about the master area, and the number has to follow
// if the table shifts.
constexpr std::size_t kLastMasterRule = 62;

// Formats an outcome exactly as the mutation table spells it, for example "1 NotApplicable" or "18
// Fail Album_Set_Size is 0 (must be >= 1)". The text is appended only when there is one, so no
// trailing blank spoils the comparison. The entry number comes from the caller; because the runs
// here start at rule 0, the index into the verdicts is also the rule number.
std::string verdict_text(const RuleVerdict& v, std::size_t entry) {
  std::string line = std::to_string(entry) + " " + std::string(outcome_kind_name(v.outcome.kind));
  if (!v.outcome.text.empty()) line += " " + v.outcome.text;
  return line;
}

// One disc layout to build. The name becomes the suffix of the generated test, so it may hold only
// letters, digits and underscores. mch_channels is read only when mch is true; the stereo-only
// case carries a 2 there that has no effect.
struct MasterAreaCase {
  const char* name;
  std::uint8_t major, minor;
  bool stereo, mch;
  std::uint32_t mch_channels;
};

// Has no state of its own: the spec, the directory and the image are locals of the test, so each
// parameter starts from nothing.
class BuilderDiscs : public ::testing::TestWithParam<MasterAreaCase> {};

// The counterpart of the mutation table: on discs straight from the builder, no master area rule
// may fail. NotApplicable and Inconclusive are accepted, since a disc with one audio area has
// nothing to offer to rules that need two.
TEST_P(BuilderDiscs, NoFailInTheMasterAreaRules) {
  const MasterAreaCase& c = GetParam();
  TestDiscSpec spec;
  spec.spec_major = c.major, spec.spec_minor = c.minor;
  // An area left unset in the spec is absent from the disc, so the flags decide which areas the
  // Master TOC declares.
  if (c.stereo) spec.stereo = dst_area(2);
  if (c.mch) spec.mch = dst_area(c.mch_channels);
  velnomar::testsupport::TempDir dir;
  testing::write_test_disc(spec, dir.file("disc.img"));
  // The same image is judged twice, once with its path in the subject and once with the typed disc
  // alone, because some rules read the file directly and must still behave when there is none.
  for (bool with_path : {true, false}) {
    const CheckSubject s = subject_of(dir.file("disc.img"), with_path);
    const std::vector<RuleVerdict> verdicts = run_conformance_rules(s, 0, kLastMasterRule);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_NE(verdicts[i].outcome.kind, OutcomeKind::Fail) << verdict_text(verdicts[i], i) << " path " << with_path;
      // Without a path there is no file that could fail to read, so a ReadError in this pass would
      // mean that a rule treats a missing image as a broken one.
      if (!with_path) {
        EXPECT_NE(verdicts[i].outcome.kind, OutcomeKind::ReadError) << verdict_text(verdicts[i], i);
      }
    }
  }
}

// Between them, the cases cover stereo alone, multichannel alone and both together, with 5 and 6
// channels and with the versions 1.20, 1.30 and 2.00. The multichannel-only disc matters to the
// rules that look for the first audio area, as that area is then not the stereo one.
INSTANTIATE_TEST_SUITE_P(
    Discs, BuilderDiscs,
    ::testing::Values(MasterAreaCase{"stereo_1_20", 1, 20, true, false, 2}, MasterAreaCase{"stereo_mch6_1_30", 1, 30, true, true, 6},
                      MasterAreaCase{"mch5_2_00", 2, 0, false, true, 5}, MasterAreaCase{"stereo_mch6_2_00", 2, 0, true, true, 6}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One write of `bytes` at byte `offset` of each listed LSN.
struct MasterPoke {
  // Every listed sector gets the same bytes. In Patched mode only the first entry is looked at, to
  // decide which parsed record to change, so LSN 510 or an area's TOC-1 has to come first.
  std::vector<std::uint64_t> lsns;
  // Counted from the start of the sector: the write goes to lsn * 2048 + offset. Offset plus
  // length should stay within 2048, or the bytes spill into the next sector of the image; the row
  // that touches the last byte uses offset 2047 with one byte.
  std::size_t offset;
  Bytes bytes;
};

// One row of the table: what to write, how the typed disc is obtained, and the full list of
// verdicts that must differ from the untouched disc. The name also serves as the file name of the
// mutated image, with "base-" in front for the untouched one, so it must be unique and valid in a
// path.
struct MasterMutation {
  const char* name;
  std::vector<MasterPoke> pokes;
  // Reread: the typed disc read back from the mutated image. Untouched: the
  // typed disc of the untouched image, so that only the rules reading the file
  // see the change. Patched: the untouched typed disc with the same bytes
  // written into its parsed Master TOC (pokes at LSN 510) and Area TOCs (pokes
  // at an area's TOC-1 LSN), for fields whose change would stop the image
  // reader from finding the areas at all.
  enum class Disc { Reread, Untouched, Patched } disc;
  // Compared as a whole and in order, so the lines must be sorted by entry number and a side
  // effect on another rule has to be listed too. A verdict also counts as changed when only its
  // text differs.
  std::vector<std::string> changes;  // "<entry> <outcome>[ <text>]" of every changed entry
};

// Holds one image layout and compares the rule outcomes of an untouched and a mutated copy of it.
// SetUp only plans the image; the files are written by the tests, one pair for each row, so rows
// cannot influence each other.
class MutationTable : public ::testing::Test {
 protected:
  // The disc has version 1.30 and both audio areas. The expected texts in the table depend on
  // these choices, for example "Master TOC Spec_Version 1.30", the area addresses and the last LSN
  // 755, so changing the lengths here means revising the rows.
  void SetUp() override {
    TestDiscSpec spec;
    spec.spec_major = 1, spec.spec_minor = 30;
    spec.stereo = hole_area(30);
    spec.mch = hole_area(20);
    auto disc = TestDisc::plan(spec);
    ASSERT_TRUE(disc.has_value());
    image_ = disc->image_spec();
    // This must come before plan_image, because the extra sectors move everything that follows
    // them, and plan_ has to give the addresses of the image that is really written. The row
    // area_toc_gap_byte relies on the gap: it writes at a1 + 40, which is LSN 584.
    image_.areas[0].gap_after_toc_1 = 2;  // zero sectors the gap rule reads
    plan_ = sacd::testimage::plan_image(image_);
  }

  // Returns the verdicts that differ between an untouched image and one with the row's pokes,
  // formatted by verdict_text. It reports with EXPECT only, since the ASSERT macros cannot be used
  // in a function that returns a value.
  std::vector<std::string> changes_of(const MasterMutation& m) {
    const std::string base_path = dir_.file(std::string("base-") + m.name);
    const std::string path = dir_.file(m.name);
    EXPECT_TRUE(sacd::testimage::write_image_file(base_path, image_).has_value());
    EXPECT_TRUE(sacd::testimage::write_image_file(path, image_).has_value());
    {
      // The handle lives in its own block, so the writing is over before subject_of reads the file
      // again below.
      auto f = File::open_update(path);
      for (const MasterPoke& p : m.pokes)
        for (std::uint64_t lsn : p.lsns) EXPECT_TRUE(f->pwrite_all(p.bytes, lsn * 2048 + p.offset).has_value());
    }
    // Both subjects keep their own path. Rules that read the file therefore see the mutated image
    // in every mode, and the mode only decides which typed disc goes with it.
    const CheckSubject base = subject_of(base_path);
    CheckSubject mutated = subject_of(path);
    // Untouched and Patched both drop the disc parsed from the mutated file here; the next line
    // then replaces it once more for Patched alone. After a write that stops the image reader from
    // finding an area, the reread disc would be of no use.
    if (m.disc != MasterMutation::Disc::Reread) mutated.disc = base.disc;
    if (m.disc == MasterMutation::Disc::Patched) mutated.disc = patched(*base.disc, m.pokes);
    const std::vector<RuleVerdict> before = run_conformance_rules(base, 0, kLastMasterRule);
    const std::vector<RuleVerdict> after = run_conformance_rules(mutated, 0, kLastMasterRule);
    std::vector<std::string> out;
    for (std::size_t i = 0; i <= kLastMasterRule; ++i) {
      // The starting point must be free of failures, otherwise a rule that was failing already
      // would be missing from the differences and the row would hide it.
      EXPECT_NE(before[i].outcome.kind, OutcomeKind::Fail) << verdict_text(before[i], i);
      // Compares the complete outcome, kind and text, and records the new verdict, not the old
      // one.
      if (!(before[i].outcome == after[i].outcome)) out.push_back(verdict_text(after[i], i));
    }
    return out;
  }

  // Emits each parsed record a poke lands on, writes the bytes and parses it again.
  std::shared_ptr<const TypedDisc> patched(const TypedDisc& disc, const std::vector<MasterPoke>& pokes) {
    // Works on a copy, as the given disc is still the base subject's and is judged unchanged in
    // the same comparison.
    auto out = std::make_shared<TypedDisc>(disc);
    // Turns a record back into its sector, overwrites the bytes and parses the result, so
    // dependent fields are derived by the real parser and not set by hand. The result of parse is
    // dereferenced without a test, so the poked bytes must leave the sector parseable; the rows
    // that break a signature for the file-reading rules use Untouched instead.
    auto patch = [](auto& record, const MasterPoke& p) {
      Bytes sector = *emit_bytes(record);
      std::copy(p.bytes.begin(), p.bytes.end(), sector.begin() + std::ptrdiff_t(p.offset));
      record = *std::remove_cvref_t<decltype(record)>::parse(sector);
    };
    for (const MasterPoke& p : pokes) {
      // Of the three Master TOC copies, only the one at LSN 510 is changed in the typed disc; the
      // file has the bytes in all listed copies. region_at compares addresses, so just the region
      // starting exactly at LSN 510 qualifies, even though other MasterToc regions may follow in
      // the list.
      if (p.lsns.front() == 510)
        for (Region& r : out->master_regions)
          if (auto* m = std::get_if<region::MasterToc>(&r); m && &r == region_at(out->master_regions, 510))
            patch(m->record, p);
      // Relies on the plan and the typed disc listing the areas in the same order. A poke whose
      // first LSN is an area's TOC-2, or some other sector, changes nothing here and exists only
      // in the file.
      for (std::size_t a = 0; a < out->areas.size(); ++a)
        if (p.lsns.front() == plan_.areas[a].toc_1)
          for (Region& r : out->areas[a].toc_1_block)
            if (auto* t = std::get_if<region::AreaToc>(&r)) patch(t->record, p);
    }
    return out;
  }

  // The layout from which every image of a test is written; it is not changed after SetUp.
  sacd::testimage::ImageSpec image_;
  // Supplies the LSNs of each area's TOC-1 and TOC-2, so the rows follow the layout instead of
  // repeating numbers.
  sacd::testimage::ImagePlan plan_;
  // Keeps two images for each row until the test ends.
  velnomar::testsupport::TempDir dir_;
};

// The LSNs of the three Master TOC copies. Writing to all of them keeps the copies identical, so
// entry 12 stays quiet and only the rule for the changed field reacts. The row copy_520_byte_16
// writes to one copy alone to show the opposite.
const std::vector<std::uint64_t> kMasterTocs = {510, 520, 530};

// The same sector in all three copies, which lie 10 sectors apart: copies(511) is 511, 521 and
// 531. In each copy the Master_Text sectors of channels 1 to 8 follow the Master TOC, so channel n
// is at copies(510 + n), and copies(519) is Manuf_Info.
std::vector<std::uint64_t> copies(std::uint64_t first) { return {first, first + 10, first + 20}; }

// Runs every row, compares the list of changed verdicts in full, and finally requires that the
// table as a whole has made each rule that can fail do so. A new rule in the range 0 to 62
// therefore needs a row of its own or a place among the exceptions.
TEST_F(MutationTable, EachMutationChangesExactlyItsRules) {
  // TOC-1 and TOC-2 of the first audio area. Most area rows write to both, so that the mirrored
  // copies still agree after the change.
  const std::uint64_t a1 = plan_.areas[0].toc_1, a1b = plan_.areas[0].toc_2;
  const std::uint64_t a2 = plan_.areas[1].toc_1;
  const std::vector<std::uint64_t> area_1_tocs = {a1, a1b};
  // Multi-byte fields on the disc are big-endian, most significant byte first: be32(545) gives 00
  // 00 02 21.
  auto be32 = [](std::uint32_t v) { return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)}; };
  // The first row puts 9 at offset 128 of all three Master TOCs: entry 0 fails and 15 others
  // become NotApplicable, since they need a usable channel count. Rows that change an area address
  // or the end of a Track Area use Patched, because the image reader steers by those fields. In
  // inter_area_gap only the TOC-2 address moves, 5 sectors back; the non-zero byte reported at LSN
  // 653 was on the disc before and now falls into what the rule takes for the gap.
  const std::vector<MasterMutation> table = {
      {"n_text_channels_9", {{kMasterTocs, 128, {9}}}, MasterMutation::Disc::Reread, {"0 Fail N_Text_Channels = 9 exceeds the spec maximum of 8",
        "1 NotApplicable",
        "2 NotApplicable",
        "3 NotApplicable",
        "6 NotApplicable",
        "8 NotApplicable",
        "9 NotApplicable",
        "10 NotApplicable",
        "11 NotApplicable",
        "29 NotApplicable",
        "56 NotApplicable",
        "58 NotApplicable",
        "59 NotApplicable",
        "60 NotApplicable",
        "61 NotApplicable",
        "62 NotApplicable"}},
      {"n_text_channels_1", {{kMasterTocs, 128, {1}}}, MasterMutation::Disc::Reread, {"1 Fail N_Text_Channels = 1 but 2 channel(s) carry text",
        "2 Fail text channel 2 is numbered above N_Text_Channels = 1 yet carries a Language_Code - unused channels must be numbered higher than every used channel",
        "9 Fail Text_Channels trailing Reserved byte at offset 12 is non-zero",
        "56 Fail unused Master_Text channel 2 (> N_Text_Channels = 1) has non-zero bytes after its signature",
        "58 Fail unused Master_Text channel 2 (> N_Text_Channels = 1) has a non-zero position pointer"}},
      {"first_language_code_zero", {{kMasterTocs, 136, {0, 0}}}, MasterMutation::Disc::Reread, {"2 Fail used text channel 1 has a zero Language_Code - used channels must be packed contiguously from channel 1",
        "6 Fail Language_Code[1] is $0000"}},
      {"channel_1_master_text_empty", {{copies(511), 16, Bytes(32, 0)}}, MasterMutation::Disc::Reread, {"1 Fail N_Text_Channels = 2 but 1 channel(s) carry text",
        "3 Fail used text channel 1 carries no Master_Text item"}},
      {"area_1_without_text_items",
       {{area_1_tocs, 128, {0, 0}}, {area_1_tocs, 144, Bytes(16, 0)}, {{a1 + 37, a1b + 37}, 0, {'X'}}}, MasterMutation::Disc::Reread, {"4 Fail audio area 1 declares text channels but a used channel carries no text item, in Area_Text or Track_Text",
        "46 Fail area 1: the gap before or after the Track Area is not all zero - LSN 581 carries a non-zero byte at offset 0. Either the gap, which the SACD standard requires to be zero, has content in it, or a structure this build cannot name sits there"}},
      {"area_language_code_zero", {{area_1_tocs, 88, {0, 0}}}, MasterMutation::Disc::Reread, {"5 Fail area Language_Code[1] is $0000"}},
      // Code 0 reads as a one-byte set in the item test, not as set "−1".
      {"area_charset_code_0",
       {{area_1_tocs, 90, {0}}},
       MasterMutation::Disc::Reread,
       {"5 Fail area Character_Set_Code[1] = 0 is outside 1..=7"}},
      {"language_code_xx", {{kMasterTocs, 136, {'x', 'x'}}}, MasterMutation::Disc::Reread, {"7 Fail the Master TOC's Language_Code[1] is \"xx\" ($7878), which is not an ISO 639 language code"}},
      {"charset_code_0x81", {{kMasterTocs, 138, {0x81}}}, MasterMutation::Disc::Reread, {"8 Fail Character_Set_Code[1] = 129 is outside 1..=7"}},
      {"text_channels_reserved", {{kMasterTocs, 129, {1}}}, MasterMutation::Disc::Reread, {"9 Fail Text_Channels Reserved byte at offset 1 is non-zero"}},
      {"iso646_line_feed", {{copies(511), 64, {0x0A}}}, MasterMutation::Disc::Reread, {"10 Fail text channel 1 declares Character_Set_Code 1 but AlbumTitle contains the byte $0A, which that character set cannot hold"}},
      {"shift_jis_code_outside_table", {{copies(512), 64, {0x85, 0x40}}}, MasterMutation::Disc::Reread, {"11 Fail text channel 2 declares Character_Set_Code 3 but AlbumTitle contains the two-byte code $8540, which that character set does not have"}},
      {"copy_520_byte_16", {{{520}, 16, {0xEE}}}, MasterMutation::Disc::Reread, {"12 Fail Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)"}},
      {"copy_520_signature", {{{520}, 0, {'X'}}}, MasterMutation::Disc::Reread, {"12 Fail Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)",
        "13 Fail a Master TOC copy is not located at its mandated LSN 520/530",
        "14 Fail the 10-sector Master TOC copies are not laid out at LSN 510/520/530",
        "38 Fail Master TOC copy at LSN 520 does not carry the \"SACDMTOC\" magic (the SACD standard places the copies at LSN 510/520/530)"}},
      {"master_toc_signature_in_file", {{{510}, 0, {'X'}}}, MasterMutation::Disc::Untouched, {"12 Fail Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)",
        "15 Fail Master_TOC_0 does not start with the \"SACDMTOC\" signature",
        "38 Fail Master TOC copy at LSN 510 does not carry the \"SACDMTOC\" magic (the SACD standard places the copies at LSN 510/520/530)"}},
      {"header_reserved", {{kMasterTocs, 10, {1}}}, MasterMutation::Disc::Reread, {"16 Fail M_TOC_0_Header Reserved bytes 10..16 are non-zero"}},
      {"album_set_size_0", {{kMasterTocs, 16, {0, 0}}}, MasterMutation::Disc::Reread, {"18 Fail Album_Set_Size is 0 (must be >= 1)",
        "19 NotApplicable"}},
      {"album_sequence_3", {{kMasterTocs, 18, {0, 3}}}, MasterMutation::Disc::Reread, {"19 Fail Album_Sequence_Number = 3 is outside 1..=1"}},
      {"album_catalog_zero_in_padding", {{kMasterTocs, 39, {0}}}, MasterMutation::Disc::Reread, {"20 Fail Album_Catalog_Number is neither all-zero nor space-padded"}},
      {"album_info_reserved", {{kMasterTocs, 20, {1}}}, MasterMutation::Disc::Reread, {"22 Fail Album_Info Reserved sub-fields (offset 20 / 56) are non-zero"}},
      {"2ch_toc_1_address_545", {{kMasterTocs, 64, be32(545)}}, MasterMutation::Disc::Patched, {"23 Fail 2CH_TOC_1_Address = 545 is neither 0 (absent) nor 544 (present)",
        "40 Fail the first present audio area's TOC-1 starts at LSN 545, not 544"}},
      {"mc_toc_1_address_0", {{kMasterTocs, 72, be32(0)}}, MasterMutation::Disc::Reread, {"24 Fail MC area is absent (MC_TOC_1_Address = 0) but MC_TOC_2_Address is non-zero",
        "26 Fail MC_TOC_Length is zero iff the MC area is absent - the two disagree",
        "45 NotApplicable"}},
      {"disc_flags_0x81", {{kMasterTocs, 80, {0x81}}}, MasterMutation::Disc::Reread, {"25 Fail Disc_Flags = 0x81 has a Reserved bit (b0..b6) set"}},
      {"mc_toc_length_0", {{kMasterTocs, 86, {0, 0}}}, MasterMutation::Disc::Reread, {"26 Fail MC_TOC_Length is zero iff the MC area is absent - the two disagree"}},
      {"disc_catalog_one_byte", {{kMasterTocs, 88, {'A'}}}, MasterMutation::Disc::Reread, {"27 Fail Disc_Catalog_Number is neither all-zero nor space-padded"}},
      {"channel_2_master_text_signature", {{copies(512), 0, {'X'}}}, MasterMutation::Disc::Reread, {"1 NotApplicable",
        "3 NotApplicable",
        "10 Inconclusive a declared text channel's text could not be read, so its bytes could not be checked against the character set it declares",
        "11 Inconclusive a declared text channel's text could not be read, so its two-byte codes could not be checked against the table it declares",
        "29 Fail declared text channel 2 has no Master_Text sector",
        "55 Fail Master_Text sector for channel 2 lacks the \"SACDText\" signature",
        "59 Inconclusive a used Master_Text channel did not parse, so its Album_Title pointer could not be checked",
        "60 Inconclusive a used Master_Text channel did not parse, so its position pointers could not be checked against the heap range",
        "61 Inconclusive a used Master_Text channel did not parse, so whether each declared field really carries a terminated string could not be established",
        "62 Inconclusive a used Master_Text channel did not parse, so its Reserved bytes could not be checked for zero"}},
      {"manuf_info_signature", {{copies(519), 0, {'X'}}}, MasterMutation::Disc::Untouched, {"30 Fail Manuf_Info sector at LSN 519 does not start with the \"SACD_Man\" signature",
        "38 Fail Manuf_Info copy at LSN 519 does not carry the \"SACD_Man\" magic (the SACD standard places it as the 10th sector)"}},
      {"manuf_info_copy_differs", {{{529}, 100, {0xEE}}}, MasterMutation::Disc::Reread, {"31 Fail Manuf_Info copies at LSN 519/529/539 differ"}},
      {"weblink_unterminated", {{kMasterTocs, 168, Bytes(128, 'a')}}, MasterMutation::Disc::Reread, {"33 Fail Disc_WebLink_Info has no Zero_Byte terminator in its 128 bytes",
        "34 NotApplicable"}},
      {"weblink_tail", {{kMasterTocs, 200, {'a'}}}, MasterMutation::Disc::Reread, {"34 Fail Disc_WebLink_Info Reserved tail after the Zero_Byte terminator is non-zero"}},
      {"ekb1_address_449", {{kMasterTocs, 336, be32(449)}}, MasterMutation::Disc::Reread, {"35 Fail EKB1_Area_Address = 449 is neither 0 (absent, version 1.30 or lower) nor 448 (version 2.00)"}},
      {"disc_info_2_reserved", {{kMasterTocs, 312, {1}}}, MasterMutation::Disc::Reread, {"36 Fail Disc_Info_2 Reserved span(s) (offset 312..316 / 326..328 / 352..360) are non-zero"}},
      {"e_data_end_before_start", {{kMasterTocs, 328, be32(5)}}, MasterMutation::Disc::Reread, {"37 Fail Disc_Info_2 E_Data_End (0) < E_Data_Start (5)"}},
      {"no_audio_area", {{kMasterTocs, 64, be32(0)}, {kMasterTocs, 72, be32(0)}}, MasterMutation::Disc::Patched, {"24 Fail 2CH area is absent (2CH_TOC_1_Address = 0) but 2CH_TOC_2_Address is non-zero",
        "26 Fail 2CH_TOC_Length is zero iff the 2CH area is absent - the two disagree",
        "39 Fail the Master TOC declares NO audio area (both 2CH_TOC_1_Address and MC_TOC_1_Address are zero); a disc must contain minimally one Audio Area",
        "40 NotApplicable",
        "45 NotApplicable"}},
      {"first_area_at_600", {{kMasterTocs, 64, be32(600)}}, MasterMutation::Disc::Patched, {"23 Fail 2CH_TOC_1_Address = 600 is neither 0 (absent) nor 544 (present)",
        "40 Fail the first present audio area's TOC-1 starts at LSN 600, not 544",
        "45 NotApplicable"}},
      {"gap_540", {{{540}, 0, {1}}}, MasterMutation::Disc::Reread, {"41 Fail the gap sector at LSN 540 before the first Audio Area @544 is not all zero"}},
      {"track_area_end_beyond_image", {{{a2}, 76, be32(0xFFFFFF00)}}, MasterMutation::Disc::Patched, {"42 Fail audio area Track_Area_End_Address LSN 4294967040 lies beyond the ISO (last LSN 755)"}},
      {"file_system_area_byte", {{{0}, 5, {1}}}, MasterMutation::Disc::Reread, {"43 Fail this disc carries no file system, so every Sector of the File System Area (LSN 0..399) must be zero - LSN 0 is not, first at byte 5"}},
      {"dtcp_area_byte", {{{480}, 7, {1}}}, MasterMutation::Disc::Reread, {"44 Fail the DTCP Area holds no DTCP SRM List (no SACDSRM0 signature at LSN 400), so all 110 of its Sectors must be zero - LSN 480 is not, first at byte 7"}},
      {"inter_area_gap", {{kMasterTocs, 68, be32(std::uint32_t(a1b - 5))}}, MasterMutation::Disc::Patched, {"45 Fail the inter-area gap sector at LSN 653 (past the earlier area's largest legal TOC-2 mirror at LSN 653, before the next area's TOC-1 at LSN 656) is not all zero"}},
      {"area_toc_gap_byte", {{{a1 + 40}, 9, {1}}}, MasterMutation::Disc::Reread, {"46 Fail area 1: the gap before or after the Track Area is not all zero - LSN 584 carries a non-zero byte at offset 9. Either the gap, which the SACD standard requires to be zero, has content in it, or a structure this build cannot name sits there"}},
      {"area_spec_version", {{area_1_tocs, 9, {20}}}, MasterMutation::Disc::Reread, {"47 Fail Area TOC Spec_Version 1.20 does not match Master TOC Spec_Version 1.30 (Spec_Version names the format version of the whole disc, so the Master TOC and every Area TOC are expected to carry the same one)"}},
      {"disc_date_month_13", {{kMasterTocs, 122, {13, 40}}}, MasterMutation::Disc::Reread, {"48 Fail Disc_Date Month = 13 exceeds 12"}},
      {"genre_reserved", {{kMasterTocs, 41, {5}}}, MasterMutation::Disc::Reread, {"49 Fail Album_Genre contains a Genre_Code with a non-zero Reserved byte"}},
      {"genre_index_without_table", {{kMasterTocs, 42, {0, 7}}}, MasterMutation::Disc::Reread, {"50 Fail Album_Genre contains a Genre_Code with Genre_Table = 0 but Genre_Index = 7 (must be 0)"}},
      {"genre_table_3", {{kMasterTocs, 40, {3}}}, MasterMutation::Disc::Reread, {"51 Fail Album_Genre contains a Genre_Code with Genre_Table = 3 (3..255 are Reserved)"}},
      {"genre_general_index_30", {{kMasterTocs, 40, {1, 0, 0, 30}}}, MasterMutation::Disc::Reread, {"52 Fail Album_Genre contains a General-table Genre_Code with Genre_Index = 30 (the General genre table defines 1..29; 0 and 30..65535 are Reserved)"}},
      {"genre_used_after_unused", {{kMasterTocs, 44, {1, 0, 0, 5}}}, MasterMutation::Disc::Reread, {"53 Fail Album_Genre has a used Genre_Code after an unused (all-zero) one - used codes must be packed first"}},
      {"master_text_signature_in_file", {{{513}, 0, {'X'}}}, MasterMutation::Disc::Untouched, {"12 Fail Master TOC copies at LSN 510/520/530 differ (Master TOC or Master_Text sectors)",
        "55 Fail Master_Text sector for channel 3 lacks the \"SACDText\" signature"}},
      {"unused_channel_last_byte", {{copies(518), 2047, {1}}}, MasterMutation::Disc::Reread, {"56 Fail unused Master_Text channel 8 (> N_Text_Channels = 2) has non-zero bytes after its signature"}},
      {"unused_channel_pointer", {{copies(517), 16, {0, 64}}}, MasterMutation::Disc::Reread, {"1 Fail N_Text_Channels = 2 but 3 channel(s) carry text",
        "56 Fail unused Master_Text channel 7 (> N_Text_Channels = 2) has non-zero bytes after its signature",
        "58 Fail unused Master_Text channel 7 (> N_Text_Channels = 2) has a non-zero position pointer"}},
      {"album_title_ptr_66", {{copies(511), 16, {0, 66}}}, MasterMutation::Disc::Reread, {"59 Fail Album_Title_Ptr for channel 1 is 66, must be 64 when the title is present"}},
      {"pointer_2048", {{copies(511), 22, {0x08, 0x00}}}, MasterMutation::Disc::Reread, {"60 Fail Master_Text channel 1 slot 3 pointer 2048 is outside the heap range 64..2048"}},
      {"two_byte_pointer_at_2047", {{copies(512), 20, {0x07, 0xFF}}}, MasterMutation::Disc::Reread, {"11 Fail text channel 2 declares the two-byte Character_Set_Code 3 but AlbumPublisher is 1 bytes long - an odd number, so a character in it is not two bytes",
        "61 Fail Master_Text channel 2 slot 2 pointer 2047 is declared present, but no Special_String terminator was found at that offset - a pointer must be 0 exactly when its field is absent"}},
      {"master_text_reserved", {{copies(511), 8, {1}}}, MasterMutation::Disc::Reread, {"62 Fail Master_Text channel 1 Reserved bytes 8..16 are non-zero"}},
  };
  // Filled from the expected lists, not from the observed ones. An entry thus counts as covered
  // when a row claims its failure, and the comparison in the loop is what proves the claim.
  std::set<std::size_t> failed;
  for (const MasterMutation& m : table) {
    const std::vector<std::string> got = changes_of(m);
    // Non-fatal, so one run shows the mismatches of all rows and not just the first.
    EXPECT_EQ(got, m.changes) << m.name;
    // Prints the observed verdicts in the shape of the table, one quoted line each with a comma,
    // which makes them easy to hold against the row when a message has been reworded on purpose.
    if (got != m.changes) {
      std::string all;
      for (const auto& g : got) all += "        \"" + g + "\",\n";
      ADD_FAILURE() << m.name << ":\n" << all;
    }
    // stoul reads the leading digits and stops at the blank, so "12 Fail Master TOC copies ..."
    // adds 12. NotApplicable and Inconclusive lines are passed over, as they do not show the rule
    // failing.
    for (const std::string& line : m.changes)
      if (line.find(" Fail") != std::string::npos) failed.insert(std::stoul(line));
  }
  // Every rule of 0-62 that an image can fail is shown failing; 17, 21, 28, 54
  // and 57 never fail, 32 only on a hand-made typed disc.
  for (std::size_t i = 0; i <= kLastMasterRule; ++i) {
    // These numbers are positions in the rule table and must be kept in step with it. If one of
    // these rules becomes able to fail on an image, take it off this list and give it a row.
    if (i == 17 || i == 21 || i == 28 || i == 32 || i == 54 || i == 57) continue;
    EXPECT_TRUE(failed.count(i)) << "no row fails entry " << i;
  }
}

// Stands apart from the table because the offset to poke is known only after the Track_Text block
// has been parsed. It covers the second half of entry 10: the text items inside an audio area,
// where the message names the area and the track as well as the channel.
TEST_F(MutationTable, TrackTextItemOutsideItsCharacterSet) {
  const std::string path = dir_.file("track-text.img");
  ASSERT_TRUE(sacd::testimage::write_image_file(path, image_).has_value());
  const CheckSubject base = subject_of(path);
  // Points into the typed disc owned by base, so base has to stay alive while tt is used.
  const TrackText* tt = nullptr;
  for (const Region& r : base.disc->areas[0].toc_1_block)
    if (auto* t = std::get_if<region::TrackText>(&r)) tt = &t->record;
  ASSERT_NE(tt, nullptr);
  // The item is optional, and the next statement reads its position, so an absent item must stop
  // the test here.
  ASSERT_TRUE(tt->entries[0][0].has_value());
  // Track 1's first item of channel 1 (its Title): N_Items and 3 Reserved bytes,
  // then Text_Type, Padding1 and the text.
  const std::uint64_t in_block = tt->entries[0][0]->position + 6;
  {
    // Opened in a block of its own, so the handle is gone before the image is parsed again for the
    // check.
    auto f = File::open_update(path);
    // The line feed needs a named variable because the span below takes its address. The sector is
    // toc + 37, where the Track_Text block of this layout begins, and in_block may reach beyond
    // it: a position of 0x1000 gives 4102, which is byte 6 of the block's third sector.
    const std::uint8_t lf = 0x0A;
    for (std::uint64_t toc : {plan_.areas[0].toc_1, plan_.areas[0].toc_2})
      ASSERT_TRUE(f->pwrite_all(std::span(&lf, 1), (toc + 37) * 2048 + in_block).has_value());
  }
  // Parses the changed image anew and calls the one check directly. The character is refused
  // because code 1 has no line feed, just as in the row iso646_line_feed for the Master_Text.
  EXPECT_EQ(CONFORMANCE_RULES[10].check(subject_of(path)),
            RuleOutcome::fail("area 1's text channel 1 declares Character_Set_Code 1 but track 1 TrackText.Title "
                              "contains the byte $0A, which that character set cannot hold"));
}

}  // namespace
}  // namespace sacd::conformance

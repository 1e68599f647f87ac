// Rules 63-111 (the Area TOC, its Area_Data, list pointers and Area_Text, the
// Track_Text and its items, the TOC-1 / TOC-2 mirror): builder discs pass,
// each mutation of a built image changes exactly the outcomes it should, and
// hand-made typed discs reach what the image reader never yields.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conformance_test_util.h"
#include "sacd/conformance/image_access.h"

namespace sacd::conformance {
namespace {

using testing::fail;
using testing::inconclusive;

using testing::dst_area;
using testing::hole_area;
using testing::subject_of;
using velnomar::testkit::TestDisc;
using velnomar::testkit::TestDiscSpec;

// Rule numbers double as indexes into CONFORMANCE_RULES, while a verdict vector for this range
// starts at rule 63, so the verdict of rule r sits at r - 63: rule 108 is verdicts[45]. Both ends
// belong to the range, which gives 49 verdicts.
constexpr std::size_t kFirstAreaTocRule = 63, kLastAreaTocRule = 111;
// Shared by rules 94 to 100 and 102, which need the parsed block but not the content of its items.
// The wording must match the rule's own text exactly, because the tests compare whole outcomes.
constexpr const char* kTextNotParsed =
    "an audio area declares a Track_Text block that did not parse, so this rule could not be checked against it";
// The wider wording of rules 103 to 107, which look inside the items. They also give it when the
// block parsed but its heap ends before the byte they need, as in the terminator_not_held and
// padding2_not_held cases.
constexpr const char* kItemsNotParsed =
    "an audio area declares a Track_Text block that did not parse, or one of its TOC_Text items could not be read, "
    "so this rule could not be checked against it";

// Gives the form in which the mutation table writes its expectations: rule 70 failing yields "70
// Fail FS_Code = 3 is not 4". An outcome without text ends after the kind, with no trailing space.
// Changing this format means changing the strings of that table.
std::string outcome_line(const RuleOutcome& o, std::size_t entry) {
  std::string line = std::to_string(entry) + " " + std::string(outcome_kind_name(o.kind));
  if (!o.text.empty()) line += " " + o.text;
  return line;
}

// ---- builder discs -------------------------------------------------------

struct AreaTocCase {
  // Becomes part of the generated test's name, hence 1_20 rather than 1.20: GoogleTest does not
  // accept a dot there.
  const char* name;
  std::uint8_t major, minor;
  // Adds a second, multichannel area beside the stereo one, so that the rules that judge only such
  // an area have something to look at.
  bool mch;
};

// Needs no state between tests: each parameter builds its own disc in its own temporary directory.
class AreaTocBuilderDiscs : public ::testing::TestWithParam<AreaTocCase> {};

// Builds one disc and judges it twice, with and without the image path. Pass and NotApplicable are
// both accepted in the general loop, since which of them a rule gives depends on the disc's
// version and areas; the mirror rules are then pinned to exact outcomes.
TEST_P(AreaTocBuilderDiscs, NoFailAndTheMirrorRulesNeedTheImage) {
  const AreaTocCase& c = GetParam();
  TestDiscSpec spec;
  spec.spec_major = c.major, spec.spec_minor = c.minor;
  spec.stereo = dst_area(2);
  if (c.mch) spec.mch = dst_area(6);
  velnomar::testsupport::TempDir dir;
  testing::write_test_disc(spec, dir.file("disc.img"));
  // The second round shows which rules depend on the file: the typed disc comes from the same
  // image, but the subject carries no path, so a rule that wants raw sectors has to say so instead
  // of failing.
  for (bool with_path : {true, false}) {
    const CheckSubject s = subject_of(dir.file("disc.img"), with_path);
    // Element i holds rule 63 + i. The loop below and the fixed lookups after it rely on that
    // order.
    const std::vector<RuleVerdict> verdicts = run_conformance_rules(s, kFirstAreaTocRule, kLastAreaTocRule);
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
      const RuleOutcome& o = verdicts[i].outcome;
      // Without the image the Track_Text pointer zone cannot be read.
      if (!with_path && kFirstAreaTocRule + i == 101) {
        // This is the one rule of the range for which Inconclusive is right here: the typed disc
        // declares a Track_Text block, so the rule applies, yet the bytes it must inspect are out
        // of reach.
        EXPECT_TRUE(o.is(OutcomeKind::Inconclusive)) << outcome_line(o, 101);
        continue;
      }
      EXPECT_TRUE(o.is(OutcomeKind::Pass) || o.is(OutcomeKind::NotApplicable))
          << outcome_line(o, kFirstAreaTocRule + i) << " path " << with_path;
    }
    // The mirror's members are compared only in the file.
    EXPECT_EQ(verdicts[108 - kFirstAreaTocRule].outcome, RuleOutcome::pass());
    EXPECT_EQ(verdicts[109 - kFirstAreaTocRule].outcome, RuleOutcome::pass());
    // Rules 110 and 111 need the raw members from the file. Without a path they step aside as
    // NotApplicable rather than Inconclusive, unlike rule 101 above.
    const RuleOutcome expected = with_path ? RuleOutcome::pass() : RuleOutcome::not_applicable();
    EXPECT_EQ(verdicts[110 - kFirstAreaTocRule].outcome, expected);
    EXPECT_EQ(verdicts[111 - kFirstAreaTocRule].outcome, expected);
  }
}

// The name generator returns the case's own name, so a failing disc can be recognised in the test
// list instead of by a bare index.
INSTANTIATE_TEST_SUITE_P(Discs, AreaTocBuilderDiscs,
                         ::testing::Values(AreaTocCase{"stereo_1_20", 1, 20, false}, AreaTocCase{"stereo_1_30", 1, 30, false},
                                           AreaTocCase{"stereo_2_00", 2, 0, false},
                                           AreaTocCase{"stereo_mch6_1_30", 1, 30, true},
                                           AreaTocCase{"stereo_mch6_2_00", 2, 0, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- mutations of a built image --------------------------------------------

// One write of `bytes` at byte `offset` of each listed LSN.
struct AreaTocPoke {
  // Listing both copies of an area keeps TOC-1 and TOC-2 equal, so the mirror rules stay quiet and
  // the tested rule stands alone. Listing one copy is how an entry provokes the mirror rules on
  // purpose.
  std::vector<std::uint64_t> lsns;
  // Counted from the start of the sector, so it matches the byte positions in the Area TOC. A
  // write lands at lsn * 2048 + offset.
  std::size_t offset;
  Bytes bytes;
};

// One damaged image and the complete list of outcomes it may change. A rule that reacts without
// being listed fails the test just as a listed rule that stays silent does.
struct AreaTocMutation {
  // Also the name of the image file in the fixture's directory, so it must be usable as a file
  // name and differ from the other entries.
  const char* name;
  std::vector<AreaTocPoke> pokes;
  // Reread: the typed disc read back from the mutated image. Untouched: the
  // untouched image's typed disc, so that only rules reading the file see it.
  enum class Disc { Reread, Untouched } disc;
  // Kept in ascending rule order, because changes_of collects the differences in that order and
  // the vectors are compared element by element.
  std::vector<std::string> changes;  // "<entry> <outcome>[ <text>]" of every changed entry of 63-111
};

// Holds one undamaged disc with a stereo and a multichannel area, its sector plan and its typed
// form. GoogleTest creates a new fixture object for each test, so the image is planned and written
// again each time and no test sees another's files.
class AreaTocImage : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDiscSpec spec;
    // Version 1.30 is the baseline the edge cases start from: Text_Type 8 and 136 are valid here,
    // and tests that need another version's rules edit the Master TOC of the typed disc.
    spec.spec_major = 1, spec.spec_minor = 30;
    spec.stereo = hole_area(30);
    spec.mch = hole_area(20);
    // A fatal assertion in SetUp keeps the test body from running, so the tests can use the plan
    // and the base subject without checking them again.
    auto disc = TestDisc::plan(spec);
    ASSERT_TRUE(disc.has_value());
    // Kept so that a test can write as many fresh copies of the same image as it needs.
    image_ = disc->image_spec();
    // Supplies the LSNs for the pokes, so the offsets are tied to the layout actually planned
    // rather than written as fixed sectors.
    plan_ = sacd::testimage::plan_image(image_);
    base_path_ = dir_.file("base.img");
    ASSERT_TRUE(sacd::testimage::write_image_file(base_path_, image_).has_value());
    // Typed disc and path of the untouched image. It is the "before" side of each mutation and the
    // source that the edge cases copy.
    base_ = subject_of(base_path_);
  }

  // Writes a fresh image, applies the pokes, runs the range on the base and on the mutated
  // subject, and returns the lines of those rules whose outcome differs. The lines describe the
  // state after the mutation, so the outcome before it does not appear in them.
  std::vector<std::string> changes_of(const AreaTocMutation& m) {
    const std::string path = dir_.file(m.name);
    // Starting from a clean image each time keeps one entry's damage from adding to the next
    // one's.
    EXPECT_TRUE(sacd::testimage::write_image_file(path, image_).has_value());
    {
      // The inner scope ends the life of the file handle before the image is read back below.
      auto f = File::open_update(path);
      for (const AreaTocPoke& p : m.pokes)
        for (std::uint64_t lsn : p.lsns) EXPECT_TRUE(f->pwrite_all(p.bytes, lsn * 2048 + p.offset).has_value());
    }
    // Parses the damaged file anew, so a poke can change the typed disc as well as the raw bytes.
    CheckSubject mutated = subject_of(path);
    // Puts the parsed form of the clean image back while the path still points to the damaged
    // file. A spoilt signature would otherwise make the structure unreadable on rereading, and the
    // rules that compare signatures in the file would lose the area they are meant to judge.
    if (m.disc == AreaTocMutation::Disc::Untouched) mutated.disc = base_.disc;
    // The base is judged together with each mutation, so both vectors cover the same rules and can
    // be compared index by index.
    const std::vector<RuleVerdict> before = run_conformance_rules(base_, kFirstAreaTocRule, kLastAreaTocRule);
    const std::vector<RuleVerdict> after = run_conformance_rules(mutated, kFirstAreaTocRule, kLastAreaTocRule);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < before.size(); ++i) {
      // Guards the baseline: if a rule already failed on the clean image, an unchanged failure
      // would be missing from the result and the entry would prove nothing about it.
      EXPECT_NE(before[i].outcome.kind, OutcomeKind::Fail) << outcome_line(before[i].outcome, kFirstAreaTocRule + i);
      if (!(before[i].outcome == after[i].outcome)) out.push_back(outcome_line(after[i].outcome, kFirstAreaTocRule + i));
    }
    return out;
  }

  // Both copies of byte `at` of area `a`'s Track_Text block (37 sectors into the block).
  AreaTocPoke track_text_poke(std::size_t a, std::size_t at, Bytes bytes) const {
    // Index 0 is the area that the messages call area 1. For byte 4112 the result is sector 37 + 2
    // = 39 of the block at offset 16; byte 4000 falls in sector 38 at offset 1952. Both copies are
    // listed, so the mirror rules see no difference.
    const auto& p = plan_.areas[a];
    return {{p.toc_1 + 37 + at / 2048, p.toc_2 + 37 + at / 2048}, at % 2048, std::move(bytes)};
  }

  // Describes the undamaged image; pokes go to written files, not to this.
  sacd::testimage::ImageSpec image_;
  // Area 1's TOC-1 lies at LSN 544 and area 2's at LSN 654, as the expected messages show; each
  // block takes 40 sectors, so the Track_Areas begin at 584 and 694.
  sacd::testimage::ImagePlan plan_;
  velnomar::testsupport::TempDir dir_;
  std::string base_path_;
  // Shared by the tests as a reference and left unedited: cases copy the typed disc before they
  // change it.
  CheckSubject base_;
};

// Each entry must change exactly the listed rules. Where damage has a wider effect, the further
// rules are part of the expectation: N_Items = 0 under a non-zero pointer breaks both rule 98 and
// rule 100, and a mirror without its signature fails rule 108 and leaves 109 to 111 with nothing
// to compare.
TEST_F(AreaTocImage, EachMutationChangesExactlyItsRules) {
  // Entries that poke one copy use these addresses. The Access_List starts 5 sectors into the
  // block and takes 32, so the last byte of the mirror's list is byte 2047 of sector 5 + 31, which
  // is 31 * 2048 + 2047 = 65535 of the member, the position rule 111 must report.
  const auto& a1 = plan_.areas[0];
  // Rules 72 and 73 are provoked here because area 2 is the multichannel one. Setting its length
  // to 80 breaks two rules: 80 exceeds the maximum of 79, and 654 + 80 = 734 puts the end of the
  // TOC past the Track Area at 694.
  const auto& a2 = plan_.areas[1];
  // Two-byte fields are written high byte first: {0, 37} at byte 10 is a length of 37, {0x08,
  // 0x00} at byte 146 a pointer of 2048. Area_Text starts at byte 144 of the sector and its heap
  // at 208, so the 1840 bytes of 'a' written there fill the sector to its last byte and leave no
  // terminator, without spilling into the next sector.
  const std::vector<std::uint64_t> area_1 = {a1.toc_1, a1.toc_2}, area_2 = {a2.toc_1, a2.toc_2};
  // Copied into std::string because the table joins them to a literal with +, which two plain
  // character pointers do not allow. In the text entries each value is chosen to break one rule:
  // type 3 before type 2 breaks the order but is a valid type, while 9 after 1 keeps the order but
  // is not a valid type.
  const std::string text_not_parsed = kTextNotParsed, items_not_parsed = kItemsNotParsed;
  // Track 1 of text channel 1: N_Items at 4096, its Title item (type 1, "Track 1")
  // at 4100, then its Performer item (type 2, "The Builders") at 4112.
  const std::vector<AreaTocMutation> table = {
      {"toc_2_byte_21_area_2", {{{a2.toc_2}, 21, {0x02}}}, AreaTocMutation::Disc::Reread,
       {"109 Fail area 2 Area TOC-1 content differs from its Area TOC-2 mirror (the TOC-A pair must be equal)",
        "111 Fail area 2: the Area TOC-2 mirror's area TOC differs from Area TOC-1's at byte 21 of the member - the two "
        "copies must carry equal content"}},
      {"mirror_access_list_last_byte", {{{a1.toc_2 + 5 + 31}, 2047, {0x00}}}, AreaTocMutation::Disc::Reread,
       {"110 Fail area 1: the Access_List differs between the copies",
        "111 Fail area 1: the Area TOC-2 mirror's SACD_ACC differs from Area TOC-1's at byte 65535 of the member - the "
        "two copies must carry equal content"}},
      {"padding1_zero", {track_text_poke(0, 4101, {0x00})}, AreaTocMutation::Disc::Reread,
       {"104 Fail TOC_Text item [locale 1][track 1] Padding1 is 0x00, must be 0x20 (one space)"}},
      {"first_bonus_track_1", {{area_1, 70, {1}}}, AreaTocMutation::Disc::Reread,
       {"78 Fail First_Bonus_Track_Number = 1 must be 0 in Area TOC-A"}},
      {"toc_1_signature_in_file", {{{a2.toc_1}, 0, {'T', 'W', 'O'}}}, AreaTocMutation::Disc::Untouched,
       {"64 Fail area TOC at LSN 654 does not start with the \"MULCHTOC\" signature",
        "111 Fail area 2: the Area TOC-2 mirror's area TOC differs from Area TOC-1's at byte 0 of the member - the two "
        "copies must carry equal content"}},
      {"header_reserved", {{area_1, 13, {1}}}, AreaTocMutation::Disc::Reread,
       {"65 Fail A_TOC_0_Header Reserved bytes 12..16 are non-zero"}},
      // The reader gives the Track_Text the sectors up to Area_TOC_Length, at
      // least one: a block of one sector that does not parse.
      {"area_toc_length_37", {{area_1, 10, {0, 37}}}, AreaTocMutation::Disc::Reread,
       {"66 Fail the modelled Area TOC structure spans 38 sector(s) but Area_TOC_Length = 37 - the structure overflows "
        "its declared length",
        "93 Inconclusive an audio area declares a Track_Text block whose sector could not be located, so its signature "
        "could not be read",
        "94 Inconclusive " + text_not_parsed, "95 Inconclusive " + text_not_parsed, "96 Inconclusive " + text_not_parsed,
        "97 Inconclusive " + text_not_parsed, "98 Inconclusive " + text_not_parsed, "99 Inconclusive " + text_not_parsed,
        "100 Inconclusive " + text_not_parsed, "102 Inconclusive " + text_not_parsed,
        "103 Inconclusive " + items_not_parsed, "104 Inconclusive " + items_not_parsed,
        "105 Inconclusive " + items_not_parsed, "106 Inconclusive " + items_not_parsed,
        "107 Inconclusive " + items_not_parsed}},
      {"area_toc_length_80", {{area_2, 10, {0, 80}}}, AreaTocMutation::Disc::Reread,
       {"67 Fail Area_TOC_Length is 80 Sector(s), above the maximum of 79 for Area TOC-A",
        "80 Fail Track_Area_Start_Address is LSN 694, which is inside this area's own Area TOC-1 (LSN 654, 80 sector(s), "
        "so the first free sector is 734); an Audio Area is Area TOC-1, then the Track Area"}},
      {"area_data_reserved", {{area_2, 127, {1}}}, AreaTocMutation::Disc::Reread,
       {"69 Fail Area_Data Reserved field(s) are non-zero"}},
      {"fs_code_3", {{area_1, 20, {3}}}, AreaTocMutation::Disc::Reread, {"70 Fail FS_Code = 3 is not 4"}},
      {"stereo_n_channels_3", {{area_1, 32, {3}}}, AreaTocMutation::Disc::Reread,
       {"71 Fail stereo area N_Channels = 3 is not 2"}},
      {"mch_n_channels_4", {{area_2, 32, {4}}}, AreaTocMutation::Disc::Reread,
       {"72 Fail multichannel area N_Channels = 4 is not 5 or 6"}},
      {"max_available_7", {{area_2, 34, {7}}}, AreaTocMutation::Disc::Reread,
       {"73 Fail Max_Available_Channels = 7 exceeds 6"}},
      {"play_time_seconds_60", {{area_1, 64, {0, 60, 0}}}, AreaTocMutation::Disc::Reread,
       {"74 Fail Total_Area_Play_Time 0:60:0 is not a valid Time_Code (max 255:59:74)"}},
      {"track_offset_1", {{area_1, 68, {1}}}, AreaTocMutation::Disc::Reread,
       {"75 Fail Track_Offset = 1 must be 0 on the first disc of a set (Album_Sequence_Number = 1)"}},
      {"track_text_ptr_36", {{area_1, 128, {0, 36}}}, AreaTocMutation::Disc::Reread,
       {"82 Fail Track_Text_Ptr = 36 is not one of 0/5/37",
        "93 Fail Track_Text block at LSN 580 does not start with the \"SACDTTxt\" signature",
        "101 Fail Track_Text ptr-zone Reserved (bytes 20..4096) is non-zero"}},
      {"access_list_ptr_0", {{area_2, 132, {0, 0}}}, AreaTocMutation::Disc::Reread,
       {"84 Fail Access_List_Ptr = 0 but the Audio Area is DST coded - the pointer must be non-zero iff the area is DST "
        "coded"}},
      {"index_list_ptr_36", {{area_1, 130, {0, 36}}}, AreaTocMutation::Disc::Reread,
       {"83 Fail area 1: Index_List_Ptr = 36 is not past Track_Text_Ptr = 37, so it names no list - with the list "
        "absent the pointer must be zero"}},
      {"unterminated_area_text", {{area_1, 208, Bytes(1840, 'a')}}, AreaTocMutation::Disc::Reread,
       {"90 Fail Area_Text channel 1 field 0 pointer is 208, so the field is declared present, but no Special_String "
        "terminator was found at that offset - a pointer must be 0 exactly when its field is absent"}},
      {"unused_channel_pointer_slot", {{area_1, 160, {0, 1}}}, AreaTocMutation::Disc::Reread,
       {"91 Fail Area_Text unused-channel pointer slots (bytes 16..64, sector 160..208) are non-zero"}},
      {"area_text_pointer_2048", {{area_2, 146, {0x08, 0x00}}}, AreaTocMutation::Disc::Reread,
       {"92 Fail Area_Text channel 1 field 1 pointer 2048 is outside the heap range 208..2048"}},
      {"track_text_signature_in_file", {{{a1.toc_1 + 37}, 0, {'X'}}}, AreaTocMutation::Disc::Untouched,
       {"93 Fail Track_Text block at LSN 581 does not start with the \"SACDTTxt\" signature",
        "111 Fail area 1: the Area TOC-2 mirror's SACDTTxt differs from Area TOC-1's at byte 0 of the member - the two "
        "copies must carry equal content"}},
      {"n_items_0", {track_text_poke(0, 4096, {0})}, AreaTocMutation::Disc::Reread,
       {"98 Fail Track_Text_Item_Ptr[1][1] = 4096 but N_Items = 0 - a pointer must be 0 exactly when no Text_Item is "
        "available",
        "100 Fail N_Items[1][1] = 0 is outside 1..=10"}},
      {"entry_reserved", {track_text_poke(0, 4098, {1})}, AreaTocMutation::Disc::Reread,
       {"101 Fail Track_Text entry [1][1] 3-byte Reserved after N_Items is non-zero"}},
      {"pointer_zone_byte", {track_text_poke(1, 4000, {1})}, AreaTocMutation::Disc::Reread,
       {"101 Fail Track_Text ptr-zone Reserved (bytes 20..4096) is non-zero"}},
      {"text_types_decreasing", {track_text_poke(0, 4100, {3})}, AreaTocMutation::Disc::Reread,
       {"102 Fail Track_Text[1][1] Text_Items are not in increasing (non-decreasing) Text_Type order (0x03 then 0x02)"}},
      {"text_type_9", {track_text_poke(0, 4112, {9})}, AreaTocMutation::Disc::Reread,
       {"103 Fail TOC_Text item [locale 1][track 1] Text_Type 0x09 is Reserved - valid values are 1..=8 or 129..=136"}},
      {"padding2_byte", {track_text_poke(0, 4111, {1})}, AreaTocMutation::Disc::Reread,
       {"106 Fail TOC_Text item [locale 1][track 1] Padding2 is non-zero - all bytes must be zero"}},
      {"mirror_signature", {{{a1.toc_2}, 0, {'X'}}}, AreaTocMutation::Disc::Reread,
       {"108 Fail area 1 has no readable Area TOC-2 mirror (the sector is blank or corrupt), so it cannot hold content "
        "equal to Area TOC-1",
        "109 Inconclusive an audio area's Area TOC pair could not be compared: its Area TOC-1 did not parse, or its Area "
        "TOC-2 mirror is missing or unreadable",
        "110 Inconclusive an audio area's untyped Area TOC members could not be compared against the mirror's: its Area "
        "TOC-1 did not parse, or its Area TOC-2 mirror is missing or unreadable",
        "111 Inconclusive an audio area's Area TOC members could not be compared byte for byte: its Area TOC-1 did not "
        "parse, its mirror is missing, or the two blocks do not hold corresponding members"}},
  };
  // A mismatch does not stop the loop, so one run reports each entry that is off.
  for (const AreaTocMutation& m : table) {
    const std::vector<std::string> got = changes_of(m);
    EXPECT_EQ(got, m.changes) << m.name;
    if (got != m.changes) {
      // Prints the actual lines quoted, with commas, in the shape the table uses, so they can be
      // compared with the entry or copied into it.
      std::string all;
      for (const auto& g : got) all += "        \"" + g + "\",\n";
      ADD_FAILURE() << m.name << ":\n" << all;
    }
  }
}

// ---- hand-made typed discs -------------------------------------------------

AreaToc& toc_of(TypedDisc& d, std::size_t a) {
  for (Region& r : d.areas[a].toc_1_block)
    if (auto* t = std::get_if<region::AreaToc>(&r)) return t->record;
  // An edit whose target is gone stops the test with an exception instead of quietly testing an
  // unedited disc.
  throw std::logic_error("no AreaToc");
}

// Finds the record in TOC-1, not in the mirror. Entries are indexed [channel][track] from 0, while
// the messages count from 1. The heap starts at byte 4096 of the block, so the title's terminator
// at byte 4109 is heap[13]. Cutting the heap to 12 bytes loses that terminator; cutting it to 14
// keeps the terminator but loses the padding at 4110 and 4111.
TrackText& text_of(TypedDisc& d, std::size_t a) {
  for (Region& r : d.areas[a].toc_1_block)
    if (auto* t = std::get_if<region::TrackText>(&r)) return t->record;
  throw std::logic_error("no TrackText");
}

// Picks the Master TOC at LSN 510 by comparing addresses, since the master regions can hold
// further copies of the same type. Edits to another copy would not reach the version and address
// fields that the cases below want the rules to see.
MasterToc& master_of(TypedDisc& d) {
  for (Region& r : d.master_regions)
    if (auto* m = std::get_if<region::MasterToc>(&r); m && &r == region_at(d.master_regions, 510)) return m->record;
  throw std::logic_error("no MasterToc");
}

// The region of the given variant in a block replaced by a SourceSpan of its size and kind.
template <typename T>
void unparse(std::vector<Region>& block, SpanKind kind) {
  // The size is taken before the assignment replaces the region, so the regions behind it keep
  // their sector offsets and the area merely looks unparsed. The source offset is set to 0, so the
  // span does not lead to the member's real place in the image.
  for (Region& r : block)
    if (std::holds_alternative<T>(r)) r = region::SourceSpan{0, region_size(r), kind};
}

// Looks a list up by its raw kind, because the members moved or replaced through it have no typed
// form to search for. It throws when the block has no such region, so a case cannot pass without
// its edit.
std::size_t index_of_kind(const std::vector<Region>& block, SpanKind kind) {
  for (std::size_t i = 0; i < block.size(); ++i)
    if (raw_region_kind(block[i]) == kind) return i;
  throw std::logic_error("no region of that kind");
}

// Replaces the entry's items but keeps its position. Each new item has the correct 0x20 padding
// and a one-letter text, so only the number of items and the order of their types are under test.
void set_items(TrackTextEntry& e, std::initializer_list<std::uint8_t> types) {
  e.items.clear();
  for (std::uint8_t t : types) e.items.push_back({t, 0x20, {'a'}});
}

// One edit of the clean typed disc and the outcome of a single rule. Other rules may well react to
// the same edit; they are not looked at.
struct TypedCase {
  const char* name;
  std::size_t rule;
  // Works on the case's own copy and leaves the image alone, so typed disc and file can be made to
  // disagree.
  std::function<void(TypedDisc&)> edit;
  RuleOutcome expected;
  // False drops the image path, for outcomes that must hold, or change, when the file cannot be
  // consulted. Cases that leave it out are judged with the clean image.
  bool with_path = true;
};

const RuleOutcome kPass = RuleOutcome::pass();
const RuleOutcome kNotApplicable = RuleOutcome::not_applicable();


// Covers states on both sides of each limit, such as length 79 against 80 or pointer 2047 against
// 2048, and states a reread image does not produce, such as a shortened heap or regions in another
// order.
TEST_F(AreaTocImage, TypedDiscEdgeCases) {
  // Rules 79 and 81 quote the image size in bytes, so the expected messages are built from the
  // plan.
  const std::uint64_t image_bytes = plan_.total_sectors * 2048;
  // The last LSN that still lies inside the image: an area may end on it, while last_lsn + 1 is
  // already beyond.
  const std::uint32_t last_lsn = std::uint32_t(plan_.total_sectors - 1);
  // The first free sector after area 1's TOC is a1 + 40, so a start there passes and a1 + 39 fails
  // rule 80.
  const std::uint32_t a1 = std::uint32_t(plan_.areas[0].toc_1), a2 = std::uint32_t(plan_.areas[1].toc_1);
  // text_of needs an object it may modify, and the base disc is to stay as it is, so the lookup
  // runs on a copy.
  TypedDisc copy = *base_.disc;
  // Position of the entry for channel 2, track 3. It depends on the lengths of the texts before
  // it, so it is read from the disc instead of being written as a number.
  const std::size_t entry_2_3 = text_of(copy, 0).entries[1][2]->position;
  auto version = [](std::uint8_t major, std::uint8_t minor) {
    // Captured by value, because the returned edit runs long after the arguments of this call are
    // gone.
    return [=](TypedDisc& d) { master_of(d).spec_version_major = major, master_of(d).spec_version_minor = minor; };
  };
  // Sets version and type together, since the valid range depends on both: type 8 is refused on
  // 1.20 and accepted on 1.30, while 0x87 is accepted even on 1.20.
  auto type_of_item = [](std::uint8_t major, std::uint8_t minor, std::uint8_t type) {
    return [=](TypedDisc& d) {
      master_of(d).spec_version_major = major, master_of(d).spec_version_minor = minor;
      text_of(d, 0).entries[0][0]->items[0].text_type = type;
    };
  };
  // Area 1's TOC-1 block as the Area TOC, both track lists and a 2-sector Track_Text.
  auto five_sector_block = [](std::uint16_t length, std::vector<Region> tail) {
    // The block comes to 1 + 1 + 1 + 2 = 5 sectors, so a declared length of 5 passes and 4
    // overflows. The tail goes behind the last member: a padding span there is not counted, but
    // padding held as bytes is, which turns 5 sectors into 6.
    return [=](TypedDisc& d) {
      std::vector<Region> block;
      for (Region& r : d.areas[0].toc_1_block)
        if (std::holds_alternative<region::AreaToc>(r) || std::holds_alternative<region::Trl1>(r) ||
            std::holds_alternative<region::Trl2>(r))
          block.push_back(r);
      // Copied out before the block is replaced, because the region it comes from is discarded
      // with the old block.
      TrackText text = text_of(d, 0);
      text.block_len = 4096;
      block.push_back(region::TrackText{text});
      block.insert(block.end(), tail.begin(), tail.end());
      d.areas[0].toc_1_block = block;
      // Must follow the replacement: toc_of then finds the record in the new block, whereas a
      // length set earlier would depend on the order of the copies above.
      toc_of(d, 0).area_toc_length = length;
    };
  };
  // Common end of the messages of rule 68; the cases differ in area, copy, number of sectors and
  // offset.
  const std::string gap_text =
      " - the field after them starts later than the one before them ends, and the Area TOC's fields follow one "
      "another with no gap";
  // Both encodings are tested with the pointer 2044, which leaves just four bytes before the end
  // of the sector.
  const std::string area_text_terminator =
      " pointer is 2044, so the field is declared present, but no Special_String terminator was found at that offset "
      "- a pointer must be 0 exactly when its field is absent";

  // Some values need working out. In entry_at_4098 the first item starts 4 bytes behind the entry,
  // at 4102; its type, padding, seven letters and terminator take 10 bytes and end at 4112, which
  // is aligned, so no padding follows and the length stays 10. A position of 4096 gives 4100 to
  // 4110 and two bytes of padding, hence 12.
  const std::vector<TypedCase> cases = {
      {"length_79", 67, [](TypedDisc& d) { toc_of(d, 0).area_toc_length = 79; }, kPass},
      {"length_80_mch", 67, [](TypedDisc& d) { toc_of(d, 1).area_toc_length = 80; },
       fail("Area_TOC_Length is 80 Sector(s), above the maximum of 79 for Area TOC-A")},
      {"five_sectors_length_5", 66, five_sector_block(5, {}), kPass},
      {"five_sectors_length_4", 66, five_sector_block(4, {}),
       fail("the modelled Area TOC structure spans 5 sector(s) but Area_TOC_Length = 4 - the structure overflows its "
            "declared length")},
      {"padding_span_not_measured", 66, five_sector_block(5, {region::SourceSpan{0, 4096, SpanKind::Unlisted}}), kPass},
      {"padding_bytes_measured", 66, five_sector_block(5, {region::Bytes{Bytes(2048), SpanKind::Unlisted}}),
       fail("the modelled Area TOC structure spans 6 sector(s) but Area_TOC_Length = 5 - the structure overflows its "
            "declared length")},
      {"trailing_gaps", 68,
       [](TypedDisc& d) {
         // Both forms of unaccounted sectors, a span and held bytes, are put behind the last
         // member. Rule 68 counts only what lies between members, so neither is a gap.
         d.areas[0].toc_1_block.push_back(region::SourceSpan{0, 2048, SpanKind::Unlisted});
         d.areas[0].toc_1_block.push_back(region::Bytes{Bytes(2048), SpanKind::Unlisted});
       },
       kPass},
      {"gap_between_members", 68,
       [](TypedDisc& d) {
         auto& b = d.areas[0].toc_1_block;
         // The three regions in front take one sector each, so the 4096 bytes appear as 2 sectors
         // at offset 3.
         b.insert(b.begin() + 3, region::SourceSpan{0, 4096, SpanKind::Unlisted});
       },
       fail("area 1 TOC-1 has 2 unaccounted Sector(s) at offset 3" + gap_text)},
      {"gap_in_area_2_after_area_without_toc", 68,
       [](TypedDisc& d) {
         // Area 1 has no parsed TOC here; the rule must move on to area 2 instead of stopping, and
         // must look at TOC-2 as well as TOC-1.
         unparse<region::AreaToc>(d.areas[0].toc_1_block, SpanKind::AreaTocSector);
         auto& b = d.areas[1].toc_2_block;
         // The gap is held as bytes this time, which counts between members just as a span does.
         b.insert(b.begin() + 1, region::Bytes{Bytes(2048), SpanKind::Unlisted});
       },
       fail("area 2 TOC-2 has 1 unaccounted Sector(s) at offset 1" + gap_text)},
      {"mc_toc_1_address_0", 64, [](TypedDisc& d) { master_of(d).area_2_toc_1_start = 0; },
       inconclusive("an audio area's TOC start address is 0 in the Master TOC, so its sector could not be located and "
                    "the signature could not be read")},
      {"no_image_path", 64, [](TypedDisc&) {}, kNotApplicable, false},
      {"stereo_address_at_mch_toc", 64, [=](TypedDisc& d) { master_of(d).area_1_toc_1_start = a2; },
       fail("area TOC at LSN " + std::to_string(a2) + " does not start with the \"TWOCHTOC\" signature")},
      {"mch_only_stereo_rule", 71, [](TypedDisc& d) { d.areas.erase(d.areas.begin()); }, kNotApplicable},
      {"mch_only_mch_rule", 72, [](TypedDisc& d) { d.areas.erase(d.areas.begin()); }, kPass},
      {"play_time_no_time_code", 74, [](TypedDisc& d) { toc_of(d, 0).total_area_play_time = {255, 255, 255}; }, kPass},
      {"play_time_maximum", 74, [](TypedDisc& d) { toc_of(d, 0).total_area_play_time = {255, 59, 74}; }, kPass},
      {"play_time_frames_75", 74, [](TypedDisc& d) { toc_of(d, 1).total_area_play_time = {0, 0, 75}; },
       fail("Total_Area_Play_Time 0:0:75 is not a valid Time_Code (max 255:59:74)")},
      {"second_disc_of_set", 75,
       [](TypedDisc& d) { master_of(d).album_sequence_number = 2, toc_of(d, 0).track_offset = 5; }, kNotApplicable},
      {"start_beyond_image", 79, [=](TypedDisc& d) { toc_of(d, 1).track_area_start_address = last_lsn + 1; },
       fail(fmt::format("Track_Area_Start_Address LSN {} lies beyond the ISO ({} bytes)", last_lsn + 1, image_bytes))},
      {"start_without_path", 79, [=](TypedDisc& d) { toc_of(d, 1).track_area_start_address = last_lsn + 1; },
       kNotApplicable, false},
      {"start_without_path_no_toc", 79,
       [](TypedDisc& d) { unparse<region::AreaToc>(d.areas[1].toc_1_block, SpanKind::AreaTocSector); },
       inconclusive("an audio area's TOC did not parse, so its Track_Area_Start_Address could not be compared against "
                    "the image length"),
       false},
      {"end_at_last_sector", 81, [=](TypedDisc& d) { toc_of(d, 1).track_area_end_address = last_lsn; }, kPass},
      {"end_one_past", 81, [=](TypedDisc& d) { toc_of(d, 1).track_area_end_address = last_lsn + 1; },
       fail(fmt::format("Track_Area_End_Address LSN {} lies beyond the ISO ({} bytes)", last_lsn + 1, image_bytes))},
      {"end_before_start_without_path", 81, [](TypedDisc& d) { toc_of(d, 0).track_area_end_address = 580; },
       fail("Track_Area_End_Address LSN 580 is before Track_Area_Start_Address LSN 584"), false},
      {"end_past_image_without_path", 81, [=](TypedDisc& d) { toc_of(d, 1).track_area_end_address = last_lsn + 9; },
       kPass, false},
      {"start_at_first_free", 80, [=](TypedDisc& d) { toc_of(d, 0).track_area_start_address = a1 + 40; }, kPass},
      {"start_one_less", 80, [=](TypedDisc& d) { toc_of(d, 0).track_area_start_address = a1 + 39; },
       fail(fmt::format("Track_Area_Start_Address is LSN {}, which is inside this area's own Area TOC-1 (LSN {}, 40 "
                        "sector(s), so the first free sector is {}); an Audio Area is Area TOC-1, then the Track Area",
                        a1 + 39, a1, a1 + 40))},
      {"zero_length_unjudged", 80, [](TypedDisc& d) { toc_of(d, 0).area_toc_length = 0; },
       inconclusive("an audio area's TOC start address or length reads 0, so where that area's Area TOC-1 ends could "
                    "not be established")},
      {"track_text_ptr_37_no_channels", 82, [](TypedDisc& d) { toc_of(d, 0).text_channels[0] = 0; },
       fail("Track_Text_Ptr = 37 must be 0 when N_Text_Channels = 0")},
      {"track_text_ptr_36", 82, [](TypedDisc& d) { toc_of(d, 0).track_text_ptr = 36; },
       fail("Track_Text_Ptr = 36 is not one of 0/5/37")},
      {"dst_without_access_list", 84, [](TypedDisc& d) { toc_of(d, 0).access_list_ptr = 0; },
       fail("Access_List_Ptr = 0 but the Audio Area is DST coded - the pointer must be non-zero iff the area is DST "
            "coded")},
      {"plain_dsd_with_access_list", 84, [](TypedDisc& d) { toc_of(d, 0).area_flags = 2; },
       fail("Access_List_Ptr = 5 but the Audio Area is not DST coded - the pointer must be non-zero iff the area is "
            "DST coded")},
      {"plain_dsd_without_access_list", 84,
       [](TypedDisc& d) { toc_of(d, 0).area_flags = 2, toc_of(d, 0).access_list_ptr = 0; }, kPass},
      {"weblink_1_20", 85, version(1, 20), kNotApplicable},
      {"weblink_1_30", 85, version(1, 30), kPass},
      {"track_list_3_on_2_00", 86,
       [](TypedDisc& d) { master_of(d).spec_version_major = 2, toc_of(d, 1).track_list_3_ptr = 4; },
       fail("Track_List_3_Ptr = 4 must be 0 in Area TOC-A")},
      {"track_list_3_on_1_30", 86, [](TypedDisc& d) { toc_of(d, 1).track_list_3_ptr = 4; }, kNotApplicable},
      {"playlists_on_2_00", 87,
       [](TypedDisc& d) { master_of(d).spec_version_major = 2, toc_of(d, 0).set_of_playlists_ptr = 3; },
       fail("Set_Of_PlayLists_Ptr = 3 must be 0 in Area TOC-A")},
      {"area_text_present", 88, [](TypedDisc&) {}, kPass},
      {"pointer_table_fits", 89, [](TypedDisc&) {}, kPass},
      // Channel 2 is RIS-506: its units are pairs aligned on the pointer.
      {"two_byte_zero_pair_at_odd_distance", 90,
       [](TypedDisc& d) {
         // Each channel has four two-byte pointers, so channel 2 starts at index 8. The sector
         // position 2044 is index 2044 - 144 = 1900 of area_text.
         AreaToc& t = toc_of(d, 0);
         t.area_text[8] = 0x07, t.area_text[9] = 0xFC;  // channel 2, field 0 -> 2044
         // Read in pairs from the pointer, the bytes are (A, 0) and (0, A). The two zeros are
         // neighbours but belong to different pairs, so there is no terminator. A search that
         // moved on byte by byte would wrongly find one.
         t.area_text[1900] = 'A', t.area_text[1901] = 0, t.area_text[1902] = 0, t.area_text[1903] = 'A';
       },
       fail("Area_Text channel 2 field 0" + area_text_terminator)},
      {"one_byte_zero_at_odd_distance", 90,
       [](TypedDisc& d) {
         AreaToc& t = toc_of(d, 0);
         t.area_text[0] = 0x07, t.area_text[1] = 0xFC;  // channel 1 (ISO 646), field 0 -> 2044
         // The same four bytes, read one at a time for channel 1: the zero at index 1901 ends the
         // string after one letter.
         t.area_text[1900] = 'A', t.area_text[1901] = 0, t.area_text[1902] = 0, t.area_text[1903] = 'A';
       },
       kPass},
      {"eight_channels_no_unused_slots", 91,
       [](TypedDisc& d) {
         // Eight channels of 8 bytes fill the whole 64-byte pointer table. The slots from 16 on
         // now belong to channels 3 to 8, so the 0xFF bytes are no longer in an unused slot and
         // rule 91 has nothing to object to.
         toc_of(d, 0).text_channels[0] = 8;
         for (std::size_t i = 16; i < 64; ++i) toc_of(d, 0).area_text[i] = 0xFF;
       },
       kPass},
      {"pointer_208", 92, [](TypedDisc& d) { toc_of(d, 0).area_text[4] = 0, toc_of(d, 0).area_text[5] = 208; }, kPass},
      {"pointer_2047", 92, [](TypedDisc& d) { toc_of(d, 0).area_text[4] = 0x07, toc_of(d, 0).area_text[5] = 0xFF; },
       kPass},
      {"pointer_207", 92, [](TypedDisc& d) { toc_of(d, 0).area_text[4] = 0, toc_of(d, 0).area_text[5] = 207; },
       fail("Area_Text channel 1 field 2 pointer 207 is outside the heap range 208..2048")},
      {"pointer_2048", 92, [](TypedDisc& d) { toc_of(d, 1).area_text[14] = 0x08, toc_of(d, 1).area_text[15] = 0; },
       fail("Area_Text channel 2 field 3 pointer 2048 is outside the heap range 208..2048")},
      {"track_text_2048", 94, [](TypedDisc& d) { text_of(d, 0).block_len = 2048; }, kPass},
      {"track_text_65536", 94, [](TypedDisc& d) { text_of(d, 0).block_len = 65536; }, kPass},
      {"track_text_0", 94, [](TypedDisc& d) { text_of(d, 0).block_len = 0; },
       fail("Track_Text length is 0 bytes - must be an integer number of sectors, at most 32")},
      {"track_text_3000", 94, [](TypedDisc& d) { text_of(d, 0).block_len = 3000; },
       fail("Track_Text length is 3000 bytes - must be an integer number of sectors, at most 32")},
      {"track_text_67584", 94, [](TypedDisc& d) { text_of(d, 1).block_len = 67584; },
       fail("Track_Text length is 67584 bytes - must be an integer number of sectors, at most 32")},
      {"all_entries_absent", 95,
       [](TypedDisc& d) {
         // The block itself stays present, with its matrix still 2 by 3; only the entries are
         // emptied. That is what separates this failure from a disc without a Track_Text.
         for (auto& row : text_of(d, 0).entries)
           for (auto& e : row) e.reset();
       },
       fail("Track_Text is present but contains no Text_Item")},
      {"rows_3_and_3", 96, [](TypedDisc&) {}, kPass},
      {"rows_3_and_2", 96, [](TypedDisc& d) { text_of(d, 0).entries[1].pop_back(); },
       fail("Track_Text pointer matrix shape 2x[3, 2] does not match N_Text_Channels 2 x N_Tracks 3 channel-major")},
      {"first_entry_at_4100", 97,
       [](TypedDisc& d) {
         auto& row = text_of(d, 0).entries[0];
         // With the first entry absent, the second one holds the first non-zero pointer, and its
         // 4100 is what rule 97 must report.
         row[0].reset();
         row[1]->position = 4100;
       },
       fail("first non-zero Track_Text_Item_Ptr is 4100, must be 4096")},
      {"pointer_without_items", 98, [](TypedDisc& d) { text_of(d, 0).entries[1][2]->items.clear(); },
       fail(fmt::format("Track_Text_Item_Ptr[2][3] = {} but N_Items = 0 - a pointer must be 0 exactly when no "
                        "Text_Item is available",
                        entry_2_3))},
      {"pointer_at_block_length", 99,
       [](TypedDisc& d) { text_of(d, 0).entries[0][1]->position = text_of(d, 0).block_len; },
       fail("Track_Text_Item_Ptr[1][2] = 6144 is outside the heap range 4096..6144")},
      {"pointer_one_below_block_length", 99,
       [](TypedDisc& d) { text_of(d, 0).entries[0][1]->position = text_of(d, 0).block_len - 1; }, kPass},
      {"ten_items", 100, [](TypedDisc& d) { set_items(*text_of(d, 0).entries[0][0], {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); },
       kPass},
      {"eleven_items", 100,
       [](TypedDisc& d) { set_items(*text_of(d, 0).entries[0][0], {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); },
       fail("N_Items[1][1] = 11 is outside 1..=10")},
      {"no_items", 100, [](TypedDisc& d) { set_items(*text_of(d, 1).entries[1][0], {}); },
       fail("N_Items[2][1] = 0 is outside 1..=10")},
      {"types_1_1_2", 102, [](TypedDisc& d) { set_items(*text_of(d, 0).entries[0][0], {1, 1, 2}); }, kPass},
      {"types_2_1", 102, [](TypedDisc& d) { set_items(*text_of(d, 0).entries[0][2], {2, 1}); },
       fail("Track_Text[1][3] Text_Items are not in increasing (non-decreasing) Text_Type order (0x02 then 0x01)")},
      {"copyright_on_1_20", 103, type_of_item(1, 20, 8),
       fail("TOC_Text item [locale 1][track 1] Text_Type 0x08 is Reserved - valid values are 1..=7 or 129..=135 - 8 "
            "/ 136 (Copyright) were added in version 1.30, and this disc declares an earlier one")},
      {"phonetic_7_on_1_20", 103, type_of_item(1, 20, 0x87), kPass},
      {"copyright_on_1_30", 103, type_of_item(1, 30, 8), kPass},
      {"phonetic_copyright_on_1_30", 103, type_of_item(1, 30, 0x88), kPass},
      {"type_9_on_1_30", 103, type_of_item(1, 30, 9),
       fail("TOC_Text item [locale 1][track 1] Text_Type 0x09 is Reserved - valid values are 1..=8 or 129..=136")},
      {"type_0_on_2_00", 103, type_of_item(2, 0, 0),
       fail("TOC_Text item [locale 1][track 1] Text_Type 0x00 is Reserved - valid values are 1..=8 or 129..=136")},
      {"copyright_without_master_toc", 103,
       [](TypedDisc& d) {
         // Looked up once before the loop. Overwriting a region in place does not move the
         // vector's elements, so the address stays good for the comparison.
         const Region* at = region_at(d.master_regions, 510);
         for (Region& r : d.master_regions)
           if (&r == at) r = region::SourceSpan{510 * 2048, 2048, SpanKind::MasterTocCopy};
         // With no readable Master TOC at LSN 510 there is no declared version, and the rule falls
         // back to the narrower range of the versions before 1.30, so type 8 fails although the
         // base disc is 1.30.
         text_of(d, 0).entries[0][0]->items[0].text_type = 8;
       },
       fail("TOC_Text item [locale 1][track 1] Text_Type 0x08 is Reserved - valid values are 1..=7 or 129..=135 - 8 "
            "/ 136 (Copyright) were added in version 1.30, and this disc declares an earlier one")},
      {"padding1_zero", 104, [](TypedDisc& d) { text_of(d, 0).entries[0][0]->items[0].padding1 = 0; },
       fail("TOC_Text item [locale 1][track 1] Padding1 is 0x00, must be 0x20 (one space)")},
      // Title "Track 1" at 4100: its text runs 4102..4108 and its terminator is byte 4109.
      {"terminator_not_zero", 105, [](TypedDisc& d) { text_of(d, 0).heap[13] = 'x'; },
       fail("TOC_Text item [locale 1][track 1] Sp_String has no zero terminator (Zero_Special_Char)")},
      {"terminator_not_held", 105, [](TypedDisc& d) { text_of(d, 1).heap.resize(12); },
       inconclusive(kItemsNotParsed)},
      {"padding2_not_held", 106, [](TypedDisc& d) { text_of(d, 1).heap.resize(14); }, inconclusive(kItemsNotParsed)},
      {"empty_padding2", 106,
       [](TypedDisc& d) {
         TrackText& t = text_of(d, 0);
         // Type, padding, one letter and terminator make exactly 4 bytes, so Padding2 is empty,
         // which must pass. The assertion returns from this edit alone, but its failure is still
         // recorded for the test.
         ASSERT_TRUE(set_track_field(t, 0, 0, TrackField::Title, t.charsets[0], "T").has_value());
       },
       kPass},
      {"entry_at_4098", 107, [](TypedDisc& d) { text_of(d, 0).entries[0][0]->position = 4098; },
       fail("TOC_Text item [locale 1][track 1] length 10 is not a multiple of 4 bytes")},
      {"only_absent_entries", 107,
       [](TypedDisc& d) {
         // Area 2 would still have items to judge, so it is dropped. With no item left, rule 107
         // does not apply, whereas rule 95 fails for the same empty entries.
         d.areas.pop_back();
         for (auto& row : text_of(d, 0).entries)
           for (auto& e : row) e.reset();
       },
       kNotApplicable},
      {"first_without_toc_second_without_mirror", 108,
       [](TypedDisc& d) {
         // Area 1 loses its own TOC-1, so rule 108 has nothing there to demand a mirror for. Area
         // 2 keeps TOC-1 but loses the mirror, and the message must name area 2.
         unparse<region::AreaToc>(d.areas[0].toc_1_block, SpanKind::AreaTocSector);
         unparse<region::AreaToc>(d.areas[1].toc_2_block, SpanKind::AreaTocSector);
       },
       fail("area 2 has no readable Area TOC-2 mirror (the sector is blank or corrupt), so it cannot hold content "
            "equal to Area TOC-1")},
      {"mirror_without_track_text", 109,
       [](TypedDisc& d) { unparse<region::TrackText>(d.areas[0].toc_2_block, SpanKind::TrackTextBlock); },
       inconclusive("an audio area's Area TOC pair could not be compared: its Area TOC-1 did not parse, or its Area "
                    "TOC-2 mirror is missing or unreadable")},
      {"mirror_members_reordered", 109,
       [](TypedDisc& d) {
         auto& b = d.areas[1].toc_2_block;
         const std::size_t access = index_of_kind(b, SpanKind::AccessListBlock);
         // The members are unchanged and only their order differs, which is enough for rule 109 to
         // call the two copies unequal.
         std::swap(b[access], b[access - 1]);  // the Access_List before the Igl
       },
       fail("area 2 Area TOC-1 content differs from its Area TOC-2 mirror (the TOC-A pair must be equal)")},
      {"padding_after_one_mirror", 109,
       [](TypedDisc& d) { d.areas[0].toc_2_block.push_back(region::SourceSpan{0, 2048, SpanKind::Unlisted}); }, kPass},
      {"padding_after_one_mirror_bytes", 111,
       [](TypedDisc& d) { d.areas[0].toc_2_block.push_back(region::SourceSpan{0, 2048, SpanKind::Unlisted}); }, kPass},
      {"access_list_in_memory", 110,
       [](TypedDisc& d) {
         auto& b = d.areas[0].toc_2_block;
         // Same size and kind as the real list, 65536 bytes or 32 sectors, but with no place on
         // the disc to read from. Rule 110 compares what the disc holds, so it reports a read
         // error instead of a difference.
         b[index_of_kind(b, SpanKind::AccessListBlock)] = region::Bytes{Bytes(65536), SpanKind::AccessListBlock};
       },
       RuleOutcome::read_error("an Area TOC list is held in memory, not on the disc")},
      {"region_without_span", 110,
       [](TypedDisc& d) { d.areas[1].toc_2_block.push_back(region::BytesWithPadding{Bytes(2048), 0, 0}); },
       RuleOutcome::read_error("an Area TOC block holds a region with no source span")},
      {"region_without_span_bytes", 111,
       [](TypedDisc& d) { d.areas[1].toc_2_block.push_back(region::BytesWithPadding{Bytes(2048), 0, 0}); },
       inconclusive("an audio area's Area TOC members could not be compared byte for byte: its Area TOC-1 did not "
                    "parse, its mirror is missing, or the two blocks do not hold corresponding members")},
  };
  for (const TypedCase& c : cases) {
    // A new copy for each case, so an edit cannot carry over into the next one.
    auto disc = std::make_shared<TypedDisc>(*base_.disc);
    c.edit(*disc);
    CheckSubject s;
    s.disc = disc;
    // The path leads to the clean image whatever the edit was. A file-reading rule therefore sees
    // the clean sectors at the addresses of the edited disc, as stereo_address_at_mch_toc relies
    // on.
    if (c.with_path) s.image_path = base_path_;
    // Calls the one rule directly by its number and compares the formatted lines, so that a
    // mismatch prints readable text.
    EXPECT_EQ(outcome_line(CONFORMANCE_RULES[c.rule].check(s), c.rule), outcome_line(c.expected, c.rule)) << c.name;
  }
}

// A Track_Text_Ptr of 5 with no Track_Text region: every rule that needs the
// block is Inconclusive, 101 passes the area over.
TEST_F(AreaTocImage, DeclaredTrackTextThatDidNotParse) {
  auto disc = std::make_shared<TypedDisc>(*base_.disc);
  // Only the Track_Text is lost; the Area TOC stays parsed and goes on declaring the block.
  unparse<region::TrackText>(disc->areas[0].toc_1_block, SpanKind::TrackTextBlock);
  // 5 is one of the three allowed pointer values 0, 5 and 37, so the block still counts as
  // declared.
  toc_of(*disc, 0).track_text_ptr = 5;
  CheckSubject s;
  s.disc = disc;
  s.image_path = base_path_;
  // Rule 93 has its own wording because it needs the block's sector, not its parsed content.
  EXPECT_EQ(CONFORMANCE_RULES[93].check(s),
            inconclusive("an audio area declares a Track_Text block whose sector could not be located, so its "
                         "signature could not be read"));
  for (std::size_t rule : std::initializer_list<std::size_t>{94, 95, 96, 97, 98, 99, 100, 102})
    EXPECT_EQ(CONFORMANCE_RULES[rule].check(s), inconclusive(kTextNotParsed)) << rule;
  for (std::size_t rule : std::initializer_list<std::size_t>{103, 104, 105, 106, 107})
    EXPECT_EQ(CONFORMANCE_RULES[rule].check(s), inconclusive(kItemsNotParsed)) << rule;
  // Area 2 still has a readable block, so rule 101 has something to pass on.
  EXPECT_EQ(CONFORMANCE_RULES[101].check(s), kPass);
}

// The pointer zone after the matrix is read from the image: with 2 channels of
// 255 tracks it runs from byte 1028, with 8 channels from 4088.
TEST_F(AreaTocImage, PointerZoneFollowsTheRecordedMatrix) {
  // The matrix starts at byte 8 and takes 2 bytes per channel and track, so the zone begins at 8 +
  // channels * tracks * 2: 8 + 2 * 255 * 2 = 1028 and 8 + 8 * 255 * 2 = 4088. Bytes 1027 and 4087
  // are the last ones of the matrix; a value there is not reserved, and the empty text stands for
  // a pass.
  struct Case {
    std::uint8_t channels, tracks;
    std::size_t poke;
    std::string expected;
  } cases[] = {{2, 255, 2000, "Track_Text ptr-zone Reserved (bytes 1028..4096) is non-zero"},
               {2, 255, 1027, ""},
               {8, 255, 4090, "Track_Text ptr-zone Reserved (bytes 4088..4096) is non-zero"},
               {8, 255, 4087, ""}};
  for (const Case& c : cases) {
    // Channels and poke together keep the file names of the cases apart.
    const std::string path = dir_.file("zone-" + std::to_string(c.channels) + "-" + std::to_string(c.poke));
    ASSERT_TRUE(sacd::testimage::write_image_file(path, image_).has_value());
    {
      auto f = File::open_update(path);
      const std::uint8_t one = 1;
      // Only TOC-1's copy is written, at its Track_Text 37 sectors into the block.
      ASSERT_TRUE(f->pwrite_all(std::span(&one, 1), (plan_.areas[0].toc_1 + 37) * 2048 + c.poke).has_value());
    }
    auto disc = std::make_shared<TypedDisc>(*base_.disc);
    // The counts are changed in the typed disc while the image keeps its own header. The start of
    // the zone must thus come from the parsed record and the bytes from the file.
    text_of(*disc, 0).n_text_channels = c.channels;
    text_of(*disc, 0).n_tracks = c.tracks;
    CheckSubject s;
    s.disc = disc;
    s.image_path = path;
    EXPECT_EQ(CONFORMANCE_RULES[101].check(s), c.expected.empty() ? kPass : fail(c.expected)) << c.poke;
    // The same disc without its image: the rule cannot tell a zero zone from a damaged one, so
    // even the cases that passed above become Inconclusive.
    s.image_path.reset();
    EXPECT_EQ(CONFORMANCE_RULES[101].check(s),
              inconclusive("the pointer-zone Reserved bytes of a Track_Text block could not be inspected: its Area "
                           "TOC did not parse, or the block could not be located or read in the image"));
  }
}

// Covers the two empty ends: a disc with no areas, for which each rule must step aside instead of
// passing, and the same disc with a path that leads nowhere.
TEST(AreaTocRules, NoAreasAndAMissingImage) {
  velnomar::testsupport::TempDir dir;
  CheckSubject s;
  s.disc = std::make_shared<const TypedDisc>();
  for (std::size_t rule = kFirstAreaTocRule; rule <= kLastAreaTocRule; ++rule)
    EXPECT_EQ(CONFORMANCE_RULES[rule].check(s), kNotApplicable) << rule;
  // The image's metadata is read before the areas are looked at.
  s.image_path = dir.file("missing.img");
  for (std::size_t rule = kFirstAreaTocRule; rule <= kLastAreaTocRule; ++rule) {
    // Rules 79 and 81 compare addresses with the image length, so they ask for the file's size
    // first and meet the missing file. The others find no area and do not get as far as the image.
    const RuleOutcome expected =
        rule == 79 || rule == 81 ? RuleOutcome::read_error("stat failed: NotFound") : kNotApplicable;
    EXPECT_EQ(CONFORMANCE_RULES[rule].check(s), expected) << rule;
  }
}

}  // namespace
}  // namespace sacd::conformance

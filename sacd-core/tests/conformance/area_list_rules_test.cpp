// Rules 112-188 on typed discs made in memory (and, for the sector rules, a
// few hand-written audio sectors in a file): the edge cases of each family,
// one table per family.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "conformance_test_util.h"
#include "sacd/audio/sector.h"
#include "sacd/conformance/image_access.h"

namespace sacd::conformance {
namespace {

using testing::pass;
using testing::na;
using testing::fail;

// Checks single rules against discs put together in memory, comparing the complete outcome
// including its message. AreaBuilder holds a regular area, a case changes something in it, area()
// turns it into regions, disc_of wraps those in a subject, and the rule is fetched from
// CONFORMANCE_RULES by its number. Subjects without an image path also show what the rules answer
// when they cannot read sectors. For the audio rules, SectorImage writes sectors to a temporary
// file and points the subject at it. The expected positions and times follow from the numbers in
// AreaBuilder's constructor, so a change there shifts many messages.
constexpr std::uint64_t kListSector = 2048;

// Gives a zeroed block that starts with the signature, which must not be longer than len.
Bytes blank(std::string_view sig, std::size_t len = kListSector) {
  Bytes b(len, 0);
  std::memcpy(b.data(), sig.data(), sig.size());
  return b;
}

// One area: an Area TOC of `tracks` tracks over the Track Area 1000..1999, its
// two track lists and ISRC_and_Genre_List, and list data regions added by the
// cases. The lists follow the TOC sector in this order, so a list region added
// after them starts at sector 5.
struct AreaBuilder {
  sacd::AreaToc toc;
  sacd::Trl1 trl1;
  sacd::Trl2 trl2;
  sacd::IsrcGenreList igl;
  // Appended behind the four standard regions, so it does not disturb their order in the block.
  std::vector<Region> extra;

  // Lays out tracks of 500 sectors and 10 seconds one after another. Two tracks fill the Track
  // Area exactly: the second starts at 1500 and ends at 1500 + 500 - 1 = 1999, which is the end
  // address.
  explicit AreaBuilder(std::size_t tracks = 2, std::uint8_t channels = 2) {
    toc = *sacd::AreaToc::parse(blank(channels == 2 ? "TWOCHTOC" : "MULCHTOC"));
    toc.n_channels = channels;
    // Keeps the loudspeaker setting in step with the channel count, as rule 181 demands: 0 for 2
    // channels, 3 for 5 and 4 for 6.
    toc.area_config = channels == 6 ? 4 : channels == 5 ? 3 : 0;
    toc.track_count = std::uint8_t(tracks);
    toc.track_area_start_address = 1000;
    toc.track_area_end_address = 1999;
    // Below the stereo limit of 839680 that rule 174 applies, so the rate is no issue unless a
    // case changes it.
    toc.max_byte_rate = 700000;
    trl1 = *sacd::Trl1::parse(blank("SACDTRL1"), tracks);
    trl2 = *sacd::Trl2::parse(blank("SACDTRL2"), tracks);
    // The list takes two sectors. With the TOC at sector 0 and the track lists at 1 and 2, it
    // covers 3 and 4, which leaves 5 as the first free sector.
    igl = *sacd::IsrcGenreList::parse(blank("SACD_IGL", 4096), tracks);
    // Running start time in frames; after the loop it is the total play time.
    std::uint32_t frame = 0;
    for (std::size_t t = 0; t < tracks; ++t) {
      // With three tracks the last one starts at 2000, past the Track Area's end. Such an area
      // suits only rules that ignore the addresses, like the mute flag cases for rule 184.
      trl1.track_start_addresses[t] = std::uint32_t(1000 + 500 * t);
      trl1.track_lengths[t] = 500;
      // A minute has 4500 frames and a second 75, so frame 750, the start of the second track,
      // becomes 0:10:0. The fourth byte is the Track_Mode that the cases modify.
      trl2.starts[t] = {std::uint8_t(frame / 4500), std::uint8_t(frame / 75 % 60), std::uint8_t(frame % 75), 0};
      // Ten seconds, matching the 750 frames added below. The fourth byte holds the Track_Flags,
      // among them the mute bits and the ILP bit 0x80.
      trl2.durations[t] = {0, 10, 0, 0};
      frame += 750;
    }
    // The sum of all track lengths, 0:20:0 for two tracks. Rule 127 requires it to equal the last
    // start plus the last length.
    toc.total_area_play_time = {std::uint8_t(frame / 4500), std::uint8_t(frame / 75 % 60), std::uint8_t(frame % 75)};
  }

  // Copies the builder's present state, so changes must be made before the call.
  DiscArea area() const {
    DiscArea a;
    // The order matters to the tests that remove regions: resize(1) leaves only the TOC, erasing
    // the first element removes the TOC, and pop_back takes the ISRC_and_Genre_List as long as
    // extra is empty.
    a.toc_1_block = {region::AreaToc{toc}, region::Trl1{trl1}, region::Trl2{trl2}, region::Igl{igl}};
    a.toc_1_block.insert(a.toc_1_block.end(), extra.begin(), extra.end());
    // A fixed span of 1000 sectors from LSN 1000, in bytes. It does not follow changes to the
    // TOC's addresses, so SectorImage sets the length itself.
    a.audio = {1000 * kListSector, 1000 * kListSector, SpanKind::TrackArea};
    return a;
  }
};

// A disc of the areas, with a Master TOC of the version at LSN 510.
CheckSubject disc_of(std::vector<DiscArea> areas, std::uint8_t major = 2, std::uint8_t minor = 0,
                     std::optional<std::string> path = std::nullopt) {
  auto disc = std::make_shared<TypedDisc>();
  sacd::MasterToc m = *sacd::MasterToc::parse(blank("SACDMTOC"));
  // Several rules depend on the version. Rule 124, for instance, accepts muted TMF2 and TMF3 in 5
  // channels on a 1.20 disc and rejects them on a 2.00 disc.
  m.spec_version_major = major, m.spec_version_minor = minor;
  disc->master_regions = {region::SourceSpan{0, 510 * kListSector, SpanKind::FileSystemArea}, region::MasterToc{m}};
  disc->areas = std::move(areas);
  CheckSubject s;
  s.disc = disc;
  // Without a path the subject has only the typed disc, and rules that need sector bytes cannot
  // judge.
  s.image_path = std::move(path);
  return s;
}

// One row of a rule table. The trailing fields have defaults, so a row ending in "2, 5, 1, 20"
// means two tracks, 5 channels and version 1.20, while one ending in "1" changes the track count
// only.
struct ListRuleCase {
  const char* name;
  std::size_t entry;
  // Applied to a fresh AreaBuilder before the disc is made; an empty function leaves the regular
  // area as it is.
  std::function<void(AreaBuilder&)> change;
  RuleOutcome want;
  std::size_t tracks = 2;
  std::uint8_t channels = 2;
  std::uint8_t major = 2, minor = 0;
};

// Builds a new area for each row, so no change carries over to the next. Only the rule named in
// the row is run, so a change may break other rules without being noticed here.
void run_cases(std::span<const ListRuleCase> cases) {
  for (const ListRuleCase& c : cases) {
    AreaBuilder b(c.tracks, c.channels);
    c.change(b);
    const CheckSubject s = disc_of({b.area()}, c.major, c.minor);
    EXPECT_EQ(CONFORMANCE_RULES[c.entry].check(s), c.want) << c.name << " (entry " << c.entry << ")";
  }
}


TEST(TrackListRules, EdgeCases) {
  // Rows sit on both sides of a limit. Track 1 covers sectors 1000 to 1499, so a second start at
  // 1499 shares one sector and passes, and 1498 shares two and fails. In time, track 1 ends at
  // frame 750, and the start 0:9:74 is frame 749, one too early. In the flag rows, 0x08, 0x10 and
  // 0x20 are TMF1, TMF2 and TMF3, so 0x30 mutes the latter two.
  const ListRuleCase cases[] = {
      {"untouched lists pass", 116, [](AreaBuilder&) {}, pass()},
      {"tracks sharing one sector", 116, [](AreaBuilder& b) { b.trl1.track_start_addresses[1] = 1499; }, pass()},
      {"tracks sharing two sectors", 116, [](AreaBuilder& b) { b.trl1.track_start_addresses[1] = 1498; },
       fail("Track_Start_Address[2] (1498) is less than Track_Start_Address[1] (1000) + Track_Length[1] (500) - 1 "
            "(tracks overlap by more than the one allowed shared Sector)")},
      {"one track: nothing to order", 116, [](AreaBuilder&) {}, na(), 1},
      {"only track of length 0", 115, [](AreaBuilder& b) { b.trl1.track_lengths[0] = 0; },
       fail("Track_Length[1] is 0 (must be non-zero)"), 1},
      {"start before the Track Area", 114, [](AreaBuilder& b) { b.trl1.track_start_addresses[1] = 999; },
       fail("Track_Start_Address[2] LSN 999 is outside the Track Area [1000..=1999]")},
      {"reserved byte of Track_List_1", 117, [](AreaBuilder& b) { b.trl1.reserved_after_lengths.back() = 1; },
       fail("SACDTRL1 Reserved region(s) are non-zero")},
      {"length of 74 frames", 120, [](AreaBuilder& b) { b.trl2.durations[0] = {0, 0, 74, 0}; },
       fail("Track_Time_Length[1] 0:0:74 is under 1 second")},
      {"length of one second", 120, [](AreaBuilder& b) { b.trl2.durations[0] = {0, 1, 0, 0}; }, pass()},
      {"placeholder length is not judged", 120, [](AreaBuilder& b) { b.trl2.durations[0] = {255, 255, 255, 0}; },
       na(), 1},
      {"start times overlapping by a frame", 121, [](AreaBuilder& b) { b.trl2.starts[1] = {0, 9, 74, 0}; },
       fail("Track_Start_Time_Code[2] is less than Track_Start_Time_Code[1] + Track_Time_Length[1] (start times "
            "overlap)")},
      {"seconds 60", 122, [](AreaBuilder& b) { b.trl2.starts[0] = {12, 60, 0, 0}; },
       fail("Track_Start_Time_Code[1] 12:60:0 is not a valid Time_Code (seconds 0..59, frames 0..74, or the $FF "
            "sentinel)")},
      {"255:255:10", 122, [](AreaBuilder& b) { b.trl2.durations[1] = {255, 255, 10, 0}; },
       fail("Track_Time_Length[2] 255:255:10 is not a valid Time_Code (seconds 0..59, frames 0..74, or the $FF "
            "sentinel)")},
      {"255:30:10", 122, [](AreaBuilder& b) { b.trl2.durations[1] = {255, 30, 10, 0}; }, pass()},
      {"Track_Mode 0x21", 123, [](AreaBuilder& b) { b.trl2.starts[1][3] = 0x21; },
       fail("Track_Mode[2] reserved bits b4..b0 are non-zero (0x21)")},
      {"Track_Mode 0xE0", 123, [](AreaBuilder& b) { b.trl2.starts[1][3] = 0xE0; }, pass()},
      {"TMF2 and TMF3 on a 2.00 disc", 124, [](AreaBuilder& b) { b.trl2.durations[0][3] = 0x30; },
       fail("N_Channels = 5 but track 1 mutes both TMF2 and TMF3, leaving fewer than the minimally-available Audio "
            "Channels (a rule for version 1.30 discs)"),
       2, 5},
      {"TMF2 and TMF3 on a 1.20 disc", 124, [](AreaBuilder& b) { b.trl2.durations[0][3] = 0x30; }, pass(), 2, 5, 1,
       20},
      {"TMF1 to TMF3 on a 1.20 disc", 124, [](AreaBuilder& b) { b.trl2.durations[0][3] = 0x38; },
       fail("N_Channels = 5 but track 1 sets every one of TMF1..TMF3; version 1.20 requires at least one of them to "
            "be zero"),
       2, 5, 1, 20},
      {"TMF1 on a 1.30 disc", 124, [](AreaBuilder& b) { b.trl2.durations[1][3] = 0x08; },
       fail("Track_Flags TMF1 must be 0 (Channels 1 and 2 are always available), but track 2 sets it (a rule for "
            "version 1.30 discs)"),
       2, 6, 1, 30},
      {"TMF2 in stereo", 124, [](AreaBuilder& b) { b.trl2.durations[0][3] = 0x10; },
       fail("N_Channels = 2 requires Track_Flags TMF1..TMF4 all 0, but track 1 sets one"), 2, 2, 1, 20},
      {"reserved Track_Flags bit", 124, [](AreaBuilder& b) { b.trl2.durations[0][3] = 0x01; },
       fail("Track_Flags[1] reserved bits b2..b0 are non-zero (0x01)")},
      {"end relation holds", 126,
       [](AreaBuilder& b) {
         b.toc.track_area_end_address = 1000;
         // 900 + 101 - 1 = 1000 meets the end address exactly; the next row, one sector shorter,
         // reaches only 999.
         b.trl1.track_start_addresses[1] = 900, b.trl1.track_lengths[1] = 101;
       },
       pass()},
      {"end relation one short", 126,
       [](AreaBuilder& b) {
         b.toc.track_area_end_address = 1000;
         b.trl1.track_start_addresses[1] = 900, b.trl1.track_lengths[1] = 100;
       },
       fail("Track_Area_End_Address 1000 != Track_Start_Address[N] 900 + Track_Length[N] 100 - 1")},
      {"total play time one frame long", 127, [](AreaBuilder& b) { b.toc.total_area_play_time = {0, 20, 1}; },
       fail("Total_Area_Play_Time 0:20:1 != Track_Start_Time_Code[N] + Track_Time_Length[N]")},
  };
  run_cases(cases);
}

TEST(TrackListRules, MissingListsAndNoImage) {
  AreaBuilder b;
  DiscArea no_lists = b.area();
  // Keeps the Area TOC alone, since area() places it first.
  no_lists.toc_1_block.resize(1);
  EXPECT_EQ(CONFORMANCE_RULES[113].check(disc_of({no_lists})),
            fail("an Area TOC carries no Track_List_1, which must always be present"));
  EXPECT_EQ(CONFORMANCE_RULES[119].check(disc_of({no_lists})),
            fail("an Area TOC carries no Track_List_2, which must always be present"));
  // Without an image path the reading rules answer NotApplicable while every
  // list is there, Inconclusive when one is missing.
  for (std::size_t entry : {112u, 118u, 128u, 129u}) {
    EXPECT_EQ(CONFORMANCE_RULES[entry].check(disc_of({b.area()})), na()) << entry;
    // One complete area does not make up for the other: a missing list turns the answer for the
    // whole disc into Inconclusive.
    EXPECT_EQ(CONFORMANCE_RULES[entry].check(disc_of({b.area(), no_lists})).kind, OutcomeKind::Inconclusive)
        << entry;
  }
  // A Fail in a later area wins over an earlier area without its TOC.
  DiscArea no_toc = b.area();
  no_toc.toc_1_block.erase(no_toc.toc_1_block.begin());
  AreaBuilder bad;
  bad.trl1.track_lengths[0] = 0;
  EXPECT_EQ(CONFORMANCE_RULES[115].check(disc_of({no_toc, bad.area()})),
            fail("Track_Length[1] is 0 (must be non-zero)"));
  // Nothing fails here, but the area without a TOC cannot be judged, so the rule may not answer
  // Pass.
  EXPECT_EQ(CONFORMANCE_RULES[126].check(disc_of({no_toc, b.area()})).kind, OutcomeKind::Inconclusive);
  // A disc without areas leaves nothing to judge, which is NotApplicable and not Inconclusive.
  EXPECT_EQ(CONFORMANCE_RULES[126].check(disc_of({})), na());
}

// An Access_List of `n` entries at `step` frames, every entry at LSN 1000.
Bytes access_list(std::uint16_t n, std::uint8_t step, std::size_t detailed = 0) {
  // The list has a fixed size of 65536 bytes, 32 sectors, however few entries it holds.
  Bytes b = blank("SACD_ACC", 65536);
  // The entry count is stored high byte first: 450 becomes 0x01, 0xC2.
  b[8] = std::uint8_t(n >> 8), b[9] = std::uint8_t(n);
  b[10] = step;
  for (std::size_t i = 0; i < n; ++i) {
    // Entries are 5 bytes long and start at byte 16. The LSN fills their last three bytes, and
    // 0x03E8 is 1000, the first sector of the Track Area.
    b[16 + 5 * i + 3] = 0x03, b[16 + 5 * i + 4] = 0xE8;
    // The top bit of an entry's first byte marks it as detailed, so the first `detailed` entries
    // carry the mark.
    if (i < detailed) b[16 + 5 * i] |= 0x80;
  }
  return b;
}

TEST(AccessListRules, EdgeCases) {
  // Returns a change that adds the list and replaces the play time derived from the tracks. The
  // default 1:0:0 is 4500 frames, for which step 10 requires 1 + 4499 / 10 = 450 entries in
  // integer division.
  auto with = [](Bytes list, std::array<std::uint8_t, 3> total = {1, 0, 0}) {
    return [list = std::move(list), total](AreaBuilder& b) {
      b.toc.total_area_play_time = total;
      b.extra.push_back(region::Bytes{list, SpanKind::AccessListBlock});
    };
  };
  // Even with the greatest permitted number of detailed lists, 1213, the block's last byte still
  // counts as reserved, so setting it must fail rule 135.
  Bytes dirty = access_list(450, 10, 1213);
  dirty[65535] = 1;
  Bytes late_ptr = access_list(450, 10, 2);
  late_ptr[16] |= 0x01;  // Detailed_List_Ptr 256 on the first detailed entry
  Bytes far = access_list(450, 10);
  // Sets the high byte of the LSN in entry 7, giving 0x1003E8 = 1049576, far beyond the Track
  // Area's end at 1999.
  far[16 + 5 * 7 + 2] = 0x10;
  // An empty list is reported by rule 132 alone; 138 and 139 pass and 136 has no last interval to
  // judge. The same separation shows with 1214 detailed marks, which only the row for rule 138 is
  // asked about. A region of 10 bytes cannot hold the fields that the formula needs, so 133 does
  // not apply.
  const ListRuleCase cases[] = {
      {"450 entries for one minute at step 10", 133, with(access_list(450, 10)), pass()},
      {"449 entries", 133, with(access_list(449, 10)),
       fail("N_Entries = 449 != 1 + (Total_Area_Play_Time 4500 frames - 1) / Main_Step_Size 10 = 450")},
      {"451 entries", 133, with(access_list(451, 10)),
       fail("N_Entries = 451 != 1 + (Total_Area_Play_Time 4500 frames - 1) / Main_Step_Size 10 = 450")},
      {"no entries", 132, with(access_list(0, 10)), fail("N_Entries = 0 is not in 1..=6550")},
      {"no entries and the detailed count", 138, with(access_list(0, 10)), pass()},
      {"no entries and the LSNs", 139, with(access_list(0, 10)), pass()},
      {"no entries and the last interval", 136, with(access_list(0, 10)), na()},
      {"step 185", 134, with(access_list(450, 185)), fail("Main_Step_Size = 185 is not a multiple of 10 in 10..=180")},
      {"step 5", 134, with(access_list(450, 5)), fail("Main_Step_Size = 5 is not a multiple of 10 in 10..=180")},
      {"step 0", 134, with(access_list(450, 0)), fail("Main_Step_Size = 0 is not a multiple of 10 in 10..=180")},
      {"step 180", 134, with(access_list(450, 180)), pass()},
      {"1213 detailed lists", 135, with(access_list(1300, 10, 1213)), pass()},
      {"1213 detailed lists and byte 65535", 135, with(dirty),
       fail("Access_List reserved region(s) are non-zero")},
      {"1214 detailed lists", 138, with(access_list(1300, 10, 1214)),
       fail("1214 Access_Flags have Detailed==1 (the maximum is 1213)")},
      {"last interval detailed", 136, with(access_list(450, 10, 450)), fail("Detailed[449] (the last interval) must be 0")},
      {"first Detailed_List_Ptr not 0", 137, with(late_ptr),
       fail("the first Detailed_List_Ptr (interval 0) = 256 must be 0")},
      {"entry past the Track Area", 139, with(far), fail("Entry[7] LSN 1049576 is outside the Track Area [1000..=1999]")},
      {"list of 31 sectors", 131, with(Bytes(31 * kListSector, 0)), fail("Access_List is 63488 bytes, not the fixed 65536 (32 Sectors)")},
      {"wrong signature", 130, with(blank("SACD_ACX", 65536)),
       fail("Access_List does not start with the \"SACD_ACC\" signature")},
      {"no Access_List", 130, [](AreaBuilder&) {}, na()},
      {"no Access_List and the size", 131, [](AreaBuilder&) {}, na()},
      {"a list too short for the formula", 133, with(Bytes(10, 0)), na()},
  };
  run_cases(cases);
}

TEST(AccessListRules, OnDiscWithoutImagePath) {
  AreaBuilder b;
  // A SourceSpan carries only position and length. The size rule 131 can judge that without an
  // image, while the signature rule 130 would need the bytes and answers NotApplicable.
  b.extra.push_back(region::SourceSpan{5 * kListSector, 65536, SpanKind::AccessListBlock});
  const CheckSubject s = disc_of({b.area()});
  EXPECT_EQ(CONFORMANCE_RULES[130].check(s), na());
  EXPECT_EQ(CONFORMANCE_RULES[131].check(s), pass());
  AreaBuilder huge;
  // 0x400001 is 4194305, one byte over 4 MiB. The path does not exist, yet the expected error
  // speaks of the size, so the length has to be refused before the file is opened.
  huge.extra.push_back(region::SourceSpan{5 * kListSector, 0x400001, SpanKind::AccessListBlock});
  EXPECT_EQ(CONFORMANCE_RULES[132].check(disc_of({huge.area()}, 2, 0, "/nonexistent")),
            RuleOutcome::read_error("Access_List region is implausibly large (4194305 bytes)"));
}

TEST(IglRules, EdgeCases) {
  auto isrc = [](std::string_view text) {
    // Overwrites the first track's ISRC with exactly 12 bytes, so the text must have at least that
    // many. The lambda keeps only a view, which works because the cases pass string literals.
    return [text](AreaBuilder& b) { std::memcpy(b.igl.isrcs[0].data(), text.data(), 12); };
  };
  // Changes the second track's genre, hence the index 2 in the expected messages, which count
  // tracks from 1.
  auto genre = [](GenreCode g) { return [g](AreaBuilder& b) { b.igl.genres[1] = g; }; };
  // The ISRC made of one letter and NUL bytes needs its length stated, since the view would
  // otherwise end at the first NUL. Rule 143 reports it and rule 144 lets it pass, so one fault
  // gives one Fail. The General table's limit of 29 does not bind other tables: index 30 passes in
  // table 2.
  const ListRuleCase cases[] = {
      {"ISRC with dashes", 144, isrc("US-S1Z-99-00"),
       fail("ISRC[1] is \"US-S1Z-99-00\", which is not an ISO 3901 code (2 letters, then 3 letters or digits, then 7 "
            "digits)")},
      {"ISRC in lower case", 144, isrc("uss1z9900001"), pass()},
      {"ISRC of one letter and zeros", 143, isrc(std::string_view("U\0\0\0\0\0\0\0\0\0\0\0", 12)),
       fail("ISRC[1] has some but not all NUL bytes - an unused ISRC must be all 12 bytes NUL")},
      {"the same, left to the NUL rule", 144, isrc(std::string_view("U\0\0\0\0\0\0\0\0\0\0\0", 12)), pass()},
      {"unused Genre_Code with an index", 145, genre({0, 0, 5}),
       fail("Genre_Code[2] has Genre_Table == 0 but its 4 bytes are not all zero - an unused Genre must be all-zero")},
      {"General index 30", 146, genre({1, 0, 30}),
       fail("Genre_Code[2] is a General-table code with Genre_Index = 30 (the General genre table defines 1..29; 0 and "
            "30..65535 are Reserved)")},
      {"General index 29", 146, genre({1, 0, 29}), pass()},
      {"second table index 30", 146, genre({2, 0, 30}), pass()},
      {"reserved byte", 142, [](AreaBuilder& b) { b.igl.reserved_after_genres[3] = 9; },
       fail("SACD_IGL reserved region(s) (ISRC array end..3072, Genre array end..4096) are non-zero")},
  };
  run_cases(cases);
  AreaBuilder b;
  DiscArea no_igl = b.area();
  // Removes the ISRC_and_Genre_List, which is the last region because this builder has no extras.
  no_igl.toc_1_block.pop_back();
  EXPECT_EQ(CONFORMANCE_RULES[141].check(disc_of({no_igl})),
            fail("an Area TOC carries no ISRC_and_Genre_List, which must always be present"));
  EXPECT_EQ(CONFORMANCE_RULES[140].check(disc_of({b.area()})), na());
  // As with the track lists, a list missing from one area makes the answer Inconclusive, while the
  // line above shows NotApplicable when it is there but cannot be read.
  EXPECT_EQ(CONFORMANCE_RULES[140].check(disc_of({b.area(), no_igl})).kind, OutcomeKind::Inconclusive);
}

// A one-sector Index_List (or Track_WebLink_List) whose track pointers are
// `ptrs`, with `records` written at their offsets.
Bytes pointer_list(std::string_view sig, std::vector<std::uint16_t> ptrs,
                   std::vector<std::pair<std::size_t, Bytes>> records = {}, std::size_t len = kListSector) {
  Bytes b = blank(sig, len);
  // Pointers are two bytes each from byte 8 on, high byte first: 524 is stored as 0x02, 0x0C.
  for (std::size_t i = 0; i < ptrs.size(); ++i) b[8 + 2 * i] = std::uint8_t(ptrs[i] >> 8), b[9 + 2 * i] = std::uint8_t(ptrs[i]);
  // Records are copied to absolute offsets after the pointers and must fit within len. A record
  // may lie anywhere, which lets a case dirty the reserved bytes before 524.
  for (auto& [at, bytes] : records) std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
  return b;
}

// Adds an Index_List at sector 5 (ILP set on the tracks with a pointer) and a
// Track_WebLink_List after it when given.
std::function<void(AreaBuilder&)> lists(std::optional<Bytes> index, std::optional<Bytes> weblink = std::nullopt) {
  // The lists are captured by value, so the returned change stays usable after the caller's
  // arguments are gone.
  return [index, weblink](AreaBuilder& b) {
    // Counted in sectors from the start of the area's TOC; 5 is the first sector behind the
    // regular lists.
    std::uint16_t at = 5;
    if (index) {
      b.toc.index_list_ptr = at;
      b.extra.push_back(region::Bytes{*index, SpanKind::ListedAreaData});
      // Moves on by whole sectors, so a WebLink list behind an Index_List of one sector gets
      // pointer 6.
      at = std::uint16_t(at + index->size() / kListSector);
      // Sets the ILP bit 0x80 on tracks with a non-zero pointer, so that rule 163 finds bit and
      // pointer in agreement. The second condition keeps the reads inside a short list.
      for (std::size_t i = 0; i < b.trl2.durations.size() && 9 + 2 * i < index->size(); ++i)
        if ((*index)[8 + 2 * i] || (*index)[9 + 2 * i]) b.trl2.durations[i][3] |= 0x80;
    }
    if (weblink) {
      b.toc.track_weblink_list_ptr = at;
      b.extra.push_back(region::Bytes{*weblink, SpanKind::ListedAreaData});
    }
  };
}

TEST(IndexListRules, EdgeCases) {
  // Track 1 runs from frame 0 for 750 frames, track 2 from 750 to 1500.
  auto codes = [](std::vector<std::uint32_t> frames) {
    Bytes r{std::uint8_t(frames.size())};
    for (std::uint32_t f : frames) r.insert(r.end(), {std::uint8_t(f / 4500), std::uint8_t(f / 75 % 60), std::uint8_t(f % 75)});
    return r;
  };
  // Gives only track 2 an index, at the first permitted offset 524. Its start at frame 750 is not
  // zero, so a code measured from the disc's start can be told from one measured from the track's
  // start.
  auto on_track_2 = [&](std::vector<std::uint32_t> frames) {
    return lists(pointer_list("SACD_Ind", {0, 524}, {{524, codes(std::move(frames))}}));
  };
  // Track 2 admits codes from 751 to 1499: 750 is its own start and fails rule 154, and 1500 is
  // its end and fails 156. The first stored code is numbered #2, because Index 1 is the track
  // start itself. Several lists are put to neighbouring rules as well, to show that one fault is
  // reported by one rule: a count of 255 fails 152 but passes 150. The length limit is 10 * 2048 =
  // 20480 bytes.
  const ListRuleCase cases[] = {
      {"10 sectors", 148, lists(pointer_list("SACD_Ind", {524, 0}, {{524, codes({10})}}, 20480)), pass()},
      {"11 sectors", 148, lists(pointer_list("SACD_Ind", {524, 0}, {{524, codes({10})}}, 22528)),
       fail("Index_List length is 22528 bytes - must be an integer number of Sectors, at most 10")},
      {"1000 bytes", 148, lists(pointer_list("SACD_Ind", {524, 0}, {{524, codes({10})}}, 1000)),
       fail("Index_List length is 1000 bytes - must be an integer number of Sectors, at most 10")},
      {"every pointer zero", 149, lists(pointer_list("SACD_Ind", {0, 0})),
       fail("Index_List is present but no track has a stored Index (every Index_Ptr is zero)")},
      {"every pointer zero: 150", 150, lists(pointer_list("SACD_Ind", {0, 0})), pass()},
      {"every pointer zero: 151", 151, lists(pointer_list("SACD_Ind", {0, 0})), pass()},
      {"every pointer zero: 152", 152, lists(pointer_list("SACD_Ind", {0, 0})), pass()},
      {"first pointer 526", 151, lists(pointer_list("SACD_Ind", {526, 0}, {{526, codes({10})}})),
       fail("first non-zero Index_Ptr is 526, must be 524")},
      {"255 stored indexes", 152, lists(pointer_list("SACD_Ind", {524, 0}, {{524, Bytes{255}}})),
       fail("N_Stored_Indexes for track 1 is 255, must be in 1..=254")},
      {"255 stored indexes: 150", 150, lists(pointer_list("SACD_Ind", {524, 0}, {{524, Bytes{255}}})), pass()},
      {"a pointer to no index", 150, lists(pointer_list("SACD_Ind", {524, 0}, {{524, Bytes{0}}})),
       fail("Index_Ptr[1] = 524 but N_Stored_Indexes = 0 - a pointer must be 0 exactly when no Index is stored")},
      {"reserved byte", 153, lists(pointer_list("SACD_Ind", {524, 0}, {{524, codes({10})}, {300, Bytes{1}}})),
       fail("Index_List Reserved region (bytes 12..524) is non-zero")},
      {"wrong signature", 147, lists(pointer_list("SACD_Inx", {524, 0}, {{524, codes({10})}})),
       fail("Index_List does not start with the \"SACD_Ind\" signature")},
      {"code at the track start", 154, on_track_2({750}),
       fail("Index_Start_TC #2 of track 2 is at frame 750, which is not after the track's own start (750); the stored "
            "codes begin at Index 2 and Index 1 IS the track start")},
      {"codes repeated", 155, on_track_2({1000, 1000}),
       fail("Index_Start_TC #3 of track 2 is at frame 1000, not after #2 at frame 1000 - the stored codes are the starts "
            "of Index 2, 3, ... in order")},
      {"code at the track end", 156, on_track_2({1500}),
       fail("Index_Start_TC #2 of track 2 is at frame 1500, at or past the end of that track (750..1500) - an index "
            "belongs to its own track")},
      {"code at the last frame", 156, on_track_2({1499}), pass()},
      {"placeholder code passes the track over", 154,
       lists(pointer_list("SACD_Ind", {0, 524}, {{524, Bytes{1, 255, 255, 255}}})), na()},
      {"no Index_List", 147, [](AreaBuilder&) {}, na()},
  };
  run_cases(cases);
}

TEST(WebLinkAndFlagRules, EdgeCases) {
  // Gives track 1 a link of `chars` letters at offset `at`. The block is zeroed, so the string is
  // terminated by what follows it, and with no letters it is a valid empty string.
  auto link = [](std::size_t at, std::size_t chars, std::size_t len = kListSector) {
    return lists(std::nullopt, pointer_list("SACD_WLL", {std::uint16_t(at), 0}, {{at, Bytes(chars, 'a')}}, len));
  };
  // The string limit lies between 127 and 128 bytes, and the list limit at 4 * 2048 = 8192. In the
  // Area_Flags rows the low four bits are the Frame_Format and the high four are reserved, so 0x12
  // fails rule 165 while 164 sees format 2 and passes.
  const ListRuleCase cases[] = {
      {"4 sectors", 158, link(524, 3, 8192), pass()},
      {"5 sectors", 158, link(524, 3, 10240),
       fail("Track_WebLink_List length is 10240 bytes - must be an integer number of Sectors, at most 4")},
      {"empty string", 161, link(524, 0), pass()},
      {"pointer 523", 161, link(523, 3),
       fail("Track_WL_Start_Ptr[1] = 523 but no valid WebLink_String is at that offset - a non-zero pointer must "
            "resolve to a WebLink_String, which may be zero-length")},
      {"127 bytes", 161, link(524, 127), pass()},
      {"128 bytes", 161, link(524, 128),
       fail("Track_WL_Start_Ptr[1] = 524 but no valid WebLink_String is at that offset - a non-zero pointer must "
            "resolve to a WebLink_String, which may be zero-length")},
      {"wrong signature", 161, lists(std::nullopt, pointer_list("SACD_WLX", {600, 0})), na()},
      {"wrong signature: 157", 157, lists(std::nullopt, pointer_list("SACD_WLX", {600, 0})),
       fail("Track_WebLink_List does not start with the \"SACD_WLL\" signature")},
      {"no link", 159, lists(std::nullopt, pointer_list("SACD_WLL", {0, 0})),
       fail("Track_WebLink_List is present but no track has a WebLink (every Track_WL_Start_Ptr is zero)")},
      {"first link at 600", 160, link(600, 3), fail("first non-zero Track_WL_Start_Ptr is 600, must be 524")},
      {"reserved byte", 162, lists(std::nullopt, pointer_list("SACD_WLL", {524, 0}, {{20, Bytes{1}}})),
       fail("Track_WebLink_List Reserved region (bytes 12..524) is non-zero")},
      {"ILP without an Index_List", 163, [](AreaBuilder& b) { b.trl2.durations[1][3] = 0x80; },
       fail("Track 2 has Index_List_Present = true but Index_Ptr is zero - the ILP bit must be set exactly when the "
            "track has a stored Index")},
      {"ILP matches", 163, lists(pointer_list("SACD_Ind", {524, 0}, {{524, Bytes{1, 0, 0, 10}}})), pass()},
      {"ILP clear on an indexed track", 163,
       [](AreaBuilder& b) {
         // Applies the list at once, which sets the ILP bit on track 1; the next line must come
         // after it to clear the bit again.
         lists(pointer_list("SACD_Ind", {524, 0}, {{524, Bytes{1, 0, 0, 10}}}))(b);
         b.trl2.durations[0][3] = 0;
       },
       fail("Track 1 has Index_List_Present = false but Index_Ptr is non-zero - the ILP bit must be set exactly when "
            "the track has a stored Index")},
      {"Index_List_Ptr at Track_Text_Ptr is no list", 163,
       [](AreaBuilder& b) {
         lists(pointer_list("SACD_Ind", {524, 0}, {{524, Bytes{1, 0, 0, 10}}}))(b);
         // Sector 5 is also where Index_List_Ptr points. With both pointers equal, the rule takes
         // the area to have no Index_List, so the ILP bit set above has no pointer to match.
         b.toc.track_text_ptr = 5;
       },
       fail("Track 1 has Index_List_Present = true but Index_Ptr is zero - the ILP bit must be set exactly when the "
            "track has a stored Index")},
      {"plain DSD in 6 channels", 164, [](AreaBuilder& b) { b.toc.area_flags = 0x02; },
       fail("Frame_Format = 2 (Plain DSD) is 2-Channel Stereo only, but N_Channels = 6"), 2, 6},
      {"DST in 6 channels", 164, [](AreaBuilder& b) { b.toc.area_flags = 0x00; }, pass(), 2, 6},
      {"Frame_Format 1", 164, [](AreaBuilder& b) { b.toc.area_flags = 0x01; },
       fail("Frame_Format = 1 is not one of 0/2/3 (1 and 4..15 are Reserved)")},
      {"Area_Flags 0x12", 165, [](AreaBuilder& b) { b.toc.area_flags = 0x12; },
       fail("Area_Flags reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x12)")},
      {"Area_Flags 0x12: 164", 164, [](AreaBuilder& b) { b.toc.area_flags = 0x12; }, pass()},
  };
  run_cases(cases);
}

TEST(AreaSettingRules, EdgeCases) {
  // Shortens the rows that touch only the Area TOC.
  auto toc = [](std::function<void(sacd::AreaToc&)> f) { return [f](AreaBuilder& b) { f(b.toc); }; };
  // In area_config the low five bits are the Loudspeaker_Config and the top three the
  // Extra_Setting: 0x23 is setting 1 with config 3, and 0x44 is setting 2 with config 4. The plain
  // rates follow from 25 groups of three frames per second: 14 * 2048 * 25 = 716800 and 16 * 2048
  // * 25 = 819200. Rows that set n_channels to 4 override the builder's value, and the rules tied
  // to a known channel count then do not apply.
  const ListRuleCase cases[] = {
      {"stereo cap", 174, toc([](sacd::AreaToc& t) { t.max_byte_rate = 839680; }), pass()},
      {"stereo cap + 1", 174, toc([](sacd::AreaToc& t) { t.max_byte_rate = 839681; }),
       fail("DST stereo Max_Byte_Rate = 839681 exceeds 839680")},
      {"multichannel cap", 175, toc([](sacd::AreaToc& t) { t.max_byte_rate = 1873920; }), pass(), 2, 6},
      {"DST only: 14-sector rate", 176, toc([](sacd::AreaToc&) {}), na()},
      {"DST only: 16-sector rate", 177, toc([](sacd::AreaToc&) {}), na()},
      {"4 channels: stereo cap", 174, toc([](sacd::AreaToc& t) { t.n_channels = 4; }), na()},
      {"4 channels: multichannel cap", 175, toc([](sacd::AreaToc& t) { t.n_channels = 4; }), na()},
      {"14-sector rate", 176, toc([](sacd::AreaToc& t) { t.area_flags = 2, t.max_byte_rate = 716801; }),
       fail("Plain DSD (14-Sector) Max_Byte_Rate = 716801 is not 716800")},
      {"16-sector rate", 177, toc([](sacd::AreaToc& t) { t.area_flags = 3, t.max_byte_rate = 819200; }), pass()},
      {"Extra_Setting 1 in 5 channels", 178, toc([](sacd::AreaToc& t) { t.area_config = 0x23; }),
       fail("Extra_Setting = 1 must be 0 for N_Channels = 5"), 2, 5},
      {"Extra_Setting 1 in 5 channels: 181", 181, toc([](sacd::AreaToc& t) { t.area_config = 0x23; }), pass(), 2, 5},
      {"Extra_Setting 2 in 6 channels", 179, toc([](sacd::AreaToc& t) { t.area_config = 0x44; }),
       fail("Extra_Setting = 2 for N_Channels = 6 is Reserved (only 0 is defined)"), 2, 6},
      {"Loudspeaker_Config 7", 180, toc([](sacd::AreaToc& t) { t.area_config = 7; }),
       fail("Loudspeaker_Config = 7 is Reserved (only 0/3/4 are defined)")},
      {"Loudspeaker_Config 7: 181", 181, toc([](sacd::AreaToc& t) { t.area_config = 7; }),
       fail("Loudspeaker_Config Reserved(7) does not match N_Channels = 2 (allowed: N2<->LC0, N5<->LC3, N6<->LC4)")},
      {"Loudspeaker_Config 3 in 6 channels", 181, toc([](sacd::AreaToc& t) { t.area_config = 3; }),
       fail("Loudspeaker_Config FiveChannel does not match N_Channels = 6 (allowed: N2<->LC0, N5<->LC3, N6<->LC4)"),
       2, 6},
      {"4 channels, reserved config", 181, toc([](sacd::AreaToc& t) { t.n_channels = 4, t.area_config = 9; }), na()},
      {"Area_Mute_Flags 0x0C", 182, toc([](sacd::AreaToc& t) { t.area_mute_flags = 0x0C; }),
       fail("Area_Mute_Flags Reserved bits (b7 + b2..b0, mask 0x87) are non-zero (byte 0x0c)")},
      {"AMF4 in 5 channels", 183, toc([](sacd::AreaToc& t) { t.area_mute_flags = 0x40; }),
       fail("N_Channels = 5 requires AMF4 = 0"), 2, 5},
      {"AMF1 in stereo", 183, toc([](sacd::AreaToc& t) { t.area_mute_flags = 0x08; }),
       fail("N_Channels = 2 requires AMF1..AMF4 all 0")},
      {"AMF1 against TMF1 1, 1, 0", 184,
       [](AreaBuilder& b) {
         // AMF1 claims that all tracks mute TMF1, but only the first two of the three do, so the
         // AND over the tracks is false.
         b.toc.area_mute_flags = 0x08;
         b.trl2.durations[0][3] = b.trl2.durations[1][3] = 0x08;
       },
       fail("AMF1 (true) != AND over all tracks of TMF1 (false)"), 3, 6},
      {"AMF1 against TMF1 1, 1, 1", 184,
       [](AreaBuilder& b) {
         b.toc.area_mute_flags = 0x08;
         // Here all three tracks set the bit, and the area flag agrees with them.
         for (auto& d : b.trl2.durations) d[3] = 0x08;
       },
       pass(), 3, 6},
      {"Extra_Use 5 in stereo", 185, [](AreaBuilder& b) { b.trl2.starts[1][3] = 0xA0; },
       fail("Track_Mode Extra_Use[2] = 5 must be 0 for N_Channels = 2")},
      {"Extra_Use 1 in 6 channels", 186, [](AreaBuilder& b) { b.trl2.starts[0][3] = 0x20; },
       fail("Track_Mode Extra_Use[1] = 1 for N_Channels = 6 is Reserved (only 0 is defined)"), 2, 6},
      {"Area_Copy_Management 0x10", 187, toc([](sacd::AreaToc& t) { t.area_copy_management = 0x10; }),
       fail("Area_Copy_Management Reserved bits b4..b7 (mask 0xF0) are non-zero (byte 0x10)")},
      {"Track_Attribute 0x0a", 188, toc([](sacd::AreaToc& t) { t.area_copy_management = 0x0A; }),
       fail("Track_Attribute (Area_Copy_Management bits b0..b3, mask 0x0F) is non-zero (byte 0x0a) but the SACD "
            "standard requires all 4 bits = 0")},
  };
  run_cases(cases);
  // The first area without its TOC does not hide the second one's Fail.
  AreaBuilder b;
  // Copied before the mute flags are changed below, so the fault is only in the area built
  // afterwards.
  DiscArea no_toc = b.area();
  no_toc.toc_1_block.erase(no_toc.toc_1_block.begin());
  // Sets the reserved bit b7, which falls under the mask 0x87 of rule 182.
  b.toc.area_mute_flags = 0x80;
  EXPECT_EQ(CONFORMANCE_RULES[182].check(disc_of({no_toc, b.area()})).kind, OutcomeKind::Fail);
  // With no other area to supply a Fail, the missing TOC decides the answer.
  EXPECT_EQ(CONFORMANCE_RULES[180].check(disc_of({no_toc})).kind, OutcomeKind::Inconclusive);
}

// ---- audio sectors ---------------------------------------------------------

using audio::DataType;
using audio::PacketInfo;

// What one sector contains: its packets in order, and a Frame_Info for each frame that starts in
// it. The packet lengths must leave room for the header.
struct SectorSpec {
  std::vector<PacketInfo> packets;
  std::vector<audio::FrameInfo> frames;
};

// Takes a running frame number and converts it to a time code. The default channel bits 000 stand
// for stereo; b2 alone gives 6 channels, and both together the reserved combination 011.
audio::FrameInfo dst_info(std::uint32_t frame, std::uint8_t n_sectors, bool b2 = false, bool b3 = false) {
  return {*audio::time_code_from_frames(frame), audio::DstFrameInfo{false, n_sectors, b2, b3}};
}

Bytes sector_of(const SectorSpec& s, std::uint8_t frame_format) {
  audio::AudioSectorHeader h;
  h.packets = s.packets;
  h.frames = s.frames;
  // Only frame format 0 is DST coded. This flag is what rule 166 compares with the Area TOC.
  h.dst_coded = frame_format == 0;
  // Payload bytes are a constant filler of the declared length; the tests judge headers, not
  // sound.
  for (const PacketInfo& p : s.packets) h.payloads.push_back(Bytes(p.packet_length, 0x5A));
  auto out = audio::write_audio_sector_header(h, frame_format);
  EXPECT_TRUE(out.has_value()) << out.error().text();
  // If the header cannot be written, the failure is recorded and a zeroed sector stands in, so the
  // sectors after it keep their LSNs.
  return out ? *out : Bytes(kListSector, 0);
}

// A DST stereo area whose Track Area holds `sectors` from LSN 1000 on, in a
// file; the Area TOC is in the typed disc only.
struct SectorImage {
  // Declared before path, which is initialized from it. The file belongs to this object, so the
  // subject's path is of use only while the SectorImage lives.
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("sectors.img");
  CheckSubject subject;

  SectorImage(const std::vector<Bytes>& sectors, std::uint8_t channels = 2) {
    // A thousand empty sectors in front put the first given sector at LSN 1000, where
    // AreaBuilder's Track Area begins.
    Bytes image(1000 * kListSector, 0);
    for (const Bytes& s : sectors) image.insert(image.end(), s.begin(), s.end());
    auto f = File::create_exclusive(path);
    EXPECT_TRUE(f && f->pwrite_all(image, 0) && f->close());
    AreaBuilder b(1, channels);
    b.trl1.track_lengths[0] = std::uint32_t(sectors.size());
    // The end address is inclusive: four sectors occupy 1000 to 1003.
    b.toc.track_area_end_address = std::uint32_t(999 + sectors.size());
    DiscArea a = b.area();
    // Replaces the fixed 1000 sectors from area(), so that the span ends with the file's last
    // sector.
    a.audio.len = sectors.size() * kListSector;
    subject = disc_of({a}, 2, 0, path);
  }
  RuleOutcome run(std::size_t entry) const { return CONFORMANCE_RULES[entry].check(subject); }
};

// The sector's 2048 bytes less one header byte and two for the single packet leave 2045. A
// Frame_Info of a DST frame costs four more, hence the 2048 - 7 used elsewhere, and a second
// packet two more again.
const std::uint16_t kFull = 2048 - 1 - 2;  // one packet, no Frame_Info

TEST(AudioSectorRules, FrameSpanAgainstNSectors) {
  // A frame opens sector 0 and runs on through sectors 1 and 2; the next frame
  // starts sector 3 at once, or after a supplementary packet.
  for (const bool sd_first : {false, true}) {
    // The frame declares 3 sectors in both rounds. If the next frame opens sector 3 directly, the
    // first one ends with sector 2 and the count is right. If a supplementary packet comes first,
    // sector 3 still counts towards the first frame, which then spans 4.
    std::vector<Bytes> sectors;
    sectors.push_back(sector_of({{{2048 - 7, DataType::Audio, true}}, {dst_info(0, 3)}}, 0));
    sectors.push_back(sector_of({{{kFull, DataType::Audio, false}}, {}}, 0));
    sectors.push_back(sector_of({{{kFull, DataType::Audio, false}}, {}}, 0));
    if (sd_first)
      sectors.push_back(sector_of({{{10, DataType::Supplementary, false}, {2048 - 9 - 10, DataType::Audio, true}},
                                   {dst_info(1, 1)}},
                                  0));
    else
      sectors.push_back(sector_of({{{2048 - 7, DataType::Audio, true}}, {dst_info(1, 1)}}, 0));
    const SectorImage img(sectors);
    EXPECT_EQ(img.run(168), sd_first ? fail("the first Multiplexed Frame at LSN 1000 declares N_Sectors = 3 but spans 4 "
                                            "Sector(s)")
                                     : pass());
    // The supplementary packet affects the span only, so these rules pass in both rounds.
    EXPECT_EQ(img.run(166), pass());
    EXPECT_EQ(img.run(167), pass());
    EXPECT_EQ(img.run(169), pass());
  }
}

TEST(AudioSectorRules, FrameInfoFields) {
  // Gives every Frame_Info a sector of its own, so the second one lies at LSN 1001, the number in
  // the contiguity message.
  auto one_frame_sectors = [](std::vector<audio::FrameInfo> infos) {
    std::vector<Bytes> out;
    for (const audio::FrameInfo& i : infos) out.push_back(sector_of({{{2048 - 7, DataType::Audio, true}}, {i}}, 0));
    return out;
  };
  struct TcCase {
    const char* name;
    std::vector<audio::FrameInfo> infos;
    std::size_t entry;
    RuleOutcome want;
    std::uint8_t channels = 2;
  };
  // Takes the three fields as they are, without the conversion from a frame number, so that
  // impossible times such as 12:60:00 can be written.
  auto tc = [](std::uint8_t m, std::uint8_t s, std::uint8_t f) {
    return audio::FrameInfo{{m, s, f}, audio::DstFrameInfo{false, 1, false, false}};
  };
  // Frames 74 and 75 are 0:00:74 and 0:01:00, so the first row is contiguous across the second's
  // edge, and 0:01:01 skips one. A leading placeholder leaves rule 169 without two codes to
  // compare, while 170 passes it over and judges the next. N_Sectors 8 is too much for 2 channels
  // but allowed for 6.
  const TcCase cases[] = {
      {"0:00:74 then 0:01:00", {tc(0, 0, 74), tc(0, 1, 0)}, 169, pass()},
      {"0:00:74 then 0:01:01", {tc(0, 0, 74), tc(0, 1, 1)}, 169,
       fail("in the area starting at LSN 1000, one Multiplexed Frame's Time Code is 0:00:74 and the next is 0:01:01 "
            "(LSN 1001); the SACD standard requires the Time Code to increase contiguously - by exactly one frame - "
            "throughout the Track Area")},
      {"placeholder first ends the walk", {tc(255, 255, 255), tc(0, 0, 1)}, 169,
       RuleOutcome::inconclusive("fewer than two Multiplexed Frame Time Codes could be read from the start of an area, "
                                 "so their contiguity could not be judged")},
      {"placeholder skipped by the field rule", {tc(255, 255, 255), tc(0, 0, 1)}, 170, pass()},
      {"12:60:00", {tc(12, 60, 0)}, 170,
       fail("the Multiplexed Frame that starts in the Sector at LSN 1000 has Time Code 12:60:00; the SACD standard "
            "allows Seconds 0 to 59 and Frames 0 to 74")},
      {"255:59:74", {tc(255, 59, 74)}, 170, pass()},
      {"N_Sectors 8 in stereo", {dst_info(0, 8)}, 171,
       fail("the Multiplexed Frame that starts in the Sector at LSN 1000 declares N_Sectors 8; in an area of 2 channels "
            "the SACD standard allows 1 to 7")},
      {"N_Sectors 8 in 6 channels", {dst_info(0, 8, true)}, 171, pass(), 6},
      {"bits 000 in stereo", {dst_info(0, 1)}, 167, pass()},
      {"bits 010 in 5 channels", {dst_info(0, 1, true)}, 167,
       fail("the first audio frame at LSN 1000 encodes N_Channels = 6 in Ch_Bit_1/2/3, but the Area TOC declares 5"),
       5},
      {"bits 011", {dst_info(0, 1, true, true)}, 167,
       fail("the first audio frame at LSN 1000 carries the Ch_Bit_1/2/3 combination 011, which the SACD standard "
            "reserves for future use")},
  };
  // A separate image per row, because the channel count is part of the Area TOC and the rules
  // judge an area from its start.
  for (const TcCase& c : cases) {
    const SectorImage img(one_frame_sectors(c.infos), c.channels);
    EXPECT_EQ(img.run(c.entry), c.want) << c.name;
  }
}

TEST(AudioSectorRules, UnparsableSectorsFailOnlyDstCodedAndNSectors) {
  Bytes zero_n = sector_of({{{2048 - 7, DataType::Audio, true}}, {dst_info(0, 1)}}, 0);
  // Byte 6 follows the header byte, one packet entry and three time code bytes. The mask keeps the
  // channel bits and clears the N_Sectors field between them.
  zero_n[1 + 2 + 3] &= 0x83;  // N_Sectors 0: the sector no longer parses
  const SectorImage img({zero_n});
  // Rule 171 must still name the bad value although the sector does not parse, while the other
  // sector rules are left without anything to judge.
  EXPECT_EQ(img.run(171), fail("the Multiplexed Frame that starts in the Sector at LSN 1000 declares N_Sectors 0; in "
                               "an area of 2 channels the SACD standard allows 1 to 7"));
  for (std::size_t entry : {166u, 167u, 168u, 169u, 170u})
    EXPECT_EQ(img.run(entry).kind, OutcomeKind::Inconclusive) << entry;

  // A plain-DSD sector in a DST area: DST_Coded does not match.
  const SectorImage plain({sector_of({{{24, DataType::Supplementary, false}, {2016, DataType::Audio, true}},
                                      {{{0, 0, 0}, std::nullopt}}},
                                     2)});
  // The sector's lengths fit a plain header: 2048 - 1 - 4 for two packets - 3 for a Frame_Info
  // without the DST byte is 2040, which is 24 + 2016.
  EXPECT_EQ(plain.run(166), fail("the first audio sector at LSN 1000 has DST_Coded = 0, but the Area TOC's "
                                 "Frame_Format is 0: Frame_Format 0 (DST coded) needs DST_Coded = 1, Frame_Format 2 or "
                                 "3 (Plain DSD) needs DST_Coded = 0"));
  // Only rule 166 may report the mismatch; the rest may give another answer, but not Fail.
  for (std::size_t entry : {167u, 168u, 169u, 170u, 171u})
    EXPECT_NE(plain.run(entry).kind, OutcomeKind::Fail) << entry;
}

TEST(AudioSectorRules, TimeCodeWalkStopsAtTheTrackAreaEnd) {
  // Two audio sectors, then sectors that would parse but lie past the area:
  // their Time_Codes are not the area's.
  std::vector<Bytes> sectors;
  // Frames 0 and 1 are contiguous, and the jump from 1 to 7 falls exactly between the second and
  // third sector.
  for (std::uint32_t f : {0u, 1u, 7u, 8u}) sectors.push_back(sector_of({{{2048 - 7, DataType::Audio, true}}, {dst_info(f, 1)}}, 0));
  SectorImage img(sectors);
  // A copy of the typed disc, so that shortening the area leaves img's own subject with all four
  // sectors for the last check.
  auto disc = std::make_shared<TypedDisc>(*img.subject.disc);
  disc->areas[0].audio.len = 2 * kListSector;
  CheckSubject short_area = img.subject;
  short_area.disc = disc;
  EXPECT_EQ(CONFORMANCE_RULES[169].check(short_area), pass());
  // The same file with the full area length does reach the jump, which proves that the pass above
  // comes from the shortened area.
  EXPECT_EQ(img.run(169).kind, OutcomeKind::Fail);
}

TEST(AudioSectorRules, NoImagePath) {
  AreaBuilder b;
  const CheckSubject s = disc_of({b.area()});
  EXPECT_EQ(CONFORMANCE_RULES[166].check(s), na());
  EXPECT_EQ(CONFORMANCE_RULES[167].check(s), na());
  EXPECT_EQ(CONFORMANCE_RULES[168].check(s), na());
  // Unlike the other sector rules, 169 answers Inconclusive without an image, the same kind it
  // gives when fewer than two time codes can be read.
  EXPECT_EQ(CONFORMANCE_RULES[169].check(s).kind, OutcomeKind::Inconclusive);
  for (std::size_t entry : {170u, 171u}) EXPECT_EQ(CONFORMANCE_RULES[entry].check(s), na()) << entry;
}

}  // namespace
}  // namespace sacd::conformance

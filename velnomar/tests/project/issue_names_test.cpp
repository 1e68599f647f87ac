// Kind names both ways, and the refusal of raw numbers out of range.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "velnomar/project/audio_issues.h"
#include "velnomar/project/issues.h"

namespace velnomar::project {
namespace {

// Takes the issue kinds from number to name and back, then pins the edges at which raw numbers
// stop being accepted. The round trip compares the name tables only with themselves, so literal
// positions stand beside it to catch a reordering. Refusals come back as an empty optional, both
// for names and for the raw numbers inside payloads. The last test fixes the order in which the
// text-field helpers list their members, since a location names a field by that number.
TEST(IssueNames, AllKindsRoundTripInTheirOrder) {
  std::set<std::string> seen;
  for (std::uint64_t code = 0; code < kProjectIssueKindCount; ++code) {
    const auto kind = project_issue_kind_from_code(code);
    ASSERT_TRUE(kind.has_value());
    const std::string_view name = project_issue_kind_name(*kind);
    EXPECT_EQ(project_issue_kind_from_name(name), kind);
    // The insert fails when two codes share a name, which would leave one of them unreachable by
    // name.
    EXPECT_TRUE(seen.insert(std::string(name)).second) << name;
  }
  // Audio names stay out of the set because the two lists overlap: AudioTrackCountMismatch is
  // project kind 11 and audio kind 1, so a shared set would report a false duplicate.
  for (std::uint64_t code = 0; code < kAudioIssueKindCount; ++code) {
    const auto kind = audio_issue_kind_from_code(code);
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(audio_issue_kind_from_name(audio_issue_kind_name(*kind)), kind);
  }
  EXPECT_EQ(seen.size(), 64u);
  // The ends and a few fixed positions of both lists.
  EXPECT_EQ(project_issue_kind_name(ProjectIssueKind(0)), "UnsupportedSpecVersion");
  // Swapping two kinds together with their names would still pass the loops above; these literal
  // numbers would not.
  EXPECT_EQ(project_issue_kind_name(ProjectIssueKind(27)), "WebLinkTooLong");
  EXPECT_EQ(project_issue_kind_name(ProjectIssueKind(47)), "TextNotEncodable");
  EXPECT_EQ(project_issue_kind_name(ProjectIssueKind(62)), "AreaTocTooLarge");
  EXPECT_EQ(audio_issue_kind_name(AudioIssueKind(0)), "DffUnreadable");
  EXPECT_EQ(audio_issue_kind_name(AudioIssueKind(9)), "McChannelRoleUnnamed");
  EXPECT_EQ(audio_issue_kind_name(AudioIssueKind(20)), "IndexMarkPastTrackEnd");
  // The payload variant follows the kind order.
  EXPECT_EQ(ProjectIssue(issue::InvalidIsrc{}).kind(), ProjectIssueKind::InvalidIsrc);
  // An issue's kind is taken from its payload type, so the payload list and the kind enumeration
  // have to change together.
  EXPECT_EQ(ProjectIssue(issue::AreaTocTooLarge{}).kind(), ProjectIssueKind(62));
  EXPECT_EQ(AudioIssue(1, audio_issue::TotalPlayTimeExceeded{}).kind(), AudioIssueKind(15));
}

TEST(IssueNames, UnknownNamesAndCodesAreRefused) {
  // Matching is exact: a lower-case first letter, a trailing space or a trailing line feed is
  // enough for a refusal.
  for (const char* name : {"", "noAreas", "NoAreas ", "Reserved", "DffUnreadable\n", "ProjectIssueKind"}) {
    EXPECT_EQ(project_issue_kind_from_name(name), std::nullopt) << name;
  }
  EXPECT_EQ(audio_issue_kind_from_name("NoAreas"), std::nullopt);
  EXPECT_EQ(project_issue_kind_from_name("AudioTrackCountMismatch"), ProjectIssueKind(11));
  EXPECT_EQ(audio_issue_kind_from_name("AudioTrackCountMismatch"), AudioIssueKind(1));
  EXPECT_EQ(project_issue_kind_name(ProjectIssueKind(63)), "PathHoldsNul");
  EXPECT_EQ(project_issue_kind_from_code(64), std::nullopt);
  // Cut to eight bits, 256 would become 0 and pass as the first kind, so the range check has to
  // see the full number.
  EXPECT_EQ(project_issue_kind_from_code(256), std::nullopt);
  EXPECT_EQ(audio_issue_kind_from_code(22), AudioIssueKind::McMapPositionNotInArea);
  EXPECT_EQ(audio_issue_kind_from_code(23), std::nullopt);
}

TEST(IssuePayloads, RawNumbersAreRangeChecked) {
  // The checks sit on the edge of each range: 2 is the last field number accepted here and 3 the
  // first refused.
  EXPECT_EQ(v13_field_from_code(2), V13Field::TrackCopyright);
  EXPECT_EQ(v13_field_from_code(3), std::nullopt);
  EXPECT_EQ(catalog_which_from_code(1), CatalogWhich::Disc);
  EXPECT_EQ(catalog_which_from_code(2), std::nullopt);
  EXPECT_EQ(isrc_problem_from_code(4), IsrcProblem::Designation);
  EXPECT_EQ(isrc_problem_from_code(5), std::nullopt);
  EXPECT_EQ(track_text_mismatch_form_from_code(2), std::nullopt);
  EXPECT_EQ(text_part_from_code(3), std::nullopt);
  EXPECT_EQ(audio_read_text_from_code(41), messages::AudioReadText::ReadOnlyDisk);
  EXPECT_EQ(audio_read_text_from_code(42), messages::AudioReadText::WriteToDiskFailed);
  EXPECT_EQ(audio_read_text_from_code(43), messages::AudioReadText::NotUtf8Text);
  // The count itself is the first number past the table, so this edge moves along when texts are
  // added.
  EXPECT_EQ(audio_read_text_from_code(sacd::audio::kAudioReadTextCount), std::nullopt);
  EXPECT_EQ(audio_read_text_from_code(255), std::nullopt);

  // The raw numbers are the part (0 master, 1 track, 2 area), the field, the area kind and the two
  // numbers handed on to the location. Master fields end at 15.
  EXPECT_EQ(TextFieldLocation::from_raw(0, 15, 0, 0, 0), TextFieldLocation::master(MasterTextField(15)));
  EXPECT_EQ(TextFieldLocation::from_raw(0, 16, 0, 0, 0), std::nullopt);
  EXPECT_EQ(TextFieldLocation::from_raw(1, 15, 1, 2, 3),
            TextFieldLocation::track(AreaKind::Multichannel, 2, 3, TrackTextField::CopyrightPhonetic));
  EXPECT_EQ(TextFieldLocation::from_raw(2, 3, 0, 1, 0),
            TextFieldLocation::area(AreaKind::Stereo, 1, AreaTextField::CopyrightPhonetic));
  // The field limit depends on the part: 4 is past the end for an area, whose last field is 3,
  // though a track has fields up to 15.
  EXPECT_EQ(TextFieldLocation::from_raw(2, 4, 0, 1, 0), std::nullopt);
  // Here the field 0 is fine and the area kind 2 is what gets refused; the next line does the same
  // with the part 3.
  EXPECT_EQ(TextFieldLocation::from_raw(1, 0, 2, 0, 0), std::nullopt);
  EXPECT_EQ(TextFieldLocation::from_raw(3, 0, 0, 0, 0), std::nullopt);
}

// Field numbers follow the model's order, not the order of the slots on disc.
TEST(TextFields, NumberedInTheModelOrder) {
  // Only two members are set, so a helper that listed them in another order would give an empty or
  // wrong string at the checked positions.
  MasterTextLocale m;
  m.disc_title = "disc title";
  m.album_title_phonetic = "album title phonetic";
  const auto master = master_text_fields(m);
  EXPECT_EQ(*master[std::size_t(MasterTextField::DiscTitle)], "disc title");
  EXPECT_EQ(*master[8], "album title phonetic");
  TrackTextFields t;
  t.copyright = "c";
  t.title_phonetic = "tp";
  const auto track = track_text_fields(t);
  EXPECT_EQ(*track[7], "c");
  EXPECT_EQ(*track[8], "tp");
  AreaTextLocale a;
  a.description_phonetic = "dp";
  EXPECT_EQ(*area_text_fields(a)[2], "dp");
}

}  // namespace
}  // namespace velnomar::project

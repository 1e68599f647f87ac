// The records sent to the page: a row per route form of problem_dto in both
// languages, the location forms, and every record's key order and nulls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velnomar/gui/records.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::gui {
namespace {

namespace pi = project::issue;
using project::ProjectIssue;
using project::TextFieldLocation;

// One issue with the location text expected in each language and the route expected in both. The
// kind and the detail are not stored here, because the loop derives them from the issue itself.
struct ProblemCase {
  ProjectIssue issue;
  const char* field_en;  // nullptr: null
  const char* field_ru;
  const char* route;     // nullptr: null
};

// The indices in the cases refer to this context: area 0 is stereo and area 1 multichannel, text
// channel 0 is English in Iso646 and text channel 1 Japanese in RisShiftJis. Reordering either
// list would change what the cases describe.
project::MessageContext context() {
  project::MessageContext c;
  c.area_kinds = {project::AreaKind::Stereo, project::AreaKind::Multichannel};
  c.text_channels = {{"en", project::CharacterSet::named(project::CharsetKind::Iso646)},
                     {"ja", project::CharacterSet::named(project::CharsetKind::RisShiftJis)}};
  return c;
}

// Issues and routes count from zero, while the location texts count from one.
// TrackWebLinkNotAUrl{1, 4} is therefore shown as "area 2 track 5" but routed to
// "trackWebLink.1.4". Field and route are independent: an issue may have both, either one or
// neither.
TEST(ProblemDto, FieldAndRouteForEveryForm) {
  using project::AreaKind;
  using project::GenreListLocation;
  const std::vector<ProblemCase> cases = {
      {pi::NoAreas{}, nullptr, nullptr, nullptr},
      {pi::FieldRequiresV13{project::V13Field::TrackCopyright}, "track copyright", "правообладатель трека", nullptr},
      {pi::FieldRequiresV13{project::V13Field::DiscWebLink}, "disc web link", "ссылка диска", nullptr},
      {pi::AreaHasNoTracks{1}, "area 2", "область 2", nullptr},
      {pi::TrackOffsetTooLarge{1, 900}, "area 2", "область 2", "firstTrackNumber.1"},
      {pi::IndexMarkAtTrackStart{0, 2, 0}, "area 1 track 3", "область 1, трек 3", nullptr},
      {pi::PathHoldsNul{1, 0}, "area 2 track 1", "область 2, трек 1", nullptr},
      {pi::PathHoldsNul{1, std::nullopt}, "area 2", "область 2", nullptr},
      {pi::TrackWebLinkNotAUrl{1, 4}, "area 2 track 5", "область 2, трек 5", "trackWebLink.1.4"},
      {pi::InvalidIsrc{project::IsrcProblem::Length, std::nullopt, 3, 0, 2}, "area 1 track 3", "область 1, трек 3",
       "isrc.0.2"},
      {pi::SetSizeZero{}, nullptr, nullptr, "setSize"},
      {pi::SetSequenceOutOfRange{2, 3}, nullptr, nullptr, "setSequence"},
      {pi::CatalogTooLong{20, project::CatalogWhich::Disc}, nullptr, nullptr, "discCatalog"},
      {pi::CatalogNotEncodable{U'é', project::CatalogWhich::Album}, nullptr, nullptr, "albumCatalog"},
      {pi::InvalidDate{2021, 2, 30}, nullptr, nullptr, "date"},
      {pi::GenreIndexInvalid{GenreListLocation::album(), 99, 1}, nullptr, nullptr, "albumGenre"},
      {pi::GenreListHasHole{GenreListLocation::disc(), 2}, nullptr, nullptr, "discGenre"},
      {pi::GenreTableInvalid{GenreListLocation::track_genre(1, 3), 9}, nullptr, nullptr, "trackGenre.1.3"},
      {pi::WebLinkNotAUrl{}, nullptr, nullptr, "discWebLink"},
      {pi::AlbumTitleMissing{}, nullptr, nullptr, "master.0.albumTitle"},
      {pi::InvalidLanguageCode{"xx", 1}, "text channel 2", "канал текста 2", "language.1"},
      {pi::EmptyTextChannel{1}, "text channel 2", "канал текста 2", "master.1.albumTitle"},
      {pi::TextHasControlChar{TextFieldLocation::master(project::MasterTextField::DiscPublisherPhonetic), 1, 7},
       "text channel 2", "канал текста 2", "master.1.discPublisherPhonetic"},
      {pi::TextHasEscapeSwitch{TextFieldLocation::track(AreaKind::Multichannel, 1, 6,
                                                        project::TrackTextField::ExtraMessage),
                               0},
       "text channel 1", "канал текста 1", "trackText.0.1.6.extraMessage"},
      {pi::TextNotEncodable{{}, TextFieldLocation::area(AreaKind::Stereo, 0, project::AreaTextField::Copyright), 1,
                            U'Ж', project::CharacterSet::named(project::CharsetKind::RisShiftJis)},
       "text channel 2", "канал текста 2", "areaText.1.0.copyright"},
      {pi::TextNotEncodable{{}, TextFieldLocation::area(AreaKind::Multichannel, 1,
                                                         project::AreaTextField::CopyrightPhonetic),
                            0, U'Ж', project::CharacterSet::named(project::CharsetKind::Iso646)},
       "text channel 1", "канал текста 1", nullptr},
      {pi::MasterTextTooLarge{0, 99999}, "text channel 1", "канал текста 1", nullptr},
      {pi::TooManyTrackTextItems{1, 0, 1, 12}, "area 2 track 1 text channel 2", "область 2, трек 1, канал текста 2",
       nullptr},
  };
  const project::MessageContext ctx = context();
  for (const ProblemCase& c : cases) {
    const std::string kind(project::project_issue_kind_name(c.issue.kind()));
    SCOPED_TRACE(kind);
    // The route is compared with the same expected value in both passes, so it must not depend on
    // the language; only the field and the detail do.
    for (bool russian : {false, true}) {
      const Problem p = problem_dto(c.issue, russian, ctx);
      EXPECT_EQ(p.kind, kind);
      const char* field = russian ? c.field_ru : c.field_en;
      // The null pointer has to become nullopt before a string is made, since building a
      // std::string from a null pointer is undefined. It also keeps an absent field distinct from
      // an empty one.
      EXPECT_EQ(p.field, field ? std::optional<std::string>(field) : std::nullopt);
      EXPECT_EQ(p.route, c.route ? std::optional<std::string>(c.route) : std::nullopt);
      // The expected detail comes from issue_message with the same language and context. This ties
      // the record to that function without fixing the wording here, so a reworded message needs
      // no change in this test.
      EXPECT_EQ(p.detail, project::issue_message(c.issue, russian ? messages::Lang::Russian : messages::Lang::English, ctx));
    }
  }
}

// The first argument of AudioIssue is the area's index from zero, and track indices inside the
// finding also count from zero: area 1 with TrackTooShort{3, 10} reads "area 2 track 4". An
// overlap names both of its tracks, so 0 and 1 become "tracks 1 and 2".
TEST(ProblemDto, AudioFindingsHaveALocationAndNoRoute) {
  const project::MessageContext ctx = context();
  const std::vector<std::tuple<project::AudioIssue, const char*, const char*>> cases = {
      {project::AudioIssue(1, project::audio_issue::TotalPlayTimeExceeded{80 * 4500}), "area 2", "область 2"},
      {project::AudioIssue(0, project::audio_issue::EditMasterWindowsOverlap{0, 1, 0, 100, 50}),
       "area 1 tracks 1 and 2", "область 1, треки 1 и 2"},
      {project::AudioIssue(1, project::audio_issue::TrackTooShort{3, 10}), "area 2 track 4", "область 2, трек 4"},
  };
  for (const auto& [issue, en, ru] : cases) {
    for (bool russian : {false, true}) {
      const Problem p = audio_problem_dto(issue, russian, ctx);
      EXPECT_EQ(p.kind, project::audio_issue_kind_name(issue.kind()));
      EXPECT_EQ(p.field, russian ? ru : en);
      EXPECT_EQ(p.route, std::nullopt);
    }
  }
}

// Comparing whole strings fixes the key order, the lack of spaces and the writing of absent values
// as null instead of leaving the key out. A new, renamed or moved field in a record therefore
// needs a matching change here.
TEST(Records, KeysInOrderAndNullsWritten) {
  EXPECT_EQ(to_json(Problem{"NoAreas", std::nullopt, "d", std::nullopt}).text,
            R"({"kind":"NoAreas","field":null,"detail":"d","route":null})");
  ProbeInfo probe{"DSF", 2822400, 2, "DSD", 1000, 7, 8, std::nullopt, 3};
  EXPECT_EQ(to_json(probe).text,
            R"({"container":"DSF","sampleRate":2822400,"channels":2,"coding":"DSD","dsdLen":1000,"frames":7,)"
            R"("durationFrames":8,"padMs":null,"pauseInFile":3})");
  // JSON has no way to write infinity, so a number that is not finite must come out as null, the
  // same as an absent one. A finite value such as 12.5 is written as a plain number.
  probe.pad_ms = std::numeric_limits<double>::infinity();
  EXPECT_NE(to_json(probe).text.find(R"("padMs":null)"), std::string::npos);
  probe.pad_ms = 12.5;
  EXPECT_NE(to_json(probe).text.find(R"("padMs":12.5)"), std::string::npos);
  // The two rows complement each other: the first leaves each optional value empty and the second
  // fills them, so both forms of declared, declaredRole and levelDb are seen. The disputed and
  // unavailable flags are opposite in the two rows, which would reveal a swap.
  ChannelPlanInfo plan{"5.1", "measured", "measurement", true,
                       {{std::nullopt, std::nullopt, ChannelEvidence::Silent, "LFE", 4, false, true, std::nullopt},
                        {"SLFT", "L", ChannelEvidence::Full, "L", 1, true, false, -3}},
                       "00ff00ff00ff00ff"};
  EXPECT_EQ(to_json(plan).text,
            R"({"layout":"5.1","confidence":"measured","source":"measurement","namesContradict":true,"rows":[)"
            R"({"declared":null,"declaredRole":null,"evidence":"silent","role":"LFE","position":4,"disputed":false,)"
            R"("unavailable":true,"levelDb":null},{"declared":"SLFT","declaredRole":"L","evidence":"full","role":"L",)"
            R"("position":1,"disputed":true,"unavailable":false,"levelDb":-3}],"fingerprint":"00ff00ff00ff00ff"})");
  EXPECT_EQ(to_json(WholeTrackInfo{{true, false}, {ChannelEvidence::Low, ChannelEvidence::Full}, 75}).text,
            R"({"specSilence":[true,false],"evidence":["low","full"],"frames":75})");
  // An empty list is written as [], not as null; null stands for an absent optional such as tooBig
  // in the next check.
  EXPECT_EQ(to_json(ReviewSummaryDto{{"a"}, {}}).text, R"({"checked":["a"],"filled":[]})");
  EXPECT_EQ(to_json(ImageSizeDto{{"x", "y"}, std::nullopt}).text, R"({"lines":["x","y"],"tooBig":null})");
}

// One and three channels sit on either side of the only accepted count, and a missing evidence
// list gives nothing either. The order of the two values is kept in the JSON.
TEST(Records, StereoSoundInfoOnlyForTwoChannels) {
  using E = ChannelEvidence;
  EXPECT_EQ(stereo_sound_info(std::nullopt), std::nullopt);
  EXPECT_EQ(stereo_sound_info(std::vector<E>{E::Full}), std::nullopt);
  EXPECT_EQ(stereo_sound_info(std::vector<E>{E::Full, E::Low, E::Silent}), std::nullopt);
  const auto two = stereo_sound_info(std::vector<E>{E::Full, E::Silent});
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(to_json(*two).text, R"({"evidence":["full","silent"]})");
}

// The index selects the name, so 3 gives "LFE". 6 is the first index past the list and 255 the
// largest a std::uint8_t holds; both give nullopt instead of reading out of range.
TEST(Records, ShortRoleNames) {
  const std::vector<const char*> names = {"L", "R", "C", "LFE", "Ls", "Rs"};
  for (std::uint8_t i = 0; i < names.size(); ++i) EXPECT_EQ(short_role_name(i), names[i]);
  EXPECT_EQ(short_role_name(6), std::nullopt);
  EXPECT_EQ(short_role_name(255), std::nullopt);
}

}  // namespace
}  // namespace velnomar::gui

// check_project on small projects: the exact issue lines, in raise order, as
// velnomar-devtool check-project prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "validate_fixture.h"
#include "velnomar/project/measures.h"
#include "velnomar/project/validate.h"

namespace velnomar::project {
namespace {

using namespace fixture;
using Lines = std::vector<std::string>;

// A row starts from the fixture's valid project, changes it through `edit`, and lists the complete
// output. An additional issue fails the row just as a missing one does.
struct CheckCase {
  // Becomes part of the test's name, so it must be unique in the table and consist of letters,
  // digits and underscores only.
  const char* name;
  // May change single fields or assign a whole new project, as the rows that need more than one
  // track do.
  std::function<void(Project&)> edit;
  Lines expected;
};

// Replaces the track's marks, it does not append. A mark is minutes, seconds, frames, with 75
// frames to the second.
void add_marks(Track& t, std::initializer_list<TrackPoint> marks) { t.indexes.assign(marks); }

// An expected line is the kind of the issue followed by its values. Lines stand in the order the
// checks raise them, which need not be the order of the edits. Areas, tracks and channels are
// counted from 0, and a dash stands for a value that does not apply.
const CheckCase kCases[] = {
    {"ValidBase", [](Project&) {}, {"no issues"}},
    {"V120FieldsRaisedOncePerKindInOrder",
     [](Project& p) {
       p = valid_project(3);
       p.spec_version = {1, 20};
       p.disc_web_link = "http://example.com/disc";
       for (Track& t : p.areas[0].tracks) t.web_link = "http://example.com/track";
       track_text(p.areas[0]).tracks[1].copyright = "(c) 2024";
     },
     {"FieldRequiresV13 0", "FieldRequiresV13 1", "FieldRequiresV13 2"}},
    {"SpecMajorTwo", [](Project& p) { p.spec_version = {2, 0}; }, {"UnsupportedSpecVersion 2 0"}},
    {"SpecMinor10", [](Project& p) { p.spec_version = {1, 10}; }, {"UnsupportedSpecVersion 1 10"}},
    {"Protected", [](Project& p) { p.copy_management = CopyManagement::Protected; }, {"ProtectedNotSupportedYet"}},
    {"MultichannelThenStereo",
     [](Project& p) { p.areas = {multichannel_area(1), stereo_area(1)}; },
     {"AreaSetUnsupported"}},
    {"MultichannelAlone", [](Project& p) { p.areas = {multichannel_area(1)}; }, {"no issues"}},
    // The system would open the part before the NUL: the path is refused, never cut.
    {"PathsHoldingNul",
     [](Project& p) {
       // The explicit length is needed: built from the bare literal, the string would end at the
       // first NUL, leaving "surround.dff" and nothing to report.
       p = valid_project(2);
       p.areas[0].audio.tracks[1].dff_path = std::string("surround.dff\0/../x.dff", 23);
       // A second stereo area is itself an unsupported set, and that line comes first because the
       // set is judged before the paths. The edit master serves the whole area, so its issue has a
       // dash where the track number would be.
       Area em = stereo_area(0);
       em.tracks.push_back(Track{});
       em.audio.edit_master = EditMasterSource{std::string("em.dff\0", 7), {EmTrackWindow{0, 75}}};
       p.areas.push_back(em);
     },
     {"AreaSetUnsupported", "PathHoldsNul 0 1", "PathHoldsNul 1 -"}},
    {"NoAreas", [](Project& p) { p.areas.clear(); }, {"NoAreas"}},
    {"SetSizeZeroSequenceOne", [](Project& p) { p.set = {0, 1}; }, {"SetSizeZero", "SetSequenceOutOfRange 0 1"}},
    {"Date2024_02_29", [](Project& p) { p.date = DateYmd{2024, 2, 29}; }, {"no issues"}},
    {"Date2023_02_29", [](Project& p) { p.date = DateYmd{2023, 2, 29}; }, {"InvalidDate 2023 2 29"}},
    {"Date1900_02_29", [](Project& p) { p.date = DateYmd{1900, 2, 29}; }, {"InvalidDate 1900 2 29"}},
    {"Date2000_02_29", [](Project& p) { p.date = DateYmd{2000, 2, 29}; }, {"no issues"}},
    {"Date2024_00_00", [](Project& p) { p.date = DateYmd{2024, 0, 0}; }, {"no issues"}},
    {"Date2024_05_00", [](Project& p) { p.date = DateYmd{2024, 5, 0}; }, {"no issues"}},
    {"Date2024_00_05", [](Project& p) { p.date = DateYmd{2024, 0, 5}; }, {"InvalidDate 2024 0 5"}},
    {"Date0000_00_00", [](Project& p) { p.date = DateYmd{0, 0, 0}; }, {"no issues"}},
    {"Catalog16", [](Project& p) { p.album_catalog = std::string(16, '1'); }, {"no issues"}},
    {"Catalog17", [](Project& p) { p.disc_catalog = std::string(17, '1'); }, {"CatalogTooLong 17 1"}},
    {"CatalogNotIso646", [](Project& p) { p.album_catalog = "AB\xC3\xA9"; }, {"CatalogNotEncodable U+00E9 0"}},
    {"Genres",
     [](Project& p) {
       // Entries are table, then index, while GenreIndexInvalid prints the index first: {1, 30}
       // gives "30 1". The unused {0, 0} ahead of used entries is the hole. An entry with an
       // unknown table, {3, 1}, is reported for the table only. A list that is too long is still
       // checked entry by entry.
       p.album_genres = {{1, 5}, {0, 0}, {1, 7}, {1, 30}, {3, 1}};
       p.disc_genres = {{2, 0}, {0, 1}};
     },
     {"GenreCountExceedsFour AlbumGenres 5", "GenreListHasHole AlbumGenres 2", "GenreIndexInvalid AlbumGenres 30 1",
      "GenreTableInvalid AlbumGenres 3", "GenreIndexInvalid DiscGenres 0 2", "GenreIndexInvalid DiscGenres 1 0"}},
    {"WebLink127", [](Project& p) { p.disc_web_link = "http://" + std::string(120, 'a'); }, {"no issues"}},
    {"WebLink128", [](Project& p) { p.disc_web_link = "http://" + std::string(121, 'a'); }, {"WebLinkTooLong 129"}},
    {"WebLinkNoScheme", [](Project& p) { p.disc_web_link = "example.com"; }, {"WebLinkNotAUrl"}},
    {"WebLinkNotIso646",
     [](Project& p) { p.disc_web_link = "http://\xC3\xA9.com"; },
     {"WebLinkNotEncodable U+00E9"}},
    {"MasterOrderRepeat", [](Project& p) { p.master_channel_order = {{0, 0}}; }, {"ChannelListRepeatedLanguage disc 0"}},
    {"MasterOrderUnknown", [](Project& p) { p.master_channel_order = {{5}}; }, {"ChannelListUnknownLanguage disc"}},
    {"AreaOrderChannelWithoutText",
     [](Project& p) { p.areas[0].text_channel_order = {{0}}; },
     {"ChannelListEmptyChannel area(0) 0"}},
    {"MasterOrderOmitsChannel",
     [](Project& p) {
       p.text_channels.push_back(channel("de", set(CharsetKind::Iso646)));
       p.master_text.push_back(master_titled("Album"));
       // Channel 0 has text and is missing from the order, which is the only complaint. Listing
       // channel 1 alone is fine in itself, since it has a master text.
       p.master_channel_order = {{1}};
     },
     {"ChannelListOmitsTextLanguage disc 0"}},
    {"ReservedChannelWithText",
     [](Project& p) {
       // Text under a reserved set is not judged: 70000 control characters raise neither a size
       // nor a character issue, and the channel counts as empty.
       p.text_channels[0].character_set = CharacterSet::reserved(9);
       track_text(p.areas[0]).tracks[0].title = std::string(70000, '\x01');
     },
     {"InvalidCharacterSet 0 9", "EmptyTextChannel 0"}},
    {"LanguageCodes",
     [](Project& p) {
       // Both lists are replaced together, because a differing number of channels and master texts
       // would add TextChannelCountMismatch, as the next row shows. "xx" is not a language code at
       // all, while "uk" is a valid one that is refused for another reason.
       p.text_channels = {channel("xx", set(CharsetKind::Iso646)), channel("uk", set(CharsetKind::Iso646))};
       p.master_text = {master_titled("A"), master_titled("B")};
     },
     {"InvalidLanguageCode \"xx\" 0", "LanguageNotWritten \"uk\" 1"}},
    {"MasterTextCount",
     [](Project& p) { p.master_text.push_back(MasterTextLocale{}); },
     {"TextChannelCountMismatch 2 1"}},
    {"StereoMuteFlags", [](Project& p) { p.areas[0].channels.track_mute_flags = 1; }, {"IllegalChannelConfig 0 2 1"}},
    {"MultichannelFourChannels",
     [](Project& p) { p.areas = {multichannel_area(1, 4)}; },
     {"MultichannelChannelCount 4"}},
    {"MultichannelPlainDsdWithStereoChannels",
     [](Project& p) {
       // Three faults in one area. The values after MaxAvailableChannelsOutOfRange are the area,
       // the number given and the area's channel count: 7 against 6.
       p.areas = {multichannel_area(2, 6)};
       p.areas[0].frame_format = FrameFormat::PlainDsd;
       p.areas[0].tracks[1].stereo_channels = StereoChannels{};
       p.areas[0].channels.max_available_channels = 7;
     },
     {"MaxAvailableChannelsOutOfRange 0 7 6", "StereoChannelsOutsideStereoArea 0 1", "MultichannelMustBeDst 0"}},
    {"ChannelMapCompletedPairsMatch",
     [](Project& p) {
       p.areas = {multichannel_area(1, 6)};
       p.areas[0].channels.track_mute_flags = 4;  // centre off
       // The map may be shorter than the list of channels in use; it is completed before the two
       // are compared.
       p.areas[0].channel_map = std::vector<std::uint8_t>{4, 5};
     },
     {"no issues"}},
    {"ChannelMapMismatch",
     [](Project& p) {
       p.areas = {multichannel_area(1, 6)};
       // Nothing is muted here, so channels 1 to 6 are all in use and this map does not cover
       // them. The issue prints the map as it was given, [2,5], not the completed one.
       p.areas[0].channel_map = std::vector<std::uint8_t>{2, 5};
     },
     {"ChannelMapMismatch [2,5] [1,2,3,4,5,6] 0"}},
    {"AudioBothAndCount",
     [](Project& p) {
       // The area keeps its per-track audio, so it now has both kinds of source. The edit master
       // also brings two windows for one track, which is the second line.
       p.areas[0].audio.edit_master = EditMasterSource{"em.dff", {{0, 75}, {75, 75}}};
     },
     {"AudioSourceIsBoth 0 1", "AudioTrackCountMismatch 0 2 1"}},
    {"NoTracks",
     [](Project& p) { p.areas[0] = stereo_area(0); },
     {"AreaHasNoTracks 0"}},
    {"TrackOffsets",
     [](Project& p) {
       // One value breaks two rules, and neither check hides the other.
       p.areas[0].track_offset = 256;
     },
     {"TrackOffsetOnFirstDisc 0 256", "TrackOffsetTooLarge 0 256"}},
    {"TrackTextLengths",
     [](Project& p) {
       p = valid_project(2);
       // Gives the area a second text list although the project has one text channel, and leaves
       // that list one entry for two tracks. The first line reports the number of lists, 2 against
       // 1 channel; the second reports the short list.
       track_text(p.areas[0], 1).tracks.pop_back();
       p.areas[0].track_text[1].tracks[0].title = "x";
     },
     {"TrackTextLengthMismatch 0 - 0 1 2 2 -", "TrackTextLengthMismatch 1 1 0 1 2 2 1"}},
    {"IsrcNormalisedPasses", [](Project& p) { p.areas[0].isrc_genre = {{"gb-aye-24-00123", {}}}; }, {"no issues"}},
    {"IsrcRegistrant", [](Project& p) { p.areas[0].isrc_genre = {{"GBAY!2400123", {}}}; }, {"InvalidIsrc 3 - - 0 0"}},
    {"IsrcLength", [](Project& p) { p.areas[0].isrc_genre = {{"GBAYE24001234", {}}}; }, {"InvalidIsrc 0 - 13 0 0"}},
    {"IsrcNotIso646AndTrackGenre",
     [](Project& p) {
       // Three entries for two tracks give the length issue first; after it each entry is checked,
       // its ISRC before its genre. The third entry has an empty ISRC and adds no line of its own.
       // The second fails because the country part must not begin with a digit.
       p = valid_project(2);
       p.areas[0].isrc_genre = {{"GB\xC3\xA9YE2400123", Genre{1, 0}}, {"1BAYE2400123", {}}, {"", {}}};
     },
     {"IsrcGenreLengthMismatch 0 3 2", "InvalidIsrc 1 U+00E9 - 0 0", "GenreIndexInvalid TrackGenre(0,0) 0 1",
      "InvalidIsrc 2 - - 0 1"}},
    {"TrackWebLinks",
     [](Project& p) {
       p = valid_project(3);
       p.areas[0].tracks[0].web_link = "x://a b";
       // 7 + 121 = 128 characters, reported as 129 because the closing byte is counted. 127
       // characters are the longest link that passes.
       p.areas[0].tracks[1].web_link = "http://" + std::string(121, 'a');
       p.areas[0].tracks[2].web_link = "http://\xC3\xA9";
     },
     {"TrackWebLinkNotAUrl 0 0", "TrackWebLinkTooLong 0 1 129", "TrackWebLinkNotEncodable 0 2 U+00E9"}},
    {"MarkAtStart", [](Project& p) { add_marks(p.areas[0].tracks[0], {{0, 0, 0}}); }, {"IndexMarkAtTrackStart 0 0 0"}},
    {"MarkAtStartAfterValidMark",
     [](Project& p) { add_marks(p.areas[0].tracks[0], {{0, 1, 0}, {0, 0, 0}}); },
     {"IndexMarkAtTrackStart 0 0 1", "IndexMarksNotIncreasing 0 0 1 75 0"}},
    {"MarkSixtySeconds",
     [](Project& p) { add_marks(p.areas[0].tracks[0], {{0, 60, 0}}); },
     {"IndexMarkOutOfRange 0 0 0 0 60 0"}},
    {"Track255MarksStillCheckedOneByOne",
     [](Project& p) {
       auto& marks = p.areas[0].tracks[0].indexes;
       // One mark per minute, so the list rises until the edits below disturb it. 255 is one mark
       // too many, and the single marks are checked all the same.
       for (int m = 1; m <= 255; ++m) marks.push_back({std::uint8_t(m), 0, 0});
       // Frames run from 0 to 74, so 75 is the first value out of range.
       marks[254].frames = 75;
       // Marks 99 and 100 now both stand at minute 100: 100 x 60 x 75 = 450000 frames, the figure
       // printed twice. Equal times are refused, not only falling ones.
       marks[100] = marks[99];
     },
     {"TooManyIndexMarks 0 0 255", "IndexMarksNotIncreasing 0 0 100 450000 450000",
      "IndexMarkOutOfRange 0 0 254 255 0 75"}},
    {"EscapeSwitchOnly",
     [](Project& p) {
       // Even in the set whose name carries the escape, the character is reported. It gets an
       // issue of its own and is not listed as a control character as well.
       p.text_channels[0].character_set = set(CharsetKind::Iso8859_1Esc);
       // The literal is split because "\x1BB" would be read as one hexadecimal escape that
       // swallows the B.
       p.master_text[0].album_artist = "A\x1B" "B";
     },
     {"TextHasEscapeSwitch master(1) 0"}},
    {"ControlCharacters",
     [](Project& p) {
       // The code of the character is printed in decimal: 9 for the tab, 133 for U+0085. The
       // latter is reported as a control character and not as one the channel's set cannot hold.
       p.master_text[0].album_artist = "A\tB";
       p.master_text[0].disc_title = "A\xC2\x85";  // U+0085
     },
     {"TextHasControlChar master(1) 0 9", "TextHasControlChar master(4) 0 133"}},
    {"BlankAlbumTitle", [](Project& p) { p.master_text[0].album_title = "   "; }, {"AlbumTitleMissing"}},
    {"UnicodeBlankAlbumTitle",
     [](Project& p) {
       // ISO 646 has no NO-BREAK SPACE. The wider set makes the title encodable, so the blank
       // title is the only thing left to report.
       p.text_channels[0].character_set = set(CharsetKind::Iso8859_1);
       p.master_text[0].album_title = " \xC2\xA0 ";  // NO-BREAK SPACE is White_Space
     },
     {"AlbumTitleMissing"}},
    {"FieldIndexFollowsTheModelOrder",
     [](Project& p) {
       // The edits go master, track, area, while the lines come out master, area, track: fields
       // are visited by level. All three texts belong to one channel and share its advice.
       p.master_text[0].disc_title = "\xC3\xA9";                                   // field 4 of the first half
       track_text(p.areas[0]).tracks[0].composer_phonetic = "\xC3\xA9";           // field 11 of the phonetic half
       p.areas[0].area_text = {area_text_with(&AreaTextLocale::description_phonetic, "\xC3\xA9")};  // area field 2
     },
     {"TextNotEncodable FitsSet(Iso8859_1) master(4) 0 U+00E9 Iso646",
      "TextNotEncodable FitsSet(Iso8859_1) area(0,0,2) 0 U+00E9 Iso646",
      "TextNotEncodable FitsSet(Iso8859_1) track(0,0,0,11) 0 U+00E9 Iso646"}},
    {"TooManyTrackTextItems",
     [](Project& p) {
       TrackTextFields& t = track_text(p.areas[0]).tracks[0];
       // Eleven filled fields make eleven items, one more than is allowed. Fields left empty do
       // not count.
       for (std::string* f : {&t.title, &t.performer, &t.songwriter, &t.composer, &t.arranger, &t.message,
                              &t.extra_message, &t.title_phonetic, &t.performer_phonetic, &t.songwriter_phonetic,
                              &t.composer_phonetic}) {
         *f = "x";
       }
     },
     {"TooManyTrackTextItems 0 0 0 11"}},
    {"TextAreaSizes",
     [](Project& p) {
       // The 6 is the fixture's title "Album" with its closing byte, and 1984 is this text with
       // its own. The sum passes one sector of 2048 bytes by 6.
       p.master_text[0].album_artist = std::string(1983, 'a');  // 64 + 6 + 1984 = 2054
       p.areas[0].area_text = {area_text_with(&AreaTextLocale::description, std::string(1840, 'd'))};  // 1841
       // 61435 characters and 3 more bytes make 61438, rounded up to 61440. With 4 bytes for the
       // track and two header sectors, the total is 4 bytes over 32 sectors, or 65536.
       track_text(p.areas[0]).tracks[0].title = std::string(61435, 't');  // 4 + 61440 + 4096 = 65540
     },
     {"MasterTextTooLarge 0 2054", "AreaTextAreaTooLarge 0 1841", "TrackTextAreaTooLarge 0 65540"}},
};

// Needs no members; it only ties the tests to their parameter type.
class CheckProjectCase : public testing::TestWithParam<CheckCase> {};

// Each row gets a fresh project, so no edit reaches the next row. A project without faults gives
// the single line "no issues", never an empty list.
TEST_P(CheckProjectCase, PrintsExactlyTheseLines) {
  Project p = valid_project();
  GetParam().edit(p);
  EXPECT_EQ(check_lines(p), GetParam().expected);
}

// Takes each test's name from its row, so a single row can be run by a filter such as
// `Table/CheckProjectCase.PrintsExactlyTheseLines/Catalog17`.
INSTANTIATE_TEST_SUITE_P(Table, CheckProjectCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

// ---- Measures at their boundaries, through validation ---------------------

Project with_marked_tracks(std::size_t tracks, std::size_t marks_each) {
  Project p = valid_project(tracks);
  for (Track& t : p.areas[0].tracks) {
    // Counting from 1 avoids a mark at the track's start, which is an issue of its own. The
    // quotient goes into the minutes, so {0,0,74} is followed by {1,0,0}: the times jump but keep
    // rising, which is what the check asks for.
    for (std::size_t k = 1; k <= marks_each; ++k) t.indexes.push_back({std::uint8_t(k / 75), 0, std::uint8_t(k % 75)});
  }
  return p;
}

TEST(CheckProjectMeasures, IndexListHoldsTenSectorsOfMarks) {
  // 524 + 26 x (3 x 254 + 1) = 20362 bytes: 10 sectors; one track more, 21125: 11.
  EXPECT_EQ(check_lines(with_marked_tracks(26, 254)), Lines{"no issues"});
  // The last value is the total of marks, 27 x 254 = 6858. Each track stays at 254 marks, the most
  // allowed, so the size of the list is the only issue.
  EXPECT_EQ(check_lines(with_marked_tracks(27, 254)), Lines{"IndexListTooLarge 1 11 0 6858"});
}

TEST(CheckProjectMeasures, TrackWebLinkListHoldsFourSectors) {
  // 524 + n x 128 bytes (127-byte links): 59 links fill 8076 bytes, 4 sectors; 60 need 8204, 5.
  for (const std::size_t links : {59u, 60u}) {
    Project p = valid_project(links);
    // 127 characters, the longest valid link, so that the list fills up without any single link
    // being refused.
    for (Track& t : p.areas[0].tracks) t.web_link = "http://" + std::string(120, 'a');
    // Ten sectors are not the limit here: 60 links need 8204 bytes, 12 more than four sectors
    // hold. The last value is the number of links.
    const Lines expected = links == 59 ? Lines{"no issues"} : Lines{"TrackWebLinkListTooLarge 1 5 0 60"};
    EXPECT_EQ(check_lines(p), expected) << links;
  }
}

// A DST stereo area of 30 tracks whose Area TOC comes to 79 sectors: 32 track
// text sectors (30 tracks of 2048 bytes and the two header sectors), 32 for the
// Access_List, 5 fixed, 10 of index marks; one track web link adds the 80th.
TEST(CheckProjectMeasures, AreaTocFitsUpTo79Sectors) {
  // 32 + 32 + 5 + 10 = 79 sectors pass, and 80 do not. Every list stays within its own limit, so
  // only the total can fail.
  for (const bool link : {false, true}) {
    Project p = valid_project(30);
    Area& area = p.areas[0];
    // The 32 sectors of the Access_List belong to DST areas; without this line the total would
    // stay far below the limit.
    area.frame_format = FrameFormat::Dst;
    for (std::size_t t = 0; t < 30; ++t) {
      track_text(area).tracks[t].title = std::string(2041, 'a');  // item 2044, track 2048
      // 26 tracks of 254 marks fill exactly the 10 sectors an index list may have, as
      // IndexListHoldsTenSectorsOfMarks shows. A 27th would raise an issue of its own.
      if (t < 26) {
        for (std::size_t k = 1; k <= 254; ++k) {
          area.tracks[t].indexes.push_back({std::uint8_t(k / 75), 0, std::uint8_t(k % 75)});
        }
      }
    }
    // One short link is enough, since a list takes whole sectors: 524 bytes and a 19-byte entry
    // occupy one.
    if (link) area.tracks[0].web_link = "http://example.com";
    // Checks the largest part of the sum by itself, so a change in the text layout shows up here
    // and not merely as a different total.
    EXPECT_EQ(track_text_sectors(p.text_channels, area.track_text), 32u);
    const Lines expected = link ? Lines{"AreaTocTooLarge 1 80 0 32 10 1"} : Lines{"no issues"};
    EXPECT_EQ(check_lines(p), expected) << link;
  }
}

// ---- The character-set advice -----------------------------------------------

struct AdviceCase {
  const char* name;
  const char* text;  // written into an ISO 646 channel, which cannot hold it
  const char* advice;
  // The first character that the ISO 646 channel cannot hold. It is not the one missing from the
  // advised set: KanaWithATableGap expects U+3042 here, while its advice lists U+00E9.
  const char* first_char;
};

// One set that holds the whole text gives FitsSet. When the set of the script lacks some
// characters, ScriptTable names it together with them. Cyrillic has an answer of its own. InNoSet
// is for a character no set has, NoSingleSet for characters that have sets but share none, such as
// é with a Hangul syllable.
const AdviceCase kAdviceCases[] = {
    {"Latin1", "caf\xC3\xA9", "FitsSet(Iso8859_1)", "U+00E9"},
    {"Kana", "\xE3\x81\x82\xE3\x82\xA2", "FitsSet(RisShiftJis)", "U+3042"},
    {"KanaWithATableGap", "\xE3\x81\x82\xC3\xA9", "ScriptTable(RisShiftJis,[U+00E9])", "U+3042"},
    {"Hangul", "\xED\x95\x9C", "FitsSet(KscKorean)", "U+D55C"},
    {"Big5OnlyIdeograph", "\xE5\x80\x91", "FitsSet(Big5)", "U+5011"},
    {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", "Cyrillic", "U+041F"},
    {"InNoSet", "\xF0\x9F\x8E\xB5", "InNoSet", "U+1F3B5"},
    {"NoSingleSet", "\xC3\xA9\xED\x95\x9C", "NoSingleSet", "U+00E9"},
};

class AdviceVariant : public testing::TestWithParam<AdviceCase> {};

// The advice judges the whole channel ("Album" and both texts) and is the same
// in every TextNotEncodable of it.
TEST_P(AdviceVariant, IsCopiedIntoEveryIssueOfTheChannel) {
  const AdviceCase& c = GetParam();
  Project p = valid_project();
  p.master_text[0].album_artist = c.text;
  track_text(p.areas[0]).tracks[0].performer = c.text;
  // Both issues end alike because channel, character and set are the same; only the place of the
  // text differs.
  const std::string tail = std::string(" 0 ") + c.first_char + " Iso646";
  EXPECT_EQ(check_lines(p), (Lines{std::string("TextNotEncodable ") + c.advice + " master(1)" + tail,
                                   std::string("TextNotEncodable ") + c.advice + " track(0,0,0,1)" + tail}));
}

INSTANTIATE_TEST_SUITE_P(Variants, AdviceVariant, testing::ValuesIn(kAdviceCases),
                         [](const testing::TestParamInfo<AdviceCase>& row) { return std::string(row.param.name); });

// Channel 0 gets Cyrillic and channel 1 kana, so advice worked out once for the project, or mixed
// between channels, would fail.
TEST(CheckProjectAdvice, EachChannelCarriesItsOwn) {
  Project p = valid_project();
  p.text_channels.push_back(channel("ja", set(CharsetKind::Iso8859_1)));
  p.master_text.push_back(master_titled("\xE3\x81\x82"));
  p.master_text[0].album_artist = "\xD0\x9F";
  const auto issues = check_project(p);
  // Having a value means the project passed; the issues travel in the error. The asserts stop the
  // test before an index or a null pointer is used.
  ASSERT_FALSE(issues.has_value());
  ASSERT_EQ(issues.error().issues().size(), 2u);
  const auto* first = issues.error().issues()[0].get_if<issue::TextNotEncodable>();
  const auto* second = issues.error().issues()[1].get_if<issue::TextNotEncodable>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->advice, CharsetAdvice(charset_advice::Cyrillic{}));
  EXPECT_EQ(second->advice, CharsetAdvice(charset_advice::FitsSet{set(CharsetKind::RisShiftJis)}));
  // Asking for a channel's advice directly must agree with what validation wrote into the issue.
  EXPECT_EQ(channel_charset_advice(p, 1), second->advice);
}

// The field check copies the advice it receives and does not work out its own: "xé" would fit ISO
// 8859-1, yet the Big5 advice passed in comes back. Text that fits the set gives no issue,
// whatever the advice.
TEST(CheckProjectAdvice, CheckTextFieldCarriesTheGivenAdvice) {
  const CharsetAdvice advice = charset_advice::ScriptTable{set(CharsetKind::Big5), {U'\u00E9'}};
  const auto loc = TextFieldLocation::track(AreaKind::Multichannel, 1, 2, TrackTextField::Message);
  const auto issue = check_text_field("x\xC3\xA9", loc, 3, set(CharsetKind::Iso646), advice);
  ASSERT_TRUE(issue.has_value());
  EXPECT_EQ(*issue, ProjectIssue(issue::TextNotEncodable{advice, loc, 3, U'\u00E9', set(CharsetKind::Iso646)}));
  EXPECT_FALSE(check_text_field("plain", loc, 3, set(CharsetKind::Iso646), advice).has_value());
}

// ---- The devtool's interface --------------------------------------------------

TEST(CheckProjectDevtool, DamagedFileGoesToStandardErrorWithExitTwo) {
  velnomar::testsupport::TempDir dir;
  const std::string bad = dir.file("bad.json");
  // The unknown field stands on the second line, and column 21 is the closing quote of "albm": the
  // position is where reading the name ended.
  velnomar::testsupport::write_file(bad, "{\"specVersion\": {\"major\": 1, \"minor\": 30},\n  \"areas\": [], \"albm\": 1}");
  auto r = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "check-project", bad});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "at line 2, column 21 there is a field \"albm\" that a project never has - check the name for a typo\n");
  r = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "check-project", dir.file("missing.json")});
  EXPECT_EQ(r.exit_code, 2);
  // Only the presence of a message is checked for the missing file, not its wording.
  EXPECT_NE(r.err, "");
  r = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "check-project"});
  EXPECT_EQ(r.exit_code, 2);
}

// With --lines the projects come through standard input, one per line, and "end" closes each
// answer, so a reader can tell where a list of issues stops. A refused project is an answer like
// the others: the run goes on and exits with 0.
TEST(CheckProjectDevtool, LinesCheckOneProjectPerLine) {
  const std::string clean = R"({"specVersion": {"major": 1, "minor": 30}, "areas": []})";
  // A month without a year is invalid, while a date of all zeros passes in the table above.
  const std::string date = R"({"specVersion": {"major": 1, "minor": 30}, "date": {"year": 0, "month": 5, "day": 0}, "areas": []})";
  // The third project lacks its version, which is noticed at the closing brace, column 13.
  const auto r = velnomar::testsupport::run({VELNOMAR_DEVTOOL, "check-project", "--lines"},
                                            clean + "\n" + date + "\n{\"areas\": []}\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "NoAreas\nend\n"
            "NoAreas\nInvalidDate 0 5 0\nend\n"
            "refused in the project file, at line 1, column 13, a field is missing or has a wrong value\nend\n");
}

// The quote and the line feed are escaped, so a language code cannot split an issue over two
// lines.
TEST(CheckProjectDevtool, TextsAreDebugQuoted) {
  Project p = valid_project();
  p.text_channels[0].language_code = "x\"\n";
  EXPECT_EQ(check_lines(p), Lines{"InvalidLanguageCode \"x\\\"\\n\" 0"});
}

}  // namespace
}  // namespace velnomar::project

namespace velnomar::project {
namespace {

// Whatever the reader accepts: ten thousand tracks, megabyte texts, many
// channels and areas. Sizes saturate and are reported, nothing wraps.
TEST(CheckProjectBadInput, HugeProjectsGiveMeasuredIssues) {
  Project p = fixture::valid_project(10000);
  Area& area = p.areas[0];
  // Three marks take 3 x 3 + 1 = 10 bytes per track, the factor in the sum below. All three are
  // equal, which raises further issues but does not keep the list from being measured.
  for (Track& t : area.tracks) t.indexes.assign(3, TrackPoint{0, 1, 0});
  area.tracks[0].web_link = "http://" + std::string(1 << 20, 'a');
  fixture::track_text(area).tracks[0].title = std::string(1 << 20, 'x');
  p.master_text[0].album_artist = std::string(1 << 20, 'y');
  // These channels get no text, so each must be reported as empty; the count at the end relies on
  // exactly 300.
  for (int c = 0; c < 300; ++c) p.text_channels.push_back(fixture::channel("en", fixture::set(CharsetKind::Iso646)));
  const auto r = check_project(p);
  ASSERT_FALSE(r.has_value());
  const auto& issues = r.error().issues();
  // Gives the first issue of a kind, or end(). The order is not checked here, since a project this
  // size raises a great many issues.
  const auto find = [&](ProjectIssueKind kind) {
    return std::find_if(issues.begin(), issues.end(), [&](const ProjectIssue& i) { return i.kind() == kind; });
  };
  // Has to be an ASSERT: the next check dereferences the iterator.
  ASSERT_NE(find(ProjectIssueKind::IndexListTooLarge), issues.end());
  // 524 + 10000 x 10 bytes: 100524, 50 sectors.
  EXPECT_EQ(*find(ProjectIssueKind::IndexListTooLarge)->get_if<issue::IndexListTooLarge>(),
            (issue::IndexListTooLarge{MeasuredSectors{50u}, 0, 30000}));
  EXPECT_NE(find(ProjectIssueKind::TrackCountOutOfRange), issues.end());
  EXPECT_NE(find(ProjectIssueKind::TrackWebLinkTooLong), issues.end());
  EXPECT_NE(find(ProjectIssueKind::MasterTextTooLarge), issues.end());
  EXPECT_NE(find(ProjectIssueKind::TrackTextAreaTooLarge), issues.end());
  EXPECT_NE(find(ProjectIssueKind::DisplayTrackNumberTooLarge), issues.end());
  // The text channels without text: one EmptyTextChannel each.
  EXPECT_EQ(std::count_if(issues.begin(), issues.end(),
                          [](const ProjectIssue& i) { return i.kind() == ProjectIssueKind::EmptyTextChannel; }),
            300);
  // A second run must give the same issues in the same order, so the check may not keep state
  // between calls.
  EXPECT_EQ(check_project(p), r);
}

}  // namespace
}  // namespace velnomar::project

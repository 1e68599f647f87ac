// The review summary composed from projects and plans made here: every line
// of the summary, checked as whole lists.
#include <gtest/gtest.h>

#include "../project/validate_fixture.h"
#include "velnomar/project/validate.h"
#include "velnomar/review/review.h"

namespace velnomar::review {
namespace {

using namespace velnomar::project;
using namespace velnomar::project::fixture;
using audio_source::AreaAudioPlan;
using audio_source::AudioPlan;
using Lines = std::vector<std::string>;

// A plan that says what the project declares: no issue, DSD64, every file read.
AudioPlan plan_of(const Project& p) {
  AudioPlan plan;
  // 2,822,400 is 64 times 44,100, the rate that the audio line prints as DSD64.
  plan.sample_rate = 2'822'400;
  for (const Area& a : p.areas) {
    AreaAudioPlan facts;
    facts.is_stereo = a.kind == AreaKind::Stereo;
    facts.channel_count = a.channels.count;
    // The flags are copied when the plan is built, so a test that changes the project's areas
    // afterwards has to call plan_of again or edit the plan itself.
    facts.mute_flags = a.channels.track_mute_flags;
    facts.roles_resolve = true;
    plan.areas.push_back(facts);
    // Each track of each area counts as one source, so two areas of two tracks give the "4 files
    // read" expected below.
    plan.sources += a.audio.tracks.size();
  }
  plan.usable_sources = plan.sources;
  return plan;
}

// An omitted performer stays empty, and the summary counts an empty field as missing.
TrackTextFields titled(std::string title, std::string performer = {}) {
  TrackTextFields f;
  f.title = std::move(title);
  f.performer = std::move(performer);
  return f;
}

// A valid disc with a stereo and a 6-channel area of two tracks each.
Project two_area_project() {
  Project p = valid_project(2);
  // The stereo area from valid_project stays at index 0 and the multichannel one gets index 1; the
  // tests below rely on that order.
  p.areas.push_back(multichannel_area(2, 6));
  return p;
}

TEST(Review, ProjectWithoutAreas) {
  Project p;
  p.spec_version = {1, 20};
  const ReviewSummary s = build_review(p, Lang::English, {}, plan_of(p));
  // With no text channels there is no "Text sizes" line, so this list has eight entries and
  // everything after "Text channels" stands one index lower than in a project with text.
  EXPECT_EQ(s.checked, (Lines{"Audio: 0 files read, DSD64,  - ok", "Channel layout: stereo",
                              "Pause before the first track: 0 s - ok", "Indexes: none", "Text channels: none",
                              "Catalogue numbers, ISRC, links: none", "Set: disc 1 of 1; disc version 1.20",
                              "Coding: DSD - ok"}));
  EXPECT_EQ(s.filled, (Lines{"Track titles: 0 of 0", "Track performers: 0 of 0", "ISRC: 0 of 0",
                             "Genres: album none, disc none, tracks 0 of 0", "Catalogue numbers: album none, disc none",
                             "Date: none"}));
}

TEST(Review, TwoAreaDiscInBothLanguages) {
  Project p = two_area_project();
  // Pauses are counted in frames, 75 to the second: 150 frames give 2 s here. In the other area
  // pause_before and pause_in_file are added, 50 + 25 = 75 frames, which gives 1 s.
  p.areas[0].tracks[0].pause_before = 150;
  p.areas[1].tracks[0].pause_before = 50;
  p.areas[1].tracks[0].pause_in_file = 25;
  p.areas[1].tracks[1].indexes = {{0, 1, 0}, {0, 2, 0}};
  // The first entry has both an ISRC and a genre and the second has neither, so both summary lines
  // report 1 of 2 for the stereo area.
  p.areas[0].isrc_genre = {{"GBAYE2400123", Genre{1, 5}}, {"", std::nullopt}};
  p.album_genres = {Genre{1, 3}};
  p.disc_catalog = "CAT-1";
  p.date = DateYmd{2024, 3, 7};
  track_text(p.areas[0]).tracks = {titled("One", "A"), titled("Two")};
  // "One " differs from "One" only by a trailing blank and counts as equal; "Tw0" ends in a zero
  // instead of the letter o, so track 2 is the one reported.
  track_text(p.areas[1]).tracks = {titled("One "), titled("Tw0")};
  // The offset is added to the printed track number: the differing second track appears as 4 + 2 =
  // 6.
  p.areas[0].track_offset = 4;
  p.set = {2, 2};
  p.disc_web_link = "https://example.com";
  AudioPlan plan = plan_of(p);
  // The project has to pass its own check first, otherwise the "ok" endings expected below would
  // describe an invalid disc.
  ASSERT_TRUE(check_project(p).has_value());

  const ReviewSummary en = build_review(p, Lang::English, {}, plan);
  EXPECT_EQ(en.checked,
            (Lines{"Audio: 4 files read, DSD64, stereo, 5.1 - ok", "Channel layout: from the names in the files - exact",
                   "Pause before the first track: 2 s in the stereo area, 1 s in the multichannel area - ok",
                   "Indexes: stereo area none, multichannel area 2 in 1 track. Checked: every index lies within its "
                   "own track and is set correctly.",
                   "Text channels: 1 (en, ISO 646 IRV); every character can be written", "Text sizes: within the standard",
                   "Catalogue numbers, ISRC, links: shape and characters - ok", "Set: disc 2 of 2; disc version 1.30",
                   "Coding: DST - ok"}));
  // The line about differing titles is inserted at index 1 only when titles differ, and it pushes
  // the performers line and all later ones down by one.
  EXPECT_EQ(en.filled,
            (Lines{"Track titles: stereo area 2 of 2, multichannel area 2 of 2",
                   "Titles differ between the areas: track 6",
                   "Track performers: stereo area 1 of 2, multichannel area 0 of 2",
                   "ISRC: stereo area 1 of 2, multichannel area 0 of 2",
                   "Genres: album 1, disc none, tracks - stereo area 1 of 2, multichannel area 0 of 2",
                   "Catalogue numbers: album none, disc present", "Date: 2024-03-07",
                   "Links: disc present, tracks - stereo area 0 of 2, multichannel area 0 of 2"}));

  const ReviewSummary ru = build_review(p, Lang::Russian, {}, plan);
  // An ASSERT, because the lines below index into the Russian list and must not run if it is
  // shorter than the English one.
  ASSERT_EQ(ru.checked.size(), en.checked.size());
  // Searching with rfind from position 0 can match only at the very start, so this is a prefix
  // test; the rest of the line is left open.
  EXPECT_EQ(ru.checked[0].rfind("Звук: 4 файла прочитаны, DSD64, ", 0), 0u) << ru.checked[0];
  EXPECT_NE(ru.checked[2].find("2 с"), std::string::npos) << ru.checked[2];
  EXPECT_EQ(ru.filled[1], "Названия в областях расходятся: трек 6");
  // A brace still present in a finished line would mean that a placeholder of the message text was
  // not filled in.
  for (const auto* list : {&ru.checked, &ru.filled}) {
    for (const std::string& line : *list) EXPECT_EQ(line.find('{'), std::string::npos) << line;
  }
}

TEST(Review, PauseLineAndItsTail) {
  Project p = two_area_project();
  // Both areas get the same pause, so the line states 2 s once and names no area, unlike the 2 s
  // and 1 s case above.
  p.areas[0].tracks[0].pause_before = 150;
  p.areas[1].tracks[0].pause_before = 150;
  AudioPlan plan = plan_of(p);
  EXPECT_EQ(build_review(p, Lang::English, {}, plan).checked[2], "Pause before the first track: 2 s - ok");
  // The pauses flag changes only the ending of the line; the measured time is still printed.
  EXPECT_EQ(build_review(p, Lang::English, {.pauses = true}, plan).checked[2],
            "Pause before the first track: 2 s - there are problems, see below");
  // One issue in the plan, with no flag passed, is enough to change the ending of the audio, pause
  // and coding lines together.
  plan.issues = std::vector<AudioIssue>{AudioIssue(0, audio_issue::TrackTooShort{0, 10})};
  const ReviewSummary s = build_review(p, Lang::English, {}, plan);
  EXPECT_EQ(s.checked[0], "Audio: 4 files read, DSD64, stereo, 5.1 - there are problems, see below");
  EXPECT_EQ(s.checked[2], "Pause before the first track: 2 s - there are problems, see below");
  EXPECT_EQ(s.checked.back(), "Coding: DST - there are problems, see below");
  // A saturated pause: pauseBefore + pauseInFile held at 4 294 967 295 frames.
  p.areas.resize(1);
  // Added in plain 32-bit arithmetic, these two values would wrap round to 4 frames and read as
  // 0.05 s. Held at the maximum, 4,294,967,295 / 75 gives 57266230.6 s.
  p.areas[0].tracks[0].pause_before = 0xFFFFFFFF;
  p.areas[0].tracks[0].pause_in_file = 5;
  // The plan is built afresh because the earlier one still holds two areas and the issue.
  EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).checked[2], "Pause before the first track: 57266230.6 s - ok");
}

TEST(Review, PauseText) {
  // Seconds are rounded to at most two decimals and trailing zeros are dropped: 1 / 75 = 0.0133
  // gives 0.01, 38 / 75 = 0.5067 gives 0.51, and 165 / 75 gives 2.2. Long pauses stay in seconds,
  // so 4500 frames read 60 s and not one minute.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "0 s"}, {1, "0.01 s"}, {38, "0.51 s"}, {75, "1 s"}, {150, "2 s"}, {165, "2.2 s"}, {4500, "60 s"}};
  for (const auto& [frames, text] : cases) EXPECT_EQ(pause_text(Lang::English, frames), text) << frames;
  // Russian text uses a decimal comma.
  EXPECT_EQ(pause_text(Lang::Russian, 165), "2,2 с");
  EXPECT_EQ(pause_text(Lang::Russian, 38), "0,51 с");
  EXPECT_EQ(pause_text(Lang::English, 0xFFFFFFFF), "57266230.6 s");
}

TEST(Review, ProblemsShowInTheIdentifiersAndTextSizes) {
  Project p = valid_project(1);
  p.disc_catalog = "CAT";
  p.set.size = 0;  // an issue of the project check
  // The flags tell the summary which parts have problems already found elsewhere. A flagged line
  // keeps its facts, such as "disc 1 of 0" or "Date: none", and gets the problem ending after
  // them.
  const ReviewSummary s = build_review(p, Lang::English, {.set = true, .date = true}, plan_of(p));
  EXPECT_EQ(s.checked[5], "Text sizes: there are problems, see below");
  EXPECT_EQ(s.checked[6], "Catalogue numbers, ISRC, links:  - there are problems, see below");
  EXPECT_EQ(s.checked[7], "Set: disc 1 of 0; disc version 1.30 - there are problems, see below");
  EXPECT_EQ(s.filled[5], "Date: none - there are problems, see below");
}

TEST(Review, LinksOnlyAtVersion130) {
  Project p = valid_project(2);
  p.areas[0].tracks[1].web_link = "https://example.com/2";
  // With a single area the track count stands without an area name.
  EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).filled.back(), "Links: disc none, tracks 1 of 2");
  // The link is still in the project, but at this version the links line is left out, which makes
  // the date line the last one.
  p.spec_version = {2, 0};
  const ReviewSummary s = build_review(p, Lang::English, {}, plan_of(p));
  EXPECT_EQ(s.filled.back(), "Date: none");
  // The minor version number is padded to two digits, so {2, 0} prints as 2.00.
  EXPECT_EQ(s.checked[7], "Set: disc 1 of 1; disc version 2.00");
}

TEST(Review, TitlesPerLanguage) {
  Project p = valid_project(2);
  // Two channels share the language "en", so the titles line adds the character set to tell them
  // apart; "de" occurs once and needs only its code.
  p.text_channels = {channel("en", set(CharsetKind::Iso8859_1)), channel("en", set(CharsetKind::RisShiftJis)),
                     channel("de", set(CharsetKind::Iso646))};
  // The master texts are kept level with the text channels, one entry for each of the three.
  p.master_text.resize(3, master_titled("Album"));
  // The second argument of track_text picks the text channel. The empty second title counts as
  // missing, hence 1 of 2.
  track_text(p.areas[0], 0).tracks = {titled("a"), titled("")};
  track_text(p.areas[0], 1).tracks = {titled("a"), titled("b")};
  EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).filled[0],
            "Track titles: en (ISO 8859-1) - 1 of 2, en (RIS 506) - 2 of 2, de - 0 of 2");
  track_text(p.areas[0], 0).tracks[1].title = "b";
  // This fills the last gap: all three channels now have 2 of 2, and the line shrinks to one count
  // for every language.
  track_text(p.areas[0], 2).tracks = {titled("x"), titled("y")};
  const ReviewSummary s = build_review(p, Lang::English, {}, plan_of(p));
  EXPECT_EQ(s.filled[0], "Track titles: 2 of 2 in every language");
  EXPECT_EQ(s.checked[4],
            "Text channels: 3 (en, ISO 8859-1; en, RIS 506; de, ISO 646 IRV); every character can be written");
}

TEST(Review, TitlesThatDifferOnlyInBlanksAreEqual) {
  Project p = two_area_project();
  // A leading blank, a doubled inner blank and a trailing blank are all ignored in the comparison.
  // Finding the performers line at index 1 proves that no line about differing titles was
  // inserted.
  track_text(p.areas[0]).tracks = {titled(" Morning  Song"), titled("Evening")};
  track_text(p.areas[1]).tracks = {titled("Morning Song "), titled("Evening")};
  EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).filled[1], "Track performers: stereo area 0 of 2, multichannel area 0 of 2");
  track_text(p.areas[1]).tracks[1].title = "Evenings";
  EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).filled[1], "Titles differ between the areas: track 2");
  track_text(p.areas[1]).tracks[0].title = "Night";
  EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).filled[1], "Titles differ between the areas: tracks 1 and 2");
}

// The label over the list of tracks whose titles differ agrees with the list:
// one track takes the singular, two or more the plural whatever the last digit
// of their count ("треки 1, …, 21", not "трек 1, …, 21").
TEST(Review, TheLabelOverTheTracksWhoseTitlesDifferAgreesWithTheList) {
  struct Row {
    std::size_t tracks;
    std::string en, ru;
  };
  // 21 and 101 are the telling rows: Russian puts a noun after such numbers in the singular, but
  // this label heads a list and must stay plural. 2, 5, 22 and 25 cover the other endings.
  const Row rows[] = {{1, "track", "трек"},     {2, "tracks", "треки"},  {5, "tracks", "треки"},
                      {21, "tracks", "треки"},  {22, "tracks", "треки"}, {25, "tracks", "треки"},
                      {101, "tracks", "треки"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tracks);
    Project p = valid_project(r.tracks);
    p.areas.push_back(multichannel_area(r.tracks, 6));
    std::string en_list, ru_list;
    for (std::size_t t = 0; t < r.tracks; ++t) {
      track_text(p.areas[0]).tracks[t] = titled("Stereo " + std::to_string(t));
      track_text(p.areas[1]).tracks[t] = titled("Surround " + std::to_string(t));
      const bool last = t + 1 == r.tracks;
      // The test for the first track comes before the test for the last, so a list of one gets no
      // separator. Two tracks give "1 and 2", five give "1, 2, 3, 4 and 5".
      en_list += (t == 0 ? "" : last ? " and " : ", ") + std::to_string(t + 1);
      ru_list += (t == 0 ? "" : last ? " и " : ", ") + std::to_string(t + 1);
    }
    EXPECT_EQ(build_review(p, Lang::English, {}, plan_of(p)).filled[1],
              "Titles differ between the areas: " + r.en + " " + en_list);
    EXPECT_EQ(build_review(p, Lang::Russian, {}, plan_of(p)).filled[1],
              "Названия в областях расходятся: " + r.ru + " " + ru_list);
  }
}

// The layout line says what placed the channels: the names where they place
// every channel (and whether the sound fits them), the map where it places
// them otherwise than the names; where some file's names do not place all its
// channels, that not every channel was placed by the names, and that the files
// carry no names only when no file names a channel.
TEST(Review, TheLayoutLineSaysWhatPlacedTheChannels) {
  struct Case {
    const char* what;
    // The four flags go, in this order, into roles_resolve, map_overrides_names, names_recorded
    // and sound_against_roles of the multichannel area. The last two rows differ only in names:
    // when the roles do not resolve, it decides between "the files carry no names" and "not every
    // channel is placed".
    bool resolve, overrides, names, unfit;
    std::string english, russian;
  };
  const std::vector<Case> cases = {
      {"the names place every channel", true, false, true, false,
       "Channel layout: from the names in the files - exact", "Раскладка каналов: по подписям в файлах - точно"},
      {"the names, against the sound", true, false, true, true,
       "Channel layout: from the names in the files - but the sound of some channels does not fit their names, check "
       "by ear",
       "Раскладка каналов: по подписям в файлах - но звучание некоторых каналов не подходит к их подписям, проверьте "
       "на слух"},
      {"a map that places the channels otherwise than the names", true, true, true, false,
       "Channel layout: 5.1, placed by the channel map, not by the names in the files - check by ear",
       "Раскладка каналов: 5.1, каналы расставлены по карте каналов, а не по подписям в файлах - проверьте на слух"},
      {"no file names a channel", false, true, false, false,
       "Channel layout: by the 5.1 layout, the files carry no names - check by ear",
       "Раскладка каналов: по раскладке 5.1, подписей в файлах нет - проверьте на слух"},
      {"some files named, or partly", false, true, true, false,
       "Channel layout: by the 5.1 layout, not every channel is placed by the names in the files - check by ear",
       "Раскладка каналов: по раскладке 5.1, по подписям в файлах расставлены не все каналы - проверьте на слух"},
  };
  Project p = two_area_project();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new plan for each case keeps the flags of one row from leaking into the next.
    AudioPlan plan = plan_of(p);
    plan.areas[1].roles_resolve = c.resolve;
    plan.areas[1].map_overrides_names = c.overrides;
    plan.areas[1].names_recorded = c.names;
    plan.areas[1].sound_against_roles = c.unfit;
    EXPECT_EQ(build_review(p, Lang::English, {}, plan).checked[1], c.english);
    EXPECT_EQ(build_review(p, Lang::Russian, {}, plan).checked[1], c.russian);
  }
}

TEST(Review, ChannelLayoutNotes) {
  Project p = two_area_project();
  p.areas[0].tracks.resize(4);
  p.areas[0].tracks[1].stereo_channels = StereoChannels{StereoSide::Right, StereoSide::Left};
  p.areas[0].tracks[2].stereo_channels = StereoChannels{StereoSide::Right, StereoSide::Right};
  // Left to left and right to right is the normal order, so track 4 gets no note although it was
  // set by hand.
  p.areas[0].tracks[3].stereo_channels = StereoChannels{StereoSide::Left, StereoSide::Right};
  AudioPlan plan = plan_of(p);
  // Track indexes in the plan start at 0; the note prints this one as track 1.
  plan.areas[0].mono_tracks = {0};
  plan.areas[1].roles_resolve = false;
  // Flag 8 turns the six channels from 5.1 into 5.0. It is set in the plan alone, which shows that
  // the layout name comes from the plan and not from the project.
  plan.areas[1].mute_flags = 8;
  // Each entry holds a track index from 0 and channel numbers from 1. The notes name channels 5, 1
  // and 6 but pass over 3 and 4, so the last entry, left with nothing to name, adds no note at
  // all.
  plan.areas[1].pair_completions = {{0, {3, 4, 5}}, {1, {1, 6}}, {1, {3}}};
  EXPECT_EQ(build_review(p, Lang::English, {}, plan).checked[1],
            "Channel layout: by the 5.0 layout, the files carry no names - check by ear; "
            "stereo area, track 1: mono file, written to both channels; "
            "stereo area, track 2: channels swapped (set by hand); "
            "stereo area, track 3: the right channel is written to both channels (set by hand); "
            "multichannel area, track 1: the file has no \"left surround\" channel - silence is written into it; "
            "multichannel area, track 2: the file has no \"front left\" and \"right surround\" channels - silence is "
            "written into them");
  EXPECT_NE(build_review(p, Lang::Russian, {}, plan).checked[1].find("в файле нет каналов «фронтальный левый» и «правый тыловой»"), std::string::npos)
      << build_review(p, Lang::Russian, {}, plan).checked[1];
  // A stereo-only disc names no area in its notes.
  p.areas.resize(1);
  // The plan's areas run parallel to the project's, so both lists are cut together.
  plan.areas.resize(1);
  EXPECT_EQ(build_review(p, Lang::English, {}, plan).checked[1],
            "Channel layout: stereo; track 1: mono file, written to both channels; track 2: channels swapped (set by "
            "hand); track 3: the right channel is written to both channels (set by hand)");
}

TEST(Review, LayoutNamesAndParts) {
  // Flag 2 takes away two channels, 4 and 8 one each, and they combine: 6 channels with 10 (8 + 2)
  // give 3.0, with 12 (8 + 4) quadro. Where no name fits, as for {6, 1}, {5, 8} or {3, 0}, the
  // plain channel count is printed.
  const std::vector<std::tuple<std::uint8_t, std::uint8_t, std::string>> cases = {
      {2, 0, "stereo"}, {5, 0, "5.0"}, {5, 2, "3.0"}, {5, 4, "quadro"}, {5, 8, "5"},   {6, 0, "5.1"},
      {6, 2, "3.1"},    {6, 4, "4.1"}, {6, 8, "5.0"}, {6, 10, "3.0"},   {6, 12, "quadro"}, {6, 1, "6"}, {3, 0, "3"}};
  for (const auto& [channels, flags, name] : cases) EXPECT_EQ(layout_name(Lang::English, channels, flags), name);
  EXPECT_EQ(layout_name(Lang::Russian, 2, 0), "стерео");
  // Parts are joined by commas while none of them contains one; a comma inside a part, as in the
  // next check, switches the separator to a semicolon.
  EXPECT_EQ(join_parts({"stereo area 1 of 2", "multichannel area 2 of 2"}), "stereo area 1 of 2, multichannel area 2 of 2");
  EXPECT_EQ(join_parts({"stereo area en - 1 of 2, de - 0 of 2", "multichannel area none"}),
            "stereo area en - 1 of 2, de - 0 of 2; multichannel area none");
  EXPECT_EQ(quote_text(Lang::Russian, "x"), "«x»");
  EXPECT_EQ(count_or_none(Lang::English, 0), "none");
  EXPECT_EQ(present_or_none(Lang::Russian, true), messages::summary_text(Lang::Russian, messages::SummaryText::WordPresent));
}

TEST(Review, UnwritableCharactersAreCountedPerText) {
  Project p = valid_project(1);
  p.master_text[0].album_artist = "Café Müller";  // two characters ISO 646 lacks
  // A repeated character counts once within a text, but again in another text: é and ü in the
  // artist plus é here make 3. Counting every occurrence would give 4, and counting across the
  // whole disc 2.
  track_text(p.areas[0]).tracks[0].title = "é é";  // one more, counted in its own text
  const ReviewSummary s = build_review(p, Lang::English, {}, plan_of(p));
  EXPECT_EQ(s.checked[4], "Text channels: 1 (en, ISO 646 IRV); 3 characters cannot be written - see the problems");
  EXPECT_EQ(build_review(p, Lang::Russian, {}, plan_of(p)).checked[4],
            "Текстовые каналы: 1 (en, ISO 646 IRV); 3 знака не запишутся - см. проблемы");
}

}  // namespace
}  // namespace velnomar::review

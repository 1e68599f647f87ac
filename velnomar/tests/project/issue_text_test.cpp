// Project and audio issue texts: every kind and form against the English
// golden list, both languages fully filled, the name renderers, the range
// checks on raw payload values, and the shape of the Russian templates.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <tuple>
#include <utility>

#include "sacd/text/text_helpers.h"
#include "velnomar/messages/issue_texts.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::project {
namespace {

using messages::Lang;
using messages::kUnknownMessageText;

// Renders project and audio issues and compares the results with a golden list and with literal
// sentences. The samples built here pair an issue with the golden key of its text form, and three
// tests share them: the golden comparison, the check that nothing stays unfilled, and the check of
// the Russian templates. The remaining tests call the renderers directly, for value formats, names
// of areas and text channels, out-of-range numbers and hostile strings. A new kind or form needs
// both a sample and a golden line, because the golden test also compares their counts.
struct Sample {
  // The part of a golden line before its tab.
  std::string key;
  // Exactly one of the two optionals is filled. The helpers below test this one and otherwise
  // dereference the audio one unchecked.
  std::optional<ProjectIssue> project;
  std::optional<AudioIssue> audio;
};

// Expands to one value-initialised payload per variant alternative, in variant order, so element k
// of the result is the issue of kind k.
template <std::size_t... I>
std::vector<ProjectIssue> every_project_kind(std::index_sequence<I...>) {
  return {ProjectIssue(std::variant_alternative_t<I, ProjectIssue::Payload>{})...};
}
template <std::size_t... I>
std::vector<AudioIssue> every_audio_kind(std::index_sequence<I...>) {
  // The leading 1 is the area index. With the two-area context it means the multichannel area;
  // with an empty context it lies past the end.
  return {AudioIssue(1, std::variant_alternative_t<I, AudioIssue::Payload>{})...};
}

// One issue for every kind and every form its text has.
std::vector<Sample> samples() {
  std::vector<Sample> out;
  // A kind with several text forms needs a suffix naming the form that its value-initialised
  // payload selects. Kind 47, for example, starts as FitsSet, so its plain sample is "project 47
  // FitsSet" and the other forms are added by hand further down. Giving another kind a second form
  // means adding its suffix here.
  const auto project_key = [](std::size_t k) {
    if (k == 42) return std::string("project 42 form0");
    if (k == 45) return std::string("project 45 problem0");
    if (k == 47) return std::string("project 47 FitsSet");
    if (k >= 60 && k <= 62) return fmt::format("project {} unmeasured", k);
    if (k == 63) return std::string("project 63 edit-master");
    return fmt::format("project {}", k);
  };
  const auto all = every_project_kind(std::make_index_sequence<kProjectIssueKindCount>());
  // These go in first, into an empty vector, so that index k of the list is still project kind k;
  // the replacement on the next line depends on it.
  for (std::size_t k = 0; k < all.size(); ++k) out.push_back({project_key(k), all[k], {}});
  // Swaps the empty payload for one with a found length of 13, while the key stays "project 45
  // problem0".
  out[45].project = issue::InvalidIsrc{IsrcProblem::Length, std::nullopt, 13, 0, 0};
  out.push_back({"project 42 form1",
                 issue::TrackTextLengthMismatch{TrackTextMismatchForm::TrackCount, 1, 0, 2, 2, 3, 2}, {}});
  // This problem names a character, so the sample supplies one; the three that follow carry
  // neither a character nor a length.
  out.push_back({"project 45 problem1", issue::InvalidIsrc{IsrcProblem::NotEncodable, U'é', std::nullopt, 0, 1}, {}});
  for (const std::uint32_t p : {2u, 3u, 4u}) {
    out.push_back({fmt::format("project 45 problem{}", p), issue::InvalidIsrc{IsrcProblem(p), std::nullopt, std::nullopt, 1, 0}, {}});
  }
  // Holds the location, text channel, character and set constant, so the samples made with it
  // differ only in the advice, which is what picks the template.
  const auto advice = [](CharsetAdvice a) {
    return issue::TextNotEncodable{std::move(a), TextFieldLocation::track(AreaKind::Multichannel, 1, 2, TrackTextField::Performer),
                                   1, U'ы', CharacterSet::named(CharsetKind::Iso646)};
  };
  out.push_back({"project 47 NoSingleSet", advice(charset_advice::NoSingleSet{}), {}});
  out.push_back({"project 47 InNoSet", advice(charset_advice::InNoSet{}), {}});
  out.push_back({"project 47 Cyrillic", advice(charset_advice::Cyrillic{}), {}});
  // The script-table advice has separate texts for the Japanese table, the Korean table and the
  // rest; Big5 stands for the rest.
  out.push_back({"project 47 ScriptTable-RisShiftJis",
                 advice(charset_advice::ScriptTable{CharacterSet::named(CharsetKind::RisShiftJis), {U'ё', U'€'}}), {}});
  out.push_back({"project 47 ScriptTable-KscKorean",
                 advice(charset_advice::ScriptTable{CharacterSet::named(CharsetKind::KscKorean), {U'ё'}}), {}});
  out.push_back({"project 47 ScriptTable-other",
                 advice(charset_advice::ScriptTable{CharacterSet::named(CharsetKind::Big5), {U'ё'}}), {}});
  // The value-initialised payloads of kinds 60 to 62 gave the unmeasured texts; with sizes filled
  // in, the same kinds give the measured ones.
  out.push_back({"project 60 measured", issue::IndexListTooLarge{{11}, 0, 700}, {}});
  out.push_back({"project 61 measured", issue::TrackWebLinkListTooLarge{{5}, 1, 80}, {}});
  out.push_back({"project 62 measured", issue::AreaTocTooLarge{{81}, 0, 40, 10, 4}, {}});
  // An empty payload of this kind speaks of the edit master, so the track form needs a sample of
  // its own.
  out.push_back({"project 63 track", issue::PathHoldsNul{1, 2}, {}});

  const auto audio = every_audio_kind(std::make_index_sequence<kAudioIssueKindCount>());
  for (std::size_t k = 0; k < audio.size(); ++k) {
    // These three kinds carry a flag for whether the project has the other area. Value-initialised
    // it is false, hence the suffix: k = 2 gives "audio 2 without-other-area", k = 4 just "audio
    // 4".
    const bool forms = k == 2 || k == 3 || k == 5;
    out.push_back({fmt::format("audio {}{}", k, forms ? " without-other-area" : ""), {}, audio[k]});
  }
  // One particular read error has a template of its own, so the form depends on the reason as well
  // as on the kind.
  out.push_back({"audio 0 frames-past-header", {},
                 AudioIssue(0, audio_issue::DffUnreadable{2, "a.dff", messages::AudioReadText::MoreFramesThanHeader})});
  out.push_back({"audio 2 with-other-area", {}, AudioIssue(1, audio_issue::StereoFileInMultichannelArea{0, true})});
  out.push_back({"audio 3 with-other-area", {}, AudioIssue(0, audio_issue::MultichannelFileInStereoArea{0, 6, true})});
  out.push_back({"audio 5 with-other-area", {}, AudioIssue(1, audio_issue::MonoFileInMultichannelArea{3, true})});
  // Sixth channel, position 6, five-channel area: a position that a six-channel area would have,
  // which gets a different text from a position that has no loudspeaker in either.
  out.push_back({"audio 22 past-five", {}, AudioIssue(1, audio_issue::McMapPositionNotInArea{0, 5, 6, 5})});
  return out;
}

// Area 0 is stereo and area 1 multichannel; text channel 0 is English and 1 Japanese. The literal
// sentences in the tests below rest on this order.
MessageContext two_area_context() {
  return {{AreaKind::Stereo, AreaKind::Multichannel},
          {{"en", CharacterSet::named(CharsetKind::Iso646)}, {"ja", CharacterSet::named(CharsetKind::RisShiftJis)}}};
}

std::string render(const Sample& s, Lang lang, const MessageContext& context) {
  // Project texts may name text channels and need the whole context; audio texts need only the
  // area kinds.
  return s.project ? issue_message(*s.project, lang, context) : audio_issue_message(*s.audio, lang, context.area_kinds);
}
// Gives the text before its placeholders are filled, which is the form the golden list stores.
std::string_view template_of(const Sample& s, Lang lang) {
  return s.project ? issue_template(*s.project, lang) : audio_issue_template(*s.audio, lang);
}

std::map<std::string, std::string> golden() {
  const std::string path = std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/project/golden/issue_texts_en.txt";
  std::ifstream in(path);
  // A fatal assertion cannot be used in a function that returns a value, so an unreadable file
  // yields an empty map, and callers stop at their first lookup.
  EXPECT_TRUE(in) << "cannot read " << path;
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    // Lines without a tab are skipped. The split is at the first tab, so later ones stay in the
    // text, and a repeated key keeps its last line.
    if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

TEST(IssueTexts, EnglishTemplatesMatchTheGoldenList) {
  const auto expected = golden();
  std::set<std::string> seen;
  for (const Sample& s : samples()) {
    // Fatal, because the lookup on the next line would throw for a key the list lacks.
    ASSERT_TRUE(expected.contains(s.key)) << s.key;
    EXPECT_EQ(template_of(s, Lang::English), expected.at(s.key)) << s.key;
    EXPECT_TRUE(seen.insert(s.key).second) << "two samples for " << s.key;
  }
  // The plain form of the three track-offset kinds, "{}" filled in order.
  EXPECT_EQ(issue_text_en(issue::TrackOffsetOnFirstDisc{1, 4}), fmt::format(fmt::runtime(expected.at("plain 17")), 2, 5));
  // Both numbers are printed one higher than stored: area index 0 becomes 1 and offset 300 becomes
  // 301. The golden text is only known at run time, so fmt must be told to skip its compile-time
  // check.
  EXPECT_EQ(issue_text_en(issue::TrackOffsetTooLarge{0, 300}), fmt::format(fmt::runtime(expected.at("plain 18")), 1, 301));
  // The members are area index, track count, last displayed number and offset. With offset 510 and
  // one track the numbers start and end at 511, and the noun is singular.
  EXPECT_EQ(issue_text_en(issue::DisplayTrackNumberTooLarge{0, 1, 511, 510}),
            fmt::format(fmt::runtime(expected.at("plain 19")), 1, 511, 1, "track", 511));
  // Offset 255 with 300 tracks runs from 256 to 555, this time with the plural noun.
  EXPECT_EQ(issue_text_en(issue::DisplayTrackNumberTooLarge{1, 300, 555, 255}),
            fmt::format(fmt::runtime(expected.at("plain 19")), 2, 256, 300, "tracks", 555));
  // The 3 are the golden keys "plain 17", "plain 18" and "plain 19", which have no sample. A
  // golden line that no sample uses makes the counts differ.
  EXPECT_EQ(seen.size() + 3, expected.size());
}

TEST(IssueTexts, CatalogueCodesHoldTheirTexts) {
  const auto expected = golden();
  // Ties catalogue numbers to golden keys, so a text reached by its number must equal the template
  // reached through the issue. Code 56 is left out on purpose: it is a gap, checked below.
  const std::map<std::uint64_t, std::string> keys = {
      {45, "project 45 problem0"}, {46, "project 45 problem1"}, {47, "project 45 problem2"},
      {48, "project 45 problem3"}, {49, "project 45 problem4"}, {50, "project 20"},
      {51, "project 21"}, {52, "project 23"}, {53, "project 24"}, {54, "project 25"}, {55, "project 26"},
      {57, "project 47 FitsSet"}, {58, "project 47 NoSingleSet"}, {59, "project 47 InNoSet"},
      {60, "project 47 Cyrillic"}, {61, "project 47 ScriptTable-RisShiftJis"},
      {62, "project 47 ScriptTable-KscKorean"}, {63, "project 47 ScriptTable-other"}, {64, "project 48"},
      {65, "project 49"}, {66, "project 1"}, {67, "project 14"}, {68, "audio 0"},
      {69, "audio 0 frames-past-header"}, {70, "audio 1"}, {71, "audio 2 with-other-area"},
      {72, "audio 2 without-other-area"}, {73, "audio 3 with-other-area"}, {74, "audio 3 without-other-area"},
      {75, "audio 4"}, {76, "audio 5 with-other-area"}, {77, "audio 5 without-other-area"}};
  for (const auto& [code, key] : keys) {
    EXPECT_EQ(messages::issue_catalog_text(Lang::English, code), expected.at(key)) << code;
    // There is no Russian golden list, so here a Russian text only has to exist.
    EXPECT_NE(messages::issue_catalog_text(Lang::Russian, code), kUnknownMessageText) << code;
  }
  // 44 and 78 lie just outside the range and 56 is the gap within it; the others are far off, up
  // to the largest 64-bit value.
  for (const std::uint64_t code : {0ull, 44ull, 56ull, 78ull, 255ull, 256ull, ~0ull}) {
    EXPECT_EQ(messages::issue_catalog_text(Lang::English, code), kUnknownMessageText) << code;
    EXPECT_EQ(messages::issue_catalog_text(Lang::Russian, code), kUnknownMessageText) << code;
  }
}

TEST(IssueTexts, EveryKindAndFormIsFilledInBothLanguages) {
  // With the empty context each area or channel index is past the end, which drives the renderers
  // into naming by number instead of by kind or language.
  for (const MessageContext& context : {two_area_context(), MessageContext{}}) {
    for (const Sample& s : samples()) {
      for (const Lang lang : {Lang::English, Lang::Russian}) {
        const std::string text = render(s, lang, context);
        // The sample values contain no brace, so a brace in the result is a placeholder that was
        // left unfilled.
        EXPECT_EQ(text.find('{'), std::string::npos) << s.key << ": " << text;
        // The unknown text would mean that a sample's value fell outside one of the name tables.
        EXPECT_EQ(text.find(kUnknownMessageText), std::string::npos) << s.key << ": " << text;
        EXPECT_FALSE(text.empty()) << s.key;
      }
    }
  }
}

TEST(IssueTexts, ValuesAreShownInTheirForms) {
  const MessageContext ctx = two_area_context();
  const auto en = [&](ProjectIssue i) { return issue_message(i, Lang::English, ctx); };
  // The minor version is padded to two digits, so 5 is shown as 1.05 and cannot be read as 1.50.
  EXPECT_EQ(en(issue::UnsupportedSpecVersion{1, 5}).substr(0, 18), "Spec version 1.05 ");
  // The renderer does not judge the value: a real calendar date is printed in the sentence like a
  // wrong one would be.
  EXPECT_EQ(en(issue::InvalidDate{2024, 3, 7}),
            "The date 2024-03-07 is not a valid calendar date - fix it or leave the date empty.");
  // The flags 12 appear as upper-case hexadecimal without padding, 0xC, unlike the control byte
  // below, which is padded to 0x07.
  EXPECT_EQ(en(issue::IllegalChannelConfig{1, 6, 12}),
            "The multichannel area has an illegal channel configuration: 6 channels with track-mute-flags 0xC is not "
            "one of the allowed multichannel/stereo combinations. Choose a supported layout.");
  // A count of 1 checks the Russian singular, "1 канал".
  EXPECT_EQ(issue_message(issue::IllegalChannelConfig{0, 1, 1}, Lang::Russian, ctx),
            "В стереообласти недопустимая раскладка каналов: 1 канал с флагами приглушения 0x1 - такого сочетания "
            "стандарт не предусматривает. Выберите поддерживаемую раскладку.");
  EXPECT_EQ(en(issue::TextHasControlChar{TextFieldLocation::master(MasterTextField::AlbumTitle), 0, 7}),
            "Text channel \"en - ISO 646 IRV\" album/disc album title field contains a control character (byte 0x07), "
            "which is not allowed in disc text - remove it.");
  // The index 4 is shown as track 5. Comparing a prefix keeps the rest of the sentence out of this
  // check.
  EXPECT_EQ(en(issue::GenreListHasHole{GenreListLocation::track_genre(1, 4), 2}).substr(0, 56),
            "The track 5 genre in the multichannel area list has an e");
  EXPECT_EQ(en(issue::ChannelMapMismatch{{1, 2, 2}, {1, 2, 3, 4, 5}, 1}).substr(0, 88),
            "In the multichannel area the channel map is 1,2,2, but this layout has the positions 1,2");
  // Two different sets meet in one sentence: the channel label takes RIS 506 from the context,
  // while the set that lacks the character, ISO 8859-1, comes from the issue. The listed
  // characters are joined by spaces.
  EXPECT_EQ(en(issue::TextNotEncodable{CharsetAdvice{charset_advice::ScriptTable{
                                           CharacterSet::named(CharsetKind::RisShiftJis), {U'ё', U'€'}}},
                                       TextFieldLocation::area(AreaKind::Stereo, 0, AreaTextField::Copyright), 1,
                                       U'ё', CharacterSet::named(CharsetKind::Iso8859_1)}),
            "Text channel \"ja - RIS 506\", area Stereo copyright field: character 'ё' is not in the ISO 8859-1 "
            "character set. The channel's text has kana, and the Japanese table RIS 506 lacks these characters: ё €. "
            "Remove or replace them and choose RIS 506 as the channel's character set.");
  // Audio: time codes from frame counts, minutes held at 255.
  EXPECT_EQ(audio_issue_message(AudioIssue(0, audio_issue::IndexMarkPastTrackEnd{0, 1, 1'152'000 + 76, 4500}),
                                Lang::English, ctx.area_kinds),
            "Track 1 in the stereo area: index 2 stands at 255:01:01, past the end of the track - there is only "
            "1:00:00 of audio. An index belongs inside its own track, at least a frame before the end.");
  // A total past the maximum is printed as it is, its minutes as long as they
  // need to be: never held at 255, which would read as a time below the limit.
  const std::vector<std::pair<std::uint64_t, std::string>> totals = {
      {1'152'000, "256:00:00"},
      {1'152'074, "256:00:74"},
      {7'500'160, "1666:42:10"},
      {2 * 0xFFFF'FFFFull + 150, "1908874:23:15"},
      {~0ull, "4099276460824344:48:15"}};
  // There are 75 frames to a second and 4500 to a minute: 7,500,160 frames are 1666 minutes and
  // 3160 frames over, which make 42 seconds and 10 frames. The last two totals no longer fit in 32
  // bits.
  for (const auto& [frames, time] : totals) {
    EXPECT_EQ(audio_issue_message(AudioIssue(1, audio_issue::TotalPlayTimeExceeded{frames}), Lang::English,
                                  ctx.area_kinds),
              "The total play time of the multichannel area - " + time + " - exceeds the maximum of 255:59:74.");
    EXPECT_EQ(audio_issue_message(AudioIssue(1, audio_issue::TotalPlayTimeExceeded{frames}), Lang::Russian,
                                  ctx.area_kinds),
              "Общее время звучания мультиканальной области - " + time + " - больше предельного 255:59:74.");
  }
  // Role 4 reads as LFE because the last member says six channels; in a five-channel layout the
  // same number is the left surround.
  EXPECT_EQ(audio_issue_message(AudioIssue(1, audio_issue::McRoleLayoutNotAllowed{2, {1, 3, 4}, 6}), Lang::Russian,
                                ctx.area_kinds),
            "Трек 3 в мультиканальной области: в SACD нет такой раскладки каналов. Звук в этом файле есть только в "
            "каналах: левый передний, центральный, LFE. Проверьте раскладку каналов этого трека.");
  // A map entry with no loudspeaker is named with what to do, never as "?".
  const std::vector<std::tuple<audio_issue::McMapPositionNotInArea, Lang, std::string>> entries = {
      {{0, 3, 0, 6}, Lang::English,
       "Track 1 in the multichannel area: the channel placement sends channel 4 to position 0 - a 6-channel SACD area "
       "has no loudspeaker there. Give the channel the position of its loudspeaker, from 1 to 6."},
      {{0, 3, 0, 6}, Lang::Russian,
       "Трек 1 в мультиканальной области: в расстановке каналов канал 4 идёт на позицию 0 - в 6-канальной области "
       "SACD там нет громкоговорителя. Дайте каналу позицию его громкоговорителя, от 1 до 6."},
      {{1, 5, 6, 5}, Lang::English,
       "Track 2 in the multichannel area: the channel placement sends channel 6 to position 6, but the area has 5 "
       "channels. Make the area six-channel, or give the channel the position of its loudspeaker, from 1 to 5."},
      {{1, 5, 6, 5}, Lang::Russian,
       "Трек 2 в мультиканальной области: в расстановке каналов канал 6 идёт на позицию 6, а в области 5 каналов. "
       "Сделайте область шестиканальной или дайте каналу позицию его громкоговорителя, от 1 до 5."},
      {{0, 0, 7, 6}, Lang::English,
       "Track 1 in the multichannel area: the channel placement sends channel 1 to position 7 - a 6-channel SACD area "
       "has no loudspeaker there. Give the channel the position of its loudspeaker, from 1 to 6."},
  };
  // The members are track index, channel index, position and channel count. Indexes are shown one
  // higher, the position as it is: {0, 3, 0, 6} gives track 1, channel 4, position 0. Only
  // position 6 in a five-channel area brings the advice to make the area six-channel.
  for (const auto& [entry, lang, text] : entries)
    EXPECT_EQ(audio_issue_message(AudioIssue(1, entry), lang, ctx.area_kinds), text);
  EXPECT_EQ(audio_issue_message(AudioIssue(0, audio_issue::DffUnreadable{0, "x.dsf", messages::AudioReadText::FileNotFound}),
                                Lang::English, ctx.area_kinds),
            "The audio file of track 1 in the stereo area (x.dsf) cannot be used - file not found. Check the file and "
            "add it again.");
}

TEST(NameRenderers, AreasByKindOrByNumber) {
  // An area is named by its kind only while that kind is unique in the list. With two stereo areas
  // "the stereo area" would fit both, so both fall back to their numbers.
  const std::vector<AreaKind> both = {AreaKind::Stereo, AreaKind::Multichannel};
  const std::vector<AreaKind> two_stereo = {AreaKind::Stereo, AreaKind::Stereo};
  EXPECT_EQ(area_name_text(both, Lang::English, 0), "the stereo area");
  EXPECT_EQ(area_name_text(both, Lang::English, 1), "the multichannel area");
  EXPECT_EQ(area_name_text(both, Lang::Russian, 1), "мультиканальной области");
  EXPECT_EQ(area_name_capitalised(both, Lang::English, 1), "The multichannel area");
  // The first Russian letter takes two bytes in UTF-8, so raising the case of a single byte would
  // not do here.
  EXPECT_EQ(area_name_capitalised(both, Lang::Russian, 0), "Стереообласти");
  EXPECT_EQ(area_name_text(two_stereo, Lang::English, 0), "area 1");
  EXPECT_EQ(area_name_text(two_stereo, Lang::English, 1), "area 2");
  EXPECT_EQ(area_name_text(two_stereo, Lang::Russian, 1), "области 2");
  EXPECT_EQ(area_name_capitalised(two_stereo, Lang::English, 1), "Area 2");
  EXPECT_EQ(area_name_text(both, Lang::English, 2), "area 3");  // beyond the context
  EXPECT_EQ(list_owner_text(Lang::Russian, ChannelOrderOwner::disc(), both), "диска");
  // An area owner is named through the same rule as above, while the disc needs nothing from the
  // list.
  EXPECT_EQ(list_owner_text(Lang::English, ChannelOrderOwner::of_area(0), both), "the stereo area");
  EXPECT_EQ(genre_location_text(Lang::English, GenreListLocation::disc(), both), "disc genre");
  EXPECT_EQ(genre_location_text(Lang::Russian, GenreListLocation::track_genre(0, 2), both), "жанр трека 3 в стереообласти");
}

TEST(NameRenderers, OrdinalsSpeakersAndTimeCodes) {
  // Indexes count from 0, so 7 is the last one written as a word and 8 becomes "9th". The eleventh
  // to thirteenth take "th" in later hundreds too: 110 gives "111th", yet 102 gives "103rd".
  const std::vector<std::pair<std::uint64_t, std::string>> ordinals = {
      {0, "first"}, {7, "eighth"}, {8, "9th"}, {10, "11th"}, {11, "12th"}, {12, "13th"},
      {20, "21st"}, {21, "22nd"}, {22, "23rd"}, {102, "103rd"}, {110, "111th"}, {111, "112th"}};
  for (const auto& [index, text] : ordinals) EXPECT_EQ(channel_ordinal_text(Lang::English, index), text) << index;
  // The Russian form includes its preposition, which changes with the word: "Во втором" but "В
  // 11-м".
  EXPECT_EQ(channel_ordinal_text(Lang::Russian, 1), "Во втором");
  EXPECT_EQ(channel_ordinal_text(Lang::Russian, 10), "В 11-м");

  const std::vector<std::uint8_t> five = {1, 2, 3, 4, 5};
  EXPECT_EQ(speaker_name_text(Lang::English, five, 5), "Left, Right, Center, Left Surround, Right Surround");
  // The same position means different loudspeakers by channel count: 4 is LFE among six but the
  // left surround among five, so the surrounds move to 5 and 6.
  EXPECT_EQ(speaker_name_text(Lang::English, std::vector<std::uint8_t>{4}, 6), "LFE");
  // Position 6 is valid among six channels but not here; like 0 and 7 it gives a question mark,
  // and the list keeps its length.
  EXPECT_EQ(speaker_name_text(Lang::English, std::vector<std::uint8_t>{6, 0, 7}, 5), "?, ?, ?");
  EXPECT_EQ(speaker_name_text(Lang::English, std::vector<std::uint8_t>{5, 6}, 6), "Left Surround, Right Surround");
  EXPECT_EQ(speaker_name_text(Lang::Russian, std::vector<std::uint8_t>{4, 5}, 5), "левый тыловой, правый тыловой");

  // Seconds and frames are padded to two digits, minutes are not.
  EXPECT_EQ(time_code_text(3, 4, 5), "3:04:05");
  // 1,151,999 is one frame short of 256 minutes and the last count shown exactly. From the next
  // frame on, the minutes stay at 255 while seconds and frames run on, so 1,152,000 shows as
  // 255:00:00.
  const std::vector<std::pair<std::uint64_t, std::string>> codes = {
      {0, "0:00:00"}, {74, "0:00:74"}, {4500, "1:00:00"}, {1'151'999, "255:59:74"}, {1'152'000, "255:00:00"},
      {~0ull, "255:" + fmt::format("{:02}:{:02}", ~0ull / 75 % 60, ~0ull % 75)}};
  for (const auto& [frames, text] : codes) {
    const TimeCode tc = frames_to_time_code(frames);
    EXPECT_EQ(time_code_text(tc.minutes, tc.seconds, tc.frames), text) << frames;
  }
  // The elements are eight-bit, so they have to be printed as numbers; written as characters, 1
  // and 2 would be control codes.
  EXPECT_EQ(channel_numbers_text(std::vector<std::uint8_t>{1, 2, 255}), "1,2,255");
}

TEST(NameRenderers, TextChannelsByLanguageAndSetOrByNumber) {
  const CharacterSet iso646 = CharacterSet::named(CharsetKind::Iso646);
  const std::vector<TextChannel> one = {{"en", iso646}, {"de", CharacterSet::named(CharsetKind::Iso8859_1)}};
  EXPECT_EQ(text_channel_name(Lang::English, one, 0), "en - ISO 646 IRV");
  EXPECT_EQ(text_channel_name(Lang::English, one, 1), "de - ISO 8859-1");
  // Two channels with the same language and set would share a label, so both are named by number.
  const std::vector<TextChannel> twice = {{"en", iso646}, {"en", iso646}};
  EXPECT_EQ(text_channel_name(Lang::English, twice, 0), "1");
  EXPECT_EQ(text_channel_name(Lang::English, twice, 1), "2");
  const std::vector<TextChannel> other = {{"en", iso646}, {"en", CharacterSet::named(CharsetKind::Iso8859_1Esc)},
                                          {"xx", iso646}, {"ru", CharacterSet::reserved(9)}};
  // A repeated language alone is no obstacle: the differing sets still tell the two English
  // channels apart.
  EXPECT_EQ(text_channel_name(Lang::Russian, other, 1), "en - ISO 8859-1 с ESC");
  EXPECT_EQ(text_channel_name(Lang::English, other, 2), "3");  // not a language code
  // A reserved set has no name, so its code takes the place of one.
  EXPECT_EQ(text_channel_name(Lang::English, other, 3), "ru - code 9");
  EXPECT_EQ(text_channel_name(Lang::English, other, 4), "5");  // beyond the channels
  // The character-set code issue names a channel by its language alone.
  const MessageContext ctx{{}, other};
  EXPECT_EQ(issue_message(issue::InvalidCharacterSet{3, 9}, Lang::English, ctx),
            "Text channel \"ru\" uses character-set code 9, which is not usable - choose a code from 1 to 7.");
  // By language alone channel 0 is ambiguous, as channel 1 is English too. It becomes "1" here
  // although its language-and-set label would be unique.
  EXPECT_EQ(issue_message(issue::InvalidCharacterSet{0, 9}, Lang::English, ctx).substr(0, 17), "Text channel \"1\" ");
}

TEST(RangeChecks, RawValuesPastTheirTablesGiveTheUnknownText) {
  const MessageContext ctx = two_area_context();
  const std::string unknown(kUnknownMessageText);
  EXPECT_EQ(text_field_label(Lang::English, TextPart::Master, 15), "disc copyright (phonetic)");
  // 15 is the last master field, so 16 is the first index refused.
  EXPECT_EQ(text_field_label(Lang::English, TextPart::Master, 16), unknown);
  EXPECT_EQ(text_field_label(Lang::English, TextPart::Track, 15), "copyright (phonetic)");
  EXPECT_EQ(text_field_label(Lang::Russian, TextPart::Track, 16), unknown);
  EXPECT_EQ(text_field_label(Lang::English, TextPart::Area, 3), "copyright (phonetic)");
  EXPECT_EQ(text_field_label(Lang::English, TextPart::Area, 4), unknown);
  // The part itself can be out of range, and then even field 0 has no label.
  EXPECT_EQ(text_field_label(Lang::English, TextPart(3), 0), unknown);
  EXPECT_EQ(text_field_label(Lang::English, TextPart::Master, ~0ull), unknown);

  // Only the placeholder is replaced: the sentence around it stays, with the unknown text in both
  // places where the field is named.
  const std::string v13 = issue_message(issue::FieldRequiresV13{V13Field(3)}, Lang::English, ctx);
  EXPECT_EQ(v13, "The " + unknown + " requires Spec Version 1.30 - it does not exist on a 1.20 disc. Switch the disc "
                 "version to 1.30 or remove the " + unknown + ".");
  EXPECT_NE(issue_message(issue::CatalogTooLong{17, CatalogWhich(2)}, Lang::Russian, ctx).find(unknown), std::string::npos);
  // The ISRC problem selects the whole template, so a bad number leaves no sentence to fill and
  // the unknown text is the entire message.
  for (const std::uint32_t problem : {5u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(issue_message(issue::InvalidIsrc{IsrcProblem(problem), U'x', 3, 0, 0}, Lang::English, ctx), unknown);
  }
  for (const std::size_t raw : {sacd::audio::kAudioReadTextCount, sacd::audio::kAudioReadTextCount + 1, std::size_t{255}}) {
    // The cast keeps eight bits, so the loop's values stay past the table only while the count
    // plus one is at most 255.
    const auto reason = static_cast<std::uint8_t>(raw);
    const AudioIssue dff(0, audio_issue::DffUnreadable{0, "a.dff", messages::AudioReadText(reason)});
    EXPECT_NE(audio_issue_message(dff, Lang::English, ctx.area_kinds).find("cannot be used - " + unknown + "."),
              std::string::npos);
    const AudioIssue em(0, audio_issue::EditMasterUnreadable{"m.dff", messages::AudioReadText(reason)});
    EXPECT_NE(audio_issue_message(em, Lang::Russian, ctx.area_kinds).find(unknown), std::string::npos);
  }
}

TEST(BadInput, AnyPayloadRendersWithItsTextsEscaped) {
  const MessageContext ctx = two_area_context();
  const std::uint64_t max = ~0ull;
  // Malformed bytes, an escape sequence, a line feed, a tab and a right-to-left
  // override: a name or a code from a file reaches a console line in its escaped
  // form, the malformed bytes as they are (the console writer shows those).
  const std::string bad = "\xff\xfe{x}\x1b[31m\n\t\u202Eabc";
  const std::string shown = "\xff\xfe{x}[ESC][31m[U+000A][U+0009][U+202E]abc";
  for (const Lang lang : {Lang::English, Lang::Russian}) {
    // The largest value has to appear digit for digit, which shows that such a number is neither
    // wrapped nor narrowed on its way to the text.
    EXPECT_NE(issue_message(issue::TooManyTrackTextItems{max, max, max, max}, lang, ctx).find("18446744073709551615"),
              std::string::npos);
    const std::vector<std::uint8_t> long_list(10'000, 7);
    // 10,000 single digits with their commas make 19,999 characters, and two such lists 39,998;
    // the surrounding sentence takes the total past 40,000 only if neither list is shortened.
    EXPECT_GT(issue_message(issue::ChannelMapMismatch{long_list, long_list, max}, lang, ctx).size(), 40'000u);
    // A channel count of 0 leaves no valid position, so the list of 10,000 roles has to survive
    // without a single name being found.
    EXPECT_GT(audio_issue_message(AudioIssue(max, audio_issue::McRoleLayoutNotAllowed{max, long_list, 0}), lang,
                                  ctx.area_kinds).size(), 10'000u);
    // Pins the escaped form on its own first. The braces in the sample must come through
    // unchanged, so an inserted value may not be taken for a placeholder.
    EXPECT_EQ(sacd::escape_name_for_terminal(bad), shown);
    const std::string texts[] = {
        issue_message(issue::InvalidLanguageCode{bad, max}, lang, ctx),
        issue_message(issue::LanguageNotWritten{bad, 0}, lang, ctx),
        audio_issue_message(AudioIssue(0, audio_issue::DffUnreadable{1, std::filesystem::path(bad), {}}), lang,
                            ctx.area_kinds),
        audio_issue_message(AudioIssue(1, audio_issue::McChannelRoleUnnamed{0, max, bad, 6}), lang, ctx.area_kinds),
    };
    for (const std::string& text : texts) {
      EXPECT_NE(text.find(shown), std::string::npos) << text;
      // Finding the escaped form is not enough, as a raw copy could stand elsewhere in the
      // message; this rules out raw tabs, line feeds and escape bytes.
      EXPECT_EQ(text.find_first_of("\t\n\x1b"), std::string::npos) << text;
    }
    // A single character named by an issue is escaped the same way.
    EXPECT_NE(issue_message(issue::WebLinkNotEncodable{U'\u202E'}, lang, ctx).find("[U+202E]"), std::string::npos);
    // A character that is no Unicode scalar value shows as the replacement character.
    EXPECT_NE(issue_message(issue::WebLinkNotEncodable{char32_t(0xD800)}, lang, ctx).find("\uFFFD"), std::string::npos);
  }
}

// ---- The shape of the Russian texts -----------------------------------------------

// Placeholder names of a template ("Area" and "area" count as one), and the
// number of forms of each selector.
void placeholders(std::string_view tmpl, std::set<std::string>& names, std::vector<std::size_t>& selector_forms) {
  std::size_t pos = 0;
  while ((pos = tmpl.find('{', pos)) != std::string_view::npos) {
    const std::size_t end = tmpl.find('}', pos);
    // A brace that is never closed ends the scan, and what was collected so far is kept.
    if (end == std::string_view::npos) break;
    std::string inner(tmpl.substr(pos + 1, end - pos - 1));
    const std::size_t colon = inner.find(':');
    if (colon != std::string::npos) {
      // The forms are separated by bars, so "{n:a|b|c}" has two bars and counts as 3 forms; the
      // name is then cut at the colon to "n".
      selector_forms.push_back(static_cast<std::size_t>(std::count(inner.begin(), inner.end(), '|')) + 1);
      inner.resize(colon);
    }
    // A language may open its sentence with the area while the other has it further in, and the
    // capital must not count as a different placeholder.
    if (inner == "Area") inner = "area";
    names.insert(inner);
    pos = end + 1;
  }
}

// Words of Latin letters that may stand in Russian text: standards, formats,
// on-disc fields, codes and examples.
const std::set<std::string> kLatinAllowed = {"ISO", "IRV", "ISRC", "SACD", "R",  "DST",  "DSD",   "DSD64", "Area_Text",
                                             "ESC", "x",   "https", "example", "com", "dff", "dsf", "CC",
                                             "RRR", "YY",  "NNNNN", "GB",  "US", "GBAYE2400123", "en", "de", "ja", "LFE",
                                             "NUL", "trackMuteFlags"};

std::vector<std::string> latin_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  const auto flush = [&] {
    // Runs of digits alone are dropped here. Each kept word thus has a letter, so the search below
    // for the first non-digit finds one and the erase cannot swallow the whole word.
    if (std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      words.push_back(word);
    }
    word.clear();
  };
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Cyrillic letters are bytes of 0x80 and above in UTF-8, so they end a Latin word just as
    // spaces do.
    if (u < 0x80 && (std::isalnum(u) || c == '_')) {
      word += c;
    } else {
      flush();
    }
  }
  // A word that reaches the end of the text has no separator after it to trigger the flush.
  flush();
  // Leading digits are no part of a word ("0x" gives "x", "DSD64" stays).
  for (std::string& w : words) w.erase(0, w.find_first_not_of("0123456789"));
  return words;
}

std::string without_placeholders(std::string_view tmpl) {
  // Placeholder names are Latin even in Russian templates and would be reported as English words,
  // so they go before the word check, selector forms included.
  return std::regex_replace(std::string(tmpl), std::regex("\\{[^{}]*\\}"), "");
}

TEST(RussianTexts, SamePlaceholdersThreeFormsCyrillicAndNoEnglish) {
  std::vector<std::pair<std::string, std::pair<std::string_view, std::string_view>>> pairs;
  for (const Sample& s : samples()) pairs.push_back({s.key, {template_of(s, Lang::English), template_of(s, Lang::Russian)}});
  for (std::uint64_t code = messages::kIssueTextFirst; code <= messages::kIssueTextLast; ++code) {
    // Code 56 gives the same unknown text in both languages and would fail the check that the two
    // differ.
    if (code == 56) continue;
    pairs.push_back({fmt::format("ISSUE_TEXTS {}", code),
                     {messages::issue_catalog_text(Lang::English, code), messages::issue_catalog_text(Lang::Russian, code)}});
  }
  for (const auto& [key, texts] : pairs) {
    const auto [en, ru] = texts;
    std::set<std::string> en_names, ru_names;
    std::vector<std::size_t> en_forms, ru_forms;
    placeholders(en, en_names, en_forms);
    placeholders(ru, ru_names, ru_forms);
    // Sets are compared, so a translation may reorder or repeat placeholders but may not lose one
    // or add its own.
    EXPECT_EQ(ru_names, en_names) << key;
    // Russian nouns take three forms after a number, as in 1 канал, 2 канала, 5 каналов. The
    // English counts are collected but not compared.
    for (const std::size_t forms : ru_forms) EXPECT_EQ(forms, 3u) << key << ": " << ru;
    EXPECT_NE(ru, en) << key;
    // The two byte patterns are the UTF-8 encodings of А to п and of р to я; one such letter is
    // enough.
    EXPECT_TRUE(std::regex_search(std::string(ru), std::regex("\xD0[\x90-\xBF]|\xD1[\x80-\x8F]"))) << key;
    for (const std::string& word : latin_words(without_placeholders(ru))) {
      EXPECT_TRUE(kLatinAllowed.contains(word)) << key << ": \"" << word << "\" in " << ru;
    }
  }
  // The renderers' own Russian words.
  const std::vector<AreaKind> both = {AreaKind::Stereo, AreaKind::Multichannel};
  // These words are put in by the renderers and so never occur in a template. Area index 5 is past
  // the list and brings out the numbered form, and both channel counts are used because their
  // speaker tables differ.
  std::vector<std::string> words = {area_name_text(both, Lang::Russian, 0), area_name_text(both, Lang::Russian, 1),
                                    area_name_text(both, Lang::Russian, 5), area_kind_text(Lang::Russian, AreaKind::Stereo),
                                    area_kind_text(Lang::Russian, AreaKind::Multichannel),
                                    list_owner_text(Lang::Russian, ChannelOrderOwner::disc(), both),
                                    speaker_name_text(Lang::Russian, std::vector<std::uint8_t>{1, 2, 3, 4, 5}, 5),
                                    speaker_name_text(Lang::Russian, std::vector<std::uint8_t>{4, 5, 6}, 6)};
  // Twelve ordinals reach past the written-out words into the numeric form, which index 10 already
  // uses.
  for (std::uint64_t c = 0; c < 12; ++c) words.push_back(channel_ordinal_text(Lang::Russian, c));
  for (const std::string& w : words) {
    for (const std::string& latin : latin_words(w)) EXPECT_TRUE(kLatinAllowed.contains(latin)) << w;
  }
}

}  // namespace
}  // namespace velnomar::project

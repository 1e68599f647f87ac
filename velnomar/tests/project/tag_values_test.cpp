// Tag value parsers (genre codes, genre names, spec version, disc date) and the
// count of fields a tag import filled.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velnomar/project/tag_values.h"

namespace velnomar::project {
namespace {

// The cases pin how the two numbers depend on each other. The first may be 1 or 2; under 1 the
// second runs from 1 to 29, under 2 from 1 to 65535, so 30 is refused in "1/30" while 300 passes
// in "2/300".
TEST(TagValues, GenrePair) {
  // Bytes E3 80 80 are the ideographic space U+3000, so trimming must go beyond ASCII blanks. That
  // literal is split in two because a hex escape takes every hex digit that follows and would
  // swallow the "1". The twenty-digit number does not fit 64 bits and must come back as nullopt,
  // not as a clamped or wrapped value.
  const std::vector<std::pair<std::string, std::optional<Genre>>> cases = {
      {"1/5", Genre{1, 5}},        {"+1/+5", Genre{1, 5}},      {"2/300", Genre{2, 300}},
      {" 1 / 5 ", Genre{1, 5}},    {"\xE3\x80\x80" "1/5", Genre{1, 5}},
      {"1/29", Genre{1, 29}},      {"1/30", std::nullopt},      {"2/65535", Genre{2, 65535}},
      {"2/65536", std::nullopt},   {"1/0", std::nullopt},       {"2/0", std::nullopt},
      {"0/5", std::nullopt},       {"3/1", std::nullopt},       {"256/1", std::nullopt},
      {"1-5", std::nullopt},       {"1/5/6", std::nullopt},     {"1/", std::nullopt},
      {"/5", std::nullopt},        {"+/5", std::nullopt},       {"-1/5", std::nullopt},
      {"1/5.0", std::nullopt},     {"1/ 5x", std::nullopt},     {"++1/5", std::nullopt},
      {"1/99999999999999999999", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_genre_pair(text), want) << text;
}

TEST(TagValues, GenreList) {
  // At most four genres are kept, and pieces that do not parse use up no place: "bad" and the
  // empty piece are passed over, 1/5, 2/7, 1/1 and 1/2 fill the list, and 1/3 is dropped as the
  // fifth.
  EXPECT_EQ(parse_genre_list("1/5;bad;2/7;;1/1;1/2;1/3"),
            (std::vector<Genre>{{1, 5}, {2, 7}, {1, 1}, {1, 2}}));
  // Duplicates stay, and the empty piece after a trailing semicolon adds nothing.
  EXPECT_EQ(parse_genre_list("1/5;1/5;"), (std::vector<Genre>{{1, 5}, {1, 5}}));
  EXPECT_TRUE(parse_genre_list("bad;;0/0").empty());
  EXPECT_TRUE(parse_genre_list("").empty());
  EXPECT_EQ(parse_genre_list(" 1/5 ; 2/7 "), (std::vector<Genre>{{1, 5}, {2, 7}}));
}

TEST(TagValues, GenreByName) {
  // Case and outer blanks are ignored, but the rest must match a whole name: "Rock" is only a
  // part, a doubled inner space breaks the match, and "(17)" is not read as an id.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint16_t>>> cases = {
      {"ROCK MUSIC", 23},     {"  Rock Music\t", 23}, {"rock music ", 23}, {"Rock", std::nullopt},
      {"(17)", std::nullopt}, {"Rock  Music", std::nullopt}, {std::nullopt, std::nullopt},
      {"not defined", 1},     {"blues", 29},          {"rhythm & blues", 24}, {"children's music", 4},
      {"", std::nullopt},
  };
  // The fallback text keeps an absent input apart from an empty one in the failure output.
  for (const auto& [text, want] : cases) EXPECT_EQ(general_genre_by_name(text), want) << text.value_or("<absent>");
  // The size of the name table goes with the id limit in GenrePair: "blues" has the last id, 29,
  // and "1/30" is refused there.
  ASSERT_EQ(GENERAL_GENRE_NAMES.size(), 29u);
}

TEST(TagValues, SpecVersion) {
  using V = SpecVersionPair;
  // Both parts are read as integers, not as a decimal fraction, so "1.3" is minor 3 and not 30.
  // Blanks are trimmed at the ends only; "1. 30" fails here although " 1 / 5 " passes as a genre
  // pair.
  const std::vector<std::pair<std::optional<std::string>, std::optional<V>>> cases = {
      {"1.30", V{1, 30}},         {" 1.30\n", V{1, 30}},     {"1.3", V{1, 3}},
      {"+1.+30", V{1, 30}},       {"2.00", V{2, 0}},         {"1.300", std::nullopt},
      {"1 .30", std::nullopt},    {"1. 30", std::nullopt},   {"1.30.1", std::nullopt},
      {"v1.30", std::nullopt},    {"130", std::nullopt},     {".30", std::nullopt},
      {"1.", std::nullopt},       {std::nullopt, std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_spec_version_text(text), want) << text.value_or("<absent>");
}

TEST(TagValues, DiscDate) {
  // Zero stands for a part left open, from the right: 1999-00-00 and 2004-06-00 pass, but a day
  // without a month (2004-00-05) and year 0000 do not. Widths are fixed at four, two and two
  // digits, so "+004" fails even though the other parsers accept a plus sign. Days follow the
  // Gregorian calendar: 2000 has a 29 February, 1900 and 2001 have none.
  const std::vector<std::pair<std::string, std::optional<DateYmd>>> cases = {
      {"2004-04-07", DateYmd{2004, 4, 7}}, {"1999-00-00", DateYmd{1999, 0, 0}},
      {"2000-02-29", DateYmd{2000, 2, 29}}, {"2004-06-00", DateYmd{2004, 6, 0}},
      {" 2004-12-31 ", DateYmd{2004, 12, 31}}, {"1900-02-29", std::nullopt},
      {"2001-02-29", std::nullopt},        {"2004-4-7", std::nullopt},
      {"2004/04/07", std::nullopt},        {"0000-01-01", std::nullopt},
      {"2004-13-01", std::nullopt},        {"2004-00-05", std::nullopt},
      {"2004-04-07-1", std::nullopt},      {"2004-04-07-", std::nullopt},
      {"2004-04-31", std::nullopt},        {"2004-04-32", std::nullopt},
      {"+004-04-07", std::nullopt},        {"2004-04", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_disc_date_text(text), want) << text;
}

Project one_locale_project() {
  Project p;
  // Starts at 1.20 so that a later move to 1.30 shows up as a filled field.
  p.spec_version = {1, 20};
  p.text_channels.push_back({"en", CharacterSet::named(CharsetKind::Iso646)});
  p.master_text.resize(1);
  return p;
}

TEST(FilledFields, Counts) {
  Project p = one_locale_project();
  p.master_text[0].album_title = "Kept";
  // Taken after the title is set, so album_title is already filled in the baseline that every case
  // below is compared with.
  const auto before = snapshot_filled_fields(p);
  EXPECT_EQ(count_filled_fields(before, snapshot_filled_fields(p)), 0u);

  // The title stays, a disc title is added: 1.
  Project q = p;
  q.master_text[0].disc_title = "New";
  EXPECT_EQ(count_filled_fields(before, snapshot_filled_fields(q)), 1u);

  // A second locale with two texts: 2.
  Project r = p;
  // The new locale brings keys that the baseline does not hold; a missing key counts as not filled
  // before.
  r.master_text.emplace_back();
  r.master_text[1].album_title = "a";
  r.master_text[1].disc_copyright_phonetic = "b";
  EXPECT_EQ(count_filled_fields(before, snapshot_filled_fields(r)), 2u);

  // 1.20 to 1.30 counts 1, the set 1 of 1 to 2 of 3 counts 1, discCatalog counts 0.
  Project s = p;
  s.spec_version = {1, 30};
  // The size of the set comes first and the disc's place second, so {3, 2} is disc 2 of 3.
  s.set = {3, 2};
  s.disc_catalog = "X";
  EXPECT_EQ(count_filled_fields(before, snapshot_filled_fields(s)), 2u);

  // A field emptied, a field already filled and overwritten: nothing counts.
  Project t = p;
  // The snapshot tells filled from empty and does not keep the text, so replacing "Kept" with
  // "Other" leaves the flag as it was.
  t.master_text[0].album_title = "Other";
  EXPECT_EQ(count_filled_fields(before, snapshot_filled_fields(t)), 0u);
}

TEST(FilledFields, AreaKeysAndNewRows) {
  Project p = one_locale_project();
  Area area;
  area.tracks.resize(2);
  // Two tracks but only one text row: text keys follow the rows present, web link keys follow the
  // tracks. Keys exist for empty fields too, which is why the size below is far above the number
  // of filled ones.
  area.track_text.resize(1);
  area.track_text[0].tracks.resize(1);
  p.areas.push_back(area);
  const auto before = snapshot_filled_fields(p);
  // Keys: 16 master items, 16 for the one row, 2 web links, the track offset, 7 project-wide.
  EXPECT_EQ(before.size(), 16u + 16u + 2u + 1u + 7u);

  // push_back copied the local area into the project, so the edits have to go through this
  // reference to be seen by the second snapshot.
  Area& a = p.areas[0];
  a.track_text[0].tracks.push_back(empty_track_text_fields());
  a.track_text[0].tracks[1].title = "T2";          // a new row: counts
  a.track_text[0].tracks[0].performer = "P";       // counts
  a.isrc_genre.push_back({"USABC0400001", Genre{1, 5}});  // a new entry: isrc and genre count
  a.isrc_genre.push_back({"", std::nullopt});      // a new entry, empty: nothing
  a.tracks[1].web_link = "";                       // present but empty: nothing
  a.tracks[0].web_link = "http://x";               // counts
  a.area_text.push_back({"desc", "", "", ""});     // counts 1
  a.track_offset = 17;                             // counts
  p.date = DateYmd{2004, 4, 7};                    // counts
  p.album_genres.push_back({1, 5});                // counts
  p.disc_genres.push_back({1, 5});                 // counts
  p.album_catalog = "";                            // nothing
  p.disc_web_link = "http://d";                    // counts
  // The sum is title 1, performer 1, isrc and genre 2, track link 1, area text 1, offset 1, date
  // 1, album genre 1, disc genre 1 and disc link 1.
  EXPECT_EQ(count_filled_fields(before, snapshot_filled_fields(p)), 11u);
}

TEST(FilledFields, KeysOrderByKindThenPositions) {
  const auto keys = snapshot_filled_fields(one_locale_project());
  std::vector<FieldKey> order;
  // Relies on the snapshot iterating in key order: kind first, then the positions from left to
  // right.
  for (const auto& [k, filled] : keys) order.push_back(k);
  EXPECT_EQ(order.front(), (FieldKey{0, {0, 0, 0, 0}}));
  EXPECT_EQ(order[1], (FieldKey{0, {0, 1, 0, 0}}));
  EXPECT_EQ(order.back(), (FieldKey{13, {}}));
}

}  // namespace
}  // namespace velnomar::project

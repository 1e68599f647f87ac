// The Master TOC and Master_Text the build makes from a project: their bytes,
// their refusals in order, and that the core's parsers read them back.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "build/master_structures.h"
#include "structures_fixture.h"

namespace velnomar::build {
namespace {

namespace be = build_error;
using fixture::channel;
using sacd::CharsetKind;

// Emits the Master TOC and checks on the way that parsing the bytes gives an equal structure, so
// each test that calls it for bytes also tests the round trip.
sacd::Bytes emitted(const sacd::MasterToc& toc) {
  const auto s = toc.emit();
  sacd::Bytes b(s.begin(), s.end());
  EXPECT_EQ(sacd::MasterToc::parse(b).value(), toc);
  return b;
}

// The round trip for one Master_Text, compared as bytes: parse what was emitted, emit again,
// expect the same block. `n` is the number of texts and `k` this one's index from 0, both of which
// the parser takes from outside the block.
sacd::Bytes emitted(const sacd::MasterText& mt, std::uint8_t n, std::uint8_t k) {
  sacd::Bytes b = mt.emit().value();
  const auto again = sacd::MasterText::parse(b, n, k);
  EXPECT_TRUE(again.has_value());
  EXPECT_EQ(again->emit().value(), b);
  return b;
}

// Channels and texts are matched by index, so `master_text` is sized to the channels and a test
// fills the entry of the channel it means. An entry left empty is a channel without text.
project::Project with_master_text(std::vector<project::TextChannel> channels) {
  project::Project p = fixture::one_area_project(1);
  p.text_channels = std::move(channels);
  p.master_text.resize(p.text_channels.size());
  return p;
}

// Fills a project with values whose bytes are easy to tell apart, then checks both the emitted
// block and the structure's own fields.
TEST(MasterToc, FieldsFromTheProject) {
  project::Project p = with_master_text({channel("en", CharsetKind::Iso646), channel("ja", CharsetKind::RisShiftJis)});
  p.master_text[0].album_title = "Album";
  p.master_text[1].disc_title = "A";
  // Size first, then sequence: disc 2 of a set of 3, written as two big-endian 16-bit numbers 0, 3
  // and 0, 2.
  p.set = {3, 2};
  p.album_catalog = "ABC";
  p.disc_catalog = "";
  // A genre takes four bytes: table, a zero, then the index as a big-endian 16-bit number. Index
  // 300 is 1 * 256 + 44, hence the bytes 2, 0, 1, 44 below; unused slots stay zero.
  p.album_genres = {{1, 5}, {2, 300}};
  p.date = project::DateYmd{2024, 2, 29};
  p.disc_web_link = "http://example.com/";
  const sacd::MasterToc toc = build_master_toc(p).value();
  const sacd::Bytes s = emitted(toc);

  EXPECT_EQ(s[8], 1);
  EXPECT_EQ(s[9], 20);
  EXPECT_EQ((sacd::Bytes{s.begin() + 16, s.begin() + 20}), (sacd::Bytes{0, 3, 0, 2}));
  // A catalogue number shorter than its 16 bytes is padded with spaces, unlike the empty one
  // further down.
  EXPECT_EQ(std::string(s.begin() + 24, s.begin() + 40), "ABC             ");
  EXPECT_EQ((sacd::Bytes{s.begin() + 40, s.begin() + 56}),
            (sacd::Bytes{1, 0, 0, 5, 2, 0, 1, 44, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(toc.disc_catalog_number, (std::array<std::uint8_t, 16>{}));  // empty: zeros, not spaces
  EXPECT_EQ(toc.disc_genre, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(toc.disc_flags, 0);
  // Building from the project alone knows no placement, so the area addresses and sizes stay zero
  // here; they are filled once the areas are placed.
  EXPECT_EQ(toc.area_1_toc_1_start, 0u);
  EXPECT_EQ(toc.area_2_toc_size, 0u);
  EXPECT_EQ(toc.disc_date_year, 2024);
  EXPECT_EQ(toc.disc_date_month, 2);
  EXPECT_EQ(toc.disc_date_day, 29);
  // Two channels declared in byte 0, then one four-byte entry each from byte 8. The third byte of
  // an entry is the character set: 1 for ISO 646, 3 for Shift JIS.
  EXPECT_EQ((std::vector<std::uint8_t>(toc.text_channels.begin(), toc.text_channels.begin() + 16)),
            (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 'e', 'n', 1, 0, 'j', 'a', 3, 0}));
  // Reading the field as a C string relies on a zero inside it, which the length limit on the link
  // keeps room for.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(toc.disc_weblink_info.data())), "http://example.com/");
  // Every byte the project does not fill stays zero.
  EXPECT_TRUE(std::all_of(toc.tail.begin(), toc.tail.end(), [](std::uint8_t b) { return b == 0; }));
}

// Leap years follow the Gregorian rule: 2000 has a 29 February, 1900 has none. A zero stands for a
// part left open, from the day upwards: 2024-05-00 and 2024-00-00 pass, but a day without a month,
// 2024-00-05, is refused.
TEST(MasterToc, DatesAtTheCalendarsEdges) {
  struct Case {
    std::uint16_t y;
    std::uint8_t m, d;
    bool ok;
  };
  const Case cases[] = {{2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
                        {2024, 13, 1, false}, {2024, 4, 31, false}, {2024, 5, 0, true},   {2024, 0, 5, false},
                        {2024, 0, 0, true},   {2024, 12, 31, true}, {2024, 1, 32, false}};
  for (const Case& c : cases) {
    project::Project p = fixture::one_area_project(1);
    p.date = project::DateYmd{c.y, c.m, c.d};
    const auto r = build_master_toc(p);
    SCOPED_TRACE(testing::Message() << c.y << "-" << int(c.m) << "-" << int(c.d));
    if (c.ok) {
      EXPECT_TRUE(r.has_value());
    } else {
      EXPECT_EQ(r.error(), BuildError(be::BlockBuild{fmt::format("InvalidDate {{ year: {}, month: {}, day: {} }}",
                                                                 c.y, c.m, c.d),
                                                     "Disc_Date"}));
    }
  }
}

// Each case changes one fresh project and compares the whole error, field name and numbers
// included. Where a case breaks two rules, the expected error shows which check runs first.
TEST(MasterToc, RefusalsNameTheFieldAndComeInOrder) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and must make
    // their change from constants.
    void (*change)(project::Project&);
    BuildError error;
  };
  const Case cases[] = {
      {"set 0 of 0", [](project::Project& p) { p.set = {0, 0}; },
       be::BlockBuild{"InvalidAlbumSet { size: 0, sequence: 0 }", "Album_Set"}},
      {"set 3 of 2, before a bad catalogue",
       [](project::Project& p) {
         // The catalogue number is too long as well, yet only the set is reported: the set is
         // checked before the catalogue.
         p.set = {2, 3};
         p.album_catalog = std::string(17, 'A');
       },
       be::BlockBuild{"InvalidAlbumSet { size: 2, sequence: 3 }", "Album_Set"}},
      {"catalogue of 17", [](project::Project& p) { p.album_catalog = std::string(17, 'A'); },
       be::TextField{text_field::FieldTooLong{17, 16}, "AlbumCatalogNumber"}},
      {"disc catalogue not ISO 646", [](project::Project& p) { p.disc_catalog = "caf\xC3\xA9"; },
       be::TextField{text_field::CharacterNotEncodable{U'\u00e9', 1}, "DiscCatalogNumber"}},
      {"five genres", [](project::Project& p) { p.album_genres.assign(5, {1, 1}); }, be::GenreLimit{5}},
      {"genre after an unused one", [](project::Project& p) { p.album_genres = {{0, 0}, {1, 4}}; },
       be::BlockBuild{"the genre list has an empty slot before slot 2 - filled genres must come first", "Genre4"}},
      {"album genre table 0 index 3", [](project::Project& p) { p.album_genres = {{0, 3}}; },
       be::BlockBuild{"InvalidGenre4 { reason: \"GenreCode with Genre_Table == 0 must have Genre_Index == 0\" }",
                      "Album_Genre"}},
      {"disc genre table 0 index 3", [](project::Project& p) { p.disc_genres = {{1, 1}, {0, 3}}; },
       be::BlockBuild{"InvalidGenre4 { reason: \"GenreCode with Genre_Table == 0 must have Genre_Index == 0\" }",
                      "Disc_Genre"}},
      {"nine channels with text",
       [](project::Project& p) {
         // All nine need a text, because a channel without one is not declared when no order is
         // given and would not count towards the limit of eight.
         p.text_channels.assign(9, channel("en", CharsetKind::Iso646));
         p.master_text.assign(9, {});
         for (auto& l : p.master_text) l.album_title = "x";
       },
       be::TextChannelLimit{9}},
      {"language not ISO 639-1",
       [](project::Project& p) {
         // The project's texts are replaced together with its channels, so that the one channel
         // carries text and its language is really looked at.
         p.text_channels = {channel("xx", CharsetKind::Iso646)};
         p.master_text = {fixture::master_texts("x")};
       },
       be::NotIso639Language{"xx"}},
      {"upper-case language",
       [](project::Project& p) {
         // Codes are compared as written: "EN" is refused although "en" is accepted.
         p.text_channels = {channel("EN", CharsetKind::Iso646)};
         p.master_text = {fixture::master_texts("x")};
       },
       be::NotIso639Language{"EN"}},
      {"unwritten language",
       [](project::Project& p) {
         // "uk" is a real ISO 639-1 code, so it passes the check that "xx" fails and is refused by
         // a separate one with its own error.
         p.text_channels = {channel("uk", CharsetKind::Iso646)};
         p.master_text = {fixture::master_texts("x")};
       },
       be::UnwrittenLanguage{"uk"}},
      {"order names an unknown channel",
       [](project::Project& p) {
         p.text_channels = {channel("en", CharsetKind::Iso646)};
         p.master_text = {fixture::master_texts("x")};
         // The order lists channels by index from 0. Only channel 0 exists, so the 3 is what gets
         // refused.
         p.master_channel_order = std::vector<std::uint64_t>{0, 3};
       },
       be::BlockBuild{"Master TOC: the text channel order names language 3, which the project does not have",
                      "Text_Channels"}},
      {"web link of 128", [](project::Project& p) { p.disc_web_link = "http://" + std::string(121, 'a'); },
       be::TextField{text_field::FieldTooLong{129, 128}, "DiscWebLink"}},
      {"web link not ISO 646", [](project::Project& p) { p.disc_web_link = "http://\xC3\xA9"; },
       be::TextField{text_field::CharacterNotEncodable{U'\u00e9', 1}, "DiscWebLink"}},
  };
  for (const Case& c : cases) {
    project::Project p = fixture::one_area_project(1);
    c.change(p);
    const auto r = build_master_toc(p);
    // Stops the test if the build succeeded, since reading `error()` from a result that holds a
    // value is undefined.
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().debug();
  }
}

TEST(MasterToc, WebLinkOf127AndFourGenresFit) {
  project::Project p = fixture::one_area_project(1);
  // 7 + 120 = 127 characters, and the terminating zero makes 128, the whole field. One character
  // more is refused in the table above as 129 of 128, because the terminator is counted.
  p.disc_web_link = "http://" + std::string(120, 'a');
  p.album_genres = {{1, 1}, {1, 2}, {2, 3}, {1, 4}};
  const auto toc = build_master_toc(p).value();
  EXPECT_EQ(toc.disc_weblink_info[126], 'a');
  EXPECT_EQ(toc.disc_weblink_info[127], 0);
  // The fourth slot starts at byte 12: table 1 there, and index 4 in the low byte at 15.
  EXPECT_EQ(toc.album_genre[12], 1);
  EXPECT_EQ(toc.album_genre[15], 4);
}

TEST(MasterText, OneLetterShiftJisTextsAt64And68) {
  // Two-byte sets write ASCII in its full-width form, so "A" takes two bytes
  // and its two-byte terminator: the artist starts at 68, not 67.
  project::Project p = with_master_text({channel("ja", CharsetKind::RisShiftJis)});
  p.master_text[0].album_title = "A";
  p.master_text[0].album_artist = "B";
  const auto texts = build_master_texts(p).value();
  ASSERT_EQ(texts.size(), 1u);
  std::array<std::uint16_t, 16> positions{};
  positions[0] = 64;
  positions[1] = 68;
  // Positions count from the start of the block, and the texts begin at byte 64. A field without
  // text keeps position 0, which cannot be mistaken for a text.
  EXPECT_EQ(texts[0].positions, positions);
  const sacd::Bytes s = emitted(texts[0], 1, 0);
  // Full-width A is 82 60 and B is 82 61, each followed by its two zero bytes; the last two zeros
  // are unused space.
  EXPECT_EQ((sacd::Bytes{s.begin() + 64, s.begin() + 74}), (sacd::Bytes{0x82, 0x60, 0, 0, 0x82, 0x61, 0, 0, 0, 0}));
}

TEST(MasterText, TwoByteTextsKeepTheirPlacesAsMoreAreSet) {
  // Each text set re-reads the ones before it at steps of the terminator's
  // width; no accepted two-byte text has an odd length or a zero byte, so the
  // scan never cuts one short.
  project::Project p = with_master_text({channel("ja", CharsetKind::RisShiftJis)});
  auto& l = p.master_text[0];
  l.album_title = "\xE6\x97\xA5\xE6\x9C\xAC A";  // 日本 A
  l.album_artist = "\xE3\x81\x82";            // あ
  l.disc_title = "Z1";
  l.disc_copyright_phonetic = "\xE3\x82\xA2";  // ア
  const auto mt = build_master_texts(p).value().at(0);
  EXPECT_EQ(mt.positions[0], 64);
  // The title has four characters of two bytes each, the space and the A made full-width too, and
  // a two-byte terminator: 4 * 2 + 2 = 10. The artist then takes 2 + 2 = 4 and "Z1" takes 4 + 2 =
  // 6.
  EXPECT_EQ(mt.positions[1], 64 + 10);
  EXPECT_EQ(mt.positions[8], 64 + 10 + 4);
  EXPECT_EQ(mt.positions[15], 64 + 10 + 4 + 6);
  const sacd::Bytes s = emitted(mt, 1, 0);
  EXPECT_EQ((sacd::Bytes{s.begin() + 64, s.begin() + 74}),
            (sacd::Bytes{0x93, 0xFA, 0x96, 0x7B, 0x81, 0x40, 0x82, 0x60, 0, 0}));
}

// The texts share what is left of a 2048-byte block after the first 64 bytes: 1984. Terminators
// count, so 1000 and 982 characters fill it exactly and one more makes 1985.
TEST(MasterText, HeapOf1984BytesFitsAndOneMoreIsRefused) {
  for (const std::size_t extra : {0u, 1u}) {
    project::Project p = with_master_text({channel("en", CharsetKind::Iso646)});
    p.master_text[0].album_title = std::string(1000, 'a');
    p.master_text[0].disc_copyright_phonetic = std::string(982 + extra, 'b');  // 1001 + 983 = 1984
    const auto r = build_master_texts(p);
    if (extra == 0) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->at(0).positions[15], 64 + 1001);
      // Called for its round-trip check alone: a full heap must still parse back, with no spare
      // zero after the last terminator.
      emitted(r->at(0), 1, 0);
    } else {
      EXPECT_EQ(r.error(), BuildError(be::TextField{text_field::FieldTooLong{1985, 1984}, "MasterText.heap"}));
    }
  }
}

// The English channel has no text and is left out, so German, channel 1 of the project, becomes
// the only entry in the Master TOC and the only Master_Text.
TEST(MasterText, DeclaresOnlyChannelsWithTextUnlessAnOrderIsGiven) {
  project::Project p = with_master_text({channel("en", CharsetKind::Iso646), channel("de", CharsetKind::Iso8859_1)});
  p.master_text[1].disc_artist = "K\xC3\xBCnstler";
  const auto toc = build_master_toc(p).value();
  EXPECT_EQ(toc.text_channels[0], 1);
  EXPECT_EQ(toc.text_channels[8], 'd');
  EXPECT_EQ(toc.text_channels[10], 2);
  const auto texts = build_master_texts(p).value();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].positions[9], 64);
  // Position 64 in the block is `data[16]`, as `data` starts at byte 48. The K is there and the
  // one-byte ü follows it.
  EXPECT_EQ(texts[0].data[16 + 1], 0xFC);  // ü in ISO 8859-1

  // An order that is given but empty differs from no order at all: it declares no channel, and the
  // text of channel 1 is then refused, not dropped in silence.
  p.master_channel_order = std::vector<std::uint64_t>{};
  EXPECT_EQ(build_master_texts(p).error(),
            BuildError(be::BlockBuild{"Master TOC: language 1 carries text here but is missing from the text channel order",
                                      "Text_Channels"}));
}

TEST(MasterText, CharacterOutsideTheSetNamesTheSlot) {
  project::Project p = with_master_text({channel("en", CharsetKind::Iso646)});
  p.master_text[0].album_title = "ok";
  p.master_text[0].album_artist = "\xE6\x97\xA5";
  // The 1 is not a position in the text: the é of "café" in the refusals above is the fourth
  // character and gives 1 as well.
  EXPECT_EQ(build_master_texts(p).error(),
            BuildError(be::TextField{text_field::CharacterNotEncodable{U'\u65e5', 1}, "AlbumArtist"}));
}

// The encoded areas are checked against the project before anything is built: none at all has its
// own error, and a count that differs from the project's is refused with both numbers. On success
// the results are written into `work`.
TEST(MasterStructures, NeedAPreparedAudioForEveryArea) {
  const project::Project p = fixture::one_area_project(1);
  fixture::Work none(p, {});
  EXPECT_EQ(build_master_structures(none.work).error(), BuildError(be::NoAudioArea{}));
  fixture::Work two(p, {fixture::encoded_area({0}, 10), fixture::encoded_area({0}, 10)});
  EXPECT_EQ(build_master_structures(two.work).error(),
            BuildError(be::BlockBuild{"1 project areas but 2 encoded audio builds", "build_disc"}));
  fixture::Work one(p, {fixture::encoded_area({0}, 10)});
  ASSERT_TRUE(build_master_structures(one.work).has_value());
  // The fixture's project has no channel with text, so no Master_Text is made and that is no
  // error.
  EXPECT_TRUE(one.work.master_texts.empty());
  EXPECT_EQ(one.work.master_toc.album_set_size, 1);
}

}  // namespace
}  // namespace velnomar::build

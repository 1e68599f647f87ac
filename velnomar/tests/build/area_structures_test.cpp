// The structures of one area as the build makes them from a hand-made
// prepared area: Area TOC fields, Area_Text, track lists, ISRC and genre list,
// Track_Text, Index_List, Track_WebLink_List, Access_List and the placement.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "build/area_placement.h"
#include "build/area_structures.h"
#include "structures_fixture.h"
#include "velnomar/project/measures.h"

namespace velnomar::build {
namespace {

namespace be = build_error;
using fixture::channel;
using fixture::tc;
using sacd::CharsetKind;

// Reads a big-endian 16-bit value, high byte first, as the pointers and counts in these structures
// are stored.
std::uint16_t u16(const sacd::Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// Every structure of the area written and read back by the core, unchanged.
void expect_round_trips(const AreaStructures& s) {
  // Each structure is emitted, parsed and compared with the one it came from, so a field that is
  // written but not read back, or the reverse, shows up here.
  const auto toc = s.toc.emit();
  EXPECT_EQ(sacd::AreaToc::parse(sacd::Bytes(toc.begin(), toc.end())).value(), s.toc);
  const std::size_t n = s.toc.track_count;
  const sacd::Bytes t1 = s.trl1.emit().value();
  // Track list 1 is compared as bytes, by emitting the parsed copy again; the other lists are
  // compared as values.
  EXPECT_EQ(sacd::Trl1::parse(t1, n).value().emit().value(), t1);
  const sacd::Bytes t2 = s.trl2.emit().value();
  EXPECT_EQ(sacd::Trl2::parse(t2, n).value(), s.trl2);
  const sacd::Bytes igl = s.igl.emit().value();
  EXPECT_EQ(sacd::IsrcGenreList::parse(igl, n).value(), s.igl);
  if (s.track_text) {
    const sacd::Bytes tt = s.track_text->emit().value();
    // The length recorded in the block must be the number of bytes really emitted.
    EXPECT_EQ(tt.size(), std::size_t{s.track_text->block_len});
    const auto again = sacd::TrackText::parse(tt, s.track_text->n_text_channels, s.track_text->n_tracks,
                                              s.track_text->charsets);
    // ASSERT_TRUE returns from this helper alone, and the calling test goes on with its own
    // checks.
    ASSERT_TRUE(again.has_value()) << again.error().text();
    EXPECT_EQ(again->emit().value(), tt);
  }
}

// Builds area 0 and sends it through the round trip, so every test that uses this helper also
// checks that its result can be written and read back.
AreaStructures built(const project::Project& p, const EncodedArea& e, std::uint64_t toc_1 = kFirstAreaTocLsn) {
  auto r = build_area(p, 0, e, toc_1);
  EXPECT_TRUE(r.has_value()) << r.error().debug();
  expect_round_trips(*r);
  return std::move(*r);
}

// For inputs that must be refused. If the build succeeds all the same, a NoAudioArea error is
// returned, so the caller's comparison has a value to fail on.
BuildError area_error(const project::Project& p, const EncodedArea& e) {
  auto r = build_area(p, 0, e, kFirstAreaTocLsn);
  EXPECT_FALSE(r.has_value());
  return r ? BuildError(be::NoAudioArea{}) : r.error();
}

// The smallest area: five sectors of TOC and no optional list. The addresses follow from 544: 544
// + 5 = 549 for the audio, 549 + 140 = 689 for the second TOC, and 688 as the last audio sector.
TEST(AreaToc, PlainStereoAreaWithoutTextOrLists) {
  const project::Project p = fixture::one_area_project(2);
  const AreaStructures s = built(p, fixture::encoded_area({0, 70}, 140));
  EXPECT_FALSE(s.toc.multichannel);
  // Three plain stereo frames take 14 sectors and there are 75 frames a second, so 14 * 2048 * 25
  // = 716,800 bytes a second.
  EXPECT_EQ(s.toc.max_byte_rate, 716'800u);
  EXPECT_EQ(s.toc.fs_code, 4);
  EXPECT_EQ(s.toc.area_flags, 2);
  EXPECT_EQ(s.toc.area_config, 0);
  EXPECT_EQ(s.toc.max_available_channels, 0);
  EXPECT_EQ(s.toc.area_toc_length, 5);
  EXPECT_EQ(s.toc_length, 5);
  EXPECT_EQ(s.toc.track_count, 2);
  EXPECT_EQ(s.toc.total_area_play_time, (std::array<std::uint8_t, 3>{2, 0, 0}));
  // The pointers are unsigned, so a sum of 0 means that each of them is 0, which marks its list as
  // absent.
  EXPECT_EQ(s.toc.track_text_ptr + s.toc.index_list_ptr + s.toc.access_list_ptr + s.toc.track_weblink_list_ptr, 0);
  EXPECT_EQ(s.toc.text_channels, (std::array<std::uint8_t, 40>{}));
  EXPECT_EQ(s.toc.area_text, (std::array<std::uint8_t, 1904>{}));
  EXPECT_FALSE(s.track_text || s.access_list || s.index_list || s.weblink_list);
  EXPECT_EQ(s.geometry.toc1_lsn, 544u);
  EXPECT_EQ(s.geometry.track_area_lsn, 549u);
  EXPECT_EQ(s.geometry.toc2_lsn, 689u);
  EXPECT_EQ(s.toc.track_area_start_address, 549u);
  EXPECT_EQ(s.toc.track_area_end_address, 688u);
  EXPECT_EQ(s.trl1.track_start_addresses, (std::vector<std::uint32_t>{549, 619}));
  EXPECT_EQ(s.trl2.durations[1], (sacd::Trl2Record{1, 0, 0, 0}));
}

// The Access_List takes 32 sectors right after the first five, so the TOC grows to 37 and the
// audio starts at 544 + 37 = 581. Each track address is that base plus the track's start within
// the area, as in 581 + 250 = 831.
TEST(AreaToc, DstAreaStartsItsAudioAfterTheAccessList) {
  const project::Project p = fixture::one_area_project(3, 2, true);
  const AreaStructures s = built(p, fixture::encoded_area({0, 100, 250}, 400, 2, true));
  EXPECT_EQ(s.toc_length, 37);
  EXPECT_EQ(s.toc.access_list_ptr, 5);
  EXPECT_EQ(s.toc.max_byte_rate, 600'000u);
  EXPECT_EQ(s.toc.area_flags, 0);
  EXPECT_EQ(s.trl1.track_start_addresses, (std::vector<std::uint32_t>{581, 681, 831}));
  // Each track runs to the start of the next, and the last to the end of the area: 400 - 250 =
  // 150.
  EXPECT_EQ(s.trl1.track_lengths, (std::vector<std::uint32_t>{100, 150, 150}));
  EXPECT_EQ(s.toc.track_area_start_address, 581u);
  // The end address is inclusive: 581 + 400 - 1.
  EXPECT_EQ(s.toc.track_area_end_address, 980u);
  EXPECT_EQ(s.geometry.toc2_lsn, 981u);
  ASSERT_TRUE(s.access_list);
  EXPECT_EQ(s.access_list->size(), 65'536u);
  EXPECT_EQ(std::string(s.access_list->begin(), s.access_list->begin() + 8), "SACD_ACC");
  EXPECT_EQ((sacd::Bytes{s.access_list->begin() + 16, s.access_list->begin() + 21}),
            (sacd::Bytes{0, 3, 0, 0x02, 0x45}));  // margin 3, LSN 581
}

// A mute mask of 2 is stored shifted up by three bits, as 0x10, both in the Area TOC and in each
// track's flag byte. It takes two of the five channels away, so three remain available.
TEST(AreaToc, SurroundMutedOnEveryTrack) {
  project::Project p = fixture::one_area_project(2, 5, true);
  p.areas[0].channels.track_mute_flags = 2;
  EncodedArea e = fixture::encoded_area({0, 50}, 100, 5, true);
  // Gives track 1 an index mark on top of the mask, so that its flag byte must combine bit 0x80
  // with 0x10 while track 0 keeps 0x10 alone.
  e.time_codes[1].indexes.push_back(tc(1, 30, 0));
  AreaStructures s = built(p, e);
  EXPECT_TRUE(s.toc.multichannel);
  EXPECT_EQ(s.toc.area_config, 3);
  EXPECT_EQ(s.toc.area_mute_flags, 0x10);
  EXPECT_EQ(s.toc.max_available_channels, 3);
  EXPECT_EQ(s.trl2.durations[0][3], 0x10);
  EXPECT_EQ(s.trl2.durations[1][3], 0x90);  // index marks and MuteMask 2

  // A count set in the project wins over the 3 that would be worked out from the mask.
  p.areas[0].channels.max_available_channels = 4;
  EXPECT_EQ(built(p, e).toc.max_available_channels, 4);
  p.areas[0].channels = {6, 0, 0};
  EXPECT_EQ(built(p, fixture::encoded_area({0, 50}, 100, 6, true)).toc.area_config, 4);
}

// Each case spoils one valid plain stereo area in a single respect and expects the exact error.
// Where a change sets several fields, it does so to get past earlier checks or to show which check
// comes first.
TEST(AreaToc, RefusalsOfTheAreaItself) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work only
    // on the two arguments.
    void (*change)(project::Project&, EncodedArea&);
    BuildError error;
  };
  const Case cases[] = {
      {"multichannel plain DSD, before a bad offset",
       [](project::Project& p, EncodedArea& e) {
         p.areas[0].channels.count = 5;
         p.areas[0].track_offset = 300;
         // The layout must agree with the project, or the channel count mismatch of the next case
         // could be reported instead. The track offset of 300 is wrong as well, and the expected
         // error shows that the frame format is checked before it.
         e.audio.layout.channels = 5;
       },
       be::BlockBuild{"N_Channels 5 with Frame_Format 2: Frame_Format 2/3 are 2-Channel Stereo Plain DSD by definition, "
                      "so the Multi Channel Area must be DST coded",
                      "multichannel area frame format"}},
      {"encoder placed another channel count", [](project::Project&, EncodedArea& e) { e.audio.layout.channels = 6; },
       be::BlockBuild{"the project declares 2 channel(s) but the encoder placed 6 (N_Channels is the number of "
                      "channels encoded in each Frame)",
                      "area N_Channels"}},
      {"DST without a byte rate",
       [](project::Project&, EncodedArea& e) {
         e.audio.layout.frame_format = 0;
         // Frame format 0 is DST, whose byte rate has to come from the encoder; zero means that
         // none was measured.
         e.audio.layout.max_byte_rate = 0;
       },
       be::NoMaxByteRate{}},
      {"frame format 1", [](project::Project&, EncodedArea& e) { e.audio.layout.frame_format = 1; },
       be::FrameFormatUnsupported{1}},
      {"four channels",
       [](project::Project& p, EncodedArea& e) {
         p.areas[0].channels.count = 4;
         e.audio.layout.channels = 4;
         e.audio.layout.frame_format = 0;
         // With DST, a matching layout and a nonzero byte rate, the count of four is the only
         // thing left to refuse.
         e.audio.layout.max_byte_rate = 1;
       },
       be::AreaChannelCount{4}},
      {"offset on the first disc", [](project::Project& p, EncodedArea&) { p.areas[0].track_offset = 5; },
       be::BlockBuild{"This is the first disc of a set, so its track numbers start at 1. In area 1 they are set to "
                      "start at 6.",
                      "Track_Offset"}},
      {"offset past 255 on a later disc",
       [](project::Project& p, EncodedArea&) {
         // The second disc of two may start its numbering above 1, so the offset rule for a first
         // disc does not apply and the range check is reached. Numbering starts at offset + 1,
         // here 301.
         p.set = {2, 2};
         p.areas[0].track_offset = 300;
       },
       be::BlockBuild{"Track numbers in area 1 cannot start at 301 - the disc field holds no more than 256.",
                      "Track_Offset"}},
      {"play time past 255 minutes",
       [](project::Project&, EncodedArea& e) {
         // 254 minutes plus 2 is 256, one more than the minutes byte can hold.
         e.time_codes.back().start = tc(254, 0, 0);
         e.time_codes.back().length = tc(2, 0, 0);
       },
       be::BlockBuild{"minutes exceed 255", "Total_Area_Play_Time"}},
      {"no valid start", [](project::Project&, EncodedArea& e) { e.time_codes.back().start = tc(255, 255, 255); },
       be::BlockBuild{"invalid start TimeCode", "Total_Area_Play_Time"}},
      {"no valid length", [](project::Project&, EncodedArea& e) { e.time_codes.back().length = tc(255, 255, 255); },
       be::BlockBuild{"invalid duration TimeCode", "Total_Area_Play_Time"}},
      {"fewer prepared tracks than project tracks",
       [](project::Project& p, EncodedArea&) { p.areas[0].tracks.resize(3); }, be::TrackStartCountMismatch{2, 3}},
  };
  for (const Case& c : cases) {
    // Both inputs are made afresh for each case, so no change carries over to the next.
    project::Project p = fixture::one_area_project(2);
    EncodedArea e = fixture::encoded_area({0, 50}, 100);
    c.change(p, e);
    const BuildError got = area_error(p, e);
    EXPECT_EQ(got, c.error) << c.name << ": " << got.debug();
  }
}

// The total is the start plus the length of the last track, not the sum of all lengths: 10:00:00 +
// 2:30:00 gives 12:30:00. The second part reaches 255:59:74, the largest value that is still
// accepted.
TEST(AreaToc, PlayTimeIsTheLastTracksEnd) {
  const project::Project p = fixture::one_area_project(2);
  EncodedArea e = fixture::encoded_area({0, 50}, 100);
  e.time_codes[1].start = tc(10, 0, 0);
  e.time_codes[1].length = tc(2, 30, 0);
  EXPECT_EQ(built(p, e).toc.total_area_play_time, (std::array<std::uint8_t, 3>{12, 30, 0}));
  e.time_codes[1].start = tc(253, 59, 74);
  e.time_codes[1].length = tc(2, 0, 0);
  EXPECT_EQ(built(p, e).toc.total_area_play_time, (std::array<std::uint8_t, 3>{255, 59, 74}));
}

// The text field begins at sector byte 144 with 64 bytes of pointers, eight for each channel, so
// the first text lies at 208. "a" and its NUL fill 208 and 209, which puts the second channel's
// "b" at 210.
TEST(AreaText, TextsPackFromByte208InChannelOrder) {
  project::Project p = fixture::one_area_project(1);
  p.text_channels = {channel("en", CharsetKind::Iso646), channel("fr", CharsetKind::Iso646)};
  p.areas[0].area_text = {fixture::area_texts("a"), fixture::area_texts("", "b")};
  const AreaStructures s = built(p, fixture::encoded_area({0}, 10));
  const auto sector = s.toc.emit();
  const sacd::Bytes b(sector.begin(), sector.end());
  EXPECT_EQ(u16(b, 144), 208);
  EXPECT_EQ(u16(b, 144 + 8 + 2), 210);
  EXPECT_EQ((sacd::Bytes{b.begin() + 208, b.begin() + 212}), (sacd::Bytes{'a', 0, 'b', 0}));
  EXPECT_EQ(s.toc.text_channels[0], 2);

  // Declared channels without any area text: the field stays zero.
  p.areas[0].area_text.clear();
  // Track text remains for the first channel only, and the TOC then counts one text channel
  // although the project declares two.
  p.areas[0].track_text = {{.tracks = {fixture::track_texts("t")}}};
  const AreaStructures none = built(p, fixture::encoded_area({0}, 10));
  EXPECT_EQ(none.toc.text_channels[0], 1);
  EXPECT_EQ(none.toc.area_text, (std::array<std::uint8_t, 1904>{}));
}

TEST(AreaText, RefusalsNameThePointer) {
  project::Project p = fixture::one_area_project(1);
  p.text_channels = {channel("en", CharsetKind::Iso646)};
  p.areas[0].area_text = {fixture::area_texts(std::string(1000, 'a'), std::string(839, 'b'))};
  // The copyright would end at field byte 64 + 1001 + 840 = 1905.
  EXPECT_EQ(area_error(p, fixture::encoded_area({0}, 10)),
            BuildError(be::TextField{text_field::FieldTooLong{1905, 1904}, "Area_Copyright"}));
  p.areas[0].area_text[0].copyright.pop_back();
  built(p, fixture::encoded_area({0}, 10));
  // The euro sign has no place in this character set. The error gives the character and its
  // position, and names the field it was found in.
  p.areas[0].area_text = {fixture::area_texts("", "", "\xE2\x82\xAC")};
  EXPECT_EQ(area_error(p, fixture::encoded_area({0}, 10)),
            BuildError(be::TextField{text_field::CharacterNotEncodable{U'\u20ac', 1}, "Area_Description_Phonetic"}));
  p.text_channels = {channel("ja", CharsetKind::Iso646)};
  // The unencodable text from the step above is still in the area, so this also shows that the
  // channel order is checked before the texts.
  p.areas[0].text_channel_order = std::vector<std::uint64_t>{0, 0};
  EXPECT_EQ(area_error(p, fixture::encoded_area({0}, 10)),
            BuildError(be::BlockBuild{"Area TOC: the text channel order names language 0 twice", "Text_Channels"}));
}

// The starts must rise strictly, each track must have at least one sector, and each must end
// inside the area. A track that starts on the area's end, such as sector 10 of 10, is reported as
// having zero length.
TEST(TrackLists, TrackList1RefusesTracksOutsideTheArea) {
  struct Case {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> lengths;
    std::uint64_t sectors;
    const char* detail;
  };
  const Case cases[] = {
      {{0, 10}, {0, 5}, 20, "track 0 has zero length"},
      {{0, 10}, {10, 5}, 10, "track 1 has zero length"},
      {{5, 5}, {3, 3}, 20, "track 1 starts at area sector 5 but track 0 starts at 5 - Track_Start_Address is out of order"},
      {{0, 10}, {30, 5}, 20,
       "track 0 runs to area sector 30 but the area is 20 sector(s) - Track_Start_Address must be in the Track Area, "
       "so this track runs past the area end"},
      {{0}, {1}, 0x1'0000'0000ull, "area sector_count exceeds u32"},
  };
  for (const Case& c : cases) {
    EncodedArea e = fixture::encoded_area(c.starts, c.sectors);
    // Replaces the lengths the fixture made, so that a case can give a track a length that
    // contradicts its start or the area's size.
    for (std::size_t i = 0; i < c.lengths.size(); ++i) e.audio.layout.tracks[i].length_sectors = c.lengths[i];
    EXPECT_EQ(build_trl1(e).error(), BuildError(be::BlockBuild{c.detail, "Trl1"})) << c.detail;
  }
  // The list is built with addresses counted from the start of the area; rebase_trl1 adds the
  // area's disc address. 0xFFFFFF00 + 0x100 is exactly 2^32 and no longer fits.
  sacd::Trl1 far = build_trl1(fixture::encoded_area({0, 0xFFFF'FF00u}, 0xFFFF'FFF0u)).value();
  EXPECT_EQ(rebase_trl1(far, 0x100).error(), BuildError(be::FormatLimitExceeded{"TRL1 track_start_address rebase overflow"}));
}

// An ISRC is trimmed, upper-cased and stripped of its hyphens before it is stored as 12
// characters. The project may give fewer rows than there are tracks: the third track has none and
// gets an empty ISRC and genre.
TEST(IsrcGenreList, RowsFromTheProject) {
  project::Project p = fixture::one_area_project(3);
  p.areas[0].isrc_genre = {{" us-abc-12-34567 ", project::Genre{1, 7}}, {"", std::nullopt}};
  const AreaStructures s = built(p, fixture::encoded_area({0, 10, 20}, 30));
  EXPECT_EQ(std::string(s.igl.isrcs[0].begin(), s.igl.isrcs[0].end()), "USABC1234567");
  EXPECT_EQ(s.igl.genres[0], (sacd::GenreCode{1, 0, 7}));
  EXPECT_EQ(s.igl.isrcs[1], sacd::Isrc{});
  EXPECT_EQ(s.igl.isrcs[2], sacd::Isrc{});
  EXPECT_EQ(s.igl.genres[2], sacd::GenreCode{});

  // Calls the list builder directly for an area of two tracks, so no other part of the area build
  // can report an error first.
  const auto refused = [](std::vector<project::TrackIsrcGenre> rows) {
    project::Area a = fixture::one_area_project(2).areas[0];
    a.isrc_genre = std::move(rows);
    return build_isrc_genre_list(a, 2).error();
  };
  // Without its hyphens this has 11 characters, one short of an ISRC.
  EXPECT_EQ(refused({{"US-ABC-12-3456", {}}}),
            BuildError(be::BlockBuild{"InvalidIsrc { value: \"US-ABC-12-3456\" }", "ISRC"}));
  EXPECT_EQ(refused({{}, {"", project::Genre{0, 3}}}),
            BuildError(be::BlockBuild{
                "InvalidGenre4 { reason: \"GenreCode with Genre_Table == 0 must have Genre_Index == 0\" }", "Genre"}));
  EXPECT_EQ(refused({{}, {}, {}}), BuildError(be::BlockBuild{"isrc_genre has 3 rows but the area has 2 tracks", "SACD_IGL"}));
}

// One English text channel and an empty row for each track; the tests then fill in just the fields
// they need.
project::Project track_text_project(std::size_t tracks, CharsetKind kind = CharsetKind::Iso646) {
  project::Project p = fixture::one_area_project(tracks);
  p.text_channels = {channel("en", kind)};
  p.areas[0].track_text = {{.tracks = std::vector<project::TrackTextFields>(tracks)}};
  return p;
}

// An item is two bytes, the text and a NUL, padded with zeros to a multiple of four; an entry is a
// four-byte head that starts with the item count, then its items. "Ab" needs 5 bytes and takes 8,
// so the second entry begins 12 bytes after the first.
TEST(TrackText, ItemsAndEntriesByteForByte) {
  project::Project p = track_text_project(2);
  p.areas[0].track_text[0].tracks[0].title = "Ab";
  p.areas[0].track_text[0].tracks[1].title = "x";
  p.areas[0].track_text[0].tracks[1].performer = "y";
  const AreaStructures s = built(p, fixture::encoded_area({0, 10}, 20));
  ASSERT_TRUE(s.track_text);
  EXPECT_EQ(s.toc.track_text_ptr, 5);
  EXPECT_EQ(s.toc_length, 8);
  const sacd::Bytes b = s.track_text->emit().value();
  // Two sectors lie ahead of the text, which starts at byte 4096, and one holds the entries. That
  // is why the TOC length is 5 + 3 = 8.
  ASSERT_EQ(b.size(), 3u * 2048);
  EXPECT_EQ(u16(b, 8), 4096);
  EXPECT_EQ(u16(b, 10), 4096 + 12);
  EXPECT_EQ((sacd::Bytes{b.begin() + 4096, b.begin() + 4096 + 24}),
            (sacd::Bytes{1, 0, 0, 0, 1, 0x20, 'A', 'b', 0, 0, 0, 0,  // "Ab": 8-byte item, 12-byte entry
                         2, 0, 0, 0, 1, 0x20, 'x', 0, 2, 0x20, 'y', 0}));
  EXPECT_TRUE(std::all_of(b.begin() + 4096 + 24, b.end(), [](std::uint8_t v) { return v == 0; }));
}

// Pointers are grouped by channel and then by track: channel 0 at bytes 8 and 10, channel 1 at 12
// and 14. A track without text keeps pointer 0, so only the last of the four is set.
TEST(TrackText, OnlyTheSecondChannelCarriesText) {
  project::Project p = fixture::one_area_project(2);
  p.text_channels = {channel("en", CharsetKind::Iso646), channel("ja", CharsetKind::RisShiftJis)};
  p.areas[0].text_channel_order = std::vector<std::uint64_t>{0, 1};
  p.areas[0].area_text = {fixture::area_texts("d"), {}};
  p.areas[0].track_text = {{}, {.tracks = {project::empty_track_text_fields(), fixture::track_texts("A")}}};
  const AreaStructures s = built(p, fixture::encoded_area({0, 10}, 20));
  const sacd::Bytes b = s.track_text->emit().value();
  EXPECT_EQ((std::vector<std::uint16_t>{u16(b, 8), u16(b, 10), u16(b, 12), u16(b, 14)}),
            (std::vector<std::uint16_t>{0, 0, 0, 4096}));
  // The Latin "A" is stored in the Japanese channel as the two-byte full-width letter 0x82 0x60.
  // With its NUL the item needs 5 bytes and is padded to 8.
  EXPECT_EQ((sacd::Bytes{b.begin() + 4096, b.begin() + 4096 + 12}),
            (sacd::Bytes{1, 0, 0, 0, 1, 0x20, 0x82, 0x60, 0, 0, 0, 0}));
}

TEST(TrackText, TenItemsFitAndTheEleventhNamesItsKey) {
  project::Project p = track_text_project(2);
  // A reference into the project, so the eleventh field set further down changes the same row.
  auto& row = p.areas[0].track_text[0].tracks[1];
  for (std::string* f : {&row.title, &row.performer, &row.songwriter, &row.composer, &row.arranger, &row.message,
                         &row.extra_message, &row.copyright, &row.title_phonetic, &row.performer_phonetic})
    *f = "v";
  const AreaStructures s = built(p, fixture::encoded_area({0, 10}, 20));
  EXPECT_EQ(s.track_text->entries[0][1]->items.size(), 10u);
  // Ten fields are already filled, so this one is refused by its own key. The message counts
  // tracks from 1, which makes this row track 2.
  row.composer_phonetic = "w";
  EXPECT_EQ(area_error(p, fixture::encoded_area({0, 10}, 20)),
            BuildError(be::BlockBuild{"cannot add another text field to track 2 - it already has 10 text item(s), and "
                                      "the spec maximum is 10 items per track per text channel (editing or clearing "
                                      "existing fields is still allowed)",
                                      "TrackText.ComposerPhonetic"}));
}

TEST(TrackText, Refusals) {
  project::Project p = track_text_project(2);
  p.areas[0].track_text[0].tracks[0].composer = "\xE6\x97\xA5";
  EXPECT_EQ(area_error(p, fixture::encoded_area({0, 10}, 20)),
            BuildError(be::TextField{text_field::CharacterNotEncodable{U'\u65e5', 1}, "TrackText.Composer"}));
  p = track_text_project(3);
  p.areas[0].track_text[0].tracks[2].title = "x";
  // Leaves three text rows for two tracks. The builder is then called directly, with the track
  // count passed in by hand.
  p.areas[0].tracks.resize(2);
  const project::Area& a = p.areas[0];
  const std::vector<std::uint64_t> order{0};
  EXPECT_EQ(build_track_text(p, a, order, 2).error(),
            BuildError(be::BlockBuild{"channel 0 track_text has 3 rows but the area has 2 tracks", "Track_Text"}));
  // 255 tracks of ten 240-byte items: far beyond 32 sectors.
  p = track_text_project(255);
  // An entry is 4 bytes plus a title item of 244 (2 + 240 + 1, padded), so 255 of them take 63,240
  // bytes. That is almost 31 sectors, and the two sectors ahead of the text push it past 32.
  for (auto& r : p.areas[0].track_text[0].tracks) r.title = std::string(240, 'x');
  // The expected count comes from the project's own measuring function, so the test also holds
  // that function and the builder to the same answer.
  const auto sectors = project::track_text_sectors(p.text_channels, p.areas[0].track_text);
  EXPECT_EQ(build_track_text(p, p.areas[0], order, 255).error(),
            BuildError(be::BlockBuild{fmt::format("track text needs {} sectors - the spec maximum is 32; shorten the "
                                                  "track text",
                                                  sectors),
                                      "Track_Text"}));
}

// Appends `marks` index marks to each track after the entry the fixture already put there, which
// is not stored. The remainder by 75 keeps the frame number valid, so values repeat after 75
// marks; build_index_list takes them as they are.
EncodedArea with_marks(std::size_t tracks, std::size_t marks) {
  EncodedArea e = fixture::encoded_area(fixture::even_starts(tracks, 10), tracks * 10);
  for (auto& t : e.time_codes)
    for (std::size_t k = 0; k < marks; ++k) t.indexes.push_back(tc(0, 1, static_cast<std::uint8_t>(k % 75)));
  return e;
}

// The first entry of a track's indexes is its start and is not stored, so three values give a
// count of 2 and two marks. An entry is one count byte and three bytes a mark, which makes 1 + 254
// * 3 = 763 at the limit.
TEST(IndexList, EntriesAndTheirLimits) {
  EncodedArea e = fixture::encoded_area({0, 10, 20}, 30);
  e.time_codes[1].indexes = {tc(1, 0, 0), tc(1, 2, 3), tc(1, 4, 5)};
  const project::Project p = fixture::one_area_project(3);
  const AreaStructures s = built(p, e);
  ASSERT_TRUE(s.index_list);
  const sacd::Bytes& b = *s.index_list;
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "SACD_Ind");
  // One 16-bit pointer for each track, 0 where the track has no marks; the first entry lies at
  // byte 524.
  EXPECT_EQ((std::vector<std::uint16_t>{u16(b, 8), u16(b, 10), u16(b, 12)}), (std::vector<std::uint16_t>{0, 524, 0}));
  EXPECT_EQ((sacd::Bytes{b.begin() + 524, b.begin() + 532}), (sacd::Bytes{2, 1, 2, 3, 1, 4, 5, 0}));
  EXPECT_EQ(s.toc.index_list_ptr, 5);
  EXPECT_EQ(s.trl2.durations[1][3], 0x80);

  EXPECT_EQ(build_index_list(with_marks(1, 254).time_codes).value()->size(), 2048u);  // 524 + 763
  EXPECT_EQ(build_index_list(with_marks(1, 255).time_codes).error(),
            BuildError(be::BlockBuild{"a track has 255 stored indexes, exceeds the spec maximum 254", "Index_List"}));
  EXPECT_EQ(build_index_list(with_marks(20, 254).time_codes).value()->size(), 8u * 2048);  // ends at 15 784
  // 524 + 27 * 763 = 21,125 bytes, which needs an eleventh sector.
  EXPECT_EQ(build_index_list(with_marks(27, 254).time_codes).error(),
            BuildError(be::BlockBuild{"Index_List needs 11 Sectors, exceeds the spec maximum 10", "Index_List"}));
  // The pointer of the 87th track is 524 + 86 * 763 = 66,142, beyond 16 bits. The list is also too
  // long in sectors, but the pointer is reported first.
  EXPECT_EQ(build_index_list(with_marks(90, 254).time_codes).error(),
            BuildError(be::BlockBuild{"Index_Ptr 66142 exceeds the Uint16 field", "Index_List"}));
  // Without marks the call succeeds and yields no list, which is different from an error.
  EXPECT_FALSE(build_index_list(fixture::encoded_area({0}, 1).time_codes).value());
}

project::Area with_links(std::size_t tracks, std::size_t linked, std::size_t chars) {
  project::Area a = fixture::one_area_project(tracks).areas[0];
  for (std::size_t t = 0; t < linked; ++t) a.tracks[t].web_link = "http://" + std::string(chars - 7, 'a');
  return a;
}

TEST(WebLinkList, StringsPointersAndLimits) {
  project::Area a = fixture::one_area_project(3).areas[0];
  a.tracks[1].web_link = "http://ab";
  const sacd::Bytes b = build_weblink_list(a, 3).value().value();
  // The outer value() is for the error case and the inner one for the list itself, which is absent
  // when no track has a link.
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "SACD_WLL");
  EXPECT_EQ((std::vector<std::uint16_t>{u16(b, 8), u16(b, 10), u16(b, 12)}), (std::vector<std::uint16_t>{0, 524, 0}));
  // The length of 10 is given so that the closing NUL takes part in the comparison.
  EXPECT_EQ(std::string(b.begin() + 524, b.begin() + 534), std::string("http://ab\0", 10));
  EXPECT_TRUE(std::all_of(b.begin() + 534, b.end(), [](std::uint8_t v) { return v == 0; }));

  // A link of 127 characters takes 128 bytes with its NUL. 13 of them after byte 524 end at 2188,
  // in the second sector; 29 end at 4236, in the third; 63 end at 8588, one sector past the
  // maximum of four.
  EXPECT_EQ(build_weblink_list(with_links(13, 13, 127), 13).value()->size(), 2u * 2048);
  EXPECT_EQ(build_weblink_list(with_links(29, 29, 127), 29).value()->size(), 3u * 2048);
  EXPECT_EQ(build_weblink_list(with_links(63, 63, 127), 63).error(),
            BuildError(be::BlockBuild{"Track_WebLink_List needs 5 Sectors, exceeds the spec maximum 4", "Track_WebLink_List"}));
  // The limit counts the NUL, so 128 characters need 129 bytes and are refused.
  EXPECT_EQ(build_weblink_list(with_links(1, 1, 128), 1).error(),
            BuildError(be::TextField{text_field::FieldTooLong{129, 128}, "Track_WebLink"}));
  a.tracks[0].web_link = "example.com";
  EXPECT_EQ(build_weblink_list(a, 3).error(),
            BuildError(be::BlockBuild{"Track_WebLink \"example.com\" is not a full URL (a scheme://authority is required)",
                                      "Track_WebLink_List"}));
  a.tracks[0].web_link = "http://\xC3\xA9";
  EXPECT_EQ(build_weblink_list(a, 3).error(),
            BuildError(be::TextField{text_field::CharacterNotEncodable{U'\u00e9', 1}, "Track_WebLink"}));
  // The link that cannot be encoded is still in the area, so this shows that the track count is
  // checked before any link.
  EXPECT_EQ(build_weblink_list(a, 0).error(),
            BuildError(be::BlockBuild{"N_Tracks 0 outside the spec range 1..=255", "Track_WebLink_List"}));
  EXPECT_FALSE(build_weblink_list(fixture::one_area_project(2).areas[0], 2).value());
}

TEST(AreaTocLength, SizesAndPointersFollowTheBlockOrder) {
  // Five fixed sectors, 32 of track text, 32 for the Access_List of a DST area and 10 of index
  // marks make 79, the most allowed. One sector of web links in the next call goes over it.
  EXPECT_EQ(area_toc_length(32, true, 10, 0).value(), 79);
  EXPECT_EQ(area_toc_length(32, true, 10, 1).error(),
            BuildError(be::BlockBuild{"Area TOC needs 80 Sectors, exceeds the spec maximum 79", "Area_TOC_Length"}));
  EXPECT_EQ(area_toc_length(~0ull, false, 0, 0).error(), BuildError(be::FormatLimitExceeded{"Area_TOC_Length overflow"}));

  // A DST area with track text, index marks and a web link: the lists follow the Access_List in that order.
  project::Project p = track_text_project(2);
  p.areas[0].frame_format = project::FrameFormat::Dst;
  p.areas[0].track_text[0].tracks[0].title = "t";
  p.areas[0].tracks[1].web_link = "http://x.y/";
  EncodedArea e = fixture::encoded_area({0, 10}, 20, 2, true);
  e.time_codes[0].indexes.push_back(tc(0, 0, 30));
  const AreaStructures s = built(p, e);
  // The project's own estimate must agree with what the build makes: 5 + 32 + 3 + 1 + 1 = 42
  // sectors.
  const auto expected = project::area_toc_fits(3, 1, 1, 1).value();
  EXPECT_EQ(s.toc_length, expected);
  EXPECT_EQ(s.toc.area_toc_length, expected);
  // Each pointer is the one before it plus the size of that list: 5, then 5 + 32, then 37 + 3,
  // then 40 + 1.
  EXPECT_EQ((std::vector<int>{s.toc.access_list_ptr, s.toc.track_text_ptr, s.toc.index_list_ptr,
                              s.toc.track_weblink_list_ptr}),
            (std::vector<int>{5, 37, 40, 41}));
  EXPECT_EQ(s.geometry.track_area_lsn, 544u + 42);
}

// Entry i lies at sector i * 10, with its nine detail sectors at the places in between, i * 10 + 1
// to i * 10 + 9. They are filled in even where `detailed` is 0.
std::vector<sacd::audio::AccessEntry> access_entries(std::vector<std::uint16_t> detailed) {
  std::vector<sacd::audio::AccessEntry> out;
  for (std::size_t i = 0; i < detailed.size(); ++i) {
    sacd::audio::AccessEntry a{.detailed = detailed[i], .access_margin = 7, .entry_sector = static_cast<std::uint32_t>(i * 10)};
    for (std::uint32_t j = 0; j < 9; ++j) a.detail_sectors[j] = static_cast<std::uint32_t>(i * 10 + j + 1);
    out.push_back(a);
  }
  return out;
}

// Main entries start at byte 16 and take five bytes: a 16-bit word and a 24-bit disc address. The
// word is the margin of a plain entry, or for a detailed one the byte offset of its Detailed_List,
// the first of which lies at 0x8000, or 32,768.
TEST(AccessList, DetailedListsAndRefusals) {
  const sacd::Bytes b = build_access_list(access_entries({1, 0}), 20, 581).value();
  EXPECT_EQ(u16(b, 8), 2);
  EXPECT_EQ(b[10], 20);
  EXPECT_EQ(u16(b, 16), 0x8000);  // the first Detailed entry
  EXPECT_EQ((sacd::Bytes{b.begin() + 18, b.begin() + 21}), (sacd::Bytes{0, 0x02, 0x45}));
  // The second entry is not detailed, so its word is the margin of 7.
  EXPECT_EQ(u16(b, 21), 7);
  EXPECT_EQ((sacd::Bytes{b.begin() + 32768, b.begin() + 32771}), (sacd::Bytes{0, 0x02, 0x46}));  // 581 + 1
  EXPECT_EQ((sacd::Bytes{b.begin() + 32792, b.begin() + 32795}), (sacd::Bytes{0, 0x02, 0x4E}));  // 581 + 9
  // A Detailed_List is nine addresses of three bytes, so the only one here ends at 32768 + 27 =
  // 32795.
  EXPECT_TRUE(std::all_of(b.begin() + 32795, b.end(), [](std::uint8_t v) { return v == 0; }));
  // The second Detailed_List lies 27 bytes on, and its entry points there.
  const sacd::Bytes two = build_access_list(access_entries({1, 1, 0}), 10, 0).value();
  EXPECT_EQ(u16(two, 21), 0x8000 + 27);
  // The low byte of the second list's first address: sector 1 * 10 + 1 with a base of 0.
  EXPECT_EQ(two[32795 + 2], 11);

  auto wide = access_entries({0});
  // Offsets of Detailed_Lists start at 0x8000 and have the top bit set, so a margin has to stay
  // below that value to be told apart.
  wide[0].access_margin = 32768;
  auto far = access_entries({1, 0});
  // Added to a base of 1 this passes 32 bits, so the sum must be checked before the 24-bit limit
  // can be.
  far[0].detail_sectors[4] = 0xFFFF'FFFFu;
  struct Case {
    std::vector<sacd::audio::AccessEntry> list;
    std::uint32_t step, base;
    const char* detail;
  };
  // The limits follow from the 65,536 bytes of the list: 6550 entries of five bytes from byte 16
  // end at 32,766, just short of the first Detailed_List. In the 24-bit case the first entry,
  // 0xFFFFF6, still fits, and the second, ten sectors on, gives 16,777,216.
  const Case cases[] = {
      {access_entries({0, 1}), 10, 0, "the last Interval of a Track Area must have Detailed = 0"},
      {access_entries({0}), 25, 0, "Main_Step_Size 25 must be a multiple of 10 in 10..=180"},
      {access_entries({0}), 190, 0, "Main_Step_Size 190 must be a multiple of 10 in 10..=180"},
      {{}, 10, 0, "N_Entries must be >= 1"},
      {std::vector<sacd::audio::AccessEntry>(6551), 10, 0, "N_Entries 6551 exceeds the spec maximum 6550"},
      {wide, 10, 0, "Access_Margin 32768 does not fit the 15-bit field (maximum 32767)"},
      {access_entries({0, 0}), 10, 0xFF'FFF6u, "Entry absolute LSN 16777216 exceeds the Uint24 maximum 16777215"},
      {far, 10, 1, "Sub_Entry LSN rebase overflow (base 1 + 4294967295)"},
      {std::vector<sacd::audio::AccessEntry>(1214, {.detailed = 1}), 10, 0,
       "the last Interval of a Track Area must have Detailed = 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_access_list(c.list, c.step, c.base).error(), BuildError(be::BlockBuild{c.detail, "Access_List"}))
        << c.detail;
  }
  // 1213 lists of 27 bytes from byte 32,768 end at 65,519, and one more would run past the block.
  // A plain entry is added at the end so that the rule about the last interval does not refuse the
  // list first.
  auto many = std::vector<sacd::audio::AccessEntry>(1214, {.detailed = 1});
  many.push_back({});
  EXPECT_EQ(build_access_list(many, 10, 0).error(),
            BuildError(be::BlockBuild{"more than 1213 Detailed_Lists (the maximum)", "Access_List"}));
  // Drops one detailed entry, which leaves exactly 1213, and the list is accepted.
  many.erase(many.begin());
  EXPECT_TRUE(build_access_list(many, 10, 0).has_value());
}

// An area is its first TOC, its audio and a second TOC of the same size, and the next area follows
// at once. Area 1 puts its second TOC at 581 + 100,000 = 100,581, and 37 sectors later area 2
// begins at 100,618.
TEST(AreaPlacement, AreasFollowEachOtherAndTellTheMasterToc) {
  project::Project p = fixture::one_area_project(1, 2, true);
  p.areas.push_back(fixture::one_area_project(1, 6, true).areas[0]);
  fixture::Work w(p, {fixture::encoded_area({0}, 100'000, 2, true), fixture::encoded_area({0}, 50, 6, true)});
  // The master structures are made first; the area step follows, and the Master TOC is then read
  // for the addresses and sizes of both areas.
  ASSERT_TRUE(build_master_structures(w.work).has_value());
  ASSERT_TRUE(build_area_structures(w.work).has_value());
  ASSERT_EQ(w.work.areas.size(), 2u);
  const AreaGeometry& g0 = w.work.areas[0].geometry;
  const AreaGeometry& g1 = w.work.areas[1].geometry;
  EXPECT_EQ((std::vector<std::uint64_t>{g0.toc1_lsn, g0.track_area_lsn, g0.toc2_lsn, g0.track_area_sectors}),
            (std::vector<std::uint64_t>{544, 581, 100'581, 100'000}));
  EXPECT_FALSE(g0.multichannel);
  EXPECT_EQ(g1.toc1_lsn, 100'618u);
  EXPECT_TRUE(g1.multichannel);
  const sacd::MasterToc& m = w.work.master_toc;
  EXPECT_EQ((std::vector<std::uint32_t>{m.area_1_toc_1_start, m.area_1_toc_2_start, m.area_1_toc_size}),
            (std::vector<std::uint32_t>{544, 100'581, 37}));
  EXPECT_EQ((std::vector<std::uint32_t>{m.area_2_toc_1_start, m.area_2_toc_2_start, m.area_2_toc_size}),
            (std::vector<std::uint32_t>{100'618, 100'618 + 37 + 50, 37}));
  // The last audio sector of the second area, one before its second TOC.
  EXPECT_EQ(w.work.areas[1].toc.track_area_end_address, 100'618u + 37 + 49);
}

// Sums are made in 64 bits and checked at each addition, then both TOC addresses must fit 32 bits.
// The sizes are chosen so that each case passes the additions before the one it names.
TEST(AreaPlacement, RefusesWhatTheDiscCannotAddress) {
  EXPECT_EQ(place_area(544, 5, 0, false).error(), BuildError(be::BlockBuild{"encoded area has zero sectors", "audio area"}));
  EXPECT_EQ(place_area(~0ull - 2, 5, 1, false).error(), BuildError(be::FormatLimitExceeded{"audio LSN overflow"}));
  EXPECT_EQ(place_area(544, 5, ~0ull - 100, false).error(), BuildError(be::FormatLimitExceeded{"audio end LSN overflow"}));
  // 549 plus this size is 3 below the 64-bit maximum, so the audio end still fits and only the
  // five sectors of the second TOC overflow.
  EXPECT_EQ(place_area(544, 5, ~0ull - 552, false).error(),
            BuildError(be::FormatLimitExceeded{"next area TOC-1 LSN overflow"}));
  EXPECT_EQ(place_area(0x1'0000'0000ull, 5, 1, false).error(),
            BuildError(be::FormatLimitExceeded{"area toc_1_start overflow"}));
  EXPECT_EQ(place_area(0xFFFF'FF00ull, 5, 0x100, false).error(),
            BuildError(be::FormatLimitExceeded{"area toc_2_start overflow"}));
  // The largest placement that fits: 0xFFFFFF00 + 5 + 0xFA puts the second TOC at 0xFFFFFFFF, and
  // the audio ends one sector before it.
  const AreaPlacement last = place_area(0xFFFF'FF00ull, 5, 0xFA, false).value();
  EXPECT_EQ(last.track_area_end, 0xFFFF'FFFEu);
}

}  // namespace
}  // namespace velnomar::build

// The size measures and checks that validation and the disc build share.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "validate_fixture.h"
#include "velnomar/project/measures.h"

namespace velnomar::project {
namespace {

using namespace fixture;
// The largest input, used to show that sums are caught or capped before they wrap round.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The rows fix the rule piece by piece: a scheme that starts with a letter and may hold plus,
// hyphen and dot but no underscore, then ://, then a host that is not empty. Spaces, tabs and the
// 0x7F byte are refused, while bytes above ASCII pass.
TEST(Measures, WebAddress) {
  const struct {
    const char* text;
    bool address;
  } cases[] = {
      {"x://y", true},       {"x://", false},         {"1x://y", false},      {"x://a b", false},
      {"example.com", false}, {"a+b-c.d://y", true},  {"://y", false},        {"x_y://z", false},
      {"x:///path", false},  {"x://?q", false},        {"x://h\x7F", false},   {"http://\xC3\xA9", true},
      {"x://h/\tp", false},  {"HTTPS://host:8080/a?b#c", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_web_address(c.text), c.address) << c.text;
}

TEST(Measures, TrackOffset) {
  // A zero offset raises nothing, even with 300 tracks.
  EXPECT_TRUE(check_track_offset(0, 1, 0, 300).empty());
  // An offset of 255 is still allowed in itself; the issue comes from the last number, 255 + 256 =
  // 511.
  EXPECT_EQ(check_track_offset(1, 2, 255, 256),
            (std::vector<ProjectIssue>{issue::DisplayTrackNumberTooLarge{1, 256, 511, 255}}));
  EXPECT_EQ(check_track_offset(0, 2, 256, 1), (std::vector<ProjectIssue>{issue::TrackOffsetTooLarge{0, 256}}));
  // With 1 as the second argument, a non-zero offset is an issue of its own. The vectors are
  // compared in order, so the first-disc issue must come before the size issue.
  EXPECT_EQ(check_track_offset(0, 1, 256, 1),
            (std::vector<ProjectIssue>{issue::TrackOffsetOnFirstDisc{0, 256}, issue::TrackOffsetTooLarge{0, 256}}));
  // The last number saturates at the 32-bit maximum, whatever the track count.
  EXPECT_EQ(check_track_offset(0, 2, 5, kMax),
            (std::vector<ProjectIssue>{issue::DisplayTrackNumberTooLarge{0, kMax, 4294967295u, 5}}));
}

TEST(Measures, IndexList) {
  using V = std::vector<std::uint64_t>;
  // The expected sizes follow 524 bytes plus 3n + 1 for each count n, rounded up to sectors of
  // 2048. With nothing to store, the 524 bytes are not charged either.
  EXPECT_EQ(index_list_sectors(V{}), 0u);
  EXPECT_EQ(index_list_sectors(V{0, 0}), 0u);
  EXPECT_EQ(index_list_sectors(V{1}), 1u);        // 528 bytes
  EXPECT_EQ(index_list_sectors(V{508}), 2u);      // 524 + 1525 = 2049
  EXPECT_EQ(index_list_sectors(V{507}), 1u);      // 2046
  // Each count of 254 takes 763 bytes, so 524 + 26 * 763 = 20362, just under ten sectors of 2048.
  EXPECT_EQ(index_list_sectors(V(26, 254)), 10u); // 20362
  EXPECT_EQ(index_list_sectors(V(27, 254)), 11u); // 21125
  // kMax is divisible by 3, so tripling this count still fits and it is the next byte that
  // overflows.
  EXPECT_EQ(index_list_sectors(V{kMax / 3}), std::nullopt);
  // Each count fits alone; only their sum overflows.
  EXPECT_EQ(index_list_sectors(V{kMax / 4, kMax / 4}), std::nullopt);
}

TEST(Measures, WebLinkList) {
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(weblink_list_sectors(V{0, 0}), 0u);
  // The lengths add up to 1524 and the other 524 bytes are overhead, so one more byte opens a
  // second sector.
  EXPECT_EQ(weblink_list_sectors(V{1000, 0, 524}), 1u);  // 2048 bytes
  EXPECT_EQ(weblink_list_sectors(V{1000, 0, 525}), 2u);
  // Only 500 bytes are left below kMax, fewer than the overhead needs.
  EXPECT_EQ(weblink_list_sectors(V{kMax - 500}), std::nullopt);
}

TEST(Measures, TextFieldAndItemBytes) {
  EXPECT_EQ(text_field_bytes(set(CharsetKind::Iso646), "a"), 2u);
  EXPECT_EQ(text_field_bytes(set(CharsetKind::Iso8859_1), "\xC3\xA9"), 2u);
  EXPECT_EQ(text_field_bytes(set(CharsetKind::RisShiftJis), "a"), 4u);  // full-width, two-byte terminator
  EXPECT_EQ(text_field_bytes(set(CharsetKind::Iso646), "\xC3\xA9\xC3\xA9"), 1u);  // does not encode
  // Text that does not encode is measured as empty, leaving just the terminator: two bytes here,
  // one for Iso646.
  EXPECT_EQ(text_field_bytes(set(CharsetKind::Big5), "\xF0\x9F\x8E\xB5"), 2u);
  EXPECT_EQ(text_field_bytes(CharacterSet::reserved(9), "abc"), 1u);
  EXPECT_EQ(track_text_item_bytes(set(CharsetKind::Iso646), "a"), 4u);
  EXPECT_EQ(track_text_item_bytes(set(CharsetKind::Iso646), "ab"), 8u);  // 3 + 2 -> 8
  // Adding the two extra bytes to kMax would wrap, so the result stays at the largest multiple of
  // 4.
  EXPECT_EQ(track_text_item_bytes_of(kMax), kMax & ~std::uint64_t{3});
}

TEST(Measures, TrackTextSectors) {
  Area area = stereo_area(2);
  const std::vector<TextChannel> channels{channel("en", set(CharsetKind::Iso646)),
                                          channel("ja", set(CharsetKind::RisShiftJis))};
  EXPECT_EQ(track_text_sectors(channels, area.track_text), 0u);
  track_text(area, 0).tracks[0].title = "a";  // item 4, track 8
  // Two header sectors and one for the 8 bytes of track text.
  EXPECT_EQ(track_text_sectors(channels, area.track_text), 3u);
  // 2048 bytes of tracks still fit one sector after the two header sectors; 2049 need two.
  track_text(area, 1).tracks[1].title = std::string(1018, 'a');  // 2036 + 2 + 2 -> item 2040, track 2044
  track_text(area, 1).tracks[0].title = "";
  EXPECT_EQ(track_text_sectors(channels, area.track_text), 4u);  // 8 + 2044 = 2052
  // 2032 bytes of full-width letters plus 2 and 2 give the item, and 4 more the track; with the 8
  // bytes of the first channel the total is exactly 2048.
  area.track_text[1].tracks[1].title = std::string(1016, 'a');    // item 2036, track 2040: 2048
  EXPECT_EQ(track_text_sectors(channels, area.track_text), 3u);
  // Entries past the channels are not counted.
  track_text(area, 2).tracks[0].title = std::string(5000, 'a');
  EXPECT_EQ(track_text_sectors(channels, area.track_text), 3u);
}

TEST(Measures, AreaTocFits) {
  // The result is a total and not a verdict: 5 fixed, plus 32 for one unit of the second argument.
  // A total that is too big still comes back as a number.
  EXPECT_EQ(area_toc_fits(0, 1, 0, 0), 37u);
  EXPECT_EQ(area_toc_fits(0, 0, 0, 0), 5u);
  EXPECT_EQ(area_toc_fits(32, 1, 10, 1), 80u);  // the first total that does not fit
  // 5 + (kMax - 5) is exactly kMax, so the final 1 overflows.
  EXPECT_EQ(area_toc_fits(kMax - 5, 0, 0, 1), std::nullopt);
  EXPECT_EQ(area_toc_fits(0, kMax / 16, 0, 0), std::nullopt);
}

TEST(Measures, GenreListHole) {
  using G = std::vector<Genre>;
  // A hole is an empty slot with a filled one after it; empty slots at the end do not count.
  EXPECT_EQ(genre_list_hole(G{{1, 5}, {0, 0}, {1, 7}}), 2u);
  EXPECT_EQ(genre_list_hole(G{{0, 0}, {0, 0}}), std::nullopt);
  EXPECT_EQ(genre_list_hole(G{{1, 5}, {0, 0}}), std::nullopt);
  EXPECT_EQ(genre_list_hole(G{{0, 0}, {0, 3}}), 1u);  // index alone fills a slot
}

TEST(Measures, HasText) {
  Project p = valid_project(2);
  Area& area = p.areas[0];
  EXPECT_TRUE(master_has_text(p.master_text, 0));
  EXPECT_FALSE(master_has_text(p.master_text, 1));
  EXPECT_FALSE(area_has_text(area, 0));
  // One field in one track is enough, and it counts only for its own channel, so index 0 stays
  // without text.
  track_text(area, 1).tracks[1].copyright_phonetic = "x";
  EXPECT_FALSE(area_has_text(area, 0));
  EXPECT_TRUE(area_has_text(area, 1));
  area.area_text = {AreaTextLocale(), AreaTextLocale(), area_text_with(&AreaTextLocale::copyright, "c")};
  EXPECT_TRUE(area_has_text(area, 2));
  // An index past the end of the area texts answers false.
  EXPECT_FALSE(area_has_text(area, 3));
}

TEST(ChannelOrder, WalkAndBlockTexts) {
  Project p = valid_project();
  // Channel and master text are added in pairs so that their indices stay matched.
  for (int i = 0; i < 9; ++i) {
    p.text_channels.push_back(channel("de", set(CharsetKind::Iso646)));
    p.master_text.push_back(master_titled("x"));
  }
  Area& area = p.areas[0];
  track_text(area, 3).tracks[0].title = "t";
  track_text(area, 1).tracks[0].title = "t";

  // Without a list the channels come out in ascending order, although 3 was filled before 1.
  EXPECT_EQ(check_area_channel_order(area, 10), (std::vector<std::uint64_t>{1, 3}));
  area.text_channel_order = {{3, 1}};
  EXPECT_EQ(check_area_channel_order(area, 10), (std::vector<std::uint64_t>{3, 1}));

  const struct {
    std::vector<std::uint64_t> list;
    const char* text;
  } refusals[] = {
      {{3, 10}, "Area TOC: the text channel order names language 10, which the project does not have"},
      {{3, 3}, "Area TOC: the text channel order names language 3 twice"},
      {{3, 2}, "Area TOC: the text channel order declares language 2, which carries no text here"},
      {{3}, "Area TOC: language 1 carries text here but is missing from the text channel order"},
  };
  // The first three lists also leave out language 1, yet another refusal is expected, so the
  // listed entries are checked before the omitted ones.
  for (const auto& r : refusals) {
    area.text_channel_order = r.list;
    const auto order = check_area_channel_order(area, 10);
    ASSERT_FALSE(order.has_value());
    EXPECT_EQ(order.error().text(), r.text);
  }
  // Ten channels with text and no list: more than eight.
  const auto master = check_master_channel_order(p, 10);
  ASSERT_FALSE(master.has_value());
  EXPECT_EQ(master.error(), ChannelOrderError(channel_order::TooManyChannels{ChannelOrderPlace::MasterToc, 10}));
  EXPECT_EQ(master.error().text(), "too many text channels: 10 - the format allows 8");
  // Nine entries are already over the limit of eight, but the omitted language 9 is reported
  // first.
  p.master_channel_order = {{0, 1, 2, 3, 4, 5, 6, 7, 8}};
  const auto omitted = check_master_channel_order(p, 10);
  ASSERT_FALSE(omitted.has_value());
  EXPECT_EQ(omitted.error().text(), "Master TOC: language 9 carries text here but is missing from the text channel order");
}

}  // namespace
}  // namespace velnomar::project

// The per-track list descriptions.
#include <gtest/gtest.h>

#include "describe_test_support.h"
#include "sacd/disc_doc/sacd_structures.h"

namespace sacd::disc_doc {
namespace {

using namespace testing;

std::vector<const FieldRow*> reserved_rows(const FieldBlock& b) { return rows_named(b, "Reserved"); }

TEST(DescribeTrackLists, TrackList1WithNoneAndAllTracks) {
  // The sector holds two arrays of 255 four-byte entries: start addresses from 8 to 1027 and
  // lengths from 1028 to 2047. The two writes fill the first entry of each, 0x0220 = 544 and 75.
  Bytes s = block_of("SACDTRL1");
  put_bytes(s, 8, {0, 0, 2, 0x20});
  put_bytes(s, 1028, {0, 0, 0, 75});
  const auto none = describe_track_list_1(s, 0);
  ASSERT_TRUE(none) << none.error().text();
  // With no tracks both arrays turn into Reserved rows in full, 255 * 4 = 1020 bytes each, even
  // though their first entries hold values. The track count decides what is a field, not the
  // contents.
  const auto reserved = reserved_rows(*none);
  ASSERT_EQ(reserved.size(), 2u);
  EXPECT_EQ(reserved[0]->offset, 8u);
  EXPECT_EQ(reserved[0]->length, 1020u);
  EXPECT_EQ(reserved[1]->offset, 1028u);
  EXPECT_EQ(reserved[1]->length, 1020u);

  const auto all = describe_track_list_1(s, 255);
  ASSERT_TRUE(all);
  EXPECT_TRUE(reserved_rows(*all).empty());
  EXPECT_EQ(count_prefixed(*all, "Track_Start_Address["), 255u);
  EXPECT_EQ(row(*all, "Track_Start_Address[1]").value, "544");
  EXPECT_EQ(row(*all, "Track_Start_Address[1]").type_text, "Uint32 (LSN)");
  EXPECT_EQ(row(*all, "Track_Length[1]").value, "75");
  // The last entry starts at 1028 + 1016 = 2044 and ends with the sector, so a full list leaves no
  // Reserved row.
  EXPECT_EQ(row(*all, "Track_Length[255]").offset, 1028u + 4u * 254u);
  EXPECT_TRUE(tiles(*all, 2048));

  const auto refused = describe_track_list_1(s, 256);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "track_count 256 exceeds SACD maximum 255");
}

TEST(DescribeTrackLists, TrackList2TimeCodesAndFlagBits) {
  Bytes s = block_of("SACDTRL2");
  // An entry is three time code bytes and one byte of flags. Three bytes of 0xFF mark a time code
  // that is not valid and must not be printed as a time, while the mode byte 0x40 beside them is
  // still described.
  put_bytes(s, 8, {0xFF, 0xFF, 0xFF, 0x40});
  put_bytes(s, 12, {0x02, 0x05, 0x10, 0x00});
  put_bytes(s, 1028, {0, 1, 2, 0x88});
  const auto d = describe_track_list_2(s, 2);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(row(*d, "Track_Start_Time_Code[1]").value, "$FF:$FF:$FF (no valid Time_Code)");
  // The bytes are plain binary, not BCD: 0x10 prints as 16.
  EXPECT_EQ(row(*d, "Track_Start_Time_Code[2]").value, "2:05:16");
  const FieldRow& mode = row(*d, "Track_Mode[1]");
  EXPECT_EQ(mode.value, "0x40");
  // 0x40 is 010 00000, so the top three bits give 2.
  EXPECT_EQ(mode.bits, (std::vector<BitField>{{"Extra_Use", "§3.2.3.3.1", 2, 7, 5}, {"Reserved", "§3.2.3.3", 0, 4, 0}}));
  const FieldRow& flags = row(*d, "Track_Flags[1]");
  EXPECT_EQ(flags.value, "0x88");
  ASSERT_EQ(flags.bits.size(), 6u);
  // 0x88 sets bits 7 and 3, which are the first and the fifth entry of the bit list.
  EXPECT_EQ(flags.bits[0], (BitField{"ILP", "§3.2.3.5.1", 1, 7, 7}));
  EXPECT_EQ(flags.bits[4], (BitField{"TMF1", "§3.2.3.5.2", 1, 3, 3}));
  EXPECT_EQ(row(*d, "Track_Time_Length[1]").value, "0:01:02");
  // These are the unused ends of the two arrays, 16 to 1027 and 1036 to 2047. The Reserved bits
  // inside Track_Mode belong to that row's bit list and are not rows.
  EXPECT_EQ(reserved_rows(*d).size(), 2u);
  EXPECT_TRUE(tiles(*d, 2048));

  const auto all = describe_track_list_2(s, 255);
  ASSERT_TRUE(all);
  EXPECT_TRUE(reserved_rows(*all).empty());
  EXPECT_TRUE(tiles(*all, 2048));
}

TEST(DescribeTrackLists, IsrcAndGenreListOfTenTracks) {
  Bytes b = block_of("SACD_IGL", 2);
  // One code is 12 characters, split 2 + 3 + 2 + 5 into country, owner, year and designation. That
  // makes four rows a track, 40 for ten tracks.
  put_text(b, 8, "USABC2400001");
  put_bytes(b, 3072, {1, 0, 0, 8});
  const auto d = describe_isrc_genre_list(b, 10);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(count_prefixed(*d, "Country_Code[") + count_prefixed(*d, "Owner_Code[") +
                count_prefixed(*d, "Recording_Year[") + count_prefixed(*d, "Designation_Code["),
            40u);
  EXPECT_EQ(row(*d, "Country_Code[1]").value, "\"US\"");
  EXPECT_EQ(row(*d, "Owner_Code[1]").value, "\"ABC\"");
  EXPECT_EQ(row(*d, "Recording_Year[1]").value, "\"24\"");
  EXPECT_EQ(row(*d, "Designation_Code[1]").value, "\"00001\"");
  EXPECT_EQ(row(*d, "Genre_Index[1]").value, "8");
  EXPECT_EQ(count_prefixed(*d, "Genre_Table[") + count_prefixed(*d, "Genre_Index["), 20u);

  // Each Genre_Code has a Reserved byte as well, under a different section, so the filter on the
  // section leaves just the unused ends of the two lists. The codes end at 8 + 10 * 12 = 128,
  // which leaves 2944 bytes up to 3072. The genres end at 3072 + 10 * 4 = 3112, which leaves 984
  // up to 4096.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> list_rests;
  for (const FieldRow* r : reserved_rows(*d))
    if (r->section == "§3.2.4") list_rests.emplace_back(r->offset, r->length);
  EXPECT_EQ(list_rests, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{128, 2944}, {3112, 984}}));
  EXPECT_EQ(reserved_rows(*d).size(), 12u);  // the two rests and one reserved byte per Genre_Code
  EXPECT_TRUE(tiles(*d, 4096));

  // The genre half begins in the second sector at 3072, so a single sector is refused even with
  // the right signature.
  const auto one_sector = describe_isrc_genre_list(block_of("SACD_IGL"), 1);
  ASSERT_FALSE(one_sector);
  EXPECT_EQ(one_sector.error().text(), "ISRC_and_Genre_List block is not two sectors");
}

// Writes the pointer table from byte 8, two bytes a track. The entries the pointers lead to are
// left zero, and a test that needs one writes it afterwards.
Bytes index_list(std::initializer_list<std::uint16_t> pointers) {
  Bytes b = block_of("SACD_Ind");
  std::size_t at = 8;
  for (std::uint16_t p : pointers) put_u16(b, at, p), at += 2;
  return b;
}

TEST(DescribeIndexList, RowsOfStoredIndexes) {
  // A pointer of 0 means that the track stores no indexes, so three such pointers give three
  // pointer rows and nothing else. They end at 8 + 3 * 2 = 14. The Reserved space is split at 524,
  // where the first entry would have to start.
  const auto zero = describe_index_list(index_list({0, 0, 0}), 3);
  ASSERT_TRUE(zero) << zero.error().text();
  EXPECT_EQ(count_prefixed(*zero, "Index_Ptr["), 3u);
  const auto reserved = reserved_rows(*zero);
  ASSERT_EQ(reserved.size(), 2u);
  EXPECT_EQ(reserved[0]->offset, 14u);
  EXPECT_EQ(reserved[0]->length, 510u);
  EXPECT_EQ(reserved[1]->offset, 524u);
  EXPECT_EQ(reserved[1]->length, 2048u - 524u);

  Bytes b = index_list({0, 524});
  // An entry is a count followed by that many three-byte time codes: 2, then 0:01:00 and 0:02:00.
  // It takes 1 + 2 * 3 = 7 bytes, so the rest starts at 531. The rows of stored indexes are
  // numbered from 2, which makes the last one [2][3].
  put_bytes(b, 524, {2, 0, 1, 0, 0, 2, 0});
  const auto two = describe_index_list(b, 2);
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(row(*two, "N_Stored_Indexes[2]").value, "2");
  EXPECT_EQ(row(*two, "Index_Start_TC[2][2]").value, "0:01:00");
  EXPECT_EQ(row(*two, "Index_Start_TC[2][3]").value, "0:02:00");
  EXPECT_TRUE(rows_named(*two, "Index_Start_TC[2][4]").empty());
  EXPECT_EQ(reserved_rows(*two).back()->offset, 531u);
  EXPECT_TRUE(tiles(*two, 2048));
}

TEST(DescribeIndexList, Refusals) {
  // The pointer is right but the count byte behind it is 0. An entry without indexes must be
  // written as pointer 0 instead.
  Bytes count_zero = index_list({524});
  Bytes count_255 = index_list({524});
  count_255[524] = 255;
  // The first track gets a valid entry at 524 so that the second one is reached. Its count of 1
  // sits in the last byte, and its time code would begin at 2048.
  Bytes past_end = index_list({524, 2047});
  past_end[524] = 1;
  past_end[2047] = 1;
  // Here the pointer itself lies beyond the 2048 bytes, so not even the count can be read, which
  // has a message of its own.
  Bytes pointer_out = index_list({524, 4000});
  pointer_out[524] = 1;
  struct Case {
    Bytes block;
    std::size_t tracks;
    const char* text;
  };
  // In the case {0, 600, 524} the first non-zero pointer is taken in track order and not by value:
  // 600 is refused although 524 comes later. The counts 0 and 255 lie just outside the range 1 to
  // 254.
  const Case cases[] = {
      {block_of("SACD_WLL"), 1, "missing SACD_Ind magic"},
      {index_list({}), 256, "Index_List track_count 256 exceeds maximum 255"},
      {index_list({600}), 1, "Index_List: first non-zero Index_Ptr is 600, must be 524"},
      {index_list({0, 600, 524}), 3, "Index_List: first non-zero Index_Ptr is 600, must be 524"},
      {pointer_out, 2, "Index_List: N_Stored_Indexes past end"},
      {count_zero, 1, "Index_List: N_Stored_Indexes 0 outside 1..=254"},
      {count_255, 1, "Index_List: N_Stored_Indexes 255 outside 1..=254"},
      {past_end, 2, "Index_List: Index_Start_TC past end"},
  };
  for (const Case& c : cases) {
    const auto d = describe_index_list(c.block, c.tracks);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error().text(), c.text);
  }
  // Only the signature fits in eight bytes. The first pointer would need bytes 8 and 9, so the
  // table is too short for even one track.
  Bytes tiny(8, 0);
  put_text(tiny, 0, "SACD_Ind");
  const auto short_table = describe_index_list(tiny, 1);
  ASSERT_FALSE(short_table);
  EXPECT_EQ(short_table.error().text(), "Index_List: short pointer table");
}

TEST(DescribeWebLinkList, LinksEndAtTheirZeroOrAfter128Bytes) {
  Bytes b = block_of("SACD_WLL");
  put_u16(b, 8, 524);
  put_u16(b, 10, 560);
  put_u16(b, 12, 2048);  // outside the block: no link row
  put_text(b, 524, "https://example.com/1");
  // 200 characters without a zero within reach: the row stops after 128 bytes at 560 + 128 = 688.
  // The remaining letters fall into the Reserved row that starts there.
  put_text(b, 560, std::string(200, 'x'));
  const auto d = describe_track_weblink_list(b, 3);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(row(*d, "Track_WebLink[1]").value, "\"https://example.com/1\"");
  // 21 characters and the zero byte. A link cut off at 128 has no terminator to count.
  EXPECT_EQ(row(*d, "Track_WebLink[1]").length, 22u);
  EXPECT_EQ(row(*d, "Track_WebLink[2]").length, 128u);
  EXPECT_TRUE(rows_named(*d, "Track_WebLink[3]").empty());
  EXPECT_EQ(reserved_rows(*d).back()->offset, 688u);
  EXPECT_TRUE(tiles(*d, 2048));

  const auto refused = describe_track_weblink_list(block_of("SACD_Ind"), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "missing SACD_WLL magic");
}

TEST(DescribeSetOfPlayLists, PlayListsPointersAndNames) {
  Bytes many = block_of("SACDPLAY", 5);
  // The count byte says 20, but no more than 16 PlayList rows may come out, and those rows must
  // still cover the five sectors exactly.
  many[8] = 20;
  const auto capped = describe_set_of_playlists(many, 0);
  ASSERT_TRUE(capped) << capped.error().text();
  EXPECT_EQ(count_prefixed(*capped, "PlayList["), 16u);
  EXPECT_TRUE(tiles(*capped, 5 * 2048));

  Bytes b = block_of("SACDPLAY", 5);
  // The pointers are grouped by text channel, with one for each play list in a group. With 3 lists
  // and 2 channels, [1][1] to [1][3] are at 16, 18 and 20, and [2][1] to [2][3] at 22, 24 and 26.
  b[8] = 3;
  put_u16(b, 16, 300);   // [1][1]
  put_u16(b, 18, 271);   // below the names: no row
  put_u16(b, 20, 2048);  // past the first sector: no row
  put_u16(b, 22, 2040);  // [2][1]: no zero before the sector's end
  put_text(b, 300, "Side A");
  put_text(b, 2040, "ABCDEFGH");
  const auto d = describe_set_of_playlists(b, 2);
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(count_prefixed(*d, "PlayList_Name_Ptr["), 6u);
  EXPECT_EQ(row(*d, "PlayList_Name_Ptr[2][3]").offset, 26u);
  EXPECT_EQ(row(*d, "PlayList_Name[1][1]").value, "\"Side A\"");
  // The name stops at the end of the first sector, 2048 - 2040 = 8 bytes, although the block goes
  // on for four more.
  EXPECT_EQ(row(*d, "PlayList_Name[2][1]").length, 8u);
  EXPECT_EQ(count_prefixed(*d, "PlayList_Name["), 2u);
  const auto reserved = reserved_rows(*d);
  // The six pointers end at 16 + 12 = 28 and the names begin at 272, which leaves 244 bytes. This
  // is why a pointer of 271 gives no name row.
  EXPECT_EQ(reserved[1]->offset, 28u);
  EXPECT_EQ(reserved[1]->length, 244u);
  EXPECT_EQ(count_prefixed(*d, "PlayList["), 3u);
  EXPECT_TRUE(tiles(*d, 5 * 2048));

  // A block of one sector is not refused; it simply gives no PlayList rows.
  const auto one_sector = describe_set_of_playlists(block_of("SACDPLAY"), 1);
  ASSERT_TRUE(one_sector);
  EXPECT_EQ(count_prefixed(*one_sector, "PlayList["), 0u);

  const auto refused = describe_set_of_playlists(block_of("SACDPLAX"), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "missing SACDPLAY magic");
}

TEST(DescribeTrackList3, TrackEntriesFollowTheTextChannels) {
  Bytes b = block_of("SACDTRL3", 8);
  b[8] = 0xA0;
  // The number at 8192, the start of the fifth sector, gives two SD_Slide_Address rows. What
  // follows them is Reserved from 8204.
  put_u16(b, 8192, 2);
  // Byte 7 of the first track entry is its Track_Pic_Presence. 0x81 sets the top and the lowest
  // bit, and the lowest is the Resol bit checked below.
  b[16 + 7] = 0x81;
  for (const std::size_t channels : {3u, 8u}) {
    const auto d = describe_track_list_3(b, 2, channels);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(count_prefixed(*d, "Track_Txt_Sub_Presence["), 2 * channels);
    std::size_t entry_rests = 0;
    for (const FieldRow* r : reserved_rows(*d))
      if (r->offset < 48 && r->offset >= 16) {
        EXPECT_EQ(r->length, 8 - channels);
        ++entry_rests;
      }
    EXPECT_EQ(entry_rests, channels < 8 ? 2u : 0u);
    EXPECT_TRUE(tiles(*d, 16384));
  }
  const auto d = describe_track_list_3(b, 2, 3);
  ASSERT_TRUE(d);
  EXPECT_EQ(row(*d, "Area_Flags_2").value, "0xA0");
  EXPECT_EQ(row(*d, "Area_Flags_2").bits[0], (BitField{"Pic_Pr", "§3.2.9.2.1.1", 1, 7, 7}));
  EXPECT_EQ(row(*d, "Track_Pic_Presence[1]").bits.back(), (BitField{"Resol", "§3.2.9.2.3.5", 1, 0, 0}));
  EXPECT_EQ(count_prefixed(*d, "SD_Slide_Address["), 2u);
  EXPECT_EQ(reserved_rows(*d).back()->offset, 8204u);

  struct Case {
    Bytes block;
    const char* text;
  };
  // One block has the right signature and seven sectors, the other eight sectors and the wrong
  // signature, so each message has a single cause.
  for (const Case& c : {Case{block_of("SACDTRL3", 7), "Track_List_3 block is not 8 sectors (§3.2.9)"},
                        Case{block_of("SACDTRL1", 8), "missing SACDTRL3 magic"}}) {
    const auto refused = describe_track_list_3(c.block, 1, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), c.text);
  }
}

}  // namespace
}  // namespace sacd::disc_doc

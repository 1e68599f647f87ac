/*
 * Tests how an LSN becomes a described block: which structure is recognised, how many sectors are
 * read, which track count, text channels and Frame_Format are handed over, and how failures are
 * worded. A Fixture holds the sector bytes and, separately, the typed regions that say what lies
 * where; the two must agree on positions. The helper at() builds a source, a RegionIndex and a
 * context from them and asks for one LSN. Recorder supplies describers that log their arguments,
 * so the tests check the dispatch itself and not the parsing. The last tests query the region
 * index directly.
 */
#include "sacd/disc_doc/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_toc.h"

namespace sacd::disc_doc {
namespace {

constexpr std::size_t kDispatchSector = 2048;

// The source offset can be 0 for all regions, because their place on the disc comes from their
// order: the lengths of the regions before them add up to the start LSN.
Region span(std::uint64_t sectors, SpanKind kind) { return region::SourceSpan{0, sectors * kDispatchSector, kind}; }

Bytes signed_sector(std::string_view signature) {
  Bytes s(kDispatchSector, 0);
  std::memcpy(s.data(), signature.data(), signature.size());
  return s;
}

// A hand-made disc: its regions and the bytes they stand for.
struct Fixture {
  Bytes bytes;
  TypedDisc disc;
  explicit Fixture(std::size_t sectors) : bytes(sectors * kDispatchSector, 0) {}
  // Copies exactly 8 bytes, so the signature must have at least that many characters, and the LSN
  // must lie inside the fixture.
  void put(std::uint64_t lsn, std::string_view signature) { std::memcpy(bytes.data() + lsn * kDispatchSector, signature.data(), 8); }
  void fill(std::uint64_t lsn, std::uint8_t value) { std::memset(bytes.data() + lsn * kDispatchSector, value, kDispatchSector); }
};

// Every slot answers with an empty block and notes what it was handed.
struct Recorder {
  std::vector<std::string> calls;
  // The describers keep a pointer to this Recorder through note, so it must stay alive and in
  // place for as long as the table is used. Slots not filled here stay empty, and the dispatch
  // handles them without a call.
  DescriberTable table() {
    DescriberTable t;
    auto note = [this](std::string s) { calls.push_back(std::move(s)); };
    t.sacd.master_text = [note](ByteView, std::uint8_t count, std::uint8_t index, std::optional<CharacterSet> cs) {
      note("master_text count " + std::to_string(count) + " index " + std::to_string(index) + " charset " +
           (cs ? std::string(cs->variant_name()) : "none"));
      return FieldBlock{};
    };
    t.sacd.track_text = [note](ByteView block, std::uint8_t channels, std::uint8_t tracks,
                               std::span<const CharacterSet> sets) {
      std::string s = "track_text " + std::to_string(block.size() / kDispatchSector) + " sectors, " +
                      std::to_string(channels) + " channels, " + std::to_string(tracks) + " tracks:";
      for (const CharacterSet& c : sets) s += " " + std::string(c.variant_name());
      note(s);
      return FieldBlock{};
    };
    t.sacd.index_list = [note](ByteView block, std::uint8_t) {
      note("index_list " + std::to_string(block.size() / kDispatchSector));
      return FieldBlock{};
    };
    t.sacd.track_list_1 = [note](ByteView, std::uint8_t tracks) {
      note("track_list_1 " + std::to_string(tracks));
      // Refuses regardless of the input, so that ContextsAndTitles can check how the dispatch
      // wraps a parser's text into its own line.
      return DescribeResult(std::unexpected(ImageReadError::malformed("missing SACDTRL1 magic")));
    };
    t.sacd.audio_sector = [note](ByteView sector, std::uint8_t frame_format) {
      note("audio " + std::to_string(frame_format));
      // The first byte chooses the outcome: a sector filled with 0xEE is refused, any other gets
      // an empty block. area_fixture() fills LSN 548 this way.
      if (sector[0] == 0xEE) return DescribeResult(std::unexpected(ImageReadError::malformed("audio sector: bad")));
      return DescribeResult(FieldBlock{});
    };
    return t;
  }
};

AreaToc typed_area_toc(std::uint8_t tracks, std::uint8_t frame_format, std::vector<std::uint8_t> charset_codes) {
  // Parses a sector that holds only the signature, then sets the few fields the dispatch reads.
  // Taking the value without a check relies on the parser accepting such a bare sector.
  AreaToc toc = *AreaToc::parse(signed_sector("TWOCHTOC"));
  toc.track_count = tracks;
  toc.area_flags = frame_format;
  // The first byte is the number of channels. The loop below writes at most eight character set
  // codes, each at the offset the library gives for its channel.
  toc.text_channels[0] = static_cast<std::uint8_t>(charset_codes.size());
  for (std::size_t c = 0; c < charset_codes.size() && c < 8; ++c)
    toc.text_channels[text_channel_charset_offset(c)] = charset_codes[c];
  return toc;
}

std::expected<DescribedBlock, std::string> at(const Fixture& f, const DescriberTable& table, std::uint64_t lsn,
                                              std::uint8_t mt_index = 0,
                                              ReportLanguage language = ReportLanguage::English) {
  const MemorySectorSource source(f.bytes);
  const RegionIndex regions(f.disc);
  const DispatchContext context{source, regions, report_texts(language), table};
  return describe_blocks(context, lsn, mt_index);
}

TEST(DescribeBlocks, ErrorLines) {
  Fixture f(40);
  // One unlisted region covers the whole disc, so nothing but a signature can identify a sector.
  // LSN 3 holds other bytes and LSN 4 zeros; both end in the same "no signature" line.
  f.disc.master_regions = {span(40, SpanKind::Unlisted)};
  f.fill(3, 0x41);
  f.put(20, "SACD_ACC");  // 20 sectors before the end of the file
  const DescriberTable table;
  struct Case {
    std::uint64_t lsn;
    ReportLanguage language;
    std::string line;
  };
  const std::string structures =
      "(Master_TOC_0, Master_Text, Manuf_Info, Area_TOC_0, Track_List_1, Track_List_2, ISRC_and_Genre_List, "
      "Track_Text, Index_List, Track_WebLink_List, Access_List, Track_List_3, Set_Of_PlayLists)";
  // LSN 40 is the first sector past the end. LSN 2^53 would start at byte 2^53 * 2048 = 2^64,
  // which no longer fits in 64 bits, and is reported as out of range instead of as a short read.
  // The Access_List at 20 would need sectors 20 to 51 of a 40-sector disc. The text in brackets
  // stays English in the Russian lines.
  const Case cases[] = {
      {40, ReportLanguage::English, "LSN 40: cannot be read (failed to fill whole buffer)"},
      {40, ReportLanguage::Russian, "LSN 40: не читается (failed to fill whole buffer)"},
      {std::uint64_t(1) << 53, ReportLanguage::English, "LSN 9007199254740992: cannot be read (out of range)"},
      {3, ReportLanguage::English, "LSN 3: no signature this map can parse " + structures},
      {4, ReportLanguage::Russian, "LSN 4: подписи, которую карта умеет разбирать, здесь нет " + structures},
      {20, ReportLanguage::English,
       "LSN 20: Access_List needs 32 sectors, the rest unreadable (failed to fill whole buffer)"},
      {20, ReportLanguage::Russian,
       "LSN 20: для Access_List нужно 32 секторов, остальные не читаются (failed to fill whole buffer)"},
  };
  for (const Case& c : cases) {
    const auto r = at(f, table, c.lsn, 0, c.language);
    ASSERT_FALSE(r.has_value()) << c.lsn;
    EXPECT_EQ(r.error(), c.line);
  }
}

TEST(DescribeBlocks, SectorsReadFollowTheRegions) {
  // A Track_Text where no region starts reads 3 sectors; one whose region
  // spans 40 reads 32; an Index_List region of 0 sectors reads 1.
  Fixture f(120);
  // The regions start at 0, 10, 50 and 50. The empty one shares its start with the 70-sector
  // region after it, and the Index_List at 50 must follow the empty one and still read one sector.
  f.disc.master_regions = {span(10, SpanKind::Unlisted), span(40, SpanKind::TrackTextBlock),
                           span(0, SpanKind::ListedAreaData), span(70, SpanKind::Unlisted)};
  f.put(5, "SACDTTxt");
  f.put(10, "SACDTTxt");
  f.put(50, "SACD_Ind");
  Recorder rec;
  const DescriberTable table = rec.table();
  const auto five = at(f, table, 5);
  ASSERT_TRUE(five.has_value());
  EXPECT_EQ(five->title, "Track_Text (3 sectors), 0 channel(s), 0 track(s)");
  EXPECT_EQ(five->sectors, 3u);
  const auto ten = at(f, table, 10);
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(ten->sectors, 32u);
  const auto fifty = at(f, table, 50);
  ASSERT_TRUE(fifty.has_value());
  EXPECT_EQ(fifty->title, "Index_List (1 sectors), 0 track(s)");
  // The sizes logged by the describers confirm that the block handed over has the length stated in
  // the title and in sectors. The track and channel counts are 0 because this disc has no areas.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"track_text 3 sectors, 0 channels, 0 tracks:",
                                                 "track_text 32 sectors, 0 channels, 0 tracks:", "index_list 1"}));
}

// Master TOC at 510 with one text channel; an area: its TOC, a Track_List_1,
// its audio (Frame_Format 2) and a padding sector after it.
Fixture area_fixture() {
  // The regions add up to the LSNs used below: 510 sectors, the Master TOC at 510, 33 more up to
  // 543, the Area TOC at 544, Track_List_1 at 545, audio from 546 to 555 and four sectors from 556
  // to 559. Changing one length moves everything after it away from the signatures written at
  // fixed LSNs.
  Fixture f(560);
  MasterToc master = *MasterToc::parse(signed_sector("SACDMTOC"));
  master.text_channels[0] = 1;
  master.text_channels[text_channel_charset_offset(0)] = 2;
  f.disc.master_regions = {span(510, SpanKind::FileSystemArea), region::MasterToc{master},
                           span(33, SpanKind::Unlisted)};
  DiscArea area;
  // Seven tracks, Frame_Format 2 and three text channels. Code 9 is handed on as Iso8859_1, as the
  // recorded calls show, so an unknown code does not shift the sets of the channels after it.
  area.toc_1_block = {region::AreaToc{typed_area_toc(7, 2, {1, 9, 3})}, span(1, SpanKind::TrackList1)};
  area.audio = region::SourceSpan{0, 10 * kDispatchSector, SpanKind::TrackArea};
  area.toc_2_block = {span(4, SpanKind::Unlisted)};
  f.disc.areas.push_back(area);
  f.put(510, "SACDMTOC");
  f.put(511, "SACDText");
  f.put(544, "TWOCHTOC");
  f.put(545, "SACDTRL1");
  // This LSN is also inside the audio. The signature wins over the position, so the sector is
  // described as Track_Text and not as audio.
  f.put(547, "SACDTTxt");  // no region starts here
  f.fill(548, 0xEE);
  return f;
}

TEST(DescribeBlocks, ContextsAndTitles) {
  const Fixture f = area_fixture();
  Recorder rec;
  const DescriberTable table = rec.table();

  // Indexes count from 0, so 1 is beyond the only channel. The sector is still described, but
  // without a character set; index 0 below gets the set of the Master TOC.
  const auto text = at(f, table, 511, 1);  // channel 1 of a one-channel disc
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->title, "Master_Text[1] of 1 text channel(s)");
  const auto text0 = at(f, table, 511, 0);
  ASSERT_TRUE(text0.has_value());

  const auto list = at(f, table, 545);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "LSN 545: Track_List_1 did not parse (missing SACDTRL1 magic)");

  // Recorder has no describer for this structure, so the title comes from the dispatch alone and
  // the call list below has no entry for it.
  const auto toc = at(f, table, 544);
  ASSERT_TRUE(toc.has_value());
  EXPECT_EQ(toc->title, "Area_TOC_0 (stereo)");

  const auto track_text = at(f, table, 547);
  ASSERT_TRUE(track_text.has_value());
  EXPECT_EQ(track_text->title, "Track_Text (3 sectors), 3 channel(s), 7 track(s)");

  // Zero sectors inside the audio go to the audio describer; outside it they have no signature.
  const auto audio = at(f, table, 546);
  ASSERT_TRUE(audio.has_value());
  EXPECT_EQ(audio->title, "Audio Sector, Frame_Format = 2");
  EXPECT_EQ(audio->sectors, 1u);
  const auto refused = at(f, table, 548);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "LSN 548: inside a Track Area but not a readable audio sector (audio sector: bad)");
  // LSN 557 holds zeros like 546 but lies after the last audio sector, 555, so it is judged by its
  // signature.
  const auto after = at(f, table, 557);
  ASSERT_FALSE(after.has_value());
  EXPECT_TRUE(after.error().starts_with("LSN 557: no signature this map can parse")) << after.error();

  // The calls appear in the order of the lookups above. Those that were refused, track_list_1 and
  // the second audio sector, are listed too, because the describer ran before it refused.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{
                           "master_text count 1 index 1 charset none",
                           "master_text count 1 index 0 charset Iso8859_1",
                           "track_list_1 7",
                           "track_text 3 sectors, 3 channels, 7 tracks: Iso646 Iso8859_1 RisShiftJis",
                           "audio 2",
                           "audio 2",
                       }));
}

TEST(DescribeBlocks, EmptySlotsKeepTitleAndTheParserTable) {
  const Fixture f = area_fixture();
  const DescriberTable empty;
  const auto toc = at(f, empty, 510);
  ASSERT_TRUE(toc.has_value());
  EXPECT_EQ(toc->title, "Master_TOC_0");
  // Without a describer the Master TOC still gets rows, from the parser's own field table.
  // Master_Text and audio have no such fallback here and come back with a title and no rows.
  EXPECT_FALSE(toc->block.rows.empty());
  const auto text = at(f, empty, 511, 3);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->title, "Master_Text[3] of 1 text channel(s)");
  EXPECT_TRUE(text->block.rows.empty());
  // The same sector is refused when Recorder's describer is in place. With an empty slot its
  // contents are not judged, and its position is enough for a result.
  const auto audio = at(f, empty, 548);
  ASSERT_TRUE(audio.has_value());
  EXPECT_TRUE(audio->block.rows.empty());
}

TEST(RegionIndex, WhereAnLsnLies) {
  const Fixture f = area_fixture();
  const RegionIndex index(f.disc);
  EXPECT_EQ(index.region_sectors_at(0), 510u);
  EXPECT_EQ(index.region_sectors_at(544), 1u);
  EXPECT_FALSE(index.region_sectors_at(1).has_value());  // inside a region, not at its start
  EXPECT_EQ(index.audio_area_at(546), std::optional<std::uint8_t>(2));
  EXPECT_EQ(index.audio_area_at(555), std::optional<std::uint8_t>(2));
  EXPECT_FALSE(index.audio_area_at(556).has_value());
  EXPECT_FALSE(index.audio_area_at(545).has_value());
  // A run is given with its last LSN included: ten sectors from 546 end at 555, and 556 is already
  // outside.
  EXPECT_EQ(index.audio_runs(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{546, 555}}));
  // The free functions take the disc directly and must agree with the index.
  EXPECT_EQ(region_sectors_at(f.disc, 546), 10u);
  EXPECT_EQ(audio_area_at(f.disc, 546), std::optional<std::uint8_t>(2));
  // LSN 100 comes before the first area, so its context has no tracks, while the Area TOC's own
  // sector already belongs to its area.
  EXPECT_EQ(index.area_context_at(100).n_tracks, 0u);
  EXPECT_EQ(index.area_context_at(544).n_tracks, 7u);

  // Audio after no parsed Area TOC is not inside an area.
  Fixture raw(20);
  DiscArea area;
  // The Area TOC is a plain span here and not a parsed region, so there is no Frame_Format to
  // report. LSN 2 does lie in the audio, which runs from 1 to 5, and the answer is still empty.
  area.toc_1_block = {span(1, SpanKind::AreaTocSector)};
  area.audio = region::SourceSpan{0, 5 * kDispatchSector, SpanKind::TrackArea};
  raw.disc.areas.push_back(area);
  EXPECT_FALSE(audio_area_at(raw.disc, 2).has_value());
}

TEST(RegionExtents, StartsAreSumsOfSectors) {
  // The second region is 2148 bytes long and counts as one sector, since the 100 bytes left over
  // are dropped. The empty third region keeps its own extent and does not move the next start, so
  // both begin at 3 + 1 = 4.
  const std::vector<Region> regions = {span(3, SpanKind::Unlisted), region::SourceSpan{0, 2048 + 100, SpanKind::Unlisted},
                                       span(0, SpanKind::Unlisted), span(2, SpanKind::Unlisted)};
  EXPECT_EQ(region_extents(regions),
            (std::vector<RegionExtent>{{0, 3}, {3, 1}, {4, 0}, {4, 2}}));
}

}  // namespace
}  // namespace sacd::disc_doc

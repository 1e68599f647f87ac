/*
 * Tests the three per-track list structures: two 2048-byte sectors and one 4096-byte block. The
 * track count is not stored in them, so the caller passes it to parse, which splits each area into
 * entries and a reserved rest. Emit joins the two again and refuses when they no longer fill the
 * area exactly. The tests cover round trips, offsets, limits, and the texts and order of the
 * refusals. The last one covers the recorder that logs a bad time code.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sacd/structures/track_lists.h"
#include "structures_test_util.h"

namespace sacd {
namespace {

using test::Rng;

// Works for a list type whose parse takes the bytes and a track count. The magic has to be the one
// T expects, or the first parse fails.
template <typename T>
void round_trip_random(std::string_view magic, std::size_t len, std::uint32_t seed) {
  Rng rng(seed);
  for (std::size_t i = 0; i < 900; ++i) {
    // Cycles through the counts, 180 rounds each, with both limits 0 and 255 among them. The
    // sector content does not depend on the count: whatever is not read as an entry has to land in
    // a reserved buffer, so the output matches for each n.
    const std::size_t n = std::array<std::size_t, 5>{0, 1, 255, 17, 254}[i % 5];
    const Bytes s = test::with_magic(rng.sectorish(len), magic);
    auto t = T::parse(s, n);
    ASSERT_TRUE(t) << t.error().text();
    auto out = t->emit();
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(*out, s) << "n = " << n;
  }
}

TEST(TrackLists, RandomListsRoundTrip) {
  round_trip_random<Trl1>("SACDTRL1", 2048, 401);
  round_trip_random<Trl2>("SACDTRL2", 2048, 402);
  round_trip_random<IsrcGenreList>("SACD_IGL", 4096, 403);
}

TEST(TrackLists, EntriesAtTheirOffsets) {
  // An area has room for 255 four-byte entries. The first starts at 8 and the second at 8 + 4 *
  // 255 = 1028, which ends at 2048.
  Bytes s = test::blank(2048, "SACDTRL1");
  raw::put_u32be(s.data() + 8, 1000);
  raw::put_u32be(s.data() + 12, 2000);
  raw::put_u32be(s.data() + 1028, 30);
  raw::put_u32be(s.data() + 1032, 40);
  // Two entries end at 8 + 2 * 4 = 16, so this is the first reserved byte after the starts. 1020 -
  // 8 = 1012 such bytes remain.
  s[16] = 0xAB;
  auto t1 = Trl1::parse(s, 2);
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->track_start_addresses, (std::vector<std::uint32_t>{1000, 2000}));
  EXPECT_EQ(t1->track_lengths, (std::vector<std::uint32_t>{30, 40}));
  EXPECT_EQ(t1->reserved_after_starts.size(), 1012u);
  EXPECT_EQ(t1->reserved_after_starts[0], 0xAB);

  Bytes s2 = test::blank(2048, "SACDTRL2");
  const Trl2Record start = {1, 2, 3, 0}, length = {0, 4, 5, 0x80};
  std::copy(start.begin(), start.end(), s2.begin() + 8);
  std::copy(length.begin(), length.end(), s2.begin() + 1028);
  auto t2 = Trl2::parse(s2, 1);
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->starts[0], start);
  EXPECT_EQ(t2->durations[0], length);
  // At 75 frames a second the code 1:02:03 is (1 * 60 + 2) * 75 + 3 = 4653. The fourth byte of the
  // record takes no part.
  EXPECT_EQ(time_code_frame_index({t2->starts[0][0], t2->starts[0][1], t2->starts[0][2]}), 4653u);

  Bytes s3 = test::blank(4096, "SACD_IGL");
  const std::string isrc = "USRC17607839";
  // An ISRC takes 12 bytes, so the second one starts at 8 + 12 = 20.
  std::copy(isrc.begin(), isrc.end(), s3.begin() + 20);
  // The genre codes start at 3072 with four bytes each. The second one has its table at 3076, its
  // reserved byte at 3077 and its 16-bit index at 3078.
  s3[3072 + 4] = 1;
  raw::put_u16be(s3.data() + 3072 + 6, 29);
  auto igl = IsrcGenreList::parse(s3, 2);
  ASSERT_TRUE(igl);
  EXPECT_EQ(Bytes(igl->isrcs[1].begin(), igl->isrcs[1].end()), test::ascii(isrc));
  EXPECT_EQ(igl->genres[1], (GenreCode{1, 0, 29}));
  // From 8 to 3072 there are 3064 bytes, less 2 * 12 for the codes. The genre area has 1024 bytes,
  // less 2 * 4.
  EXPECT_EQ(igl->reserved_after_isrcs.size(), 3040u);
  EXPECT_EQ(igl->reserved_after_genres.size(), 1016u);
}

TEST(TrackLists, BlankListsAtTheLimits) {
  // With 255 tracks the reserved buffers of the two sector lists are empty. The block still keeps
  // 3064 - 3060 = 4 bytes after the ISRCs and 1024 - 1020 = 4 after the genres.
  for (std::size_t n : {0u, 255u}) {
    auto t1 = Trl1::parse(test::blank(2048, "SACDTRL1"), n);
    auto t2 = Trl2::parse(test::blank(2048, "SACDTRL2"), n);
    auto igl = IsrcGenreList::parse(test::blank(4096, "SACD_IGL"), n);
    ASSERT_TRUE(t1 && t2 && igl);
    EXPECT_EQ(t1->track_start_addresses.size(), n);
    EXPECT_EQ(t1->reserved_after_starts.size(), 1020 - 4 * n);
    EXPECT_EQ(t1->reserved_after_lengths.size(), 1020 - 4 * n);
    EXPECT_EQ(t2->reserved_after_durations.size(), 1020 - 4 * n);
    EXPECT_EQ(igl->reserved_after_isrcs.size(), 3064 - 12 * n);
    EXPECT_EQ(igl->reserved_after_genres.size(), 1024 - 4 * n);
  }
}

TEST(TrackLists, Trl2RecordsAreWrittenAsTheyStand) {
  // Parsed with no tracks, both reserved buffers hold 1020 bytes. Each record added by hand takes
  // four of them, so they are cut to 1016 below; otherwise emit would refuse.
  Trl2 t = *Trl2::parse(test::blank(2048, "SACDTRL2"), 0);
  t.starts.push_back({1, 2, 3, 0x00});
  // The fourth byte of a record goes out unchanged, even with its high bits set.
  t.durations.push_back({0, 0, 1, 0xF8});
  t.reserved_after_starts.resize(1016);
  t.reserved_after_durations.resize(1016);
  auto s = t.emit();
  ASSERT_TRUE(s);
  EXPECT_EQ(Bytes(s->begin() + 8, s->begin() + 12), (Bytes{1, 2, 3, 0}));
  EXPECT_EQ(Bytes(s->begin() + 1028, s->begin() + 1032), (Bytes{0, 0, 1, 0xF8}));
}

// A missing error and an error of another kind both give "?", which matches none of the expected
// texts, so either one fails the row.
std::string err(const std::optional<ImageReadError>& e) { return e && e->malformed_text() ? *e->malformed_text() : "?"; }
using test::error_of;

TEST(TrackLists, ParseRefusals) {
  Bytes bad1 = test::blank(2048, "SACDTRL1");
  bad1[7] = '2';
  // The rows with two faults fix the order of the checks. 4096 bytes with 256 tracks reports the
  // size, and a wrong magic with 256 tracks reports the magic, so the track count comes last.
  const struct {
    std::optional<ImageReadError> e;
    std::string text;
  } cases[] = {
      {error_of(Trl1::parse(test::blank(2047, "SACDTRL1"), 0)), "SACDTRL1 sector is not 2048 bytes"},
      {error_of(Trl1::parse(test::blank(2048, "SACDTRL2"), 0)), "missing SACDTRL1 magic"},
      {error_of(Trl1::parse(bad1, 0)), "missing SACDTRL1 magic"},
      {error_of(Trl1::parse(test::blank(2048, "SACDTRL1"), 256)), "track_count 256 exceeds SACD maximum 255"},
      {error_of(Trl1::parse(test::blank(4096, "SACDTRL1"), 256)), "SACDTRL1 sector is not 2048 bytes"},
      {error_of(Trl1::parse(test::blank(2048, "SACDTRL2"), 256)), "missing SACDTRL1 magic"},
      {error_of(Trl2::parse(test::blank(2049, "SACDTRL2"), 0)), "SACDTRL2 sector is not 2048 bytes"},
      {error_of(Trl2::parse(test::blank(2048, "SACDTRL1"), 0)), "missing SACDTRL2 magic"},
      {error_of(Trl2::parse(test::blank(2048, "SACDTRL2"), 256)), "track_count 256 exceeds SACD maximum 255"},
      {error_of(IsrcGenreList::parse(test::blank(2048, "SACD_IGL"), 0)), "SACD_IGL block is not 4096 bytes"},
      {error_of(IsrcGenreList::parse(test::blank(4096, "SACD_IG_"), 0)), "missing SACD_IGL magic"},
      {error_of(IsrcGenreList::parse(test::blank(4096, "SACD_IGL"), 256)), "track_count 256 exceeds SACD maximum 255"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.e), c.text);
}

TEST(TrackLists, WriterRefusals) {
  // All three start as valid two-track lists, so a case fails only through what its own change
  // does.
  const Trl1 t1 = *Trl1::parse(test::blank(2048, "SACDTRL1"), 2);
  const Trl2 t2 = *Trl2::parse(test::blank(2048, "SACDTRL2"), 2);
  const IsrcGenreList igl = *IsrcGenreList::parse(test::blank(4096, "SACD_IGL"), 2);
  // Takes the list by value and returns the changed copy, so the originals stay valid for the next
  // row.
  const auto with = [](auto v, auto f) {
    f(v);
    return v;
  };
  const struct {
    std::optional<ImageReadError> e;
    std::string text;
  } cases[] = {
      // The start/length count is checked before n and the reserved buffers.
      {error_of(with(t1, [](Trl1& t) {
         t.track_start_addresses.resize(3);
         t.reserved_after_starts.clear();
       }).emit()),
       "Trl1 has 3 start addresses but 2 lengths"},
      {error_of(with(t1, [](Trl1& t) {
         // The reserved buffers no longer fit 256 entries either, but the track limit is checked
         // before them and gives the text.
         t.track_start_addresses.resize(256);
         t.track_lengths.resize(256);
       }).emit()),
       "Trl1 has 256 tracks, the SACD maximum is 255"},
      {error_of(with(t1, [](Trl1& t) { t.reserved_after_starts.resize(1013); }).emit()),
       "Trl1 reserved-after-starts is 1013 bytes, does not fill the gap"},
      {error_of(with(t1, [](Trl1& t) { t.reserved_after_lengths.resize(1011); }).emit()),
       "Trl1 reserved-after-lengths is 1011 bytes, does not fill the sector"},
      {error_of(with(t2, [](Trl2& t) { t.durations.resize(1); }).emit()), "Trl2 has 2 starts but 1 durations"},
      {error_of(with(t2, [](Trl2& t) {
         t.starts.resize(300);
         t.durations.resize(300);
       }).emit()),
       "Trl2 has 300 tracks, the SACD maximum is 255"},
      {error_of(with(t2, [](Trl2& t) { t.reserved_after_starts.clear(); }).emit()),
       "Trl2 reserved-after-starts is 0 bytes, does not fill the gap"},
      {error_of(with(t2, [](Trl2& t) { t.reserved_after_durations.resize(1020); }).emit()),
       "Trl2 reserved-after-durations is 1020 bytes, does not fill the sector"},
      {error_of(with(igl, [](IsrcGenreList& l) { l.genres.resize(3); }).emit()),
       "IsrcGenreList: isrcs.len() = 2 but genres.len() = 3 (the two per-track arrays must have equal length)"},
      {error_of(with(igl, [](IsrcGenreList& l) {
         // Both arrays grow together, because unequal lengths would be reported ahead of the track
         // limit.
         l.genres.resize(256);
         l.isrcs.resize(256);
       }).emit()),
       "IsrcGenreList: track count 256 exceeds SACD maximum 255"},
      {error_of(with(igl, [](IsrcGenreList& l) { l.reserved_after_isrcs.resize(3064); }).emit()),
       "IsrcGenreList: reserved_after_isrcs has 3064 bytes, expected 3040 (must fill the gap between the ISRC array "
       "end and offset 3072)"},
      {error_of(with(igl, [](IsrcGenreList& l) { l.reserved_after_genres.resize(1); }).emit()),
       "IsrcGenreList: reserved_after_genres has 1 bytes, expected 1016 (must fill the gap between the Genre_Code "
       "array end and offset 4096)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.e), c.text);
}

// Only the first bad entry is logged. The later calls find the recorder already used and add
// nothing, so the label, sector and frame stay those of the first. The first call also consumes
// the pending frame, whose code 1:02:03 gives 4653.
TEST(TrackLists, RecordTimeCodeEntry) {
  TimeCodeRecorder rec;
  std::optional<PendingFrame> pending = PendingFrame{{1, 2, 3}};
  record_time_code_entry(rec, pending, 7, "first");
  EXPECT_FALSE(pending);
  pending = PendingFrame{{0, 0, 9}};
  record_time_code_entry(rec, pending, 8, "second");
  record_time_code_entry(rec, pending, 9, "third");
  ASSERT_EQ(rec.problems.size(), 1u);
  EXPECT_EQ(rec.problems[0], (TimeCodeProblem{"first", 7, 4653}));
  EXPECT_TRUE(rec.recorded);

  // A usable pending code wins, even over a known last frame: 0:01:00 gives 75. If it is absent or
  // cannot be converted, the frame after the last one is used, so 99 gives 100. With no last frame
  // the answer is 0, and the largest 32-bit value stays as it is instead of wrapping to 0.
  const struct {
    std::optional<std::uint32_t> last;
    std::optional<PendingFrame> pending;
    std::uint32_t frame;
  } cases[] = {
      {99, PendingFrame{{0xFF, 0xFF, 0xFF}}, 100},
      {99, std::nullopt, 100},
      {std::nullopt, std::nullopt, 0},
      {std::nullopt, PendingFrame{{0xFF, 0xFF, 0xFF}}, 0},
      {0xFFFFFFFFu, std::nullopt, 0xFFFFFFFFu},
      {5, PendingFrame{{0, 1, 0}}, 75},
  };
  for (const auto& c : cases) {
    // A fresh recorder for each row, since one that has already logged an entry would ignore the
    // call.
    TimeCodeRecorder r;
    r.last_frame_index = c.last;
    auto p = c.pending;
    record_time_code_entry(r, p, 3, "x");
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].frame_index, c.frame);
    EXPECT_EQ(r.problems[0].sector_index, 3u);
  }
}

}  // namespace
}  // namespace sacd

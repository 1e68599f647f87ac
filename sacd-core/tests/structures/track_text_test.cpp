/*
 * Exercises the track text block: a table of 16-bit positions, one slot for each channel and
 * track, followed by a heap of entries that hold typed text items. A generator builds random
 * acceptable blocks, which must come back byte for byte from parse and emit. Fixed blocks pin the
 * refusals of both directions. The editing tests call set_track_field, which rebuilds the heap,
 * the positions and the padding inside a block of fixed length, and then look at the emitted
 * bytes. The counts and character sets are not in the block, so they travel beside it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "sacd/structures/track_text.h"
#include "structures_test_util.h"

namespace sacd {
namespace {

using test::Rng;
using test::kIso646;
using test::kShiftJis;

// Seven of nine draws give a named set, the other two a reserved code. Text in reserved sets must
// survive a round trip as well, though the code only says how wide its terminator is.
CharacterSet random_charset(Rng& rng) {
  const std::uint32_t k = rng.below(9);
  return k < 7 ? CharacterSet::named(CharsetKind(k)) : CharacterSet::reserved(k == 7 ? 0 : 9);
}

// Keeps the block together with the channel count, track count and character sets that parse needs
// in order to read it.
struct Block {
  Bytes bytes;
  std::uint8_t n = 0, m = 0;
  std::vector<CharacterSet> charsets;
};

// A random block the parser accepts: entries at random places (with random
// bytes between them), items of random text without zero units, random bytes
// after the terminators, and sometimes random content after the heap.
std::optional<Block> random_block(Rng& rng) {
  Block b;
  b.n = std::uint8_t(rng.below(5));
  b.m = std::uint8_t(rng.chance(20) ? 255 : rng.below(12));
  for (int c = 0; c < b.n; ++c) b.charsets.push_back(random_charset(rng));
  // Eight signature bytes, then two bytes for each channel and track. One channel with three
  // tracks ends at 14; the next line rounds that up to 16 and adds up to 12 bytes of space.
  const std::size_t table_end = 8 + 2 * std::size_t(b.n) * b.m;
  std::size_t at = ((table_end + 3) & ~std::size_t(3)) + 4 * rng.below(4);
  Bytes heap_area;  // block bytes from `base`
  const std::size_t base = at;
  std::vector<std::pair<std::size_t, std::size_t>> slots;  // (slot index, channel)
  for (std::size_t c = 0; c < b.n; ++c)
    for (std::size_t t = 0; t < b.m; ++t)
      if (rng.chance(2)) slots.push_back({c * b.m + t, c});
  // Puts the entries into the heap in an order unrelated to their slots, so a parser that relied
  // on rising positions would fail. The shuffle is seeded from rng, which keeps a run repeatable.
  std::shuffle(slots.begin(), slots.end(), std::mt19937(rng.below(1000)));
  // The cap keeps positions within 16 bits. An entry takes at most 4 + 14 * 52 = 732 bytes and a
  // gap 16, so 40 of them stay below 30000 bytes.
  if (slots.size() > 40) slots.resize(40);
  std::vector<std::pair<std::size_t, std::size_t>> positions;
  for (const auto& [slot, c] : slots) {
    if (!positions.empty() && rng.chance(4)) {  // a gap of random bytes between entries
      // Gaps are multiples of four, so the entries after them stay aligned. No slot points at
      // these bytes, and they come back only if the heap is kept as it was read.
      const std::size_t gap = 4 * (1 + rng.below(4));
      Bytes g = rng.bytes(gap);
      heap_area.insert(heap_area.end(), g.begin(), g.end());
      // The position and the heap bytes must advance together: `at` equals `base` plus the size of
      // heap_area whenever an entry is placed.
      at += gap;
    }
    positions.push_back({slot, at});
    // One or two bytes, depending on the channel's character set. It decides both how the text is
    // generated and how it is ended.
    const std::size_t w = b.charsets[c].terminator_len();
    // One entry in ten has no items at all, and a few have up to 14. That is more than the ten
    // fields the editing function allows, so parse must not apply that limit.
    const std::size_t n_items = rng.chance(10) ? 0 : 1 + rng.below(rng.chance(8) ? 14 : 4);
    // The item count followed by three reserved bytes, random so that a loss of them would show.
    Bytes e = {std::uint8_t(n_items), rng.byte(), rng.byte(), rng.byte()};
    for (std::size_t i = 0; i < n_items; ++i) {
      const std::size_t start = e.size();
      e.push_back(rng.byte());
      e.push_back(rng.byte());
      const std::size_t units = rng.below(24);
      for (std::size_t u = 0; u < units; ++u) {
        if (w == 1) {
          // Values from 1 to 255, because a zero would end a one-byte text early.
          e.push_back(std::uint8_t(1 + rng.below(255)));
        } else {
          std::uint8_t a = rng.byte(), z = rng.byte();
          // Two zero bytes in one unit would be the terminator. A zero in just one half is left in
          // on purpose, since it is part of a character.
          if (a == 0 && z == 0) a = 0x81;
          e.push_back(a);
          e.push_back(z);
        }
      }
      // The terminator comes first, then random bytes up to the next multiple of four counted from
      // the start of the item. Entries and items both start aligned, so that is also a multiple of
      // four in the block.
      e.insert(e.end(), w, 0);
      while ((e.size() - start) % 4 != 0) e.push_back(rng.byte());
    }
    heap_area.insert(heap_area.end(), e.begin(), e.end());
    at += e.size();
  }
  // Without entries the heap is taken to start at 4096, so any further content has to be placed
  // from there.
  std::size_t heap_end = positions.empty() ? 4096 : at;
  Bytes trailing;
  if (rng.chance(3)) {
    trailing = rng.bytes(1 + rng.below(300));
    // The last byte must not be zero. The zeros at the end of a block count as padding, so a zero
    // here would blur where the preserved content stops.
    trailing.back() |= 1;
  }
  const std::size_t need = heap_end + trailing.size();
  // Rounds up to whole sectors and adds a further sector of zeros half the time. For instance,
  // 4097 bytes need three sectors.
  std::size_t sectors = (need + 2047) / 2048 + rng.below(2);
  if (sectors > 32) return std::nullopt;
  b.bytes = test::blank(sectors * 2048, "SACDTTxt");
  // Slots without an entry keep the value 0 from the blank block, which marks a track without
  // text. The space between the table and the first entry also stays zero, because emit does not
  // bring back bytes from there.
  for (const auto& [slot, pos] : positions) raw::put_u16be(b.bytes.data() + 8 + 2 * slot, std::uint16_t(pos));
  if (!positions.empty()) std::copy(heap_area.begin(), heap_area.end(), b.bytes.begin() + std::ptrdiff_t(base));
  std::copy(trailing.begin(), trailing.end(), b.bytes.begin() + std::ptrdiff_t(heap_end));
  return b;
}

TEST(TrackText, RandomBlocksRoundTrip) {
  Rng rng(505);
  int done = 0, with_entries = 0, with_trailing = 0;
  std::set<std::size_t> sizes;
  // Counts accepted blocks, not attempts, so a draw the generator gives up on does not lower the
  // coverage.
  while (done < 2500) {
    auto b = random_block(rng);
    if (!b) continue;
    ++done;
    auto tt = TrackText::parse(b->bytes, b->n, b->m, b->charsets);
    ASSERT_TRUE(tt) << tt.error().text();
    auto out = tt->emit();
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(out->size(), b->bytes.size());
    // The sizes were asserted equal just before, so the comparison cannot run past the shorter
    // block. On a failure the offset and the heap start tell which part went wrong.
    const auto diff = std::mismatch(out->begin(), out->end(), b->bytes.begin());
    ASSERT_TRUE(diff.first == out->end()) << "first difference at " << (diff.first - out->begin()) << " of "
                                          << out->size() << ", heap from " << tt->first_entry_offset;
    auto again = TrackText::parse(*out, b->n, b->m, b->charsets);
    ASSERT_TRUE(again);
    ASSERT_EQ(*again, *tt);
    // An offset of 4096 with an empty heap is what a block without entries parses to, so anything
    // else counts as a block with entries.
    with_entries += tt->first_entry_offset != 4096 || !tt->heap.empty();
    with_trailing += !tt->preserved_trailing.empty();
    sizes.insert(b->bytes.size());
  }
  // The generator covers what it should.
  EXPECT_GT(with_entries, 1000);
  // One block in three gets trailing content, about 830 of 2500. The lower bound leaves room for
  // chance but catches a generator that stops producing it.
  EXPECT_GT(with_trailing, 500);
  EXPECT_GE(sizes.size(), 3u);
}

TEST(TrackText, EmptyBlocks) {
  // Two sectors are the smallest block that can be empty, since its heap starts at 4096. Nothing
  // is left after that point, hence a padding of 0.
  auto two = TrackText::parse(test::blank(4096, "SACDTTxt"), 1, 3, std::vector{kIso646});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->first_entry_offset, 4096u);
  EXPECT_TRUE(two->heap.empty());
  EXPECT_TRUE(two->preserved_trailing.empty());
  EXPECT_EQ(two->padding_count, 0u);
  EXPECT_EQ(*two->emit(), test::blank(4096, "SACDTTxt"));
  // 32 sectors, the largest block accepted. The padding covers everything from 4096 on, which is
  // 61440 bytes.
  auto max = TrackText::parse(test::blank(65536, "SACDTTxt"), 0, 0, {});
  ASSERT_TRUE(max);
  EXPECT_EQ(max->padding_count, 65536u - 4096u);
  // Stray bytes between the table and the first entry are not kept.
  Bytes stray = test::blank(4096, "SACDTTxt");
  stray[100] = 7;
  EXPECT_EQ(*TrackText::parse(stray, 0, 0, {})->emit(), test::blank(4096, "SACDTTxt"));
}

// Gives "ok", the text of a malformed-block error, or the debug form of another error, so an
// unexpected kind of error shows itself in the failure message.
std::string parse_error(const Bytes& b, std::uint8_t n, std::uint8_t m, std::vector<CharacterSet> cs) {
  auto r = TrackText::parse(b, n, m, cs);
  if (r) return "ok";
  return r.error().malformed_text() ? *r.error().malformed_text() : r.error().debug();
}

// A one-channel, one-track block whose entry stands at `pos` with the given bytes.
Bytes block_with_entry(std::size_t len, std::size_t pos, Bytes entry = {0, 0, 0, 0}) {
  // The single slot is at byte 8. The entry is cut off at the end of the block, and for a position
  // at or past the end only the slot is written, which lets a test point outside the block.
  Bytes b = test::blank(len, "SACDTTxt");
  raw::put_u16be(b.data() + 8, std::uint16_t(pos));
  if (pos < len) std::copy(entry.begin(), entry.begin() + std::ptrdiff_t(std::min(entry.size(), len - pos)), b.begin() + std::ptrdiff_t(pos));
  return b;
}

TEST(TrackText, ParseRefusals) {
  const std::vector one{kIso646};
  // The table for one channel and one track ends at 8 + 2 = 10, so position 6 falls inside it;
  // that row passes an empty entry to keep the signature intact. Position 4097 is refused although
  // the block is long enough, and 4096 in a 4096-byte block points just past the end.
  const struct {
    Bytes block;
    std::uint8_t n, m;
    std::vector<CharacterSet> cs;
    std::string text;
  } cases[] = {
      {Bytes{}, 0, 0, {}, "SACDTTxt block is 0 bytes - must be 1..=32 whole sectors"},
      {test::blank(2047, "SACDTTxt"), 0, 0, {}, "SACDTTxt block is 2047 bytes - must be 1..=32 whole sectors"},
      {test::blank(2049, "SACDTTxt"), 0, 0, {}, "SACDTTxt block is 2049 bytes - must be 1..=32 whole sectors"},
      {test::blank(67584, "SACDTTxt"), 0, 0, {}, "SACDTTxt block is 67584 bytes - must be 1..=32 whole sectors"},
      {test::blank(4096, "SACDText"), 0, 0, {}, "missing SACDTTxt magic"},
      {test::blank(4096, "SACDTTxt"), 2, 1, one,
       "SACDTTxt charsets.len() = 1 but n_text_channels = 2 (every locale needs its declared Character_Set_Code)"},
      {test::blank(2048, "SACDTTxt"), 1, 1, one,
       "SACDTTxt block is 2048 bytes - too small for the empty-block heap start 0x1000"},
      {block_with_entry(4096, 6, {}), 1, 1, one,
       "SACDTTxt entry for locale 0 track 0 points inside the position-table region (pos = 6, table ends at 10)"},
      {block_with_entry(8192, 4097), 1, 1, one, "bad SACDTTxt entry for locale 0 track 0"},
      {block_with_entry(4096, 4096), 1, 1, one, "bad SACDTTxt entry for locale 0 track 0"},
      // An item whose text runs to the end of the block without a terminator.
      {[] {
         // The item starts at 2044 and its text fills the last two bytes, 2046 and 2047, leaving
         // no room for a terminator.
         Bytes b = block_with_entry(2048, 2040, {1, 0, 0, 0, 1, 0x20, 'a', 'b'});
         return b;
       }(),
       1, 1, one, "bad SACDTTxt entry for locale 0 track 0"},
      // The terminator is the last byte of the block, but the padding to 4 crosses its end.
      {block_with_entry(2048, 2040, {1, 0, 0, 0, 1, 0x20, 'a', 0}), 1, 1, one, "ok"},
      {block_with_entry(2048, 2040, {1, 0, 0, 0, 1, 0x20, 0, 0}), 1, 1, one, "ok"},
      {[] {
         // The header is at 2036 and the item runs from 2040 to 2047. Its terminator is the very
         // last byte, which is enough.
         Bytes b = block_with_entry(2048, 2036, {1, 0, 0, 0, 1, 0x20, 'a', 'b', 'c', 'd', 'e', 0});
         return b;
       }(),
       1, 1, one, "ok"},
      // Locale and track numbers count from 0, channel-major.
      {[] {
         Bytes b = test::blank(4096, "SACDTTxt");
         // Channel 1, track 2 of three is slot 1 * 3 + 2 = 5, at byte 18. Its position 4098 lies
         // past the 4096-byte block.
         raw::put_u16be(b.data() + 8 + 2 * (1 * 3 + 2), 4098);
         return b;
       }(),
       2, 3, std::vector{kIso646, kIso646}, "bad SACDTTxt entry for locale 1 track 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.block, c.n, c.m, c.cs), c.text);
}

TEST(TrackText, TerminatorIsFoundAtCharacterBoundaries) {
  // Text 0x82 0x00 0x41 0x42: in a two-byte set the zero is the second half of a
  // character, not a terminator; in a one-byte set it ends the text.
  const Bytes entry = {1, 0, 0, 0, 0x01, 0x20, 0x82, 0x00, 0x41, 0x42, 0, 0};
  // The table ends at 10, so 12 is the first aligned place for an entry.
  const Bytes b = block_with_entry(4096, 12, entry);
  auto two = TrackText::parse(b, 1, 1, std::vector{kShiftJis});
  ASSERT_TRUE(two);
  // Read in pairs the text is 82 00, 41 42, and then 00 00 ends it.
  EXPECT_EQ(two->entries[0][0]->items[0].text, (Bytes{0x82, 0x00, 0x41, 0x42}));
  auto one = TrackText::parse(b, 1, 1, std::vector{kIso646});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->entries[0][0]->items[0].text, (Bytes{0x82}));
  EXPECT_EQ(one->entries[0][0]->items[0].text_type, 0x01);
  EXPECT_EQ(one->entries[0][0]->items[0].padding1, 0x20);
  EXPECT_EQ(one->entries[0][0]->position, 12u);
  // Both readings emit the same block. In the one-byte reading the entry ends at 20, and the bytes
  // 41 42 that follow are kept as preserved trailing content.
  EXPECT_EQ(*one->emit(), b);
  EXPECT_EQ(*two->emit(), b);
}

TEST(TrackText, EmitRefusals) {
  // Valid to begin with: heap offset 4096, an empty heap, no trailing bytes and no padding, which
  // add up to the block length of 4096.
  const TrackText good = *TrackText::parse(test::blank(4096, "SACDTTxt"), 1, 2, std::vector{kIso646});
  // Each change works on a fresh copy, so the cases do not build on each other.
  const auto with = [&](auto f) {
    TrackText t = good;
    f(t);
    auto r = t.emit();
    return r ? std::string("ok") : *r.error().malformed_text();
  };
  const std::size_t max = std::numeric_limits<std::size_t>::max();
  const std::pair<std::string, std::string> cases[] = {
      {with([](TrackText& t) { t.entries.emplace_back(); }),
       "TrackText: entries.len() = 2 but n_text_channels = 1 (the wire-format count and the heap shape must match)"},
      {with([](TrackText& t) { t.entries[0].pop_back(); }),
       "TrackText: entries[0].len() = 1 but n_tracks = 2 (per-locale track count must match the canonical wire-format "
       "value)"},
      {with([](TrackText& t) { t.charsets.push_back(kIso646); }),
       "TrackText: charsets.len() = 2 but n_text_channels = 1 (the per-locale charset table and the wire-format count "
       "must match)"},
      {with([](TrackText& t) {
         // The offset drops by 4096 - 7 = 4089 and the padding grows by the same amount, so the
         // total still matches and just the offset rule is broken.
         t.first_entry_offset = 7;
         t.padding_count += 4089;
       }),
       "TrackText: first_entry_offset = 7 is less than the 8-byte magic - position-table region cannot start before "
       "byte 8"},
      {with([](TrackText& t) {
         // From 8 to 11 there are three bytes, room for one two-byte slot, while two tracks need
         // two. The padding again makes up the difference.
         t.first_entry_offset = 11;
         t.padding_count += 4085;
       }),
       "TrackText: 2 position-table slots (n_text_channels 1 * n_tracks 2) do not fit in the position-table region "
       "(max 1 slots before first_entry_offset 11)"},
      {with([&](TrackText& t) {
         // The sum would be one more than the largest size_t. It has to be caught before it is
         // used, since the wrapped value would look like a small heap end.
         t.first_entry_offset = max - 2;
         t.heap = Bytes(3);
       }),
       fmt::format("TrackText: first_entry_offset ({}) + heap.len() ({}) overflows usize", max - 2, 3)},
      {with([&](TrackText& t) {
         // Here the heap end, max - 2, still fits, and it is the three trailing bytes that go over
         // the limit. The two sums are therefore checked one by one.
         t.first_entry_offset = max - 5;
         t.heap = Bytes(3);
         t.preserved_trailing = Bytes(3);
       }),
       fmt::format("TrackText: heap_end ({}) + preserved_trailing.len() ({}) overflows usize", max - 2, 3)},
      {with([&](TrackText& t) { t.padding_count = max; }),
       fmt::format("TrackText: preserved_end ({}) + padding_count ({}) overflows usize", 4096, max)},
      {with([](TrackText& t) { t.padding_count = 1; }),
       "TrackText: first_entry_offset (4096) + heap.len() (0) + preserved_trailing.len() (0) + padding_count (1) = "
       "4097 - must equal block_len (4096)"},
      {with([](TrackText& t) {
         // The block is made longer than 65536 bytes and the padding adjusted, so the length sum
         // holds and the position one past the 16-bit limit is what gets reported.
         t.block_len = 70000;
         t.padding_count = 70000 - 4096;
         t.entries[0][1] = TrackTextEntry{65536, {}, {}};
       }),
       "TrackText: entries[0][1] position 65536 exceeds u16::MAX - SACDTTxt position-table slots are big-endian u16"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// A block without text needs at least two sectors to parse. Editing it needs three, because the
// heap starts at 4096 and a two-sector block has no space after that.
TrackText empty_block(std::size_t sectors, std::uint8_t n = 1, std::uint8_t m = 3, CharacterSet cs = kIso646) {
  auto tt = TrackText::parse(test::blank(sectors * 2048, "SACDTTxt"), n, m, std::vector<CharacterSet>(n, cs));
  EXPECT_TRUE(tt) << tt.error().text();
  return *tt;
}

// Looks at the bytes emit writes, not at the fields, so the layout tests also cover the position
// table. The range must lie inside the block.
Bytes emitted_from(const TrackText& tt, std::size_t at, std::size_t len) {
  auto b = tt.emit();
  EXPECT_TRUE(b) << b.error().text();
  return Bytes(b->begin() + std::ptrdiff_t(at), b->begin() + std::ptrdiff_t(at + len));
}

TEST(TrackText, SetTrackFieldLayout) {
  TrackText tt = empty_block(3);
  // The entry has 4 header bytes, and the item takes 2 + 4 + 1 = 7 bytes, padded to 8, which makes
  // 12. The block length stays fixed, so the padding shrinks from 2048 by those 12.
  ASSERT_TRUE(set_track_field(tt, 0, 0, TrackField::Title, kIso646, "Song"));
  EXPECT_EQ(tt.entries[0][0]->position, 4096u);
  EXPECT_EQ(emitted_from(tt, 8, 2), (Bytes{0x10, 0x00}));
  EXPECT_EQ(emitted_from(tt, 4096, 12), (Bytes{1, 0, 0, 0, 0x01, 0x20, 'S', 'o', 'n', 'g', 0, 0}));
  EXPECT_EQ(tt.padding_count, 2048u - 12u);

  // The second item takes 2 + 2 + 1 = 5 bytes, padded to 8. The entry is now 20 bytes long, and
  // its last four are the terminator and the padding.
  ASSERT_TRUE(set_track_field(tt, 0, 0, TrackField::Performer, kIso646, "Me"));
  EXPECT_EQ(emitted_from(tt, 4096, 16),
            (Bytes{2, 0, 0, 0, 0x01, 0x20, 'S', 'o', 'n', 'g', 0, 0, 0x02, 0x20, 'M', 'e'}));
  EXPECT_EQ(emitted_from(tt, 4112, 4), (Bytes{0, 0, 0, 0}));

  // Setting a field that exists replaces its item. "Tune!" with its type bytes and terminator
  // fills 8 bytes exactly, so the entry stays at 20 bytes.
  ASSERT_TRUE(set_track_field(tt, 0, 0, TrackField::Title, kIso646, "Tune!"));
  EXPECT_EQ(emitted_from(tt, 4096, 20), (Bytes{2, 0, 0, 0, 0x01, 0x20, 'T', 'u', 'n', 'e', '!', 0, 0x02, 0x20, 'M',
                                               'e', 0, 0, 0, 0}));
  ASSERT_EQ(tt.entries[0][0]->items.size(), 2u);

  // A phonetic field sorts after the plain ones; track 3's entry follows track 1's.
  ASSERT_TRUE(set_track_field(tt, 0, 2, TrackField::TitlePhonetic, kIso646, "x"));
  ASSERT_TRUE(set_track_field(tt, 0, 2, TrackField::Copyright, kIso646, "c"));
  // The first entry takes 20 bytes from 4096, so this one starts at 4116, or 0x1014 in the table.
  EXPECT_EQ(tt.entries[0][2]->position, 4116u);
  EXPECT_EQ(tt.entries[0][2]->items[0].text_type, 0x08);
  EXPECT_EQ(tt.entries[0][2]->items[1].text_type, 0x81);
  EXPECT_EQ(emitted_from(tt, 12, 2), (Bytes{0x10, 0x14}));
  // Track 2 has no text, so its slot stays zero and takes no heap space.
  EXPECT_EQ(emitted_from(tt, 10, 2), (Bytes{0, 0}));

  // The block parses back to the same structure.
  auto again = TrackText::parse(*tt.emit(), 1, 3, std::vector{kIso646});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entries, tt.entries);
}

TEST(TrackText, SetTrackFieldKeepsReservedAndPreservedBytes) {
  // Parsed foreign block: an entry with reserved bytes, trailing content after the heap.
  Bytes b = block_with_entry(8192, 4096, {1, 0xA, 0xB, 0xC, 0x04, 0x20, 'C', 'o', 0});
  // A non-zero byte far behind the heap. The entry ends at 4096 + 4 + 8 = 4108, so the preserved
  // content runs from there up to and including this byte.
  b[6000] = 0x99;
  TrackText tt = *TrackText::parse(b, 1, 1, std::vector{kIso646});
  ASSERT_EQ(tt.preserved_trailing.size(), 6000u + 1 - 4108);
  ASSERT_TRUE(set_track_field(tt, 0, 0, TrackField::Title, kIso646, "T"));
  const Bytes out = *tt.emit();
  EXPECT_EQ(Bytes(out.begin() + 4096, out.begin() + 4112),
            (Bytes{2, 0xA, 0xB, 0xC, 0x01, 0x20, 'T', 0, 0x04, 0x20, 'C', 'o', 0, 0, 0, 0}));
  // The heap grew by 4 bytes, so the preserved content moved with its end.
  EXPECT_EQ(out[6004], 0x99);
  // The block does not grow with the heap; the four added bytes come out of the padding.
  EXPECT_EQ(out.size(), 8192u);

  // A foreign entry whose items are out of order: the new item goes after the
  // last item whose type is not greater, the others keep their places.
  const auto types_after_setting = [](TrackField f) {
    // A new parse for each call, since setting a field changes the entry. The items stand in the
    // order 0x03, 0x01, 0x81.
    TrackText t = *TrackText::parse(
        block_with_entry(4096, 12, {3, 0, 0, 0, 0x03, 0x20, 's', 0, 0x01, 0x20, 't', 0, 0x81, 0x20, 'p', 0}), 1, 1,
        std::vector{kIso646});
    EXPECT_TRUE(set_track_field(t, 0, 0, f, kIso646, "n"));
    std::vector<std::uint8_t> types;
    for (const auto& it : t.entries[0][0]->items) types.push_back(it.text_type);
    return types;
  };
  // For type 0x02 the last item that is not greater is 0x01, so the new item goes behind it, even
  // though 0x03 stands further ahead.
  EXPECT_EQ(types_after_setting(TrackField::Performer), (std::vector<std::uint8_t>{0x03, 0x01, 0x02, 0x81}));
  // A replaced item does not keep its place. The old title is taken out first, and neither 0x03
  // nor 0x81 is at most 0x01, so the new one goes to the front.
  EXPECT_EQ(types_after_setting(TrackField::Title), (std::vector<std::uint8_t>{0x01, 0x03, 0x81}));
  EXPECT_EQ(types_after_setting(TrackField::Copyright), (std::vector<std::uint8_t>{0x03, 0x01, 0x08, 0x81}));
  EXPECT_EQ(types_after_setting(TrackField::CopyrightPhonetic),
            (std::vector<std::uint8_t>{0x03, 0x01, 0x81, 0x88}));
}

TEST(TrackText, TwoChannelsTwoByteSet) {
  TrackText tt = empty_block(3, 2, 1);
  // Channel 1 is written first, so the positions below show that the heap is laid out by channel
  // and not by the order of the calls. The call also stores the character set for its channel.
  ASSERT_TRUE(set_track_field(tt, 1, 0, TrackField::Title, kShiftJis, "A"));
  ASSERT_TRUE(set_track_field(tt, 0, 0, TrackField::Title, kIso646, "B"));
  EXPECT_EQ(tt.charsets[1], kShiftJis);
  EXPECT_EQ(tt.entries[0][0]->position, 4096u);  // channel 0 first in the heap
  // Channel 0 uses 4 header bytes plus 2 + 1 + 1 for its item, 8 in all, so the next entry starts
  // at 4104.
  EXPECT_EQ(tt.entries[1][0]->position, 4104u);
  // In this set the letter is written as the two bytes 82 60, followed by a two-byte terminator.
  // That makes 6 bytes, padded to 8.
  EXPECT_EQ(emitted_from(tt, 4104, 12), (Bytes{1, 0, 0, 0, 0x01, 0x20, 0x82, 0x60, 0, 0, 0, 0}));
}

TEST(TrackText, SetTrackFieldLimits) {
  // No room for a heap in a 2-sector block.
  TrackText two = empty_block(2);
  // The error gives the heap size needed, 12 bytes, and the space there is, 6144 - 6144 style
  // slack being absent: the heap would begin right at the block's end.
  EXPECT_EQ(set_track_field(two, 0, 0, TrackField::Title, kIso646, "Song").error(),
            EditError(edit::FieldTooLong{"TrackText.block", 12, 0}));

  // Exactly full, then one byte too many.
  TrackText three = empty_block(3);
  const std::string fill(2048 - 4 - 2 - 1, 'a');  // 4 header + 2 + text + 1 = 2048
  ASSERT_TRUE(set_track_field(three, 0, 0, TrackField::Title, kIso646, fill));
  EXPECT_EQ(three.padding_count, 0u);
  // One more character makes the item 2 + 2042 + 1 = 2045 bytes, padded to 2048. With the header
  // that is 2052, four more than the space.
  EXPECT_EQ(set_track_field(three, 0, 0, TrackField::Title, kIso646, fill + "a").error(),
            EditError(edit::FieldTooLong{"TrackText.block", 2052, 2048}));

  // Ten distinct fields fit; an eleventh is refused for that track; replacing is fine.
  TrackText tt = empty_block(3);
  for (std::size_t f = 0; f < 10; ++f) ASSERT_TRUE(set_track_field(tt, 0, 1, TrackField(f), kIso646, "v"));
  auto r = set_track_field(tt, 0, 1, TrackField::CopyrightPhonetic, kIso646, "v");
  ASSERT_FALSE(r);
  // The error counts tracks from 1, so index 1 is reported as track 2.
  EXPECT_EQ(r.error(), EditError(edit::TrackTextItemsCapExceeded{2, 10}));
  EXPECT_TRUE(set_track_field(tt, 0, 1, TrackField::Performer, kIso646, "again"));
  EXPECT_EQ(tt.entries[0][1]->items.size(), 10u);
  // The limit applies to each track by itself, so the same field is still accepted elsewhere.
  EXPECT_TRUE(set_track_field(tt, 0, 0, TrackField::CopyrightPhonetic, kIso646, "other track"));
}

TEST(TrackText, SetTrackFieldRefusalsChangeNothingButTheCharset) {
  TrackText tt = empty_block(3, 2, 2);
  ASSERT_TRUE(set_track_field(tt, 0, 0, TrackField::Title, kIso646, "ok"));
  // Taken after a successful edit, so the comparison below also covers an entry that holds text.
  TrackText before = tt;

  auto bad = set_track_field(tt, 1, 1, TrackField::Composer, kShiftJis, "\xEF\xBD\xB1");  // half-width katakana
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), EditError(edit::CharacterNotInCharset{"TrackText.Composer", U'\uFF71', 3, std::nullopt}));
  // The character set is stored before the text is encoded, so it stays changed when the encoding
  // fails. The snapshot gets the same change so that the rest can be compared.
  EXPECT_EQ(tt.charsets[1], kShiftJis);
  before.charsets[1] = kShiftJis;
  EXPECT_EQ(tt, before);

  TrackText mismatched = tt;
  mismatched.charsets.pop_back();
  EXPECT_EQ(set_track_field(mismatched, 0, 0, TrackField::Title, kIso646, "x").error(),
            EditError(edit::Sacd{"TrackText repack invariant: charsets.len() = 1 but entries.len() = 2 (per-locale "
                                 "charset table must match the entries grid)"}));
  TrackText broken = tt;
  // 4096 + 2049 = 6145, one byte more than the block. This is caught before the space for the heap
  // is worked out, where the subtraction would fall below zero.
  broken.preserved_trailing = Bytes(2049, 1);
  EXPECT_EQ(set_track_field(broken, 0, 0, TrackField::Title, kIso646, "x").error(),
            EditError(edit::Sacd{"TrackText layout invariant violated: first_entry_offset (4096) + "
                                 "preserved_trailing_len (2049) exceeds block_len (6144)"}));
  TrackText many = tt;
  // The overfull entry belongs to another channel than the one edited. An edit lays out the whole
  // heap again, so a bad entry elsewhere stops it as well.
  many.entries[1][0] = TrackTextEntry{0, {}, std::vector<TrackTextItem>(256, TrackTextItem{0x01, 0x20, {}})};
  EXPECT_EQ(set_track_field(many, 0, 0, TrackField::Title, kIso646, "x").error(),
            EditError(edit::Sacd{"TrackText entry at locale 1, track 0 holds 256 fields; the on-disc count is one "
                                 "byte, so at most 255"}));
  // Indexes outside the grid are refused rather than written.
  EXPECT_EQ(set_track_field(tt, 2, 0, TrackField::Title, kIso646, "x").error(),
            EditError(edit::LocaleOutOfRange{2, 2}));
  // The track is reported counting from 1, so index 2 appears as 3, while the channel index in the
  // check above appears unchanged.
  EXPECT_EQ(set_track_field(tt, 0, 2, TrackField::Title, kIso646, "x").error(), EditError(edit::TrackOutOfRange{3, 2}));
}

// A phonetic field has the type of its plain field with 0x80 added: 0x01 becomes 0x81 and 0x08
// becomes 0x88. This is why phonetic items sort after the plain ones.
TEST(TrackText, FieldTypesAndNames) {
  EXPECT_EQ(track_field_text_type(TrackField::Title), 0x01);
  EXPECT_EQ(track_field_text_type(TrackField::Copyright), 0x08);
  EXPECT_EQ(track_field_text_type(TrackField::TitlePhonetic), 0x81);
  EXPECT_EQ(track_field_text_type(TrackField::CopyrightPhonetic), 0x88);
  // These names appear in the refusals, as "TrackText.Composer" does above, so changing one also
  // changes the error a caller sees.
  EXPECT_EQ(track_field_name(TrackField::ExtraMessage), "TrackText.ExtraMessage");
  EXPECT_EQ(track_field_name(TrackField::ExtraMessagePhonetic), "TrackText.ExtraMessagePhonetic");
}

}  // namespace
}  // namespace sacd

/*
 * Checks the master text sector: parsing, emitting and editing one text with set_field. The sector
 * has 16 text positions from byte 16, data from byte 48 and the texts from byte 64. Positions
 * count from the start of the sector, so position p is data[p - 48]. Parsing takes the number of
 * declared channels and the index of this one; for an undeclared channel it also keeps a verbatim
 * copy of the sector, which emit checks against the members and set_field drops.
 */
#include <gtest/gtest.h>

#include "sacd/structures/master_text.h"
#include "structures_test_util.h"

namespace sacd {
namespace {

using test::Rng;
using test::kIso646;
const CharacterSet kLatin1 = CharacterSet::named(CharsetKind::Iso8859_1);
using test::kShiftJis;

// The defaults give channel 0 of 1, which is declared, so the result has no verbatim copy.
MasterText blank_text(std::uint8_t n_channels = 1, std::uint8_t index = 0) {
  auto mt = MasterText::parse(test::blank(2048, "SACDText"), n_channels, index);
  EXPECT_TRUE(mt);
  return *mt;
}

// The text area (sector bytes from 64) of an emitted sector.
Bytes text_area(const MasterText& mt, std::size_t len) {
  auto s = mt.emit();
  EXPECT_TRUE(s);
  return Bytes(s->begin() + 64, s->begin() + 64 + std::ptrdiff_t(len));
}

TEST(MasterText, RandomSectorsRoundTripDeclaredAndUndeclared) {
  Rng rng(202);
  for (int i = 0; i < 3000; ++i) {
    const Bytes s = test::with_magic(rng.sectorish(2048), "SACDText");
    const std::uint8_t n = std::uint8_t(rng.below(10)), k = std::uint8_t(rng.below(8));
    auto mt = MasterText::parse(s, n, k);
    ASSERT_TRUE(mt) << mt.error().text();
    // The copy must be there exactly when the index is not below the count, and the sector must
    // come back the same on either path.
    ASSERT_EQ(mt->verbatim_magic_only.has_value(), k >= n);
    auto out = mt->emit();
    ASSERT_TRUE(out) << out.error().text();
    ASSERT_EQ(*out, s);
  }
}

TEST(MasterText, VerbatimCopyOnlyForUndeclaredChannels) {
  const Bytes s = test::blank(2048, "SACDText");
  for (std::uint8_t k = 0; k < 8; ++k) {
    // Indexes start at 0, so a count of 2 declares channels 0 and 1. A count of 0 declares none.
    EXPECT_EQ(MasterText::parse(s, 2, k)->verbatim_magic_only.has_value(), k >= 2) << int(k);
    EXPECT_TRUE(MasterText::parse(s, 0, k)->verbatim_magic_only.has_value()) << int(k);
  }
}

TEST(MasterText, StaleVerbatimCopyIsRefused) {
  Bytes s = test::blank(2048, "SACDText");
  raw::put_u16be(s.data() + 16, 64);
  s[64] = 'A';
  auto mt = MasterText::parse(s, 1, 3);
  ASSERT_TRUE(mt && mt->verbatim_magic_only);
  // The copy still says 64 for this slot. Emitting the copy would lose the change without a word,
  // so emit has to compare the two and fail.
  mt->positions[0] = 66;
  auto stale = mt->emit();
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(),
            "MasterText: verbatim_magic_only is stale - some in-crate path mutated positions / data / reserved without "
            "clearing the cache. Only set_field is allowed to invalidate the cache.");
  // Without the copy, emit builds the sector from the members and the changed position appears.
  mt->verbatim_magic_only.reset();
  auto fresh = mt->emit();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(raw::u16be(fresh->data() + 16), 66);

  // set_field is the operation that drops the copy.
  auto mt2 = MasterText::parse(s, 1, 3);
  ASSERT_TRUE(set_field(*mt2, MasterField::DiscTitle, kIso646, "D"));
  EXPECT_FALSE(mt2->verbatim_magic_only);
  EXPECT_TRUE(mt2->emit());
}

TEST(MasterText, Refusals) {
  MasterText short_data = blank_text();
  short_data.data.resize(1999);
  // A count of 0 makes even channel 0 undeclared, so there is a copy to shorten.
  MasterText bad_copy = blank_text(0, 0);
  bad_copy.verbatim_magic_only->resize(2047);
  Bytes ttxt = test::blank(2048, "SACDTTxt");
  const struct {
    std::optional<ImageReadError> error;
    std::string text;
  } cases[] = {
      {MasterText::parse(Bytes(4096, 0), 1, 0).error(), "master text sector is not 2048 bytes"},
      {MasterText::parse(test::blank(2047, "SACDText"), 1, 0).error(), "master text sector is not 2048 bytes"},
      {MasterText::parse(ttxt, 1, 0).error(), "missing SACDText magic"},
      {short_data.emit().error(),
       "MasterText: data.len() = 1999 but expected 2000 (= SECTOR - 48); emit splices data into bytes [48, SECTOR) "
       "of the sector"},
      {bad_copy.emit().error(), "MasterText: verbatim_magic_only.len() = 2047 but expected 2048 (= SECTOR)"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error && c.error->malformed_text()) << c.text;
    EXPECT_EQ(*c.error->malformed_text(), c.text);
  }
}

TEST(MasterText, SetFieldLaysTextsOutInSlotOrder) {
  MasterText mt = blank_text();
  ASSERT_TRUE(set_field(mt, MasterField::AlbumTitle, kIso646, "Abc"));
  ASSERT_TRUE(set_field(mt, MasterField::DiscTitle, kIso646, "Disc"));
  // "Abc" and its zero take 4 bytes, so the text of slot 8 moves to 68. With "Abcde" below it
  // moves to 70. The order comes from the slots, not from the order of the calls.
  EXPECT_EQ(mt.positions[0], 64);
  EXPECT_EQ(mt.positions[8], 68);
  // The length is passed because the literal holds zero bytes, at which a plain conversion would
  // stop.
  EXPECT_EQ(text_area(mt, 10), test::ascii(std::string_view("Abc\0Disc\0\0", 10)));

  ASSERT_TRUE(set_field(mt, MasterField::AlbumTitle, kIso646, "Abcde"));
  EXPECT_EQ(mt.positions[0], 64);
  EXPECT_EQ(mt.positions[8], 70);
  EXPECT_EQ(text_area(mt, 12), test::ascii(std::string_view("Abcde\0Disc\0\0", 12)));

  // An empty text clears its slot; the others move up.
  ASSERT_TRUE(set_field(mt, MasterField::AlbumTitle, kIso646, ""));
  EXPECT_EQ(mt.positions[0], 0);
  EXPECT_EQ(mt.positions[8], 64);
  EXPECT_EQ(text_area(mt, 8), test::ascii(std::string_view("Disc\0\0\0\0", 8)));

  // Bytes 48..63 of the sector (the first 16 of data) are kept.
  MasterText kept = blank_text();
  // data[0] is sector byte 48, so the text area begins at data[16].
  std::fill(kept.data.begin(), kept.data.begin() + 16, std::uint8_t(0x5A));
  kept.data[500] = 0x77;  // stale byte in the text area is cleared
  ASSERT_TRUE(set_field(kept, MasterField::AlbumArtist, kLatin1, "\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(kept.positions[1], 64);
  EXPECT_EQ(Bytes(kept.data.begin(), kept.data.begin() + 16), Bytes(16, 0x5A));
  // Each "é" comes in as two UTF-8 bytes and is stored as the single byte 0xE9.
  EXPECT_EQ(Bytes(kept.data.begin() + 16, kept.data.begin() + 20), (Bytes{0xE9, 't', 0xE9, 0}));
  EXPECT_EQ(kept.data[500], 0);
}

TEST(MasterText, TwoByteSetsUseTwoZeroTerminatorAndHeapLimit) {
  MasterText mt = blank_text();
  ASSERT_TRUE(set_field(mt, MasterField::AlbumTitle, kShiftJis, "AB"));
  ASSERT_TRUE(set_field(mt, MasterField::AlbumArtist, kShiftJis, "C"));
  EXPECT_EQ(mt.positions[0], 64);
  EXPECT_EQ(mt.positions[1], 70);  // 4 bytes of text + 2 zero bytes
  // Re-reading keeps the text whole although its second byte pair has a zero half:
  // text units are looked at whole.
  mt.data[16 + 1] = 0x00;  // "A" in full width is 0x82 0x60; make it 0x82 0x00
  // Setting a third slot makes set_field lay out the texts again. If a single zero byte ended a
  // text, the first would now be cut after 0x82 and the second would no longer start at 70.
  ASSERT_TRUE(set_field(mt, MasterField::DiscTitle, kShiftJis, "D"));
  EXPECT_EQ(mt.positions[1], 70);
  EXPECT_EQ(mt.data[17], 0x00);

  // 1983 bytes of text no longer fit once the terminator is added.
  MasterText big = blank_text();
  const std::string fits(991, 'x');  // 1982 bytes encoded + 2 = 1984
  ASSERT_TRUE(set_field(big, MasterField::AlbumTitle, kShiftJis, fits));
  auto r = set_field(big, MasterField::AlbumArtist, kShiftJis, "y");
  ASSERT_FALSE(r);
  // The first text already fills all 2048 - 64 = 1984 bytes. "y" adds 2 bytes and a 2-byte
  // terminator, which makes 1988.
  EXPECT_EQ(r.error(), EditError(edit::FieldTooLong{"MasterText.heap", 1988, 1984}));
  MasterText one = blank_text();
  // With a one-byte terminator 1983 characters fill the space exactly. The next call replaces the
  // same slot, so the old text does not count and the need is 1984 + 1 = 1985.
  ASSERT_TRUE(set_field(one, MasterField::AlbumTitle, kIso646, std::string(1983, 'x')));
  EXPECT_EQ(set_field(one, MasterField::AlbumTitle, kIso646, std::string(1984, 'x')).error(),
            EditError(edit::FieldTooLong{"MasterText.heap", 1985, 1984}));
}

TEST(MasterText, SetFieldRefusalsLeaveItUnchanged) {
  Bytes s = test::blank(2048, "SACDText");
  // Slots 0 and 8 share position 100, and slots 2 and 3 share 200. Moving one text of such a pair
  // would leave unclear what happens to the other, so the edit is refused.
  raw::put_u16be(s.data() + 16, 100);       // Album_Title_Ptr
  raw::put_u16be(s.data() + 16 + 16, 100);  // Disc_Title_Ptr
  raw::put_u16be(s.data() + 16 + 4, 200);
  raw::put_u16be(s.data() + 16 + 6, 200);
  raw::put_u16be(s.data() + 16 + 8, 30);  // outside the text area: not a text, not compared
  raw::put_u16be(s.data() + 16 + 10, 30);
  auto aliased = MasterText::parse(s, 1, 0);
  ASSERT_TRUE(aliased);
  const MasterText before = *aliased;
  // The slot being set makes no difference: both calls are refused with the same list, in which
  // each shared position appears once.
  for (auto slot : {MasterField::AlbumTitle, MasterField::DiscCopyrightPhonetic}) {
    auto r = set_field(*aliased, slot, kIso646, "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EditError(edit::AliasedPositionsRequireRepairFirst{{100, 200}}));
  }
  EXPECT_EQ(*aliased, before);

  MasterText mt = blank_text();
  ASSERT_TRUE(set_field(mt, MasterField::AlbumTitle, kIso646, "Keep"));
  const MasterText kept = mt;
  // The character is refused before anything is laid out, so "Keep" and its position stay as they
  // were.
  auto r = set_field(mt, MasterField::DiscArtistPhonetic, kIso646, "caf\xC3\xA9");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EditError(edit::CharacterNotInCharset{"DiscArtistPhonetic", U'\u00e9', 1, std::nullopt}));
  EXPECT_EQ(mt, kept);
}

// These names are also what an edit error carries, as DiscArtistPhonetic does above.
TEST(MasterText, FieldNames) {
  EXPECT_EQ(master_field_name(MasterField::AlbumTitle), "AlbumTitle");
  EXPECT_EQ(master_field_name(MasterField::AlbumCopyrightPhonetic), "AlbumCopyrightPhonetic");
  EXPECT_EQ(master_field_name(MasterField::DiscTitle), "DiscTitle");
  EXPECT_EQ(master_field_name(MasterField::DiscCopyrightPhonetic), "DiscCopyrightPhonetic");
}

}  // namespace
}  // namespace sacd

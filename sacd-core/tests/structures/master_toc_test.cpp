/*
 * Checks that a 2048-byte master TOC sector survives parse and emit unchanged, that its fields
 * come from fixed offsets, and that a wrong size or signature is refused. Further tests drive the
 * edit rules for genres, album sets, dates, the catalog number and the web link, where a refusal
 * must leave the destination as it was. The last group compares the three on-disc copies, either
 * through an image file or through a callable that stands for the disc. Those comparisons return
 * the mismatches and append read notes to a vector that the caller owns.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "sacd/base/posix_file.h"
#include "sacd/structures/master_toc.h"
#include "structures_test_util.h"
#include "velnomar/testsupport/testsupport.h"

namespace sacd {
namespace {

using test::Rng;

using test::error_of;

// Past the eight signature bytes the content is random, so parse has to accept whatever field
// values it meets and leave judging them to the separate check functions. Comparing the whole
// sector also shows that bytes belonging to no named field are carried through to emit.
TEST(MasterToc, RandomSectorsRoundTrip) {
  Rng rng(101);
  for (int i = 0; i < 3000; ++i) {
    const Bytes s = test::with_magic(rng.sectorish(2048), "SACDMTOC");
    auto t = MasterToc::parse(s);
    ASSERT_TRUE(t) << t.error().text();
    ASSERT_EQ(test::bytes_of(t->emit()), s);
  }
}

// Each number sits at its own offset, big-endian: a pattern sector pins them all.
TEST(MasterToc, FieldsAtTheirOffsets) {
  Bytes s(2048);
  // Seven is odd, so the pattern runs through all 256 byte values before it repeats, and two
  // offsets less than 256 apart hold different bytes. Byte 8 is 8 * 7 + 3 = 59 and byte 9 is 66.
  // The signature then overwrites bytes 0 to 7, which is why the first field checked starts at 8.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::uint8_t(i * 7 + 3);
  s = test::with_magic(s, "SACDMTOC");
  auto t = MasterToc::parse(s);
  ASSERT_TRUE(t);
  // Both readers take their bytes from the sector itself, so the expected values stay right if the
  // pattern is changed.
  const auto u16 = [&](std::size_t o) { return raw::u16be(s.data() + o); };
  const auto u32 = [&](std::size_t o) { return raw::u32be(s.data() + o); };
  // Widening both sides to 64 bits lets one table hold the 8-, 16- and 32-bit fields. A failure
  // prints the index in this table, so keep the rows in a readable order when adding one.
  const std::pair<std::uint64_t, std::uint64_t> numbers[] = {
      {t->spec_version_major, s[8]},          {t->spec_version_minor, s[9]},
      {t->album_set_size, u16(16)},           {t->album_sequence_number, u16(18)},
      {t->area_1_toc_1_start, u32(64)},       {t->area_1_toc_2_start, u32(68)},
      {t->area_2_toc_1_start, u32(72)},       {t->area_2_toc_2_start, u32(76)},
      {t->disc_flags, s[80]},                 {t->area_1_toc_size, u16(84)},
      {t->area_2_toc_size, u16(86)},          {t->disc_date_year, u16(120)},
      {t->disc_date_month, s[122]},           {t->disc_date_day, s[123]},
      {t->area_1_toc_3_start, u32(296)},      {t->area_1_toc_4_start, u32(300)},
      {t->area_2_toc_3_start, u32(304)},      {t->area_2_toc_4_start, u32(308)},
      {t->area_1_toc_b_size, u16(316)},       {t->area_2_toc_b_size, u16(318)},
      {t->e_toc_address, u32(320)},           {t->e_toc_length, u16(324)},
      {t->e_data_start, u32(328)},            {t->e_data_end, u32(332)},
      {t->ekb1_area_address, u32(336)},       {t->ekb2_area_address, u32(340)},
      {t->rev_area_start, u32(344)},          {t->rev_area_end, u32(348)},
  };
  for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(numbers[i].first, numbers[i].second) << "field " << i;
  EXPECT_EQ(Bytes(t->album_catalog_number.begin(), t->album_catalog_number.end()), Bytes(s.begin() + 24, s.begin() + 40));
  EXPECT_EQ(Bytes(t->disc_genre.begin(), t->disc_genre.end()), Bytes(s.begin() + 104, s.begin() + 120));
  EXPECT_EQ(test::bytes_of(t->text_channels), Bytes(s.begin() + 128, s.begin() + 168));
  EXPECT_EQ(test::bytes_of(t->disc_weblink_info), Bytes(s.begin() + 168, s.begin() + 296));
  // The tail runs from byte 360 to the end, 2048 - 360 = 1688 bytes. Gaps between the listed
  // fields, such as bytes 20 to 23, are not looked at here; the random round trip covers them.
  EXPECT_EQ(test::bytes_of(t->tail), Bytes(s.begin() + 360, s.end()));
  // The channel count is the first byte of the 40-byte text channel field, not a separate number,
  // so an edit of that field can change it.
  EXPECT_EQ(t->n_text_channels(), s[128]);
}

TEST(MasterToc, Refusals) {
  // The unchanged blank sector must parse first; otherwise the refusals below could come from
  // something other than the one thing each case alters.
  auto ok = MasterToc::parse(test::blank(2048, "SACDMTOC"));
  ASSERT_TRUE(ok);
  Bytes wrong_eighth = test::blank(2048, "SACDMTOC");
  // Changing the last signature byte shows that the comparison reaches all the way to byte 7 and
  // does not stop at a shorter prefix.
  wrong_eighth[7] = 'X';

  // Each case is a callable, so its parse runs inside the loop. One of them captures wrong_eighth
  // by reference, so that buffer has to stay in scope until the loop is over.
  const struct {
    std::function<std::optional<ImageReadError>()> run;
    std::string text;
  } cases[] = {
      {[] { return error_of(MasterToc::parse(test::blank(2047, "SACDMTOC"))); }, "master TOC sector is not 2048 bytes"},
      {[] { return error_of(MasterToc::parse(test::blank(2049, "SACDMTOC"))); }, "master TOC sector is not 2048 bytes"},
      {[&] { return error_of(MasterToc::parse(wrong_eighth)); }, "missing SACDMTOC magic"},
      {[] { return error_of(MasterToc::parse(test::blank(2048, "SACDText"))); }, "missing SACDMTOC magic"},
  };
  for (const auto& c : cases) {
    auto e = c.run();
    ASSERT_TRUE(e) << c.text;
    // The error must be of the malformed kind before its text is read. The fatal assertion ends
    // the test here, so the dereference on the next line is not reached with an empty value.
    ASSERT_TRUE(e->malformed_text()) << e->debug();
    EXPECT_EQ(*e->malformed_text(), c.text);
  }
}

// Folds success and refusal into one string, so a table row can state its outcome in a single
// column.
std::string edit_text(const std::expected<void, EditError>& r) { return r ? "ok" : r.error().text(); }

TEST(MasterToc, Genre4Rules) {
  // Codes not listed stay zero, which means an unused slot. The copy has no bound of its own, so a
  // row may list at most four codes.
  const auto g = [](std::initializer_list<GenreCode> codes) {
    std::array<GenreCode, 4> a{};
    std::copy(codes.begin(), codes.end(), a.begin());
    return genre4_bytes(a);
  };
  // Within a code the order is table, reserved byte, index. These three texts are what the checks
  // below can answer with, and a field that breaks several rules reports just one of them.
  const std::string reserved = "invalid Genre4: GenreCode reserved byte must be 0";
  const std::string zero_index = "invalid Genre4: GenreCode with Genre_Table == 0 must have Genre_Index == 0";
  const std::string packed = "invalid Genre4: used Genre_Codes must be packed first; zeros must follow";
  // The packing rule allows zero codes only after the used ones: {1,0,5} followed by zeros passes,
  // while {0,0,0} followed by {1,0,5} fails. The reserved byte is checked in unused slots too, as
  // the row with 7 in the last slot shows.
  const struct {
    std::array<std::uint8_t, 16> field;
    std::string result;
  } cases[] = {
      {g({}), "ok"},
      {g({{1, 0, 5}, {1, 0, 29}, {2, 0, 300}, {1, 0, 1}}), "ok"},
      {g({{1, 0, 5}}), "ok"},
      {g({{0, 0, 0}, {1, 0, 5}}), packed},
      {g({{1, 0, 5}, {0, 0, 0}, {0, 0, 0}, {3, 0, 1}}), packed},
      {g({{1, 1, 5}}), reserved},
      {g({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 7, 0}}), reserved},
      {g({{1, 0, 5}, {0, 0, 4}}), zero_index},
      // Every code is checked for the earlier rules before packing is looked at.
      {g({{0, 0, 0}, {1, 0, 5}, {0, 0, 3}}), zero_index},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_text(check_genre4(c.field)), c.result);
  // genre4_codes undoes genre4_bytes. Index 300 does not fit in one byte, so this also shows that
  // the index keeps both of its bytes.
  EXPECT_EQ(genre4_codes(g({{1, 0, 5}, {2, 0, 300}}))[1], (GenreCode{2, 0, 300}));
  // A single track code has no neighbours, so packing cannot arise, but a zero table with a
  // non-zero index is still refused, and with the same text as for the four-code field.
  EXPECT_EQ(edit_text(check_track_genre({0, 0, 3})), zero_index);
  EXPECT_EQ(edit_text(check_track_genre({0, 0, 0})), "ok");
  EXPECT_EQ(edit_text(check_track_genre({1, 0, 3})), "ok");
}

// The first argument is the set size and the second the position in it, which must lie between 1
// and the size. So 3 of 3 passes, 3 of 2 and 0 of 2 are refused, and a set of size 0 has no valid
// position.
TEST(MasterToc, AlbumSetAndDateRules) {
  EXPECT_EQ(edit_text(check_album_set(1, 1)), "ok");
  EXPECT_EQ(edit_text(check_album_set(3, 3)), "ok");
  EXPECT_EQ(check_album_set(2, 3).error(), EditError(edit::InvalidAlbumSet{2, 3}));
  EXPECT_EQ(check_album_set(2, 0).error(), EditError(edit::InvalidAlbumSet{2, 0}));
  EXPECT_EQ(check_album_set(0, 0).error(), EditError(edit::InvalidAlbumSet{0, 0}));

  // Zero means "not given", and it may only be left out from the right: year alone or year and
  // month are accepted, but day 5 with month 0 is not. February follows the Gregorian rule, so
  // 2000 and 2400 have a 29th while 1900 and 2100 do not.
  const struct {
    std::uint16_t y;
    std::uint8_t m, d;
    bool ok;
  } dates[] = {
      {0, 0, 0, true},      {2000, 2, 29, true},  {1900, 2, 29, false}, {2024, 2, 29, true},
      {2023, 2, 29, false}, {2023, 2, 28, true},  {2023, 0, 5, false},  {2023, 0, 0, true},
      {2023, 4, 31, false}, {2023, 4, 30, true},  {2023, 12, 31, true}, {2023, 13, 1, false},
      {2023, 7, 0, true},   {2023, 1, 32, false}, {2023, 9, 31, false}, {2023, 8, 31, true},
      {2100, 2, 29, false}, {2400, 2, 29, true},  {65535, 11, 31, false},
  };
  for (const auto& c : dates) {
    auto r = check_disc_date(c.y, c.m, c.d);
    // Month and day are bytes and would print as characters, hence the conversions to int.
    EXPECT_EQ(r.has_value(), c.ok) << c.y << "-" << int(c.m) << "-" << int(c.d);
    if (!r) {
      // The error repeats the rejected year, month and day exactly as they were passed in.
      EXPECT_EQ(r.error(), EditError(edit::InvalidDate{c.y, c.m, c.d}));
    }
  }
}

TEST(MasterToc, GenreTableNames) {
  // The rows sit on both edges of the table: 1 and 29 have names, while 0 and 30 give none. The
  // largest 16-bit index must also give none instead of reading past the table.
  const std::pair<std::uint16_t, std::optional<std::string_view>> cases[] = {
      {0, std::nullopt}, {1, "Not defined"}, {5, "Classical"},   {21, "RAP"},
      {24, "Rhythm & Blues"}, {29, "Blues"}, {30, std::nullopt}, {65535, std::nullopt},
  };
  for (const auto& [i, name] : cases) EXPECT_EQ(genre_table_name(i), name) << i;
}

TEST(MasterToc, CatalogField) {
  // No expected field in this test contains 0xEE, so a byte left over from this fill shows that
  // the encoder did not write it.
  const std::array<std::uint8_t, 16> sentinel = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                                 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Builds the expected field: text on the left, spaces up to 16 bytes. A text longer than 16
  // characters would overrun the array, so the 17-character case has no expected field.
  const auto field = [](std::string_view s) {
    std::array<std::uint8_t, 16> a{};
    std::fill(a.begin(), a.end(), std::uint8_t(' '));
    std::copy(s.begin(), s.end(), a.begin());
    return a;
  };
  const struct {
    std::string text;
    std::optional<std::array<std::uint8_t, 16>> written;  // none: refused, destination unchanged
    std::optional<EditError> error;
  } cases[] = {
      {"", std::array<std::uint8_t, 16>{}, std::nullopt},
      {"ABC123", field("ABC123"), std::nullopt},
      {"0123456789ABCDEF", field("0123456789ABCDEF"), std::nullopt},
      {"0123456789ABCDEFG", std::nullopt, EditError(edit::FieldTooLong{"AlbumCatalogNumber", 17, 16})},
      {"caf\xC3\xA9", std::nullopt,
       EditError(edit::CharacterNotInCharset{"AlbumCatalogNumber", U'\u00e9', 1, std::nullopt})},
  };
  for (const auto& c : cases) {
    auto dest = sentinel;
    // The destination starts from the sentinel in each case. On success all 16 bytes must be
    // replaced; on refusal none may be, so the length and the character set have to be settled
    // before the first write.
    auto r = encode_catalog_field(c.text, dest, "AlbumCatalogNumber");
    if (c.written) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().text();
      EXPECT_EQ(dest, *c.written) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_EQ(dest, sentinel) << "refusal left the field changed";
    }
  }
  auto dest = sentinel;
  EXPECT_EQ(encode_catalog_field(std::string(17, 'A'), dest, "AlbumCatalogNumber").error().text(),
            "field AlbumCatalogNumber is 17 bytes after encoding - exceeds the 16-byte on-disc slot");
}

// The web link is zero-terminated inside its 128 bytes, so 127 characters are the most that fit.
// With 128 characters the error reports 129, because the terminator is counted.
TEST(MasterToc, DiscWebLink) {
  std::array<std::uint8_t, MasterToc::DISC_WEBLINK_BYTES> link;
  link.fill(0xEE);
  ASSERT_TRUE(encode_disc_weblink("http://x", link));
  Bytes want(128, 0);
  std::string_view text = "http://x";
  std::copy(text.begin(), text.end(), want.begin());
  EXPECT_EQ(test::bytes_of(link), want);
  ASSERT_TRUE(encode_disc_weblink("", link));
  EXPECT_EQ(test::bytes_of(link), Bytes(128, 0));
  ASSERT_TRUE(encode_disc_weblink(std::string(127, 'a'), link));
  EXPECT_EQ(link[126], 'a');
  EXPECT_EQ(link[127], 0);
  // Taken after the last successful write. Both refusals that follow must leave the link equal to
  // this copy.
  const auto kept = link;
  EXPECT_EQ(encode_disc_weblink(std::string(128, 'a'), link).error(),
            EditError(edit::FieldTooLong{"DiscWebLink", 129, 128}));
  EXPECT_EQ(encode_disc_weblink("http://\xC3\xA9", link).error(),
            EditError(edit::CharacterNotInCharset{"DiscWebLink", U'\u00e9', 1, std::nullopt}));
  EXPECT_EQ(link, kept);
}

// ---- the three copies ------------------------------------------------------

// The 30 sectors of the Master TOC area, each copy identical, each sector distinct.
struct CopyImage {
  // 540 sectors reach just past LSN 539, the last sector of the third copy.
  std::vector<Bytes> sectors = std::vector<Bytes>(540, Bytes(2048, 0));
  CopyImage() {
    // Position k of each copy is filled with the value k + 1, so comparing a sector with one from
    // another position would show up as a false mismatch.
    for (std::uint32_t k = 0; k < 10; ++k)
      for (std::uint32_t base : MASTER_TOC_COPY_LSNS) sectors[base + k] = Bytes(2048, std::uint8_t(k + 1));
  }
  // A smaller n_sectors cuts the file short, which makes the later sectors unreadable. It must not
  // exceed the number of sectors held.
  void write(const std::string& path, std::size_t n_sectors = 540) const {
    std::string all;
    for (std::size_t i = 0; i < n_sectors; ++i) all.append(sectors[i].begin(), sectors[i].end());
    velnomar::testsupport::write_file(path, all);
  }
};

// An expected entry is a kind and an index, derived from the position inside the ten-sector copy.
// Position 0 is {0,0}, positions 1 to 8 are {1,0} to {1,7}, and position 9 is {2,0}. LSN 536 is
// position 6 of the third copy, so it gives {1,5}.
TEST(MasterTocCopies, MismatchesOnImageFiles) {
  velnomar::testsupport::TempDir dir;
  const struct {
    std::string name;
    std::function<void(CopyImage&)> change;
    std::vector<CopyMismatch> expect;
  } cases[] = {
      {"identical", [](CopyImage&) {}, {}},
      {"530 differs", [](CopyImage& im) { im.sectors[530][2047] ^= 1; }, {{0, 0}}},
      {"510 differs", [](CopyImage& im) { im.sectors[510][100] ^= 1; }, {{0, 0}}},
      {"text channels 2 and 5",
       [](CopyImage& im) {
         im.sectors[513][0] ^= 1;
         im.sectors[536][9] ^= 1;
       },
       {{1, 2}, {1, 5}}},
      {"manuf info and master toc",
       [](CopyImage& im) {
         // The later position is changed first, yet the expected list starts with the master TOC
         // entry: results follow the sector order.
         im.sectors[539][0] ^= 1;
         im.sectors[520][0] ^= 1;
       },
       {{0, 0}, {2, 0}}},
      {"all three differ once", [](CopyImage& im) { im.sectors[518][0] = 1, im.sectors[528][0] = 2; }, {{1, 7}}},
  };
  for (const auto& c : cases) {
    CopyImage im;
    c.change(im);
    const std::string path = dir.file(c.name + ".iso");
    im.write(path);
    auto f = File::open_read(path);
    ASSERT_TRUE(f);
    std::vector<std::uint8_t> notes;
    // A difference between readable sectors is reported in the result alone. Notes are for sectors
    // that could not be read.
    EXPECT_EQ(compare_master_toc_copies(*f, notes), c.expect) << c.name;
    EXPECT_TRUE(notes.empty()) << c.name;
  }
}

TEST(MasterTocCopies, UnreadableCopiesGiveOneNote) {
  velnomar::testsupport::TempDir dir;
  CopyImage im;
  im.sectors[512][0] ^= 1;  // text channel 1 differs, but only inside the part still readable below
  const std::string path = dir.file("short.iso");
  im.write(path, 520);  // the file ends after LSN 519: copies 2 and 3 cannot be read
  auto f = File::open_read(path);
  ASSERT_TRUE(f);
  // The earlier entry must still be there afterwards: the comparison appends to the notes and does
  // not clear them. All ten positions lack two copies here, yet a single note is added.
  std::vector<std::uint8_t> notes = {1};
  EXPECT_TRUE(compare_master_toc_copies(*f, notes).empty());
  EXPECT_EQ(notes, (std::vector<std::uint8_t>{1, READ_NOTE_COPY_UNREADABLE}));

  // An I/O error on every read: nothing compared, one note.
  im.write(dir.file("eio.iso"));
  auto g = File::open_read(dir.file("eio.iso"));
  ASSERT_TRUE(g);
  // Set only once the image has been written and opened, so it is the reads of the comparison that
  // fail.
  ScopedIoFault fault(IoOp::Read, EIO, "eio.iso");
  notes.clear();
  EXPECT_TRUE(compare_master_toc_copies(*g, notes).empty());
  EXPECT_EQ(notes, std::vector<std::uint8_t>{READ_NOTE_COPY_UNREADABLE});
}

TEST(MasterTocCopies, SingleUnreadableCopy) {
  // Stands in for a file: it returns false for the listed LSNs and copies the sector for the
  // others. The image is held by reference, so it must outlive the reader; the list is held by
  // value.
  const auto reader = [](const CopyImage& im, std::vector<std::uint64_t> unreadable) {
    return [&im, unreadable](std::uint64_t lsn, std::span<std::uint8_t, SACD_SECTOR_BYTES> out) {
      if (std::find(unreadable.begin(), unreadable.end(), lsn) != unreadable.end()) return false;
      std::copy(im.sectors[lsn].begin(), im.sectors[lsn].end(), out.begin());
      return true;
    };
  };
  CopyImage im;
  std::vector<std::uint8_t> notes;
  // 520 unreadable, 510 and 530 equal: no entry, one note.
  EXPECT_TRUE(compare_master_toc_copies(reader(im, {520}), notes).empty());
  EXPECT_EQ(notes, std::vector<std::uint8_t>{READ_NOTE_COPY_UNREADABLE});
  // 520 unreadable, 530 differs from 510: still compared.
  im.sectors[530][5] ^= 1;
  notes.clear();
  // With the second copy gone, the first and third are still compared with each other, so the loss
  // of one copy does not hide a mismatch.
  EXPECT_EQ(compare_master_toc_copies(reader(im, {520}), notes), (std::vector<CopyMismatch>{{0, 0}}));
  EXPECT_EQ(notes.size(), 1u);
  // Only 519 readable of the Manuf_Info triple, though it differs: nothing to compare.
  CopyImage im2;
  im2.sectors[519][0] ^= 1;
  notes.clear();
  EXPECT_TRUE(compare_master_toc_copies(reader(im2, {529, 539}), notes).empty());
  EXPECT_EQ(notes, std::vector<std::uint8_t>{READ_NOTE_COPY_UNREADABLE});
}

}  // namespace
}  // namespace sacd

/*
 * Checks that a 2048-byte area TOC sector is parsed and emitted without loss, then the two
 * functions that work on the text part of the parsed struct. area_text_fields finds texts through
 * pointers, and layout_area_text writes both pointers and texts. Pointers count from the start of
 * the sector while area_text begins at sector byte 144, so pointer p means index p - 144. The
 * first 64 bytes of area_text are pointers, four 2-byte slots for each of 8 channels, which puts
 * the first possible text at 208.
 */
#include <gtest/gtest.h>

#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_toc.h"
#include "structures_test_util.h"

namespace sacd {
namespace {

using test::Rng;

TEST(AreaToc, RandomSectorsRoundTripBothSignatures) {
  Rng rng(303);
  for (int i = 0; i < 3000; ++i) {
    const bool mc = i % 2 == 1;
    const Bytes s = test::with_magic(rng.sectorish(2048), mc ? "MULCHTOC" : "TWOCHTOC");
    auto t = AreaToc::parse(s);
    ASSERT_TRUE(t) << t.error().text();
    ASSERT_EQ(t->multichannel, mc);
    // The whole sector is compared, so reserved bytes and senseless field values must survive as
    // well.
    ASSERT_EQ(test::bytes_of(t->emit()), s);
  }
}

TEST(AreaToc, FieldsAtTheirOffsets) {
  Bytes s(2048);
  // 13 is odd, so the values repeat only after 256 bytes and nearby offsets hold different ones:
  // s[8] is 105 and s[9] is 118. A field read from a neighbouring byte therefore shows up.
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::uint8_t(i * 13 + 1);
  s = test::with_magic(s, "MULCHTOC");
  auto t = AreaToc::parse(s);
  ASSERT_TRUE(t);
  const auto u16 = [&](std::size_t o) { return raw::u16be(s.data() + o); };
  const auto u32 = [&](std::size_t o) { return raw::u32be(s.data() + o); };
  // Both sides are widened to 64 bits so that one array can hold fields of one, two and four
  // bytes. A failure prints the index in this list: field 2 is area_toc_length.
  const std::pair<std::uint64_t, std::uint64_t> numbers[] = {
      {t->spec_version_major, s[8]},       {t->spec_version_minor, s[9]},
      {t->area_toc_length, u16(10)},       {t->max_byte_rate, u32(16)},
      {t->fs_code, s[20]},                 {t->area_flags, s[21]},
      {t->n_channels, s[32]},              {t->area_config, s[33]},
      {t->max_available_channels, s[34]},  {t->area_mute_flags, s[35]},
      {t->area_copy_management, s[48]},    {t->reserved_67, s[67]},
      {t->track_offset, s[68]},            {t->track_count, s[69]},
      {t->first_bonus_track_number, s[70]}, {t->reserved_71, s[71]},
      {t->track_area_start_address, u32(72)}, {t->track_area_end_address, u32(76)},
      {t->track_text_ptr, u16(128)},       {t->index_list_ptr, u16(130)},
      {t->access_list_ptr, u16(132)},      {t->track_weblink_list_ptr, u16(134)},
      {t->track_list_3_ptr, u16(136)},     {t->set_of_playlists_ptr, u16(138)},
  };
  for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(numbers[i].first, numbers[i].second) << "field " << i;
  EXPECT_EQ(Bytes(t->total_area_play_time.begin(), t->total_area_play_time.end()), Bytes(s.begin() + 64, s.begin() + 67));
  EXPECT_EQ(test::bytes_of(t->text_channels), Bytes(s.begin() + 80, s.begin() + 120));
  EXPECT_EQ(test::bytes_of(t->area_text), Bytes(s.begin() + 144, s.end()));
}

TEST(AreaToc, Refusals) {
  Bytes neither = test::blank(2048, "TWOCHTOC");
  // The first seven bytes still match TWOCHTOC, so this is refused only if the eighth is compared
  // too.
  neither[7] = 'X';
  // The size must be exactly one sector: 4096 bytes are refused just like 2047. A valid signature
  // of another structure is refused as well.
  const struct {
    std::optional<ImageReadError> error;
    std::string text;
  } cases[] = {
      {AreaToc::parse(test::blank(2047, "TWOCHTOC")).error(), "area TOC sector is not 2048 bytes"},
      {AreaToc::parse(test::blank(4096, "MULCHTOC")).error(), "area TOC sector is not 2048 bytes"},
      {AreaToc::parse(neither).error(), "missing TWOCHTOC/MULCHTOC magic"},
      {AreaToc::parse(test::blank(2048, "SACDMTOC")).error(), "missing TWOCHTOC/MULCHTOC magic"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error && c.error->malformed_text()) << c.text;
    EXPECT_EQ(*c.error->malformed_text(), c.text);
  }
  auto mc = AreaToc::parse(test::blank(2048, "MULCHTOC"));
  ASSERT_TRUE(mc && mc->multichannel);
  // The signature has to be chosen from the multichannel flag when the sector is written.
  const SectorBytes out = mc->emit();
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), test::ascii("MULCHTOC"));
}

// n goes into the declared channel count and codes into the charset bytes. The two are
// independent, so a test can give a code to a channel that is not declared.
AreaToc toc_with_channels(std::uint8_t n, std::initializer_list<std::uint8_t> codes) {
  AreaToc t = *AreaToc::parse(test::blank(2048, "TWOCHTOC"));
  t.text_channels[0] = n;
  std::size_t c = 0;
  for (auto code : codes) t.text_channels[text_channel_charset_offset(c++)] = code;
  return t;
}

TEST(AreaToc, AreaTextFieldsPointerRules) {
  AreaToc t = toc_with_channels(2, {1, 1});
  // Writes pointer slot k of channel c. Channel 1, slot 3 is at index 8 + 6 = 14, which is sector
  // byte 158.
  auto put_ptr = [&](std::size_t c, std::size_t k, std::uint16_t p) { raw::put_u16be(t.area_text.data() + 8 * c + 2 * k, p); };
  const char text[] = "Hello";
  // Six characters are copied, so the zero that ends the text goes with it.
  std::copy(text, text + 6, t.area_text.begin() + 64);
  std::fill(t.area_text.end() - 3, t.area_text.end(), std::uint8_t('z'));  // no zero byte before the end
  put_ptr(0, 0, 207);   // below the first text: ignored
  put_ptr(0, 1, 208);   // index 64
  put_ptr(0, 2, 2048);  // index 1904, the end: empty text
  put_ptr(0, 3, 2049);  // past the end: ignored
  put_ptr(1, 0, 2045);  // runs to the end of area_text
  put_ptr(1, 3, 210);   // middle of "Hello"
  // Two of the four slots are left out, and the names still follow the slot, not the place in the
  // result: slot 1 is Area_Copyright and slot 2 Area_Description_Phonetic.
  const auto fields0 = area_text_fields(t, 0);
  ASSERT_EQ(fields0.size(), 2u);
  EXPECT_EQ(fields0[0].first, "Area_Copyright");
  EXPECT_EQ(fields0[0].second, test::ascii("Hello"));
  EXPECT_EQ(fields0[1].first, "Area_Description_Phonetic");
  EXPECT_TRUE(fields0[1].second.empty());
  const auto fields1 = area_text_fields(t, 1);
  ASSERT_EQ(fields1.size(), 2u);
  // 2045 - 144 is 1901, so the text is the last three bytes and ends with the buffer. 210 is index
  // 66, two characters into "Hello", and a pointer into another text is accepted.
  EXPECT_EQ(fields1[0], (std::pair<std::string_view, Bytes>{"Area_Description", test::ascii("zzz")}));
  EXPECT_EQ(fields1[1], (std::pair<std::string_view, Bytes>{"Area_Copyright_Phonetic", test::ascii("llo")}));

  // Channels at or above N_Text_Channels (at most 8) are never read.
  t.text_channels[0] = 1;
  EXPECT_TRUE(area_text_fields(t, 1).empty());
  // A count of 9 is treated as 8: channel 7 can be read and channel 8 cannot, although the count
  // seems to include it.
  t.text_channels[0] = 9;
  for (std::size_t c = 0; c < 8; ++c) put_ptr(c, 0, 208);
  EXPECT_EQ(area_text_fields(t, 7).size(), 1u);
  EXPECT_TRUE(area_text_fields(t, 8).empty());
  t.text_channels[0] = 0;
  EXPECT_TRUE(area_text_fields(t, 0).empty());
}

TEST(AreaToc, AreaTextLayout) {
  AreaToc t = toc_with_channels(2, {1, 3});
  t.area_text[1000] = 0x55;  // the layout owns the whole buffer
  // "Desc" and its zero take 5 bytes from 208, "(C)" then takes 4 from 213, and channel 1 starts
  // at 217. Its code 3 stores "AB" as two-byte characters with a two-byte terminator, 6 bytes in
  // all.
  const AreaTextFields ch[] = {{"Desc", "", "", "(C)"}, {"AB", "", "", ""}};
  ASSERT_TRUE(layout_area_text(t, ch));
  EXPECT_EQ(raw::u16be(t.area_text.data() + 0), 208);
  // An empty text gets pointer 0 and takes no space, not even a terminator.
  EXPECT_EQ(raw::u16be(t.area_text.data() + 2), 0);
  EXPECT_EQ(raw::u16be(t.area_text.data() + 6), 213);
  EXPECT_EQ(raw::u16be(t.area_text.data() + 8), 217);
  EXPECT_EQ(Bytes(t.area_text.begin() + 64, t.area_text.begin() + 79),
            (Bytes{'D', 'e', 's', 'c', 0, '(', 'C', ')', 0, 0x82, 0x60, 0x82, 0x61, 0, 0}));
  EXPECT_EQ(t.area_text[1000], 0);
  // Read back through the reader of the checks.
  auto f = area_text_fields(t, 0);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], (std::pair<std::string_view, Bytes>{"Area_Copyright_Phonetic", test::ascii("(C)")}));

  // A channel beyond N_Text_Channels is written in ISO 646.
  AreaToc u = toc_with_channels(1, {3, 3});
  // Channel 0 has no texts, so "AB" starts at the first text byte. It takes three bytes although
  // the charset code of channel 1 is 3.
  const AreaTextFields two[] = {{}, {"AB", "", "", ""}};
  ASSERT_TRUE(layout_area_text(u, two));
  EXPECT_EQ(Bytes(u.area_text.begin() + 64, u.area_text.begin() + 67), (Bytes{'A', 'B', 0}));
}

TEST(AreaToc, AreaTextLayoutRefusals) {
  AreaToc t = toc_with_channels(1, {1});
  const AreaToc before = t;
  std::vector<AreaTextFields> nine(9);
  EXPECT_EQ(layout_area_text(t, nine).error(), EditError(edit::FieldTooLong{"Area_Text channels", 9, 8}));
  // The refusal names the first text that does not fit and the bytes it needs with its zero. The
  // limit it reports is the whole of area_text, 1904, including the 64 pointer bytes.
  const AreaTextFields big[] = {{std::string(1000, 'a'), std::string(839, 'b'), "c", ""}};
  // 1840 bytes of text space: 1001 are used, the second text needs 840 and 839 are left.
  EXPECT_EQ(layout_area_text(t, big).error(), EditError(edit::FieldTooLong{"Area_Copyright", 840, 1904}));
  // One character less fills the text space exactly: 1001 + 839 = 1840.
  const AreaTextFields exact[] = {{std::string(1000, 'a'), std::string(838, 'b'), "", ""}};
  EXPECT_TRUE(layout_area_text(t, exact));
  t = before;
  // The first text is valid and the second is not, so the comparison below shows that nothing was
  // written before the failure was found.
  const AreaTextFields bad[] = {{"ok", "caf\xC3\xA9", "", ""}};
  EXPECT_EQ(layout_area_text(t, bad).error(),
            EditError(edit::CharacterNotInCharset{"Area_Copyright", U'\u00e9', 1, std::nullopt}));
  EXPECT_EQ(t, before);
}

}  // namespace
}  // namespace sacd

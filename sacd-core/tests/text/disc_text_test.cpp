/*
 * Tests how disc text is encoded to, checked against and decoded from the character sets a disc
 * can declare, and how a set is suggested for a text. Most tests walk a table of cases and compare
 * whole result values, so a refusal must match in character, charset code and field name, not just
 * in failing. The encoder, the live character check and the code-table check are also run against
 * each other, since they have to agree on which characters a set holds. Later tests build code
 * sets from list text, use the embedded ones from many threads at once, and run the developer tool
 * as a separate process to check its output and exit codes.
 */
#include "sacd/text/disc_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <thread>
#include <vector>

#include "sacd/base/utf8.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd;
namespace ts = velnomar::testsupport;

constexpr CharacterSet kIso646 = CharacterSet::named(CharsetKind::Iso646);
constexpr CharacterSet kLatin1 = CharacterSet::named(CharsetKind::Iso8859_1);
constexpr CharacterSet kLatin1Esc = CharacterSet::named(CharsetKind::Iso8859_1Esc);
constexpr CharacterSet kSjis = CharacterSet::named(CharsetKind::RisShiftJis);
constexpr CharacterSet kKsc = CharacterSet::named(CharsetKind::KscKorean);
constexpr CharacterSet kGb = CharacterSet::named(CharsetKind::GbChinese);
constexpr CharacterSet kBig5 = CharacterSet::named(CharsetKind::Big5);
// Holds a reserved set next to the named ones. A loop over this array has to expect that set to
// refuse every text, or skip it.
constexpr CharacterSet kAllSets[] = {kIso646, kLatin1, kSjis, kKsc, kGb, kBig5, kLatin1Esc, CharacterSet::reserved(9)};

// Lets the tables spell texts as code points, which compare directly with the characters the
// library reports, while the library itself takes UTF-8.
std::string utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// ---------------------------------------------------------------------------
// encode_text_charset

struct EncodeCase {
  const char* name;
  CharacterSet cs;
  std::u32string text;
  std::string bytes;    // expected hex pairs when accepted
  // Stays 0 for a reserved set, which is refused as a whole, even for empty text, so there is no
  // single character to blame.
  char32_t refused = 0;  // expected character when refused (bytes empty)
};

// An empty bytes string marks a case as a refusal. An accepted text that yields no bytes therefore
// can't be a row here; the next test covers it. When a row holds several characters, the refused
// one is the first the set can't take, as in "AB€C", where A and B pass and the euro is reported.
TEST(EncodeTextCharset, AcceptsAndRefusesAsEachSetRequires) {
  const EncodeCase cases[] = {
      {"ascii in Iso646", kIso646, U"ABC", "41 42 43"},
      {"e-acute in Iso646", kIso646, U"é", "", U'é'},
      {"control in Iso646", kIso646, U"A\tB", "", U'\t'},
      {"e-acute in Latin-1", kLatin1, U"é", "E9"},
      {"C1 control in Latin-1", kLatin1, U"a\u0085", "", 0x85},
      {"DEL in Latin-1", kLatin1, U"\u007F", "", 0x7F},
      {"past Latin-1", kLatin1, U"aĀ", "", U'Ā'},
      {"ESC in Latin-1", kLatin1, U"\u001B", "", 0x1B},
      {"ESC in Latin-1 with ESC", kLatin1Esc, U"\u001B(", "1B 28"},
      {"C1 control in Latin-1 with ESC", kLatin1Esc, U"\u0090", "", 0x90},
      {"reserved set", CharacterSet::reserved(9), U"abc", "", 0},
      {"reserved set, empty text", CharacterSet::reserved(9), U"", "", 0},
      {"ascii goes full-width in GB", kGb, U"A", "A3 C1"},
      {"space goes ideographic in GB", kGb, U" ", "A1 A1"},
      {"hanzi in GB", kGb, U"中文", "D6 D0 CE C4"},
      {"euro in GB: GBK writes one byte", kGb, U"AB€C", "", U'€'},
      {"em dash in Shift_JIS", kSjis, U"\u2014", "81 5C"},
      {"yen sign in Shift_JIS", kSjis, U"¥", "81 8F"},
      {"kanji in Shift_JIS", kSjis, U"日本", "93 FA 96 7B"},
      {"half-width katakana in Shift_JIS", kSjis, U"ア\uFF71", "", 0xFF71},
      {"NEC circled digit in Shift_JIS", kSjis, U"あ①", "", U'①'},
      {"newline in Shift_JIS", kSjis, U"日\n", "", U'\n'},
      {"hangul in KSC", kKsc, U"한국", "C7 D1 B1 B9"},
      {"euro in KSC: a 1992 addition", kKsc, U"€", "", U'€'},
      {"UHC extension in KSC", kKsc, U"가\uAC02", "", 0xAC02},
      {"hanzi in Big5", kBig5, U"中", "A4 A4"},
      {"full-width A in Big5", kBig5, U"A", "A2 CF"},
      {"backslash in Big5: code A240 is left out", kBig5, U"a\\", "", U'\\'},
      {"circled digit in Big5: zone C6A1..C8FE", kBig5, U"①", "", U'①'},
      {"last pointer for U+5341 in Big5", kBig5, U"\u5341", "A4 51"},
      {"emoji in Big5", kBig5, U"中\U0001F600", "", 0x1F600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = encode_text_charset(c.cs, utf8(c.text), "title");
    if (!c.bytes.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().text();
      EXPECT_EQ(hex_pairs(*r), c.bytes);
    } else {
      ASSERT_FALSE(r.has_value()) << hex_pairs(*r);
      // Compares the whole error. The field name "title" passed to the encoder has to come back in
      // it, along with the numeric code of the set.
      EXPECT_EQ(r.error(), EditError(edit::CharacterNotInCharset{"title", c.refused, c.cs.code(), std::nullopt}));
    }
  }
}

TEST(EncodeTextCharset, EmptyTextIsNoBytesInEveryNamedSet) {
  for (CharacterSet cs : kAllSets) {
    // A reserved set refuses empty text too, as the table above shows, so it can't take part here.
    if (cs.kind == CharsetKind::Reserved) continue;
    auto r = encode_text_charset(cs, "", "f");
    ASSERT_TRUE(r.has_value()) << cs.variant_name();
    EXPECT_TRUE(r->empty());
  }
}

TEST(EncodeTextCharset, RefusalTextNamesCharacterCodeAndField) {
  auto r = encode_text_charset(kIso646, "é", "Album_Title");
  ASSERT_FALSE(r.has_value());
  // The message gives the numeric charset code, not the set's name. The devtool test at the end
  // searches stderr for this same wording without the field part, so a change of wording touches
  // both tests.
  EXPECT_EQ(r.error().text(), "character é cannot be encoded in charset code 1 (field Album_Title)");
}

TEST(EncodeTextCharset, AcceptedTwoByteTextsHoldOnlyAllowedTwoByteCodes) {
  const std::string text = "Tokyo 東京 2024, Seoul 서울, 北京 中文 ~!@#$%^&*()_+{}|:<>?";
  for (CharacterSet cs : {kSjis, kKsc, kGb, kBig5}) {
    // Keeps just the characters this set can take, asking the live check about one at a time. The
    // mixed sample has Hangul, for instance, which not every set holds. Encoding the filtered text
    // must then succeed as a whole, which ties the check to the encoder.
    std::string fits;
    for_each_char(text, [&](char32_t c) {
      if (find_unencodable_chars(cs, utf8(std::u32string(1, c))).empty()) append_utf8(fits, c);
    });
    auto r = encode_text_charset(cs, fits, "f");
    ASSERT_TRUE(r.has_value()) << cs.variant_name();
    // No single-byte code: every code's lead byte is a lead byte, and in the
    // 94 x 94 sets of GB and KSC no byte at all lies below 0x80.
    ASSERT_EQ(r->size() % 2, 0u);
    for (std::size_t i = 0; i < r->size(); ++i) {
      // Even positions are lead bytes. Trail bytes in Shift_JIS and Big5 may be low: the em dash
      // is 81 5C in Shift_JIS, and U+5341 is A4 51 in Big5. They are therefore checked only for GB
      // and KSC.
      if (i % 2 == 0 || cs == kGb || cs == kKsc) {
        EXPECT_GE((*r)[i], 0x81) << cs.variant_name() << " byte " << i;
      }
    }
    EXPECT_EQ(first_code_outside_table(cs, *r), TwoByteTableCheck(table_check::AllInTable{})) << cs.variant_name();
  }
}

// ---------------------------------------------------------------------------
// find_unencodable_chars

TEST(FindUnencodableChars, ListsDistinctCharactersInOrderOfFirstAppearance) {
  // A repeated character is listed once, at its first place: "héllo wörld é" gives é and ö. A
  // reserved set holds nothing, so it lists every distinct character, "abca" giving a, b, c, and
  // gives an empty list for empty text.
  const struct {
    CharacterSet cs;
    std::u32string text;
    std::u32string expected;
  } cases[] = {
      {kIso646, U"héllo wörld é", U"éö"},
      {kLatin1, U"plain text", U""},
      {kLatin1Esc, U"a\u001Bb\u001B", U"\u001B"},  // the encoder takes ESC, the check does not
      {CharacterSet::reserved(9), U"abca", U"abc"},
      {CharacterSet::reserved(9), U"", U""},
      {kGb, U"A€B€\uFF71", U"€\uFF71"},
      {kSjis, U"\uFF71あ\uFF71①", U"\uFF71①"},
      {kKsc, U"한국어 text", U""},
      {kBig5, U"中\\文\\", U"\\"},
  };
  for (const auto& c : cases) {
    auto got = find_unencodable_chars(c.cs, utf8(c.text));
    EXPECT_EQ(std::u32string(got.begin(), got.end()), c.expected) << c.cs.variant_name() << " " << utf8(c.text);
  }
}

// The live check answers, per character, exactly what encoding that character
// alone answers (ESC in Iso8859_1Esc aside), over the whole BMP and beyond.
TEST(FindUnencodableChars, AgreesWithEncodingEachCharacterAlone) {
  std::vector<char32_t> chars;
  for (char32_t c = 0; c < 0x10000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form, so they are left out of the
    // sweep.
    if (c < 0xD800 || c > 0xDFFF) chars.push_back(c);
  }
  for (char32_t c : {U'\U00010000', U'\U00020000', U'\U0002A6D6', U'\U0001F600', U'\U0010FFFF'}) chars.push_back(c);
  for (CharacterSet cs : kAllSets) {
    std::size_t mismatches = 0;
    for (char32_t c : chars) {
      const std::string s = utf8(std::u32string(1, c));
      const bool encodes = encode_text_charset(cs, s, "f").has_value();
      const bool listed = !find_unencodable_chars(cs, s).empty();
      // ESC is the one agreed difference: the encoder accepts it in Iso8859_1Esc, while the check
      // still lists it.
      const bool expect_listed = !encodes || (cs.kind == CharsetKind::Iso8859_1Esc && c == 0x1B);
      // The counter goes up only on a mismatch, because the right side of && is not evaluated
      // otherwise. The first five are printed by code point, which keeps a broken table from
      // flooding the log, and the total is checked after the loop.
      if (listed != expect_listed && ++mismatches <= 5) {
        ADD_FAILURE() << cs.variant_name() << fmt::format(" U+{:04X}", std::uint32_t(c));
      }
    }
    EXPECT_EQ(mismatches, 0u) << cs.variant_name();
  }
}

// ---------------------------------------------------------------------------
// decode_text_field and decode_utf8_or_latin1

TEST(DecodeTextField, EndsAtTheFirstZeroUnitFromTheOffset) {
  // In two-byte sets the zero terminator is a whole 00 00 unit, counted in steps of two from the
  // offset. In 41 00 00 42, offset 0 gives the units 4100 and 0042, so nothing ends the text;
  // offset 1 starts right on 00 00 and finds no text. An empty text and an offset at or past the
  // end both give no value rather than an empty string. The expected "A\0\0B" needs its explicit
  // length of 4, since the string would otherwise stop at its first zero.
  const struct {
    const char* name;
    Bytes data;
    std::size_t offset;
    CharacterSet cs;
    std::optional<std::u32string> expected;
  } cases[] = {
      {"Latin-1 up to the zero byte", {'A', 'B', 0, 'C', 'D'}, 0, kLatin1, U"AB"},
      {"Latin-1 after the zero byte", {'A', 'B', 0, 'C', 'D'}, 3, kLatin1, U"CD"},
      {"offset at a terminator", {'A', 'B', 0, 'C', 'D'}, 2, kLatin1, std::nullopt},
      {"offset at the end", {'A', 'B', 0, 'C', 'D'}, 5, kLatin1, std::nullopt},
      {"offset past the end", {'A', 'B'}, 3, kLatin1, std::nullopt},
      {"Latin-1 bytes are code points", {0xE9, 0x80, 0xFF}, 0, kLatin1, U"é\u0080ÿ"},
      {"reserved set decodes as Latin-1", {'A', 0xE9, 0}, 0, CharacterSet::reserved(9), U"Aé"},
      {"Iso646 decodes as Latin-1", {0xE9}, 0, kIso646, U"é"},
      {"two-byte: no zero unit at even distance", {0x41, 0x00, 0x00, 0x42}, 0, kSjis, std::u32string(U"A\0\0B", 4)},
      {"two-byte: zero unit ends the text", {0x41, 0x00, 0x00, 0x42}, 1, kSjis, std::nullopt},
      {"two-byte: full-width stays full-width", {0xA3, 0xC1, 0x00, 0x00, 0xA3, 0xC2}, 0, kGb, U"Ａ"},
      {"two-byte: a final partial unit is kept", {0x82, 0xA0, 0x82}, 0, kSjis, U"あ\uFFFD"},
      {"two-byte: malformed gives U+FFFD", {0xFF, 0xA4, 0xA4}, 0, kBig5, U"\uFFFD中"},
      {"two-byte: hangul", {0xB0, 0xA1, 0x00, 0x00}, 0, kKsc, U"가"},
      {"two-byte: empty text", {0x00, 0x00, 0xA1, 0xA1}, 0, kKsc, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = decode_text_field(c.data, c.offset, c.cs);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, utf8(*c.expected));
    }
  }
}

// The text does not come back unchanged: the encoder turns ASCII letters, digits, the period and
// spaces into full-width forms, and decoding keeps them so.
TEST(DecodeTextField, ReadsBackWhatTheEncoderWrites) {
  const std::string text = "Sinfonie Nr. 9 第九 大地";
  for (CharacterSet cs : {kSjis, kGb, kBig5}) {
    auto bytes = encode_text_charset(cs, text, "f");
    ASSERT_TRUE(bytes.has_value()) << cs.variant_name() << " " << bytes.error().text();
    // Adds a terminator and then a valid code that must not show up in the result. The encoder
    // writes whole two-byte codes, so 00 00 falls on a unit boundary and is seen as the end.
    bytes->insert(bytes->end(), {0, 0, 0xA1, 0xA1});
    auto back = decode_text_field(*bytes, 0, cs);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, "Ｓｉｎｆｏｎｉｅ　Ｎｒ．　９　第九　大地") << cs.variant_name();
  }
}

TEST(DecodeUtf8OrLatin1, ValidUtf8StaysElseBytesAreCodePoints) {
  EXPECT_EQ(decode_utf8_or_latin1(as_bytes_view(std::string_view("h\xC3\xA9llo"))), "héllo");
  EXPECT_EQ(decode_utf8_or_latin1(as_bytes_view(std::string_view("h\xE9llo"))), "héllo");
  // The choice is made for the whole input, not per character. C3 A9 alone would be é, but the FF
  // after it is invalid UTF-8, so all three bytes are read as Latin-1.
  EXPECT_EQ(decode_utf8_or_latin1(as_bytes_view(std::string_view("\xC3\xA9\xFF"))), "Ã©ÿ");
  EXPECT_EQ(decode_utf8_or_latin1({}), "");
}

// ---------------------------------------------------------------------------
// Allowed-code lists and sets

TEST(AllowedCodes, EmbeddedListsBuildTheExpectedSets) {
  const struct {
    CharacterSet cs;
    std::size_t count;
    std::uint16_t first, last;
  } cases[] = {{kSjis, 6879, 0x8140, 0xEAA4},
               {kKsc, 8224, 0xA1A1, 0xFDFE},
               {kGb, 7445, 0xA1A1, 0xF7FE},
               {kBig5, 13454, 0xA140, 0xF9D5}};
  // Measures each embedded set from outside by asking about all 65536 two-byte values. Editing an
  // embedded list means updating the count and, at its ends, the first or last code here, plus the
  // counts in the concurrency test below.
  for (const auto& c : cases) {
    std::size_t count = 0;
    // The start value for first lies above every code, so the first hit replaces it. Codes are
    // visited in rising order, so the latest hit is also the highest.
    std::uint32_t first = 0x10000, last = 0;
    for (std::uint32_t code = 0; code < 0x10000; ++code) {
      // Codes are stored high byte first: 0x8140 is checked as the bytes 81 40.
      const std::uint8_t b[2] = {std::uint8_t(code >> 8), std::uint8_t(code)};
      if (std::holds_alternative<table_check::AllInTable>(first_code_outside_table(c.cs, b))) {
        ++count;
        first = std::min(first, code);
        last = code;
      }
    }
    EXPECT_EQ(count, c.count) << c.cs.variant_name();
    EXPECT_EQ(first, c.first) << c.cs.variant_name();
    EXPECT_EQ(last, c.last) << c.cs.variant_name();
  }
  // Codes the lists leave out on purpose.
  for (auto [cs, code] : {std::pair{kKsc, 0xA2E6}, {kKsc, 0xA2E8}, {kBig5, 0xA240}, {kBig5, 0xA15A}, {kBig5, 0xC6A1},
                          {kBig5, 0xC8FE}, {kBig5, 0xA3C0}, {kSjis, 0x8740}, {kSjis, 0xED40}}) {
    const std::uint8_t b[2] = {std::uint8_t(code >> 8), std::uint8_t(code)};
    EXPECT_EQ(first_code_outside_table(cs, b), TwoByteTableCheck(table_check::Outside{{b[0], b[1]}}))
        << cs.variant_name() << fmt::format(" {:04X}", code);
  }
}

// One bad line makes the whole set absent; it is not skipped. A list needs at least one code, each
// exactly four upper-case hex digits, in strictly rising order, which also rules out repeats. A CR
// is dropped only right before an LF, so a final "8141\r" counts as a five-character line and
// fails.
TEST(AllowedCodes, ListParsingRules) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<std::size_t> count;  // none: the set is absent
  } cases[] = {
      {"comments and codes", "# a list\n# of two\n8140\nFEFE\n", 2},
      {"CR before LF is dropped", "# c\r\n8140\r\n8141\r\n", 2},
      {"last line without a break", "8140\n8141", 2},
      {"CR not followed by LF stays in the line", "8140\n8141\r", std::nullopt},
      {"no code at all", "# only a comment\n", std::nullopt},
      {"empty text", "", std::nullopt},
      {"empty line", "8140\n\n8141\n", std::nullopt},
      {"lower-case hex", "81a0\n", std::nullopt},
      {"three digits", "814\n", std::nullopt},
      {"five digits", "81401\n", std::nullopt},
      {"space inside", "81 40\n", std::nullopt},
      {"lead below 0x81", "8040\n", std::nullopt},
      {"lead 0xFF", "FF40\n", std::nullopt},
      {"trail below 0x40", "813F\n", std::nullopt},
      {"trail 0xFF", "81FF\n", std::nullopt},
      {"repeated code", "8140\n8140\n", std::nullopt},
      {"decreasing codes", "8141\n8140\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto set = build_two_byte_code_set(c.text);
    ASSERT_EQ(set.has_value(), c.count.has_value()) << c.name;
    if (set) {
      EXPECT_EQ(set->count(), *c.count) << c.name;
    }
  }
  // Uses the lowest and highest codes the byte limits allow. 0x8141 lies between them but was not
  // listed, so the set must not treat its codes as a range.
  auto set = build_two_byte_code_set("8140\nFEFE\n");
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->contains(0x8140));
  EXPECT_TRUE(set->contains(0xFEFE));
  EXPECT_FALSE(set->contains(0x8141));
}

// A null pointer stands for an absent set. The check then reports the very first code, although A3
// C1 is in the real GB set, and the encoder refuses the first character. Empty text still encodes,
// as it needs no lookup.
TEST(AllowedCodes, AnAbsentSetAllowsNoCode) {
  const auto absent = build_two_byte_code_set("8140\nnot a code\n");
  ASSERT_FALSE(absent.has_value());
  const Bytes bytes = {0xA3, 0xC1, 0xA1, 0xA1};
  EXPECT_EQ(first_code_outside_set(nullptr, bytes), TwoByteTableCheck(table_check::Outside{{0xA3, 0xC1}}));
  auto r = detail::encode_two_byte(kGb, "中文", "f", nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), EditError(edit::CharacterNotInCharset{"f", U'中', 5, std::nullopt}));
  EXPECT_TRUE(detail::encode_two_byte(kGb, "", "f", nullptr).has_value());
}

// An odd length is reported with the byte count even though the complete pair before it is in the
// table. In the Big5 row both A240 and C6A1 are outside the set, and the earlier one is returned.
// A single-byte character padded with a zero lead byte, 00 41, does not pass as a code.
TEST(FirstCodeOutsideTable, LengthAndFirstRefusedCode) {
  EXPECT_EQ(first_code_outside_table(kGb, Bytes{0xA3, 0xC1, 0xA3}), TwoByteTableCheck(table_check::OddLength{3}));
  EXPECT_EQ(first_code_outside_table(kGb, Bytes{}), TwoByteTableCheck(table_check::AllInTable{}));
  EXPECT_EQ(first_code_outside_table(kBig5, Bytes{0xA4, 0xA4, 0xA2, 0x40, 0xC6, 0xA1}),
            TwoByteTableCheck(table_check::Outside{{0xA2, 0x40}}));
  EXPECT_EQ(first_code_outside_table(kSjis, Bytes{0x00, 0x41}), TwoByteTableCheck(table_check::Outside{{0x00, 0x41}}));
}

// Many threads making the first use of the sets at once all see the whole set.
// Runs in a fresh process (the threadsafe death-test style re-executes the
// test binary), where no set has been built yet.
TEST(AllowedCodes, ConcurrentFirstUseBuildsEachSetOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in a child process, and the parent sees only how it ends. The threads therefore
  // count their failures in an atomic, which becomes the exit status, instead of using test
  // assertions.
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (std::size_t t = 0; t < 16; ++t) {
          // The index t is captured by value because the loop changes it while threads are
          // running. With 16 threads and t % 4, four threads compete for each set. The counter is
          // captured by reference and outlives them, since all are joined before the exit.
          threads.emplace_back([&wrong, t] {
            const CharacterSet cs = std::array{kSjis, kKsc, kGb, kBig5}[t % 4];
            const std::size_t expected = std::array<std::size_t, 4>{6879, 8224, 7445, 13454}[t % 4];
            std::size_t count = 0;
            // Codes below 0x8100 can be left out because the lowest code in any of the four sets
            // is 0x8140. A thread that saw a partly filled set would arrive at a smaller count.
            for (std::uint32_t code = 0x8100; code < 0x10000; ++code) {
              const std::uint8_t b[2] = {std::uint8_t(code >> 8), std::uint8_t(code)};
              count += std::holds_alternative<table_check::AllInTable>(first_code_outside_table(cs, b));
            }
            // The bytes E4 B8 80 are U+4E00, which all four sets must hold, so the live check is
            // exercised during first use as well.
            if (count != expected || !find_unencodable_chars(cs, "\xE4\xB8\x80").empty()) ++wrong;
          });
        }
        for (auto& th : threads) th.join();
        std::exit(wrong == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Advice

TEST(CharsetAdvice, SuggestForText) {
  // Both characters are held by some set, so there is none to name as unencodable, and the answer
  // is NoSingleSet. Empty text has nothing to name either and gets the same answer.
  EXPECT_EQ(suggest_charset_for_text("あ한"), CharsetAdvice(advice::NoSingleSet{}));
  EXPECT_EQ(suggest_charset_for_text(""), CharsetAdvice(advice::NoSingleSet{}));
  // Only characters that no set holds are named, once each and in order of first appearance. The é
  // is left out because Latin-1 has it, while the control U+0085 is refused there and so is named
  // after the emoji.
  EXPECT_EQ(suggest_charset_for_text(utf8(U"a\U0001F600é\u0085\U0001F600")),
            CharsetAdvice(advice::InNoSet{{0x1F600, 0x85}}));
}

TEST(CharsetAdvice, SuggestAmong) {
  const std::array<std::uint8_t, 3> hint = {'j', 'p', 'n'};
  const std::vector<CharacterSet> fitting = {kIso646, kLatin1, kGb, kBig5, kSjis};
  // The preferred set is among the fitting ones, so it is advised together with the hint, and the
  // others follow in their given order with the preferred one taken out.
  EXPECT_EQ(suggest_charset_among("abc", kSjis, hint, fitting),
            CharsetAdvice(advice::Use{hint, kSjis, {kIso646, kLatin1, kGb, kBig5}}));
  // Here another set fits but the preferred one does not. The advice names the characters the
  // preferred set lacks, listing é once although it occurs twice.
  EXPECT_EQ(suggest_charset_among("é½é", kSjis, hint, {kLatin1}),
            CharsetAdvice(advice::ScriptSetLacks{kSjis, {U'é', U'½'}}));
  // With no fitting set, the preferred set and the hint have no effect, and the answer equals the
  // general advice for the text.
  for (const char* text : {"あ한", "a\xF0\x9F\x98\x80", ""}) {
    EXPECT_EQ(suggest_charset_among(text, kSjis, hint, {}), suggest_charset_for_text(text)) << text;
  }
}

// ---------------------------------------------------------------------------
// velnomar-devtool text-encode / text-check

TEST(DevtoolText, EncodeAndCheck) {
  const std::string tool = VELNOMAR_DEVTOOL;
  // The hex goes to stdout in the same spaced form as in the encode table, A becoming A3 C1, the
  // space A1 A1 and 中 D6 D0.
  auto ok = ts::run({tool, "text-encode", "GbChinese", "A 中"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(ok.out, "A3 C1 A1 A1 D6 D0\n");

  // A refused text exits with 1 and leaves stdout empty, so a caller reading hex never gets part
  // of a result.
  auto refused = ts::run({tool, "text-encode", "Iso646", "café"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("character é cannot be encoded in charset code 1"), std::string::npos) << refused.err;

  // Finding unencodable characters is a normal result for text-check: they are printed one per
  // line, repeats dropped, and the exit code is still 0.
  auto check = ts::run({tool, "text-check", "RisShiftJis", "\xEF\xBD\xB1" "あ①\xEF\xBD\xB1"});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.out, "\xEF\xBD\xB1\n①\n");

  // Exit code 2 marks a bad command line, as opposed to 1 for a refused text. Set names are
  // case-sensitive, Reserved can't be chosen by name, and the text argument is required.
  for (const char* cmd : {"text-encode", "text-check"}) {
    EXPECT_EQ(ts::run({tool, cmd, "gbchinese", "x"}).exit_code, 2) << cmd;
    EXPECT_EQ(ts::run({tool, cmd, "Reserved", "x"}).exit_code, 2) << cmd;
    EXPECT_EQ(ts::run({tool, cmd, "Iso646"}).exit_code, 2) << cmd;
  }
}

}  // namespace

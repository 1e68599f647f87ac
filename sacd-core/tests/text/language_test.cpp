/*
 * Checks the language-code and ISRC helpers with tables of inputs and expected results. The
 * language tests go from the sorted code table to membership, then to case folding of texts and of
 * two-byte disc codes, and last to printing. The two ISRC helpers are separate steps:
 * normalize_isrc rewrites a text without judging it, and is_isrc_shape judges a text without
 * rewriting it, so typed input has to pass through them in that order.
 */
#include "sacd/text/language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace sacd {
namespace {

TEST(Iso6391Table, HoldsTheCurrentCodesSortedAndLowerCase) {
  EXPECT_EQ(ISO_639_1_CODES.size(), 183u);
  EXPECT_EQ(ISO_639_1_CODES.front(), "aa");
  EXPECT_EQ(ISO_639_1_CODES.back(), "zu");
  // The negated less-than also matches equal neighbours, so a duplicate code fails here just as a
  // misplaced one does.
  EXPECT_TRUE(std::adjacent_find(ISO_639_1_CODES.begin(), ISO_639_1_CODES.end(),
                                 [](auto a, auto b) { return !(a < b); }) == ISO_639_1_CODES.end())
      << "the table must be strictly sorted for the binary search";
  for (std::string_view c : ISO_639_1_CODES) {
    EXPECT_TRUE(is_iso639_1_code(c)) << c;
  }
  // Searches the table directly, not through is_iso639_1_code; std::binary_search needs the order
  // checked above to give a meaningful answer.
  for (std::string_view withdrawn : {"bh", "in", "iw", "ji", "jw", "mo", "sh"}) {
    EXPECT_FALSE(std::binary_search(ISO_639_1_CODES.begin(), ISO_639_1_CODES.end(), withdrawn)) << withdrawn;
  }
}

TEST(LanguageCode, Iso6391Membership) {
  struct Case { std::string_view text; bool listed; };
  // The match is exact in case and length. The explicit length of 2 keeps the NUL byte in the
  // view, which would otherwise end at "e" and test a one-byte text.
  const Case cases[] = {
      {"en", true}, {"ja", true}, {"zu", true}, {"aa", true}, {"uk", true},
      {"EN", false}, {"En", false}, {"e", false}, {"eng", false}, {"", false},
      {"bh", false}, {"iw", false}, {"in", false}, {"sh", false}, {"xx", false},
      {std::string_view("e\0", 2), false}, {"\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_iso639_1_code(c.text), c.listed) << '"' << c.text << '"';
}

// "uk" is a listed code too, so both checks accept it, but only this one accepts "UK".
TEST(LanguageCode, UnwrittenLanguageIsUkInAnyCase) {
  struct Case { std::string_view text; bool unwritten; };
  const Case cases[] = {
      {"uk", true}, {"UK", true}, {"Uk", true}, {"uK", true},
      {"ua", false}, {"ukr", false}, {"u", false}, {"", false}, {"en", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_unwritten_language(c.text), c.unwritten) << c.text;
}

// A text is lowered only when its lower-case form is listed. The result does not tell whether it
// was: "XX" simply comes back as it went in.
TEST(LanguageCode, NormalizeLowersListedCodesAndKeepsEverythingElse) {
  struct Case { std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"en", "en"}, {"EN", "en"}, {"Ja", "ja"}, {"zU", "zu"},
      {"BH", "BH"},    // withdrawn: kept exactly as read, not lowered
      {"XX", "XX"},    // not a code
      {"ENG", "ENG"},  // three letters
      {"E", "E"}, {"", ""},
      {"En ", "En "},  // trailing blank: not two bytes
      {"\xC3\x89N", "\xC3\x89N"},  // non-ASCII capital stays
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_language_code(c.in), c.out) << c.in;
}

// Folding does not depend on the lookup, unlike in normalize_language_code: 'B', 'H' is not found
// and still comes back as 'b', 'h'. Bytes outside A to Z stay as they are.
TEST(LanguageCode, CheckFoldsCapitalsAndLooksUpTheTable) {
  struct Case { DiscLanguageCode code; bool found; DiscLanguageCode folded; };
  const Case cases[] = {
      {{'E', 'N'}, true, {'e', 'n'}},
      {{'e', 'n'}, true, {'e', 'n'}},
      {{'z', 'U'}, true, {'z', 'u'}},
      {{0x00, 0x00}, false, {0x00, 0x00}},
      {{0xC3, 0xA9}, false, {0xC3, 0xA9}},  // one two-byte UTF-8 character
      {{'B', 'H'}, false, {'b', 'h'}},      // withdrawn
      {{'e', '1'}, false, {'e', '1'}},
      {{0xFF, 'a'}, false, {0xFF, 'a'}},
  };
  for (const auto& c : cases) {
    LanguageCodeCheck r = check_language_code(c.code);
    // The casts print the bytes as numbers; as character types they would go to the stream raw.
    EXPECT_EQ(r.found, c.found) << int(c.code[0]) << ' ' << int(c.code[1]);
    EXPECT_EQ(r.folded, c.folded) << int(c.code[0]) << ' ' << int(c.code[1]);
  }
}

// The quoted form needs both bytes within 0x20 to 0x7E, whose two ends are the third row. One byte
// outside drops the quotes for the pair: 0x01, 0x41 gives only "$0141", although 0x41 is a
// printable "A".
TEST(LanguageCode, FormatQuotesPrintablePairsAndAlwaysGivesHex) {
  struct Case { DiscLanguageCode code; std::string_view text; };
  const Case cases[] = {
      {{0x6A, 0x61}, "\"ja\" ($6A61)"},
      {{0x65, 0x6E}, "\"en\" ($656E)"},
      {{0x20, 0x7E}, "\" ~\" ($207E)"},
      {{0x01, 0x41}, "$0141"},
      {{0x00, 0x00}, "$0000"},
      {{0x41, 0x7F}, "$417F"},
      {{0xC3, 0xA9}, "$C3A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_language_code(c.code), c.text);
}

// The leading word, in any case, goes only together with white space after it. It has to be looked
// for before the end is trimmed: "ISRC   " gives an empty text, whereas trimming first would leave
// "ISRC", which is kept. Hyphens go and ASCII letters become capitals, so " us-rc1-23-45678 " ends
// as "USRC12345678".
TEST(Isrc, Normalize) {
  struct Case { std::string_view in; std::string_view out; };
  const Case cases[] = {
      {" us-rc1-23-45678 ", "USRC12345678"},
      {"ISRC USRC12345678", "USRC12345678"},
      {"isrc\xC2\xA0usrc12345678", "USRC12345678"},   // no-break space after the word
      {"ISRC\t \nUSRC12345678\r\n", "USRC12345678"},
      {"ISRC", "ISRC"},
      {"ISRC   ", ""},
      {"ISRC\xC2\xA0", ""},
      {"ISRCUSRC12345678", "ISRCUSRC12345678"},
      {"ISRC-USRC12345678", "ISRCUSRC12345678"},      // word not followed by white space stays
      {"   ", ""},
      {"", ""},
      {"\xC2\xA0\f USRC12345678\xC2\xA0", "USRC12345678"},
      {"US RC1 23 45678", "US RC1 23 45678"},          // inner blanks stay
      {"\vUSRC12345678", "\vUSRC12345678"},            // VT is not white space here
      {"USRC12345678\v", "USRC12345678\v"},
      {"US\xE2\x80\x93RC12345678", "US\xE2\x80\x93RC12345678"},  // en dash stays
      {"gb-0ab-24-00123", "GB0AB2400123"},
      {"\xC3\xA9x", "\xC3\xA9X"},                      // only ASCII letters change case
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_isrc(c.in), c.out) << '"' << c.in << '"';
  // The 12 characters of the code plus the three inner blanks that are kept.
  EXPECT_EQ(normalize_isrc("US RC1 23 45678").size(), 15u);
}

// The accepted form is two capital letters, three capitals or digits, then seven digits:
// "GB0AB2400123" splits into GB, 0AB and 2400123. Lower case, hyphens and blanks are refused, not
// repaired.
TEST(Isrc, Shape) {
  struct Case { std::string_view text; bool ok; };
  const Case cases[] = {
      {"USRC12345678", true}, {"GB0AB2400123", true}, {"US00012345678", false},
      {"usrc12345678", false}, {"USRC1234567A", false}, {"USRC1234567", false},
      {"U1RC12345678", false}, {"USR-12345678", false}, {"US RC1 23 45678", false},
      {"\xC3\x89SRC1234567", false},  // 12 characters, 13 bytes
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_isrc_shape(c.text), c.ok) << c.text;
  // Normalizing does not make a text valid, so its result still needs the shape check.
  EXPECT_FALSE(is_isrc_shape(normalize_isrc("US RC1 23 45678")));
}

}  // namespace
}  // namespace sacd

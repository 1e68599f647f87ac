#include "sacd/text/text_helpers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/utf8.h"

namespace sacd {
namespace {

TEST(PartialScratchPath, AppendsSuffixKeepingFolderAndExtension) {
  struct Case { std::string_view dest; std::string_view scratch; };
  const Case cases[] = {
      {"disc.iso", "disc.iso.partial"},
      {"/out/dir/disc.iso", "/out/dir/disc.iso.partial"},
      {"/out/dir/disc", "/out/dir/disc.partial"},
      {"my.album.v2.iso", "my.album.v2.iso.partial"},
      {"dir.d/name", "dir.d/name.partial"},
      {"\xD0\xB4\xD0\xB8\xD1\x81\xD0\xBA.iso", "\xD0\xB4\xD0\xB8\xD1\x81\xD0\xBA.iso.partial"},
  };
  for (const auto& c : cases) {
    std::filesystem::path dest{std::string(c.dest)};
    std::filesystem::path p = partial_scratch_path(dest);
    EXPECT_EQ(p.native(), c.scratch);
    EXPECT_EQ(p.parent_path(), dest.parent_path());
  }
}

TEST(CollapseWhitespace, FoldsUnicodeWhiteSpaceRuns) {
  struct Case { std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"  A \t B\n\nC  ", "A B C"},
      {"word\xC2\xA0word", "word word"},             // U+00A0
      {"a\x1f" "b", "a\x1f" "b"},                     // U+001F is not white space
      {" \t\n\v\f\r ", ""},
      {"", ""},
      {"x\xE3\x80\x80y\xE2\x80\xA8z", "x y z"},      // U+3000, U+2028
      {"p\xC2\x85q\xE1\x9A\x80r", "p q r"},          // U+0085, U+1680
      {"a\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F" "b", "a b"},  // U+200A, U+202F, U+205F
      {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b"},    // U+200B is not white space
      {"a\xE1\xA0\x8E" "b", "a\xE1\xA0\x8E" "b"},    // U+180E is not white space
      {" \xFF \xC3 ", "\xFF \xC3"},                   // malformed bytes are kept as pieces
      {"single", "single"},
  };
  for (const auto& c : cases) {
    std::string sink;
    collapse_whitespace(c.in, sink);
    EXPECT_EQ(sink, c.out) << '"' << c.in << '"';
  }
}

TEST(CollapseWhitespace, AppendsToTheSink) {
  std::string sink = "title: ";
  collapse_whitespace("  Kind  of\tBlue ", sink);
  EXPECT_EQ(sink, "title: Kind of Blue");
  collapse_whitespace(" \n ", sink);
  EXPECT_EQ(sink, "title: Kind of Blue");
}

TEST(CollapseWhitespace, WhiteSpacePropertyHasItsTwentyFiveCodePoints) {
  std::vector<char32_t> found;
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    if (is_unicode_white_space(c)) found.push_back(c);
  EXPECT_EQ(found.size(), 25u);
}

TEST(EscapeForTerminal, EscapesControlCharacters) {
  using namespace std::string_view_literals;
  struct Case { std::string_view in; std::string_view out; };
  const Case cases[] = {
      {"a\x07" "b", "a[U+0007]b"},
      {"\xC2\x85", "[U+0085]"},
      {"line\r\nnext", "line[CR]\nnext"},
      {"\x1b[2J", "[ESC][2J"},
      {"\x7f", "[U+007F]"},
      {"\xC2\x80\xC2\x9F", "[U+0080][U+009F]"},
      {"nul\0end"sv, "nul[U+0000]end"},
      {"\x0b\x0c\x1f", "[U+000B][U+000C][U+001F]"},
      {"tab\tok\x01", "tab\tok[U+0001]"},
      {"\xC2\xA0\x1b", "\xC2\xA0[ESC]"},             // U+00A0 stays
      {"\xFF\x1b", "\xFF[ESC]"},                     // a malformed byte stays as it is
      // The bidirectional controls: a right-to-left override would show the
      // rest of the line reversed.
      {"gpj.\xE2\x80\xAE" "exe", "gpj.[U+202E]exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "[U+202A][U+202B][U+202C][U+202D]"},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "[U+2066][U+2067][U+2068][U+2069]"},
      // The direction marks move what stands around them, unseen; the line and
      // paragraph separators are unseen too, and may break the line.
      {"fdp.\xE2\x80\x8F" "exe", "fdp.[U+200F]exe"},
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "[U+061C][U+200E][U+200F]"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9three", "one[U+2028]two[U+2029]three"},
  };
  for (const auto& c : cases) {
    TerminalText t = escape_for_terminal(c.in);
    EXPECT_FALSE(t.is_borrowed()) << c.out;
    EXPECT_EQ(t.view(), c.out);
  }
}

// In a name a tab or a line feed is escaped too; the rest as in any text.
TEST(EscapeForTerminal, NamesHaveTabsAndLineFeedsEscapedToo) {
  EXPECT_EQ(escape_name_for_terminal("/a\nb\tc.iso"), "/a[U+000A]b[U+0009]c.iso");
  EXPECT_EQ(escape_name_for_terminal("x\r\n\x1b\xFF"), "x[CR][U+000A][ESC]\xFF");
  EXPECT_EQ(escape_name_for_terminal("\xD0\xB4\xD0\xB0 plain"), "\xD0\xB4\xD0\xB0 plain");
  EXPECT_EQ(escape_name_for_terminal("a\tb\xE2\x81\xA6"), "a[U+0009]b[U+2066]");
}

TEST(EscapeForTerminal, ReturnsTheTextItselfWhenNothingNeedsEscaping) {
  const std::string_view unchanged[] = {
      "", "plain", "tabs\tand\nline feeds\n", "\xC2\xA0no-break and \xE2\x80\xAF", "\xD0\xB4\xD0\xB0",
      "\xFF\xFE malformed", "\xC2\xA0",
      // Beside the escaped ones: U+061B, U+061D, U+200D, U+2010, U+2027, U+202F,
      // U+2065, U+206A stay.
      "\xD8\x9B\xD8\x9D\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
  };
  for (std::string_view in : unchanged) {
    TerminalText t = escape_for_terminal(in);
    EXPECT_TRUE(t.is_borrowed()) << in;
    EXPECT_EQ(t.view().data(), in.data()) << "no copy was to be made";
    EXPECT_EQ(t.view().size(), in.size());
  }
}

// The one table of what the console escapes, over every code point: the C0 and
// C1 controls, the bidirectional controls (Unicode's Bidi_Control) and the line
// and paragraph separators, nothing else.
TEST(EscapeForTerminal, TheTableHoldsTheControlsTheBidirectionalControlsAndTheSeparators) {
  std::vector<char32_t> beyond_controls;
  std::size_t controls = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_terminal_escaped(c)) continue;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      ++controls;
    } else {
      beyond_controls.push_back(c);
    }
  }
  EXPECT_EQ(controls, 0x20u + 0x21u);
  EXPECT_EQ(beyond_controls, (std::vector<char32_t>{0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C,
                                                    0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069}));
  for (const char32_t c : beyond_controls) {
    std::string in;
    append_utf8(in, c);
    EXPECT_EQ(escape_for_terminal(in).view(), fmt::format("[U+{:04X}]", static_cast<std::uint32_t>(c)));
    EXPECT_EQ(escape_name_for_terminal(in), fmt::format("[U+{:04X}]", static_cast<std::uint32_t>(c)));
  }
}

TEST(EscapeForTerminal, OwnedResultSurvivesCopies) {
  TerminalText a = escape_for_terminal("x\ry");
  TerminalText b = a;
  a = escape_for_terminal("other\x1b");
  EXPECT_EQ(b.view(), "x[CR]y");
  EXPECT_EQ(a.str(), "other[ESC]");
}

TEST(FormatPairsJoined, Notes) {
  struct Case { std::uint64_t from, to; std::vector<LsnPair> pairs; std::string_view note; };
  const Case cases[] = {
      {100, 200, {}, "disc-doc: the range --from 100 --to 200 touches no audio sector: this image has none."},
      {100, 200, {{1000, 2000}, {3000, 4000}},
       "disc-doc: the range --from 100 --to 200 touches no audio sector, so the map would come out the same "
       "as without it. Audio is at LSN 1000..2000, 3000..4000."},
      {0, 5, {{18446744073709551615u, 18446744073709551615u}},
       "disc-doc: the range --from 0 --to 5 touches no audio sector, so the map would come out the same "
       "as without it. Audio is at LSN 18446744073709551615..18446744073709551615."},
  };
  for (const auto& c : cases) {
    std::string sink = ">";
    format_pairs_joined(sink, c.from, c.to, c.pairs);
    EXPECT_EQ(sink, ">" + std::string(c.note));
  }
}

TEST(UnicodeLowerCase, FullMappingIndependentOfTheLocale) {
  struct Case {
    std::string_view text;
    std::optional<std::string> lower;
  };
  const Case cases[] = {
      {"ABC.DFF", "abc.dff"},
      {"Straße", "straße"},
      {"ΑΣ", "ας"},                     // a final sigma at a word's end
      {"İ", "i\xCC\x87"},               // the full mapping lengthens the text
      {"ДА", "да"},
      {"", ""},
      {"\xFF" "A", std::nullopt},       // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(unicode_lower_case(c.text), c.lower) << c.text;
}

TEST(TrimEndWhiteSpace, OnlyTheEndAndMalformedBytesStay) {
  EXPECT_EQ(trim_end_white_space("  a \t\xC2\xA0\xE3\x80\x80"), "  a");
  EXPECT_EQ(trim_end_white_space("a\xC2"), "a\xC2");
  EXPECT_EQ(trim_end_white_space(" \n"), "");
}

}  // namespace
}  // namespace sacd

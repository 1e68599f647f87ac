// Output-name masks and Windows-safe names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sacd/desktop/names.h"

namespace sacd::desktop {
namespace {

// Checks how output names are built: tokens are filled into a mask, the result is made a valid
// Windows file name, and its length is limited in bytes. The mask tests fill a MaskValues and pass
// it to render_mask; the other tables call sanitize_file_name and the character test directly.
// This helper turns a table row into a MaskValues and expects set to accept each token, so a
// mistyped token in a row is reported by name instead of quietly rendering as empty.
MaskValues values_of(std::vector<std::pair<std::string, std::string>> pairs) {
  MaskValues v;
  for (auto& [token, value] : pairs) EXPECT_TRUE(v.set(token, value)) << token;
  return v;
}

struct MaskCase {
  // Not owned: it points at a literal or into kMask, which therefore has to outlive the table.
  const char* mask;
  std::vector<std::pair<std::string, std::string>> values;
  const char* expected;
};

TEST(RenderMask, Table) {
  const std::string kMask = "%albumartist% - %album% (%year%)";
  // A missing value and an empty one render alike, and the separators or matching brackets around
  // them go too: without a year, "A - B ()" becomes "A - B". Mismatched brackets stay, as in "B (]
  // x". Unknown or differently cased tokens remain as plain text, and a name with nothing usable
  // left becomes "disc".
  const std::vector<MaskCase> cases = {
      {kMask.c_str(), {{"%albumartist%", "A"}, {"%album%", "B"}, {"%year%", "2004"}}, "A - B (2004)"},
      {kMask.c_str(), {{"%albumartist%", "A"}, {"%album%", "B"}}, "A - B"},
      {kMask.c_str(), {{"%album%", "B"}}, "B"},
      {kMask.c_str(), {}, "disc"},
      {kMask.c_str(), {{"%albumartist%", ""}, {"%album%", "B"}, {"%year%", ""}}, "B"},
      {"%foo% - %album%", {{"%album%", "B"}}, "%foo% - B"},
      {"100%% %album%", {{"%album%", "B"}}, "100%% B"},
      {"%Album%", {{"%album%", "B"}}, "%Album%"},
      {"%album% - %title%", {{"%album%", "B"}, {"%title%", "T"}}, "B"},
      {"%album%", {{"%album%", "AC/DC"}}, "AC_DC"},
      {"%album% [%catalog%] {%disc%}", {{"%album%", "B"}}, "B"},
      {"%album% ( %year% )", {{"%album%", "B"}}, "B"},
      {"%album% (%year%] x", {{"%album%", "B"}}, "B (] x"},
      {"%albumartist% - %album% - %year%", {{"%albumartist%", "A"}, {"%year%", "1999"}}, "A - 1999"},
      {"%album%   %year%", {{"%album%", "B"}, {"%year%", "1"}}, "B 1"},
      {"50% off %album", {}, "50% off %album"},
      {"%albumartist%%album%", {{"%albumartist%", "A"}, {"%album%", "B"}}, "AB"},
      {"%album%", {{"%album%", " - ... - "}}, "disc"},
      {"%album%", {{"%album%", "CON"}}, "_CON"},
      {"%album%", {{"%album%", "Ünïcödé 第九"}}, "Ünïcödé 第九"},
      {"%album%", {{"%album%", "½"}}, "½"},
      {"%album%", {{"%album%", "★☆"}}, "disc"},
      {"%format% %area%", {{"%format%", "ISO"}, {"%area%", "Stereo + Multichannel"}}, "ISO Stereo + Multichannel"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_mask(c.mask, values_of(c.values)), c.expected) << c.mask;
}

TEST(RenderMask, PerTrackTokensAreNeverFilled) {
  MaskValues v;
  // ASSERT stops the test here, since the loop below means nothing unless all tokens hold a value.
  for (const auto& t : MASK_TOKENS) ASSERT_TRUE(v.set(t.token, "x1"));
  for (const auto& t : MASK_TOKENS) {
    const std::string got = render_mask(std::string("a ") + std::string(t.token), v);
    // A per-track token renders as empty even though it was set, and the blank left behind is
    // trimmed: "a " gives "a".
    EXPECT_EQ(got, t.per_track ? "a" : "a x1") << t.token;
  }
  EXPECT_FALSE(v.set("%nope%", "x"));
}

TEST(SanitizeFileName, Table) {
  // Device names match in any case and by the part before the first dot, so "COM9.x.y" gets the
  // underscore while "COM10" and "CONSOLE" do not. Trailing dots and blanks are dropped, but at
  // the front blanks alone are: "..dots" stays. Here an empty result is "_", not the mask's
  // "disc".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CON", "_CON"},
      {"nul.iso", "_nul.iso"},
      {"con.txt", "_con.txt"},
      {"Lpt3", "_Lpt3"},
      {"COM9.x.y", "_COM9.x.y"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"name. . ..", "name"},
      {" .hidden", ".hidden"},
      {" . . ", "_"},
      {"", "_"},
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("tab\there\x01\x1f\x7f"), "tab_here__\x7f"},
      {"  two leading", "two leading"},
      {"..dots", "..dots"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in;
}

TEST(SanitizeFileName, LongNamesAreCutAtACharacterBoundary) {
  // 150 two-byte letters (300 bytes): the cut lands on a character boundary.
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "é";
  std::string cut = sanitize_file_name(long_name);
  EXPECT_EQ(cut.size(), kMaxNameBytes);
  // Comparing with the plain prefix shows that the cut changes no byte before it.
  EXPECT_EQ(cut, long_name.substr(0, kMaxNameBytes));

  // One ASCII byte shifts every boundary by one: 199 bytes are kept.
  cut = sanitize_file_name("x" + long_name);
  // The x and 99 letters take 1 + 198 = 199 bytes; the next letter needs two more and would pass
  // the limit, so it is left out whole.
  EXPECT_EQ(cut.size(), kMaxNameBytes - 1);

  // A cut that leaves trailing blanks and dots drops them too.
  std::string padded = std::string(195, 'a') + "  ...   tail";
  // 195 letters, two blanks and three dots are exactly 200 bytes, so the trailing characters
  // appear only after the cut. Trimming has to follow the cut, not just precede it.
  EXPECT_EQ(sanitize_file_name(padded), std::string(195, 'a'));

  // A long artist and album through a mask stay within the limit.
  MaskValues v;
  v.set("%albumartist%", std::string(180, 'A'));
  v.set("%album%", std::string(180, 'B'));
  // Unlimited, this would be 180 + 3 + 180 = 363 bytes.
  EXPECT_LE(render_mask("%albumartist% - %album%", v).size(), kMaxNameBytes);
}

TEST(AlphabeticOrNumeric, Table) {
  // Number forms such as ½ and Ⅻ count as well as digits, and U+0345 is a combining mark that
  // Unicode still lists as alphabetic, so a test for letters and decimal digits alone would fail
  // here.
  const std::vector<std::pair<char32_t, bool>> cases = {
      {U'a', true},     {U'Z', true},    {U'0', true},    {U'9', true},    {U'é', true},
      {U'Ж', true},     {U'第', true},    {U'٣', true},    {U'½', true},    {U'Ⅻ', true},
      {U'ª', true},     {U' ', false},   {U'-', false},   {U'_', false},   {U'★', false},
      {U'.', false},    {0x10FFFF, false}, {0x0345, true},  {U'\0', false},
  };
  // The cast prints the code point as a number; C++20 deletes stream output of char32_t to a
  // narrow stream.
  for (auto [c, want] : cases) EXPECT_EQ(is_alphabetic_or_numeric(c), want) << std::hex << std::uint32_t(c);
}

}  // namespace
}  // namespace sacd::desktop

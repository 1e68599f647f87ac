// The debug forms: quoting and the struct, tuple, list and option forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sacd/base/debug_fmt.h"

namespace sacd {
namespace {

TEST(DebugFmt, QuotingRuleIsPinned) {
  EXPECT_EQ(debug_quote("plain"), "\"plain\"");
  EXPECT_EQ(debug_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // The explicit length keeps the NUL, which would otherwise end the string.
  EXPECT_EQ(debug_quote(std::string("\t\n\r\0", 4)), "\"\\t\\n\\r\\0\"");
  EXPECT_EQ(debug_quote("\x1b[2J\x7f"), "\"\\u{1b}[2J\\u{7f}\"");
  // C2 85 is one character, the control U+0085, so it is escaped by code point, not byte by byte.
  EXPECT_EQ(debug_quote("\xC2\x85"), "\"\\u{85}\"");
  // Printable characters beyond ASCII stay as their UTF-8 bytes.
  EXPECT_EQ(debug_quote("\xC3\xA9\xE2\x80\x94"), "\"\xC3\xA9\xE2\x80\x94\"");
  EXPECT_EQ(debug_quote("it's"), "\"it's\"");
  // Each form escapes only its own delimiter: ' here, " in strings.
  EXPECT_EQ(debug_char(U'\''), "'\\''");
  EXPECT_EQ(debug_char(U'"'), "'\"'");
  EXPECT_EQ(debug_char(U'\u00e9'), "'\xC3\xA9'");

  EXPECT_EQ(DebugStruct("InvalidAlbumSet").num("size", 2).num("sequence", 3).finish(),
            "InvalidAlbumSet { size: 2, sequence: 3 }");
  // Without fields the braces go too.
  EXPECT_EQ(DebugStruct("Unit").finish(), "Unit");
  EXPECT_EQ(debug_tuple_str("Sacd", "x\"y"), "Sacd(\"x\\\"y\")");
  EXPECT_EQ(debug_num_list(std::vector<int>{100, 200}), "[100, 200]");
  EXPECT_EQ(debug_option(std::nullopt), "None");
  // The text goes in as given, without quotes.
  EXPECT_EQ(debug_option(std::string("3")), "Some(3)");
}

}  // namespace
}  // namespace sacd

// UTF-8 validation, lossy decoding and encoding.
#include <gtest/gtest.h>

#include <string>

#include "sacd/base/utf8.h"

namespace sacd {
namespace {

struct LossyCase {
  std::string in;
  std::string out;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\x80z", "a" + R + "z"},
      {"\xE2\x82", R},                          // truncated three-byte sequence: one subpart
      {"\xE2\x82" "A", R + "A"},
      {"\xED\xA0\x80", R + R + R},              // surrogate: E D is not followed by A0
      {"\xF0\x80\x80\x80", R + R + R + R},      // overlong four-byte form
      {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
      {"\xC0\xAF", R + R},
      {"\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"},
      {std::string("\0a", 2), std::string("\0a", 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
  EXPECT_EQ(utf8_length("\xC3\xA9" "a\xF0\x9F\x8E\xB5"), 3u);
  EXPECT_EQ(to_utf8(0xD800), R);
}

}  // namespace
}  // namespace sacd

// Checked arithmetic and conversions.
#include <gtest/gtest.h>

#include "sacd/base/checked.h"

namespace sacd {
namespace {

TEST(Checked, OverflowNamesTheQuantity) {
  auto ok = checked_add<std::uint32_t>(1, 2, "x");
  EXPECT_EQ(*ok, 3u);
  // The third argument comes back unchanged as the error text, so a caller's wording reaches the
  // message.
  auto over = checked_add<std::uint32_t>(0xFFFFFFFFu, 1, "area TOC-1 LSN exceeds u32");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "area TOC-1 LSN exceeds u32");
  // The product is 2^80, past 64 bits.
  EXPECT_FALSE(checked_mul<std::uint64_t>(1ull << 40, 1ull << 40, "q"));
  EXPECT_FALSE(checked_sub<std::uint32_t>(0, 1, "q"));
  EXPECT_FALSE((checked_cast<std::uint8_t>(256, "q")));
  // A negative value is refused, not turned into 0xFFFFFFFF.
  EXPECT_FALSE((checked_cast<std::uint32_t>(-1, "q")));
  EXPECT_EQ(*(checked_cast<std::uint8_t>(255, "q")), 255);
}

}  // namespace
}  // namespace sacd

// The channel-to-filter maps.
#include <gtest/gtest.h>

#include <vector>

#include "dst/enc_params.h"

namespace {

// Map 0 gives each channel its own filter, map 1 shares one, and map 2 groups channels: five
// channels become 0, 0, 1, 2, 2. The return value is the number of filters, one more than the
// highest index.
TEST(FilterMap, TableOfMaps) {
  struct Case {
    std::uint8_t map;
    std::uint32_t channels;
    std::vector<std::uint8_t> want;
    std::uint32_t filters;
  } cases[] = {
      {0, 2, {0, 1}, 2},          {0, 5, {0, 1, 2, 3, 4}, 5}, {0, 6, {0, 1, 2, 3, 4, 5}, 6},
      {1, 2, {0, 0}, 1},          {1, 5, {0, 0, 0, 0, 0}, 1}, {1, 6, {0, 0, 0, 0, 0, 0}, 1},
      {2, 2, {0, 0}, 1},          {2, 5, {0, 0, 1, 2, 2}, 3}, {2, 6, {0, 0, 1, 2, 3, 3}, 4},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> got(c.channels, 0xEE);
    EXPECT_EQ(dst::dst_filter_map(c.map, c.channels, got.data()), c.filters);
    EXPECT_EQ(got, c.want) << int(c.map) << " " << c.channels;
  }
  // An unknown map, an unsupported channel count and a null output each return 0, and the array is
  // not written.
  std::uint8_t untouched[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(dst::dst_filter_map(3, 2, untouched), 0u);
  EXPECT_EQ(dst::dst_filter_map(0, 3, untouched), 0u);
  EXPECT_EQ(dst::dst_filter_map(0, 2, nullptr), 0u);
  EXPECT_EQ(untouched[0], 9);
}

}  // namespace

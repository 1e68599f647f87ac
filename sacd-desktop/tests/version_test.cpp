// The update check's version text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sacd/desktop/version.h"

namespace sacd::desktop {
namespace {

TEST(ParseVersionTriple, Table) {
  struct Case {
    std::string text;
    std::optional<VersionTriple> want;
  };
  const std::vector<Case> cases = {
      {"2.6.0", VersionTriple{2, 6, 0}},
      {"2.6.0\n", VersionTriple{2, 6, 0}},
      {"\xC2\xA0 2.6.0\r\n", VersionTriple{2, 6, 0}},
      {"02.06.00", VersionTriple{2, 6, 0}},
      {"999999.999999.1", VersionTriple{999999, 999999, 1}},
      {"2.6", std::nullopt},
      {"2.6.0.1", std::nullopt},
      {"v2.6.0", std::nullopt},
      {"2.6.-1", std::nullopt},
      {"2.6.+1", std::nullopt},
      {"1234567.0.0", std::nullopt},
      {"2. 6.0", std::nullopt},
      {"2..0", std::nullopt},
      {"", std::nullopt},
      {"000000000.000000.000", std::nullopt},  // 20 bytes would pass; this is 20 with a 9-digit part
      {"00000.000000.0000000", std::nullopt},  // 20 bytes, a 7-digit part
      {"000001.000002.000003", VersionTriple{1, 2, 3}},   // exactly 20 bytes
      {"000001.000002.0000003", std::nullopt},            // 21 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_triple(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace sacd::desktop

// The answer the update check gives for a downloaded version file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velnomar/gui/update_check.h"

namespace {

using velnomar::gui::newer_version_from_body;

TEST(UpdateBody, NewerVersionOrNone) {
  struct Case {
    std::string body;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {"2.6.1\n", "2.6.1"},
      {"2.6.1\r\n", "2.6.1"},
      {" \t3.0.0  ", "3.0.0"},
      {"2.6.0", std::nullopt},
      {"2.5.9", std::nullopt},
      {"1.99.99", std::nullopt},
      {"2.10.0", "2.10.0"},
      {"02.07.00", "2.7.0"},
      {"999999.999999.999999", "999999.999999.999999"},
      {"2.6", std::nullopt},
      {"2.6.0.1", std::nullopt},
      {"v2.7.0", std::nullopt},
      {"2.7.0-beta", std::nullopt},
      {"2.7.1234567", std::nullopt},
      {"2..7", std::nullopt},
      {"2.7.0\n3.0.0", std::nullopt},
      {"", std::nullopt},
      {"2.7.0" + std::string(1019, ' '), "2.7.0"},
      {"2.7.0" + std::string(1020, ' '), std::nullopt},
      {"2.7.0\xff", std::nullopt},
      {"\xef\xbb\xbf" "2.7.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newer_version_from_body(c.body, "2.6.0"), c.answer) << "'" << c.body.substr(0, 40) << "' (" << c.body.size() << " bytes)";
  }
}

}  // namespace

namespace {

TEST(UpdateOriginAddress, WebUrlsWithAHostOnly) {
  struct Case {
    const char* address;
    std::optional<std::string> origin;
  };
  const std::vector<Case> cases = {
      {"https://updates.example/", "https://updates.example"},
      {"http://127.0.0.1:8080/sub//", "http://127.0.0.1:8080/sub"},
      {"https://h/velnomar", "https://h/velnomar"},
      {"ftp://h", std::nullopt},
      {"https://", std::nullopt},
      {"h:80", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto o = velnomar::gui::update_origin_from(c.address);
    EXPECT_EQ(o ? std::optional<std::string>(o->origin) : std::nullopt, c.origin) << c.address;
  }
  EXPECT_TRUE(velnomar::gui::product_update_origin().origin.starts_with("https://"));
}

}  // namespace

// The version text the update check downloads: "major.minor.patch".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sacd::desktop {

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// Trimmed of Unicode white space, at most 20 bytes, exactly three parts of 1 to
// 6 ASCII digits each (leading zeros allowed); none otherwise.
std::optional<VersionTriple> parse_version_triple(std::string_view text);

}  // namespace sacd::desktop

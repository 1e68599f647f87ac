/*
 * Reads a "major.minor.patch" text into three numbers, or gives none. parse_version_triple finds
 * the two dots and leaves each part between them to version_part, which refuses empty parts, as in
 * "1..2".
 */
#include "sacd/desktop/version.h"

#include "sacd/text/text_helpers.h"

namespace sacd::desktop {
namespace {

std::optional<std::uint32_t> version_part(std::string_view part) {
  if (part.empty() || part.size() > 6) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    // Six digits reach 999999 at most, so the sum cannot overflow 32 bits.
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  std::string_view t = trim_white_space(text);
  // Three parts of six digits and two dots make exactly 20.
  if (t.size() > 20) return std::nullopt;
  std::size_t first = t.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = t.find('.', first + 1);
  if (second == std::string_view::npos || t.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  auto major = version_part(t.substr(0, first));
  auto minor = version_part(t.substr(first + 1, second - first - 1));
  auto patch = version_part(t.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return VersionTriple{*major, *minor, *patch};
}

}  // namespace sacd::desktop

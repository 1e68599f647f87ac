// The compression levels of DST coding and the one table of their names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dst {

// How hard the encoder searches for each frame's filters: every level has its
// own preset candidate lists (frame_coding.h). A level is held as its number.
enum class CompressionLevel : std::uint8_t { Max = 0, High = 1, Fast = 2, Turbo = 3 };

// The name of each level, indexed by its number: the word the project file and
// the command lines use for it.
inline constexpr std::array<std::string_view, 4> kCompressionLevelNames{"max", "high", "fast", "turbo"};

// The name of a level (of the max level for a number above 3, as the presets read it).
constexpr std::string_view compression_level_name(CompressionLevel level) {
  const auto n = static_cast<std::size_t>(level);
  return kCompressionLevelNames[n < kCompressionLevelNames.size() ? n : 0];
}

// The level a name stands for; nothing for any other word.
constexpr std::optional<CompressionLevel> parse_compression_level(std::string_view name) {
  for (std::size_t i = 0; i < kCompressionLevelNames.size(); ++i) {
    if (kCompressionLevelNames[i] == name) return static_cast<CompressionLevel>(i);
  }
  return std::nullopt;
}

}  // namespace dst

// Small helpers several files of the audio-source library share (not public).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace velnomar::audio_source {

// Whether `list` holds `v` (speaker roles and channel positions are both bytes).
inline bool contains(std::span<const std::uint8_t> list, std::uint8_t v) {
  return std::ranges::find(list, v) != list.end();
}
inline bool contains(std::span<const std::size_t> list, std::size_t v) {
  return std::ranges::find(list, v) != list.end();
}

// a + b, or the largest value where the sum would not fit.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  std::uint32_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint32_t>::max() : r;
}

}  // namespace velnomar::audio_source

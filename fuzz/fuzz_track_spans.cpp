// Edited Master markers to track spans on random marker lists: 5 bytes a marker
// (markType mod 6, then a little-endian position step), the frame count first.
// Accepted spans must lie inside the audio, in order, each at least 75 frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sacd/audio/container/markers.h"

namespace {
void check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::audio;
  if (size < 4) return 0;
  const std::uint32_t frames = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                               std::uint32_t(data[3]) << 24;
  std::vector<DiinMarker> markers;
  std::uint32_t position = 0;
  for (std::size_t i = 4; i + 5 <= size; i += 5) {
    DiinMarker m;
    m.markType = static_cast<std::uint16_t>(data[i] % 6);
    const std::uint32_t step = std::uint32_t(data[i + 1]) | std::uint32_t(data[i + 2]) << 8 |
                               std::uint32_t(data[i + 3]) << 16 | std::uint32_t(data[i + 4]) << 24;
    // Mostly forward in small steps, now and then anywhere.
    position = (data[i] & 0x80) ? step : position + (step & 0x3FF);
    m.position = position;
    markers.push_back(m);
  }
  const auto spans = track_spans_from_markers(markers, frames);
  if (!spans) {
    check(!spans.error().text().empty() && !spans.error().debug().empty());
    return 0;
  }
  check(!spans->empty() && spans->size() <= 255);
  std::uint64_t end = 0;
  for (const TrackSpan& s : *spans) {
    check(s.length >= 75);
    check(std::uint64_t{s.start} == end + s.pause);
    end = std::uint64_t{s.start} + s.length;
    check(end <= frames);
  }
  return 0;
}

// The track spans of an Edited Master: its DIIN markers, in file order with
// positions in frames, turned into each track's first frame, length and the
// pause before it. A track ends at the next TrackStart or TrackStop (ProgramStart
// and Index markers are passed over); the frames between a TrackStop and the
// next TrackStart are that track's pause; the first track's pause is its start.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sacd/audio/container/edit_master_read.h"

namespace sacd::audio {

enum class MarkType : std::uint16_t { TrackStart = 0, TrackStop = 1, ProgramStart = 2, Index = 4 };

struct TrackSpan {
  std::uint32_t start = 0;   // first frame
  std::uint32_t length = 0;  // frames
  std::uint32_t pause = 0;   // frames before the track
  bool operator==(const TrackSpan&) const = default;
};

namespace marker_error {
struct NoTrack { bool operator==(const NoTrack&) const = default; };
struct TooManyTracks { std::uint64_t count; bool operator==(const TooManyTracks&) const = default; };
struct TrackTooShort {
  std::uint32_t frames;
  std::uint64_t track;  // 0-based
  bool operator==(const TrackTooShort&) const = default;
};
struct NotInOrder { std::uint64_t at; bool operator==(const NotInOrder&) const = default; };
struct PastEnd {
  std::uint32_t position, total;
  bool operator==(const PastEnd&) const = default;
};
struct NeverEnded { std::uint64_t track; bool operator==(const NeverEnded&) const = default; };
struct Contradiction {
  const char* reason;
  bool operator==(const Contradiction& o) const { return std::string_view(reason) == o.reason; }
};
// Kept for the catalogue's sake: an end before its start cannot pass the order check.
struct PositionOverflow { bool operator==(const PositionOverflow&) const = default; };
}  // namespace marker_error

class MarkerError
    : public common::VariantError<marker_error::NoTrack, marker_error::TooManyTracks, marker_error::TrackTooShort,
                                  marker_error::NotInOrder, marker_error::PastEnd, marker_error::NeverEnded,
                                  marker_error::Contradiction, marker_error::PositionOverflow> {
 public:
  using VariantError::VariantError;

  std::string text() const;
  // `TrackTooShort { frames: 74, track: 0 }`.
  std::string debug() const;
};

// Every track must last at least one second.
inline constexpr std::uint32_t kMinTrackFrames = 75;
inline constexpr std::uint64_t kMaxTracks = 255;

std::expected<std::vector<TrackSpan>, MarkerError> track_spans_from_markers(std::span<const DiinMarker> markers,
                                                                            std::uint32_t frames);

}  // namespace sacd::audio

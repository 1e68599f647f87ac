/*
 * Turns the time-ordered markers of an Edited Master into track spans, each with a start, a length
 * and the gap since the previous track's end. track_spans_from_markers validates the whole marker
 * list first and then builds the spans, so the arithmetic can rely on the order already checked.
 * The first problem found ends the work with a MarkerError, which can be shown as a sentence or in
 * a compact debug form.
 */
#include "sacd/audio/container/markers.h"

#include <fmt/format.h>

#include <optional>

#include "sacd/base/debug_fmt.h"
#include "../plural_text.h"

namespace sacd::audio {

namespace {
// Compares the raw 16-bit value, so a marker of an unlisted type matches nothing and does not
// affect the spans.
bool is_mark(const DiinMarker& m, MarkType t) { return m.markType == static_cast<std::uint16_t>(t); }
}  // namespace

// Sentences meant for people; plural() fits the noun to the count, as in "1 frame" and "74
// frames".
std::string MarkerError::text() const {
  return visit(common::overloaded{
      [](const marker_error::NoTrack&) { return std::string("the Edited Master's markers name no track at all"); },
      [](const marker_error::TooManyTracks& e) {
        return fmt::format("the Edited Master's markers name {} {} - a disc holds 255", e.count,
                           plural(e.count, "track", "tracks"));
      },
      [](const marker_error::TrackTooShort& e) {
        return fmt::format("track {} is only {} {} long - every track must last at least one second (75 frames)",
                           e.track, e.frames, plural(e.frames, "frame", "frames"));
      },
      [](const marker_error::NotInOrder& e) { return fmt::format("the markers are not in time order (marker {} goes back)", e.at); },
      [](const marker_error::PastEnd& e) {
        return fmt::format("a marker sits at frame {}, past the end of the audio ({} {})", e.position, e.total,
                           plural(e.total, "frame", "frames"));
      },
      [](const marker_error::NeverEnded& e) {
        return fmt::format("track {} is started and never ended - the last track needs a TrackStop marker", e.track);
      },
      [](const marker_error::Contradiction& e) { return fmt::format("the marker set contradicts itself ({})", e.reason); },
      [](const marker_error::PositionOverflow&) { return std::string("the marker positions ran past what the format can hold"); },
  });
}

// Gives the alternative's name with its raw field values instead of a sentence.
std::string MarkerError::debug() const {
  return visit(common::overloaded{
      [](const marker_error::NoTrack&) { return std::string("NoTrack"); },
      [](const marker_error::TooManyTracks& e) { return DebugStruct("TooManyTracks").num("count", e.count).finish(); },
      [](const marker_error::TrackTooShort& e) {
        return DebugStruct("TrackTooShort").num("frames", e.frames).num("track", e.track).finish();
      },
      [](const marker_error::NotInOrder& e) { return DebugStruct("NotInOrder").num("at", e.at).finish(); },
      [](const marker_error::PastEnd& e) { return DebugStruct("PastEnd").num("position", e.position).num("total", e.total).finish(); },
      [](const marker_error::NeverEnded& e) { return DebugStruct("NeverEnded").num("track", e.track).finish(); },
      [](const marker_error::Contradiction& e) { return DebugStruct("Contradiction").str("reason", e.reason).finish(); },
      [](const marker_error::PositionOverflow&) { return std::string("PositionOverflow"); },
  });
}

std::expected<std::vector<TrackSpan>, MarkerError> track_spans_from_markers(std::span<const DiinMarker> markers,
                                                                            std::uint32_t frames) {
  // Runs first because the unsigned subtractions further down depend on it. Equal positions are
  // allowed, and the error carries the index of the marker that goes back.
  for (std::size_t i = 1; i < markers.size(); ++i) {
    if (markers[i].position < markers[i - 1].position) return std::unexpected(marker_error::NotInOrder{i});
  }
  for (const DiinMarker& m : markers) {
    // A marker exactly at `frames` is accepted, so the last track can stop at the very end of the
    // audio. The rule covers markers of every type.
    if (m.position > frames) return std::unexpected(marker_error::PastEnd{m.position, frames});
  }
  // Holds indexes into `markers`, not positions, so the search for each track's end can continue
  // from its start marker.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < markers.size(); ++i) {
    if (is_mark(markers[i], MarkType::TrackStart)) starts.push_back(i);
  }
  if (starts.empty()) return std::unexpected(marker_error::NoTrack{});
  for (std::size_t i = 0; i < starts.front(); ++i) {
    if (is_mark(markers[i], MarkType::TrackStop))
      return std::unexpected(marker_error::Contradiction{"TrackStop precedes the first TrackStart"});
  }
  if (starts.size() > kMaxTracks) return std::unexpected(marker_error::TooManyTracks{starts.size()});

  std::vector<TrackSpan> spans;
  spans.reserve(starts.size());
  // Starting from 0 makes the first track's gap the distance from the beginning of the audio.
  std::uint32_t previous_end = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::uint32_t start = markers[starts[k]].position;
    std::optional<std::uint32_t> end;
    // A track ends at the next TrackStop or TrackStart, whichever comes first. Start 0, Stop 1000,
    // Start 1150, Stop 3000 gives {0, 1000, 0} and {1150, 1850, 150}. With Starts at 0 and 900 and
    // no Stop between them, the first track is 900 long and the second has no gap.
    for (std::size_t i = starts[k] + 1; i < markers.size() && !end; ++i) {
      if (is_mark(markers[i], MarkType::TrackStart) || is_mark(markers[i], MarkType::TrackStop)) end = markers[i].position;
    }
    // Only the last track can get here, since any earlier one finds at least the next TrackStart.
    if (!end) return std::unexpected(marker_error::NeverEnded{k});
    // The order check keeps every end at or after its start.
    const std::uint32_t length = *end - start;
    if (length < kMinTrackFrames) return std::unexpected(marker_error::TrackTooShort{length, k});
    // Keeps the gap computed on the next line from wrapping below zero.
    if (start < previous_end) return std::unexpected(marker_error::Contradiction{"TrackStart precedes previous track end"});
    spans.push_back({start, length, start - previous_end});
    previous_end = *end;
  }
  return spans;
}

}  // namespace sacd::audio

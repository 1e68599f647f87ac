// Edited Master markers to track spans: the marker lists that make spans and
// every refusal, with the limit of 255 tracks.
#include <gtest/gtest.h>

#include <vector>

#include "sacd/audio/container/markers.h"

namespace {

using namespace sacd::audio;

// Type 3 has no constant because the conversion gives it no meaning; the table passes it as a bare
// number to show that it is ignored.
constexpr std::uint16_t kStart = 0, kStop = 1, kProgram = 2, kIndex = 4;

// Only the type and the position are set; the other DiinMarker members keep their defaults.
// Positions are frame numbers, 75 to the second.
std::vector<DiinMarker> marks(std::initializer_list<std::pair<std::uint16_t, std::uint32_t>> list) {
  std::vector<DiinMarker> out;
  for (const auto& [type, position] : list) {
    DiinMarker m;
    m.markType = type;
    m.position = position;
    out.push_back(m);
  }
  return out;
}

// The expected value is either the full list of spans or the exact error, so one comparison covers
// both outcomes.
struct MarkerCase {
  const char* name;
  std::vector<DiinMarker> markers;
  std::uint32_t frames;
  std::expected<std::vector<TrackSpan>, MarkerError> want;
};

TEST(TrackSpans, Table) {
  using Spans = std::vector<TrackSpan>;
  // A span is start, length and the pause before it. With a stop at 100, a start at 160 and a stop
  // at 400, the second track is {160, 240, 60}. The first track's pause is everything before its
  // start. Track numbers in the errors count from 0, so {74, 1} is the second track, which runs
  // from 100 to 174. A position equal to the frame count is allowed, and one more is PastEnd.
  const std::vector<MarkerCase> cases{
      {"one second", marks({{kStart, 0}, {kStop, 75}}), 75, Spans{{0, 75, 0}}},
      {"next start ends a track", marks({{kStart, 150}, {kStart, 300}, {kStop, 450}}), 500,
       Spans{{150, 150, 150}, {300, 150, 0}}},
      {"gap is the next pause", marks({{kStart, 0}, {kStop, 100}, {kStart, 160}, {kStop, 400}}), 400,
       Spans{{0, 100, 0}, {160, 240, 60}}},
      {"index and program start pass", marks({{kProgram, 0}, {kStart, 10}, {kIndex, 20}, {kProgram, 30}, {kStop, 90}}),
       90, Spans{{10, 80, 10}}},
      {"unnamed type 3 passes", marks({{kStart, 0}, {3, 5}, {kStop, 80}}), 80, Spans{{0, 80, 0}}},
      {"74 frames", marks({{kStart, 0}, {kStart, 100}, {kStop, 174}}), 200, std::unexpected(marker_error::TrackTooShort{74, 1})},
      {"never ended", marks({{kStart, 0}, {kStart, 100}}), 200, std::unexpected(marker_error::NeverEnded{1})},
      {"no track", marks({{kStop, 0}, {kIndex, 10}}), 200, std::unexpected(marker_error::NoTrack{})},
      {"empty", {}, 200, std::unexpected(marker_error::NoTrack{})},
      {"stop first", marks({{kStop, 0}, {kStart, 10}, {kStop, 100}}), 200,
       std::unexpected(marker_error::Contradiction{"TrackStop precedes the first TrackStart"})},
      {"goes back", marks({{kStart, 100}, {kStop, 50}}), 200, std::unexpected(marker_error::NotInOrder{1})},
      {"at the end is allowed", marks({{kStart, 100}, {kStop, 200}}), 200, Spans{{100, 100, 100}}},
      {"past the end", marks({{kStart, 100}, {kStop, 201}}), 200, std::unexpected(marker_error::PastEnd{201, 200})},
      {"order before range", marks({{kStart, 300}, {kStop, 100}}), 200, std::unexpected(marker_error::NotInOrder{1})},
  };
  for (const MarkerCase& c : cases) {
    const auto got = track_spans_from_markers(c.markers, c.frames);
    // The debug text is added only when an error came back, because a successful result has no
    // error to read.
    EXPECT_EQ(got, c.want) << c.name << (got ? "" : ": " + got.error().debug());
  }
}

TEST(TrackSpans, AtMost255Tracks) {
  for (const std::uint32_t n : {255u, 256u}) {
    std::vector<DiinMarker> m;
    // Makes n starts 75 frames apart and one stop at n * 75. Every track has exactly the shortest
    // allowed length, so the track count is the only limit the 256 case can break.
    for (std::uint32_t k = 0; k <= n; ++k) m.push_back(marks({{k == n ? kStop : kStart, k * 75}})[0]);
    const auto got = track_spans_from_markers(m, n * 75);
    if (n == 255) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->size(), 255u);
      // The last of 255 tracks starts at frame 19050. Each start ends the track before it, so no
      // pause is left between them.
      EXPECT_EQ(got->back(), (TrackSpan{254 * 75, 75, 0}));
    } else {
      EXPECT_EQ(got.error(), MarkerError(marker_error::TooManyTracks{256}));
    }
  }
}

TEST(TrackSpans, Texts) {
  EXPECT_EQ(MarkerError(marker_error::TooManyTracks{256}).text(),
            "the Edited Master's markers name 256 tracks - a disc holds 255");
  // The texts use the singular for a count of one, here and in the PastEnd text below, while the
  // limit of 75 stays in the plural.
  EXPECT_EQ(MarkerError(marker_error::TrackTooShort{1, 0}).text(),
            "track 0 is only 1 frame long - every track must last at least one second (75 frames)");
  EXPECT_EQ(MarkerError(marker_error::PastEnd{9, 1}).text(), "a marker sits at frame 9, past the end of the audio (1 frame)");
  EXPECT_EQ(MarkerError(marker_error::TrackTooShort{74, 2}).debug(), "TrackTooShort { frames: 74, track: 2 }");
}

}  // namespace

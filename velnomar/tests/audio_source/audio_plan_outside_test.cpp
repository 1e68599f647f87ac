// From outside: DSDIFF track files with DIIN markers, written by an
// independent script straight from the DSDIFF layout, decode with ffmpeg to the
// same PCM as the unmarked file, and ffprobe's duration x 75, rounded up, is the
// frame count the plan judges each file by (shown by TrackTooShort, since every
// fixture is shorter than a second and has no project pause).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;
namespace pj = velnomar::project;

std::string decoded(const std::string& path, const std::string& out) {
  const auto r = ts::run({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "f32le", out});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ts::read_file(out);
}

TEST(AudioPlanOutside, MarkedDsdiffDecodesAsUnmarkedAndFramesMatchFfprobe) {
  if (!ts::need_tools({"ffmpeg", "ffprobe", "python3"})) VN_SKIP_MISSING("ffmpeg, ffprobe or python3 is missing");
  ts::TempDir dir;
  const auto made = ts::run({"python3", std::string(VELNOMAR_SOURCE_DIR) + "/velnomar/tests/audio_source/outside/dsdiff_marked.py",
                             dir.path()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::istringstream lines(made.out);
  std::string marked, plain;
  int cases = 0;
  while (lines >> marked >> plain) {
    SCOPED_TRACE(marked);
    ++cases;
    const std::string pcm = decoded(marked, dir.file("m.pcm"));
    EXPECT_FALSE(pcm.empty());
    EXPECT_EQ(pcm, decoded(plain, dir.file("p.pcm")));

    const auto probe = ts::run({"ffprobe", "-v", "error", "-show_entries", "format=duration:stream=channels", "-of",
                                "default=noprint_wrappers=1:nokey=1", marked});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    std::istringstream fields(probe.out);
    unsigned channels = 0;
    double seconds = 0;
    fields >> channels >> seconds;
    // ffprobe prints six decimals: a whole number of frames may come out a hair under.
    const auto frames = static_cast<std::uint32_t>(std::ceil(seconds * 75.0 - 1e-3));

    pj::Area area;
    area.kind = channels == 2 ? pj::AreaKind::Stereo : pj::AreaKind::Multichannel;
    area.channels.count = static_cast<std::uint8_t>(channels);
    area.audio.tracks = {pj::TrackAudio{marked}};
    area.tracks.resize(1);
    const auto issues = velnomar::audio_source::check_area_audio(std::vector{area});
    ASSERT_TRUE(issues.has_value());
    ASSERT_EQ(issues->size(), 1u);
    const auto* short_track = issues->front().get_if<pj::audio_issue::TrackTooShort>();
    ASSERT_NE(short_track, nullptr);
    EXPECT_EQ(short_track->frames, frames) << seconds;
  }
  EXPECT_EQ(cases, 4);
}

}  // namespace

// prepare-area from outside. A two-channel (turbo) and a six-channel DST area of
// kit DSDIFF tracks, with a pause and a part-filled last frame, read back into a
// DSDIFF-DST file by area-frames: ffmpeg decodes it to the same PCM as a plain
// DSDIFF of the frame sequence the area must carry (silence, the sources, 0x69
// fill). A plain-DSD area taken apart by the independent demultiplexer gives
// the source bytes. Cancellation and refusals leave no file behind.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
namespace fs = std::filesystem;

// Bytes of one channel in one frame. Sizes in this test are per channel, so a stereo frame takes
// twice as much.
constexpr std::size_t kFrame = 4704;

// `audio` is what was first written to `file`. A test that rewrites the file leaves it unchanged,
// so the expected sequence still comes from the first content.
struct SourceTrack {
  std::string file;
  kit::DsdAudio audio;
  std::uint32_t pause = 0;
};

// Builds a project with a single area. The doubled braces are fmt's escapes for literal ones.
// Paths go into the JSON as they are, so they must hold no quote or backslash.
std::string project_json(const std::vector<SourceTrack>& tracks, std::uint32_t channels, const char* format,
                         const char* compression) {
  std::string files, points;
  for (const SourceTrack& t : tracks) {
    files += fmt::format("{}{{\"dffPath\": \"{}\"}}", files.empty() ? "" : ", ", t.file);
    points += fmt::format("{}{{\"start\": {{\"minutes\": 0, \"seconds\": 0, \"frames\": 0}}, \"pauseBefore\": {}}}",
                          points.empty() ? "" : ", ", t.pause);
  }
  return fmt::format(
      R"({{"specVersion": {{"major": 1, "minor": 20}}, "areas": [{{"kind": "{}", "channels": {{"count": {}}},)"
      R"( "frameFormat": "{}", "compression": "{}", "audio": {{"tracks": [{}]}}, "tracks": [{}]}}]}})",
      channels == 2 ? "stereo" : "multichannel", channels, format, compression, files, points);
}

// The area's frame sequence as one plain audio: pause frames of 0x69, then each
// source with its last frame filled with 0x69.
kit::DsdAudio expected_sequence(const std::vector<SourceTrack>& tracks, std::uint32_t channels) {
  kit::DsdAudio out;
  out.channels = channels;
  out.planes.assign(channels, {});
  for (const SourceTrack& t : tracks) {
    for (auto& p : out.planes) p.insert(p.end(), std::size_t{t.pause} * kFrame, kit::kSilenceByte);
    // Rounds up to whole frames: the first track's 15112 bytes become (15112 + 4703) / 4704 = 4
    // frames.
    const std::size_t frames = (t.audio.bytes_per_channel() + kFrame - 1) / kFrame;
    for (std::uint32_t c = 0; c < channels; ++c) {
      auto& p = out.planes[c];
      p.insert(p.end(), t.audio.planes[c].begin(), t.audio.planes[c].end());
      // p already holds the pause, the earlier tracks and this source, so the resize adds only
      // what the last frame lacks: 4 * 4704 - 15112 = 3704 bytes. A source that ends on a frame
      // boundary gets none.
      p.resize(p.size() + frames * kFrame - t.audio.bytes_per_channel(), kit::kSilenceByte);
    }
  }
  return out;
}

// Decodes to raw 32-bit float samples on standard output, so no header can differ between the two
// files compared. A failed run is recorded but does not stop the test; the caller therefore also
// checks that the wanted PCM is not empty.
std::string pcm(const std::string& path) {
  const auto r = ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << path << ": " << r.err;
  return r.out;
}

// None of the files these tests write themselves starts with "audio.", so a match was left by the
// tool.
std::vector<std::string> partials(const ts::TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("audio.")) out.push_back(e.path().filename().string());
  return out;
}

class PrepareAreaOutside : public ::testing::Test {
 protected:
  ts::TempDir dir;
  // The channel count is part of the file names, so a stereo and a six-channel set can live in the
  // directory together. Different seeds make swapped tracks show, and the odd 1000 bytes give the
  // first track a part-filled last frame.
  std::vector<SourceTrack> tracks(std::uint32_t channels) {
    kit::SignalOptions o;
    o.seed = 11;
    std::vector<SourceTrack> out;
    out.push_back({dir.file(fmt::format("a{}.dff", channels)), kit::generate_dsd(channels, 3 * kFrame + 1000, o), 2});
    o.seed = 12;
    out.push_back({dir.file(fmt::format("b{}.dff", channels)), kit::generate_dsd(channels, 2 * kFrame, o), 1});
    for (const SourceTrack& t : out) EXPECT_TRUE(kit::write_file_bytes(t.file, kit::dff_bytes(t.audio)));
    return out;
  }
  ts::RunResult prepare(const std::vector<SourceTrack>& t, std::uint32_t channels, const char* format,
                        const char* compression, const std::vector<std::string>& extra = {}) {
    ts::write_file(dir.file("p.json"), project_json(t, channels, format, compression));
    std::vector<std::string> argv{VELNOMAR_DEVTOOL, "prepare-area", dir.file("p.json"), "--area", "0"};
    // Extra options must go in before the output path, which stays the last argument.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(dir.file("area.bin"));
    std::error_code ec;
    // Removes the result of an earlier call, so an area.bin found afterwards comes from this run.
    // With the error code, a file that is not there does not throw.
    fs::remove(dir.file("area.bin"), ec);
    return ts::run(argv);
  }
};

TEST_F(PrepareAreaOutside, DstAreasDecodeLikeThePlainFrameSequence) {
  struct Case {
    std::uint32_t channels;
    const char* compression;
  };
  for (const Case c : {Case{2, "turbo"}, Case{6, "turbo"}}) {
    SCOPED_TRACE(c.channels);
    const auto t = tracks(c.channels);
    const auto run = prepare(t, c.channels, "dst", c.compression);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto expected = expected_sequence(t, c.channels);
    const std::size_t frames = expected.bytes_per_channel() / kFrame;
    // Track a has 2 pause frames and 3 full frames plus the rest, track b 1 pause frame and 2 full
    // ones: 9 in all.
    ASSERT_EQ(frames, 2u + 4u + 1u + 2u);
    const std::uint64_t sectors = fs::file_size(dir.file("area.bin")) / 2048;
    // The sector count is checked against the file's real size. The number after "coded" depends
    // on the encoder and is left open.
    ASSERT_TRUE(run.out.starts_with(fmt::format("sectors {} frames {} coded ", sectors, frames))) << run.out;
    EXPECT_TRUE(partials(dir).empty());
    const auto back = ts::run({VELNOMAR_DEVTOOL, "area-frames", dir.file("area.bin"), std::to_string(c.channels),
                               dir.file("back.dff")});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_EQ(back.out, fmt::format("frames {}\n", frames));
    ASSERT_TRUE(kit::write_file_bytes(dir.file("plain.dff"), kit::dff_bytes(expected)));
    // Without ffmpeg only the decoding is left out. The loop goes on, so the six-channel area is
    // still built and its frames counted.
    if (!ts::need_tools({"ffmpeg"})) continue;
    const std::string want = pcm(dir.file("plain.dff"));
    EXPECT_FALSE(want.empty());
    // Compared as a bool, because EXPECT_EQ would print both PCM streams on a mismatch.
    EXPECT_TRUE(pcm(dir.file("back.dff")) == want);
  }
}

TEST_F(PrepareAreaOutside, PlainAreaDemultiplexesToTheSourceBytes) {
  if (!ts::have_program("python3")) VN_SKIP_MISSING("python3 is not on PATH; the demultiplexer oracle cannot run");
  const auto t = tracks(2);
  const auto run = prepare(t, 2, "plainDsd", "max");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "sectors 43 frames 9 coded 0\n");  // 3 groups of 14 and the filler
  const std::string oracle = std::string(VELNOMAR_SOURCE_DIR) + "/sacd-core/tests/audio/demux_oracle.py";
  const auto demux = ts::run({"python3", oracle, "--plain", dir.file("area.bin"), dir.file("frames.bin")});
  ASSERT_EQ(demux.exit_code, 0) << demux.err;
  const auto expected = expected_sequence(t, 2);
  std::string interleaved;
  // Takes one byte of each channel in turn, the order in which plain DSD lies in the area.
  for (std::size_t j = 0; j < expected.bytes_per_channel(); ++j)
    for (const auto& p : expected.planes) interleaved.push_back(static_cast<char>(p[j]));
  EXPECT_TRUE(ts::read_file(dir.file("frames.bin")) == interleaved);
}

TEST_F(PrepareAreaOutside, RefusalsAndCancelLeaveNothing) {
  auto t = tracks(2);
  // Cancelled from the start: a build error, exit 1, no file at all.
  auto cancelled = prepare(t, 2, "dst", "max", {"--cancel-after-frames", "0"});
  // Exit 1 is a build that was refused or stopped; exit 2, at the end of this test, is a wrong
  // command line.
  EXPECT_EQ(cancelled.exit_code, 1);
  EXPECT_EQ(cancelled.err, "BuildCancelled\n");
  EXPECT_FALSE(fs::exists(dir.file("area.bin")));
  EXPECT_TRUE(partials(dir).empty());
  // A plain multichannel area.
  const auto six = tracks(6);
  // The same six-channel tracks are accepted in the DST test, so the refusal comes from the plain
  // format and not from the files.
  const auto plain6 = prepare(six, 6, "plainDsd", "max");
  EXPECT_EQ(plain6.exit_code, 1);
  EXPECT_TRUE(plain6.err.starts_with("BlockBuild")) << plain6.err;
  EXPECT_TRUE(partials(dir).empty());
  // A track file cut short.
  auto cut = kit::dff_bytes(t[1].audio);
  // Only the end of the file goes; the sizes in its header still promise two whole frames. Track a
  // stays good, so the error has to name track 1.
  cut.resize(cut.size() - 7);
  ASSERT_TRUE(kit::write_file_bytes(t[1].file, cut));
  const auto short_file = prepare(t, 2, "dst", "turbo");
  EXPECT_EQ(short_file.exit_code, 1);
  EXPECT_EQ(short_file.err, "TrackDffUnreadable { error: FieldTruncated { field: \"DSD payload frame\" }, track: 1 }\n");
  EXPECT_TRUE(partials(dir).empty());
  // Usage.
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "prepare-area", dir.file("p.json"), dir.file("x.bin")}).exit_code, 2);
  EXPECT_EQ(ts::run({VELNOMAR_DEVTOOL, "area-frames", dir.file("x.bin"), "9", dir.file("x.dff")}).exit_code, 2);
}

}  // namespace

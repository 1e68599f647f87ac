// The whole self-check on a disc written here from the frames a stereo
// project should give: the sources are rebuilt from the project's track files
// and the pause plan alone (a mono file on both sides, a swapped pair, pause
// silence), and any difference between them and the image is the mismatch.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "../../src/build/build_work.h"
#include "sacd/audio/plain_dsd.h"
#include "velnomar/build/self_check.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace au = sacd::audio;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using namespace velnomar;
using sacd::Bytes;

// Generates two track files and a plain DSD image that holds the frames they should give, then
// runs the self-check over a hand-filled work record. The image is put together here frame by
// frame, so a match shows that the self-check derives the same frames from the project. Each test
// sets up its own fixture and then bends one thing at a time: the channel swap, the pause count, a
// source file, the encoded layout or the cancel flag.
constexpr std::uint32_t kPause = 75;

// Takes frame k of each side, 4704 bytes per channel, and weaves them into one frame of 9408
// bytes. For k = 1 that is bytes 4704 to 9407 of each plane, so a plane must hold at least (k + 1)
// * 4704 bytes. Passing the same plane twice doubles a mono track, and passing the planes in
// reverse swaps the sides.
Bytes interleave(const std::vector<std::uint8_t>& left, const std::vector<std::uint8_t>& right, std::uint32_t k) {
  au::ChannelPlanes p;
  p.channels = 2;
  p.planes.emplace_back(left.begin() + k * 4704, left.begin() + (k + 1) * 4704);
  p.planes.emplace_back(right.begin() + k * 4704, right.begin() + (k + 1) * 4704);
  return *au::interleave_planes(p, 2);
}

struct Fixture {
  // Members are initialised in the order they stand, so dir has to come before the paths made from
  // it.
  ts::TempDir dir;
  kit::DsdAudio mono = kit::generate_dsd_frames(1, 80, {.seed = 3});
  kit::DsdAudio pair = kit::generate_dsd_frames(2, 76, {.seed = 4});
  std::string mono_path = dir.file("mono.dsf"), pair_path = dir.file("pair.dsf"), image = dir.file("disc.iso");

  // Pause silence, the mono track on both sides, the pair with its sides swapped.
  std::vector<Bytes> expected_frames() const {
    // 0x69 is the silence pattern, here for both channels of a frame. With 80 mono and 76 pair
    // frames the list comes to 75 + 80 + 76 = 231.
    std::vector<Bytes> frames(kPause, Bytes(9408, 0x69));
    for (std::uint32_t k = 0; k < mono.frames(); ++k) frames.push_back(interleave(mono.planes[0], mono.planes[0], k));
    for (std::uint32_t k = 0; k < pair.frames(); ++k) frames.push_back(interleave(pair.planes[1], pair.planes[0], k));
    return frames;
  }

  // The body relies on mono and pair being generated already, because expected_frames() reads
  // them. A failed plan or write throws, so no test goes on without its image.
  Fixture() {
    const Bytes m = kit::dsf_bytes(mono);
    ts::write_file(mono_path, std::string(m.begin(), m.end()));
    const Bytes p = kit::dsf_bytes(pair);
    ts::write_file(pair_path, std::string(p.begin(), p.end()));
    kit::TestDiscSpec spec;
    spec.tracks = 2;
    kit::TestDiscArea stereo;
    stereo.plain_frames = expected_frames();
    spec.stereo = stereo;
    auto disc = kit::TestDisc::plan(spec);
    if (!disc) throw std::runtime_error(disc.error());
    if (!disc->write(image)) throw std::runtime_error("write image");
  }

  // The pause is put before the first track only. Without swap, stereo_channels is left unset and
  // the pair keeps its file order, which is not what the image holds.
  project::Project project(bool swap, std::uint32_t pause) const {
    project::Project p;
    p.file_system = false;
    project::Area a;
    a.channels.count = 2;
    a.audio.tracks = {{mono_path}, {pair_path}};
    a.tracks.resize(2);
    a.tracks[0].pause_before = pause;
    if (swap) a.tracks[1].stereo_channels = project::StereoChannels{project::StereoSide::Right, project::StereoSide::Left};
    p.areas.push_back(a);
    return p;
  }
};

// silence goes into the pause plan apart from the project's own pause, so a caller can make the
// two disagree. The cancel flag is an atomic and cannot be copied, so it is a local that outlives
// the work record.
build::BuildResult<void> check(const Fixture& f, const project::Project& p, std::uint32_t silence,
                               std::vector<build::BuildProgressEvent>* events = nullptr) {
  std::atomic<bool> cancel{false};
  const build::BuildObserver observer = [events](const build::BuildProgressEvent& e) {
    if (events) events->push_back(e);
  };
  build::BuildWork work{.project = p, .output = f.dir.file("out.iso"), .cancel = cancel, .observer = observer, .workers = 2, .temp_folder = f.dir.path()};
  build::EncodedArea area;
  area.audio.layout.frame_format = 2;
  area.audio.layout.channels = 2;
  // The codes are minutes, seconds and frames at 75 frames a second: 75 + 5 = 80 and 75 + 1 = 76.
  area.time_codes = {{{}, {0, 1, 5}, {}}, {{}, {0, 1, 1}, {}}};  // 80 and 76 frames; the pause counts on top
  work.encoded.push_back(area);
  work.pause_plans.push_back({{silence, 0}, {0, 0}, {0, 0}, {}});
  return build::self_check(work, f.image);
}

// An error of another type comes back as its debug text, so a comparison with the expected message
// fails and shows what came instead.
std::string what(const build::BuildResult<void>& r) {
  if (r) return "passed";
  const auto* rb = r.error().get_if<build::build_error::ReadBackFailed>();
  return rb ? rb->what : r.error().debug();
}

TEST(SelfCheckSources, StereoSourcesRebuiltFromTheProject) {
  const Fixture f;
  std::vector<build::BuildProgressEvent> events;
  EXPECT_EQ(what(check(f, f.project(true, kPause), kPause, &events)), "passed");
  ASSERT_FALSE(events.empty());
  const std::uint64_t total = kPause + 80 + 76;
  EXPECT_EQ(events.front(), build::BuildProgressEvent(build::progress::SelfCheck{0, total}));
  EXPECT_EQ(events.back(), build::BuildProgressEvent(build::progress::SelfCheck{total, total}));

  struct Case {
    const char* name;
    bool swap;
    std::uint32_t silence;
  };
  // Unswapped, the first 155 frames still agree and the difference begins at the pair. With 74
  // silent frames the mono track begins at frame 74, where the image is still silent.
  for (const Case& c : {Case{"the pair not swapped", false, kPause}, Case{"one pause frame fewer", true, kPause - 1}}) {
    EXPECT_EQ(what(check(f, f.project(c.swap, kPause), c.silence)), "assembled audio does not match the source DSD")
        << c.name;
  }
}

TEST(SelfCheckSources, SourceRewrittenAfterPreparationIsAMismatch) {
  const Fixture f;
  // Same channels and frame count as the pair, another seed: the file keeps its shape, so the
  // audio itself has to be compared.
  const Bytes other = kit::dsf_bytes(kit::generate_dsd_frames(2, 76, {.seed = 99}));
  ts::write_file(f.pair_path, std::string(other.begin(), other.end()));
  EXPECT_EQ(what(check(f, f.project(true, kPause), kPause)), "assembled audio does not match the source DSD");
}

TEST(SelfCheckSources, AreaMatchChecksBeforeAnyAudioIsRead) {
  const Fixture f;
  std::atomic<bool> cancel{false};
  const project::Project p = f.project(true, kPause);
  struct Case {
    const char* name;
    std::uint8_t format, channels;
    std::size_t plans;
    std::string want;
  };
  // Each row is wrong in one way. Where a plan is present it is a default one, enough because the
  // check stops before any audio.
  const std::vector<Case> cases = {
      {"no pause plan", 2, 2, 0, "self-check has no pause plan for an area"},
      {"another Frame_Format", 0, 2, 1, "re-read disc Frame_Format does not match the encoded area"},
      {"another channel count", 2, 6, 1, "re-read disc N_Channels does not match the encoded area"},
  };
  for (const Case& c : cases) {
    build::BuildWork work{.project = p, .output = f.dir.file("out.iso"), .cancel = cancel, .observer = {}, .workers = 1, .temp_folder = f.dir.path()};
    build::EncodedArea area;
    area.audio.layout.frame_format = c.format;
    area.audio.layout.channels = c.channels;
    work.encoded.push_back(area);
    work.pause_plans.resize(c.plans);
    EXPECT_EQ(what(build::self_check(work, f.image)), c.want) << c.name;
  }
  // A cancel before the first area.
  std::atomic<bool> set{true};
  // The area agrees with the image and has its pause plan, so the flag is what stops the check.
  build::BuildWork work{.project = p, .output = f.dir.file("out.iso"), .cancel = set, .observer = {}, .workers = 1, .temp_folder = f.dir.path()};
  build::EncodedArea area;
  area.audio.layout.frame_format = 2;
  area.audio.layout.channels = 2;
  work.encoded.push_back(area);
  work.pause_plans.push_back({});
  const auto r = build::self_check(work, f.image);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().get_if<build::build_error::BuildCancelled>());
}

}  // namespace

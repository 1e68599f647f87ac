// The Edited Master frame source: pauses and windows in order, plain and DST
// masters, stereo routing, placement of multichannel windows, and the window
// and index checks.
#include <gtest/gtest.h>

#include <vector>

#include "velnomar/audio_source/channel_placement.h"
#include "audio_fixtures.h"
#include "velnomar/audio_source/em_frames.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::audio_source;
using sacd::Bytes;
using velnomar::build::BuildError;
namespace be = velnomar::build::build_error;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using velnomar::project::EmTrackWindow;

// Drives the Edited Master frame source over files written by the kit and compares what comes out
// with the planes that went in. Master writes a seeded signal as a plain or DST-coded file in its
// own temporary directory and reads it back, so a test holds the original audio, the path and the
// parsed master together. The tests build a source with new_em_frame_source, set its fields before
// the first pull, then take frames one by one or with drain_em.
struct Master {
  ts::TempDir dir;
  kit::DsdAudio audio;
  // Built from dir, so dir has to stay declared above it: members are initialised in declaration
  // order.
  std::string path = dir.file("em.dff");
  EditedMaster read;
  Master(std::uint32_t channels, std::uint32_t frames, bool dst) {
    kit::SignalOptions o;
    o.seed = 21;
    audio = kit::generate_dsd_frames(channels, frames, o);
    EXPECT_TRUE(kit::write_file_bytes(path, velnomar::test_audio::edit_master_of(audio, dst)));
    read = read_edited_master(path).value();
  }
};

// Pulls until the source reports its end (a result holding no frame) or an error. An error is
// recorded as a test failure and the frames so far are returned, so callers assert the size before
// indexing.
std::vector<ChannelPlanes> drain_em(EmFrameSource& s) {
  std::vector<ChannelPlanes> out;
  for (;;) {
    auto f = next_source_frame(s);
    EXPECT_TRUE(f.has_value()) << f.error().debug();
    if (!f || !*f) return out;
    out.push_back(std::move(**f));
  }
}

TEST(EmFrames, PausesThenWindowsPlainAndDst) {
  for (const bool dst : {false, true}) {
    SCOPED_TRACE(dst);
    Master m(2, 5, dst);
    auto s = new_em_frame_source(m.read, m.path, {{0, 2}, {3, 2}}, {1, 2}, 0, 2);
    s.stereo_routing = {std::nullopt, velnomar::project::StereoChannels{velnomar::project::StereoSide::Right,
                                                                        velnomar::project::StereoSide::Left}};
    const auto frames = drain_em(s);
    // One pause frame, two frames of audio, two pause frames, two of audio: 1 + 2 + 2 + 2 = 7.
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[0], silent_stereo_frame());
    EXPECT_EQ(frames[1].planes, m.audio.frame_planes(0));
    EXPECT_EQ(frames[2].planes, m.audio.frame_planes(1));
    EXPECT_EQ(frames[3], silent_stereo_frame());
    EXPECT_EQ(frames[4], silent_stereo_frame());
    // Frame 5 is the first of window {3, 2}, so it is master frame 3, with left and right
    // exchanged by the second track's routing. The first track has no routing and keeps the file's
    // order.
    auto swapped = m.audio.frame_planes(3);
    std::swap(swapped[0], swapped[1]);
    EXPECT_EQ(frames[5].planes, swapped);
    // One track alone, without its pause.
    auto one = new_em_frame_source(m.read, m.path, {{0, 2}, {3, 2}}, {}, 0, 2);
    // current and end bound a half-open range of tracks, so 1 and 2 leave just the second window,
    // master frames 3 and 4.
    one.current = 1;
    one.end = 2;
    const auto alone = drain_em(one);
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_EQ(alone[1].planes, m.audio.frame_planes(4));
  }
}

TEST(EmFrames, MultichannelWindowsArePlacedAndChecked) {
  Master m(6, 3, false);
  auto s = new_em_frame_source(m.read, m.path, {{0, 3}}, {}, 1, 6);
  s.roles = {{2, 1, 3, 4, 5, 6}};
  // Bit 3 (value 8) switches off the fourth plane, index 3.
  s.mute_masks = {8};
  s.lead_in = {1};
  // The first frame is lead-in: the LFE may sound; the second may not.
  auto first = next_source_frame(s);
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  auto want = m.audio.frame_planes(0);
  std::swap(want[0], want[1]);
  EXPECT_EQ((*first)->planes, want);
  EXPECT_EQ(next_source_frame(s).error(), BuildError(be::ChannelPlacement{placement::SwitchedOffCarriesSound{3, 4}, 1, 0}));
  // Marked "mute": silenced instead.
  auto muted = new_em_frame_source(m.read, m.path, {{0, 3}}, {}, 1, 6);
  muted.roles = s.roles;
  muted.mute_masks = {8};
  muted.marked_mute = {true};
  const auto frames = drain_em(muted);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].planes[3], silent_plane());
  // No roles or no mask for the track.
  auto bare = new_em_frame_source(m.read, m.path, {{0, 3}}, {}, 1, 6);
  // With both roles and masks absent, the roles are what is reported; the mask error below needs
  // the roles filled in.
  EXPECT_EQ(next_source_frame(bare).error(),
            BuildError(be::ChannelPlacement{placement::Internal{"no resolved roles for this Edited Master track"}, 1, 0}));
  bare = new_em_frame_source(m.read, m.path, {{0, 3}}, {}, 1, 6);
  bare.roles = s.roles;
  EXPECT_EQ(next_source_frame(bare).error(),
            BuildError(be::ChannelPlacement{placement::Internal{"no mute flags for this Edited Master track"}, 1, 0}));
}

TEST(EmFrames, WindowAndIndexRefusals) {
  Master plain(2, 4, false);
  auto past = new_em_frame_source(plain.read, plain.path, {{2, 3}}, {}, 0, 2);
  // Frames 2 to 4 are asked of a master that ends at frame 3: 2 + 3 = 5 is more than 4.
  EXPECT_EQ(next_source_frame(past).error(), BuildError(be::EditMasterUnusable{em_error::WindowOutOfRange{2, 3, 4}}));
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would pass as inside the four frames, so the range
  // check must not add in that width.
  auto wrap = new_em_frame_source(plain.read, plain.path, {{0xFFFFFFFFu, 2}}, {}, 0, 2);
  EXPECT_TRUE(next_source_frame(wrap).error().is<be::EditMasterUnusable>());

  Master dst(2, 2, true);
  EditedMaster big = dst.read;
  // 9473 bytes: two planes of 4704 plus 65. Just entry 1 is changed, so frame 0 still comes out
  // and the length is refused when its own frame is reached.
  std::get<EmDst>(big.sound).index[1].length = 2 * 4704 + 65;
  auto s = new_em_frame_source(big, dst.path, {{0, 2}}, {}, 0, 2);
  ASSERT_TRUE(next_source_frame(s).has_value());
  EXPECT_EQ(next_source_frame(s).error(),
            BuildError(be::EditMasterUnusable{em_error::Inconsistent{"DST frame length exceeds the per-frame ceiling"}}));
  // An index entry past the end of the file.
  EditedMaster beyond = dst.read;
  // The length is left as it was, so the entry passes the ceiling and fails when its bytes are
  // read at 1 GiB.
  std::get<EmDst>(beyond.sound).index[0].offset = 1u << 30;
  auto b = new_em_frame_source(beyond, dst.path, {{0, 2}}, {}, 0, 2);
  EXPECT_EQ(next_source_frame(b).error(), BuildError(be::EditMasterUnusable{em_error::FieldTruncated{"DST frame bytes"}}));
}

}  // namespace

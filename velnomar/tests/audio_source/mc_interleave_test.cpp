// The multichannel interleaver: pauses and tracks in order, every container
// (DST decoded in batches), placement by roles, switched-off positions with and
// without the "mute" mark, lead-in frames, and the scan before coding.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "velnomar/audio_source/mc_interleave.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::audio_source;
using sacd::Bytes;
using velnomar::build::BuildError;
namespace be = velnomar::build::build_error;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

using Roles = std::vector<std::vector<std::uint8_t>>;
// Builds small DSD files in a temporary directory, runs an interleaver over them and compares the
// planes it gives with the kit audio. A test makes the interleaver with six_channel, may wrap it
// with marks or lead-in counts, then pulls frames through drain_interleaver when it expects a
// normal end, or interleave_failure when it expects a refusal. The interleaver keeps its own
// position, so each drain is one forward pass.
const std::vector<std::uint8_t> kSix{1, 2, 3, 4, 5, 6};

kit::DsdAudio audio_of_frames(std::uint32_t channels, std::uint32_t frames, std::uint64_t seed) {
  kit::SignalOptions o;
  o.seed = seed;
  return kit::generate_dsd_frames(channels, frames, o);
}

McInterleaver six_channel(std::vector<std::string> paths, std::vector<std::uint32_t> pauses, Roles roles,
                          std::vector<MuteMask> masks) {
  return new_mc_interleaver(std::move(paths), std::move(pauses), {6, 0, 0}, std::move(roles), std::move(masks), 0,
                            false);
}

// Returns the frames up to the end or the first error. An error also records a test failure, but
// the earlier frames still come back, so callers check the count before indexing.
std::vector<ChannelPlanes> drain_interleaver(McInterleaver& s) {
  std::vector<ChannelPlanes> out;
  for (;;) {
    auto f = interleave_mc_frames(s);
    EXPECT_TRUE(f.has_value()) << f.error().debug();
    if (!f || !*f) return out;
    out.push_back(std::move(**f));
  }
}

// Drops the frames before the error, so the refusal may lie at any frame. If none comes, the test
// fails here and returns BuildCancelled, which no refusal case expects.
BuildError interleave_failure(McInterleaver& s) {
  for (;;) {
    auto f = interleave_mc_frames(s);
    if (!f) return f.error();
    if (!*f) {
      ADD_FAILURE() << "no failure";
      return be::BuildCancelled{};
    }
  }
}

TEST(McInterleave, PausesThenEveryTrackInEachContainer) {
  ts::TempDir dir;
  const auto a = audio_of_frames(6, 2, 1);
  const auto b = audio_of_frames(6, 3, 2);
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), kit::dff_bytes(a)));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("B.DSF"), kit::dsf_bytes(b)));
  // 75 pause frames precede the first track and none the second: 75 + 2 + 3 = 80 frames, the
  // second track starting at 77.
  auto s = six_channel({dir.file("a.dff"), dir.file("B.DSF")}, {75, 0}, {kSix, kSix}, {0, 0});
  const auto frames = drain_interleaver(s);
  ASSERT_EQ(frames.size(), 80u);
  for (std::size_t i = 0; i < 75; ++i) ASSERT_EQ(frames[i].planes, std::vector<Bytes>(6, silent_plane())) << i;
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(frames[75 + i].planes, a.frame_planes(i)) << i;
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(frames[77 + i].planes, b.frame_planes(i)) << i;
  EXPECT_EQ(frames[79].channels, 6);
  // After the end it keeps giving none.
  EXPECT_FALSE(interleave_mc_frames(s).value().has_value());
}

TEST(McInterleave, DstTrackDecodedInBatchesKeepsFrameOrder) {
  ts::TempDir dir;
  const auto audio = audio_of_frames(6, 3, 4);
  std::vector<kit::CodedFrame> coded;
  ASSERT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 16), coded), 0);
  // 520 frames (two batches: 512 and 8), frame i holding the audio's frame i mod 3.
  std::vector<kit::Bytes> bodies;
  // Frames 511, 512 and 513 hold audio frames 1, 2 and 0. A second batch that started again at the
  // first body would put audio frame 0 at 512, and the comparison would show it.
  for (std::size_t i = 0; i < 520; ++i) bodies.push_back(coded[i % 3].bytes);
  ASSERT_TRUE(kit::write_file_bytes(dir.file("d.dff"), kit::dff_dst_bytes(6, bodies)));
  // Roles 2, 1 trade the first two planes, hence the swap in the expected frames below.
  auto s = six_channel({dir.file("d.dff")}, {}, {{2, 1, 3, 4, 5, 6}}, {0});
  const auto frames = drain_interleaver(s);
  ASSERT_EQ(frames.size(), 520u);
  for (std::size_t i : {0u, 1u, 2u, 511u, 512u, 513u, 519u}) {
    auto want = audio.frame_planes(static_cast<std::uint32_t>(i % 3));
    std::swap(want[0], want[1]);
    EXPECT_EQ(frames[i].planes, want) << i;
  }
}

TEST(McInterleave, RefusalsNameTheAreaAndTrack) {
  ts::TempDir dir;
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), kit::dff_bytes(audio_of_frames(6, 1, 1))));
  ASSERT_TRUE(kit::write_file_bytes(dir.file("c.dff"), [] {
    auto b = kit::dff_bytes(audio_of_frames(6, 2, 1));
    b.resize(b.size() - 5);
    return b;
  }()));
  struct Case {
    Roles roles;
    std::vector<MuteMask> masks;
    std::string file;
    BuildError error;
  };
  // Mask 8 is 1 << 3, so it switches off plane index 3, which has role 4 in kSix: the 3 and 4 in
  // the error. File a.dff holds sound there, so the track is refused.
  const std::vector<Case> cases = {
      {{{1, 2, 3, 4, 5}}, {0}, "a.dff", be::ChannelPlacement{placement::FileLayoutMismatch{6, 5}, 0, 0}},
      {{}, {0}, "a.dff", be::ChannelPlacement{placement::Internal{"no resolved roles for this track"}, 0, 0}},
      {{kSix}, {}, "a.dff", be::ChannelPlacement{placement::Internal{"no mute flags for this track"}, 0, 0}},
      {{kSix}, {8}, "a.dff", be::ChannelPlacement{placement::SwitchedOffCarriesSound{3, 4}, 0, 0}},
      {{kSix}, {0}, "c.dff", be::TrackDffUnreadable{dff_error::FieldTruncated{"DSD payload frame"}, 0}},
      {{kSix}, {0}, "none.dsf", be::TrackDsfUnreadable{dsf_error::Io{sacd::IoClass::NotFound}, 0}},
  };
  for (const Case& c : cases) {
    // Construction reports no error even for a missing file or missing roles; the refusal comes
    // out of interleave_mc_frames.
    auto s = six_channel({dir.file(c.file)}, {}, c.roles, c.masks);
    EXPECT_EQ(interleave_failure(s), c.error) << c.error.debug();
  }
}

TEST(McInterleave, SwitchedOffPositionsMarkedMuteLeadInAndTheScan) {
  ts::TempDir dir;
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), kit::dff_bytes(audio_of_frames(6, 4, 1))));
  const std::vector<std::string> paths{dir.file("a.dff"), dir.file("a.dff")};
  const Roles roles{kSix, kSix};
  const std::vector<MuteMask> masks{0, 8};  // track 1 has its LFE switched off
  std::atomic<bool> cancel{false};

  // A track is listed when it has a switched-off position and no mute mark: mask 8 picks track 1,
  // mark 1 takes it out again, and with both masks 0 nothing is listed, even without marks.
  EXPECT_EQ(tracks_with_muted_positions(roles, masks, 6, std::vector<std::uint8_t>{0, 0}), std::vector<std::size_t>{1});
  EXPECT_TRUE(tracks_with_muted_positions(roles, masks, 6, std::vector<std::uint8_t>{0, 1}).empty());
  EXPECT_TRUE(tracks_with_muted_positions(roles, std::vector<MuteMask>{0, 0}, 6, {}).empty());

  auto plain = six_channel(paths, {}, roles, masks);
  // The scan covers the tracks it is given: track 1 is refused under its own index, then the same
  // interleaver passes track 0.
  EXPECT_EQ(scan_muted_tracks(plain, std::vector<std::size_t>{1}, cancel).error(),
            BuildError(be::ChannelPlacement{placement::SwitchedOffCarriesSound{3, 4}, 0, 1}));
  EXPECT_TRUE(scan_muted_tracks(plain, std::vector<std::size_t>{0}, cancel).has_value());
  cancel = true;
  EXPECT_EQ(scan_muted_tracks(plain, std::vector<std::size_t>{0}, cancel).error(), BuildError(be::BuildCancelled{}));
  cancel = false;

  // Marked "mute": the LFE of track 1 is written as silence.
  const std::uint8_t marks[] = {0, 1};
  auto muted = with_marked_sound_flags(six_channel(paths, {}, roles, masks), marks);
  const auto frames = drain_interleaver(muted);
  ASSERT_EQ(frames.size(), 8u);
  // Each track has four frames, so frame 0 opens track 0 and frame 4 opens track 1. Plane 2 shows
  // that track 1's other channels still sound.
  EXPECT_NE(frames[0].planes[3], silent_plane());
  EXPECT_EQ(frames[4].planes[3], silent_plane());
  EXPECT_NE(frames[4].planes[2], silent_plane());

  // Two lead-in frames may sound on the switched-off LFE; the third may not.
  const std::uint32_t leads[] = {0, 2};
  auto lead = with_lead_in_frames(six_channel(paths, {}, roles, masks), leads);
  // Four frames of track 0 and two lead-in frames of track 1 make six that pass; the seventh is
  // refused.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(interleave_mc_frames(lead).has_value()) << i;
  EXPECT_EQ(interleave_mc_frames(lead).error(),
            BuildError(be::ChannelPlacement{placement::SwitchedOffCarriesSound{3, 4}, 0, 1}));
}

TEST(McInterleave, ChannelsTheMeterFindsSilentAreWrittenAsSilence) {
  ts::TempDir dir;
  auto audio = audio_of_frames(6, 75, 3);
  // Channel 5 (Ls) holds low noise around zero: balanced bytes, but not one repeated byte.
  for (std::size_t j = 0; j < audio.planes[4].size(); ++j) audio.planes[4][j] = j % 3 == 0 ? 0x96 : 0x69;
  ASSERT_TRUE(kit::write_file_bytes(dir.file("a.dff"), kit::dff_bytes(audio)));
  for (const bool silence_empty : {false, true}) {
    auto s = new_mc_interleaver({dir.file("a.dff")}, {}, {6, 0, 0}, {kSix}, {0}, 0, silence_empty);
    const auto frames = drain_interleaver(s);
    ASSERT_EQ(frames.size(), 75u);
    for (std::uint32_t i = 0; i < 75; i += 37) {
      // With the flag off the noise plane must differ from silence, with it on it must equal
      // silence. Frames 0, 37 and 74 are the first, middle and last.
      EXPECT_EQ(frames[i].planes[4] == silent_plane(), silence_empty) << i;
      EXPECT_EQ(frames[i].planes[0], audio.frame_planes(i)[0]) << i;
    }
  }
}

}  // namespace

// The track frame sources: frames from DSF, DSDIFF and DST DSDIFF files equal
// the kit's planes; mono, routing, padding, pauses, the channel-count guard and
// the reader failures with their track.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "velnomar/audio_source/track_frames.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::audio_source;
using sacd::Bytes;
using sacd::ByteView;
using velnomar::build::BuildError;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;

// The outer result tells failure from success, the inner optional tells a frame from the end. On a
// failure the frames so far are returned, and the callers' size checks then fail as well.
std::vector<ChannelPlanes> drain_tracks(TrackFrameSource& source) {
  std::vector<ChannelPlanes> out;
  for (;;) {
    auto f = next_track_frame(source);
    EXPECT_TRUE(f.has_value()) << f.error().debug();
    if (!f || !*f) return out;
    out.push_back(std::move(**f));
  }
}

// The track_failure that ends the frames of `tracks`, read as planes and read as
// interleaved frames: both ways must fail alike.
BuildError track_failure(std::vector<TrackInput> tracks) {
  // The order matters: the first source copies the list and the second then moves it away.
  // Swapped, `planes` would get an empty list.
  TrackFrameSource planes(tracks), interleaved(std::move(tracks));
  std::optional<BuildError> first;
  for (;;) {
    auto f = next_track_frame(planes);
    if (!f) {
      first = f.error();
      break;
    }
    if (!*f) {
      ADD_FAILURE() << "the source ended without failing";
      // An error that no caller expects, so the caller's own comparison fails too.
      return velnomar::build::build_error::BuildCancelled{};
    }
  }
  std::array<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> frame{};
  for (;;) {
    // Frames before the failure are thrown away here; only the error is compared.
    // InterleavedFramesAreThePlanesInterleaved compares the bytes.
    auto got = interleaved.next_stereo_frame_into(frame);
    if (!got) {
      EXPECT_EQ(got.error(), *first) << got.error().debug();
      break;
    }
    if (!*got) {
      ADD_FAILURE() << "the interleaved frames ended without failing";
      break;
    }
  }
  // `first` is set here, since the loop above is left by its break only after storing the error
  // and returns otherwise.
  return *first;
}

// Plane c of frame i of the kit's audio, padded with silence past its end.
kit::DsdAudio kit_audio(std::uint32_t channels, std::uint64_t bytes_per_channel) {
  // The seed is fixed, so calls with the same sizes give the same audio and a test can rebuild
  // what it wrote.
  kit::SignalOptions o;
  o.seed = 7;
  return kit::generate_dsd(channels, bytes_per_channel, o);
}

// Starts from a frame of silence and copies what the audio still has. With 4705 bytes, frame 1
// starts at 4704, takes one byte and keeps 4703 bytes of silence.
Bytes kit_plane(const kit::DsdAudio& a, std::uint32_t c, std::uint32_t i) {
  Bytes p(FRAME_BYTES_PER_CHANNEL, DSD_SILENCE_BYTE);
  const std::uint64_t from = std::uint64_t{i} * FRAME_BYTES_PER_CHANNEL;
  for (std::uint64_t j = 0; j < FRAME_BYTES_PER_CHANNEL && from + j < a.planes[c].size(); ++j) p[j] = a.planes[c][from + j];
  return p;
}

// Rounds up, so 4705 bytes are 2 frames and no bytes are 0 frames.
std::uint32_t frames_of(const kit::DsdAudio& a) {
  return static_cast<std::uint32_t>((a.bytes_per_channel() + FRAME_BYTES_PER_CHANNEL - 1) / FRAME_BYTES_PER_CHANNEL);
}

// No routing is set, so a stereo file's channels 0 and 1 stay in place. `mono` has to match the
// file: a wrong value is refused as TrackNotStereo.
TrackInput at(std::string path, std::uint32_t pause = 0, bool mono = false) {
  return {std::move(path), pause, mono, std::nullopt};
}

struct Files {
  ts::TempDir dir;
  // A failed write is recorded but the path is still returned, so the reader's own error may
  // follow it in the output.
  std::string write(const std::string& name, const kit::Bytes& bytes) {
    EXPECT_TRUE(kit::write_file_bytes(dir.file(name), bytes));
    return dir.file(name);
  }
};

TEST(TrackFrames, EveryContainerGivesTheKitPlanes) {
  Files files;
  // Three full frames and 1000 bytes, so each container also has to fill up a last frame with
  // silence.
  const auto audio = kit_audio(2, 3 * 4704 + 1000);
  // The upper-case extension is deliberate: the name decides which reader opens the file, whatever
  // its case.
  const auto dsf = files.write("a.DSF", kit::dsf_bytes(audio));
  const auto dff = files.write("a.dff", kit::dff_bytes(audio));
  for (const std::string& path : {dsf, dff}) {
    TrackFrameSource source({at(path)});
    const auto frames = drain_tracks(source);
    ASSERT_EQ(frames.size(), frames_of(audio)) << path;
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].planes[0], kit_plane(audio, 0, i)) << path << " frame " << i;
      EXPECT_EQ(frames[i].planes[1], kit_plane(audio, 1, i)) << path << " frame " << i;
    }
  }
}

TEST(TrackFrames, DstFramesDecodeToTheEncodedPlanes) {
  Files files;
  const auto audio = kit::generate_dsd_frames(2, 3, {});
  std::vector<kit::CodedFrame> coded;
  // The encoder returns 0 on success. Without the check, the decoder would be tested on missing or
  // bad frames.
  ASSERT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 32), coded), 0);
  std::vector<kit::Bytes> bodies;
  for (auto& c : coded) bodies.push_back(c.bytes);
  // A DSTC chunk between two frames is passed over.
  auto layout = kit::dff_dst_layout(2, bodies);
  auto& dst = layout.children.back();
  // The first child is FRTE and the frames follow, so position 2 lies between frame 0 and frame 1.
  // The 7-byte body is odd, and DSDIFF follows an odd chunk with a pad byte that the reader must
  // step over too.
  dst.children.insert(dst.children.begin() + 2, kit::dff_chunk("DSTC", kit::Bytes(7, 0)));
  TrackFrameSource source({at(files.write("a.dff", kit::dff_write(layout)))});
  const auto frames = drain_tracks(source);
  ASSERT_EQ(frames.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(frames[i].planes, (audio.frame_planes(i))) << i;
}

TEST(TrackFrames, MonoRoutingPaddingAndPauses) {
  Files files;
  const auto stereo = kit_audio(2, 4705);
  const auto mono = kit_audio(1, 4704);
  const auto s = files.write("s.dsf", kit::dsf_bytes(stereo));
  const auto m = files.write("m.dff", kit::dff_bytes(mono));
  struct Case {
    std::optional<std::array<std::uint8_t, 2>> routing;
    int left, right;
  };
  // Each case gives the routing, then the file channels expected left and right. The pair {2, 0}
  // gives the same as no routing at all, unlike {0, 3} in the next test, which leaves a side
  // empty.
  for (const Case& c : {Case{std::nullopt, 0, 1}, Case{{{1, 0}}, 1, 0}, Case{{{0, 0}}, 0, 0}, Case{{{1, 1}}, 1, 1},
                        Case{{{0, 1}}, 0, 1}, Case{{{2, 0}}, 0, 1}}) {
    // The stereo track has 2 pause frames and the mono one 1, so a pause taken from the wrong
    // track moves the frames.
    TrackFrameSource source({{s, 2, false, c.routing}, at(m, 1, true)});
    const auto frames = drain_tracks(source);
    // 2 pause, 2 stereo frames (4705 bytes: the second holds one byte), 1 pause, 1 mono.
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0], silent_stereo_frame());
    EXPECT_EQ(frames[1], silent_stereo_frame());
    for (std::uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(frames[2 + i].planes[0], kit_plane(stereo, std::uint32_t(c.left), i));
      EXPECT_EQ(frames[2 + i].planes[1], kit_plane(stereo, std::uint32_t(c.right), i));
    }
    // Byte 0 is the last byte of the audio, and the fill runs from 1 to 4703. These two checks do
    // not rely on kit_plane.
    EXPECT_EQ(frames[3].planes[0][1], DSD_SILENCE_BYTE);
    EXPECT_EQ(frames[3].planes[0][4703], DSD_SILENCE_BYTE);
    EXPECT_EQ(frames[4], silent_stereo_frame());
    EXPECT_EQ(frames[5].planes[0], mono.planes[0]);
    // The one mono plane has to appear on both sides, not beside silence.
    EXPECT_EQ(frames[5].planes[1], mono.planes[0]);
  }
}

// The interleaved frames a plain-DSD area packs are the planes interleaved,
// whichever way the source makes them: straight from the file, doubled from a
// mono file, or through the planes for routed and DST-coded tracks.
TEST(TrackFrames, InterleavedFramesAreThePlanesInterleaved) {
  Files files;
  const auto stereo = kit_audio(2, 2 * 4704 + 17);
  const auto mono = kit_audio(1, 4704 + 3);
  const auto s_dsf = files.write("s.dsf", kit::dsf_bytes(stereo));
  const auto s_dff = files.write("s.dff", kit::dff_bytes(stereo));
  const auto m_dsf = files.write("m.dsf", kit::dsf_bytes(mono));
  const auto m_dff = files.write("m.dff", kit::dff_bytes(mono));
  const auto audio = kit::generate_dsd_frames(2, 2, {});
  std::vector<kit::CodedFrame> coded;
  ASSERT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 32), coded), 0);
  const auto dst = files.write("d.dff", kit::dff_write(kit::dff_dst_layout(2, {coded[0].bytes, coded[1].bytes})));
  using Routing = std::optional<std::array<std::uint8_t, 2>>;
  // In order: straight stereo, doubled mono, real routings, routings that change nothing (also on
  // a mono track), and DST on both sides of a DSF track. Each list changes file or container
  // between tracks, so state left over from the previous track shows.
  const std::vector<std::vector<TrackInput>> cases = {
      {at(s_dsf, 2), at(s_dff, 1)},
      {at(m_dsf, 0, true), at(m_dff, 3, true)},
      {{s_dsf, 1, false, Routing{{1, 0}}}, {s_dff, 0, false, Routing{{0, 0}}}, {s_dff, 0, false, Routing{{1, 1}}}},
      {{s_dsf, 0, false, Routing{{0, 1}}}, {s_dff, 0, false, Routing{{2, 0}}}, {m_dff, 1, true, Routing{{1, 0}}}},
      {at(dst, 1), at(s_dsf), at(dst)},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // Both sources get their own copy of the list and are stepped together, one frame from each
    // per turn.
    TrackFrameSource planes(cases[k]), interleaved(cases[k]);
    for (std::uint32_t i = 0;; ++i) {
      SCOPED_TRACE(testing::Message() << "case " << k << " frame " << i);
      auto want = next_track_frame(planes);
      ASSERT_TRUE(want.has_value()) << want.error().debug();
      // Cleared on every turn, so bytes left from the frame before cannot pass for a new one.
      std::array<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> frame{};
      auto got = interleaved.next_stereo_frame_into(frame);
      ASSERT_TRUE(got.has_value()) << got.error().debug();
      // Both ways must end on the same frame; this is checked before want is read as a frame.
      ASSERT_EQ(*got, want->has_value());
      if (!*got) break;
      EXPECT_EQ(Bytes(frame.begin(), frame.end()), plain_dsd_interleave(**want).value());
    }
  }
  // A routing to a channel the file does not have leaves a side without audio:
  // a frame of the wrong shape for the packer.
  TrackFrameSource routed({{s_dsf, 0, false, Routing{{0, 3}}}});
  std::array<std::uint8_t, 2 * FRAME_BYTES_PER_CHANNEL> frame{};
  // A stereo frame needs 9408 bytes. Only the side routed from channel 0 has audio, which gives
  // 4704.
  EXPECT_EQ(routed.next_stereo_frame_into(frame).error(),
            BuildError(area_encode::FrameShape{2 * FRAME_BYTES_PER_CHANNEL, FRAME_BYTES_PER_CHANNEL}));
}

TEST(TrackFrames, FailuresNameTheTrackAndKeepTheReaderError) {
  Files files;
  const auto good = files.write("g.dsf", kit::dsf_bytes(kit_audio(2, 4704)));
  const auto empty = files.write("e.dsf", kit::dsf_bytes(kit_audio(2, 0)));
  const auto three = files.write("t.dff", kit::dff_bytes(kit_audio(3, 4704)));
  const auto mono = files.write("m.dsf", kit::dsf_bytes(kit_audio(1, 4704)));
  auto cut_dsf = kit::dsf_bytes(kit_audio(2, 2 * 4704));
  // Each channel has 9408 bytes and DSF stores blocks of 4096, so the third block holds 1216 bytes
  // of audio and 2880 of padding. Ten bytes less touch only padding, yet the block is short and
  // the reader refuses it.
  cut_dsf.resize(cut_dsf.size() - 10);  // into the last block's padding
  const auto cut = files.write("c.dsf", cut_dsf);
  auto cut_dff_bytes = kit::dff_bytes(kit_audio(2, 2 * 4704));
  cut_dff_bytes.resize(cut_dff_bytes.size() - 3);
  const auto cut_dff = files.write("c.dff", cut_dff_bytes);
  const auto one = kit::generate_dsd_frames(2, 1, {});
  std::vector<kit::CodedFrame> coded;
  ASSERT_EQ(kit::encode_frames_with_filters(one, kit::design_fixed_filters(one, 1, 32), coded), 0);
  auto frte = kit::dff_dst_layout(2, {coded[0].bytes});
  const auto missing = files.write("f.dff", [&] {
    // FRTE declares 2 frames, the chunk holds 1.
    auto& dst = frte.children.back();
    // Replaces the first child in place, which works because `dst` refers into `frte`; the file is
    // written after that.
    dst.children.front() = kit::dff_chunk("FRTE", kit::dff_frte_body(2));
    return kit::dff_write(frte);
  }());

  // The good track goes first so that the index in the error has to be 1; an index stuck at 0
  // would fail.
  EXPECT_EQ(track_failure({at(good), at(empty)}), BuildError(area_encode::EmptyTrack{1}));
  EXPECT_EQ(track_failure({at(good), at(three)}), BuildError(velnomar::build::build_error::TrackNotStereo{1, 3}));
  EXPECT_EQ(track_failure({at(mono)}), BuildError(velnomar::build::build_error::TrackNotStereo{0, 1}));
  // The flag is checked in both directions: a mono file not marked mono reports 1 channel, a
  // stereo file marked mono reports 2.
  EXPECT_EQ(track_failure({at(good, 0, true)}), BuildError(velnomar::build::build_error::TrackNotStereo{0, 2}));
  EXPECT_EQ(track_failure({at(good), at(cut)}),
            BuildError(velnomar::build::build_error::TrackDsfUnreadable{dsf_error::FieldTruncated{"DSF block"}, 1}));
  EXPECT_EQ(track_failure({at(cut_dff)}),
            BuildError(velnomar::build::build_error::TrackDffUnreadable{dff_error::FieldTruncated{"DSD payload frame"}, 0}));
  // The container opens and its one frame decodes; the error, 2 declared and 1 found, comes when
  // the frames run out.
  EXPECT_EQ(track_failure({at(missing)}).debug(),
            BuildError(velnomar::build::build_error::TrackDffUnreadable{dff_error::FramesMissing{2, 1}, 0}).debug());
  // Only the kind of error is checked. It follows from the extension, as there is no file to look
  // into.
  EXPECT_TRUE(track_failure({at(files.dir.file("absent.dsf"))}).is<velnomar::build::build_error::TrackDsfUnreadable>());
  EXPECT_TRUE(track_failure({at(files.dir.file("absent.dff"))}).is<velnomar::build::build_error::TrackDffUnreadable>());
}

TEST(TrackFrames, Helpers) {
  // Case does not count, but the extension must end the last part of the path, and a bare "dsf"
  // without a dot has none.
  EXPECT_TRUE(is_dsf_path("x/a.DsF"));
  EXPECT_FALSE(is_dsf_path("x.dsf/a"));
  EXPECT_FALSE(is_dsf_path("dsf"));
  // The pair is frames and fill bytes: 2 * 4704 - 4705 = 4703, and an exact multiple has no fill.
  EXPECT_EQ(frame_count_with_padding(4705, 4704, 0).value(), (FrameCount{2, 4703}));
  EXPECT_EQ(frame_count_with_padding(9408, 4704, 0).value(), (FrameCount{2, 0}));
  EXPECT_EQ(frame_count_with_padding(0, 4704, 3).error(), AreaEncodeError(area_encode::EmptyTrack{3}));
  // A frame size of 0 is refused as a bad shape before it can be divided by.
  EXPECT_EQ(frame_count_with_padding(5, 0, 3).error(), AreaEncodeError(area_encode::FrameShape{0, 5}));
  // 2^32 frames of one byte are just one more than a 32-bit count can hold.
  EXPECT_EQ(frame_count_with_padding(std::uint64_t{1} << 32, 1, 0).error(),
            AreaEncodeError(area_encode::Overflow{"track frame count exceeds u32"}));
  EXPECT_TRUE(dff_compression_kind(dff_error::DstCompressed{}));
  // A DST-coded DSDIFF file has a DST chunk in place of "DSD ", so that missing chunk points to
  // compression. A missing PROP does not.
  EXPECT_TRUE(dff_compression_kind(dff_error::MissingChunk{"DSD "}));
  EXPECT_FALSE(dff_compression_kind(dff_error::MissingChunk{"PROP"}));
  // Both planes start as copies of the mono bytes. The second is then overwritten, so the two can
  // be told apart.
  ChannelPlanes f = mono_to_stereo_frame(Bytes(4704, 1));
  f.planes[1].assign(4704, 2);
  // There is no channel 3 in a stereo frame, so the left plane comes out empty instead of reading
  // past the planes.
  EXPECT_EQ(remap_stereo_planes(f, 3, 1).planes[0], Bytes{});
}

}  // namespace

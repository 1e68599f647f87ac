// The whole-track walk: every sample of every channel reaches its meter exactly
// once and in order (DSF, plain DSDIFF and DST alike, the DSF block fill never),
// the Silence Pattern is told from digital zero, progress and cancel come after
// each piece, and damaged files fail with their reader's reason.
#include "velnomar/audio_source/whole_track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tone_fixture.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace as = velnomar::audio_source;
namespace kit = velnomar::testkit;
namespace ts = velnomar::testsupport;
using meter_test::tones;
using E = as::ChannelEvidence;

// What the walk must find: the planes fed whole, most significant bit first.
std::vector<as::ChannelLevel> levels_of_planes(const kit::DsdAudio& audio) {
  // The expected values come from the same meters, but each plane is fed in a single call. The
  // walk feeds them piece by piece, so equal levels also show that decimator and filter state
  // carries over piece borders.
  as::ChannelMeters m = as::make_channel_meters(audio.channels, as::decimation_ratio(kit::kDsd64Rate), as::kAnalysisRate);
  for (std::size_t c = 0; c < audio.channels; ++c) as::feed_channel_meter(m.decimators[c], m.filters[c], audio.planes[c], true);
  return as::channel_levels(m.filters);
}

std::vector<kit::Bytes> dst_frames_of(const kit::DsdAudio& audio) {
  std::vector<kit::CodedFrame> coded;
  // An EXPECT is used because a fatal gtest assertion cannot be placed in a function that returns
  // a value; a failed encode marks the test failed and execution goes on.
  EXPECT_EQ(kit::encode_frames_with_filters(audio, kit::design_fixed_filters(audio, 1, 16), coded), 0);
  std::vector<kit::Bytes> frames;
  for (auto& f : coded) frames.push_back(std::move(f.bytes));
  return frames;
}

class WholeTrack : public testing::Test {
 protected:
  // Returns the path even if writing failed, so the call can be nested inside the walk's argument;
  // the failure is still recorded.
  std::string write(const std::string& name, const kit::Bytes& bytes) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(kit::write_file_bytes(path, bytes));
    return path;
  }
  ts::TempDir dir_;
};

TEST_F(WholeTrack, EveryContainerFeedsEverySampleOnce) {
  // Five channels, 80 frames: more than one 1 MiB piece of plain DSDIFF, and a
  // DSF whose last block is part fill (zeros), which must not reach the meter
  // of the 0x69 channel.
  const kit::DsdAudio audio = tones({3000, 0, 50, 700, 0}, kit::kFrameBytes * 80);
  const std::vector<as::ChannelLevel> want = levels_of_planes(audio);
  struct Case {
    const char* name;
    kit::Bytes bytes;
  };
  const Case cases[] = {
      {"five.dsf", kit::dsf_bytes(audio)},
      {"five.DFF", kit::dff_bytes(audio)},
      {"five-dst.dff", kit::dff_dst_bytes(5, dst_frames_of(audio))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    as::WholeTrackControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) { progress.emplace_back(done, total); };
    const auto r = as::full_track_check(write(c.name, c.bytes), control);
    // The result has two layers: the outer one is empty on failure and the inner one is empty when
    // the walk was cancelled. Both must be checked before `**r`.
    ASSERT_TRUE(r) << r.error().debug();
    ASSERT_TRUE(*r);
    const as::WholeTrackCheck& check = **r;
    EXPECT_EQ(check.frames, 80u);
    EXPECT_EQ(check.levels, want);
    // Amplitude 50 is still a signal and counts as Low, while 0 counts as Silent. That keeps a
    // faint channel apart from digital zero.
    EXPECT_EQ(check.evidence, (std::vector<E>{E::Full, E::Silent, E::Low, E::Full, E::Silent}));
    EXPECT_EQ(check.silence_pattern, (std::vector<bool>{false, true, false, false, true}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(std::uint64_t{80}, std::uint64_t{80}));
    // Strictly rising counts rule out a piece reported twice.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
  }
}

TEST_F(WholeTrack, PiecesAndBatchesStayWithinTheirBounds) {
  // 300 frames: 256 + 44 DST frames, and plain pieces of six channels' whole
  // sample groups within 1 MiB.
  const kit::DsdAudio audio = tones({3000, 40, 0, 500, 900, 0}, kit::kFrameBytes * 300);
  struct Case {
    const char* name;
    kit::Bytes bytes;
    std::vector<std::uint64_t> steps;
  };
  // 1048576 / 6 is 174762 bytes for each channel, which is not a whole number of frames. Progress
  // counts completed frames, so the first steps are 37 and 74.
  const std::uint64_t group_bytes = 1'048'576 / 6;  // sample groups per plain piece
  std::vector<std::uint64_t> plain;
  for (std::uint64_t done = 0; done < kit::kFrameBytes * 300;) {
    done = std::min<std::uint64_t>(done + group_bytes, kit::kFrameBytes * 300);
    plain.push_back(done / kit::kFrameBytes);
  }
  std::vector<std::uint64_t> dsf;
  // DSF pieces hold whole blocks: 42 for each channel, or 172032 bytes, making the first step 36.
  // The last block runs past the sound, so the byte count is capped before dividing, and the fill
  // never counts as progress.
  for (std::uint64_t blocks = 0; blocks * 4096 < kit::kFrameBytes * 300;) {
    blocks += 1'048'576 / (6 * 4096);
    dsf.push_back(std::min<std::uint64_t>(blocks * 4096, kit::kFrameBytes * 300) / kit::kFrameBytes);
  }
  const Case cases[] = {
      {"six.dff", kit::dff_bytes(audio), plain},
      {"six.dsf", kit::dsf_bytes(audio), dsf},
      {"two-dst.dff", kit::dff_dst_bytes(2, dst_frames_of(tones({3000, 40}, kit::kFrameBytes * 300))), {256, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> steps;
    as::WholeTrackControl control;
    control.progress = [&](std::uint64_t done, std::uint64_t total) {
      // The total must be the same from the first call on, since a caller may show done against it
      // at any piece.
      EXPECT_EQ(total, 300u);
      steps.push_back(done);
    };
    const auto r = as::full_track_check(write(c.name, c.bytes), control);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ((*r)->frames, 300u);
  }
}

TEST_F(WholeTrack, SilencePatternIsAnyConstantByteWithFourBitsSet) {
  struct Case {
    std::uint8_t byte;
    bool pattern;
  };
  // The value of the byte does not matter, only its bit count: 0x0F has four bits set and passes,
  // 0x6B has five and does not.
  const Case cases[] = {{0x69, true}, {0x96, true}, {0x0F, true}, {0x00, false}, {0x55, true}, {0x6B, false}, {0xFF, false}};
  for (const Case& c : cases) {
    kit::DsdAudio audio = tones({3000, 0}, kit::kFrameBytes * 4);
    std::fill(audio.planes[1].begin(), audio.planes[1].end(), c.byte);
    const auto r = as::full_track_check(write("two.dff", kit::dff_bytes(audio)));
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->silence_pattern[1], c.pattern) << int{c.byte};
  }
  // One differing byte, even the very last, ends the pattern.
  kit::DsdAudio audio = tones({0, 0}, kit::kFrameBytes * 4);
  // 0x96 would itself be a valid pattern byte, so this checks that the channel stays on one byte
  // and not merely that each byte has four bits set.
  audio.planes[0].back() = 0x96;
  const auto r = as::full_track_check(write("last.dsf", kit::dsf_bytes(audio)));
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->silence_pattern, (std::vector<bool>{false, true}));

  // A channel that delivered no bytes must not count as silent. The file without DST frames
  // further down depends on this.
  as::ConstantByteTracker unseen;
  EXPECT_FALSE(unseen.holds_silence_pattern());
}

TEST_F(WholeTrack, CancelStopsAfterThePieceItWasSetIn) {
  // 300 frames take more than one piece in both containers (DST goes in batches of 256), so there
  // is work left for the cancel to stop.
  const kit::DsdAudio audio = tones({3000, 50}, kit::kFrameBytes * 300);
  const std::vector<kit::Bytes> frames = dst_frames_of(audio);
  for (const auto& [name, bytes] : {std::pair{"c.dsf", kit::dsf_bytes(audio)}, std::pair{"c.dff", kit::dff_dst_bytes(2, frames)}}) {
    SCOPED_TRACE(name);
    std::atomic<bool> cancel{false};
    int pieces = 0;
    as::WholeTrackControl control;
    control.cancel = &cancel;
    control.progress = [&](std::uint64_t, std::uint64_t) {
      ++pieces;
      // The flag is raised from inside the progress call, after the first piece. A second call
      // would mean another piece was read before the flag was looked at.
      cancel = true;
    };
    const auto r = as::full_track_check(write(name, bytes), control);
    ASSERT_TRUE(r);
    // Cancelling is not an error: the outer result is good and the inner one is empty.
    EXPECT_FALSE(*r);
    EXPECT_EQ(pieces, 1);
  }
  // A failure while the flag is set counts as cancelled.
  std::atomic<bool> cancel{true};
  as::WholeTrackControl control;
  control.cancel = &cancel;
  kit::Bytes cut = kit::dsf_bytes(audio);
  // That is the 92 bytes of DSF headers and five blocks for each of the two channels, far short of
  // the 128 per channel in a full piece. The read fails, yet the flag already set takes
  // precedence.
  cut.resize(92 + 4096 * 10);  // inside the first piece
  const auto r = as::full_track_check(write("cut.dsf", cut), control);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST_F(WholeTrack, DamagedFilesFailWithTheReadersReason) {
  const kit::DsdAudio audio = tones({3000, 50}, kit::kFrameBytes * 40);
  const std::vector<kit::Bytes> frames = dst_frames_of(audio);
  kit::Bytes dsf = kit::dsf_bytes(audio);
  kit::Bytes dff = kit::dff_bytes(audio);
  std::vector<kit::Bytes> broken = frames;
  broken[30] = kit::Bytes{0x80, 0x00, 0x00};  // DST-coded, then nothing
  kit::DffChunk claims_more = kit::dff_dst_layout(2, frames);
  // The frame count in the header becomes 41 while 40 frames are stored, so the file is refused
  // although its frames are intact.
  claims_more.find("DST ")->find("FRTE")->body = kit::dff_frte_body(41);
  kit::DsdAudio short_audio = tones({3000, 50}, kit::kFrameBytes - 8);

  struct Case {
    const char* what;
    std::string name;
    kit::Bytes bytes;
    std::uint8_t reason;
  };
  // The a.wav row holds valid DSF bytes, so the file name's extension decides what is accepted.
  // The cuts take 5000 bytes, more than one DSF block with its fill, so real sound is lost.
  const Case cases[] = {
      {"neither dsf nor dff", "a.wav", dsf, 0},
      {"DSF cut inside the data", "cut.dsf", kit::Bytes(dsf.begin(), dsf.end() - 5000), 1},
      {"DSDIFF cut inside the data", "cut.dff", kit::Bytes(dff.begin(), dff.end() - 5000), 1},
      {"DST frame that does not decode", "broken.dff", kit::dff_dst_bytes(2, broken), 11},
      {"DST header claiming one frame more", "more.dff", kit::dff_write(claims_more), 9},
      {"less than one frame", "short.dff", kit::dff_bytes(short_audio), 1},
      {"DSF header refused", "bad.dsf", kit::Bytes(100, 0), 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = as::full_track_check(write(c.name, c.bytes));
    ASSERT_FALSE(r);
    EXPECT_EQ(as::measure_error_reason(r.error()), c.reason) << r.error().debug();
  }
  // Nothing is written under this name. A file that cannot be opened has its own reason, 13, apart
  // from the 1 of a file that is cut short.
  const auto missing = as::full_track_check(dir_.file("missing.dff"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(as::measure_error_reason(missing.error()), 13);
}

TEST_F(WholeTrack, ShortSoundIsMeasuredOnlyWhenAskedAndNoChannelIsItsOwnFailure) {
  const kit::DsdAudio short_audio = tones({3000, 0}, kit::kFrameBytes - 8);
  kit::DffChunk no_frames = kit::dff_dst_layout(2, {});
  kit::DffChunk no_channel = kit::dff_layout(short_audio);
  // The channel list is emptied but kept in place, so the files still have their usual structure
  // and simply name no channel.
  no_channel.find("PROP")->find("CHNL")->body = kit::dff_chnl_body({});
  kit::DffChunk no_channel_dst = kit::dff_dst_layout(2, {});
  no_channel_dst.find("PROP")->find("CHNL")->body = kit::dff_chnl_body({});

  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  as::WholeTrackControl control;
  control.measure_short_sound = true;
  control.progress = [&](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  struct Case {
    const char* name;
    kit::Bytes bytes;
    bool sound;  // the short sound is read
  };
  const Case cases[] = {
      {"short.dff", kit::dff_bytes(short_audio), true},
      {"short.dsf", kit::dsf_bytes(short_audio), true},
      {"none.dff", kit::dff_write(no_frames), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The control is shared by the cases and its callback appends to this one list, so calls left
    // from the previous case must go.
    calls.clear();
    const std::string path = write(c.name, c.bytes);
    // The same file without the option is refused, which shows that it is the option that makes
    // the difference.
    EXPECT_EQ(as::full_track_check(path).error(), as::measure_error::NothingMeasured{});
    const auto r = as::full_track_check(path, control);
    ASSERT_TRUE(r && *r) << (r ? "cancelled" : r.error().debug());
    EXPECT_EQ((*r)->frames, 0u);
    ASSERT_EQ((*r)->levels.size(), 2u);
    // Too short for the meters to settle, but the silence bytes are seen.
    EXPECT_EQ((*r)->silence_pattern, (std::vector<bool>{false, c.sound}));
    // Progress may or may not be called for so little sound; if it is, it must not claim a
    // finished frame.
    for (const auto& [done, total] : calls) EXPECT_EQ(done, 0u) << "nothing is a whole frame";
  }
  for (const auto& [name, chunk] : {std::pair{"nochannel.dff", no_channel}, std::pair{"nochanneldst.dff", no_channel_dst}}) {
    SCOPED_TRACE(name);
    const auto r = as::full_track_check(write(name, kit::dff_write(chunk)), control);
    ASSERT_FALSE(r);
    // Asking for short sound does not help when there is no channel to measure. The typed error is
    // what tells this apart from `NothingMeasured`, because the reason number is 1 for both.
    EXPECT_EQ(r.error(), as::measure_error::NoChannels{});
    EXPECT_EQ(as::measure_error_reason(r.error()), 1) << "the console names it as before";
  }
}

}  // namespace

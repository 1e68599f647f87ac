// From outside: frames written with fixed filters, wrapped as DSDIFF-DST, decode
// with ffmpeg to the same PCM as the plain DSDIFF of the same DSD. ffmpeg
// misreads frames stored in the plain form and one-entry probability tables
// (and refuses segmented frames, which this writer never makes), so such frames
// are left out of both files and counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "dst/encoder.h"
#include "enc_state.h"
#include "frame_writer.h"
#include "kit_frames.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testsupport/skip.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

using namespace velnomar::testkit;
namespace ts = velnomar::testsupport;

// Runs each row of a case table through the fixed-filter encoder and checks the result with
// ffmpeg. Every frame that passes the two filters goes into a DST list, and its source DSD goes
// into a parallel audio buffer, so the two files hold the same frames in the same order.
// ffmpeg_pcm_of then turns each file into raw samples for comparison.
struct FfmpegCase {
  const char* name;
  std::uint32_t channels;
  SignalKind signal;
  std::uint8_t filter_map;
  std::uint32_t frames;
};

// With "-v error", stderr stays empty unless ffmpeg complains, so the second check catches decode
// errors that still end with exit code 0. The output is returned even after a failed check.
std::string ffmpeg_pcm_of(const std::string& path) {
  const auto r = ts::run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "f32le", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(FfmpegDst, FixedFilterFramesDecodeLikeThePlainFile) {
  if (!ts::have_program("ffmpeg")) VN_SKIP_MISSING("ffmpeg is not installed (scripts/setup.sh installs it)");
  const FfmpegCase cases[] = {
      {"stereo music", 2, SignalKind::Music, 1, 24},
      {"stereo sine per channel", 2, SignalKind::Sine, 0, 8},
      {"5 channels noise grouped", 5, SignalKind::Noise, 2, 6},
      {"6 channels music grouped", 6, SignalKind::Music, 2, 8},
      {"6 channels silence", 6, SignalKind::Silence, 1, 4},
  };
  ts::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DsdAudio audio = enc_test::kit_audio(c.channels, c.frames, c.signal, 9);
    const FixedFilters filters = design_fixed_filters(audio, c.filter_map, 128);
    std::vector<Bytes> judged;
    DsdAudio judged_audio;
    judged_audio.channels = c.channels;
    judged_audio.planes.resize(c.channels);
    std::uint32_t plain_form = 0, one_entry = 0;
    std::vector<std::uint8_t> out(dst::plain_frame_size(c.channels));
    std::uint8_t map[6];
    const std::uint32_t nfilters = dst::dst_filter_map(c.filter_map, c.channels, map);
    for (std::uint32_t i = 0; i < audio.frames(); ++i) {
      const auto input = audio.frame_planar(i);
      std::uint8_t coded = 0;
      const int n = dst::dst_encoder_encode_with_filters(input.data(), c.channels, filters.filter_map, filters.orders,
                                                         &filters.coefficients[0][0], 1, 1, out.data(),
                                                         static_cast<std::uint32_t>(out.size()), &coded);
      // A refusal returns a negative status; success returns the frame's length in bytes.
      ASSERT_GT(n, 0);
      if (!coded) {
        ++plain_form;
        continue;
      }
      bool short_table = false;
      // The table lengths are read from the encoder's shared state, so this must come before the
      // next encode call.
      for (std::uint32_t t = 0; t < nfilters; ++t) short_table |= dst::dst_encoder_state()->table_len[t] == 1;
      if (short_table) {
        ++one_entry;
        continue;
      }
      judged.emplace_back(out.begin(), out.begin() + n);
      const auto planes = audio.frame_planes(i);
      for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
        // Append only after both skips above: a frame present in one file but not the other would
        // shift all later samples.
        judged_audio.planes[ch].insert(judged_audio.planes[ch].end(), planes[ch].begin(), planes[ch].end());
      }
    }
    std::printf("[ ffmpeg   ] %s: %zu frames judged, %u plain-form, %u with a one-entry table\n", c.name,
                judged.size(), plain_form, one_entry);
    // Keeps a case from passing with nearly everything skipped. The division rounds down: 24
    // frames need 18 judged, 6 need 4.
    if (c.signal != SignalKind::Silence) {
      EXPECT_GE(judged.size(), c.frames * 3 / 4);
    }
    if (judged.empty()) continue;
    const std::string dst_path = dir.file("dst.dff"), plain_path = dir.file("plain.dff");
    ASSERT_TRUE(write_file_bytes(dst_path, dff_dst_bytes(c.channels, judged)));
    ASSERT_TRUE(write_file_bytes(plain_path, dff_bytes(judged_audio)));
    const std::string from_dst = ffmpeg_pcm_of(dst_path);
    const std::string from_plain = ffmpeg_pcm_of(plain_path);
    // One 4-byte float per DSD byte and channel: 24 stereo frames give 24 * 4704 * 2 * 4 = 903168
    // bytes.
    EXPECT_EQ(from_dst.size(), judged.size() * 4704u * c.channels * 4u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary strings.
    EXPECT_TRUE(from_dst == from_plain) << "ffmpeg decodes the DST file differently from the plain file";
  }
}

}  // namespace

// Frames written with fixed filters on kit material decode back bit for bit, and
// the writer's bytes are pinned; the extreme prediction sum of +32768 decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arith.h"
#include "dst/decoder.h"
#include "frame_writer.h"
#include "kit_frames.h"
#include "velnomar/testkit/dst_frames.h"
#include "velnomar/testkit/sha256.h"

namespace {

using namespace velnomar::testkit;

// Checks the writer and decoder against each other in two ways. The table-driven test encodes
// three frames per case, decodes each one and hashes the encoded bytes. The other test assembles a
// single frame from the writer's lower-level parts, in the order prediction, header, arithmetic
// code, to reach a prediction sum at the edge of the range.
struct RoundTripCase {
  const char* name;
  std::uint32_t channels;
  SignalKind signal;
  std::uint8_t filter_map;
  std::int32_t order;
  // 1 allows Rice coding of coefficients and tables, 0 sends them plain.
  std::uint8_t code_tables;
  std::uint8_t trim_tables;
  const char* sha256;  // of the frames, each preceded by its length (4 bytes, big-endian)
};

const RoundTripCase kCases[] = {
    {"stereo_music_single", 2, SignalKind::Music, 1, 128, 1, 1,
     "1969e66ffe0b8f4c95f6344efe285686e3fa1adfa62775b5f853423111065a49"},
    {"stereo_sine_per_channel", 2, SignalKind::Sine, 0, 64, 1, 1,
     "d83c68cc5a32cb5fc39966b66b2c223df8e2d4d020b245718a4a1a9dd0aeb7ab"},
    {"five_noise_grouped", 5, SignalKind::Noise, 2, 128, 1, 1,
     "9bd7c90f790ecce7e20e78de492e634b4631a97e430a3447a066b9f9b11c0e92"},
    {"six_multitone_grouped_plain_tables", 6, SignalKind::MultiTone, 2, 100, 0, 0,
     "468cd51c855c4d5aaa05476ac551bf24431abf3f054d8bdd956c5081243cdcbb"},
    {"six_music_per_channel", 6, SignalKind::Music, 0, 128, 1, 0,
     "d4f8dbd9ff74a37987bcf5064efb78446570f83184bb368cafcc3885ceeb0ee4"},
    {"stereo_silence", 2, SignalKind::Silence, 1, 32, 1, 1,
     "bd134a6952a27fe72288508d17918e9c8bc7f7f0ef9004580d686dee64e53a5c"},
};

TEST(WriterRoundTrip, FixedFilterFramesDecodeBitForBitAndArePinned) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const DsdAudio audio = enc_test::kit_audio(c.channels, 3, c.signal, 42);
    const FixedFilters filters =
        enc_test::kit_fixed_filters(audio, c.filter_map, c.order, c.code_tables, c.trim_tables);
    std::vector<CodedFrame> frames;
    ASSERT_EQ(encode_frames_with_filters(audio, filters, frames), 0);
    ASSERT_EQ(frames.size(), 3u);
    Sha256 sha;
    for (std::uint32_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(frames[i].dst_coded) << i;
      // The bound is the plain form's size, 9409 bytes for stereo, so a coded frame must be
      // strictly shorter.
      EXPECT_LT(frames[i].bytes.size(), c.channels * 4704u + 1);
      std::vector<std::vector<std::uint8_t>> planes;
      ASSERT_EQ(decode_any_frame(frames[i].bytes, c.channels, planes), 0) << i;
      EXPECT_EQ(planes, audio.frame_planes(i)) << i;
      const std::uint32_t n = static_cast<std::uint32_t>(frames[i].bytes.size());
      // Hashing the length first makes frame boundaries part of the digest: bytes moving from one
      // frame to the next would change it. A length of 9000 is hashed as 00 00 23 28.
      const std::uint8_t len[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
      sha.update(len, 4);
      sha.update(frames[i].bytes);
    }
    // The round trip accepts any decodable encoding; only this check notices changed bytes. A
    // deliberate change to the writer's output needs new digests in kCases.
    EXPECT_EQ(sha.finish_hex(), c.sha256);
  }
}

TEST(WriterRoundTrip, PredictionSumOf32768Decodes) {
  // All 128 taps at -256 on a channel of zeros: once the history is all zeros the
  // prediction is -256 * -128 = +32768, one beyond 16 bits. It predicts a 1
  // (wrongly) with table index 63; a 16-bit sum would wrap to -32768 and predict 0.
  constexpr std::uint32_t kChannels = 2;
  SignalOptions o;
  const DsdAudio music = generate_dsd_frames(1, 1, o);
  std::vector<std::vector<std::uint8_t>> input = {std::vector<std::uint8_t>(4704, 0x00), music.planes[0]};

  // dst_encoder_encode_with_filters refuses a coefficient of -256, which is why this frame is put
  // together by hand.
  std::int32_t coef[128];
  for (auto& c : coef) c = -256;
  dst::FilterLookup lookup;
  dst::dst_build_filter_lookup(coef, 128, lookup);
  std::vector<std::uint8_t> residual[kChannels], index[kChannels];
  for (std::uint32_t c = 0; c < kChannels; ++c) {
    residual[c].resize(37632);
    index[c].resize(37632);
    // dst_predict_channel fills a histogram, but nothing reads it here because the probability
    // table is fixed below.
    std::uint64_t hist[64][2] = {};
    dst::dst_predict_channel(input[c].data(), lookup, residual[c].data(), index[c].data(), hist);
  }
  // Before sample 128 some taps still see the alternating start history. From there on, the sum of
  // 32768 gives 32768 / 8 = 4096, capped to index 63, and the residual is 0 xor 1 = 1.
  for (std::uint32_t n = 128; n < 37632; ++n) {
    ASSERT_EQ(residual[0][n], 1) << n;
    ASSERT_EQ(index[0][n], 63) << n;
  }

  // The frame by hand: one filter, a one-entry table (every residual at 1/2).
  std::vector<std::uint8_t> frame(16 + 2 * 37632 / 8 * 2, 0);
  // Capacity is counted in bits. The buffer is about twice the plain form's size, leaving room for
  // 75264 residuals at roughly one bit each plus the header.
  dst::BitWriter w{frame.data(), static_cast<std::uint32_t>(frame.size() * 8), 0, 0};
  const std::uint8_t map[2] = {0, 0};
  const std::int32_t orders[1] = {128};
  std::int32_t coefs[1][128];
  std::memcpy(coefs[0], coef, sizeof coef);
  const std::int32_t lengths[1] = {1};
  std::uint8_t tables[1][64];
  // The header writer refuses a one-entry table whose entry is not 128.
  std::memset(tables, 128, sizeof tables);
  ASSERT_EQ(dst::dst_write_frame_header(&w, kChannels, 1, map, orders, coefs, lengths, tables, 1), 0);
  std::vector<std::uint8_t> bits, probs(kChannels * 37632, 128);
  for (std::uint32_t n = 0; n < 37632; ++n) {
    // Residuals are interleaved by sample, then channel: sample 0 of both channels, then sample 1
    // of both.
    for (std::uint32_t c = 0; c < kChannels; ++c) bits.push_back(residual[c][n]);
  }
  // The code continues at the bit where the header ended, so the same writer must be passed on.
  // The leading probability comes from the first coefficient of filter 0.
  dst::dst_ac_encode_bits(&w, bits.data(), probs.data(), static_cast<std::int32_t>(bits.size()),
                          static_cast<std::int32_t>(dst::dst_leading_probability(coef[0])));
  ASSERT_EQ(w.overflow, 0);
  // Rounds up to whole bytes, so 17 bits would keep 3 bytes, and drops the unused buffer.
  frame.resize((w.position + 7) / 8);

  std::vector<std::vector<std::uint8_t>> planes;
  ASSERT_EQ(decode_any_frame(frame, kChannels, planes), 0);
  // A decoder that wrapped the sum would predict 0 at sample 128 and, with residual 1, output a 1
  // where the input has 0.
  EXPECT_EQ(planes[0], input[0]);
  EXPECT_EQ(planes[1], input[1]);
}

}  // namespace

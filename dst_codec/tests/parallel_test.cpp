// Batch coding on worker threads: identical results whatever the thread count,
// frame order, progress, cancellation and per-frame failures.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "dst/parallel.h"
#include "kit_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Unwraps the results one slot per frame: a failed frame fails the test and leaves an empty entry,
// so later frames keep their index in the comparison. The error text is streamed only when the
// expectation fails, so error() is not called on a result that holds a value.
std::vector<Bytes> coded_bytes(const std::vector<dst::EncodeResult>& results) {
  std::vector<Bytes> out;
  for (const auto& r : results) {
    EXPECT_TRUE(r.has_value()) << r.error().text();
    out.push_back(r ? *r : Bytes{});
  }
  return out;
}

TEST(EncodeBatch, SameBytesInFrameOrderWhateverTheThreadCount) {
  const auto frames = enc_test::kit_frames(2, 13, 5);
  // Frame by frame on this thread: the reference.
  std::vector<Bytes> want;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The candidates are asked for with the level and channel count of the batch below, High and
    // 2; otherwise the bytes could differ for reasons other than threading.
    auto r = dst::encode_dst_frame_search(frames[i], dst::preset_candidates(dst::CompressionLevel::High, 2), dst::DecodeBackCheck::Run, i, {});
    ASSERT_TRUE(r.has_value());
    want.push_back(r->bytes);
  }
  for (std::uint32_t threads : {1u, 2u, 8u}) {
    // Starting at 100 tells adding from overwriting: 13 frames must leave 113, whereas a counter
    // that is set would end at 13.
    std::atomic<std::uint64_t> progress{100};
    auto results = dst::encode_frames_parallel(frames, threads, &progress, dst::CompressionLevel::High, nullptr);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(coded_bytes(*results), want) << threads << " threads";
    EXPECT_EQ(progress.load(), 100 + frames.size());
  }
}

TEST(EncodeBatch, MultichannelLevelsAndUnknownLevelAsMax) {
  const auto frames = enc_test::kit_frames(6, 3, 9);
  auto max = dst::encode_frames_parallel(frames, 3, nullptr, dst::CompressionLevel::Max, nullptr);
  // Level 7 must code as Max does. The thread counts differ too, 3 against 2, and that may not
  // show in the bytes either.
  auto seven = dst::encode_frames_parallel(frames, 2, nullptr, static_cast<dst::CompressionLevel>(7), nullptr);
  ASSERT_TRUE(max && seven);
  EXPECT_EQ(coded_bytes(*max), coded_bytes(*seven));
  auto turbo = dst::encode_frames_parallel(frames, 2, nullptr, dst::CompressionLevel::Turbo, nullptr);
  ASSERT_TRUE(turbo);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Turbo is held to one coding with the first preset candidate for 6 channels, without a
    // search.
    auto one = dst::encode_dst_frame(frames[i], dst::preset_candidates(dst::CompressionLevel::Turbo, 6)[0], dst::DecodeBackCheck::Run, i);
    ASSERT_TRUE(one && (*turbo)[i]);
    EXPECT_EQ(one->bytes, *(*turbo)[i]);
  }
}

TEST(EncodeBatch, CancelBeforeTheFirstClaimCodesNothing) {
  const auto frames = enc_test::kit_frames(2, 4, 2);
  std::atomic<int> asked{0};
  // Answers true from the first call, so no frame may be coded. How many workers get to ask is
  // left open, hence only a lower bound on the calls.
  const dst::CancelCallback cancel = [&] {
    asked.fetch_add(1);
    return true;
  };
  std::atomic<std::uint64_t> progress{0};
  EXPECT_FALSE(dst::encode_frames_parallel(frames, 2, &progress, dst::CompressionLevel::Turbo, &cancel).has_value());
  EXPECT_EQ(progress.load(), 0u);
  EXPECT_GE(asked.load(), 1);
}

TEST(EncodeBatch, CancelMidwayFinishesClaimsAndGivesNothing) {
  const auto frames = enc_test::kit_frames(2, 12, 3);
  std::atomic<std::uint64_t> progress{0};
  // Tied to the progress count and not to time, so the stop is repeatable: the answer is false at
  // 0, two frames are coded, then it is true at 2 and ten frames stay uncoded. With more workers,
  // other claims could be under way and the exact count would not hold.
  const dst::CancelCallback cancel = [&] { return progress.load() >= 2; };
  EXPECT_FALSE(dst::encode_frames_parallel(frames, 1, &progress, dst::CompressionLevel::Turbo, &cancel).has_value());
  // One worker claims two frames at a time: it stops after its first claim.
  EXPECT_EQ(progress.load(), 2u);
  // A callback that never answers true changes nothing.
  const dst::CancelCallback never = [] { return false; };
  auto results = dst::encode_frames_parallel(frames, 3, nullptr, dst::CompressionLevel::Turbo, &never);
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(results->size(), frames.size());
}

TEST(EncodeBatch, BadFramesAreResultsNotStops) {
  auto frames = enc_test::kit_frames(2, 5, 4);
  // One byte short of the 4704 a channel holds, in channel 1 of frame 2 only; the expected error
  // names the channel, the required length and the actual one.
  frames[2].planes[1].resize(4703);
  std::atomic<std::uint64_t> progress{0};
  auto results = dst::encode_frames_parallel(frames, 4, &progress, dst::CompressionLevel::Turbo, nullptr);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*results)[i].has_value(), i != 2) << i;
  const dst::EncodeError want = dst::encode_error::ChannelLengthMismatch{1, 4704, 4703};
  EXPECT_EQ((*results)[2].error(), want);
  // The refused frame counts as progress too.
  EXPECT_EQ(progress.load(), 5u);
  // An empty batch gives a value with no results in it, unlike a cancelled batch, which gives no
  // value.
  EXPECT_TRUE(dst::encode_frames_parallel({}, 4, nullptr, dst::CompressionLevel::Max, nullptr)->empty());
}

TEST(DecodeBatch, FrameOrderErrorsInTheirSlotsAndThreadCounts) {
  const auto frames = enc_test::kit_frames(2, 11, 6);
  auto encoded = dst::encode_frames_parallel(frames, 4, nullptr, dst::CompressionLevel::Turbo, nullptr);
  ASSERT_TRUE(encoded.has_value());
  std::vector<Bytes> coded = coded_bytes(*encoded);
  coded[5] = Bytes{0x01};  // reserved bits set in a plain-form first byte
  coded[2] = Bytes{0xFF};  // DST-coded, ends inside its header: refused by the decoder beside a good frame
  // 0 threads must give the same results as well, and 16 is more than the 11 frames.
  for (std::uint32_t threads : {0u, 1u, 2u, 16u}) {
    std::atomic<std::uint64_t> progress{100};
    auto results = dst::decode_frames_parallel(coded, 2, threads, &progress);
    ASSERT_EQ(results.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (i == 5) {
        ASSERT_FALSE(results[i].has_value());
        EXPECT_EQ(results[i].error(), dst::DstError{dst::decode_error::ReservedBitsSet{"DST Processing_Mode 0 Reserved"}});
      } else if (i == 2) {
        ASSERT_FALSE(results[i].has_value());
        EXPECT_EQ(results[i].error(), dst::DstError{dst::decode_error::DecoderFailed{"C decoder: truncated DST frame"}});
      } else {
        ASSERT_TRUE(results[i].has_value()) << i;
        // The round trip is lossless: decoding gives back the planes that were encoded, also for
        // the neighbours of the two damaged frames.
        EXPECT_EQ(results[i]->planes, frames[i].planes) << i;
      }
    }
    EXPECT_EQ(progress.load(), 100 + frames.size());
  }
  EXPECT_TRUE(dst::decode_frames_parallel({}, 2, 4, nullptr).empty());
}

TEST(Processors, AtLeastOne) { EXPECT_GE(dst::available_processors(), 1u); }

}  // namespace

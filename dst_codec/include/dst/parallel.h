// Coding a batch of frames on worker threads. Workers claim frame indexes from
// a shared atomic counter (8 frames per claim when decoding, 2 when encoding:
// encoding a frame costs far more), count finished frames on an optional
// progress counter, and hand back one result per frame in frame order. Every
// worker has ended before a batch operation returns; the codec's per-thread
// working state lives and dies with its worker, so it lasts one batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dst/frame_coding.h"

namespace dst {

using DecodeResult = std::expected<ChannelPlanes, DstError>;
using EncodeResult = std::expected<std::vector<std::uint8_t>, EncodeError>;
using CancelCallback = std::function<bool()>;

// Frames a worker claims at a time: encoding a frame costs far more than
// decoding it.
inline constexpr std::uint64_t kDecodeClaimFrames = 8;
inline constexpr std::uint64_t kEncodeClaimFrames = 2;

// The processors this process may run on (its affinity mask), at least 1.
std::uint32_t available_processors();

// Decodes every frame (4704 bytes per channel) on as many workers as there are
// claims of frames to take, at most max(1, threads). A frame's failure is its
// result; it never stops the batch.
std::vector<DecodeResult> decode_frames_parallel(std::span<const std::vector<std::uint8_t>> frames,
                                                 std::uint8_t channels, std::uint32_t threads,
                                                 std::atomic<std::uint64_t>* progress);

// Codes one frame as a batch worker does: the preset candidate list of `level`
// for its channel count, the decode-back check, `index` as the frame index of a
// decode-back failure.
EncodeResult encode_frame_at_level(const ChannelPlanes& frame, CompressionLevel level, std::uint64_t index);

// Codes two frames as encode_frame_at_level codes each, with their decode-back
// checks decoded together (faster than one after the other).
std::pair<EncodeResult, EncodeResult> encode_frames_at_level_together(const ChannelPlanes& first,
                                                                      const ChannelPlanes& second,
                                                                      CompressionLevel level, std::uint64_t first_index,
                                                                      std::uint64_t second_index);

// Encodes every frame with the preset candidate list of `level` for its
// channel count, with the decode-back check, on min(frames, threads) workers.
// `cancel`, when given, is asked before every claim (from several threads at
// once); once it answers true the workers finish what they claimed and the
// batch gives nothing.
std::optional<std::vector<EncodeResult>> encode_frames_parallel(std::span<const ChannelPlanes> frames,
                                                                std::uint32_t threads,
                                                                std::atomic<std::uint64_t>* progress,
                                                                CompressionLevel level, const CancelCallback* cancel);

}  // namespace dst

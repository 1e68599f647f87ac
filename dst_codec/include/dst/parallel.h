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
#include <vector>

#include "dst/frame_coding.h"

namespace dst {

inline constexpr std::uint64_t kDecodeClaim = 8;
inline constexpr std::uint64_t kEncodeClaim = 2;

using DecodeResult = std::expected<ChannelPlanes, DstError>;
using EncodeResult = std::expected<std::vector<std::uint8_t>, EncodeError>;
using CancelCallback = std::function<bool()>;

// The processors this process may run on (its affinity mask), at least 1.
std::uint32_t available_processors();

// Decodes every frame (4704 bytes per channel) on min(frames, max(1, threads))
// workers. A frame's failure is its result; it never stops the batch.
std::vector<DecodeResult> decode_frames_parallel(std::span<const std::vector<std::uint8_t>> frames,
                                                 std::uint8_t channels, std::uint32_t threads,
                                                 std::atomic<std::uint64_t>* progress);

// Encodes every frame with the preset candidate list of `level` (0 max, 1 high,
// 2 fast, 3 turbo; other values max) for its channel count, with the decode-back
// check, on min(frames, threads) workers. `cancel`, when given, is asked before
// every claim (from several threads at once); once it answers true the workers
// finish what they claimed and the batch gives nothing.
std::optional<std::vector<EncodeResult>> encode_frames_parallel(std::span<const ChannelPlanes> frames,
                                                                std::uint32_t threads,
                                                                std::atomic<std::uint64_t>* progress,
                                                                std::uint8_t level, const CancelCallback* cancel);

// The loops the worker threads run; they append (frame index, result) pairs to
// `out` in the order they finish them.
using DecodeWorkerList = std::vector<std::pair<std::size_t, DecodeResult>>;
using EncodeWorkerList = std::vector<std::pair<std::size_t, EncodeResult>>;

void decode_worker(std::span<const std::vector<std::uint8_t>> frames, std::uint8_t channels,
                   std::atomic<std::uint64_t>& claim, std::atomic<std::uint64_t>* progress, DecodeWorkerList& out);

void encode_worker(std::span<const ChannelPlanes> frames, std::uint8_t level, const CancelCallback* cancel,
                   std::atomic<std::uint64_t>& claim, std::atomic<bool>& stop, std::atomic<std::uint64_t>* progress,
                   EncodeWorkerList& out);

// Thread entry functions: run the worker loop and hand back its list, or nothing
// when the worker failed inside (its frames then keep their initial value).
std::optional<DecodeWorkerList> decode_worker_main(std::span<const std::vector<std::uint8_t>> frames,
                                                   std::uint8_t channels, std::atomic<std::uint64_t>& claim,
                                                   std::atomic<std::uint64_t>* progress) noexcept;

std::optional<EncodeWorkerList> encode_worker_main(std::span<const ChannelPlanes> frames, std::uint8_t level,
                                                   const CancelCallback* cancel, std::atomic<std::uint64_t>& claim,
                                                   std::atomic<bool>& stop,
                                                   std::atomic<std::uint64_t>* progress) noexcept;

}  // namespace dst

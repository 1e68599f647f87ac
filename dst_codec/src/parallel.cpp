// Batch decoding and encoding on scoped worker threads.
#include "dst/parallel.h"

#include <sched.h>

#include <limits>
#include <system_error>
#include <thread>

namespace dst {
namespace {

constexpr EncodeBudget kNoBudget{0, 0, 0};

constexpr std::uint64_t kDecodeClaim = kDecodeClaimFrames;
constexpr std::uint64_t kEncodeClaim = kEncodeClaimFrames;

// What a worker hands back: (frame index, result) pairs in the order it
// finished them.
using DecodeWorkerList = std::vector<std::pair<std::size_t, DecodeResult>>;
using EncodeWorkerList = std::vector<std::pair<std::size_t, EncodeResult>>;

// Starts up to `wanted` threads running `body(i)`; a thread the system cannot
// start ends the starting (the batch goes on with those that run). When none
// could be started, the body runs once on the calling thread.
template <typename Body>
void run_workers(std::size_t wanted, Body body) {
  std::vector<std::jthread> workers;
  workers.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      workers.emplace_back([&body, i] { body(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers.empty()) body(0);
  for (auto& w : workers) w.join();  // in the order they were started
}

// The loop a decoding worker runs.
void decode_worker(std::span<const std::vector<std::uint8_t>> frames, std::uint8_t channels,
                   std::atomic<std::uint64_t>& claim, std::atomic<std::uint64_t>* progress, DecodeWorkerList& out) {
  const std::uint64_t n = frames.size();
  for (;;) {
    const std::uint64_t s = claim.fetch_add(kDecodeClaim, std::memory_order_relaxed);
    if (s >= n) return;
    const std::uint64_t end = s + kDecodeClaim < n ? s + kDecodeClaim : n;
    // The claim's frames two at a time (their decoding overlaps), a last odd one alone.
    std::uint64_t i = s;
    for (; i + 1 < end; i += 2) {
      auto [r0, r1] = decode_dst_frames_together({frames[i], channels, kFrameBytes}, {frames[i + 1], channels, kFrameBytes});
      if (progress != nullptr) progress->fetch_add(2, std::memory_order_relaxed);
      out.emplace_back(static_cast<std::size_t>(i), std::move(r0));
      out.emplace_back(static_cast<std::size_t>(i + 1), std::move(r1));
    }
    if (i < end) {
      DecodeResult r = decode_dst_frame(frames[i], channels, kFrameBytes);
      if (progress != nullptr) progress->fetch_add(1, std::memory_order_relaxed);
      out.emplace_back(static_cast<std::size_t>(i), std::move(r));
    }
  }
}

// The loop an encoding worker runs; it stops claiming once `cancel` has answered true.
void encode_worker(std::span<const ChannelPlanes> frames, CompressionLevel level, const CancelCallback* cancel,
                   std::atomic<std::uint64_t>& claim, std::atomic<bool>& stop, std::atomic<std::uint64_t>* progress,
                   EncodeWorkerList& out) {
  const std::uint64_t n = frames.size();
  for (;;) {
    if (cancel != nullptr && *cancel) {
      if (stop.load(std::memory_order_relaxed)) return;
      if ((*cancel)()) {
        stop.store(true, std::memory_order_relaxed);
        return;
      }
    }
    const std::uint64_t s = claim.fetch_add(kEncodeClaim, std::memory_order_relaxed);
    if (s > std::numeric_limits<std::uint64_t>::max() - kEncodeClaim) continue;
    if (s >= n) return;
    const std::uint64_t end = s + kEncodeClaim < n ? s + kEncodeClaim : n;
    // The claim's frames two at a time (their decode-back checks overlap), a last odd one alone.
    std::uint64_t i = s;
    for (; i + 1 < end; i += 2) {
      auto [r0, r1] = encode_frames_at_level_together(frames[i], frames[i + 1], level, i, i + 1);
      out.emplace_back(static_cast<std::size_t>(i), std::move(r0));
      out.emplace_back(static_cast<std::size_t>(i + 1), std::move(r1));
      if (progress != nullptr) progress->fetch_add(2, std::memory_order_relaxed);
    }
    if (i < end) {
      EncodeResult r = encode_frame_at_level(frames[i], level, i);
      out.emplace_back(static_cast<std::size_t>(i), std::move(r));
      if (progress != nullptr) progress->fetch_add(1, std::memory_order_relaxed);
    }
  }
}

// Thread entry functions: run the worker loop and hand back its list, or nothing
// when the worker failed inside (its frames then keep their initial value).
std::optional<DecodeWorkerList> decode_worker_main(std::span<const std::vector<std::uint8_t>> frames,
                                                   std::uint8_t channels, std::atomic<std::uint64_t>& claim,
                                                   std::atomic<std::uint64_t>* progress) noexcept {
  try {
    DecodeWorkerList list;
    decode_worker(frames, channels, claim, progress, list);
    return list;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<EncodeWorkerList> encode_worker_main(std::span<const ChannelPlanes> frames, CompressionLevel level,
                                                   const CancelCallback* cancel, std::atomic<std::uint64_t>& claim,
                                                   std::atomic<bool>& stop,
                                                   std::atomic<std::uint64_t>* progress) noexcept {
  try {
    EncodeWorkerList list;
    encode_worker(frames, level, cancel, claim, stop, progress, list);
    return list;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

EncodeResult encode_frame_at_level(const ChannelPlanes& frame, CompressionLevel level, std::uint64_t index) {
  auto coded = encode_dst_frame_search(frame, preset_candidates(level, frame.channels), DecodeBackCheck::Run, index,
                                       kNoBudget);
  return coded ? EncodeResult(std::move(coded->bytes)) : EncodeResult(std::unexpected(coded.error()));
}

std::pair<EncodeResult, EncodeResult> encode_frames_at_level_together(const ChannelPlanes& first,
                                                                      const ChannelPlanes& second,
                                                                      CompressionLevel level, std::uint64_t first_index,
                                                                      std::uint64_t second_index) {
  auto code = [level](const ChannelPlanes& frame, std::uint64_t index) {
    return encode_dst_frame_search(frame, preset_candidates(level, frame.channels), DecodeBackCheck::Skip, index,
                                   kNoBudget);
  };
  auto coded0 = code(first, first_index);
  auto coded1 = code(second, second_index);
  auto result = [](auto& coded) {
    return coded ? EncodeResult(std::move(coded->bytes)) : EncodeResult(std::unexpected(coded.error()));
  };
  if (!coded0 || !coded1) {  // at most one check to make: nothing to overlap
    if (coded0) {
      if (auto checked = verify_encoded_frame(first, coded0->bytes, first_index); !checked) coded0 = std::unexpected(checked.error());
    }
    if (coded1) {
      if (auto checked = verify_encoded_frame(second, coded1->bytes, second_index); !checked) coded1 = std::unexpected(checked.error());
    }
    return {result(coded0), result(coded1)};
  }
  auto [checked0, checked1] =
      verify_encoded_frames_together(first, coded0->bytes, first_index, second, coded1->bytes, second_index);
  if (!checked0) coded0 = std::unexpected(checked0.error());
  if (!checked1) coded1 = std::unexpected(checked1.error());
  return {result(coded0), result(coded1)};
}

std::uint32_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1u : static_cast<std::uint32_t>(n);
}

std::vector<DecodeResult> decode_frames_parallel(std::span<const std::vector<std::uint8_t>> frames,
                                                 std::uint8_t channels, std::uint32_t threads,
                                                 std::atomic<std::uint64_t>* progress) {
  if (frames.empty()) return {};
  const std::size_t requested = threads < 1 ? 1 : threads;
  // A worker past the last claim would find nothing left to take.
  const std::size_t claims = (frames.size() + kDecodeClaim - 1) / kDecodeClaim;
  const std::size_t workers = claims < requested ? claims : requested;
  std::atomic<std::uint64_t> claim{0};
  std::vector<std::optional<DecodeWorkerList>> lists(workers);
  run_workers(workers, [&](std::size_t w) { lists[w] = decode_worker_main(frames, channels, claim, progress); });
  std::vector<DecodeResult> slots(frames.size(), DecodeResult(std::unexpected(decode_error::NotDecoded{})));
  for (auto& list : lists) {
    if (!list) continue;
    for (auto& [i, r] : *list) slots[i] = std::move(r);
  }
  return slots;
}

std::optional<std::vector<EncodeResult>> encode_frames_parallel(std::span<const ChannelPlanes> frames,
                                                                std::uint32_t threads,
                                                                std::atomic<std::uint64_t>* progress,
                                                                CompressionLevel level, const CancelCallback* cancel) {
  if (frames.empty()) return std::vector<EncodeResult>{};
  // Callers pass at least one thread; a request of 0 is served by one worker.
  const std::size_t requested = threads < 1 ? 1 : threads;
  const std::size_t workers = frames.size() < requested ? frames.size() : requested;
  std::atomic<std::uint64_t> claim{0};
  std::atomic<bool> stop{false};
  std::vector<std::optional<EncodeWorkerList>> lists(workers);
  run_workers(workers,
              [&](std::size_t w) { lists[w] = encode_worker_main(frames, level, cancel, claim, stop, progress); });
  if (stop.load(std::memory_order_relaxed)) return std::nullopt;
  std::vector<EncodeResult> slots(frames.size(), EncodeResult(std::unexpected(encode_error::EncodeWorkerPanicked{})));
  for (auto& list : lists) {
    if (!list) continue;
    for (auto& [i, r] : *list) slots[i] = std::move(r);
  }
  return slots;
}

}  // namespace dst

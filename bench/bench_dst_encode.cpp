// DST encoding: per-frame cost and compression of each level on stereo and
// 6-channel music-like material, thread scaling of the batch coder, and the
// peak memory of a 512-frame 6-channel batch beyond its own frames.
//
// BM_EncodeLevel codes one frame per iteration on one thread, decode-back check
// included, as a batch worker does: its time is the time per frame. Counters:
// coded_per_plain (coded bytes / plain bytes) and frames_per_s.
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dst/frame_coding.h"
#include "dst/parallel.h"
#include "velnomar/testkit/dsd_signal.h"

namespace {

namespace kit = velnomar::testkit;

const std::vector<dst::ChannelPlanes>& material(std::uint32_t channels, std::uint32_t frames) {
  static std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<dst::ChannelPlanes>> cache;
  auto& out = cache[{channels, frames}];
  if (out.empty()) {
    kit::SignalOptions o;
    o.kind = kit::SignalKind::Music;
    o.seed = 2024;
    const auto audio = kit::generate_dsd_frames(channels, frames, o);
    for (std::uint32_t i = 0; i < frames; ++i) {
      dst::ChannelPlanes p;
      p.channels = static_cast<std::uint8_t>(channels);
      p.planes = audio.frame_planes(i);
      out.push_back(std::move(p));
    }
  }
  return out;
}

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
  }
  return 0;
}

// Peak resident memory of coding a 512-frame 6-channel batch on 8 workers,
// beyond the memory held when it starts (the batch's own frames included).
void BM_Batch512PeakMemory(benchmark::State& state) {
  const auto& frames = material(6, 512);
  double peak_mb = 0;
  for (auto _ : state) {
    const std::uint64_t before = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak (VmHWM) from here
    auto r = dst::encode_frames_parallel(frames, 8, nullptr, dst::CompressionLevel::Turbo, nullptr);
    benchmark::DoNotOptimize(r);
    const std::uint64_t peak = status_kib("VmHWM:");
    peak_mb = static_cast<double>(peak > before ? peak - before : 0) / 1024.0;
  }
  state.counters["peak_mb_beyond_frames"] = peak_mb;
  state.counters["frames_mb"] = 512.0 * 6 * 4704 / (1024.0 * 1024.0);
}
BENCHMARK(BM_Batch512PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One thread, frame after frame, exactly as a batch worker codes a frame.
void BM_EncodeLevel(benchmark::State& state) {
  const auto level = static_cast<dst::CompressionLevel>(state.range(0));
  const auto channels = static_cast<std::uint32_t>(state.range(1));
  const auto& frames = material(channels, 24);
  const auto candidates = dst::preset_candidates(level, static_cast<std::uint8_t>(channels));
  std::size_t i = 0;
  std::uint64_t coded = 0, plain = 0, done = 0;
  for (auto _ : state) {
    auto r = dst::encode_dst_frame_search(frames[i], candidates, dst::DecodeBackCheck::Run, i, {});
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    coded += r->bytes.size();
    plain += channels * 4704;
    ++done;
    i = (i + 1) % frames.size();
  }
  state.SetLabel(std::string(dst::compression_level_name(level)) + " " + std::to_string(channels) + "ch");
  state.counters["coded_per_plain"] = static_cast<double>(coded) / static_cast<double>(plain);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeLevel)
    ->ArgsProduct({{0, 1, 2, 3}, {2, 6}})
    ->ArgNames({"level", "channels"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// One thread, two frames at a time, as a batch worker codes the two frames of a
// claim (their decode-back checks decoded together); the time is per frame.
void BM_EncodeLevelPairs(benchmark::State& state) {
  const auto level = static_cast<dst::CompressionLevel>(state.range(0));
  const auto channels = static_cast<std::uint32_t>(state.range(1));
  const auto& frames = material(channels, 24);
  std::size_t i = 0;
  std::uint64_t done = 0;
  for (auto _ : state) {
    auto [r0, r1] = dst::encode_frames_at_level_together(frames[i], frames[i + 1], level, i, i + 1);
    if (!r0 || !r1) {
      state.SkipWithError("a frame was not coded");
      return;
    }
    done += 2;
    i = (i + 2) % frames.size();
  }
  state.SetLabel(std::string(dst::compression_level_name(level)) + " " + std::to_string(channels) + "ch");
  state.counters["ms_per_frame"] = benchmark::Counter(
      2.0 / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeLevelPairs)
    ->ArgsProduct({{0, 1, 2, 3}, {2, 6}})
    ->ArgNames({"level", "channels"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Batch coder scaling: the same 64 stereo frames at level max on 1..8 workers.
void BM_EncodeBatchThreads(benchmark::State& state) {
  const auto threads = static_cast<std::uint32_t>(state.range(0));
  const auto& frames = material(2, 64);
  std::uint64_t done = 0;
  for (auto _ : state) {
    auto r = dst::encode_frames_parallel(frames, threads, nullptr, dst::CompressionLevel::Max, nullptr);
    benchmark::DoNotOptimize(r);
    done += frames.size();
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeBatchThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("threads")->Unit(benchmark::kMillisecond)
    ->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();

// DST frame decoding speed on music-like kit material (frames written with fixed
// filters). Real time is 1/75 s = 13.33 ms a frame; the counters report how many
// times real time one core decodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dst/decoder.h"
#include "velnomar/testkit/dst_frames.h"

namespace {

using namespace velnomar::testkit;

struct Material {
  std::uint32_t channels;
  std::vector<CodedFrame> frames;
};

// Seed, signal kind and the count of 16 frames are fixed, so the single and paired benchmarks with
// the same channels and map request the same material and their times can be compared. Callers run
// it before their timing loop, which keeps signal generation, filter design and encoding out of
// the result.
Material make_material(std::uint32_t channels, std::uint8_t map) {
  SignalOptions o;
  o.kind = SignalKind::Music;
  o.seed = 7;
  const DsdAudio audio = generate_dsd_frames(channels, 16, o);
  const FixedFilters filters = design_fixed_filters(audio, map, 128);
  Material m{channels, {}};
  encode_frames_with_filters(audio, filters, m.frames);
  return m;
}

void decode_frames(benchmark::State& state, std::uint32_t channels, std::uint8_t map) {
  const Material m = make_material(channels, map);
  // The decoder writes through raw pointers into these buffers, one plane of kFrameBytes per
  // channel, so planes must not be resized once outs is filled.
  std::vector<std::vector<std::uint8_t>> planes(channels, std::vector<std::uint8_t>(kFrameBytes));
  std::vector<std::uint8_t*> outs(channels);
  for (std::uint32_t c = 0; c < channels; ++c) outs[c] = planes[c].data();
  std::size_t i = 0;
  std::size_t coded = 0;
  // Counted over the material, not over iterations, so the counter stays the same however long the
  // benchmark runs.
  for (const auto& f : m.frames) coded += f.dst_coded ? 1 : 0;
  for (auto _ : state) {
    // Cycles through the material: with 16 frames, the 17th iteration decodes frame 0 again.
    const auto& f = m.frames[i++ % m.frames.size()];
    const dst::DecodeStatus s = dst::dst_decoder_decode_frame(f.bytes.data(), static_cast<std::int32_t>(f.bytes.size()),
                                                static_cast<std::int32_t>(channels), kFrameBytes, outs.data());
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(planes[0][0]);
  }
  state.counters["dst_coded_frames"] = static_cast<double>(coded);
  // Frames per second / 75 = multiple of real time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 75.0, benchmark::Counter::kIsRate);
}

// Two consecutive frames decoded together per iteration; the time per frame is
// half the iteration's.
void decode_frame_pairs(benchmark::State& state, std::uint32_t channels, std::uint8_t map) {
  const Material m = make_material(channels, map);
  // Each frame of the pair needs its own planes: for stereo, the first frame writes planes 0 and
  // 1, the second 2 and 3.
  std::vector<std::vector<std::uint8_t>> planes(2 * channels, std::vector<std::uint8_t>(kFrameBytes));
  std::vector<std::uint8_t*> outs(2 * channels);
  for (std::uint32_t c = 0; c < 2 * channels; ++c) outs[c] = planes[c].data();
  // half picks the block of output pointers: with 5 channels, half 1 starts at outs[5]. Passing
  // the same half twice would make both frames write the same planes.
  auto args = [&](const CodedFrame& f, std::uint32_t half) {
    return dst::DecodeFrameArgs{f.bytes.data(), static_cast<std::int32_t>(f.bytes.size()),
                                static_cast<std::int32_t>(channels), kFrameBytes, outs.data() + half * channels};
  };
  std::size_t i = 0;
  for (auto _ : state) {
    // Two separate statements fix the order of the increments, so b is the frame after a; 16
    // frames give pairs 0-1, 2-3, up to 14-15.
    const auto& a = m.frames[i++ % m.frames.size()];
    const auto& b = m.frames[i++ % m.frames.size()];
    const auto s = dst::dst_decoder_decode_two_frames(args(a, 0), args(b, 1));
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(planes[0][0]);
  }
  // The library multiplies the value by the iterations, divides by the time, then inverts. An
  // iteration of 4 ms gives 0.002 / 0.004 = 0.5, inverted 2 ms per frame.
  state.counters["ms_per_frame"] = benchmark::Counter(
      2.0 / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] =
      benchmark::Counter(2.0 * static_cast<double>(state.iterations()) / 75.0, benchmark::Counter::kIsRate);
}

void BM_DecodeStereoMusic(benchmark::State& state) { decode_frames(state, 2, 1); }
void BM_DecodeStereoMusicPerChannel(benchmark::State& state) { decode_frames(state, 2, 0); }
void BM_Decode5chMusic(benchmark::State& state) { decode_frames(state, 5, 2); }
void BM_Decode6chMusic(benchmark::State& state) { decode_frames(state, 6, 2); }

// Channels and map match the single-frame benchmarks, so ms_per_frame here compares directly with
// their iteration time.
void BM_DecodeStereoMusicTogether(benchmark::State& state) { decode_frame_pairs(state, 2, 1); }
void BM_Decode5chMusicTogether(benchmark::State& state) { decode_frame_pairs(state, 5, 2); }
void BM_Decode6chMusicTogether(benchmark::State& state) { decode_frame_pairs(state, 6, 2); }

BENCHMARK(BM_DecodeStereoMusic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStereoMusicPerChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode5chMusic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode6chMusic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStereoMusicTogether)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode5chMusicTogether)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode6chMusicTogether)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

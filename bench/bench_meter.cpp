// The channel level meter at its sizes: one channel's bytes through the
// byte-table decimator and the bit-at-a-time one (MB/s per channel and core), a
// whole 6-channel 60-second DSF measured (24 windows, warm), and, for scale, the
// DSF payload of the same file read as frames by the track frame source.
//
// The audio is random bytes: the meter's cost does not depend on what it hears.
#include <benchmark/benchmark.h>

#include <random>

#include "velnomar/audio_source/meter.h"
#include "velnomar/audio_source/track_frames.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace as = velnomar::audio_source;
namespace kit = velnomar::testkit;

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    for (int k = 0; k < 8; ++k) out[i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return out;
}

void feed(benchmark::State& state, bool table) {
  const std::vector<std::uint8_t> bytes = random_bytes(std::size_t{1} << 22, 1);
  as::ChannelMeters m = as::make_channel_meters(1, 64, as::kAnalysisRate);
  for (auto _ : state) {
    if (table) {
      as::feed_channel_meter(m.decimators[0], m.filters[0], bytes, state.range(0) != 0);
    } else {
      as::feed_channel_meter_per_bit(m.decimators[0], m.filters[0], bytes, state.range(0) != 0);
    }
    benchmark::DoNotOptimize(m.filters[0].low_energy);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_MeterByteTable(benchmark::State& state) { feed(state, true); }
BENCHMARK(BM_MeterByteTable)->Arg(1)->Arg(0)->ArgName("msb_first");

void BM_MeterPerBit(benchmark::State& state) { feed(state, false); }
BENCHMARK(BM_MeterPerBit)->Arg(1)->ArgName("msb_first");

// A 6-channel DSD64 DSF of 60 seconds (127 MB), written once per process.
struct SixtySecondDsf {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("six-60s.dsf");
  std::uint64_t payload = 0;
  bool ok = false;

  SixtySecondDsf() {
    kit::DsdAudio audio;
    audio.channels = 6;
    const std::size_t per_channel = std::size_t{kit::kDsd64Rate} / 8 * 60;
    for (std::uint32_t c = 0; c < 6; ++c) audio.planes.push_back(random_bytes(per_channel, 10 + c));
    payload = per_channel * 6;
    ok = kit::write_file_bytes(path, kit::dsf_bytes(audio));
  }
};

const SixtySecondDsf& sixty_second_dsf() {
  static const SixtySecondDsf f;
  return f;
}

void BM_MeasureSixChannelSixtySecondDsf(benchmark::State& state) {
  const SixtySecondDsf& f = sixty_second_dsf();
  if (!f.ok || !as::measure_channels_file(f.path)) {
    state.SkipWithError("could not write or measure the DSF file");
    return;
  }
  for (auto _ : state) {
    auto r = as::measure_channels_file(f.path);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MeasureSixChannelSixtySecondDsf)->Unit(benchmark::kMillisecond);

void BM_DsfPayloadFrames(benchmark::State& state) {
  const SixtySecondDsf& f = sixty_second_dsf();
  for (auto _ : state) {
    auto cursor = as::open_track_cursor(f.path, 0);
    if (!cursor) {
      state.SkipWithError("could not open the DSF file");
      return;
    }
    std::uint64_t frames = 0;
    for (;;) {
      auto frame = (*cursor)->next();
      if (!frame || !*frame) break;
      ++frames;
    }
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.payload));
}
BENCHMARK(BM_DsfPayloadFrames)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The plant master's DVDIMAGE.DAT: framing alone (one core, bytes of sectors
// per second), the whole writer over a generated image on tmpfs (/dev/shm when
// there is one; PLANT_BENCH_DIR overrides), and how long stopping the author
// progress relay takes, which is what separates the build's return from the
// run's final event. bench/plant_master.sh adds the peak memory of 100 MB and
// 1 GiB images.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"
#include "sacd/plant/dataframe.h"
#include "velnomar/build/plant_export.h"
#include "velnomar/gui/author.h"

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kSector = 2048;

fs::path bench_dir() {
  if (const char* d = std::getenv("PLANT_BENCH_DIR")) return d;
  return fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
}

// A patterned image of `mb` MiB, written once per size.
std::string image_of(std::int64_t mb) {
  const fs::path path = bench_dir() / ("velnomar-plant-bench-" + std::to_string(::getpid()) + "-" + std::to_string(mb) + ".iso");
  if (fs::exists(path)) return path.string();
  auto file = sacd::File::create_truncate(path.string());
  if (!file) std::abort();
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (std::int64_t k = 0; k < mb; ++k) {
    chunk[0] = static_cast<std::uint8_t>(k);
    if (!file->pwrite_all(chunk, static_cast<std::uint64_t>(k) << 20)) std::abort();
  }
  if (!file->close()) std::abort();
  return path.string();
}

void BM_Framing(benchmark::State& state) {
  const auto tables = sacd::build_data_frame_tables();
  std::array<std::uint8_t, kSector> sector{};
  for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i * 13 + 1);
  std::array<std::uint8_t, sacd::kDataFrameSize> frame{};
  std::uint32_t n = 0;
  for (auto _ : state) {
    sacd::build_data_frame_2064(*tables, n, sector, (n & 1) != 0, frame);
    ++n;
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSector));
}
BENCHMARK(BM_Framing);

void BM_WriteDvdImage(benchmark::State& state) {
  const std::string image = image_of(state.range(0));
  const fs::path out = bench_dir() / ("velnomar-plant-bench-" + std::to_string(::getpid()) + ".DAT");
  const std::atomic<bool> never{false};
  const std::vector<velnomar::build::FlagRange> ranges = {{1000, 40000}};
  for (auto _ : state) {
    const auto frames = velnomar::build::write_dvdimage(image, out, ranges, never, {});
    if (!frames) state.SkipWithError("write_dvdimage failed");
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (state.range(0) << 20));
  fs::remove(image);
}
BENCHMARK(BM_WriteDvdImage)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the build's return to the final event: stopping a relay in the middle
// of its beat and emitting once more.
void BM_RelayStopToFinalEvent(benchmark::State& state) {
  velnomar::build::BuildProgressShared record;
  std::atomic<std::uint64_t> events{0};
  const velnomar::gui::EventSink sink = [&](std::string_view, const velnomar::gui::JsonText&) { ++events; };
  for (auto _ : state) {
    state.PauseTiming();
    velnomar::gui::BeatRelay relay = velnomar::gui::author_progress_emitter(sink, record);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    state.ResumeTiming();
    relay.stop();
    sink(velnomar::gui::kAuthorProgressEvent,
         velnomar::gui::author_progress_json(velnomar::gui::author_progress_payload(velnomar::gui::take_progress_snapshot(record))));
  }
}
BENCHMARK(BM_RelayStopToFinalEvent)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();

// The bridge of a full disc (two areas of 255 tracks): sizing with the Extra
// Data Area at 400, then the whole build at the real start, as the disc build
// runs them.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "sacd/fs/build/iso9660.h"

namespace {

// Times the making of a file-system bridge over a synthetic layout that is laid out once and
// reused. Each iteration runs a sizing pass first, because the extra block count it returns sets
// the total sector count that the full build then works with.
sacd::bridge::BridgeLayout full_disc_layout() {
  using sacd::bridge::BridgeEntry;
  sacd::bridge::BridgeLayout layout{"Bridge Check", {}, 0};
  for (std::uint32_t copy = 1; copy <= 3; ++copy) {
    // 20480 bytes are 10 sectors, so the copies at 510, 520 and 530 abut and end before the first
    // area at 544.
    layout.entries.push_back({{fmt::format("MASTER{}.TOC", copy)}, 20480, 500 + 10 * copy, false});
  }
  layout.entries.push_back({{"SRM0.LST"}, 225280, 400, false});
  std::uint32_t lsn = 544;
  for (const char* kind : {"2C", "MC"}) {
    const std::string dir = std::string(kind) + "_AUDIO";
    const std::string ext = std::string(kind) == "2C" ? "2CH" : "MCH";
    layout.entries.push_back({{dir}, 0, 0, true});
    layout.entries.push_back({{dir, std::string(kind) + "_AREA1.TOC"}, 21 * 2048, lsn, false});
    layout.entries.push_back({{dir, std::string(kind) + "_AREA2.TOC"}, 21 * 2048, lsn + 21 + 2550, false});
    layout.entries.push_back({{dir, std::string(kind) + "_TAREA." + ext}, 2550 * 2048, lsn + 21, false});
    for (std::uint32_t t = 0; t < 255; ++t) {
      // Tracks lie inside the _TAREA extent: in the first area they run from 565 to 3115, where
      // _AREA2.TOC starts.
      layout.entries.push_back({{dir, fmt::format("TRACK{:03}.{}", t + 1, ext)}, 10 * 2048, lsn + 21 + 10 * t, false});
    }
    lsn += 21 + 2550 + 21;
  }
  layout.total_sectors = lsn + 1;
  return layout;
}

void BM_BridgeSizingAndBuild(benchmark::State& state) {
  sacd::bridge::BridgeLayout layout = full_disc_layout();
  const std::uint64_t content_end = layout.total_sectors - 1;
  for (auto _ : state) {
    // Undoes the growth left by the previous iteration, so every sizing pass starts from the same
    // total.
    layout.total_sectors = content_end + 1;
    auto plan = sacd::bridge::build_bridge_udf(layout, 400);
    layout.total_sectors = content_end + plan->extra_blocks + 1;
    auto sectors = sacd::bridge::build_bridge_iso9660(layout, content_end);
    benchmark::DoNotOptimize(sectors);
    if (!sectors) state.SkipWithError(sectors.error().text().c_str());
  }
}
BENCHMARK(BM_BridgeSizingAndBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The service structures of a disc at their largest (maximal_area.h). One
// iteration is the build's two structure steps; peak_heap_bytes is the most
// heap they hold at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "build/build_work.h"
#include "heap_counter.h"
#include "maximal_area.h"
#include "velnomar/project/measures.h"

namespace {

using namespace velnomar;
using velnomar::bench::maximal_audio;
using velnomar::bench::maximal_project;

// Measures time and peak heap for building the master structures and then the area structures from
// one encoded area. The project and audio are prepared once, while each iteration fills a new work
// object, so no results carry over. Creating that object and copying the audio into it are timed
// too.
void BM_MaximalAreaStructures(benchmark::State& state) {
  const project::Project project = maximal_project();
  const build::EncodedArea audio = maximal_audio();
  std::atomic<bool> cancel{false};
  const build::BuildObserver observer;
  std::size_t peak = 0;
  for (auto _ : state) {
    build::BuildWork work{.project = project,
                          .output = "bench.iso",
                          .cancel = cancel,
                          .observer = observer,
                          .workers = 1,
                          .temp_folder = "."};
    work.encoded.push_back(audio);
    // Taken after the audio is copied in, so the input's heap stays out of the peak; resetting the
    // peak to this base drops earlier iterations.
    const std::size_t base = g_live.load();
    g_peak.store(base);
    if (!build::build_master_structures(work) || !build::build_area_structures(work)) {
      state.SkipWithError("the structure steps refused the maximal project");
      return;
    }
    peak = std::max(peak, g_peak.load() - base);
    const auto& s = work.areas.front();
    // Guards the measurement: if the text block were not 65536 bytes, for example, the figures
    // would no longer describe the largest case.
    if (s.track_text->block_len != 32 * 2048 || s.index_list->size() != 10 * 2048 ||
        s.weblink_list->size() != 4 * 2048 || s.toc_length != 51) {
      state.SkipWithError("the maximal project does not fill its lists");
      return;
    }
    benchmark::DoNotOptimize(work.areas);
  }
  state.counters["peak_heap_bytes"] = double(peak);
}
BENCHMARK(BM_MaximalAreaStructures)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

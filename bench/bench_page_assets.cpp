// The compiled-in page: decompressing every embedded file once (what the web
// view asks for at start), and the stored size against the page's size
// (counters "stored_bytes", "page_bytes", "stored_percent").
#include <benchmark/benchmark.h>

#include "velnomar/gui/page_assets.h"

namespace {

using namespace velnomar::gui;

void BM_DecompressWholePage(benchmark::State& state) {
  std::size_t stored = 0;
  std::size_t page = 0;
  for (const PageAsset& a : page_assets()) {
    stored += a.compressed.size();
    page += a.size;
  }
  for (auto _ : state) {
    for (const PageAsset& a : page_assets()) {
      auto bytes = decompress_page_asset(a);
      if (!bytes) state.SkipWithError("a page file did not decompress");
      benchmark::DoNotOptimize(bytes);
    }
  }
  state.counters["files"] = static_cast<double>(page_assets().size());
  state.counters["stored_bytes"] = static_cast<double>(stored);
  state.counters["page_bytes"] = static_cast<double>(page);
  state.counters["stored_percent"] = page > 0 ? 100.0 * static_cast<double>(stored) / static_cast<double>(page) : 0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page));
}
BENCHMARK(BM_DecompressWholePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

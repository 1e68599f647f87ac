// The look for temporaries of killed builds that every build makes in its
// output's folder: a folder of 10,000 unrelated files and three temporaries.
#include <benchmark/benchmark.h>

#include <string>

#include "velnomar/build/stranded.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace ts = velnomar::testsupport;

void BM_FindStranded(benchmark::State& state) {
  const ts::TempDir dir;
  for (int i = 0; i < 10'000; ++i) ts::write_file(dir.file("photo-" + std::to_string(i) + ".jpg"), "x");
  ts::write_file(dir.file("audio.1-0-1.partial"), std::string(4096, 'a'));
  ts::write_file(dir.file("disc.iso.1-1-1.build-temp"), std::string(4096, 'i'));
  ts::write_file(dir.file("disc.iso.2-0-1.build-temp.partial"), "");
  std::size_t found = 0;
  for (auto _ : state) {
    const auto stranded = velnomar::build::find_stranded_temporaries(dir.file("disc.iso"));
    found = stranded.files.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_FindStranded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

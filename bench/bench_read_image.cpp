// The image reader on a 4 GiB image with one full audio area: the file is
// sparse (only the service sectors are written), and the reader must touch
// only those, so its time and memory do not grow with the audio.
//
// Counters: max_rss_MiB is the peak resident size of the whole benchmark
// process (reader, builder and benchmark library together), an upper bound on
// what the reader needs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "sacd/layout/image_reader.h"
#include "sacd/layout/layout.h"
#include "velnomar/testkit/image_builder.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

constexpr std::uint64_t kImageBytes = std::uint64_t(4) << 30;

struct SparseImage {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("disc-4g.iso");
  sacd::testimage::ImagePlan plan;
  bool ok = false;

  SparseImage() {
    sacd::testimage::AreaSpec area;
    area.tracks = 99;
    area.track_text_sectors = 8;
    const std::uint64_t service = 544 + 2 * std::uint64_t(5 + 32 + area.track_text_sectors);
    area.audio_sectors = kImageBytes / 2048 - service;
    sacd::testimage::ImageSpec spec;
    spec.areas = {area};
    spec.write_audio = false;
    auto built = sacd::testimage::write_image_file(path, spec);
    if (!built) {
      std::fprintf(stderr, "cannot build the image: %s\n", built.error().c_str());
      return;
    }
    plan = *built;
    ok = plan.total_sectors * 2048 == kImageBytes;
  }
};

const SparseImage& image() {
  static const auto img = std::make_unique<SparseImage>();
  return *img;
}

double max_rss_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void BM_ReadImageSparse4GiB(benchmark::State& state) {
  const SparseImage& img = image();
  if (!img.ok) {
    state.SkipWithError("image not built");
    return;
  }
  std::size_t regions = 0;
  for (auto _ : state) {
    auto disc = sacd::read_image(img.path);
    if (!disc || disc->areas.size() != 1) {
      state.SkipWithError("image did not read as one area");
      return;
    }
    regions = sacd::compile_region_map(*disc).regions.size();
    benchmark::DoNotOptimize(disc);
  }
  state.counters["regions"] = double(regions);
  state.counters["max_rss_MiB"] = max_rss_mib();
  state.counters["image_GiB"] = double(kImageBytes) / double(std::uint64_t(1) << 30);
}
BENCHMARK(BM_ReadImageSparse4GiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

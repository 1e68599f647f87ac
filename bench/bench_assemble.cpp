// Image assembly: the writing pass over a 1 GiB region map whose audio is in
// the page cache (no fsync), and the heap the whole assembly (with fsync and
// rename) holds at its peak for 1 and for 10 minutes of two-channel plain DSD,
// which must not grow with the length.
//
// Counters: bytes_per_second of the image written; heap_peak_KiB the highest
// live heap of this program during one assembly above what it held before.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "heap_counter.h"
#include "sacd/base/posix_file.h"
#include "sacd/layout/layout.h"
#include "velnomar/build/assemble.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

constexpr std::uint64_t kSector = 2048;
// Two-channel plain DSD: 75 frames of 9408 bytes a second, 14 frames in 64 sectors.
constexpr std::uint64_t kSectorsPerMinute = 60 * 75 * 64 / 14;

// A source of `sectors` patterned sectors, written once and left in the page cache.
struct Source {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("audio.partial");
  bool ok = false;
  explicit Source(std::uint64_t sectors) {
    auto f = sacd::File::create_exclusive(path);
    if (!f) return;
    std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::uint64_t bytes = sectors * kSector;
    for (std::uint64_t at = 0; at < bytes; at += chunk.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - at));
      if (!f->pwrite_all(std::span(chunk.data(), n), at)) return;
    }
    ok = true;
  }
};

// The disc's shape: the 544 sectors in front of the area, a 5-sector TOC block
// either side of the audio, the audio from the source.
sacd::DiscLayout layout_for(const Source& source, std::uint64_t sectors) {
  sacd::DiscLayout layout;
  layout.source = source.path;
  // Built in place: g++ 12 at -O3 falsely reports the other alternatives of a
  // temporary region variant as "maybe uninitialized" when it is moved in.
  layout.regions.emplace_back(std::in_place_type<sacd::region::Bytes>, sacd::Bytes(544 * kSector, 0), sacd::SpanKind::FileSystemArea);
  layout.regions.emplace_back(std::in_place_type<sacd::region::Bytes>, sacd::Bytes(5 * kSector, 1), sacd::SpanKind::Unlisted);
  layout.regions.emplace_back(std::in_place_type<sacd::region::SourceSpan>, 0, sectors * kSector, sacd::SpanKind::TrackArea);
  layout.regions.emplace_back(std::in_place_type<sacd::region::Bytes>, sacd::Bytes(5 * kSector, 1), sacd::SpanKind::Unlisted);
  return layout;
}

void BM_WriteRegions1GiB(benchmark::State& state) {
  const std::uint64_t sectors = (std::uint64_t{1} << 30) / kSector;
  static const auto source = std::make_unique<Source>(sectors);
  if (!source->ok) return state.SkipWithError("cannot write the source");
  const sacd::DiscLayout layout = layout_for(*source, sectors);
  auto in = sacd::File::open_read(source->path);
  const std::string out_path = source->dir.file("image.iso");
  for (auto _ : state) {
    auto out = sacd::File::create_truncate(out_path);
    if (!in || !out) return state.SkipWithError("cannot open");
    if (!velnomar::build::write_regions(layout, *in, *out)) return state.SkipWithError("write failed");
    state.PauseTiming();
    (void)out->close();
    (void)sacd::remove_file(out_path);  // the next pass writes fresh pages
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((sectors + 554) * kSector));
}
BENCHMARK(BM_WriteRegions1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AssembleHeapPeak(benchmark::State& state) {
  const auto minutes = static_cast<std::uint64_t>(state.range(0));
  const std::uint64_t sectors = minutes * kSectorsPerMinute;
  const Source source(sectors);
  if (!source.ok) return state.SkipWithError("cannot write the source");
  const sacd::DiscLayout layout = layout_for(source, sectors);
  const std::string temp = source.dir.file("out.iso.tok.build-temp");
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::size_t base = g_live.load();
    g_peak.store(base);
    if (!velnomar::build::assemble(layout, temp)) return state.SkipWithError("assemble failed");
    peak = std::max(peak, g_peak.load() - base);
    state.PauseTiming();
    (void)sacd::remove_file(temp);
    state.ResumeTiming();
  }
  state.counters["heap_peak_KiB"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>((sectors + 554) * kSector));
}
BENCHMARK(BM_AssembleHeapPeak)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

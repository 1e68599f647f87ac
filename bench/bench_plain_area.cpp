// The stereo track frame sources and the plain-DSD area path: frames from a
// DSF and a DSDIFF track (warm: the file is read once before timing), the
// whole pack-plain path (source, packing, read-back check, write), and the
// peak heap of that path for a 10 s and a 300 s track, which must stay flat.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "velnomar/audio_source/track_frames.h"
#include "velnomar/audio_source/plain_area.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
void note_alloc(void* p) {
  if (!p) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

// Heap accounting for the peak-memory figures of this program only.
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
namespace {
// Called through a pointer so that the compiler does not pair it with operator new.
void (*volatile g_release)(void*) = std::free;
}  // namespace
void operator delete(void* p) noexcept {
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  g_release(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace kit = velnomar::testkit;
namespace au = velnomar::audio_source;

kit::DsdAudio random_audio(std::uint32_t channels, double seconds) { return kit::random_dsd_seconds(channels, seconds); }

struct Files {
  velnomar::testsupport::TempDir dir;
  std::string dsf = dir.file("t.dsf"), dff = dir.file("t.dff"), dsf10 = dir.file("t10.dsf"),
              dsf300 = dir.file("t300.dsf");
  Files() {
    const auto a = random_audio(2, 20);
    kit::write_file_bytes(dsf, kit::dsf_bytes(a));
    kit::write_file_bytes(dff, kit::dff_bytes(a));
    kit::write_file_bytes(dsf10, kit::dsf_bytes(random_audio(2, 10)));
    kit::write_file_bytes(dsf300, kit::dsf_bytes(random_audio(2, 300)));
  }
};
Files& files() {
  static Files f;
  return f;
}

std::uint64_t drain(const std::string& path) {
  au::TrackFrameSource source({{path, 0, false, std::nullopt}});
  std::uint64_t frames = 0;
  for (;;) {
    auto f = source.next_frame();
    if (!f || !*f) return frames;
    benchmark::DoNotOptimize(f->value().planes[0][0]);
    ++frames;
  }
}

void frames_from(benchmark::State& state, const std::string& path) {
  std::uint64_t frames = drain(path);
  for (auto _ : state) frames = drain(path);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames * 9408));
}
void BM_FramesFromDsf(benchmark::State& state) { frames_from(state, files().dsf); }
void BM_FramesFromDff(benchmark::State& state) { frames_from(state, files().dff); }

// pack-plain's path over one track; gives the frames packed.
std::uint32_t pack(const std::string& path, const std::string& out) {
  (void)sacd::remove_file(out);
  auto cursor = au::open_track_cursor(path, 0);
  if (!cursor) return 0;
  const std::uint32_t frames = (*cursor)->frame_count();
  cursor->reset();
  au::TrackFrameSource source({{path, 0, false, std::nullopt}});
  std::atomic<bool> cancel{false};
  au::ProgressFrameSource progress{source, cancel, {frames}, {}, frames, nullptr};
  auto file = sacd::File::create_exclusive(out);
  if (!file) return 0;
  au::FileSectorSink sink(*file, 0, au::kSinkBufferBytes);
  if (!au::pack_plain_area(progress, frames, sink) || !sink.flush()) return 0;
  (void)file->close();
  return frames;
}

void BM_PackPlainPath(benchmark::State& state) {
  const std::string out = files().dir.file("out.bin");
  std::uint32_t frames = pack(files().dsf, out);
  for (auto _ : state) frames = pack(files().dsf, out);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames * 9408ull));
}

void BM_PackPlainPeakHeap(benchmark::State& state) {
  const std::string& in = state.range(0) == 10 ? files().dsf10 : files().dsf300;
  const std::string out = files().dir.file("peak.bin");
  std::int64_t rise = 0;
  for (auto _ : state) {
    const std::int64_t base = g_live.load();
    g_peak.store(base);
    benchmark::DoNotOptimize(pack(in, out));
    rise = g_peak.load() - base;
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(rise);
}

}  // namespace

BENCHMARK(BM_FramesFromDsf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesFromDff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackPlainPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackPlainPeakHeap)->Arg(10)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// The self-check's audio comparison: plain-DSD areas compared from the image
// (bytes per second on one core, the source a list of frames in memory), and
// DST areas demultiplexed and decoded on 1, 2, 4 and all workers, with the
// peak heap of the comparison, which must stay within one batch.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dst/parallel.h"
#include "heap_counter.h"
#include "sacd/audio/area_encode.h"
#include "sacd/audio/plain_dsd.h"
#include "velnomar/build/self_check.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace au = sacd::audio;
namespace kit = velnomar::testkit;
using sacd::Bytes;

// An area's sector file together with the source frames it must match. The folder is declared
// before the image path because members are initialized in that order and the path is made from
// it.
struct Area {
  velnomar::testsupport::TempDir dir;
  std::string image = dir.file("area.bin");
  std::uint64_t length = 0;
  std::vector<Bytes> frames;
};

// Cuts each channel into runs of 4704 bytes and interleaves them: frame 2 takes bytes 9408 up to
// 14112 of every plane, and a stereo frame comes to 9408 bytes.
std::vector<Bytes> frames_of(const kit::DsdAudio& audio) {
  std::vector<Bytes> frames;
  for (std::uint32_t k = 0; k < audio.frames(); ++k) {
    au::ChannelPlanes planes;
    planes.channels = static_cast<std::uint8_t>(audio.channels);
    for (const auto& p : audio.planes) planes.planes.emplace_back(p.begin() + k * 4704, p.begin() + (k + 1) * 4704);
    frames.push_back(*au::interleave_planes(planes, planes.channels));
  }
  return frames;
}

// Keeps the length equal to the file's size, since the comparison is given the span from 0 to that
// length.
void write(Area& area, const Bytes& sectors) {
  velnomar::testsupport::write_file(area.image, std::string(sectors.begin(), sectors.end()));
  area.length = sectors.size();
}

// 30 s of plain stereo: 2250 frames, 21 MB.
const Area& plain_area() {
  // Built on the first call and kept for the whole process, so repeated runs share one area.
  static Area* area = [] {
    auto* a = new Area;
    a->frames = frames_of(kit::random_dsd_seconds(2, 30));
    write(*a, *kit::assemble_plain_sectors(a->frames, 2));
    return a;
  }();
  return *area;
}

// 20 s of 6-channel music-like signal, DST-coded at level turbo.
const Area& dst_area() {
  static Area* area = [] {
    auto* a = new Area;
    const auto audio = kit::generate_dsd_seconds(6, 20, {});
    a->frames = frames_of(audio);
    std::vector<au::ChannelPlanes> planes;
    // The encoder takes separate channel planes, so the interleaved frames are split again; the
    // interleaved ones stay as the expected result.
    for (const Bytes& f : a->frames) planes.push_back(*au::deinterleave_frame(f, 6));
    auto coded = dst::encode_frames_parallel(planes, dst::available_processors(), nullptr, dst::CompressionLevel::Turbo,
                                             nullptr);
    au::MemorySectorSink sink;
    // One track that starts at frame 0 and covers the whole list.
    std::vector<au::TrackFrames> tracks = {{0, static_cast<std::uint32_t>(a->frames.size())}};
    auto packer = au::start_dst_area(sink, tracks, *au::access_list_step(static_cast<std::uint32_t>(a->frames.size())), 6);
    for (const auto& c : *coded) (void)au::pack_dst_area(*packer, *c);
    (void)au::finish_dst_area(std::move(*packer));
    // Taken only after the area is finished, so that whatever the packer writes last is in the
    // file too.
    write(*a, sink.bytes);
    return a;
  }();
  return *area;
}

// Hands out copies of the frames in order, then an empty optional as the end mark. Copies of the
// function share one position through the shared pointer, and the list is held by reference, so it
// must outlive them.
velnomar::build::SourceFrameFn list_source(const std::vector<Bytes>& frames) {
  auto next = std::make_shared<std::size_t>(0);
  return [&frames, next]() -> velnomar::build::BuildResult<std::optional<Bytes>> {
    if (*next >= frames.size()) return std::optional<Bytes>{};
    return std::optional<Bytes>{frames[(*next)++]};
  };
}

void run(benchmark::State& state, const Area& area, std::uint8_t format, std::uint8_t channels, std::uint32_t threads) {
  std::atomic<bool> cancel{false};
  // The area is already built when this is read, so its frames belong to the base. Setting the
  // peak back to the base also drops the high mark left by building it.
  const std::size_t base = g_live.load();
  g_peak.store(base);
  for (auto _ : state) {
    velnomar::build::AudioCompareRun r{.cancel = cancel, .progress = {}, .shared_frames_done = nullptr, .threads = threads};
    // A source is used up by one comparison, so each pass gets a new one that starts at frame 0.
    auto ok = velnomar::build::compare_area_audio(r, area.image, {0, area.length, sacd::SpanKind::TrackArea}, format,
                                                  channels, list_source(area.frames));
    if (!ok) state.SkipWithError(ok.error().debug().c_str());
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(g_peak.load() - base) / 1048576.0;
  // Counts the uncompressed source frames, not the image: 1500 six-channel frames of 28224 bytes
  // are 42336000 bytes a pass, whatever their coded size. It relies on a non-empty list of equally
  // long frames.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(area.frames.size() * area.frames.front().size()));
}

void BM_ComparePlain(benchmark::State& state) { run(state, plain_area(), 2, 2, 1); }
BENCHMARK(BM_ComparePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareDst(benchmark::State& state) {
  // An argument of 0 stands for all available processors; the label shows the number really used.
  const auto threads = state.range(0) == 0 ? dst::available_processors() : static_cast<std::uint32_t>(state.range(0));
  state.SetLabel(std::to_string(threads) + " workers");
  run(state, dst_area(), 0, 6, threads);
}
// Wall time is the measure, because CPU time by default covers only the main thread and would miss
// work done on other threads.
BENCHMARK(BM_CompareDst)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

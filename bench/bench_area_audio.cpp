// The build's area audio step: a plain stereo area prepared whole (pack, check,
// write) as MB/s of DSD on one core; the combine of two area temps from the
// page cache (no fsync) as GB/s; and a two-channel DST area taken from an
// Edited Master beside the same audio as a track file (same frames, level and
// workers), whose ratio is the Edited Master path's own cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "../velnomar/src/build/build_work.h"
#include "sacd/base/posix_file.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"
#include "velnomar/testkit/edit_master.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace fs = std::filesystem;
using namespace velnomar;

constexpr std::uint64_t kFrameBytes = 2 * 4704;

struct Files {
  testsupport::TempDir dir;
  std::string plain = dir.file("plain.dsf");  // 60 s of stereo noise
  std::string music = dir.file("music.dsf");  // 6 s of stereo music
  std::string em = dir.file("music_em.dff");  // the same music as an Edited Master
  std::uint32_t music_frames = 0;
  Files() {
    kit::write_file_bytes(plain, kit::dsf_bytes(kit::random_dsd_seconds(2, 60)));
    kit::SignalOptions o;
    o.kind = kit::SignalKind::Music;
    const kit::DsdAudio audio = kit::generate_dsd_seconds(2, 6, o);
    music_frames = audio.frames();
    kit::write_file_bytes(music, kit::dsf_bytes(audio));
    kit::KitEditMaster m;
    m.audio = audio;
    kit::write_file_bytes(em, kit::kit_edit_master_bytes(m));
    fs::create_directories(dir.file("tmp"));
  }
};
Files& files() {
  static Files f;
  return f;
}

project::Area stereo_area(bool dst) {
  project::Area a;
  a.channels.count = 2;
  a.frame_format = dst ? project::FrameFormat::Dst : project::FrameFormat::PlainDsd;
  a.compression = project::CompressionLevel::Turbo;
  a.tracks.resize(1);
  return a;
}

// Runs the step over one area; returns the frames prepared.
std::uint64_t run_step(const project::Area& area, std::uint32_t workers) {
  project::Project p;
  p.areas.push_back(area);
  const std::atomic<bool> cancel{false};
  const build::BuildObserver observer;
  build::BuildWork work{.project = p,
                        .output = files().dir.file("tmp/out.iso"),
                        .cancel = cancel,
                        .progress = nullptr,
                        .observer = observer,
                        .workers = workers,
                        .temp_folder = files().dir.file("tmp")};
  auto r = build::prepare_area_audio(work);
  if (!r) throw std::runtime_error(r.error().debug());
  return work.encoded.at(0).audio.frames_total;  // dropping the work removes the temp
}

void BM_PlainStereoStep(benchmark::State& state) {
  project::Area area = stereo_area(false);
  area.audio.tracks = {{files().plain}};
  std::uint64_t bytes = 0;
  for (auto _ : state) bytes += run_step(area, 1) * kFrameBytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// One 512 MiB area appended to another, both written just before (in the page cache).
void BM_Combine(benchmark::State& state) {
  const std::uint64_t sectors = 262144;  // 512 MiB
  const std::string a = files().dir.file("tmp/a.partial"), b = files().dir.file("tmp/b.partial");
  std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
  auto make = [&](const std::string& path) {
    auto f = sacd::File::create_exclusive(path).value();
    for (std::uint64_t at = 0; at < sectors * 2048; at += chunk.size()) (void)f.pwrite_all(chunk, at);
  };
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(a);
    fs::remove(b);
    make(a);
    make(b);
    project::Project p;
    const std::atomic<bool> cancel{false};
    const build::BuildObserver observer;
    build::BuildWork work{.project = p, .output = "", .cancel = cancel, .observer = observer, .temp_folder = ""};
    for (const std::string& path : {a, b}) {
      build::EncodedArea e;
      e.audio.path = path;
      e.audio.layout.audio_sectors = sectors;
      work.encoded.push_back(e);
      work.area_temps.emplace_back(path);
    }
    state.ResumeTiming();
    if (auto r = build::combine_audio_temps(work); !r) throw std::runtime_error(r.error().debug());
    bytes += sectors * 2048;
  }
  fs::remove(a);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_DstTrackFile(benchmark::State& state) {
  project::Area area = stereo_area(true);
  area.audio.tracks = {{files().music}};
  for (auto _ : state) benchmark::DoNotOptimize(run_step(area, 8));
}

void BM_DstEditMaster(benchmark::State& state) {
  project::Area area = stereo_area(true);
  area.audio.edit_master = project::EditMasterSource{files().em, {{0, files().music_frames}}};
  for (auto _ : state) benchmark::DoNotOptimize(run_step(area, 8));
}

}  // namespace

BENCHMARK(BM_PlainStereoStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DstTrackFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DstEditMaster)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

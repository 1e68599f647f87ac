// The area audio plan: the check of a 333 000-frame DST track file (74
// minutes; every DSTF frame is counted with one 12-byte header read and a seek
// past its body), and a whole 255-track project of DST and DSF track files.
// Runs are warm: the files stay in the page cache between iterations.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

namespace kit = velnomar::testkit;
namespace pj = velnomar::project;

// A DST track file of `frames` frames whose bodies are filler (the plan never
// reads them).
void write_dst(const std::string& path, std::uint32_t frames, std::size_t body_bytes) {
  const std::vector<kit::Bytes> bodies(frames, kit::Bytes(body_bytes, 0x5a));
  kit::write_file_bytes(path, kit::dff_dst_bytes(2, bodies));
}

// Plans the project once per iteration; every track file must come out usable.
void run_plan(benchmark::State& state, const std::vector<pj::Area>& areas, std::uint64_t usable) {
  for (auto _ : state) {
    const auto plan = velnomar::audio_source::plan_area_audio(areas);
    if (plan.usable_sources != usable) state.SkipWithError("a track file was not usable");
    benchmark::DoNotOptimize(plan);
  }
}

pj::Area stereo_area(const std::vector<std::string>& files) {
  pj::Area a;
  a.kind = pj::AreaKind::Stereo;
  a.channels.count = 2;
  for (const std::string& f : files) a.audio.tracks.push_back(pj::TrackAudio{f});
  a.tracks.resize(files.size());
  return a;
}

void BM_PlanLongDstTrack(benchmark::State& state) {
  velnomar::testsupport::TempDir dir;
  const std::string path = dir.file("long.dff");
  write_dst(path, 333000, 64);
  run_plan(state, {stereo_area({path})}, 1);
  state.counters["frames"] = 333000;
}
BENCHMARK(BM_PlanLongDstTrack)->Unit(benchmark::kMillisecond);

// Half DSDIFF, half DSF, 30 seconds each. The plan never reads the sound, so
// each file is its head followed by a hole as long as its audio.
void write_sparse(const std::string& path, const kit::Bytes& bytes, std::size_t audio_bytes) {
  const kit::Bytes head(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(audio_bytes));
  kit::write_file_bytes(path, head);
  if (::truncate(path.c_str(), static_cast<off_t>(bytes.size())) != 0) std::abort();
}

void BM_Plan255Tracks(benchmark::State& state) {
  velnomar::testsupport::TempDir dir;
  std::vector<std::string> files;
  kit::SignalOptions silence;
  silence.kind = kit::SignalKind::Silence;
  const kit::DsdAudio audio = kit::generate_dsd(2, 2250 * 4704, silence);
  const kit::Bytes dff = kit::dff_bytes(audio);
  const kit::Bytes dsf = kit::dsf_bytes(audio);
  for (int i = 0; i < 255; ++i) {
    std::string name("t");
    name.append(std::to_string(i));
    name.append(i % 2 ? ".dsf" : ".dff");
    files.push_back(dir.file(name));
    write_sparse(files.back(), i % 2 ? dsf : dff, 2250 * 4704 * 2);
  }
  run_plan(state, {stereo_area(files)}, 255);
  state.counters["tracks"] = 255;
}
BENCHMARK(BM_Plan255Tracks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

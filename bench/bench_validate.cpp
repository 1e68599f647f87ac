// check_project, which the desktop program calls on every edit: a maximal
// project (8 text channels, two areas of 255 tracks, every text field filled,
// about 1.5 MB of text) and a small one (20 tracks, two channels). A third
// case has every field of one channel fail to encode, so that its advice is
// made and shared by thousands of issues.
//
// build_review on the maximal project, with a plan made here (the audio files
// it names do not exist): the project check plus the summary's own counting.
#include <benchmark/benchmark.h>

#include <string>

#include "maximal_project.h"
#include "velnomar/project/validate.h"
#include "velnomar/review/review.h"

namespace {

using namespace velnomar::project;
using velnomar::project::bench::project_of;
using velnomar::project::bench::text_bytes;

void run(benchmark::State& state, const Project& p) {
  std::size_t issues = 0;
  for (auto _ : state) {
    auto r = check_project(p);
    issues = r ? 0 : r.error().issues().size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["text_bytes"] = double(text_bytes(p));
  state.counters["issues"] = double(issues);
  state.SetBytesProcessed(state.iterations() * std::int64_t(text_bytes(p)));
}

void BM_CheckMaximalProject(benchmark::State& state) { run(state, project_of(8, 2, 255)); }
void BM_CheckTwentyTrackStereoProject(benchmark::State& state) { run(state, project_of(2, 1, 20)); }
void BM_CheckMaximalProjectOneChannelUnencodable(benchmark::State& state) {
  Project p = project_of(8, 2, 255);
  p.text_channels[0].character_set = CharacterSet::named(CharsetKind::Iso646);
  p.text_channels[2].character_set = CharacterSet::named(CharsetKind::Iso646);  // Japanese text in ISO 646
  run(state, p);
}

void BM_ReviewMaximalProject(benchmark::State& state) {
  const Project p = project_of(8, 2, 255);
  velnomar::audio_source::AudioPlan plan;
  plan.sample_rate = 2'822'400;
  for (const Area& a : p.areas) {
    plan.areas.push_back({{}, {}, a.kind == AreaKind::Stereo, true, false, a.channels.count, 0});
    plan.sources += a.audio.tracks.size();
  }
  plan.usable_sources = plan.sources;
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto summary = velnomar::review::build_review(p, velnomar::messages::Lang::Russian, {}, plan);
    lines = summary.checked.size() + summary.filled.size();
    benchmark::DoNotOptimize(summary);
  }
  state.counters["lines"] = double(lines);
}

BENCHMARK(BM_CheckMaximalProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewMaximalProject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckTwentyTrackStereoProject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckMaximalProjectOneChannelUnencodable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

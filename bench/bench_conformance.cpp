// The conformance rules on a 4.7 GB sparse test disc with two areas of 255
// tracks each: every built rule, with the image path, on a warm page cache.
// Rules read only the sectors they judge, so time and memory must not grow
// with the audio.
//
// Counters: max_rss_MiB is the peak resident size of the whole process
// (builder, reader, rules and benchmark library together).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/test_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

constexpr std::uint64_t kImageBytes = 4'700'000'000;

struct SparseDisc {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("disc-4g7.iso");
  bool ok = false;

  SparseDisc() {
    velnomar::testkit::TestDiscSpec spec;
    spec.tracks = 255;
    velnomar::testkit::TestDiscArea area;
    area.hole_sectors = (kImageBytes / 2048 - 544) / 2 - 200;
    spec.stereo = area;
    spec.mch = area;
    auto disc = velnomar::testkit::TestDisc::plan(spec);
    if (!disc) {
      std::fprintf(stderr, "cannot plan the disc: %s\n", disc.error().c_str());
      return;
    }
    auto plan = disc->write(path);
    if (!plan) {
      std::fprintf(stderr, "cannot build the disc: %s\n", plan.error().c_str());
      return;
    }
    ok = true;
  }
};

const SparseDisc& disc() {
  static const auto d = std::make_unique<SparseDisc>();
  return *d;
}

double max_rss_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

void BM_Conformance(benchmark::State& state) {
  const SparseDisc& d = disc();
  if (!d.ok) {
    state.SkipWithError("disc not built");
    return;
  }
  auto typed = sacd::read_image(d.path);
  if (!typed || typed->areas.size() != 2) {
    state.SkipWithError("disc did not read as two areas");
    return;
  }
  sacd::conformance::CheckSubject subject;
  subject.disc = std::make_shared<const sacd::TypedDisc>(std::move(*typed));
  subject.image_path = d.path;
  std::size_t fails = 0;
  for (auto _ : state) {
    const auto verdicts = sacd::conformance::run_conformance_rules(subject);
    fails = sacd::conformance::fail_lines(verdicts).size();
    benchmark::DoNotOptimize(verdicts);
  }
  state.counters["fails"] = double(fails);
  state.counters["max_rss_MiB"] = max_rss_mib();
  state.counters["image_GB"] = double(kImageBytes) / 1e9;
}
BENCHMARK(BM_Conformance)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

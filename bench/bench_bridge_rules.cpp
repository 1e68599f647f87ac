// The 33 bridge rules (entries 285-317) on a disc of 255 stereo and 255
// multichannel tracks with the bridge the disc build writes for it (its UDF
// blocks spill behind the SACD content), on a warm page cache. Every rule opens
// the image itself; sixteen of them read the whole file tree, and the UDF rules
// walk the descriptor sequences and the UDF tree again.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "sacd/conformance/rule.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/testkit/bridge_disc.h"
#include "velnomar/testsupport/testsupport.h"

namespace {

struct BridgedDisc {
  velnomar::testsupport::TempDir dir;
  std::string path = dir.file("bridged.iso");
  bool ok = false;

  BridgedDisc() {
    velnomar::testkit::BridgeDiscSpec spec{{1, 30}, "Bench", {{false, 255, 2, false}, {true, 255, 3, true}}};
    auto disc = velnomar::testkit::plan_bridge_disc(spec);
    if (!disc) {
      std::fprintf(stderr, "cannot bridge the disc: %s\n", disc.error().c_str());
      return;
    }
    const sacd::Bytes image = velnomar::testkit::bridge_disc_bytes(*disc);
    velnomar::testsupport::write_file(path, std::string(image.begin(), image.end()));
    ok = true;
  }
};

void BM_BridgeRules(benchmark::State& state) {
  static const auto d = std::make_unique<BridgedDisc>();
  if (!d->ok) {
    state.SkipWithError("disc not built");
    return;
  }
  auto typed = sacd::read_image(d->path);
  if (!typed) {
    state.SkipWithError("disc did not read");
    return;
  }
  sacd::conformance::CheckSubject subject;
  subject.disc = std::make_shared<const sacd::TypedDisc>(std::move(*typed));
  subject.image_path = d->path;
  std::size_t passes = 0;
  for (auto _ : state) {
    const auto verdicts = sacd::conformance::run_conformance_rules(subject, 285, 317);
    passes = 0;
    for (const auto& v : verdicts) passes += v.outcome.kind == sacd::conformance::OutcomeKind::Pass;
    benchmark::DoNotOptimize(verdicts);
  }
  state.counters["passes"] = double(passes);  // 29: rules 304-307 have nothing to judge on a 1.30 disc
}
BENCHMARK(BM_BridgeRules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Template filling: a typical build message with two placeholders and one
// plural selector, in English (two forms) and Russian (three forms).
#include <benchmark/benchmark.h>

#include <vector>

#include "velnomar/messages/messages.h"

namespace {

namespace msg = velnomar::messages;

void BM_ExpandTemplateEnglish(benchmark::State& state) {
  const std::vector<msg::MessageArg> args = {{"track", "12"}, {"frames", "37"}};
  const std::string_view tmpl = msg::build_text(msg::Lang::English, msg::BuildText::TrackTooShort);
  for (auto _ : state) {
    std::string s = msg::expand_template(tmpl, args);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandTemplateEnglish);

void BM_ExpandTemplateRussian(benchmark::State& state) {
  const std::vector<msg::MessageArg> args = {{"track", "12"}, {"frames", "37"}};
  const std::string_view tmpl = msg::build_text(msg::Lang::Russian, msg::BuildText::TrackTooShort);
  for (auto _ : state) {
    std::string s = msg::expand_template(tmpl, args);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandTemplateRussian);

void BM_RenderBuildTextShort(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = msg::render_build_text(msg::Lang::English, msg::BuildText::AreaTrackCountOutOfRange,
                                           {{"count", "300"}});
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderBuildTextShort);

}  // namespace

BENCHMARK_MAIN();

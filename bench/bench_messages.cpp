// Template filling: a typical build message with two placeholders and one
// plural selector, in English (two forms) and Russian (three forms).
#include <benchmark/benchmark.h>

#include <vector>

#include "velnomar/messages/messages.h"

namespace {

namespace msg = velnomar::messages;

// Fills the template of TrackTooShort in `lang`.
void expand_track_too_short(benchmark::State& state, msg::Lang lang) {
  const std::vector<msg::MessageArg> args = {{"track", "12"}, {"frames", "37"}};
  const std::string_view tmpl = msg::build_text(lang, msg::BuildText::TrackTooShort);
  for (auto _ : state) {
    std::string s = msg::expand_template(tmpl, args);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ExpandTemplateEnglish(benchmark::State& state) { expand_track_too_short(state, msg::Lang::English); }
BENCHMARK(BM_ExpandTemplateEnglish);

void BM_ExpandTemplateRussian(benchmark::State& state) { expand_track_too_short(state, msg::Lang::Russian); }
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

// issue_message and audio_issue_message over every kind, in both languages,
// with values in every placeholder: texts rendered per second.
#include <benchmark/benchmark.h>

#include <utility>
#include <variant>

#include "velnomar/project/issue_text.h"

namespace {

using namespace velnomar::project;
using velnomar::messages::Lang;

// Expands the indices 0 to N-1 into one issue per variant alternative, each with a payload
// initialized from {}. An index past the last alternative does not compile, while a count that is
// too small would silently leave kinds out.
template <std::size_t... I>
std::vector<ProjectIssue> project_issues(std::index_sequence<I...>) {
  return {ProjectIssue(std::variant_alternative_t<I, ProjectIssue::Payload>{})...};
}
template <std::size_t... I>
std::vector<AudioIssue> audio_issues(std::index_sequence<I...>) {
  return {AudioIssue(1, std::variant_alternative_t<I, AudioIssue::Payload>{})...};
}

void BM_IssueMessageEveryKind(benchmark::State& state) {
  const auto project = project_issues(std::make_index_sequence<kProjectIssueKindCount>());
  const auto audio = audio_issues(std::make_index_sequence<kAudioIssueKindCount>());
  const MessageContext context{{AreaKind::Stereo, AreaKind::Multichannel},
                               {{"en", CharacterSet::named(CharsetKind::Iso646)},
                                {"ja", CharacterSet::named(CharsetKind::RisShiftJis)}}};
  // Summing the lengths and using the total after the loop keeps the compiler from dropping the
  // rendering.
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Lang lang : {Lang::English, Lang::Russian}) {
      for (const ProjectIssue& i : project) bytes += issue_message(i, lang, context).size();
      for (const AudioIssue& i : audio) bytes += audio_issue_message(i, lang, context.area_kinds).size();
    }
  }
  benchmark::DoNotOptimize(bytes);
  // The factor 2 stands for the two languages: 10 project and 5 audio kinds would count as 30
  // texts per iteration. It must follow the language list in the loop.
  state.SetItemsProcessed(state.iterations() * std::int64_t(2 * (project.size() + audio.size())));
}

BENCHMARK(BM_IssueMessageEveryKind)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

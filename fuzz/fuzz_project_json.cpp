// The project file reader over arbitrary bytes. Besides not crashing:
// - a refusal names a line and column inside the text;
// - a project that reads is written in both forms, and each form reads back
//   to the same project;
// - the parsed-value reader accepts what the text reader accepts, with the
//   same result;
// - every project that reads validates, twice with the same issue list, and
//   every issue has a kind name;
// - the review summary of every project that reads, with a plan made from the
//   project's own declarations, has its lines in both languages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velnomar/json/reader.h"
#include "velnomar/project/project_json.h"
#include "velnomar/project/validate.h"
#include "velnomar/review/review.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velnomar;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parse_json_value(text);
  auto project = project::project_from_json(text);
  if (!project) {
    const json::JsonReadError& e = project.error();
    check(e.line() >= 1 && e.line() <= size + 1 && e.column() <= size);
    check(!e.message().empty());
    (void)project::project_load_error_text(messages::Lang::Russian, e);
    return 0;
  }
  check(parsed.has_value());
  auto from_value = project::project_from_json_value(*parsed);
  check(from_value.has_value() && *from_value == *project);

  auto pretty = project::serialize_project_pretty(*project);
  check(pretty.has_value());
  auto back = project::project_from_json(*pretty);
  check(back.has_value() && *back == *project);
  std::string compact;
  check(project::serialize_project(*project, compact).has_value());
  auto back_compact = project::project_from_json(compact);
  check(back_compact.has_value() && *back_compact == *project);

  const auto first = project::check_project(*project);
  const auto second = project::check_project(*project);
  check(first == second);
  if (!first) {
    check(!first.error().issues().empty());
    for (const project::ProjectIssue& issue : first.error().issues()) {
      check(!project::project_issue_kind_name(issue.kind()).empty());
    }
  }

  audio_source::AudioPlan plan;
  for (const project::Area& a : project->areas) {
    audio_source::AreaAudioPlan facts;
    facts.is_stereo = a.kind == project::AreaKind::Stereo;
    facts.channel_count = a.channels.count;
    facts.mute_flags = a.channels.track_mute_flags;
    facts.roles_resolve = a.channels.max_available_channels % 2 == 0;
    for (std::uint64_t t = 0; t < a.tracks.size(); t += 2) facts.mono_tracks.push_back(t);
    if (!a.tracks.empty()) facts.pair_completions.push_back({a.tracks.size() - 1, {1, 2, 3, 4, 5, 6, 7}});
    plan.areas.push_back(std::move(facts));
    plan.sources += a.audio.tracks.size();
  }
  plan.usable_sources = plan.sources;
  if (!project->areas.empty()) plan.sample_rate = project->areas[0].track_offset * 1000u;
  for (const messages::Lang lang : {messages::Lang::English, messages::Lang::Russian}) {
    const review::ReviewSummary summary = review::build_review(*project, lang, {true, false, true}, plan);
    check(summary.checked.size() >= 7 && summary.filled.size() >= 6);
  }
  return 0;
}

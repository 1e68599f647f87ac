// The validation and review commands: what the build would refuse, as problems
// the page places (the project's own first, then its audio's, then the output
// path's), and the review summary of the planned disc. Neither fails: problems
// are the answer.
#include "velnomar/audio_source/audio_plan.h"
#include "velnomar/build/output_decision.h"
#include "velnomar/gui/author.h"
#include "velnomar/gui/file_commands.h"
#include "velnomar/project/validate.h"
#include "velnomar/review/review.h"

namespace velnomar::gui {
namespace {

CommandResult validate_project(Args& a, const Context&, const CallInfo&) {
  const project::Project& project = a.project("project");
  const bool russian = a.russian();
  std::vector<Problem> problems = project_problems(project, russian);
  if (const auto audio = audio_source::check_area_audio(project.areas)) {
    const project::MessageContext context = project::message_context_of(project);
    for (const project::AudioIssue& issue : *audio) problems.push_back(audio_problem_dto(issue, russian, context));
  }
  // The output path the page would build to, when it has one: whatever the
  // build would refuse it for whatever is answered to replacing what stands
  // there (a name the file system cannot take, one of the project's own files,
  // the project file the page holds it from, a folder that is not there, a
  // folder, a FIFO, a device or a socket in its place) is said here by the
  // run's own decision and in its own words, before Build and its question.
  if (const auto& out = a.optional_text("outPath"); out && !out->empty()) {
    const std::string project_path = a.optional_text("projectPath").value_or("");
    const auto decided =
        build::decide_output(build::OutputQuestion{.out = *out, .inputs = build::project_inputs(project, project_path)});
    if (!decided) {
      problems.push_back(Problem{std::string(build::output_refusal_kind_name(decided.error().kind)), std::nullopt,
                                 output_refusal_text(a.lang(), decided.error(), project), std::nullopt});
    }
  }
  return write_json_text([&](json::CompactWriter& w) { write_json(w, std::span<const Problem>(problems)); });
}

CommandResult review_summary(Args& a, const Context&, const CallInfo&) {
  const ReviewFlagsDto flags = a.review_flags("windowFlags").value_or(ReviewFlagsDto{});
  review::ReviewSummary summary =
      review::build_review(a.project("project"), a.lang(), review::ReviewFlags{flags.pauses, flags.set, flags.date});
  return to_json(ReviewSummaryDto{std::move(summary.checked), std::move(summary.filled)});
}

}  // namespace

std::vector<Problem> project_problems(const project::Project& project, bool russian) {
  std::vector<Problem> problems;
  if (auto checked = project::check_project(project); !checked) {
    const project::MessageContext context = project::message_context_of(project);
    problems.reserve(checked.error().issues().size());
    for (const project::ProjectIssue& issue : checked.error().issues()) {
      problems.push_back(problem_dto(issue, russian, context));
    }
  }
  return problems;
}

void register_review_commands(Router& router) {
  router.add("validate_project",
             {{"project", ArgType::Project},
              {"lang", ArgType::Text},
              {"outPath", ArgType::OptionalText},
              {"projectPath", ArgType::OptionalText}},
             Runs::TaskBlocking, validate_project);
  router.add("review_summary",
             {{"project", ArgType::Project}, {"lang", ArgType::Text}, {"windowFlags", ArgType::OptionalReviewFlags}},
             Runs::TaskBlocking, review_summary);
}

}  // namespace velnomar::gui

// Shared by the source-file rule fuzz targets: runs the rules on source files
// over a subject and checks what every outcome must be.
#pragma once

#include "sacd/conformance/rule.h"
#include "sacd/conformance/source_views.h"
#include "support.h"

namespace fuzz_support {

// Every rule on source files answers without a read error; Fail and
// Inconclusive carry a text, Pass and NotApplicable none; a rule whose view is
// absent answers NotApplicable.
inline void run_source_rules(const sacd::conformance::SourceViews& views) {
  using namespace sacd::conformance;
  const CheckSubject subject = views.subject();
  const auto verdicts = run_conformance_rules(subject, kFirstSourceRule, kLastSourceRule);
  check(verdicts.size() == kLastSourceRule - kFirstSourceRule + 1);
  for (const RuleVerdict& v : verdicts) {
    const OutcomeKind k = v.outcome.kind;
    check(k != OutcomeKind::ReadError);
    const bool texted = k == OutcomeKind::Fail || k == OutcomeKind::Inconclusive;
    check(texted == !v.outcome.text.empty());
    const std::string_view family = v.id.substr(0, v.id.find('.'));
    const bool has_view = (family == "dsf" && views.dsf_head) || (family == "dff" && views.dff) ||
                          ((family == "em" || family == "mark") && views.edit_master) ||
                          (family == "id3" && views.id3_tag);
    if (!has_view) check(k == OutcomeKind::NotApplicable);
  }
}

}  // namespace fuzz_support

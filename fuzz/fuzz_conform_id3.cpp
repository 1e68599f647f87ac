// Random bytes as an ID3v2 tag under the ID3 rules (with the other families
// absent). The header rules and the frame-area rule agree on what they see.
#include <cstdint>

#include "sacd/conformance/source_views.h"
#include "source_rules_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd::conformance;
  SourceViews views;
  views.id3_tag = sacd::Bytes(data, data + size);
  fuzz_support::run_source_rules(views);
  const CheckSubject s = views.subject();
  // A tag whose declared size matches its bytes has its whole frame area present.
  if (CONFORMANCE_RULES[269].check(s).is(OutcomeKind::Pass)) {
    const RuleOutcome bounds = CONFORMANCE_RULES[272].check(s);
    fuzz_support::check(!bounds.text.starts_with("ID3v2 declared tag size"));
  }
  return 0;
}

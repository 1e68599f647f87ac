// The conformance checker's rule framework: what a rule examines
// (`CheckSubject`), what it answers (`RuleOutcome`), the ordered table of all
// rules (`CONFORMANCE_RULES`) and the run of that table.
//
// A rule only reads its subject, keeps nothing between calls and never stops
// the process: a missing structure, an unparsable field or a failed read is its
// outcome. Rules that read the image file open it themselves and close it
// before they return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/layout/layout.h"

namespace sacd::audio {
struct EditedMaster;  // the Edited Master reader's view of a DSDIFF Edited Master
}

namespace sacd::conformance {

// The source-file views of the families `dsf` and `dff`; their rules define them.
struct DsfHead;
struct DffStructure;
// What the family `dff` looks up in a DffStructure's long chunk lists, found in
// one pass over each list (defined with those rules).
struct DffChunkCensus;

struct CheckSubject {
  std::shared_ptr<const TypedDisc> disc;          // never null when a rule runs
  std::optional<std::string> image_path;          // absent: rules that read the file cannot
  const DsfHead* dsf_head = nullptr;
  const DffStructure* dff = nullptr;
  const audio::EditedMaster* edit_master = nullptr;
  std::optional<ByteView> id3_tag;
  // Set by run_conformance_rules for the length of a run over a `dff` view, so
  // that its rules share one pass over the chunk lists; callers leave it null
  // (a rule called alone takes its own census).
  const DffChunkCensus* dff_census = nullptr;
};

enum class OutcomeKind : std::uint8_t { Pass = 0, Fail = 1, NotApplicable = 2, Inconclusive = 3, ReadError = 4 };

// "Pass", "Fail", "NotApplicable", "Inconclusive", "ReadError".
std::string_view outcome_kind_name(OutcomeKind kind);

// One rule's answer. Fail, Inconclusive and ReadError carry their text; Pass and
// NotApplicable carry none.
struct RuleOutcome {
  OutcomeKind kind = OutcomeKind::Pass;
  std::string text;

  static RuleOutcome pass() { return {OutcomeKind::Pass, {}}; }
  static RuleOutcome not_applicable() { return {OutcomeKind::NotApplicable, {}}; }
  static RuleOutcome fail(std::string t) { return {OutcomeKind::Fail, std::move(t)}; }
  static RuleOutcome inconclusive(std::string t) { return {OutcomeKind::Inconclusive, std::move(t)}; }
  static RuleOutcome read_error(std::string t) { return {OutcomeKind::ReadError, std::move(t)}; }
  bool is(OutcomeKind k) const { return kind == k; }
  bool operator==(const RuleOutcome&) const = default;
};

using RuleCheck = RuleOutcome (*)(const CheckSubject&);

struct ConformanceRule {
  std::string_view id;  // family word, a point, the rule's name
  RuleCheck check;
};

struct RuleVerdict {
  std::string_view id;
  RuleOutcome outcome;
};

inline constexpr std::size_t CONFORMANCE_RULE_COUNT = 318;
extern const std::array<ConformanceRule, CONFORMANCE_RULE_COUNT> CONFORMANCE_RULES;

// Runs entries first..last (inclusive, clamped to the table) in table order:
// entry 0 first, then the others; no outcome stops a later entry.
std::vector<RuleVerdict> run_conformance_rules(const CheckSubject& subject, std::size_t first = 0,
                                               std::size_t last = CONFORMANCE_RULE_COUNT - 1);

// The self-check lines "{id}: {text}" of every Fail, in table order.
std::vector<std::string> fail_lines(std::span<const RuleVerdict> verdicts);

}  // namespace sacd::conformance

// Project validation: whether a project can be authored, decided before any
// audio is touched. Every check runs on the whole project, whatever earlier
// checks found, and the issues come back in a fixed order that is part of the
// result (the texts are shown in it). Pure: no files, no global state.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "velnomar/project/issues.h"
#include "velnomar/project/model.h"

namespace velnomar::project {

namespace validation {
// The project did not pass its checks: every issue, in raise order (never empty).
struct Invalid {
  std::vector<ProjectIssue> issues;
  bool operator==(const Invalid&) const = default;
};
}  // namespace validation

class ValidationError : public common::VariantError<validation::Invalid> {
 public:
  using VariantError::VariantError;
  const std::vector<ProjectIssue>& issues() const { return get_if<validation::Invalid>()->issues; }
  // "the project did not pass its checks"
  std::string text() const;
};

// Valid, or every issue of the project in raise order.
std::expected<void, ValidationError> check_project(const Project& project);

// The checks of one non-empty text field of channel `channel` in set `cs`: the
// escape switch of Iso8859_1Esc, a control character, then whether the set
// encodes it; at most one issue. `advice` is the channel's, copied into a
// TextNotEncodable.
std::optional<ProjectIssue> check_text_field(std::string_view text, const TextFieldLocation& location,
                                             std::uint64_t channel, CharacterSet cs, const CharsetAdvice& advice);

// What the whole text of channel `channel` would need: its non-empty album and
// disc texts, then per area its area texts and every track's texts, joined with
// one blank, judged against the six writable sets.
CharsetAdvice channel_charset_advice(const Project& project, std::uint64_t channel);

}  // namespace velnomar::project

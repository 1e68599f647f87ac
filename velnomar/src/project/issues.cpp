// Kind names both ways and the range-checked conversions of raw payload numbers.
#include "velnomar/project/issues.h"

#include <algorithm>
#include <array>
#include <utility>

#include "velnomar/project/audio_issues.h"

namespace velnomar::project {
namespace {

// Stringifying each list entry fills the name tables in list order. Both lookups below take a
// position in the table as the enum value, so the enumerators have to be numbered in that same
// order. A list longer than its count constant fails to compile, while a shorter one would leave
// empty names at the end.
#define VELNOMAR_DETAIL_NAME_ENTRY(name) #name,
constexpr std::array<std::string_view, kProjectIssueKindCount> kProjectNames = {
    VELNOMAR_PROJECT_ISSUE_KINDS(VELNOMAR_DETAIL_NAME_ENTRY)};
constexpr std::array<std::string_view, kAudioIssueKindCount> kAudioNames = {
    VELNOMAR_AUDIO_ISSUE_KINDS(VELNOMAR_DETAIL_NAME_ENTRY)};
#undef VELNOMAR_DETAIL_NAME_ENTRY

// The match is exact and case-sensitive. The position of the hit is the enum value, so the third
// name in the table gives E(2).
template <typename E, std::size_t N>
std::optional<E> kind_from_name(const std::array<std::string_view, N>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return E(it - names.begin());
}

template <typename E, std::size_t N>
std::string_view kind_name(const std::array<std::string_view, N>& names, E kind) {
  // Converting to an unsigned index lets one comparison catch every value outside the table; such
  // a kind gives an empty view instead of a read past the array.
  const auto i = static_cast<std::size_t>(kind);
  return i < N ? names[i] : std::string_view();
}

// An enumeration whose values are 0 .. count-1.
template <typename E>
std::optional<E> enum_below(std::uint64_t code, std::uint64_t count) {
  // The full 64-bit code is compared before the cast, so a large number cannot be narrowed into a
  // valid enumerator. With count 3, codes 0 to 2 convert and 3 gives nullopt.
  if (code >= count) return std::nullopt;
  return E(code);
}

}  // namespace

// Stamps out one converting constructor per kind, so a payload type becomes an issue directly. The
// payload comes in by value and is moved, which spares a copy when the caller passes a temporary.
#define VELNOMAR_DETAIL_FROM_PAYLOAD(name) \
  ProjectIssue::ProjectIssue(issue::name payload) : payload_(std::move(payload)) {}
VELNOMAR_PROJECT_ISSUE_KINDS(VELNOMAR_DETAIL_FROM_PAYLOAD)
#undef VELNOMAR_DETAIL_FROM_PAYLOAD
ProjectIssue::ProjectIssue(const ProjectIssue&) = default;
// Being noexcept lets std::vector move issues when it grows; otherwise it would copy them.
ProjectIssue::ProjectIssue(ProjectIssue&&) noexcept = default;
ProjectIssue& ProjectIssue::operator=(const ProjectIssue&) = default;
ProjectIssue& ProjectIssue::operator=(ProjectIssue&&) noexcept = default;
ProjectIssue::~ProjectIssue() = default;
bool ProjectIssue::operator==(const ProjectIssue&) const = default;

#define VELNOMAR_DETAIL_FROM_AUDIO_PAYLOAD(name) \
  AudioIssue::AudioIssue(std::uint64_t area, audio_issue::name payload) : area_(area), payload_(std::move(payload)) {}
VELNOMAR_AUDIO_ISSUE_KINDS(VELNOMAR_DETAIL_FROM_AUDIO_PAYLOAD)
#undef VELNOMAR_DETAIL_FROM_AUDIO_PAYLOAD
AudioIssue::AudioIssue(const AudioIssue&) = default;
AudioIssue::AudioIssue(AudioIssue&&) noexcept = default;
AudioIssue& AudioIssue::operator=(const AudioIssue&) = default;
AudioIssue& AudioIssue::operator=(AudioIssue&&) noexcept = default;
AudioIssue::~AudioIssue() = default;
bool AudioIssue::operator==(const AudioIssue&) const = default;

// The literal counts here and below have to follow the enumerations: a new last enumerator is
// rejected until its count is raised.
std::optional<V13Field> v13_field_from_code(std::uint64_t code) { return enum_below<V13Field>(code, 3); }
std::optional<CatalogWhich> catalog_which_from_code(std::uint64_t code) { return enum_below<CatalogWhich>(code, 2); }
std::optional<IsrcProblem> isrc_problem_from_code(std::uint64_t code) { return enum_below<IsrcProblem>(code, 5); }
std::optional<TrackTextMismatchForm> track_text_mismatch_form_from_code(std::uint64_t code) {
  return enum_below<TrackTextMismatchForm>(code, 2);
}
std::optional<TextPart> text_part_from_code(std::uint64_t code) { return enum_below<TextPart>(code, 3); }

// Part and area kind are checked first, even for a master field, which does not use the kind. The
// limit on `field` depends on the part, so it is tested inside each case, before the cast. The
// indices `a` and `t` pass through unchecked, so a caller must compare them with the project
// before indexing with them.
std::optional<TextFieldLocation> TextFieldLocation::from_raw(std::uint64_t part, std::uint64_t field,
                                                             std::uint64_t kind, std::uint64_t a, std::uint64_t t) {
  const auto p = text_part_from_code(part);
  const auto k = enum_below<AreaKind>(kind, 2);
  if (!p || !k) return std::nullopt;
  switch (*p) {
    case TextPart::Master:
      if (field >= kMasterTextFieldCount) return std::nullopt;
      return master(MasterTextField(field));
    case TextPart::Track:
      if (field >= kTrackTextFieldCount) return std::nullopt;
      return track(*k, a, t, TrackTextField(field));
    case TextPart::Area:
      if (field >= kAreaTextFieldCount) return std::nullopt;
      return area(*k, a, AreaTextField(field));
  }
  return std::nullopt;
}

std::string_view project_issue_kind_name(ProjectIssueKind kind) { return kind_name(kProjectNames, kind); }
std::optional<ProjectIssueKind> project_issue_kind_from_name(std::string_view name) {
  return kind_from_name<ProjectIssueKind>(kProjectNames, name);
}
std::optional<ProjectIssueKind> project_issue_kind_from_code(std::uint64_t code) {
  return enum_below<ProjectIssueKind>(code, kProjectIssueKindCount);
}

std::optional<messages::AudioReadText> audio_read_text_from_code(std::uint64_t code) {
  return enum_below<messages::AudioReadText>(code, messages::kAudioReadTextCount);
}

std::string_view audio_issue_kind_name(AudioIssueKind kind) { return kind_name(kAudioNames, kind); }
std::optional<AudioIssueKind> audio_issue_kind_from_name(std::string_view name) {
  return kind_from_name<AudioIssueKind>(kAudioNames, name);
}
std::optional<AudioIssueKind> audio_issue_kind_from_code(std::uint64_t code) {
  return enum_below<AudioIssueKind>(code, kAudioIssueKindCount);
}

}  // namespace velnomar::project

// The records the desktop commands send to the page, and the one record the
// page sends in (ReviewFlagsDto).
//
// Every record is written compactly with its keys in the order listed here;
// every key is always written, an absent optional value as null; enumerations
// by their variant names. The page reads the records by key.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/audio_source/meter.h"
#include "velnomar/gui/json_text.h"
#include "velnomar/json/reader.h"
#include "velnomar/json/writer.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/audio_issues.h"
#include "velnomar/project/issues.h"
#include "velnomar/project/model.h"

namespace velnomar::gui {

using audio_source::ChannelEvidence;

// "full", "low", "silent".
std::string_view evidence_name(ChannelEvidence e);

// ---- Problem -------------------------------------------------------------------

// One finding of validation as the page places it.
struct Problem {
  std::string kind;                  // ProjectIssueKind or AudioIssueKind variant name
  std::optional<std::string> field;  // localized location text
  std::string detail;                // localized message
  std::optional<std::string> route;  // the page's field address (data-fid)
  bool operator==(const Problem&) const = default;
};

// The five location forms; every number shown is the zero-based index plus one.
struct ProblemLocation {
  enum class Form : std::uint8_t { Area, AreaTrack, AreaTwoTracks, TextChannel, AreaTrackChannel };
  Form form = Form::Area;
  std::uint64_t area = 0;
  std::uint64_t track = 0;   // AreaTrack, AreaTrackChannel; the first track of AreaTwoTracks
  std::uint64_t second = 0;  // AreaTwoTracks
  std::uint64_t channel = 0; // TextChannel, AreaTrackChannel

  static ProblemLocation of_area(std::uint64_t a) { return {Form::Area, a, 0, 0, 0}; }
  static ProblemLocation of_track(std::uint64_t a, std::uint64_t t) { return {Form::AreaTrack, a, t, 0, 0}; }
  static ProblemLocation of_tracks(std::uint64_t a, std::uint64_t first, std::uint64_t second) {
    return {Form::AreaTwoTracks, a, first, second, 0};
  }
  static ProblemLocation of_channel(std::uint64_t c) { return {Form::TextChannel, 0, 0, 0, c}; }
  static ProblemLocation of_track_channel(std::uint64_t a, std::uint64_t t, std::uint64_t c) {
    return {Form::AreaTrackChannel, a, t, 0, c};
  }
};

// "area 1 track 3" / "область 1, трек 3" and the other forms.
std::string problem_location_text(const ProblemLocation& location, bool russian);

// The Problem of a project finding; `russian` is true only for lang "ru".
Problem problem_dto(const project::ProjectIssue& issue, bool russian, const project::MessageContext& context);
// The Problem of an audio finding (route always null).
Problem audio_problem_dto(const project::AudioIssue& issue, bool russian, const project::MessageContext& context);

void write_json(json::CompactWriter& w, const Problem& p);
void write_json(json::CompactWriter& w, std::span<const Problem> problems);

// ---- Audio and measurement records ---------------------------------------------

struct ProbeInfo {
  std::string container;  // "DSF" or "DSDIFF"
  std::uint32_t sample_rate = 0;
  std::uint8_t channels = 0;
  std::string coding;     // "DSD" or "DST"
  std::uint64_t dsd_len = 0;
  std::uint64_t frames = 0;
  std::uint64_t duration_frames = 0;
  std::optional<double> pad_ms;  // written as null also when not finite
  std::uint32_t pause_in_file = 0;
};
void write_json(json::CompactWriter& w, const ProbeInfo& r);

struct ChannelRowInfo {
  std::optional<std::string> declared;
  std::optional<std::string> declared_role;  // a short role name
  ChannelEvidence evidence = ChannelEvidence::Full;
  std::string role;                          // a short role name
  std::uint8_t position = 0;
  bool disputed = false;
  bool unavailable = false;
  std::optional<std::int32_t> level_db;
};

struct ChannelPlanInfo {
  std::string layout;
  std::string confidence;  // "confirmed", "measured", "conflict", "unknown", "namesOnly", "lfeOnly"
  std::string source;      // "onlyLegalOne", "fileNames", "discPositions", "measurement", "assumed"
  bool names_contradict = false;
  std::vector<ChannelRowInfo> rows;
  // The measurement's fingerprint of the sound bytes it read, as 16 lower-case
  // hex digits: equal rows with another fingerprint are another sound that
  // measures alike.
  std::string fingerprint;
};
void write_json(json::CompactWriter& w, const ChannelRowInfo& r);
void write_json(json::CompactWriter& w, const ChannelPlanInfo& r);

// "L", "R", "C", "LFE", "Ls", "Rs" for the role indices 0 to 5; none otherwise.
std::optional<std::string_view> short_role_name(std::uint8_t role);

struct StereoSoundInfo {
  std::array<ChannelEvidence, 2> evidence{};
};
// The record of a stereo measurement: none when the measurement is absent or
// does not hold exactly two channels (the command then answers null).
std::optional<StereoSoundInfo> stereo_sound_info(const std::optional<std::vector<ChannelEvidence>>& measured);
void write_json(json::CompactWriter& w, const StereoSoundInfo& r);

struct WholeTrackInfo {
  std::vector<bool> spec_silence;
  std::vector<ChannelEvidence> evidence;
  std::uint64_t frames = 0;
};
void write_json(json::CompactWriter& w, const WholeTrackInfo& r);

// The member "evidence": an array of evidence names.
void write_evidence_field(json::CompactWriter& w, std::span<const ChannelEvidence> evidence);

// ---- Review, import, size, naming, identity -------------------------------------

struct ReviewSummaryDto {
  std::vector<std::string> checked;
  std::vector<std::string> filled;
};
void write_json(json::CompactWriter& w, const ReviewSummaryDto& r);

// The optional argument windowFlags of review_summary (read, never written): an
// object (unknown keys ignored, a repeated key refused, missing keys false) or
// an array of up to three booleans in key order.
struct ReviewFlagsDto {
  bool pauses = false;
  bool set = false;
  bool date = false;
  bool operator==(const ReviewFlagsDto&) const = default;
};
bool read_review_flags(json::Reader& reader, ReviewFlagsDto& out);

// The member "project": the project in its compact JSON form. The one failure
// is the project writer's text (a path that is not UTF-8).
std::expected<void, std::string> write_project_field(json::CompactWriter& w, const project::Project& project);

struct TagImportOutcome {
  project::Project project;
  std::uint64_t skipped_over_track_cap = 0;
  std::uint64_t filled_fields = 0;
};
std::expected<void, std::string> write_json(json::CompactWriter& w, const TagImportOutcome& r);

struct EmImport {
  project::Project project;
  std::uint64_t index_marks_outside_tracks = 0;
};
std::expected<void, std::string> write_json(json::CompactWriter& w, const EmImport& r);

struct ImageSizeDto {
  std::array<std::string, 2> lines;  // the size line and the disc-capacity line
  std::optional<std::string> too_big;
};
void write_json(json::CompactWriter& w, const ImageSizeDto& r);

struct MaskPiece {
  std::string token;
  bool per_track = false;
};
void write_json(json::CompactWriter& w, const MaskPiece& r);

struct LanguageOption {
  std::string id;
  std::string label;
  std::string language_code;
  project::CharacterSet character_set;
};
void write_json(json::CompactWriter& w, const LanguageOption& r);

// The build-target key of BackendInfo is "target".
struct BackendInfo {
  std::string app;
  std::string version;
  std::string author;
  std::string target;
  std::string built;  // decimal Unix seconds
};
void write_json(json::CompactWriter& w, const BackendInfo& r);

// A list of records as an array.
template <class R>
void write_json_list(json::CompactWriter& w, std::span<const R> list) {
  w.begin_array();
  for (const R& r : list) {
    w.element();
    write_json(w, r);
  }
  w.end_array();
}

// A record that cannot fail to write, as text.
template <class R>
JsonText to_json(const R& r) {
  return write_json_text([&](json::CompactWriter& w) { write_json(w, r); });
}

}  // namespace velnomar::gui

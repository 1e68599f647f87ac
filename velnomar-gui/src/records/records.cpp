/*
 * Turns record structs into JSON through a CompactWriter, member by member in a fixed order, and
 * reads one flags record back. A record writer opens and closes its own object, so it can be
 * called wherever a value may stand. The two field helpers write a key before their value and
 * therefore need an object that is already open. Absent values are mostly kept as explicit nulls,
 * so the key is still there for the consumer. The writers that embed a project can fail and return
 * the error as text.
 */
#include "velnomar/gui/records.h"

#include <array>
#include <cmath>

#include "velnomar/gui/flat_record.h"
#include "velnomar/project/project_json.h"

namespace velnomar::gui {

// The return after the switch catches a value outside the enumerators, which then reads as "full".
// The switch has no default, so a compiler can still warn when a new enumerator is not handled.
std::string_view evidence_name(ChannelEvidence e) {
  switch (e) {
    case ChannelEvidence::Full: return "full";
    case ChannelEvidence::Low: return "low";
    case ChannelEvidence::Silent: return "silent";
  }
  return "full";
}

void write_json(json::CompactWriter& w, const ProbeInfo& r) {
  w.begin_object();
  w.key("container");
  w.string(r.container);
  w.key("sampleRate");
  w.unsigned_int(r.sample_rate);
  w.key("channels");
  w.unsigned_int(r.channels);
  w.key("coding");
  w.string(r.coding);
  w.key("dsdLen");
  w.unsigned_int(r.dsd_len);
  w.key("frames");
  w.unsigned_int(r.frames);
  w.key("durationFrames");
  w.unsigned_int(r.duration_frames);
  w.key("padMs");
  // JSON has no spelling for NaN or infinity, so a non-finite pad is written as null, just like an
  // absent one. A pad of 0 is present and finite, and stays a number.
  if (r.pad_ms && std::isfinite(*r.pad_ms)) {
    w.floating(*r.pad_ms);
  } else {
    w.null();
  }
  w.key("pauseInFile");
  w.unsigned_int(r.pause_in_file);
  w.end_object();
}

void write_json(json::CompactWriter& w, const ChannelRowInfo& r) {
  w.begin_object();
  w.key("declared");
  write_optional_string(w, r.declared);
  w.key("declaredRole");
  write_optional_string(w, r.declared_role);
  w.key("evidence");
  w.string(evidence_name(r.evidence));
  w.key("role");
  w.string(r.role);
  w.key("position");
  w.unsigned_int(r.position);
  w.key("disputed");
  w.boolean(r.disputed);
  w.key("unavailable");
  w.boolean(r.unavailable);
  w.key("levelDb");
  // The test is for presence, not for value: a level of 0 is written as 0, and null means that
  // there is no level.
  if (r.level_db) {
    w.signed_int(*r.level_db);
  } else {
    w.null();
  }
  w.end_object();
}

void write_json(json::CompactWriter& w, const ChannelPlanInfo& r) {
  w.begin_object();
  w.key("layout");
  w.string(r.layout);
  w.key("confidence");
  w.string(r.confidence);
  w.key("source");
  w.string(r.source);
  w.key("namesContradict");
  w.boolean(r.names_contradict);
  w.key("rows");
  write_json_list<ChannelRowInfo>(w, r.rows);
  w.key("fingerprint");
  w.string(r.fingerprint);
  w.end_object();
}

// The role number is an index into the table: 0 gives "L", 3 gives "LFE", 5 gives "Rs". From 6 up
// there is no name and the result is empty, so the order of the entries must not change.
std::optional<std::string_view> short_role_name(std::uint8_t role) {
  static constexpr std::array<std::string_view, 6> kNames = {"L", "R", "C", "LFE", "Ls", "Rs"};
  if (role >= kNames.size()) return std::nullopt;
  return kNames[role];
}

// Writes key and array into the object the caller has open, one name per channel in the order of
// the span. Stereo and whole-track records share it, which keeps their "evidence" member alike.
void write_evidence_field(json::CompactWriter& w, std::span<const ChannelEvidence> evidence) {
  w.key("evidence");
  w.begin_array();
  for (ChannelEvidence e : evidence) {
    w.element();
    w.string(evidence_name(e));
  }
  w.end_array();
}

// Gives a record only for a measurement of exactly two channels. No measurement, a mono one or one
// of six channels all give nullopt, so the two index reads below stay in range.
std::optional<StereoSoundInfo> stereo_sound_info(const std::optional<std::vector<ChannelEvidence>>& measured) {
  if (!measured || measured->size() != 2) return std::nullopt;
  return StereoSoundInfo{{(*measured)[0], (*measured)[1]}};
}

void write_json(json::CompactWriter& w, const StereoSoundInfo& r) {
  w.begin_object();
  write_evidence_field(w, r.evidence);
  w.end_object();
}

void write_json(json::CompactWriter& w, const WholeTrackInfo& r) {
  w.begin_object();
  w.key("specSilence");
  w.begin_array();
  for (bool b : r.spec_silence) {
    w.element();
    w.boolean(b);
  }
  w.end_array();
  write_evidence_field(w, r.evidence);
  w.key("frames");
  w.unsigned_int(r.frames);
  w.end_object();
}

void write_json(json::CompactWriter& w, const ReviewSummaryDto& r) {
  w.begin_object();
  w.key("checked");
  write_string_list(w, r.checked);
  w.key("filled");
  write_string_list(w, r.filled);
  w.end_object();
}

// The table ties each JSON key to the address of a member of out, so it is built anew per call and
// is of use only while out lives. The reading itself is left to read_flat_record, which also gets
// the record's name.
bool read_review_flags(json::Reader& reader, ReviewFlagsDto& out) {
  const std::array<FlatField, 3> fields = {{
      {"pauses", nullptr, &out.pauses},
      {"set", nullptr, &out.set},
      {"date", nullptr, &out.date},
  }};
  return read_flat_record(reader, "ReviewFlagsDto", fields);
}

// The project is serialized straight into w, after its key. When that fails the key has already
// been written, so the caller has to drop the writer's output and pass on the error text.
std::expected<void, std::string> write_project_field(json::CompactWriter& w, const project::Project& project) {
  w.key("project");
  auto written = project::serialize_project(project, w);
  if (!written) return std::unexpected(written.error().text());
  return {};
}

std::expected<void, std::string> write_json(json::CompactWriter& w, const TagImportOutcome& r) {
  w.begin_object();
  // A failure returns at once and leaves the object open; what w holds by then is not complete
  // JSON.
  if (auto p = write_project_field(w, r.project); !p) return p;
  w.key("skippedOverTrackCap");
  w.unsigned_int(r.skipped_over_track_cap);
  w.key("filledFields");
  w.unsigned_int(r.filled_fields);
  w.end_object();
  return {};
}

std::expected<void, std::string> write_json(json::CompactWriter& w, const EmImport& r) {
  w.begin_object();
  if (auto p = write_project_field(w, r.project); !p) return p;
  w.key("indexMarksOutsideTracks");
  w.unsigned_int(r.index_marks_outside_tracks);
  w.end_object();
  return {};
}

void write_json(json::CompactWriter& w, const ImageSizeDto& r) {
  w.begin_object();
  w.key("lines");
  write_string_list(w, r.lines);
  w.key("tooBig");
  write_optional_string(w, r.too_big);
  w.end_object();
}

void write_json(json::CompactWriter& w, const MaskPiece& r) {
  w.begin_object();
  w.key("token");
  w.string(r.token);
  w.key("perTrack");
  w.boolean(r.per_track);
  w.end_object();
}

void write_json(json::CompactWriter& w, const LanguageOption& r) {
  w.begin_object();
  w.key("id");
  w.string(r.id);
  w.key("label");
  w.string(r.label);
  w.key("languageCode");
  w.string(r.language_code);
  // No key is written here for the character set, unlike the members above: the project helper
  // gets the writer and must supply both key and value.
  project::write_character_set_field(w, r.character_set);
  w.end_object();
}

void write_json(json::CompactWriter& w, const BackendInfo& r) {
  w.begin_object();
  w.key("app");
  w.string(r.app);
  w.key("version");
  w.string(r.version);
  w.key("author");
  w.string(r.author);
  w.key("target");
  w.string(r.target);
  w.key("built");
  w.string(r.built);
  w.end_object();
}

}  // namespace velnomar::gui

// A project made from a finished Edited Master: one area whose audio is the
// whole file, a track per window its markers mark out, each track's pause and
// index marks, the area's channel settings, and the album title and artist
// from the file's DIIN texts.
//
// The checks run in this order: the file must read as an Edited Master, no
// marker may have been set aside (a dropped TrackStart would silently shift
// every later track boundary), and the markers must divide the audio into
// valid tracks. Nothing is written anywhere; a refusal carries its reason.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "sacd/audio/container/edit_master_read.h"
#include "sacd/audio/container/markers.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

namespace em_import_error {
// The file could not be read as an Edited Master.
struct Read {
  sacd::audio::EditMasterReadError error;
  bool operator==(const Read&) const = default;
};
// The markers do not divide the audio into a valid set of tracks.
struct Markers {
  sacd::audio::MarkerError error;
  bool operator==(const Markers&) const = default;
};
// The DIIN chunk holds markers off the frame grid or of an unsupported type.
struct MarkersSetAside {
  std::uint64_t count = 0;
  bool operator==(const MarkersSetAside&) const = default;
};
}  // namespace em_import_error

class EmImportError
    : public common::VariantError<em_import_error::Read, em_import_error::Markers, em_import_error::MarkersSetAside> {
 public:
  using VariantError::VariantError;
  // The English text of fmt_em_import_error.
  std::string text() const;
  // `Read(<reader debug>)`, `Markers(<marker debug>)`, `MarkersSetAside { count: 1 }`.
  std::string debug() const;
};

template <typename T>
using EmImportResult = std::expected<T, EmImportError>;

// The desktop form's answer: the project and the Index markers in no window.
struct EmImport {
  project::Project project;
  std::uint64_t index_marks_outside_tracks = 0;
  bool operator==(const EmImport&) const = default;
};

// The template every new project starts from: spec 1.20, no file system, set 1
// of 1, one text channel of the given language and character set with one
// empty master-text locale, and one placeholder stereo area whose single track
// plays "track1.dff". Never fails.
project::Project em_project_records(const std::string& language_code, const project::CharacterSet& character_set);

// Per window, its index offsets (frames from the window's start, ascending, no
// repeats; an Index marker exactly at a start is dropped), and the Index
// markers that lie in no window.
struct EmTrackIndexes {
  std::vector<std::vector<std::uint32_t>> offsets;
  std::uint64_t outside = 0;
  bool operator==(const EmTrackIndexes&) const = default;
};
EmTrackIndexes em_track_windows(std::span<const sacd::audio::DiinMarker> markers,
                                std::span<const project::EmTrackWindow> windows);

// The console form: the project alone.
EmImportResult<project::Project> project_from_edit_master(const std::filesystem::path& path);
// The desktop form: the project and the count of Index markers outside the tracks.
EmImportResult<EmImport> import_edit_master(const std::filesystem::path& path);
// The steps after the read, on the reader's answer for `path` (which may have
// read the bytes from memory); `path` goes into the project as it is.
EmImportResult<EmImport> em_import_from(const sacd::audio::EmResult<sacd::audio::EditedMaster>& read,
                                        const std::filesystem::path& path);

// The user's text of an import refusal in the chosen language.
std::string fmt_em_import_error(const EmImportError& error, messages::Lang lang);
// The text of a marker division refusal, without the import's framing
// (BUILD_TEXTS 38 to 45; track and marker numbers from 1).
std::string marker_error_message(const sacd::audio::MarkerError& error, messages::Lang lang);

}  // namespace velnomar::audio_source

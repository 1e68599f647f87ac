// The tag import: fills the empty fields of a project from the ID3v2 tags of its
// own audio files (the SACD_* user text keys and a few standard frames). It
// reads nothing of the audio but the tags, never empties a field, and keeps
// every value from the first file (in file order) that has it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "common/error.h"
#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/dsf_read.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::project {

struct TagImportReport {
  std::uint64_t skipped_over_track_cap = 0;  // track texts kept out by the 10-item limit
  std::uint64_t filled_fields = 0;           // fields the import filled
  bool operator==(const TagImportReport&) const = default;
};

namespace tag_import_error {
// `track`: the global number (from 0 over all areas) of the failing track file;
// none for an Edited Master.
struct Dff {
  sacd::audio::DffReadError error;
  std::optional<std::uint64_t> track;
  bool operator==(const Dff&) const = default;
};
struct Dsf {
  sacd::audio::DsfReadError error;
  std::optional<std::uint64_t> track;
  bool operator==(const Dsf&) const = default;
};
}  // namespace tag_import_error

class TagImportError : public common::VariantError<tag_import_error::Dff, tag_import_error::Dsf> {
 public:
  using VariantError::VariantError;

  std::optional<std::uint64_t> track() const;
  // The AUDIO_READ_TEXTS reason of the reader's error.
  std::uint8_t reason() const;
  // "could not read the tags of track {track} - {cause}" (track numbered from 1),
  // or "could not read a file's tags - {cause}" for an Edited Master.
  std::string text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
  // `Dff { track: 1, error: NotDsdiff }`.
  std::string debug() const;
};

// Fills the project in place. first_track_number_by_person[k] true keeps area
// k's track offset as the person set it (a missing entry counts as false). On
// a failure the project may hold partial changes: callers drop it.
std::expected<TagImportReport, TagImportError> apply_tags(Project& project,
                                                          std::span<const bool> first_track_number_by_person);

// When the area has a track text locale: grows the locales (empty) to
// `channel_count` and every locale's rows to the area's track count. Never
// shortens; an area without locales is left alone.
void ensure_track_text_rows(Area& area, std::size_t channel_count);

}  // namespace velnomar::project

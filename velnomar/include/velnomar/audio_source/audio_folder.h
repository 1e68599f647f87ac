// The DSD audio files of one folder, in the order a person expects them: the
// folder's own entries (sub-folders are not entered) whose extension is "dff" or
// "dsf" in any ASCII letter case, sorted by their names lower-cased with
// Unicode's full case mapping. Bytes of a name that are not UTF-8 read as
// U+FFFD for the sort; names equal after lower-casing keep the order in which
// the system listed them, so the order never depends on anything but the
// names and that listing.
//
// Nothing about an entry besides its name is examined: a folder named
// "x.dff" is listed like a file.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sacd/base/posix_file.h"

namespace velnomar::audio_source {

struct AudioFolderEntry {
  std::string path;      // the folder joined with the entry's name, as bytes
  std::string sort_key;  // the name as text (invalid bytes as U+FFFD), lower-cased
  bool operator==(const AudioFolderEntry&) const = default;
};

namespace audio_folder_error {
// The folder could not be opened for listing.
struct Unreadable {
  sacd::IoError error;
  bool operator==(const Unreadable&) const = default;
};
// Reading one of its entries failed; the listing stopped there.
struct EntryUnreadable {
  sacd::IoError error;
  bool operator==(const EntryUnreadable&) const = default;
};
}  // namespace audio_folder_error

class AudioFolderError
    : public common::VariantError<audio_folder_error::Unreadable, audio_folder_error::EntryUnreadable> {
 public:
  using VariantError::VariantError;
  const sacd::IoError& io_error() const;
  // The system's text of the failure.
  std::string text() const;
  // `Unreadable(NotFound)`, `EntryUnreadable(Other)`.
  std::string debug() const;
};

// Whether a file name's extension (the text after its last ".", when that dot
// is not the name's first character) is "dff" or "dsf" in any ASCII letter case.
bool has_dsd_audio_extension(std::string_view file_name);

// The sort key of a file name: the name as text, invalid sequences replaced,
// lower-cased with the full Unicode mapping.
std::string audio_sort_key(std::string_view file_name);

// Sorts by sort key, comparing bytes; stable.
void sort_audio_entries(std::vector<AudioFolderEntry>& entries);

// The audio files of `dir`, sorted; an empty list when it has none.
std::expected<std::vector<AudioFolderEntry>, AudioFolderError> list_audio_folder(const std::string& dir);

}  // namespace velnomar::audio_source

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
#include "velnomar/messages/messages.h"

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

// An audio path as a new project writes it, so that the project builds from
// any working folder: absolute, joined to the working folder when relative,
// with "." parts and doubled slashes dropped. Nothing else is resolved: links
// and ".." parts stay as they are, since ".." after a link does not lead where
// the text says. Unchanged when the working folder cannot be found.
std::string absolute_audio_path(const std::string& path);

// The audio files of `dir`, sorted; an empty list when it has none.
std::expected<std::vector<AudioFolderEntry>, AudioFolderError> list_audio_folder(const std::string& dir);

// Why folders of audio could not become a list of tracks: the folder or an
// entry could not be read, it holds no DSD audio, or one of its files cannot be
// read or carries a channel count no area takes.
namespace folder_scan_error {
struct FolderUnreadable {
  std::string path;
  sacd::IoError error;
  bool operator==(const FolderUnreadable&) const = default;
};
struct EntryUnreadable {
  std::string path;
  sacd::IoError error;
  bool operator==(const EntryUnreadable&) const = default;
};
struct NoAudio {
  std::string path;
  bool operator==(const NoAudio&) const = default;
};
// An audio file whose header or markers could not be read, named as the file
// it is (not as an entry of its folder). `reason`: the AUDIO_READ_TEXTS code of
// the DSF or DSDIFF reader's failure.
struct FileUnreadable {
  std::string path;
  std::uint8_t reason = 0;
  bool operator==(const FileUnreadable&) const = default;
};
struct UnsupportedChannels {
  std::string path;
  std::uint64_t channels = 0;
  bool operator==(const UnsupportedChannels&) const = default;
};
}  // namespace folder_scan_error

class FolderScanError
    : public common::VariantError<folder_scan_error::FolderUnreadable, folder_scan_error::EntryUnreadable,
                                  folder_scan_error::NoAudio, folder_scan_error::FileUnreadable,
                                  folder_scan_error::UnsupportedChannels> {
 public:
  using VariantError::VariantError;
  std::string text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
};

// The failure of list_audio_folder on `dir` as a scan error.
FolderScanError folder_listing_error(const std::string& dir, const AudioFolderError& error);

// The user's text of a scan error; paths appear as given.
std::string folder_scan_error_text(const FolderScanError& error, messages::Lang lang);

}  // namespace velnomar::audio_source

/*
 * Lists the DSD audio files of a folder in a case-insensitive order and turns listing failures
 * into localized messages. list_audio_folder filters names by extension, gives the kept ones a
 * path and a sort key, and sorts them. Its errors separate a folder that cannot be opened from one
 * that fails while being read; folder_listing_error carries that difference over to
 * FolderScanError, whose text is built per language.
 */
#include "velnomar/audio_source/audio_folder.h"

#include <algorithm>
#include <filesystem>

#include "sacd/base/path_query.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/project/issue_text.h"

namespace velnomar::audio_source {

// The visitor reads the same field from whichever alternative is held, so a new alternative needs
// an error member too. The reference points into this object and must not outlive it.
const sacd::IoError& AudioFolderError::io_error() const {
  return visit([](const auto& alt) -> const sacd::IoError& { return alt.error; });
}

std::string AudioFolderError::text() const { return io_error().system_text(); }

FolderScanError folder_listing_error(const std::string& dir, const AudioFolderError& error) {
  if (error.is<audio_folder_error::Unreadable>()) return folder_scan_error::FolderUnreadable{dir, error.io_error()};
  return folder_scan_error::EntryUnreadable{dir, error.io_error()};
}

std::string folder_scan_error_text(const FolderScanError& error, messages::Lang lang) {
  using messages::DesktopText;
  const auto io_cause = [lang](const sacd::IoError& e) { return std::string(messages::io_reason_text(lang, e)); };
  return error.visit(common::overloaded{
      [&](const folder_scan_error::FolderUnreadable& e) {
        return messages::localized_message(lang, DesktopText::FolderUnreadable,
                                           {{"path", sacd::escape_name_for_terminal(e.path)}, {"cause", io_cause(e.error)}});
      },
      [&](const folder_scan_error::EntryUnreadable& e) {
        return messages::localized_message(lang, DesktopText::FolderEntryUnreadable,
                                           {{"path", sacd::escape_name_for_terminal(e.path)}, {"cause", io_cause(e.error)}});
      },
      [&](const folder_scan_error::NoAudio& e) {
        return messages::localized_message(lang, DesktopText::NoAudioInFolder, {{"path", sacd::escape_name_for_terminal(e.path)}});
      },
      [&](const folder_scan_error::FileUnreadable& e) {
        // The reason travels as a plain number and is cast back to the text enum here.
        const std::string cause(messages::audio_read_text(lang, static_cast<messages::AudioReadText>(e.reason)));
        return messages::localized_message(lang, DesktopText::AudioFileUnreadable,
                                           {{"path", sacd::escape_name_for_terminal(e.path)}, {"cause", cause}});
      },
      [&](const folder_scan_error::UnsupportedChannels& e) {
        return messages::localized_message(lang, DesktopText::FileChannelCountUnusable,
                                           {{"path", sacd::escape_name_for_terminal(e.path)}, {"channels", std::to_string(e.channels)}});
      },
  });
}

std::string FolderScanError::text(messages::Lang lang) const { return folder_scan_error_text(*this, lang); }

std::string AudioFolderError::debug() const {
  const std::string io_class(sacd::io_class_name(io_error().io_class()));
  return (is<audio_folder_error::Unreadable>() ? "Unreadable(" : "EntryUnreadable(") + io_class + ")";
}

bool has_dsd_audio_extension(std::string_view file_name) {
  // A name, not a path: a "/" in it would make the path rules look elsewhere.
  if (file_name.find('/') != std::string_view::npos) return false;
  return dsd_file_kind(std::string(file_name)).has_value();
}

// Bytes that are not valid UTF-8 are replaced first, so lower-casing works on valid text. If
// lower-casing gives no result, the text itself is the key.
std::string audio_sort_key(std::string_view file_name) {
  std::string text = sacd::utf8_lossy(file_name);
  std::optional<std::string> lower = sacd::unicode_lower_case(text);
  return lower ? std::move(*lower) : text;
}

void sort_audio_entries(std::vector<AudioFolderEntry>& entries) {
  // Names that differ in case alone, such as "A.dsf" and "a.dsf", share a key; the stable sort
  // keeps them in listing order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const AudioFolderEntry& a, const AudioFolderEntry& b) { return a.sort_key < b.sort_key; });
}

std::string absolute_audio_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path joined = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::filesystem::path out;
  for (const std::filesystem::path& part : joined) {
    // Dropping "." and empty parts turns "/x/./y/" into "/x/y". A ".." part is kept, because
    // removing it by text could name another folder when a symbolic link is involved.
    if (part == "." || part.empty()) continue;
    out /= part;
  }
  // A trailing "." leaves the path naming the folder itself.
  return out.empty() ? joined.string() : out.string();
}

std::expected<std::vector<AudioFolderEntry>, AudioFolderError> list_audio_folder(const std::string& dir) {
  auto names = sacd::list_folder(dir);
  if (!names) {
    // The failed operation decides the kind: a failed open means the folder itself, and other
    // operations count as an entry failure. Either way no partial list is returned.
    if (names.error().op == sacd::IoOp::Open) return std::unexpected(audio_folder_error::Unreadable{names.error()});
    return std::unexpected(audio_folder_error::EntryUnreadable{names.error()});
  }
  std::vector<AudioFolderEntry> entries;
  for (const std::string& name : *names) {
    if (!has_dsd_audio_extension(name)) continue;
    // The key comes from the bare name, so the folder part does not affect the order.
    entries.push_back({(std::filesystem::path(dir) / name).string(), audio_sort_key(name)});
  }
  sort_audio_entries(entries);
  return entries;
}

}  // namespace velnomar::audio_source

// Checks around a pressing-plant folder (DVDIMAGE.DAT and DVDID.DAT) before the
// desktop's export replaces or fills it: does the folder hold anything this
// program did not write, does the source image lie inside it, and what its
// staging folder is called. Nothing here creates or changes anything on disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "velnomar/messages/messages.h"

namespace velnomar::build {

// The first five names of a list and how many were left out.
struct FirstNames {
  std::vector<std::string> names;
  std::uint64_t more = 0;
  bool operator==(const FirstNames&) const = default;
};

// The export's refusals made here; the desktop adds the others.
namespace master_export {
// The folder holds files this program did not write.
struct ForeignFiles {
  std::string dir;  // display text
  FirstNames names;
  bool operator==(const ForeignFiles&) const = default;
};
// The folder could not be listed; an unreadable folder is never taken as empty.
struct FolderUnreadable {
  std::string dir;     // display text
  std::string detail;  // the system's failure text
  bool operator==(const FolderUnreadable&) const = default;
};
}  // namespace master_export

class MasterExportError : public common::VariantError<master_export::ForeignFiles, master_export::FolderUnreadable> {
 public:
  using VariantError::VariantError;
  std::string message(messages::Lang lang) const;
  std::string text() const { return message(messages::Lang::English); }
};

FirstNames first_names(const std::vector<std::string>& names);

// The staging folder's name: the name with ".tmp" appended.
std::string with_tmp_suffix(const std::string& name);

// The folder's entries (invalid UTF-8 replaced), less DVDIMAGE.DAT and DVDID.DAT
// in any ASCII case, in byte order. A folder that does not exist lists as empty.
std::expected<std::vector<std::string>, MasterExportError> list_output_folder(const std::filesystem::path& folder);

MasterExportError foreign_files_error(const std::filesystem::path& folder, const std::vector<std::string>& names);

// True when the image is the folder or lies under it. Both paths are compared in
// their absolute, weakly canonical forms, so a relative and an absolute spelling
// of one place agree and a path that does not exist yet still compares.
bool image_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& image);

}  // namespace velnomar::build

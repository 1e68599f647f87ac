// Checks around a pressing-plant folder (DVDIMAGE.DAT and DVDID.DAT) before the
// desktop's export replaces or fills it: does the folder hold anything this
// program did not write, does the source image lie inside it, and what its
// staging folder is called. Nothing here creates or changes anything on disk.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "velnomar/build/build_disc.h"
#include "velnomar/messages/messages.h"

namespace velnomar::build {

// The first five names of a list and how many were left out.
struct FirstNames {
  std::vector<std::string> names;
  std::uint64_t more = 0;
  bool operator==(const FirstNames&) const = default;
};

// Why the export of a plant master folder stopped; the variant's position n
// below 16 is its message, build text 76 + n (a cancelled master image has a
// text of its own, as have the variants after MasterMoveFailed). Paths are held in their display form; a failure of the file system
// carries its cause.
namespace master_export {
struct OutputFolderExists {
  std::string dir;
  bool operator==(const OutputFolderExists&) const = default;
};
// The look at the output folder failed; `cause` is that failure, with the
// folder on the way that refused noted (sacd::note_refusing_folder).
struct OutputFolderUncheckable {
  std::string dir;
  sacd::IoError cause{};
  bool operator==(const OutputFolderUncheckable&) const = default;
};
struct ImageInsideOutputFolder {
  std::string image, dir;
  bool operator==(const ImageInsideOutputFolder&) const = default;
};
// The folder holds files this program did not write.
struct ForeignFilesInFolder {
  std::string dir;
  FirstNames names;
  bool operator==(const ForeignFilesInFolder&) const = default;
};
// Between the first look and the move, the output folder gained files; the
// finished master stays in the staging folder `tmp`.
struct FolderGainedFiles {
  std::string dir;
  FirstNames names;
  std::string tmp;
  bool operator==(const FolderGainedFiles&) const = default;
};
// The folder could not be listed; an unreadable folder is never taken as
// empty. `cause` is the failure, with the folder that refused noted: the
// folder itself, or one on the way to it.
struct OutputFolderUnreadable {
  std::string dir;
  sacd::IoError cause{};
  bool operator==(const OutputFolderUnreadable&) const = default;
};
struct InterruptedMasterFound {
  std::string tmp, dir;
  bool operator==(const InterruptedMasterFound&) const = default;
};
struct ImageNotReReadable {
  bool operator==(const ImageNotReReadable&) const = default;
};
struct NoAudioAreaInImage {
  bool operator==(const NoAudioAreaInImage&) const = default;
};
struct VolumeLabelUnreadable {
  bool operator==(const VolumeLabelUnreadable&) const = default;
};
struct VolumeLabelEmpty {
  bool operator==(const VolumeLabelEmpty&) const = default;
};
struct StagingFolderFailed {
  std::string tmp;
  messages::IoReason reason = messages::IoReason::Other;
  bool operator==(const StagingFolderFailed&) const = default;
};
// DVDIMAGE.DAT was not written: cancelled, or a file refused (the built image
// being read, or the frames' temporary being written).
struct MasterImageWriteFailed {
  bool cancelled = false;
  std::string path{};
  messages::IoReason reason = messages::IoReason::Other;
  bool reading = false;
  bool operator==(const MasterImageWriteFailed&) const = default;
};
struct TooManySectorsForPassport {
  bool operator==(const TooManySectorsForPassport&) const = default;
};
struct PassportWriteFailed {
  std::string path;
  messages::IoReason reason = messages::IoReason::Other;
  bool operator==(const PassportWriteFailed&) const = default;
};
struct MasterMoveFailed {
  std::string tmp, dir;
  messages::IoReason reason = messages::IoReason::Other;
  bool operator==(const MasterMoveFailed&) const = default;
};
// Something that is no folder stands at the output (a link followed): a
// regular file where it is to be replaced, or a pipe, a device or a socket.
// `kind` is its word (OutKindFile, OutKindPipe, OutKindDevice, OutKindSocket).
struct OutputNotAFolder {
  std::string dir;
  messages::SummaryText kind = messages::SummaryText::OutKindFile;
  bool operator==(const OutputNotAFolder&) const = default;
};
// The output folder holds a file the job reads, at `input` (inside it, or a
// plant file's name it has as another name of the input): replacing the
// folder would destroy it. `area_kinds` name the input's area.
struct FolderHoldsInput {
  std::string dir;
  std::string input;
  build_error::InputKind kind = build_error::InputKind::TrackFile;
  std::uint64_t area = 0;
  std::uint64_t track = 0;
  std::vector<project::AreaKind> area_kinds{};
  bool operator==(const FolderHoldsInput&) const = default;
};
// The disc has no ISO 9660/UDF file system, whose volume label the passport carries.
struct NoFileSystem {
  bool operator==(const NoFileSystem&) const = default;
};
}  // namespace master_export

class MasterExportError
    : public common::VariantError<
          master_export::OutputFolderExists, master_export::OutputFolderUncheckable,
          master_export::ImageInsideOutputFolder, master_export::ForeignFilesInFolder,
          master_export::FolderGainedFiles, master_export::OutputFolderUnreadable,
          master_export::InterruptedMasterFound, master_export::ImageNotReReadable,
          master_export::NoAudioAreaInImage, master_export::VolumeLabelUnreadable, master_export::VolumeLabelEmpty,
          master_export::StagingFolderFailed, master_export::MasterImageWriteFailed,
          master_export::TooManySectorsForPassport, master_export::PassportWriteFailed,
          master_export::MasterMoveFailed, master_export::OutputNotAFolder, master_export::FolderHoldsInput,
          master_export::NoFileSystem> {
 public:
  using VariantError::VariantError;
  std::string message(messages::Lang lang) const;
  std::string text() const { return message(messages::Lang::English); }
};

FirstNames first_names(const std::vector<std::string>& names);

// The staging folder's name: the name with ".tmp" appended.
std::string with_tmp_suffix(const std::string& name);

// The temporaries the export writes in its staging folder, exactly so spelled:
// an export that was killed leaves them behind.
inline constexpr std::string_view kMasterImageTempName = "DVDIMAGE.iso.tmp";
inline constexpr std::string_view kMasterPassportTempName = "DVDID.DAT.tmp";
bool is_master_temporary_name(std::string_view name);

// Which folder of the export a listing is of: the output folder holds only
// the plant files; the staging folder also the export's own temporaries.
enum class MasterFolder : std::uint8_t { Output, Staging };

// The folder's entries (invalid UTF-8 replaced), less the regular files named
// DVDIMAGE.DAT and DVDID.DAT in any ASCII case (and, in a staging folder, the
// export's temporaries), in byte order: a folder or a link of such a name is
// not the program's and is listed. A folder that does not exist lists as
// empty. Read through the file layer (its fault seam too).
std::expected<std::vector<std::string>, MasterExportError> list_output_folder(const std::filesystem::path& folder,
                                                                              MasterFolder role = MasterFolder::Output);

MasterExportError foreign_files_error(const std::filesystem::path& folder, const std::vector<std::string>& names);

// True when the image is the folder or lies under it. Both paths are compared in
// their absolute, weakly canonical forms, so a relative and an absolute spelling
// of one place agree and a path that does not exist yet still compares.
bool image_inside_folder(const std::filesystem::path& folder, const std::filesystem::path& image);

// Whether an entry of a master folder is one this program writes: a regular
// file (not followed through a link) named DVDIMAGE.DAT or DVDID.DAT in any
// ASCII case.
bool is_plant_file_name(std::string_view name);

// What stands at a path where a master folder is to go, when it is no folder
// (links followed): a pipe, a device or a socket is never replaced nor taken
// for a folder; a regular file is refused where it would be replaced. None
// for a folder, for nothing there, or when nothing can be looked at.
std::optional<MasterExportError> output_kind_refusal(const std::filesystem::path& folder, bool overwrite);

// The first file of `inputs` that the folder holds: one whose path lies inside
// it, or a regular file in it (of any name) that is one of them by device and
// inode. Replacing or clearing the folder would destroy it.
std::optional<MasterExportError> folder_input_refusal(const std::filesystem::path& folder,
                                                      const std::vector<ProjectInput>& inputs,
                                                      const std::vector<project::AreaKind>& area_kinds);

// Removes a master folder without ever deleting anything of someone else's:
// a link at `folder` is removed itself; in a folder, the regular files of the
// plant names (and of `extra_names`, exactly as spelled) go unless one is a
// file of `inputs` (by device and inode), then the folder itself if that left
// it empty. Errors are ignored; what is left stays.
void remove_master_folder(const std::filesystem::path& folder, const std::vector<ProjectInput>& inputs,
                          std::initializer_list<std::string_view> extra_names = {});

}  // namespace velnomar::build

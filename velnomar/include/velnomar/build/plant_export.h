// The master folder for a pressing plant: a finished disc image (2048-byte
// sectors) becomes DVDIMAGE.DAT, the image as 2064-byte data frames with the
// audio areas' sectors flagged, and DVDID.DAT, the fixed-size master passport.
//
// The export writes both files into a staging folder beside the output folder
// (`<name>.tmp`, or a short name of its own for a long name) and moves it into place only when it is complete and the
// output folder still holds nothing of anyone else's. It never deletes a
// folder's contents blindly: only regular files of the two plant names (and
// its own temporaries) are removed, never one that is a file the job reads,
// then the emptied folder.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"
#include "sacd/layout/image_reader.h"
#include "velnomar/build/plant_folder.h"

namespace velnomar::build {

inline constexpr std::size_t kMasterPassportSize = 36'864;
// Frame IDs hold 24 bits: the last physical sector 0x30000 + frames - 1 must
// stay within 0xFFFFFF.
inline constexpr std::uint64_t kMaxMasterFrames = 0x1000000 - 0x30000;

// The sectors of one audio area's track area, both ends included.
struct FlagRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(const FlagRange&) const = default;
};

// The flag ranges of an image's audio areas (2-channel first): the Master TOC
// at LSN 510 (and LSN 511 readable), each Area TOC-1 it names at LSN 512 or
// later. None when a sector the search needs cannot be read or the Master TOC
// has no signature; an empty list when no Area TOC is found.
std::optional<std::vector<FlagRange>> read_disc_areas(const sacd::SectorSource& source);
std::optional<std::vector<FlagRange>> read_disc_areas(const std::filesystem::path& image);

// The smallest multiple of 16 not below the sector count.
std::uint64_t master_frame_count(std::uint64_t sectors);

enum class DvdImageFailure : std::uint8_t { SameFile, NotWholeSectors, Io, Cancelled };
struct DvdImageError {
  DvdImageFailure kind = DvdImageFailure::Io;
  sacd::IoError io{};  // Io: what failed, on which file (the image read or the frames' temporary)
};

// Progress of DVDIMAGE.DAT: (sectors framed, sectors in the image).
using MasterProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Frames the image into `target` through DVDIMAGE.iso.tmp beside it: cancel
// polled every 64 sectors and after the zero frames, progress after sector 0,
// 4096, 8192, ... and once more at the end. Answers the frame count; on any
// failure nothing is left at either path. The temporary is private (0600)
// until it gets the mode of a shared file (0666 less the umask) and is renamed
// onto `target` without replacing anything there.
std::expected<std::uint64_t, DvdImageError> write_dvdimage(const std::filesystem::path& image,
                                                            const std::filesystem::path& target,
                                                            const std::vector<FlagRange>& ranges,
                                                            const std::atomic<bool>& cancel,
                                                            const MasterProgress& progress);

// A calendar date (UTC).
struct MasterDate {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  bool operator==(const MasterDate&) const = default;
};
// The UTC date of a moment of the system clock; before 1970 it is 1970-01-01.
MasterDate master_date_of(std::chrono::system_clock::time_point when);

// DVDID.DAT for a volume label, a frame count and the export's date.
std::array<std::uint8_t, kMasterPassportSize> compose_master_passport(std::string_view label,
                                                                      std::uint64_t frame_count, MasterDate date);
// Writes the passport through `<path>.tmp` (private until it is placed), synced,
// given the shared mode, then renamed without replacing; nothing left on
// failure, which names the file that refused.
sacd::IoResult<void> write_master_passport(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The staging folder of an output folder, beside it: its name with ".tmp"
// appended; when that is longer than the folder takes, the name's first 40
// bytes (whole characters), a dot, a hash of the whole name in 16 hex digits
// and ".tmp". Every run into one output gets the same folder, so that a master
// an interrupted run completed is found again.
std::filesystem::path master_staging_folder(const std::filesystem::path& out);

// A master folder's path as the folder's own name: "out/" and "out//" name
// the folder "out" ("/" stays itself).
std::filesystem::path plant_folder_spelling(const std::filesystem::path& out);

// Where the master folder for `out` goes, as an image's output is found: a
// link at the path is followed, link after link, to the name it finally
// points at (which may not exist yet); the link itself stays and is never
// replaced. Links in a circle: the error (ELOOP).
sacd::IoResult<std::filesystem::path> plant_folder_of(const std::filesystem::path& out);

struct PlantExport {
  std::filesystem::path out;    // the output folder O
  bool overwrite = false;
  std::filesystem::path image;  // the built image T
  MasterDate date;
  const std::atomic<bool>* cancel = nullptr;  // polled while DVDIMAGE.DAT is written
  MasterProgress progress;                    // events of the "master" phase
  // The files the job reads: a folder holding one is never replaced, and a
  // file of a plant name that is one of them is never removed.
  std::vector<ProjectInput> inputs{};
  std::vector<project::AreaKind> area_kinds{};  // to name an input's area
};

// The export's refusals that need no image, in its order: the output looked
// at (OutputFolderUncheckable), something there that is no folder, a folder
// there without overwrite, the image inside it, and with overwrite a folder
// holding an input, unreadable or holding foreign files; then the staging
// folder: one holding a file the job reads, a complete master an interrupted
// run left, or anything but the plant files and the temporaries of a killed
// export. A link at `out` is followed to the folder it leads to. A run says them before
// it builds; the export says them again, as things stand by then.
std::optional<MasterExportError> plant_master_refusal(const PlantExport& job);

// The whole export; the frame count of DVDIMAGE.DAT, or why it stopped.
std::expected<std::uint64_t, MasterExportError> export_plant_master(const PlantExport& job);

}  // namespace velnomar::build

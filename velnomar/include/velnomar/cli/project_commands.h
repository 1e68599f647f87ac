// The two commands that write a new project file:
//   project-from-folder <audio-folder> [more folders...] <project.json> [options]
//   project-from-em <edited-master.dff> [second-master.dff] <project.json> [options]
// Every .dff or .dsf file of the folders becomes one track (1 or 2 channels in
// the stereo area, 3 to 6 in the multichannel area); an Edited Master gives a
// whole area. Both end in finish_new_project. Exit code 0 when the file was
// written, 1 when the work failed (nothing is left behind), 2 when the command
// line or a value is wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velnomar/audio_source/audio_folder.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/project/model.h"

namespace velnomar::cli {

// One audio file of the folders and its channel count.
struct ProbedFile {
  std::string path;
  std::uint32_t channels = 0;
  bool operator==(const ProbedFile&) const = default;
};

// The channel count of one file from its header (a .dsf by its extension in any
// letter case, anything else as DSDIFF): FileUnreadable with the reader's
// reason, or UnsupportedChannels outside 1..6.
std::expected<std::uint32_t, audio_source::FolderScanError> probe_track_channels(const std::string& path);

// The area of these files, one track each, in order: its kind's frame format,
// each track's pause and index marks from a DSDIFF file's markers, and for a
// multichannel area the channel count and switched-off mask of the layout the
// files' channel counts imply (or the switch-off flags every file's markers
// share). Each file's markers are read once. A file whose markers could not be
// read is FileUnreadable with the reader's reason.
std::expected<project::Area, audio_source::FolderScanError> area_from_files(std::span<const ProbedFile> files,
                                                                            project::AreaKind kind);

// --first-track-number: the areas it names (every area when none is named) and
// the first number, 1..256.
struct FirstTrackNumber {
  std::optional<project::AreaKind> area;
  std::uint16_t number = 1;
  bool operator==(const FirstTrackNumber&) const = default;
};
// "n", "stereo:n" or "mch:n"; the number may have white space around it and
// one leading "+". None for anything else.
std::optional<FirstTrackNumber> parse_first_track_number(std::string_view value);

int run_project_from_folder(const CommandLine& command_line);
int run_project_from_em(const CommandLine& command_line);

}  // namespace velnomar::cli

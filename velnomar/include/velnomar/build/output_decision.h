// Whether a disc may be made at an output path, decided in one place for the
// console's author, the window's authoring run and the window's check before
// Build: what is refused there, as a kind the caller switches on and the
// error that says it, and otherwise where the image or the master folder
// lands and whether it replaces what stands there.
//
// A refusal that does not depend on the answer to replacing what stands at the
// output is known before that question is asked: a caller that has not asked
// it yet passes no answer and hears exactly those refusals.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "velnomar/build/build_disc.h"
#include "velnomar/build/plant_folder.h"

namespace velnomar::build {

// What is made at the output: an image file, or a master folder for a plant.
enum class OutputForm : std::uint8_t { Image, PlantFolder };

// Why an output is refused.
enum class OutputRefusalKind : std::uint8_t {
  PathEmpty,         // no output path
  PathUnusable,      // a name the drive does not take (its characters, its length), links in a circle
  IsInput,           // one of the files the job reads
  FolderMissing,     // the folder the output is to go in is not there
  FolderNotAFolder,  // ... or is no folder
  NotAFile,          // a folder (for an image), a FIFO, a device or a socket stands there
  Exists,            // something stands there and replacing it was not confirmed
  HoldsInput,        // the master folder to be replaced or cleared holds a file the job reads
  ForeignFiles,      // ... or files this program did not write
  InterruptedMaster, // a complete master of an interrupted export waits in the staging folder
  NoFileSystem,      // a master passport needs the file system's volume label
  Uncheckable,       // what stands there cannot be looked at
  FolderNotWritable, // the folder takes no new file: a read-only file system, no permission
};

// The kind's name as the window's page knows it ("OutputIsInput", ...).
std::string_view output_refusal_kind_name(OutputRefusalKind kind);

struct OutputRefusal {
  OutputRefusalKind kind = OutputRefusalKind::PathEmpty;
  // The build's words for an image's output and the path itself, the plant
  // export's for what only a master folder meets.
  std::variant<BuildError, MasterExportError> error;
};

struct OutputQuestion {
  std::filesystem::path out;
  OutputForm form = OutputForm::Image;
  std::vector<ProjectInput> inputs;             // project_inputs, looked at once per job
  std::vector<project::AreaKind> area_kinds{};  // names an input's area in a master folder's refusal
  bool file_system = true;                      // the project has the ISO 9660/UDF file system
  // The answer to replacing what stands at the output; none while it has not
  // been asked.
  std::optional<bool> replace = std::nullopt;
};

struct OutputPlan {
  // Where the image or the master folder lands: the output, or where a link
  // there leads (the link stays); for a master folder without a trailing slash.
  std::filesystem::path target;
  bool replaces = false;  // something stands there and is to be replaced
  bool operator==(const OutputPlan&) const = default;
};

// The decision, as things stand now. Without an answer, the refusals that hold
// whichever answer is given (said as they would be after a yes), and the plan
// of a yes otherwise.
std::expected<OutputPlan, OutputRefusal> decide_output(const OutputQuestion& question);

}  // namespace velnomar::build

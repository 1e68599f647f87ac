// A new project file made by the console: the reading of the two commands'
// command lines, the adding of an Edited Master's area to a project, and the
// shared ending of project-from-folder and project-from-em (texts from the
// tags, the multichannel layout from the sound, the --marked-sound answer, the
// file written where nothing was before, the report).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::cli {

// A command's arguments after its word, read against its option table (the
// entry has checked them already): the flags given, the value options with
// their values in the order given, and the positional arguments, which are the
// arguments that do not begin with "-" and are no option's value.
struct CommandArgs {
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> positional;

  bool has_flag(std::string_view name) const;
  // The value of an option given at most once; none when it was not given.
  std::optional<std::string> value(std::string_view name) const;
};

// A value option followed by nothing or by an argument that begins with "-"
// is refused with NeedsValue (the first such option).
std::expected<CommandArgs, CommandLineRefusal> positional_args(std::span<const std::string> args,
                                                              std::span<const OptionSpec> table);

namespace add_area_error {
// The source held another number of areas than one.
struct SourceAreaCount {
  std::size_t count = 0;
  bool operator==(const SourceAreaCount&) const = default;
};
// The project has an area of the source area's kind already.
struct KindPresent {
  project::AreaKind kind = project::AreaKind::Stereo;
  bool operator==(const KindPresent&) const = default;
};
}  // namespace add_area_error

class AddAreaError : public common::VariantError<add_area_error::SourceAreaCount, add_area_error::KindPresent> {
 public:
  using VariantError::VariantError;
  std::string text(messages::Lang lang) const;
  std::string text() const { return text(messages::Lang::English); }
};

std::string add_area_error_text(const AddAreaError& error, messages::Lang lang);

// Adds the one area of `source` to `project`: its track texts fitted to the
// project's text channels, the project's empty album title and artist filled
// from the source's, a stereo area placed first and a multichannel one last.
std::expected<void, AddAreaError> add_second_area(project::Project& project, project::Project source);

// Writes the project file at a path where nothing is: the pretty-printed
// project text, exactly, through a temporary file beside it that is renamed
// into place without replacing anything. Prints "wrote {path}: ..." on
// standard output after the rename and returns kExitDone; on a failure prints
// its text on standard error, leaves no file behind and returns kExitFailed.
int write_project_file(const project::Project& project, const std::string& path, messages::Lang lang);

// The ending of a new project: tags (when `tags` is on; `first_track_marks`
// holds 1 for an area whose first track number was set on the command line),
// the measured layout of every multichannel area, the --marked-sound answer,
// the file, then the tag lines, the layout report and the note that
// --marked-sound changed nothing. Returns the exit code.
int finish_new_project(project::Project project, const std::string& path, messages::Lang lang, bool tags,
                       std::span<const std::uint8_t> first_track_marks, MarkedSound marked_sound,
                       const SourceMeasurer& measure = measure_layout_source);

}  // namespace velnomar::cli

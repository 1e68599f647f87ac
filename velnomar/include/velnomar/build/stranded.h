// Files that builds killed earlier left in an output's folder.
//
// A build that is stopped by SIGKILL, a power cut or a crash cannot remove its
// temporaries: the area audio ("audio.<token>.partial") and the temporary
// image ("<start of the output's name>.<token>.build-temp", during assembly
// with ".partial" after it), together about twice the image; the desktop
// program's finished image waiting to replace an existing one has the form of
// a temporary image too (older versions named it
// "<output>.velnomar-overwrite-<pid>-<nanoseconds>.tmp"). A new build in the
// same folder names them to the person and removes nothing: the files are
// found by their names alone (the token is the build's own
// "pid-counter-nanoseconds") and left out while a running build holds its lock
// on them. A killed disc-doc's report temporary is found the same way, by a
// name test of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/messages/messages.h"

namespace velnomar::build {

// A file name has the form of one of a build's temporaries.
bool is_build_temporary_name(std::string_view name);

// A file name ends in "." + a temporary's token ("pid-counter-nanoseconds",
// sacd::temp_token) + `suffix`, with something before it: the form of every
// temporary named by sacd::temp_path_beside with that suffix.
bool ends_in_temporary_token(std::string_view name, std::string_view suffix);

// A test of a file name: true for the names of the temporaries looked for.
using TemporaryNameTest = bool (*)(std::string_view name);

struct StrandedFile {
  std::string name;  // in the folder
  std::uint64_t bytes = 0;
  bool operator==(const StrandedFile&) const = default;
};

struct StrandedTemporaries {
  std::string folder;               // the output's folder ("." for a bare file name)
  std::vector<StrandedFile> files;  // by name
  std::uint64_t bytes = 0;          // all of them together
  bool operator==(const StrandedTemporaries&) const = default;
};

// The stranded temporaries in the folder of `output`: regular files named as a
// build's temporaries (or as `is_temporary` tells, for another writer's) that
// no running build or writer holds. A folder that cannot be read gives none.
// With the build's own test, an empty file at the output's name is one of
// them where an image of that output was left too: the claim of a build
// killed before it renamed the image over it (on drives without a rename that
// cannot replace).
StrandedTemporaries find_stranded_temporaries(const std::filesystem::path& output,
                                              TemporaryNameTest is_temporary = is_build_temporary_name);

// The note that names them, "note - N files left by an interrupted build take
// X MB in <folder>: <names>"; none when there are none.
std::optional<std::string> stranded_note(messages::Lang lang, const StrandedTemporaries& stranded);

// The note that names the temporaries a killed disc-doc left beside its
// report, "note - N files left by an interrupted report take X MB in
// <folder>: <names>"; none when there are none.
std::optional<std::string> stranded_report_note(messages::Lang lang, const StrandedTemporaries& stranded);

// The note that names the temporaries a successful build could not remove,
// "note - N files of this build could not be removed and take X MB in
// <folder>: <names> - delete them by hand"; none when there are none.
std::optional<std::string> left_behind_note(messages::Lang lang, const StrandedTemporaries& left);

}  // namespace velnomar::build

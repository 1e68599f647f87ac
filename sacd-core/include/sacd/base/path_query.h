// Questions about what stands at a path, answered through the file layer of
// posix_file.h (its fault seam included): whether anything is there, and the
// entries of a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"

namespace sacd {

// Whether anything (a file, a folder, a link, dangling or not) stands at the
// path: false only when the path names nothing; a path that cannot be examined
// (no search permission, a file used as a folder) is the error (op Stat).
IoResult<bool> anything_at(const std::string& path);

// A folder, or a link that leads to one, at the path where a file is to be
// written: no file can take its place (the rename that would put it there
// fails with EISDIR, after all the writing). That failure, said before any
// byte (EISDIR, op Open, the path as given); none when anything else or
// nothing stands there, or the path cannot be examined (the write names that).
std::optional<IoError> folder_in_the_way(const std::string& path);

// Removes a file (as remove_file), and answers a failure only when something
// still stands at the path afterwards: a read-only disk refuses to remove even
// a name it never held, and a path under something that is no folder holds
// nothing. A path that cannot be examined counts as still taken.
IoResult<void> remove_file_if_there(const std::string& path);

// The names of a folder's own entries ("." and ".." left out), as bytes, in the
// order the system lists them; sub-folders are not entered. Opening the folder
// fails with op Open, reading an entry with op Read (the listing stops there).
IoResult<std::vector<std::string>> list_folder(const std::string& path);

}  // namespace sacd

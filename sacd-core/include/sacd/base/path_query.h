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

// What stands at the path where a regular file is to be written, when it is
// none: a folder, a FIFO, a device node or a socket, or a link (a chain of
// links) that leads to one, followed as a shell's ">" follows it. No writer
// puts a file in its place: the rename that would put it there fails on a
// folder (EISDIR, after all the writing) and silently replaces the rest (a
// device the system relies on, such as /dev/null, included). That refusal,
// said before any byte (op Open, the path as given, what stands there in
// `non_file`, so its class is IsAFolder, IsAPipe, IsADevice or IsASocket; a
// folder's errno EISDIR); none when a regular file or nothing stands there,
// or the path cannot be examined (the write names that). The look opens
// nothing, so a FIFO without a reader holds no one.
std::optional<IoError> non_file_in_the_way(const std::string& path);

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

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

// Whether the drive takes the last part of `path` as the name of a new file,
// for a name where nothing stands yet, asked of the drive itself: which names
// a file system refuses differs from driver to driver (FAT and exFAT refuse
// < > : " \ | ? * and control characters, FAT through FUSE every character
// outside ASCII, each has its own length limit), and each says it in its own
// way. The look makes an empty file at the name, exclusively and without
// following a link, and removes it at once. Before the removal the name is
// looked at once more while the file is still open (on FAT and exFAT a file
// keeps its number only while it is open or remembered): the name is removed
// only while it still holds that empty file, and what another program put in
// its place or wrote into it is left as it is. From just before it is made
// until it is removed the file is registered with the pass that removes
// temporaries when the program ends at once (forced_stop.h).
//
// None when the drive takes the name, also when something stands there by the
// time of the look (left for the caller's next look to find). A refusal of
// the name itself is class NameRefused (the driver's errno kept, `path` the
// name asked about), or NameTooLong. Any other failure to make the file is
// the create's (op Open): NotFound for a folder that is gone, PermissionDenied,
// ReadOnly, NoSpace ... The making passes the fault seam as an open of `path`
// (an injected errno is read as the drive's answer); between the making and
// the removal a hook of op Remove on `path` runs (ScopedIoHook), and no fault.
IoResult<void> probe_new_name(const std::string& path);

// The refusal of probe_new_name when it is one of the name itself
// (NameRefused, NameTooLong); none when the drive takes the name, and when the
// look fails for another cause, which the write that follows meets and names.
std::optional<IoError> refused_name(const std::string& path);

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

// Crash-safe writes of small files (projects, settings): the bytes go to a new
// temporary file beside the target, which is flushed and then renamed over the
// target. A failure at any step leaves the old target, or no target, and no
// temporary file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sacd/base/posix_file.h"

namespace sacd::desktop {

// Who may read a file once it is in place: a file a person keeps and shares
// (a project: `shared_file_mode`, 0666 less the umask, as every kept file the
// console and the build write), or its owner alone (the settings: 0600).
enum class FileAccess : std::uint8_t { Shared, OwnerOnly };

// Creates missing parent folders (mode 0700), writes the bytes to a temporary
// file created exclusively (private, 0600) and without following links,
// flushes it, gives it the mode of `access`, renames it over the target and
// flushes the folder. Safe to call from several threads: every call uses a
// temporary name of its own.
IoResult<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                                 FileAccess access = FileAccess::Shared);

// The temporary name of the next write to `path`: the path, ".", the process
// id, "-", a process-wide call counter, "-", nanoseconds since 1970 (0 before
// it), ".tmp". Each call gives a new name.
std::string next_temp_path(const std::string& path);

// The write of write_file_atomic through a given temporary name; an existing
// file or link of that name fails the write and is left as it is.
IoResult<void> write_file_atomic_via(const std::string& path, std::span<const std::uint8_t> bytes,
                                     const std::string& temp_path, FileAccess access = FileAccess::Shared);

// Writes a file that must not exist yet: the bytes go to a new temporary file
// beside the target (as above), which is flushed and then renamed onto the
// target without replacing anything; something that appeared at the target
// meanwhile fails the write with EEXIST (op Rename) and is left as it is. No
// folder is created. Every failure removes the temporary file, so a failed
// write leaves the folder as it was. The temporary is private (0600) until,
// just before the rename, it gets the mode of a file a person keeps and shares
// (`shared_file_mode`: 0666 less the umask).
IoResult<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace sacd::desktop

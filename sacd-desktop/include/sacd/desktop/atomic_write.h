// Crash-safe writes of small files (projects, settings): the bytes go to a new
// temporary file beside the target, which is flushed and then renamed over the
// target. A failure at any step leaves the old target, or no target, and no
// temporary file behind.
//
// A temporary's name is short whatever the target's (sacd::temp_path_beside:
// the start of the target's name, a token of its own, a suffix), so every name
// the file system takes for the target can be written. A new target's name
// that the drive refuses, for its characters or its length, fails before the
// temporary is made (sacd::refused_name), but a name past the limit that a
// look at it already tells (ENAMETOOLONG) fails at the rename; a name that
// something stands at the drive has taken.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sacd/base/posix_file.h"

namespace sacd::desktop {

// Who may read a new file once it is in place. Shared: a file a person keeps
// and shares (a project, a report) gets `shared_file_mode` (0666 less the
// umask), as every kept file the console and the build write. OwnerOnly: the
// settings, 0600. Either way a file that replaces another keeps the permission
// bits, and where the process may the owner and group, of the regular file it
// replaces (sacd::keep_replaced_access): a person who gave a file other
// access, or keeps it in a shared place a link leads to, keeps that.
enum class FileAccess : std::uint8_t { Shared, OwnerOnly };

// A file put in place whole or not at all, for writers that produce it piece
// by piece. Only a regular file (or nothing) at the target is ever replaced:
// a folder, a FIFO, a device or a socket there, or one a link there leads to,
// is refused before anything is made (sacd::non_file_in_the_way, naming its
// kind), and so is one put there while the file is written, right before the
// rename that would replace it. A new name that the drive refuses is refused
// before anything is made too, said for the target (sacd::refused_name). The
// bytes go to a new temporary file beside the target, created
// exclusively and without following links (a file or link planted under the
// name fails as a temporary whose place is taken, and is neither written
// through nor removed; a folder that refuses is named), and `place`
// flushes it, closes it and renames it onto the target. Until then the target
// is untouched; a staged file dropped without being placed, or whose placing
// fails, removes its temporary.
class StagedFile {
 public:
  // The temporary is private (0600) while it is written and gets the access
  // of `access` just before the rename.
  static IoResult<StagedFile> create(std::string target, std::string temp_path, FileAccess access);
  StagedFile(StagedFile&&) noexcept = default;
  StagedFile& operator=(StagedFile&&) = delete;

  File& file() { return file_; }
  const std::string& temp_path() const { return guard_.path(); }
  // Holds a lock (sacd::FileLock) on the temporary until it is placed or
  // removed, so that a look at the folder (sacd::probe_held_file) tells it
  // from one that a killed run left. Where the file system takes no lock the
  // temporary stays unheld: another run's look may then name it, no more.
  void hold_lock();
  // Flushes the temporary, gives it its access (see FileAccess; the file
  // replaced is the one at the target itself, a link there counts as no
  // regular file, and rename_noreplace replaces nothing), closes it and
  // renames it onto the target with `rename` (rename_replace or
  // rename_noreplace) through sacd::rename_into_place: what no regular file is
  // and was put at the target meanwhile is refused there, never replaced. A
  // folder that refuses the rename is named in the failure
  // (sacd::note_refusing_folder), as one that refuses the temporary.
  IoResult<void> place(IoResult<void> (*rename)(const std::string&, const std::string&));

 private:
  StagedFile(std::string target, TempFileGuard guard, File file, FileAccess access)
      : target_(std::move(target)), guard_(std::move(guard)), file_(std::move(file)), access_(access) {}
  std::string target_;
  TempFileGuard guard_;  // declared before the file: the file is closed before its name is removed
  File file_;
  FileAccess access_;
};

// Whether a write may take the place of what already stands at its target.
// Keep: the write puts a new file at a name where nothing is, and never
// replaces: the rename itself refuses (rename_noreplace), so a file, a link or
// anything else that appears at the target while the bytes are written (a
// second program, a sync tool) fails the write with EEXIST (op Rename) and is
// left as it is, byte for byte; the temporary is removed.
enum class Existing : std::uint8_t { Replace, Keep };

// Creates missing parent folders of `path` (mode 0700), then writes where a
// shell's ">" would: a link at `path` is followed, link after link, to the
// file it leads to (sacd::resolve_output_path: a dangling link's target is
// made, a circle of links is refused with ELOOP), and the link stays; what is
// no regular file there is refused, never replaced (see StagedFile). The
// bytes go to a temporary file beside that file, created exclusively
// (private, 0600) and without following links, which is flushed, given the
// access of `access`, renamed over the file and the folder flushed. A folder
// that refuses is named in the failure (sacd::note_refusing_folder). Safe to
// call from several threads: every call uses a temporary name of its own.
// With Existing::Keep nothing is replaced and no link at `path` is followed:
// a link there is something that stands there (see Existing).
IoResult<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes,
                                 FileAccess access = FileAccess::Shared, Existing existing = Existing::Replace);

// The temporary name of the next write to `path`: sacd::temp_path_beside with
// the suffix ".tmp" (at most 40 bytes of the target's name, ".", a fresh
// sacd::temp_token, ".tmp"). Each call gives a new name.
std::string next_temp_path(const std::string& path);

// The write of write_file_atomic through a given temporary name, onto `path`
// itself (a link there is replaced, not followed, unless it leads to what is
// no regular file, which is refused as at every writer; no folder is made); an
// existing file or link of the temporary's name fails the write as a
// temporary whose place is taken, and is left as it is.
IoResult<void> write_file_atomic_via(const std::string& path, std::span<const std::uint8_t> bytes,
                                     const std::string& temp_path, FileAccess access = FileAccess::Shared);

// Writes a file that must not exist yet: the bytes go to a new temporary file
// beside the target (as above), which is flushed and then renamed onto the
// target without replacing anything; something that appeared at the target
// meanwhile fails the write with EEXIST (op Rename) and is left as it is. No
// folder is created. Every failure removes the temporary file, so a failed
// write leaves the folder as it was. The temporary is private (0600) until,
// just before the rename, it gets the mode of a file a person keeps and shares
// (`shared_file_mode`: 0666 less the umask), or the one `access` names.
IoResult<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes,
                              FileAccess access = FileAccess::Shared);

}  // namespace sacd::desktop

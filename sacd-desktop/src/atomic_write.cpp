#include "sacd/desktop/atomic_write.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "sacd/base/path_query.h"
#include "sacd/base/placed_file.h"

namespace sacd::desktop {
namespace {

// Creates each missing folder of `dir` with mode 0700, so that a settings
// folder made here is private to the user. Folders already there are kept as
// they are; a path component that is not a folder fails with ENOTDIR, one
// that cannot be looked at (links in a circle) with the look's error.
IoResult<void> make_folders(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    const std::string text = prefix.string();
    if (::mkdir(text.c_str(), 0700) == 0) continue;
    int err = errno;
    if (err == EEXIST) {
      // Something stands there: a folder (through links too) is gone into; a
      // file is no folder; a look that fails (links in a circle) says why.
      struct stat st {};
      if (::stat(text.c_str(), &st) != 0) {
        err = errno;
      } else if (S_ISDIR(st.st_mode)) {
        continue;
      } else {
        err = ENOTDIR;
      }
    }
    return std::unexpected(IoError{err, false, IoOp::Open, text});
  }
  return {};
}

// A failure of a writer of kept files, with the folder that refused named.
IoResult<void> noted(IoResult<void> r) {
  if (!r) return std::unexpected(note_refusing_folder(std::move(r.error())));
  return r;
}

// Writes the bytes through a staged file (see StagedFile) onto `path`.
IoResult<void> write_then_rename(const std::string& path, std::span<const std::uint8_t> bytes,
                                 const std::string& temp_path,
                                 IoResult<void> (*rename)(const std::string&, const std::string&), FileAccess access) {
  auto staged = StagedFile::create(path, temp_path, access);
  if (!staged) return std::unexpected(staged.error());
  if (auto w = staged->file().pwrite_all(bytes, 0); !w) return w;
  return staged->place(rename);
}

}  // namespace

IoResult<StagedFile> StagedFile::create(std::string target, std::string temp_path, FileAccess access) {
  // Nothing but a regular file is ever replaced: a FIFO, a device or a socket
  // would be, without a word, by the rename; a folder would refuse it only
  // after all the writing. Said before the temporary is made.
  if (auto standing = non_file_in_the_way(target)) return std::unexpected(std::move(*standing));
  // A name the drive refuses is said for the target, before a temporary is
  // made: the temporary, named after the target, would meet it first and say
  // it as a cause of its own ("not found" from exFAT through FUSE).
  if (const auto there = anything_at(target); there && !*there) {
    if (auto refused = refused_name(target)) return std::unexpected(std::move(*refused));
  }
  auto temp = create_temp_file(std::move(temp_path));
  if (!temp) return std::unexpected(note_refusing_folder(temp.error()));
  return StagedFile(std::move(target), std::move(temp->guard), std::move(temp->file), access);
}

void StagedFile::hold_lock() { guard_.hold(FileLock::hold(file_).value_or(FileLock{})); }

IoResult<void> StagedFile::place(IoResult<void> (*rename)(const std::string&, const std::string&)) {
  if (auto s = file_.sync(); !s) return s;
  // The access is looked up now, just before the file it replaces goes; a
  // rename that never replaces puts a new file in place.
  bool kept = false;
  if (rename != &rename_noreplace) {
    const auto replaced = keep_replaced_access(file_, target_);
    if (!replaced) return std::unexpected(replaced.error());
    kept = *replaced;
  }
  if (!kept) {
    if (auto m = file_.set_mode(access_ == FileAccess::OwnerOnly ? 0600 : shared_file_mode()); !m) return m;
  }
  if (auto c = file_.close(); !c) return c;
  // What stands at the target is looked at once more right before the rename.
  if (auto r = rename_into_place(guard_.path(), target_, rename); !r) return r;
  guard_.release();
  return {};
}

std::string next_temp_path(const std::string& path) { return temp_path_beside(path, ".tmp"); }

IoResult<void> write_file_atomic(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess access,
                                 Existing existing) {
  if (path.empty()) return std::unexpected(IoError{ENOENT, false, IoOp::Open, path});
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    if (auto made = make_folders(parent); !made) return noted(made);
  }
  if (existing == Existing::Keep) {
    // A new name, as a shell's "set -C" makes it: a link there is no way
    // through but something already there, which the rename leaves alone.
    return write_new_file(path, bytes, access);
  }
  // Written where a shell's ">" would write: through a link at the path to
  // the file it leads to (made when the link dangles), the link kept.
  const auto target = resolve_output_path(path);
  if (!target) return std::unexpected(target.error());
  return write_file_atomic_via(*target, bytes, next_temp_path(*target), access);
}

IoResult<void> write_file_atomic_via(const std::string& path, std::span<const std::uint8_t> bytes,
                                     const std::string& temp_path, FileAccess access) {
  if (auto w = write_then_rename(path, bytes, temp_path, rename_replace, access); !w) return w;
  // The rename is durable only once the folder itself is flushed.
  return sync_directory_of(path);
}

IoResult<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes, FileAccess access) {
  if (path.empty()) return std::unexpected(IoError{ENOENT, false, IoOp::Open, path});
  if (auto w = write_then_rename(path, bytes, next_temp_path(path), rename_noreplace, access); !w) return w;
  // The file is whole and in place: a folder that cannot be flushed leaves it
  // at risk only from a power loss, and is no reason to call the write failed.
  (void)sync_directory_of(path);
  return {};
}

}  // namespace sacd::desktop

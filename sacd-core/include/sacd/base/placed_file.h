// What every writer of a kept file (an image, a report, a project, the
// settings) shares about the file it puts in place: the name of its temporary,
// where a link at the target leads, and who may use the file once it replaces
// another.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sacd/base/posix_file.h"

namespace sacd {

// "pid-counter-nanoseconds": unique within the process even within one
// nanosecond, and across processes by the pid.
std::string temp_token();

// The most bytes of a target's own name that a temporary's name repeats.
inline constexpr std::size_t kTempStemBytes = 40;

// The longest start of `name` of at most `limit` bytes that ends between two
// characters (a malformed sequence counts as its own characters).
std::string_view name_stem(std::string_view name, std::size_t limit);

// The path of a new temporary beside `target`, in the target's folder:
// the target's file name cut to at most kTempStemBytes bytes (never inside a
// UTF-8 character), ".", a fresh temp_token(), then `suffix` (".tmp",
// ".build-temp" ...). Whatever the length of the target's name, the
// temporary's name stays short (under 120 bytes with a suffix of up to 20), so
// any name the file system takes for the target can be written through it;
// the start of the target's name keeps the temporary recognisable.
std::string temp_path_beside(std::string_view target, std::string_view suffix);

// Who may use a file: its permission bits (the 0777 part) and its owner and group.
struct FileAccessBits {
  std::uint32_t mode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  bool operator==(const FileAccessBits&) const = default;
};

// Gives `file`, which a rename is about to put at `target`, the access of the
// file it replaces there: replacing a file changes its bytes, not who may use
// it. One look at `target` that follows no link (the rename replaces the name,
// and a link there is no regular file it would keep) finds that file; true when
// it was there and its access was given (give_file_access), false when
// nothing, a link or no regular file stands at `target`, or it cannot be
// looked at: the caller then gives the mode of a new file.
IoResult<bool> keep_replaced_access(File& file, const std::string& target);

// Gives the open file `bits`: its owner and group first where the process may
// (a refusal, as for anyone but root giving a file away, or from a file
// system that keeps no owner, is no failure), then the permission bits
// (set_mode; a file system without modes is no failure).
IoResult<void> give_file_access(File& file, const FileAccessBits& bits);

// For a failed write of a kept file (creating its folders, its temporary, the
// rename into place, or a look at the target): when a folder and not the file
// refused, names that folder in e.place, as the path spells it. A folder on
// the way that is no folder (ENOTDIR) names the first part of the path that is
// there and is none. A refused permission (EACCES, EPERM) names the first
// folder on the way this process may not pass, else the folder the name is
// made or replaced in (the current folder, in full, for a bare name): a new
// file and a rename need the folder's permission, not the file's. Any other
// failure, or a place no longer found, leaves e.place empty.
IoError note_refusing_folder(IoError e);

// The last step of every writer that stages a file: renames the finished
// temporary `temp` onto `target` with `rename` (rename_replace or
// rename_noreplace), after one more look at the target right before it. The
// first look (non_file_in_the_way, before the temporary was made) saw a
// regular file or nothing; a folder, a FIFO, a device or a socket put there
// while the temporary was written (or one a link there now leads to) would be
// replaced by the rename without a word, and is refused as the first look
// refuses it instead (the same IoError, naming its kind in `non_file`), the
// node left as it is. A folder that refuses the rename is named in the
// failure (note_refusing_folder). The temporary is the caller's to remove.
IoResult<void> rename_into_place(const std::string& temp, const std::string& target,
                                 IoResult<void> (*rename)(const std::string&, const std::string&) = rename_replace);

// Where a write to `path` lands, as a shell's ">" would put it: a link at the
// path is followed, link after link, to the name it finally points at, which
// may not exist yet (a dangling link's target is created, the link stays).
// Links in the folders on the way are left to the system. A path that is no
// link is its own answer. Links that lead in a circle, or more than 40 of them,
// give ELOOP; a link that cannot be read gives its error (op Open).
IoResult<std::string> resolve_output_path(const std::string& path);

}  // namespace sacd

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

// The access of the regular file at `target` (links followed), for a writer
// that replaces it: replacing a file changes its bytes, not who may read it.
// None when nothing, or no regular file, is there, or it cannot be looked at.
std::optional<FileAccessBits> existing_file_access(const std::string& target);

// Gives the open file `bits`: its owner and group first where the process may
// (a refusal, as for anyone but root giving a file away, is no failure), then
// the permission bits (set_mode; a file system without modes is no failure).
IoResult<void> give_file_access(File& file, const FileAccessBits& bits);

// The mode a file put at `target` gets: the permission bits of the regular
// file there now, else `new_mode` (shared_file_mode() for a file a person
// keeps and shares, 0600 for a private one).
std::uint32_t placed_file_mode(const std::string& target, std::uint32_t new_mode);

// Where a write to `path` lands, as a shell's ">" would put it: a link at the
// path is followed, link after link, to the name it finally points at, which
// may not exist yet (a dangling link's target is created, the link stays).
// Links in the folders on the way are left to the system. A path that is no
// link is its own answer. Links that lead in a circle, or more than 40 of them,
// give ELOOP; a link that cannot be read gives its error (op Open).
IoResult<std::string> resolve_output_path(const std::string& path);

}  // namespace sacd

// The descriptors a console command was started with, and which of them a
// path names. A path that names one of them (/dev/stdout, /dev/stdin,
// /dev/fd/N, /proc/self/fd/N, or the name of the file one is open on) is that
// descriptor: an output written there goes through it, at its position, as a
// shell's redirection set it up, and is never staged and renamed over the
// file behind it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sacd/base/posix_file.h"

namespace velnomar::cli {

// The descriptors open when the command began, taken before it opens
// anything: a descriptor that was closed then names no stream of the
// program's, whatever file the program opens later is given its number.
class OwnDescriptors {
 public:
  static OwnDescriptors now();
  bool open(int fd) const;
  const std::vector<int>& numbers() const { return numbers_; }

 private:
  std::vector<int> numbers_;  // ascending
};

// What a path names among the program's own descriptors, and what that
// descriptor is now.
struct NamedDescriptor {
  enum class State : std::uint8_t {
    Writable,     // open for writing onto a regular file that still has a name
    ReadOnly,     // open only for reading (or only as a path) onto a regular file
    RemovedFile,  // onto a regular file whose every name was removed
    NotAFile,     // onto a pipe, a terminal or another device, a socket, a folder
    Closed,       // spelled as a descriptor (/dev/fd/N ...) that was not open when the command began
  };
  int fd = -1;
  State state = State::Closed;
  sacd::NonFile non_file = sacd::NonFile::None;  // what it is, for NotAFile
};

// The descriptor `path` names, if any. A path that leads, link after link, to
// an entry of the program's descriptor folder (/proc/self/fd, where
// /dev/stdin, /dev/stdout, /dev/stderr and /dev/fd lead) names that
// descriptor by its spelling, open or not. Any other path names a descriptor
// when it is the same regular file (sacd::one_file) as one the program
// holds: one open for writing is chosen first (the lowest number), else the
// lowest open for reading. None for a path that names no descriptor.
std::optional<NamedDescriptor> descriptor_named_by(const std::string& path, const OwnDescriptors& own);

}  // namespace velnomar::cli

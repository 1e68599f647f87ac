// How a file a person keeps (an image, a plant file, a project) comes to be,
// read from an strace of the program that wrote it: the program is run under
// `strace -f -y` with a chosen umask, and the trace tells where the file came
// from, with which mode its temporary was created and which mode it was given
// before it was put in place.
#pragma once

#include <string>
#include <vector>

namespace velnomar::testsupport {

// One traced system call: its name and its whole line.
struct TracedCall {
  std::string name;
  std::string line;
};

// The calls of an strace -f output file, in order.
std::vector<TracedCall> traced_calls(const std::string& trace);

// The quoted strings of a traced call, in order (paths, with -y also the paths
// of descriptors "3</path>", which are not quoted and not among them).
std::vector<std::string> quoted_args(const std::string& line);

// The argv that runs `command` under strace (file calls and fchmod, descriptors
// shown with their paths) writing to `trace_path`, with the umask set first
// ("022", "027").
std::vector<std::string> traced_argv(const std::string& umask, const std::string& trace_path,
                                     const std::vector<std::string>& command);

// What is wrong with how `path` came to be, empty when nothing is: it must
// appear by exactly one rename that cannot replace; its first name (following
// the renames back) must be created new (O_EXCL, O_NOFOLLOW) with mode 0600;
// and before the rename onto `path`, and never before that creation, that
// temporary must be given `mode` by fchmod, and no other mode.
std::vector<std::string> shared_file_faults(const std::vector<TracedCall>& calls, const std::string& path,
                                            unsigned mode);

// The permission bits of the file at `path`, or -1.
int file_mode(const std::string& path);

}  // namespace velnomar::testsupport

// Things that are no regular file standing where a writer's target is (a
// FIFO, a character device node, a Unix socket), made for the tests that
// every writer refuses them, names them, and leaves each the node it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velnomar::testsupport {

enum class NonFileKind : std::uint8_t { Pipe, Device, Socket };

// Makes one at `path`. The device node is a character device with the numbers
// of /dev/null (1, 3), so that a writer that wrongly wrote into it would
// write into nothing; making one needs root (CAP_MKNOD). A socket's own name
// (the last part of the path) must be short: its address holds 107 bytes. False
// when it cannot be made.
bool make_non_file(NonFileKind kind, const std::string& path);

// "a FIFO", "a device node", "a socket": for a test's trace.
const char* non_file_name(NonFileKind kind);

// What stands at a path, links not followed: its type, inode and device
// numbers. A writer that replaced the node, or a link to it, changes it.
struct NodeLook {
  std::uint32_t type = 0;  // st_mode & S_IFMT
  std::uint64_t inode = 0;
  std::uint64_t rdev = 0;
  bool operator==(const NodeLook&) const = default;
};
std::optional<NodeLook> node_look(const std::string& path);

}  // namespace velnomar::testsupport

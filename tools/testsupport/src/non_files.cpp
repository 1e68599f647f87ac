#include "velnomar/testsupport/non_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace velnomar::testsupport {

bool make_non_file(NonFileKind kind, const std::string& path) {
  switch (kind) {
    case NonFileKind::Pipe: return ::mkfifo(path.c_str(), 0600) == 0;
    case NonFileKind::Device: return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    case NonFileKind::Socket: {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (path.size() >= sizeof(addr.sun_path)) return false;
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      // The node stays once the socket is closed: no one listens on it.
      const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
      ::close(fd);
      return bound;
    }
  }
  return false;
}

const char* non_file_name(NonFileKind kind) {
  switch (kind) {
    case NonFileKind::Pipe: return "a FIFO";
    case NonFileKind::Device: return "a device node";
    case NonFileKind::Socket: return "a socket";
  }
  return "?";
}

std::optional<NodeLook> node_look(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return NodeLook{static_cast<std::uint32_t>(st.st_mode & S_IFMT), static_cast<std::uint64_t>(st.st_ino),
                  static_cast<std::uint64_t>(st.st_rdev)};
}

}  // namespace velnomar::testsupport

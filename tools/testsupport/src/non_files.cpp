#include "velnomar/testsupport/non_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace velnomar::testsupport {

bool make_non_file(NonFileKind kind, const std::string& path) {
  switch (kind) {
    case NonFileKind::Pipe: return ::mkfifo(path.c_str(), 0600) == 0;
    case NonFileKind::Device: return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    case NonFileKind::Socket: {
      // A socket's address holds at most 107 bytes: the folder is reached
      // through a descriptor of it, so that a long temporary folder still fits.
      const std::size_t slash = path.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
      const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0) return false;
      const std::string address = "/proc/self/fd/" + std::to_string(dir) + "/" + path.substr(slash + 1);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const int fd = address.size() < sizeof(addr.sun_path) ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
      bool bound = false;
      if (fd >= 0) {
        std::memcpy(addr.sun_path, address.c_str(), address.size() + 1);
        // The node stays once the socket is closed: no one listens on it.
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
      }
      ::close(dir);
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

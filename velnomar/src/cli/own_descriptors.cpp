#include "velnomar/cli/own_descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <string_view>

#include "sacd/base/path_query.h"
#include "sacd/base/posix_file.h"
#include "velnomar/cli/console.h"

namespace velnomar::cli {
namespace {

// The program's descriptor folder: /proc/self/fd, whose entries are links
// that the system follows to the open file itself (a pipe, a removed file).
constexpr const char* kDescriptorFolder = "/proc/self/fd";

// `text` as a descriptor number: decimal digits only, no sign, no blank.
std::optional<int> descriptor_number(std::string_view text) {
  int n = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool same_folder(const std::string& a, const struct stat& b) {
  struct stat st {};
  return ::stat(a.c_str(), &st) == 0 && st.st_dev == b.st_dev && st.st_ino == b.st_ino;
}

// The descriptor a path spells: the path, or a link on its way (followed
// one at a time, as the system follows them), is an entry of the descriptor
// folder. The entry of a closed descriptor is not there, so the system's own
// look says nothing of it: this one reads the spelling.
std::optional<int> spelled_descriptor(const std::string& path) {
  struct stat folder {};
  if (::stat(kDescriptorFolder, &folder) != 0) return std::nullopt;
  std::string at = path;
  for (int links = 0; links <= 40; ++links) {
    const std::size_t slash = at.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
    const std::string_view name = slash == std::string::npos ? std::string_view(at) : std::string_view(at).substr(slash + 1);
    if (const auto n = descriptor_number(name); n && same_folder(parent, folder)) return n;
    char text[PATH_MAX];
    const ssize_t length = ::readlink(at.c_str(), text, sizeof text);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return std::nullopt;
    const std::string target(text, static_cast<std::size_t>(length));
    at = target.starts_with('/') ? target : parent + "/" + target;
  }
  return std::nullopt;
}

bool open_for_writing(int flags) {
  if ((flags & O_PATH) != 0) return false;
  const int mode = flags & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

// What the open descriptor `fd` is now.
NamedDescriptor describe(int fd) {
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || flags == -1) return {fd, NamedDescriptor::State::Closed};
  if (!S_ISREG(st.st_mode)) {
    // The base's one look names what it is, through the descriptor's entry.
    const auto standing = sacd::non_file_in_the_way(std::string(kDescriptorFolder) + "/" + std::to_string(fd));
    return {fd, NamedDescriptor::State::NotAFile, standing ? standing->non_file : sacd::NonFile::Device};
  }
  if (st.st_nlink == 0) return {fd, NamedDescriptor::State::RemovedFile};
  return {fd, open_for_writing(flags) ? NamedDescriptor::State::Writable : NamedDescriptor::State::ReadOnly};
}

}  // namespace

OwnDescriptors OwnDescriptors::now() {
  OwnDescriptors own;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(kDescriptorFolder), ::closedir);
  if (dir) {
    const int listing = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
      if (const auto n = descriptor_number(entry->d_name); n && *n != listing) own.numbers_.push_back(*n);
    }
  } else {
    // No descriptor folder: every number the process may hold is asked.
    struct rlimit limit {};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? std::min<rlim_t>(limit.rlim_cur, 65536) : 1024;
    for (int fd = 0; static_cast<rlim_t>(fd) < most; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) own.numbers_.push_back(fd);
    }
  }
  // A standard stream held on /dev/null only because it was closed is closed.
  std::erase_if(own.numbers_, standard_descriptor_was_closed);
  std::sort(own.numbers_.begin(), own.numbers_.end());
  return own;
}

bool OwnDescriptors::open(int fd) const { return std::binary_search(numbers_.begin(), numbers_.end(), fd); }

std::optional<NamedDescriptor> descriptor_named_by(const std::string& path, const OwnDescriptors& own) {
  if (const auto n = spelled_descriptor(path)) {
    if (!own.open(*n)) return NamedDescriptor{*n, NamedDescriptor::State::Closed};
    return describe(*n);
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::optional<int> reader;
  for (const int fd : own.numbers()) {
    if (!sacd::one_file(fd, path)) continue;
    if (open_for_writing(::fcntl(fd, F_GETFL))) return describe(fd);
    if (!reader) reader = fd;
  }
  if (reader) return describe(*reader);
  return std::nullopt;
}

}  // namespace velnomar::cli

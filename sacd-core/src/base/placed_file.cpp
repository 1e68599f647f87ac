#include "sacd/base/placed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/error.h"
#include "sacd/base/path_query.h"
#include "sacd/base/utf8.h"

namespace sacd {
namespace {

// The most links followed before a chain counts as a circle, as the system's own limit.
constexpr int kMaxLinks = 40;

}  // namespace

std::string_view name_stem(std::string_view name, std::size_t limit) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    (void)utf8_next(name, pos);
    if (pos > limit) break;
    end = pos;
  }
  return name.substr(0, end);
}

std::string temp_token() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t n = counter.fetch_add(1, std::memory_order_relaxed);
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(::getpid()) + "-" + std::to_string(n) + "-" + std::to_string(nanos);
}

std::string temp_path_beside(std::string_view target, std::string_view suffix) {
  const std::size_t slash = target.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : target.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  std::string path(folder);
  path.append(name_stem(name, kTempStemBytes));
  path.push_back('.');
  path.append(temp_token());
  path.append(suffix);
  return path;
}

IoResult<bool> keep_replaced_access(File& file, const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  VN_TRY(give_file_access(file, FileAccessBits{static_cast<std::uint32_t>(st.st_mode & 0777), st.st_uid, st.st_gid}));
  return true;
}

IoResult<void> give_file_access(File& file, const FileAccessBits& bits) {
  // The owner first: a change of owner clears set-id bits, and the mode below
  // is set after it either way. Only root may give a file away; anyone else
  // keeps the file as their own with the old mode.
  if (::fchown(file.fd(), bits.uid, bits.gid) != 0 && !keeps_no_file_access(errno)) {
    return std::unexpected(IoError{errno, false, IoOp::Write, file.path()});
  }
  return file.set_mode(bits.mode);
}

namespace {

// The folder the last part of `path` stands in, as the path spells it; the
// current folder in full for a bare name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string(".") : here.string();
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Each folder on the way to the last part of `path` (with `whole`, the path
// itself too), as the path spells it: "a", "a/b" for "a/b/c".
std::vector<std::string> parts_on_the_way(const std::string& path, bool whole) {
  std::vector<std::string> parts;
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    if (path[at - 1] != '/') parts.push_back(path.substr(0, at));
  }
  if (whole && !path.empty() && path.back() != '/') parts.push_back(path);
  return parts;
}

}  // namespace

IoError note_refusing_folder(IoError e) {
  e.place.clear();
  if (e.eof || e.path.empty() || e.path.find('\0') != std::string::npos) return e;
  if (e.err == ENOTDIR) {
    for (const std::string& part : parts_on_the_way(e.path, true)) {
      struct stat st {};
      if (::stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        e.place = part;
        break;
      }
    }
  } else if (e.err == EACCES || e.err == EPERM) {
    for (const std::string& part : parts_on_the_way(e.path, false)) {
      struct stat st {};
      if (::stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, part.c_str(), X_OK, AT_EACCESS) != 0) {
        e.place = part;
        return e;
      }
    }
    e.place = folder_of(e.path);
  }
  return e;
}

IoResult<std::string> resolve_output_path(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), to.data(), to.size());
    if (n < 0) return std::unexpected(IoError{errno, false, IoOp::Open, at});
    // A link that grew since it was looked at is looked at again (one more hop).
    if (static_cast<std::size_t>(n) >= to.size()) continue;
    to.resize(static_cast<std::size_t>(n));
    if (to.empty()) return std::unexpected(IoError{ENOENT, false, IoOp::Open, at});
    if (to.front() == '/') {
      at = std::move(to);
    } else {
      const std::size_t slash = at.rfind('/');
      at = (slash == std::string::npos ? std::string{} : at.substr(0, slash + 1)) + to;
    }
  }
  return std::unexpected(IoError{ELOOP, false, IoOp::Open, path});
}

IoResult<void> rename_into_place(const std::string& temp, const std::string& target,
                                 IoResult<void> (*rename)(const std::string&, const std::string&)) {
  if (auto standing = non_file_in_the_way(target)) return std::unexpected(std::move(*standing));
  if (auto r = rename(temp, target); !r) return std::unexpected(note_refusing_folder(std::move(r.error())));
  return {};
}

}  // namespace sacd

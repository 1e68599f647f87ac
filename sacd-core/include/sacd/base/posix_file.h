// A small POSIX file layer: positioned reads and writes, exclusive no-follow
// creation, fsync, renames that never or always replace, removal, and a guard that removes
// temporary files on every failure path.
//
// Failures are `IoError` values carrying errno. Tests inject failures through
// `ScopedIoFault`, which makes the next matching operations fail with a chosen
// errno (or end early, for reads) without touching the real file system.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace sacd {

// The class of an I/O failure as the rest of the system names it.
enum class IoClass : std::uint8_t { Truncated = 0, NotFound = 1, PermissionDenied = 2, Other = 3 };

enum class IoOp : std::uint8_t { Open, Read, Write, Sync, Rename, Remove, Stat, Truncate };

// The debug names: UnexpectedEof, NotFound, PermissionDenied, Other; Open, Read, ... as spelled above.
std::string_view io_class_name(IoClass c);
std::string_view io_op_name(IoOp op);

struct IoError {
  int err = 0;              // errno; 0 when `eof` is set
  bool eof = false;         // the file ended before the bytes asked for
  IoOp op = IoOp::Read;
  std::string path;
  std::string message{};    // a text of our own in place of the system's; empty: the system's

  IoClass io_class() const;
  // The operating system's own text for the failure ("No such file or directory").
  std::string system_text() const;
  bool operator==(const IoError&) const = default;
};

IoClass io_error_class(const IoError& e);

template <typename T>
using IoResult = std::expected<T, IoError>;

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  File& operator=(File&& o) noexcept;
  ~File();

  static IoResult<File> open_read(const std::string& path);
  // Read-write on an existing file.
  static IoResult<File> open_update(const std::string& path);
  // Creates a new file; fails with EEXIST when anything (a file, a link) is there.
  // `mode` is the permission bits before the umask (0600 keeps it private).
  static IoResult<File> create_exclusive(const std::string& path, std::uint32_t mode = 0644);
  // Creates a file for writing or truncates the regular file there; a link at
  // the path is refused (ELOOP), never followed.
  static IoResult<File> create_truncate(const std::string& path, std::uint32_t mode = 0644);
  // Creates a file for writing or truncates the one there, as a shell's ">"
  // does: a link at the path is followed. For an output the user names.
  static IoResult<File> open_output(const std::string& path, std::uint32_t mode = 0644);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Reads up to out.size() bytes at `offset`; fewer only at the end of the file.
  IoResult<std::size_t> pread(std::span<std::uint8_t> out, std::uint64_t offset) const;
  // Reads exactly out.size() bytes; an early end is an IoError with eof set.
  IoResult<void> pread_exact(std::span<std::uint8_t> out, std::uint64_t offset) const;
  IoResult<void> pwrite_all(std::span<const std::uint8_t> data, std::uint64_t offset);
  // Writes all of `data` at the file's own position (a pipe or a device too).
  IoResult<void> write_all(std::span<const std::uint8_t> data);
  IoResult<std::uint64_t> size() const;
  IoResult<void> truncate(std::uint64_t size);
  IoResult<void> sync();
  IoResult<void> close();

 private:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

// Sequential writer over a File with a large buffer (image and area files).
class FileWriter {
 public:
  explicit FileWriter(File& file, std::uint64_t start = 0, std::size_t buffer_bytes = 1 << 20);
  IoResult<void> write(std::span<const std::uint8_t> data);
  IoResult<void> flush();
  std::uint64_t position() const { return pos_ + buf_.size(); }

 private:
  File* file_;
  std::uint64_t pos_;
  std::size_t cap_;
  std::string buf_;
};

// rename(2) that fails with EEXIST instead of replacing an existing target.
IoResult<void> rename_noreplace(const std::string& from, const std::string& to);
// rename(2) that replaces an existing target (a link there is replaced, not followed).
IoResult<void> rename_replace(const std::string& from, const std::string& to);
IoResult<void> remove_file(const std::string& path);
IoResult<void> sync_directory_of(const std::string& path);
IoResult<std::string> read_whole_file(const std::string& path, std::uint64_t limit);
bool path_exists(const std::string& path);  // true also for a dangling link

// The device and inode a path names (links followed): two paths name one file
// exactly when their identities are equal, whatever their spelling.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
IoResult<FileIdentity> file_identity(const std::string& path);

// Owns a temporary path: removes it when destroyed unless released.
class TempFileGuard {
 public:
  TempFileGuard() = default;
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  TempFileGuard(TempFileGuard&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  ~TempFileGuard();
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::string path_;
};

// Test seam: while alive, operations of kind `op` whose path contains `path_part`
// fail after `skip` successful matching calls. For reads, `short_read` makes the
// call end early (as at the end of the file) instead of failing with errno.
class ScopedIoFault {
 public:
  ScopedIoFault(IoOp op, int err, std::string path_part = {}, int skip = 0, bool short_read = false);
  ~ScopedIoFault();
  ScopedIoFault(const ScopedIoFault&) = delete;
  ScopedIoFault& operator=(const ScopedIoFault&) = delete;
  // True once an operation was made to fail.
  bool fired() const { return fired_->load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> fired_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace sacd

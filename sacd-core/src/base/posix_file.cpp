#include "sacd/base/posix_file.h"
#include "sacd/base/path_query.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/error.h"

namespace sacd {
namespace {

struct Fault {
  IoOp op;
  int err;
  std::string path_part;
  int skip;
  bool short_read;
  bool once = false;  // fails one call, then lets every call through
  bool spent = false;
  std::shared_ptr<std::atomic<bool>> fired;
  std::shared_ptr<std::atomic<std::uint64_t>> matched;
  std::function<void()> hook{};  // a hook instead of a failure
};

std::mutex g_fault_mutex;
std::vector<Fault> g_faults;
std::atomic<int> g_fault_count{0};

enum class FaultAction { None, Fail, ShortRead };

// Checked on every operation; costs one relaxed load when no fault is set.
FaultAction check_fault(IoOp op, const std::string& path, int& err) {
  if (g_fault_count.load(std::memory_order_relaxed) == 0) return FaultAction::None;
  std::function<void()> hook;
  const FaultAction action = [&] {
    std::lock_guard lock(g_fault_mutex);
    for (auto& f : g_faults) {
      if (f.op != op || path.find(f.path_part) == std::string::npos) continue;
      f.matched->fetch_add(1, std::memory_order_relaxed);
      if (f.hook) {
        hook = f.hook;
        return FaultAction::None;
      }
      if (f.spent) return FaultAction::None;
      if (f.skip > 0) {
        --f.skip;
        return FaultAction::None;
      }
      f.spent = f.once;
      err = f.err;
      f.fired->store(true, std::memory_order_relaxed);
      return f.short_read ? FaultAction::ShortRead : FaultAction::Fail;
    }
    return FaultAction::None;
  }();
  // Without the lock: an operation held in its hook holds no other one.
  if (hook) hook();
  return action;
}

// Runs the first hook (ScopedIoHook) of `op` on `path` and nothing else: a
// moment a test acts at, where an injected failure would stand for nothing
// the code can meet there.
void run_hooks(IoOp op, const std::string& path) {
  if (g_fault_count.load(std::memory_order_relaxed) == 0) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(g_fault_mutex);
    for (auto& f : g_faults) {
      if (!f.hook || f.op != op || path.find(f.path_part) == std::string::npos) continue;
      f.matched->fetch_add(1, std::memory_order_relaxed);
      hook = f.hook;
      break;
    }
  }
  if (hook) hook();
}

IoError make_error(int err, IoOp op, const std::string& path) { return IoError{err, false, op, path}; }

// The system reads a path up to its first NUL byte: such a path would name
// another file than the one asked for.
std::optional<IoError> nul_in_path(IoOp op, const std::string& path) {
  if (path.find('\0') == std::string::npos) return std::nullopt;
  IoError e = make_error(EINVAL, op, path);
  e.message = "the path holds a NUL character";
  return e;
}

// The paths of the temporaries this process holds, one entry per guard.
std::mutex g_owned_mutex;
std::vector<std::string> g_owned;
std::atomic<int> g_owned_count{0};

void own_path(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard lock(g_owned_mutex);
  g_owned.push_back(path);
  g_owned_count.fetch_add(1, std::memory_order_relaxed);
}

void disown_path(const std::string& path) {
  if (path.empty()) return;
  std::lock_guard lock(g_owned_mutex);
  const auto it = std::find(g_owned.begin(), g_owned.end(), path);
  if (it == g_owned.end()) return;
  g_owned.erase(it);
  g_owned_count.fetch_sub(1, std::memory_order_relaxed);
}

// Costs one relaxed load while the process holds no temporary.
bool is_owned_path(const std::string& path) {
  if (g_owned_count.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard lock(g_owned_mutex);
  return std::find(g_owned.begin(), g_owned.end(), path) != g_owned.end();
}

// Runs `step(done)`, a pread or pwrite of the bytes from `done` on, until `size`
// bytes have gone through, again after EINTR; a step that moves nothing ends it
// early (the file ended, or the device took nothing). The bytes done.
template <typename Step>
IoResult<std::size_t> transfer(std::size_t size, IoOp op, const std::string& path, Step step) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = step(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(make_error(errno, op, path));
    }
    if (n == 0) break;
    done += std::size_t(n);
  }
  return done;
}

std::optional<IoError> injected(IoOp op, const std::string& path) {
  int err = 0;
  if (check_fault(op, path, err) == FaultAction::Fail) return make_error(err, op, path);
  return std::nullopt;
}

// The folder the last part of `path` stands in ("." for a bare name).
std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A failure to make or rename a name in its folder, with its real cause: a
// file system whose own driver refuses a name past its limit with EPERM or
// EINVAL (FAT through FUSE does) is said to have refused a name too long, as
// every other one says it (ENAMETOOLONG).
IoError naming_error(int err, IoOp op, const std::string& path) {
  if (err == EPERM || err == EINVAL) {
    const std::size_t slash = path.rfind('/');
    const std::size_t name_bytes = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    struct statfs volume {};
    if (::statfs(folder_part(path).c_str(), &volume) == 0 && volume.f_namelen > 0 &&
        name_bytes > static_cast<std::size_t>(volume.f_namelen)) {
      err = ENAMETOOLONG;
    }
  }
  return make_error(err, op, path);
}

// True when a link stands at `path` itself.
bool link_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A temporary of this process opened without following a link fails with
// ELOOP when a link now stands at its name: its place was taken, which is
// what the failure says (a circle of links would be no link at the name).
IoError temporary_open_error(int err, IoOp op, const std::string& path) {
  IoError e = make_error(err, op, path);
  e.temporary_taken = err == ELOOP && link_at(path);
  return e;
}

}  // namespace

IoClass IoError::io_class() const { return io_error_class(*this); }

std::string IoError::system_text() const {
  if (!message.empty()) return message;
  if (eof) return "failed to fill whole buffer";
  return std::strerror(err);
}

std::string_view io_class_name(IoClass c) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "UnexpectedEof",   "NotFound",       "PermissionDenied", "Other",         "StorageFull",
      "ReadOnlyFilesystem", "InvalidFilename", "FilesystemLoop", "NotADirectory", "AlreadyExists",
      "IsADirectory",    "IsAPipe",        "IsADevice",        "IsASocket",     "NameRefused"};
  const auto i = static_cast<std::size_t>(c);
  return i < kNames.size() ? kNames[i] : "Other";
}

std::string_view io_op_name(IoOp op) {
  static constexpr std::array<std::string_view, 8> kNames = {"Open",   "Read",   "Write", "Sync",
                                                             "Rename", "Remove", "Stat",  "Truncate"};
  const auto i = static_cast<std::size_t>(op);
  return i < kNames.size() ? kNames[i] : "Read";
}

IoClass io_error_class(const IoError& e) {
  if (e.temporary_taken) return IoClass::TemporaryTaken;
  if (e.name_refused) return IoClass::NameRefused;
  switch (e.non_file) {
    case NonFile::Folder: return IoClass::IsAFolder;
    case NonFile::Pipe: return IoClass::IsAPipe;
    case NonFile::Device: return IoClass::IsADevice;
    case NonFile::Socket: return IoClass::IsASocket;
    case NonFile::None: break;
  }
  if (e.eof) return IoClass::Truncated;
  switch (e.err) {
    case ENOENT: return IoClass::NotFound;
    case EACCES:
    case EPERM: return IoClass::PermissionDenied;
    case ENOSPC:
    case EDQUOT: return IoClass::NoSpace;
    case EROFS: return IoClass::ReadOnly;
    case ENAMETOOLONG: return IoClass::NameTooLong;
    case ELOOP: return IoClass::LinkLoop;
    case ENOTDIR: return IoClass::NotAFolder;
    case EISDIR: return IoClass::IsAFolder;
    case EILSEQ: return IoClass::NameRefused;
    default: return IoClass::Other;
  }
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

static IoResult<File> open_with(const std::string& path, int flags, mode_t mode, File (*make)(int, std::string)) {
  if (auto e = nul_in_path(IoOp::Open, path)) return std::unexpected(*e);
  if (auto e = injected(IoOp::Open, path)) return std::unexpected(*e);
  const bool owned = is_owned_path(path);
  if (owned) flags |= O_NOFOLLOW;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    if (owned) return std::unexpected(temporary_open_error(err, IoOp::Open, path));
    return std::unexpected((flags & O_CREAT) != 0 ? naming_error(err, IoOp::Open, path) : make_error(err, IoOp::Open, path));
  }
  return make(fd, path);
}

IoResult<File> File::open_read(const std::string& path) {
  return open_with(path, O_RDONLY, 0, [](int fd, std::string p) { return File(fd, std::move(p)); });
}
IoResult<File> File::open_regular(const std::string& path) {
  VN_TRY_ASSIGN(File f, open_with(path, O_RDONLY | O_NONBLOCK, 0,
                                  [](int fd, std::string p) { return File(fd, std::move(p)); }));
  struct stat st {};
  if (::fstat(f.fd_, &st) != 0) return std::unexpected(make_error(errno, IoOp::Open, path));
  if (!S_ISREG(st.st_mode)) {
    IoError e = make_error(EINVAL, IoOp::Open, path);
    e.message = "not a regular file";
    return std::unexpected(std::move(e));
  }
  // Reads of a regular file never block; the flag is cleared all the same.
  const int flags = ::fcntl(f.fd_, F_GETFL);
  if (flags >= 0) (void)::fcntl(f.fd_, F_SETFL, flags & ~O_NONBLOCK);
  return f;
}

IoResult<File> File::open_update(const std::string& path) {
  return open_with(path, O_RDWR, 0, [](int fd, std::string p) { return File(fd, std::move(p)); });
}
IoResult<File> File::create_exclusive(const std::string& path, std::uint32_t mode) {
  const TemporaryStep step;
  return open_with(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode),
                   [](int fd, std::string p) { return File(fd, std::move(p)); });
}

IoResult<File> File::create_temporary(const std::string& path, std::uint32_t mode) {
  auto file = create_exclusive(path, mode);
  if (!file && file.error().err == EEXIST) file.error().temporary_taken = true;
  return file;
}

IoResult<File> File::create_truncate(const std::string& path, std::uint32_t mode) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, static_cast<mode_t>(mode),
                   [](int fd, std::string p) { return File(fd, std::move(p)); });
}

IoResult<File> File::open_output(const std::string& path, std::uint32_t mode) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(mode),
                   [](int fd, std::string p) { return File(fd, std::move(p)); });
}

IoResult<File> File::share_descriptor(int fd, const std::string& path) {
  if (auto e = injected(IoOp::Open, path)) return std::unexpected(*e);
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(make_error(errno, IoOp::Open, path));
  return File(own, path);
}

IoResult<std::size_t> File::pread(std::span<std::uint8_t> out, std::uint64_t offset) const {
  int err = 0;
  switch (check_fault(IoOp::Read, path_, err)) {
    case FaultAction::Fail: return std::unexpected(make_error(err, IoOp::Read, path_));
    case FaultAction::ShortRead: return std::size_t(0);
    case FaultAction::None: break;
  }
  return transfer(out.size(), IoOp::Read, path_, [&](std::size_t done) {
    return ::pread(fd_, out.data() + done, out.size() - done, off_t(offset + done));
  });
}

IoResult<void> File::pread_exact(std::span<std::uint8_t> out, std::uint64_t offset) const {
  VN_TRY_ASSIGN(const std::size_t n, pread(out, offset));
  if (n != out.size()) return std::unexpected(IoError{0, true, IoOp::Read, path_});
  return {};
}

IoResult<void> File::pwrite_all(std::span<const std::uint8_t> data, std::uint64_t offset) {
  if (auto e = injected(IoOp::Write, path_)) return std::unexpected(*e);
  const auto step = [&](std::size_t done) {
    return ::pwrite(fd_, data.data() + done, data.size() - done, off_t(offset + done));
  };
  VN_TRY_ASSIGN(const std::size_t written, transfer(data.size(), IoOp::Write, path_, step));
  // A write that takes nothing would loop for ever; the device is full or gone.
  if (written < data.size()) return std::unexpected(make_error(EIO, IoOp::Write, path_));
  return {};
}

IoResult<void> File::write_all(std::span<const std::uint8_t> data) {
  if (auto e = injected(IoOp::Write, path_)) return std::unexpected(*e);
  const auto step = [&](std::size_t done) { return ::write(fd_, data.data() + done, data.size() - done); };
  VN_TRY_ASSIGN(const std::size_t written, transfer(data.size(), IoOp::Write, path_, step));
  if (written < data.size()) return std::unexpected(make_error(EIO, IoOp::Write, path_));
  return {};
}

IoResult<std::uint64_t> File::size() const {
  if (auto e = injected(IoOp::Stat, path_)) return std::unexpected(*e);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::unexpected(make_error(errno, IoOp::Stat, path_));
  return std::uint64_t(st.st_size);
}

IoResult<void> File::truncate(std::uint64_t size) {
  if (auto e = injected(IoOp::Truncate, path_)) return std::unexpected(*e);
  if (::ftruncate(fd_, off_t(size)) != 0) return std::unexpected(make_error(errno, IoOp::Truncate, path_));
  return {};
}

IoResult<void> File::sync() {
  if (auto e = injected(IoOp::Sync, path_)) return std::unexpected(*e);
  if (::fsync(fd_) != 0) return std::unexpected(make_error(errno, IoOp::Sync, path_));
  return {};
}

IoResult<void> File::close() {
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(make_error(errno, IoOp::Write, path_));
  return {};
}

FileWriter::FileWriter(File& file, std::uint64_t start, std::size_t buffer_bytes)
    : file_(&file), pos_(start), cap_(buffer_bytes) {
  buf_.reserve(cap_);
}

IoResult<void> FileWriter::write(std::span<const std::uint8_t> data) {
  if (buf_.size() + data.size() > cap_) {
    VN_TRY(flush());
    if (data.size() >= cap_) {
      VN_TRY(file_->pwrite_all(data, pos_));
      pos_ += data.size();
      return {};
    }
  }
  buf_.append(reinterpret_cast<const char*>(data.data()), data.size());
  return {};
}

IoResult<void> FileWriter::flush() {
  if (buf_.empty()) return {};
  auto r = file_->pwrite_all({reinterpret_cast<const std::uint8_t*>(buf_.data()), buf_.size()}, pos_);
  if (!r) return r;
  pos_ += buf_.size();
  buf_.clear();
  return {};
}

bool keeps_no_file_access(int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP; }

namespace {
// File systems without Unix modes (FAT, exFAT) refuse a change of the
// permission bits, even from the file's owner: the file keeps the mode that
// file system gives every file, and an image written to a USB stick must not
// fail over it.
IoResult<void> change_mode(int fd, std::uint32_t mode, const std::string& path) {
  if (::fchmod(fd, static_cast<mode_t>(mode)) == 0 || keeps_no_file_access(errno)) return {};
  return std::unexpected(make_error(errno, IoOp::Write, path));
}
}  // namespace

IoResult<void> File::set_mode(std::uint32_t mode) {
  if (auto e = injected(IoOp::Write, path_)) return std::unexpected(*e);
  return change_mode(fd_, mode, path_);
}

std::uint32_t shared_file_mode() {
  // The umask is read from /proc (Linux 4.7 on): umask(2) can only read it by
  // setting it, which for a moment changes it for every thread.
  std::uint32_t mask = 022;
  bool found = false;
  // Read past the fault seam: the process's own status is no file of the
  // build, and a test's injected fault is meant for those.
  std::array<std::uint8_t, 4096> head{};
  std::size_t got = 0;
  if (const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
    ssize_t n;
    do {
      n = ::pread(fd, head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) got = std::size_t(n);
    ::close(fd);
  }
  {
    const std::string_view text(reinterpret_cast<const char*>(head.data()), got);
    if (const auto at = text.find("\nUmask:"); at != std::string_view::npos) {
      std::uint32_t value = 0;
      std::size_t i = at + 8;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      const std::size_t first = i;
      for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i) value = value * 8 + std::uint32_t(text[i] - '0');
      if (i > first) {
        mask = value;
        found = true;
      }
    }
  }
  if (!found) {
    static std::mutex umask_mutex;
    const std::lock_guard lock(umask_mutex);
    const mode_t old = ::umask(077);
    ::umask(old);
    mask = static_cast<std::uint32_t>(old);
  }
  return 0666u & ~mask;
}

IoResult<void> set_file_mode(const std::string& path, std::uint32_t mode) {
  if (auto e = nul_in_path(IoOp::Open, path)) return std::unexpected(*e);
  if (auto e = injected(IoOp::Open, path)) return std::unexpected(*e);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(temporary_open_error(errno, IoOp::Open, path));
  const std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(make_error(errno, IoOp::Stat, path));
  if (!S_ISREG(st.st_mode)) {
    IoError e = make_error(EINVAL, IoOp::Open, path);
    e.message = "not a regular file";
    e.temporary_taken = true;
    return std::unexpected(std::move(e));
  }
  if (auto e = injected(IoOp::Write, path)) return std::unexpected(*e);
  return change_mode(fd, mode, path);
}

namespace {

// Whether the regular file at `path` is still the empty claim `claim` (fstat
// of the claim's own open descriptor): the same file, no byte written into
// it. Another program may have put its own file in its place, or written
// into it as a shell's ">" does: the name then holds what is no longer this
// program's.
bool still_own_claim(const std::string& path, const struct stat& claim) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == claim.st_dev &&
         now.st_ino == claim.st_ino && now.st_size == 0;
}

// The rename that replaces nothing, where the file system has neither
// RENAME_NOREPLACE nor hard links (FAT and exFAT, through FUSE too): the name
// is claimed by an exclusive create, which fails (EEXIST) on anything there,
// and `from` is renamed over the claim, the program's own empty file. The
// claim is registered with the pass that removes temporaries at a stop signal
// from before it is made until it is replaced; the caller runs this as a
// temporary step, during which that pass waits. A failure removes the claim
// while the name still holds it, and nothing else.
IoResult<void> rename_over_own_claim(const std::string& from, const std::string& to) {
  RemoveOnForcedStop removal(to);
  // A claim that another program removed leaves the name free: it is claimed
  // again, a few times at most.
  for (int tries = 0;; ++tries) {
    int fd;
    do {
      fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(naming_error(errno, IoOp::Rename, to));
    // The claim stays open until its name is looked at: an open file keeps
    // its number on file systems that otherwise number a file anew.
    struct stat claim {};
    if (::fstat(fd, &claim) != 0) {
      const IoError e = make_error(errno, IoOp::Stat, to);
      ::close(fd);
      ::unlink(to.c_str());
      return std::unexpected(e);
    }
    IoResult<void> result;
    // The moment between the claim and the rename, for tests.
    if (auto e = injected(IoOp::Rename, to)) result = std::unexpected(*e);
    if (result && !still_own_claim(to, claim)) {
      ::close(fd);
      // What another program made of the name once it was claimed is its own.
      if (path_exists(to) || tries == 3) return std::unexpected(make_error(EEXIST, IoOp::Rename, to));
      continue;
    }
    ::close(fd);
    if (result && ::rename(from.c_str(), to.c_str()) != 0) result = std::unexpected(naming_error(errno, IoOp::Rename, to));
    if (!result && still_own_claim(to, claim)) ::unlink(to.c_str());
    return result;
  }
}

}  // namespace

IoResult<void> rename_noreplace(const std::string& from, const std::string& to) {
  if (auto e = nul_in_path(IoOp::Rename, from)) return std::unexpected(*e);
  if (auto e = nul_in_path(IoOp::Rename, to)) return std::unexpected(*e);
  const TemporaryStep step;
  if (auto e = injected(IoOp::Rename, from)) return std::unexpected(*e);
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return std::unexpected(naming_error(err, IoOp::Rename, to));
  // File systems without RENAME_NOREPLACE: link() never replaces either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  err = errno;
  // A file system without hard links refuses them (EPERM from FAT and exFAT,
  // EOPNOTSUPP or ENOSYS from others); anything else is a refusal of its own.
  if (err != EPERM && err != EOPNOTSUPP && err != ENOSYS) return std::unexpected(naming_error(err, IoOp::Rename, to));
  return rename_over_own_claim(from, to);
}

namespace {

// Whether the folder the last part of `path` stands in is there, as a folder.
bool folder_there(const std::string& path) {
  struct stat st {};
  return ::stat(folder_part(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether the folder the last part of `path` stands in takes a new file from
// this program's effective user: a read-only mount, the permission bits,
// access lists and an immutable folder all answer here as the create would.
bool folder_takes_files(const std::string& path) {
  const std::string folder = folder_part(path);
  // With the real ids the effective ones, the plain call: the one that asks
  // for the effective ids goes through a newer system call, which some
  // container filters refuse with EPERM.
  const bool same_ids = ::geteuid() == ::getuid() && ::getegid() == ::getgid();
  return (same_ids ? ::access(folder.c_str(), W_OK | X_OK)
                   : ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS)) == 0;
}

// A failed exclusive create of `path`, with the cause the drive meant. A
// drive refuses a name in its own words: EINVAL or EILSEQ (the kernel's FAT
// and exFAT drivers), ENOENT while the folder is there (exFAT through FUSE),
// EPERM from a folder that takes new files (FAT through FUSE); past the file
// system's limit it is a name too long (naming_error).
IoError create_error(int err, const std::string& path) {
  IoError e = naming_error(err, IoOp::Open, path);
  switch (e.err) {
    case EINVAL:
    case EILSEQ: e.name_refused = true; break;
    case ENOENT: e.name_refused = folder_there(path); break;
    case EPERM: e.name_refused = folder_takes_files(path); break;
    default: break;
  }
  return e;
}

}  // namespace

IoResult<void> probe_new_name(const std::string& path) {
  if (auto e = nul_in_path(IoOp::Open, path)) return std::unexpected(*e);
  int err = 0;
  if (check_fault(IoOp::Open, path, err) == FaultAction::Fail) return std::unexpected(create_error(err, path));
  // Registered before it is made, as every temporary: a program that ends at
  // once meanwhile removes it.
  RemoveOnForcedStop removal(path);
  int fd;
  {
    const TemporaryStep step;
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      err = errno;
      removal.drop();
    }
  }
  if (fd < 0) {
    // Something stands at the name by now: another program's, which the
    // caller's next look finds. The drive refused nothing.
    if (err == EEXIST) return {};
    return std::unexpected(create_error(err, path));
  }
  struct stat made {};
  const bool looked = ::fstat(fd, &made) == 0;
  // The moment between the making and the removal, for tests.
  run_hooks(IoOp::Remove, path);
  const TemporaryStep step;
  // The name is looked at while the file is still open: FAT and exFAT number
  // a file anew once the system forgets it, which an open file it cannot.
  // What another program put in its place, or wrote into it, is its own.
  const bool own = !looked || still_own_claim(path, made);
  ::close(fd);
  if (own) ::unlink(path.c_str());
  removal.drop();
  return {};
}

std::optional<IoError> refused_name(const std::string& path) {
  auto probed = probe_new_name(path);
  if (probed) return std::nullopt;
  const IoClass c = probed.error().io_class();
  if (c != IoClass::NameRefused && c != IoClass::NameTooLong) return std::nullopt;
  return std::move(probed.error());
}

IoResult<void> rename_replace(const std::string& from, const std::string& to) {
  if (auto e = nul_in_path(IoOp::Rename, from)) return std::unexpected(*e);
  if (auto e = nul_in_path(IoOp::Rename, to)) return std::unexpected(*e);
  const TemporaryStep step;
  if (auto e = injected(IoOp::Rename, from)) return std::unexpected(*e);
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(naming_error(errno, IoOp::Rename, to));
  return {};
}

IoResult<void> remove_file(const std::string& path) {
  if (auto e = nul_in_path(IoOp::Remove, path)) return std::unexpected(*e);
  if (auto e = injected(IoOp::Remove, path)) return std::unexpected(*e);
  if (::unlink(path.c_str()) != 0) return std::unexpected(make_error(errno, IoOp::Remove, path));
  return {};
}

IoResult<void> sync_directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(make_error(errno, IoOp::Sync, dir));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(make_error(err, IoOp::Sync, dir));
  return {};
}

IoResult<std::string> read_whole_file(const std::string& path, std::uint64_t limit) {
  VN_TRY_ASSIGN(const File f, File::open_regular(path));
  VN_TRY_ASSIGN(const std::uint64_t size, f.size());
  if (size > limit) return std::unexpected(IoError{EFBIG, false, IoOp::Read, path});
  std::string out(size, '\0');
  VN_TRY_ASSIGN(const std::size_t n, f.pread({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, 0));
  out.resize(n);
  return out;
}

bool path_exists(const std::string& path) {
  if (nul_in_path(IoOp::Stat, path)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

IoResult<std::vector<std::string>> list_folder(const std::string& path) {
  if (auto e = injected(IoOp::Open, path)) return std::unexpected(*e);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return std::unexpected(make_error(errno, IoOp::Open, path));
  std::vector<std::string> names;
  for (;;) {
    if (auto e = injected(IoOp::Read, path)) return std::unexpected(*e);
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(make_error(errno, IoOp::Read, path));
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

IoResult<bool> anything_at(const std::string& path) {
  if (auto e = injected(IoOp::Stat, path)) return std::unexpected(*e);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(make_error(errno, IoOp::Stat, path));
}

std::optional<IoError> non_file_in_the_way(const std::string& path) {
  // Outside the fault seam: a failure injected into looks is left to the look
  // the caller makes next (anything_at), whose calls it counts.
  if (nul_in_path(IoOp::Stat, path)) return std::nullopt;
  // stat(2) opens nothing: a FIFO without a reader holds no one here.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  const mode_t m = st.st_mode;
  const NonFile kind = S_ISDIR(m) ? NonFile::Folder : S_ISFIFO(m) ? NonFile::Pipe : S_ISSOCK(m) ? NonFile::Socket : NonFile::Device;
  // A folder is what the system itself would say at the rename (EISDIR); the
  // rest it would replace without a word, so the refusal is this program's own.
  IoError e = make_error(kind == NonFile::Folder ? EISDIR : EINVAL, IoOp::Open, path);
  e.non_file = kind;
  if (kind != NonFile::Folder) e.message = "not a regular file";
  return e;
}

IoResult<void> remove_file_if_there(const std::string& path) {
  auto removed = remove_file(path);
  if (removed) return {};
  const auto there = anything_at(path);
  if (there ? !*there : there.error().err == ENOTDIR) return {};
  return removed;
}

namespace {
// stat(2) of a path through the fault seam (op Stat).
IoResult<struct stat> stat_path(const std::string& path) {
  if (auto e = nul_in_path(IoOp::Stat, path)) return std::unexpected(*e);
  if (auto e = injected(IoOp::Stat, path)) return std::unexpected(*e);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(make_error(errno, IoOp::Stat, path));
  return st;
}
}  // namespace

IoResult<FileIdentity> file_identity(const std::string& path) {
  const auto st = stat_path(path);
  if (!st) return std::unexpected(st.error());
  return FileIdentity{std::uint64_t(st->st_dev), std::uint64_t(st->st_ino)};
}

namespace {
// Whether the file systems of this magic number (statfs f_type) give a file
// the same inode number for as long as it exists. FAT and exFAT store no
// inode numbers: their drivers, in the kernel and in FUSE alike, number a file
// anew each time they read it back into memory. A FUSE file system answers
// its daemon's node ids, which it renumbers once the kernel has forgotten a
// node, unless it was mounted with use_ino, which cannot be seen from here.
bool keeps_file_identity(decltype(statfs::f_type) type) {
  switch (static_cast<std::uint32_t>(type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
}

// A name as UTF-16, as exFAT keeps it; bytes that are no UTF-8 become U+FFFD,
// so that two names differing only there compare alike (no drive of this kind
// holds such a name, and where nothing can be told the two are one).
std::u16string utf16_name(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &length, name.data(), static_cast<std::int32_t>(name.size()), 0xFFFD, nullptr,
                       &status);
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), length, nullptr, name.data(), static_cast<std::int32_t>(name.size()), 0xFFFD,
                       nullptr, &status);
  return out;
}

// Whether a drive that folds letter case finds `a` and `b` as one name:
// equal under Unicode's case folding (É and é, ß and ss), or character by
// character under each one's upper case, as exFAT's table maps them (ı and I).
// Either is enough: a drive folding less than this only costs a needless
// refusal, never a file.
bool names_fold_alike(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::u16string ua = utf16_name(a), ub = utf16_name(b);
  UErrorCode status = U_ZERO_ERROR;
  const auto* pa = reinterpret_cast<const UChar*>(ua.data());
  const auto* pb = reinterpret_cast<const UChar*>(ub.data());
  const std::int32_t folded = u_strCaseCompare(pa, static_cast<std::int32_t>(ua.size()), pb,
                                               static_cast<std::int32_t>(ub.size()), U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status) || folded == 0) return true;
  return ua.size() == ub.size() && std::equal(ua.begin(), ua.end(), ub.begin(), [](char16_t x, char16_t y) {
           return u_toupper(x) == u_toupper(y);
         });
}

// The path with every link on the way followed and "." and ".." resolved, as
// the drive's names are spelt in it; none when it cannot be resolved.
std::optional<std::string> resolved_path(const std::string& path) {
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Whether the file system holding `path` keeps a file's identity; one that
// cannot be asked is taken for one that does not, whose names then decide.
bool identity_kept_at(const std::string& path) {
  struct statfs volume {};
  return ::statfs(path.c_str(), &volume) == 0 && keeps_file_identity(volume.f_type);
}

// The judgement of one_file for two paths found at `sa` and `sb`.
bool one_file_at(const std::string& a, const struct stat& sa, const std::string& b, const struct stat& sb) {
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_dev != sb.st_dev || identity_kept_at(a)) return false;
  // One drive that numbers its files anew: one file where both resolve to
  // one entry of one folder, the folders judged the same way up to where
  // the two paths meet (the drive's root keeps its number).
  const auto ra = resolved_path(a), rb = resolved_path(b);
  if (!ra || !rb) return true;
  std::string at_a = *ra, at_b = *rb;
  while (at_a != at_b) {
    const std::size_t slash_a = at_a.rfind('/'), slash_b = at_b.rfind('/');
    if (slash_a == std::string::npos || slash_b == std::string::npos) return true;
    if (!names_fold_alike(std::string_view(at_a).substr(slash_a + 1), std::string_view(at_b).substr(slash_b + 1))) {
      return false;
    }
    at_a.resize(std::max<std::size_t>(slash_a, 1));
    at_b.resize(std::max<std::size_t>(slash_b, 1));
    struct stat fa {}, fb {};
    if (::stat(at_a.c_str(), &fa) != 0 || ::stat(at_b.c_str(), &fb) != 0) return true;
    if (fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino) return true;
    if (fa.st_dev != fb.st_dev || identity_kept_at(at_a)) return false;
  }
  return true;
}

}  // namespace

bool one_file(const std::string& a, const std::string& b) {
  const auto sa = stat_path(a);
  const auto sb = sa ? stat_path(b) : sa;
  return sa && sb && one_file_at(a, *sa, b, *sb);
}

bool one_file(int fd, const std::string& path) {
  struct stat held {};
  if (::fstat(fd, &held) != 0) return false;
  const auto there = stat_path(path);
  if (!there) return false;
  if (held.st_dev == there->st_dev && held.st_ino == there->st_ino) return true;
  if (held.st_dev != there->st_dev) return false;
  struct statfs volume {};
  if (::fstatfs(fd, &volume) == 0 && keeps_file_identity(volume.f_type)) return false;
  // The name the descriptor was opened under, as the system keeps it.
  char text[PATH_MAX];
  const std::string entry = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(entry.c_str(), text, sizeof text);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text || text[0] != '/') return true;
  const std::string name(text, static_cast<std::size_t>(length));
  struct stat named {};
  // A file removed since it was opened is no file any path reaches.
  if (::stat(name.c_str(), &named) != 0) return !name.ends_with(" (deleted)");
  return one_file_at(name, named, path, *there);
}

IoResult<FileStamp> file_stamp(const std::string& path) {
  if (auto e = nul_in_path(IoOp::Stat, path)) return std::unexpected(*e);
  if (auto e = injected(IoOp::Stat, path)) return std::unexpected(*e);
  // One look at one file gives both its facts and its file system's: the
  // path may name another file by the time of a second look.
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(make_error(errno, IoOp::Stat, path));
  const std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  struct stat st {};
  struct statfs volume {};
  if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &volume) != 0) return std::unexpected(make_error(errno, IoOp::Stat, path));
  FileStamp stamp{.bytes = static_cast<std::uint64_t>(st.st_size),
                  .modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  .modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec),
                  .changed_seconds = static_cast<std::int64_t>(st.st_ctim.tv_sec),
                  .changed_nanoseconds = static_cast<std::uint32_t>(st.st_ctim.tv_nsec),
                  .identity = {}};
  if (keeps_file_identity(volume.f_type)) stamp.identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  return stamp;
}

struct FileLock::Descriptor {
  int fd = -1;
  explicit Descriptor(int d) : fd(d) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd); }
};

IoResult<FileLock> FileLock::hold(const File& file) {
  // A descriptor of its own shares the open file and its lock: the lock lasts
  // until this one is closed, whatever becomes of the file's own descriptor.
  const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(make_error(errno, IoOp::Open, file.path()));
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(make_error(err, IoOp::Open, file.path()));
  }
  FileLock lock;
  lock.descriptor_ = std::make_shared<const Descriptor>(fd);
  return lock;
}

HeldFileProbe probe_held_file(const std::string& path) {
  if (nul_in_path(IoOp::Open, path)) return {};
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno == ENOENT ? HeldFileProbe::State::Gone : HeldFileProbe::State::NotRegular, 0};
  HeldFileProbe probe;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    probe.state = HeldFileProbe::State::NotRegular;
  } else {
    probe.bytes = static_cast<std::uint64_t>(st.st_size);
    // A shared lock conflicts only with a holder's exclusive one; closing drops it.
    probe.state = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? HeldFileProbe::State::Free : HeldFileProbe::State::Held;
  }
  ::close(fd);
  return probe;
}

TempFileGuard::TempFileGuard(std::string path, FileLock lock)
    : path_(std::move(path)), lock_(std::move(lock)), removal_(path_) {
  own_path(path_);
}

TempFileGuard::~TempFileGuard() {
  if (path_.empty()) return;
  if (!nul_in_path(IoOp::Remove, path_)) ::unlink(path_.c_str());
  disown_path(path_);
  removal_.drop();
}

void TempFileGuard::release() {
  disown_path(path_);
  removal_.drop();
  path_.clear();
  lock_ = FileLock();
}

IoResult<NewTempFile> create_temp_file(std::string path, std::uint32_t mode) {
  TempFileGuard guard(path);
  auto file = File::create_temporary(path, mode);
  if (!file) {
    guard.release();
    return std::unexpected(file.error());
  }
  return NewTempFile{std::move(guard), std::move(*file)};
}

ScopedIoFault::ScopedIoFault(IoOp op, int err, std::string path_part, int skip, bool short_read) {
  arm(op, err, std::move(path_part), skip, short_read, false);
}

ScopedIoFault::ScopedIoFault(IoOp op, int err, std::string path_part, OnlyCall call) {
  arm(op, err, std::move(path_part), call.k, false, true);
}

void ScopedIoFault::arm(IoOp op, int err, std::string path_part, int skip, bool short_read, bool once) {
  std::lock_guard lock(g_fault_mutex);
  g_faults.push_back(Fault{op, err, std::move(path_part), skip, short_read, once, false, fired_, matched_});
  g_fault_count.fetch_add(1, std::memory_order_relaxed);
}

ScopedIoHook::ScopedIoHook(IoOp op, std::string path_part, std::function<void()> hook) {
  std::lock_guard lock(g_fault_mutex);
  g_faults.push_back(Fault{op, 0, std::move(path_part), 0, false, false, false, std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<std::atomic<std::uint64_t>>(0), std::move(hook)});
  g_fault_count.fetch_add(1, std::memory_order_relaxed);
}

ScopedIoHook::~ScopedIoHook() {
  std::lock_guard lock(g_fault_mutex);
  g_faults.pop_back();
  g_fault_count.fetch_sub(1, std::memory_order_relaxed);
}

ScopedIoFault::~ScopedIoFault() {
  std::lock_guard lock(g_fault_mutex);
  g_faults.pop_back();
  g_fault_count.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace sacd

// A small POSIX file layer: positioned reads and writes, exclusive no-follow
// creation, fsync, renames that never or always replace, removal, and a guard that removes
// temporary files on every failure path.
//
// A path that holds a NUL byte names no file: every call refuses it (EINVAL)
// instead of acting on the shorter path the system would see. The paths of
// temporaries this process holds (`TempFileGuard`) are never opened through a
// link: every open of such a path by name adds O_NOFOLLOW. Each is also
// registered with the pass that removes a program's temporaries when it ends
// at once (forced_stop.h), and the calls here that create a file or rename one
// are steps of that pass's (`TemporaryStep`).
//
// A name that a file system refuses for its length with EPERM or EINVAL, as
// FAT through FUSE does, fails the calls that make or rename a file with the
// cause every other file system gives (ENAMETOOLONG).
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

#include "sacd/base/forced_stop.h"

namespace sacd {

// The class of an I/O failure as the rest of the system names it. NoSpace is a
// full disk or an exhausted quota (ENOSPC, EDQUOT), ReadOnly a read-only file
// system (EROFS).
enum class IoClass : std::uint8_t {
  Truncated = 0,
  NotFound = 1,
  PermissionDenied = 2,
  Other = 3,
  NoSpace = 4,
  ReadOnly = 5,
  NameTooLong = 6,  // a name past the file system's limit (ENAMETOOLONG)
  LinkLoop = 7,     // links that lead in a circle (ELOOP)
  NotAFolder = 8,   // a folder on the way is no folder (ENOTDIR)
  // Something else stands at the name of one of this program's own temporaries
  // (IoError::temporary_taken): a link or file planted under the name it was
  // to be made with, or put there once it was made.
  TemporaryTaken = 9,
  IsAFolder = 10,   // the name itself is a folder where a file was meant (EISDIR)
  // The name itself is a FIFO, a device node or a socket where a regular file
  // was meant (IoError::non_file): no file takes its place.
  IsAPipe = 11,
  IsADevice = 12,
  IsASocket = 13,
  // The drive does not take the name for a file (IoError::name_refused, or
  // EILSEQ): FAT and exFAT refuse < > : " \ | ? * and control characters, and
  // some of their drivers every character outside ASCII.
  NameRefused = 14,
};

// What stands at a path where a regular file was meant, when it is none
// (non_file_in_the_way, path_query.h): a folder, a FIFO, a device node
// (character or block) or a socket.
enum class NonFile : std::uint8_t { None, Folder, Pipe, Device, Socket };

enum class IoOp : std::uint8_t { Open, Read, Write, Sync, Rename, Remove, Stat, Truncate };

// The debug names: UnexpectedEof, NotFound, PermissionDenied, Other, StorageFull,
// ReadOnlyFilesystem, InvalidFilename, FilesystemLoop, NotADirectory,
// AlreadyExists, IsADirectory, IsAPipe, IsADevice, IsASocket, NameRefused;
// Open, Read, ... as spelled above.
std::string_view io_class_name(IoClass c);
std::string_view io_op_name(IoOp op);

struct IoError {
  int err = 0;              // errno; 0 when `eof` is set
  bool eof = false;         // the file ended before the bytes asked for
  IoOp op = IoOp::Read;
  std::string path;
  std::string message{};    // a text of our own in place of the system's; empty: the system's
  // The folder that refused, where a folder and not the file did: the part of
  // the path that is no folder (ENOTDIR), or the folder that refused access.
  // Set by the writers of kept files (note_refusing_folder); empty otherwise.
  std::string place{};
  bool temporary_taken = false;  // see IoClass::TemporaryTaken
  // What stood where a regular file was to be written, for the refusal of
  // non_file_in_the_way; None for every other failure.
  NonFile non_file = NonFile::None;
  // The drive refused the name itself (probe_new_name): its driver's own
  // answer (ENOENT from exFAT through FUSE, EPERM from FAT through FUSE,
  // EINVAL from the kernel's drivers) stays in `err`.
  bool name_refused = false;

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
  // Read-only on a regular file, for inputs named by a person (audio files):
  // opened without blocking, so that a FIFO without a writer or a device cannot
  // hold the program, and refused (EINVAL, "not a regular file") when what
  // the path names is a FIFO, socket, folder or device.
  static IoResult<File> open_regular(const std::string& path);
  // Read-write on an existing file.
  static IoResult<File> open_update(const std::string& path);
  // Creates a new file; fails with EEXIST when anything (a file, a link) is there.
  // `mode` is the permission bits before the umask (0600 keeps it private).
  static IoResult<File> create_exclusive(const std::string& path, std::uint32_t mode = 0644);
  // Creates one of the program's own temporaries (create_exclusive, private
  // unless `mode` says otherwise): its name is fresh, so anything already
  // there was put there by someone else, and the failure says the temporary's
  // place is taken (IoClass::TemporaryTaken).
  static IoResult<File> create_temporary(const std::string& path, std::uint32_t mode = 0600);
  // Creates a file for writing or truncates the regular file there; a link at
  // the path is refused (ELOOP), never followed.
  static IoResult<File> create_truncate(const std::string& path, std::uint32_t mode = 0644);
  // Creates a file for writing or truncates the one there, as a shell's ">"
  // does: a link at the path is followed. For an output the user names.
  static IoResult<File> open_output(const std::string& path, std::uint32_t mode = 0644);
  // A descriptor of its own for the file open at `fd` (a standard stream the
  // program was started with, say), named `path` in failures and in the fault
  // seam: it shares the open file, so writes land where `fd`'s do, at its
  // position (at the end, when it was opened to append), and closing it
  // leaves `fd` open. Fails (op Open) when `fd` is not open.
  static IoResult<File> share_descriptor(int fd, const std::string& path);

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
  // Sets the permission bits (fchmod); a failure is an IoError of op Write.
  // A file system that holds no modes (keeps_no_file_access) is no failure.
  IoResult<void> set_mode(std::uint32_t mode);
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

// The permission bits a person's other programs give a new file they keep:
// 0666 less the process's umask. A new file a person shares (an image, plant
// files, a project, a report) gets them on its temporary just before it is put
// in place; until then a temporary stays private (0600). A file that replaces
// another takes the replaced file's bits instead (placed_file.h).
std::uint32_t shared_file_mode();
// Sets the permission bits of the regular file at `path`, opened read-only
// without following a link (a temporary about to be put in place by name): a
// link or anything but a regular file there is a temporary whose place was
// taken (IoClass::TemporaryTaken).
IoResult<void> set_file_mode(const std::string& path, std::uint32_t mode);

// Whether a change of a file's mode or owner that failed with `err` failed
// because the file system keeps none: FAT and exFAT refuse it with EPERM
// (even from the file's owner), FAT through FUSE with ENOSYS, others with
// EOPNOTSUPP. The file keeps what that file system gives every file.
bool keeps_no_file_access(int err);

// rename(2) that fails with EEXIST instead of replacing an existing target
// (op Rename, the target's path). Where the file system has no rename that
// cannot replace (RENAME_NOREPLACE), a hard link takes its place; where it
// has no hard links either (FAT and exFAT, through FUSE too), the name is
// claimed by an exclusive create and `from` renamed over that claim: anything
// at the name before the claim fails it (EEXIST), and so does a file another
// program put in the claim's place or wrote into it before the rename, which
// is left as it is. The claim is the program's own temporary for that moment
// (registered with the pass of forced_stop.h, removed on every failure while
// the name still holds it). Between the claim and the rename the fault seam
// is asked once more with op Rename and the target's path.
IoResult<void> rename_noreplace(const std::string& from, const std::string& to);
// rename(2) that replaces an existing target (a link there is replaced, not followed).
IoResult<void> rename_replace(const std::string& from, const std::string& to);
IoResult<void> remove_file(const std::string& path);
IoResult<void> sync_directory_of(const std::string& path);
// The whole of a regular file up to `limit` bytes (EFBIG past it); anything
// else is refused at once, as open_regular refuses it.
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

// Whether two paths (links followed) reach one file, as the drive holding
// them resolves names: the one judgement behind every refusal to write onto a
// file being read. Where the file system keeps a file's identity the device
// and inode decide, so a hard link is the file and two names differing only
// in case are two files. FAT, exFAT and FUSE number a file anew, and through
// FUSE each spelling of a name has its own number: there two paths on one
// drive are one file where, with every link on the way followed, their last
// names are equal as such a drive folds letter case and their folders are one
// folder, judged the same way. Where it cannot tell, the two are one: a
// needless refusal costs a new name, never a file. Nothing at either path is
// no file.
bool one_file(const std::string& a, const std::string& b);
// The same of the file open on `fd`, by the name it was opened under.
bool one_file(int fd, const std::string& path);

// What tells that the file a path names (links followed) has changed since an
// earlier look: its size, its modification time, its change time and which
// file it is. The change time moves with every rewrite and every rename, also
// when the modification time is given back (`cp -p`, `touch -r`), and no
// program can set it; the identity tells a file put in the path's place. The
// identity is kept only where the file system keeps it: FAT, exFAT and FUSE
// file systems number a file anew when they read it back into memory, so
// there it stays zero and the size and times alone decide. Each
// time stays the pair the file system keeps, whole seconds since 1970 and the
// nanoseconds within that second: as one count of nanoseconds it would not fit
// 64 bits past the year 2262, and a file may carry any time a user gives it.
struct FileStamp {
  std::uint64_t bytes = 0;
  std::int64_t modified_seconds = 0;
  std::uint32_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::uint32_t changed_nanoseconds = 0;
  FileIdentity identity;
  bool operator==(const FileStamp&) const = default;
};
IoResult<FileStamp> file_stamp(const std::string& path);

// An exclusive advisory lock (flock) on an open file, held through a
// descriptor of its own that its copies share: the file may be closed and
// renamed meanwhile, and the lock lasts until the last copy is dropped and the
// file's own descriptor is closed. A build holds one on every temporary it
// creates, so that a later look at the folder tells its files from those a
// killed build left.
class FileLock {
 public:
  FileLock() = default;
  // Waits for the lock; only a look of `probe_held_file` can hold it briefly.
  static IoResult<FileLock> hold(const File& file);
  bool held() const { return descriptor_ != nullptr; }

 private:
  struct Descriptor;
  std::shared_ptr<const Descriptor> descriptor_;
};

// What a look at a file that may be another build's temporary finds: the file
// is gone or is no regular file, is held by a running build's FileLock, or is
// free; `bytes` is its size. The look opens the name read-only without
// following a link or blocking, and takes a shared lock only for the moment.
struct HeldFileProbe {
  enum class State : std::uint8_t { Gone, NotRegular, Held, Free };
  State state = State::Gone;
  std::uint64_t bytes = 0;
};
HeldFileProbe probe_held_file(const std::string& path);

// Owns a temporary path: removes it when destroyed unless released. While it
// owns the path, opens of that path by name never follow a link (a link found
// there fails the open as a temporary whose place was taken), the lock it
// holds (if any) marks the file as in use, and the program removes the path
// if it ends at once (forced_stop.h). Made before the file is (see
// create_temp_file), or for a file that exists already; released only once
// the file is renamed into place.
class TempFileGuard {
 public:
  TempFileGuard() = default;
  explicit TempFileGuard(std::string path, FileLock lock = {});
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  TempFileGuard(TempFileGuard&& o) noexcept
      : path_(std::move(o.path_)), lock_(std::move(o.lock_)), removal_(std::move(o.removal_)) {
    o.path_.clear();
  }
  ~TempFileGuard();
  const std::string& path() const { return path_; }
  // Keeps `lock` for as long as the guard owns the path.
  void hold(FileLock lock) { lock_ = std::move(lock); }
  // Forgets the path without touching the file; the lock is dropped.
  void release();

 private:
  std::string path_;
  FileLock lock_;
  RemoveOnForcedStop removal_;
};

// A new private temporary (File::create_temporary with `mode`) and the guard that
// owns it, taken before the file is made, so that no moment of its life is
// left out. A failure leaves whatever stands at the path alone.
struct NewTempFile {
  TempFileGuard guard;
  File file;
};
IoResult<NewTempFile> create_temp_file(std::string path, std::uint32_t mode = 0600);

// Test seam: while alive, operations of kind `op` whose path contains `path_part`
// fail after `skip` successful matching calls, every one of them from there on
// (as a drive fails every read after its first bad one). For reads, `short_read`
// makes the call end early (as at the end of the file) instead of failing with errno.
class ScopedIoFault {
 public:
  ScopedIoFault(IoOp op, int err, std::string path_part = {}, int skip = 0, bool short_read = false);
  // Fails only matching call `k` (counted from 0); the calls after it go
  // through. A reader that took its failure for something else than a failed
  // read shows in what follows, instead of being covered by a later reader
  // that fails too.
  struct OnlyCall {
    int k = 0;
  };
  ScopedIoFault(IoOp op, int err, std::string path_part, OnlyCall call);
  ~ScopedIoFault();
  ScopedIoFault(const ScopedIoFault&) = delete;
  ScopedIoFault& operator=(const ScopedIoFault&) = delete;
  // True once an operation was made to fail.
  bool fired() const { return fired_->load(std::memory_order_relaxed); }
  // The matching operations seen so far, those let through included.
  std::uint64_t matched() const { return matched_->load(std::memory_order_relaxed); }

 private:
  void arm(IoOp op, int err, std::string path_part, int skip, bool short_read, bool once);
  std::shared_ptr<std::atomic<bool>> fired_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> matched_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// Test seam: while alive, every operation of kind `op` whose path contains
// `path_part` first calls `hook`, on the thread that makes it, and then goes
// on as usual. A test holds a program there (a build in the middle of writing
// its image, say) to act on it at that moment. Made and dropped in the same
// nesting order as ScopedIoFault.
class ScopedIoHook {
 public:
  ScopedIoHook(IoOp op, std::string path_part, std::function<void()> hook);
  ~ScopedIoHook();
  ScopedIoHook(const ScopedIoHook&) = delete;
  ScopedIoHook& operator=(const ScopedIoHook&) = delete;
};

}  // namespace sacd

// ByteSource: owned copies of byte windows of an image held in memory or open
// as a file, plus the two cheapest questions about an image (does it carry any
// volume recognition identifier; does it carry an ISO 9660 descriptor).
//
// Every reader of an image's file systems reads through a ByteSource, and relies
// on read_at for bounds: a window past the end is a Truncated error, a window
// over 64 MiB is refused before anything is allocated (a corrupt length field).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/fs/fs_error.h"

namespace sacd {

inline constexpr std::uint64_t kFsSector = 2048;
inline constexpr std::uint64_t kMaxReadWindow = 67'108'864;

class ByteSource {
 public:
  // Borrows `bytes`, which must outlive the source.
  static ByteSource memory(ByteView bytes);
  // Owns `file`; the length is taken from its metadata now and never refreshed.
  static std::expected<ByteSource, FsError> from_file(File file);
  static std::expected<ByteSource, FsError> open_file(const std::string& path);

  // The stored length (for a file: as it was when the source was made).
  std::uint64_t length() const;

  // Exactly `len` bytes at `offset`, or the error; never fewer bytes.
  std::expected<Bytes, FsError> read_at(std::uint64_t offset, std::uint64_t len) const;
  // Fills the whole of `out` with the bytes at `offset`, under the same checks,
  // bounds and errors as read_at, into the caller's buffer: a reader that makes
  // many small reads (one per chunk header) allocates nothing per read. On an
  // error the contents of `out` are unspecified.
  std::expected<void, FsError> read_into(std::uint64_t offset, std::span<std::uint8_t> out) const;

  // While the returned guard lives, the file counts as being read: a read_at on
  // this source in that time is refused as re-entrant. Lets a caller (and the
  // tests) pin the file between two reads; a memory source ignores it.
  class Hold {
   public:
    Hold(Hold&& o) noexcept : flag_(o.flag_) { o.flag_ = nullptr; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() { if (flag_) flag_->store(false); }
    bool held() const { return flag_ != nullptr; }

   private:
    friend class ByteSource;
    explicit Hold(std::atomic<bool>* flag) : flag_(flag) {}
    std::atomic<bool>* flag_;
  };
  // An empty guard when the file is already being read.
  Hold hold() const;

 private:
  struct MemorySource {
    ByteView bytes;
  };
  struct FileSource {
    std::uint64_t length = 0;
    File file;
    // The exclusive borrow: at most one read in progress on one source.
    std::unique_ptr<std::atomic<bool>> busy = std::make_unique<std::atomic<bool>>(false);
  };
  explicit ByteSource(std::variant<MemorySource, FileSource> v) : v_(std::move(v)) {}
  // The window checks of every read: its size and its end inside the length.
  std::expected<void, FsError> check_window(std::uint64_t offset, std::uint64_t len) const;
  // Copies a checked window into `out`.
  std::expected<void, FsError> fill(std::uint64_t offset, std::span<std::uint8_t> out) const;
  std::variant<MemorySource, FileSource> v_;
};

// True when sector 16 carries "CD001", or one of the sectors 16..31 that lie
// wholly inside the image carries "BEA01", "NSR02", "NSR03" or "TEA01".
std::expected<bool, FsError> recognise_volume(const ByteSource& source);

// The presence probe of an ISO 9660 volume: true when bytes 1..5 of sector 16
// read as "CD001", false when they hold anything else or lie past the end of
// the image, and the read's error when they could not be read.
std::expected<bool, FsError> has_iso9660(const ByteSource& source);

}  // namespace sacd

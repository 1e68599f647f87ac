/*
 * Reads a file or a block of memory forward through one buffer and keeps count of the position
 * reached. Fetches go through source_read, so buffering, skipping and seeking work alike for both
 * sources. The unread bytes are those of buffer_ from buffer_pos_ on, and position_ is the source
 * offset of the first of them, so the two must move together.
 */
#include "sacd/audio/container/counting_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "sacd/base/checked.h"

namespace sacd::audio {
namespace {

ReadFailure failure_of(const IoError& e) {
  if (e.eof) return ReadFailure{true, IoClass::Truncated};
  return ReadFailure{false, e.io_class()};
}

}  // namespace

IoResult<CountingReader> CountingReader::open(const std::string& path, std::size_t buffer_bytes) {
  VN_TRY_ASSIGN(File f, File::open_regular(path));
  return CountingReader(std::move(f), buffer_bytes);
}

CountingReader::CountingReader(File file, std::size_t buffer_bytes)
    : file_(std::move(file)), buffer_capacity_(buffer_bytes) {
  buffer_.reserve(buffer_capacity_);
}

CountingReader CountingReader::over_bytes(ByteView bytes, std::size_t buffer_bytes) {
  CountingReader r;
  r.memory_ = bytes;
  r.in_memory_ = true;
  r.buffer_capacity_ = buffer_bytes;
  r.buffer_.reserve(buffer_bytes);
  return r;
}

std::expected<std::size_t, ReadFailure> CountingReader::source_read(std::span<std::uint8_t> out,
                                                                    std::uint64_t offset) const {
  if (in_memory_) {
    // Checked first so that the subtraction below cannot wrap. With 100 bytes, offset 90 and room
    // for 64, n is 10; a result of 0 means the end.
    if (offset >= memory_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(out.size(), memory_.size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), memory_.data() + offset, n);
    return n;
  }
  auto r = file_.pread(out, offset);
  if (!r) return std::unexpected(failure_of(r.error()));
  return *r;
}

std::expected<std::uint64_t, ReadFailure> CountingReader::source_size() const {
  if (in_memory_) return memory_.size();
  auto r = file_.size();
  if (!r) return std::unexpected(failure_of(r.error()));
  return *r;
}

std::expected<std::size_t, ReadFailure> CountingReader::read_some(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t buffered = buffer_.size() - buffer_pos_;
    if (buffered > 0) {
      const std::size_t n = std::min(buffered, out.size() - done);
      std::memcpy(out.data() + done, buffer_.data() + buffer_pos_, n);
      buffer_pos_ += n;
      done += n;
      position_ = saturating_add(position_, n);
      continue;
    }
    // The buffer is empty, so the next byte to fetch is at `position_`.
    const std::size_t want = out.size() - done;
    // A request at least as large as the buffer goes straight into the caller's memory. This also
    // takes every request when the capacity is 0, so the refill below always has room to fetch
    // into.
    if (want >= buffer_capacity_) {
      VN_TRY_ASSIGN(const std::size_t n, source_read(out.subspan(done), position_));
      if (n == 0) break;
      done += n;
      position_ = saturating_add(position_, n);
      continue;
    }
    buffer_.resize(buffer_capacity_);
    buffer_pos_ = 0;
    auto n = source_read(buffer_, position_);
    if (!n) {
      // The resize above made the buffer look full; without clearing it, the next read would hand
      // out bytes that were never fetched.
      buffer_.clear();
      return std::unexpected(n.error());
    }
    buffer_.resize(*n);
    if (*n == 0) break;
  }
  return done;
}

std::expected<void, ReadFailure> CountingReader::read_exact(std::span<std::uint8_t> out) {
  VN_TRY_ASSIGN(const std::size_t n, read_some(out));
  if (n < out.size()) return std::unexpected(ReadFailure{true, IoClass::Truncated});
  return {};
}

std::expected<void, ReadFailure> CountingReader::skip(std::uint64_t n) {
  const std::size_t buffered = buffer_.size() - buffer_pos_;
  if (n <= buffered) {
    buffer_pos_ += static_cast<std::size_t>(n);
    position_ = saturating_add(position_, n);
    return {};
  }
  // Checking the length and seeking gives the same outcome as reading the bytes
  // through a scratch buffer, without the reads.
  VN_TRY_ASSIGN(const std::uint64_t size, source_size());
  const std::uint64_t end = saturating_add(position_, n);
  // Ending exactly at the source's end is allowed: at position 100 of 120 bytes, skipping 20
  // succeeds, while 21 fails and leaves the position as it was.
  if (end > size || end == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(ReadFailure{true, IoClass::Truncated});
  }
  buffer_.clear();
  buffer_pos_ = 0;
  position_ = end;
  return {};
}

// May be called in mid-stream: reserve keeps the unread bytes, and buffer_pos_ still points at
// them.
void CountingReader::grow_buffer(std::size_t bytes) {
  if (bytes <= buffer_capacity_) return;
  buffer_capacity_ = bytes;
  buffer_.reserve(bytes);
}

// Unlike skip, this does not ask for the source's length, so the new position may lie past the
// end.
std::expected<void, ReadFailure> CountingReader::seek_forward(std::uint64_t n) {
  std::uint64_t end;
  // lseek refuses offsets past the largest signed 64-bit value.
  if (__builtin_add_overflow(position_, n, &end) || end > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(ReadFailure{false, IoClass::Other});
  }
  const std::size_t buffered = buffer_.size() - buffer_pos_;
  if (n <= buffered) {
    buffer_pos_ += static_cast<std::size_t>(n);
  } else {
    buffer_.clear();
    buffer_pos_ = 0;
  }
  position_ = end;
  return {};
}

}  // namespace sacd::audio

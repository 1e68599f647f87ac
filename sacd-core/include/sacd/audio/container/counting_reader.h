// The reader under the container readers: a buffered reader over an open file (or
// over bytes already in memory) that counts the bytes it has consumed, plus the
// labelled field reads that turn "the file ended inside this field" into a
// truncation error naming the field, and any other failure into an I/O error.
//
// One reader serves every way the audio readers touch a file: buffered with an
// 8192-byte buffer (headers, frame walks, tags), or unbuffered (buffer size 0,
// every read goes to the file, as the channel measurement wants).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"

namespace sacd::audio {

// The only sample rate a disc carries (DSD64).
inline constexpr std::uint32_t kDsd64SampleRate = 2822400;
inline constexpr std::size_t kReadBufferBytes = 8192;
// The buffer of the payload readers, which stream a whole file frame by frame.
inline constexpr std::size_t kPayloadReadBufferBytes = 256 * 1024;
inline constexpr std::size_t kSkipScratchBytes = 4096;

// Why a read did not deliver all the bytes asked for.
struct ReadFailure {
  bool truncated = false;          // the file ended inside the read
  IoClass io_class = IoClass::Other;  // otherwise: the class of the I/O failure
};

class CountingReader {
 public:
  // Opens `path` for reading; an open failure is the I/O error itself.
  static IoResult<CountingReader> open(const std::string& path, std::size_t buffer_bytes = kReadBufferBytes);
  explicit CountingReader(File file, std::size_t buffer_bytes = kReadBufferBytes);
  // Over bytes in memory (fuzzing, tags held in a buffer). The bytes are not
  // copied: they must outlive the reader.
  static CountingReader over_bytes(ByteView bytes, std::size_t buffer_bytes = kReadBufferBytes);

  CountingReader(CountingReader&&) noexcept = default;
  CountingReader& operator=(CountingReader&&) noexcept = default;

  // Bytes consumed since the file was opened: the offset of the next unread byte.
  std::uint64_t position() const { return position_; }

  // Exactly out.size() bytes.
  std::expected<void, ReadFailure> read_exact(std::span<std::uint8_t> out);
  // Up to out.size() bytes; fewer only at the end of the file.
  std::expected<std::size_t, ReadFailure> read_some(std::span<std::uint8_t> out);
  // Passes over n bytes; ends as a truncation when the file is shorter, exactly
  // as reading them would. The bytes themselves are not read.
  std::expected<void, ReadFailure> skip(std::uint64_t n);
  // Moves the position forward by n without looking at the file (a relative seek).
  std::expected<void, ReadFailure> seek_forward(std::uint64_t n);
  // Raises the buffer to at least `bytes` from the next refill on; what is
  // buffered stays. Streaming readers use it so that their small reads are not
  // one system call each.
  void grow_buffer(std::size_t bytes);

 private:
  CountingReader() = default;
  std::expected<std::size_t, ReadFailure> source_read(std::span<std::uint8_t> out, std::uint64_t offset) const;
  std::expected<std::uint64_t, ReadFailure> source_size() const;

  File file_;
  ByteView memory_{};
  bool in_memory_ = false;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffer_capacity_ = 0;
  std::size_t buffer_pos_ = 0;  // next unread byte in buffer_
  std::uint64_t position_ = 0;
};

// The labelled reads, generic over the error type of the reader that uses them.
// E must offer `static E from_read_failure(const ReadFailure&, std::string_view label)`.
namespace field {

template <typename E>
std::expected<void, E> read(CountingReader& r, std::span<std::uint8_t> out, std::string_view label) {
  if (auto ok = r.read_exact(out); !ok) return std::unexpected(E::from_read_failure(ok.error(), label));
  return {};
}
template <typename E>
std::expected<std::array<std::uint8_t, 4>, E> id(CountingReader& r, std::string_view label) {
  std::array<std::uint8_t, 4> b{};
  VN_TRY(read<E>(r, b, label));
  return b;
}
template <typename E, typename T, T (*decode)(const std::uint8_t*)>
std::expected<T, E> number(CountingReader& r, std::string_view label) {
  std::uint8_t b[sizeof(T)];
  VN_TRY(read<E>(r, b, label));
  return decode(b);
}
// Passes over n bytes (skipped bytes are never kept: memory stays fixed).
template <typename E>
std::expected<void, E> skip(CountingReader& r, std::uint64_t n, std::string_view label) {
  if (auto ok = r.skip(n); !ok) return std::unexpected(E::from_read_failure(ok.error(), label));
  return {};
}
// n bytes into a new buffer that grows only as bytes arrive, so a size declared
// by the file cannot make it larger than the file.
template <typename E>
std::expected<Bytes, E> bytes(CountingReader& r, std::uint64_t n, std::string_view label) {
  Bytes out;
  constexpr std::uint64_t kStep = 1 << 16;
  while (out.size() < n) {
    const std::size_t at = out.size();
    const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, n - at));
    out.resize(at + step);
    VN_TRY(read<E>(r, std::span<std::uint8_t>(out.data() + at, step), label));
  }
  return out;
}

}  // namespace field

}  // namespace sacd::audio

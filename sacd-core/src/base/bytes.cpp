/*
 * Gives bounds-checked access to byte buffers: a reader that moves forward through a view, a
 * writer that stores at given offsets, and patching of bytes already in a builder. Reads go
 * through take and span writes through at, so the range check sits in one place for each. A failed
 * check returns an OutOfBounds value and leaves position and buffer unchanged.
 */
#include "sacd/base/bytes.h"

#include <fmt/format.h>

#include "common/error.h"

namespace sacd {

std::string OutOfBounds::text() const {
  return fmt::format("need {} bytes at offset {}, buffer holds {}", need, offset, size);
}

// The position advances only after the check, so a caller can try a shorter read after a failure.
// The pointer refers to the reader's buffer and is not a copy.
Checked<const std::uint8_t*> ByteReader::take(std::size_t n) {
  if (!in_bounds(data_, pos_, n)) return std::unexpected(OutOfBounds{pos_, n, data_.size()});
  const std::uint8_t* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

Checked<void> ByteReader::seek(std::size_t offset) {
  // An offset equal to the size is accepted, which places the reader at the end of the data.
  if (offset > data_.size()) return std::unexpected(OutOfBounds{offset, 0, data_.size()});
  pos_ = offset;
  return {};
}
Checked<void> ByteReader::skip(std::size_t n) {
  VN_TRY(take(n));
  return {};
}
Checked<ByteView> ByteReader::bytes(std::size_t n) {
  VN_TRY_ASSIGN(const std::uint8_t* p, take(n));
  // The view borrows from the reader's buffer, which must outlive it.
  return ByteView(p, n);
}
Checked<std::uint8_t> ByteReader::u8() {
  VN_TRY_ASSIGN(const std::uint8_t* p, take(1));
  return *p;
}
// The name picks the raw:: function as well as the method name, and width must be the number of
// bytes that function reads, as it is all that take checks.
#define SACD_READER_METHOD(name, type, width) \
  Checked<type> ByteReader::name() {                                  \
    VN_TRY_ASSIGN(const std::uint8_t* p, take(width));                  \
    return raw::name(p);                                                \
  }
SACD_BYTES_NUMBERS(SACD_READER_METHOD)
#undef SACD_READER_METHOD

Checked<std::uint8_t*> SpanWriter::at(std::size_t offset, std::size_t n) {
  // The span has a fixed size, so a write past its end is refused rather than extending it.
  if (!in_bounds(out_, offset, n)) return std::unexpected(OutOfBounds{offset, n, out_.size()});
  return out_.data() + offset;
}
Checked<void> SpanWriter::put_u8(std::size_t offset, std::uint8_t v) {
  VN_TRY_ASSIGN(std::uint8_t* p, at(offset, 1));
  *p = v;
  return {};
}
#define SACD_WRITER_METHOD(name, type, width) \
  Checked<void> SpanWriter::put_##name(std::size_t offset, type v) {   \
    VN_TRY_ASSIGN(std::uint8_t* p, at(offset, width));                  \
    raw::put_##name(p, v);                                              \
    return {};                                                          \
  }
SACD_BYTES_NUMBERS(SACD_WRITER_METHOD)
#undef SACD_WRITER_METHOD
Checked<void> SpanWriter::put_bytes(std::size_t offset, ByteView v) {
  VN_TRY_ASSIGN(std::uint8_t* p, at(offset, v.size()));
  // The source pointer of an empty view may be null, which memcpy does not allow even for 0 bytes.
  if (!v.empty()) std::memcpy(p, v.data(), v.size());
  return {};
}
Checked<void> SpanWriter::fill(std::size_t offset, std::size_t len, std::uint8_t v) {
  VN_TRY_ASSIGN(std::uint8_t* p, at(offset, len));
  std::memset(p, v, len);
  return {};
}

// Overwrites bytes the builder already holds and never appends, so the place must have been filled
// before the call.
#define SACD_PATCH_METHOD(name, type, width)                                                 \
  Checked<void> ByteBuilder::patch_##name(std::size_t offset, type v) {                      \
    if (!in_bounds(out_, offset, width)) return std::unexpected(OutOfBounds{offset, width, out_.size()}); \
    raw::put_##name(out_.data() + offset, v);                                                \
    return {};                                                                               \
  }
SACD_PATCH_METHOD(u32be, std::uint32_t, 4)
SACD_PATCH_METHOD(u64be, std::uint64_t, 8)
SACD_PATCH_METHOD(u32le, std::uint32_t, 4)
SACD_PATCH_METHOD(u64le, std::uint64_t, 8)
#undef SACD_PATCH_METHOD

std::string hex_pairs(ByteView v) {
  std::string out;
  // Three characters per byte, two digits and a blank; the first byte has no blank before it, so
  // 0A FF takes five.
  out.reserve(v.size() * 3);
  static constexpr char digits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[v[i] >> 4]);
    out.push_back(digits[v[i] & 15]);
  }
  return out;
}

}  // namespace sacd

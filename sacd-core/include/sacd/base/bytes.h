// Bounds-checked big- and little-endian access to byte buffers.
//
// Every on-disc structure and container field is read and written through these
// types, so an offset past the end is an error value, never undefined behaviour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sacd {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes_view(std::span<const std::byte> s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
inline ByteView as_bytes_view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// An access of `need` bytes at `offset` into a buffer of `size` bytes.
struct OutOfBounds {
  std::size_t offset = 0;
  std::size_t need = 0;
  std::size_t size = 0;
  std::string text() const;  // "need N bytes at offset O, buffer holds S"
  bool operator==(const OutOfBounds&) const = default;
};

// Unchecked loads and stores for callers that have already checked the range.
namespace raw {
inline std::uint16_t u16be(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
inline std::uint32_t u24be(const std::uint8_t* p) { return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]; }
inline std::uint32_t u32be(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint64_t u64be(const std::uint8_t* p) { return std::uint64_t(u32be(p)) << 32 | u32be(p + 4); }
inline std::uint16_t u16le(const std::uint8_t* p) { return std::uint16_t(p[1] << 8 | p[0]); }
inline std::uint32_t u32le(const std::uint8_t* p) {
  return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}
inline std::uint64_t u64le(const std::uint8_t* p) { return std::uint64_t(u32le(p + 4)) << 32 | u32le(p); }
inline void put_u16be(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
inline void put_u24be(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v >> 16); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v); }
inline void put_u32be(std::uint8_t* p, std::uint32_t v) { put_u16be(p, std::uint16_t(v >> 16)); put_u16be(p + 2, std::uint16_t(v)); }
inline void put_u64be(std::uint8_t* p, std::uint64_t v) { put_u32be(p, std::uint32_t(v >> 32)); put_u32be(p + 4, std::uint32_t(v)); }
inline void put_u16le(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void put_u32le(std::uint8_t* p, std::uint32_t v) { put_u16le(p, std::uint16_t(v)); put_u16le(p + 2, std::uint16_t(v >> 16)); }
inline void put_u64le(std::uint8_t* p, std::uint64_t v) { put_u32le(p, std::uint32_t(v)); put_u32le(p + 4, std::uint32_t(v >> 32)); }
}  // namespace raw

// The multi-byte numbers of the checked readers and writers below, each as
// X(name, type, width): one list for every place that defines them.
#define SACD_BYTES_NUMBERS(X) \
  X(u16be, std::uint16_t, 2)  \
  X(u24be, std::uint32_t, 3)  \
  X(u32be, std::uint32_t, 4)  \
  X(u64be, std::uint64_t, 8)  \
  X(u16le, std::uint16_t, 2)  \
  X(u32le, std::uint32_t, 4)  \
  X(u64le, std::uint64_t, 8)

// Positioned, checked reads from a view: `read_u32be(view, 12)`.
template <typename T>
using Checked = std::expected<T, OutOfBounds>;

inline bool in_bounds(ByteView v, std::size_t offset, std::size_t need) {
  return offset <= v.size() && need <= v.size() - offset;
}
inline Checked<ByteView> slice(ByteView v, std::size_t offset, std::size_t len) {
  if (!in_bounds(v, offset, len)) return std::unexpected(OutOfBounds{offset, len, v.size()});
  return v.subspan(offset, len);
}
#define SACD_DEFINE_POSITIONED_READ(name, type, width)                                      \
  inline Checked<type> read_##name(ByteView v, std::size_t offset) {                        \
    if (!in_bounds(v, offset, width)) return std::unexpected(OutOfBounds{offset, width, v.size()}); \
    return raw::name(v.data() + offset);                                                    \
  }
inline Checked<std::uint8_t> read_u8(ByteView v, std::size_t offset) {
  if (!in_bounds(v, offset, 1)) return std::unexpected(OutOfBounds{offset, 1, v.size()});
  return v[offset];
}
SACD_BYTES_NUMBERS(SACD_DEFINE_POSITIONED_READ)
#undef SACD_DEFINE_POSITIONED_READ

// Sequential reader with a cursor.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(ByteView data) : data_(data) {}
  explicit ByteReader(std::span<const std::byte> data) : data_(as_bytes_view(data)) {}

  std::size_t size() const { return data_.size(); }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  ByteView data() const { return data_; }

  Checked<void> seek(std::size_t offset);
  Checked<void> skip(std::size_t n);
  Checked<ByteView> bytes(std::size_t n);
  Checked<std::uint8_t> u8();
  Checked<std::uint16_t> u16be();
  Checked<std::uint32_t> u24be();
  Checked<std::uint32_t> u32be();
  Checked<std::uint64_t> u64be();
  Checked<std::uint16_t> u16le();
  Checked<std::uint32_t> u32le();
  Checked<std::uint64_t> u64le();

 private:
  Checked<const std::uint8_t*> take(std::size_t n);
  ByteView data_{};
  std::size_t pos_ = 0;
};

// Positioned, checked writes into a fixed buffer (a sector, a block).
class SpanWriter {
 public:
  explicit SpanWriter(std::span<std::uint8_t> out) : out_(out) {}
  std::size_t size() const { return out_.size(); }
  std::span<std::uint8_t> data() const { return out_; }

  Checked<void> put_u8(std::size_t offset, std::uint8_t v);
  Checked<void> put_u16be(std::size_t offset, std::uint16_t v);
  Checked<void> put_u24be(std::size_t offset, std::uint32_t v);
  Checked<void> put_u32be(std::size_t offset, std::uint32_t v);
  Checked<void> put_u64be(std::size_t offset, std::uint64_t v);
  Checked<void> put_u16le(std::size_t offset, std::uint16_t v);
  Checked<void> put_u32le(std::size_t offset, std::uint32_t v);
  Checked<void> put_u64le(std::size_t offset, std::uint64_t v);
  Checked<void> put_bytes(std::size_t offset, ByteView v);
  Checked<void> fill(std::size_t offset, std::size_t len, std::uint8_t v);

 private:
  Checked<std::uint8_t*> at(std::size_t offset, std::size_t n);
  std::span<std::uint8_t> out_;
};

// Appending writer into a growable buffer (container files, test fixtures).
class ByteBuilder {
 public:
  // Reserving up front also keeps g++ 12 from false -Wstringop-overflow
  // warnings about the first resize of an empty vector.
  ByteBuilder() { out_.reserve(256); }
  explicit ByteBuilder(Bytes initial) : out_(std::move(initial)) {}
  std::size_t size() const { return out_.size(); }
  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

  ByteBuilder& u8(std::uint8_t v) { out_.push_back(v); return *this; }
  ByteBuilder& u16be(std::uint16_t v) { return append_raw(v, raw::put_u16be, 2); }
  ByteBuilder& u24be(std::uint32_t v) { return append_raw(v, raw::put_u24be, 3); }
  ByteBuilder& u32be(std::uint32_t v) { return append_raw(v, raw::put_u32be, 4); }
  ByteBuilder& u64be(std::uint64_t v) { return append_raw(v, raw::put_u64be, 8); }
  ByteBuilder& u16le(std::uint16_t v) { return append_raw(v, raw::put_u16le, 2); }
  ByteBuilder& u32le(std::uint32_t v) { return append_raw(v, raw::put_u32le, 4); }
  ByteBuilder& u64le(std::uint64_t v) { return append_raw(v, raw::put_u64le, 8); }
  ByteBuilder& append(ByteView v) {
    // resize + memcpy rather than insert(): g++ 12 warns falsely on the latter.
    std::size_t at = out_.size();
    out_.resize(at + v.size());
    if (!v.empty()) std::memcpy(out_.data() + at, v.data(), v.size());
    return *this;
  }
  ByteBuilder& append(std::string_view s) { return append(as_bytes_view(s)); }
  ByteBuilder& zeros(std::size_t n) { out_.resize(out_.size() + n, 0); return *this; }
  // Overwrite bytes already appended (a size field patched after its payload).
  Checked<void> patch_u32be(std::size_t offset, std::uint32_t v);
  Checked<void> patch_u64be(std::size_t offset, std::uint64_t v);
  Checked<void> patch_u32le(std::size_t offset, std::uint32_t v);
  Checked<void> patch_u64le(std::size_t offset, std::uint64_t v);

 private:
  template <typename V, typename F>
  ByteBuilder& append_raw(V v, F f, std::size_t n) {
    std::size_t at = out_.size();
    out_.resize(at + n);
    f(out_.data() + at, v);
    return *this;
  }
  Bytes out_;
};

// Upper-case hex pairs separated by single spaces ("A3 C1").
std::string hex_pairs(ByteView v);

}  // namespace sacd

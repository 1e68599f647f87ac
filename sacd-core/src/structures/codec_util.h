// Small helpers shared by the structure codecs. Every codec checks the length of
// its input before it reads anything, so the fixed-offset reads below use the
// unchecked loads of base/bytes.h on ranges already known to be inside.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/error.h"
#include "sacd/base/bytes.h"
#include "sacd/structures/field_table.h"
#include "sacd/structures/image_read_error.h"

namespace sacd::structures_detail {

template <typename... Args>
ImageReadError malformed(fmt::format_string<Args...> f, Args&&... args) {
  return ImageReadError::malformed(fmt::format(f, std::forward<Args>(args)...));
}

inline bool has_magic(ByteView v, std::string_view magic) {
  return v.size() >= magic.size() && std::memcmp(v.data(), magic.data(), magic.size()) == 0;
}

// The first check of a fixed sector's parse, its length; `what` names the sector
// in the refusal ("master TOC").
inline std::expected<void, ImageReadError> check_sector_size(ByteView s, std::string_view what) {
  if (s.size() != SACD_SECTOR_BYTES) return std::unexpected(malformed("{} sector is not 2048 bytes", what));
  return {};
}
// Its length, then its signature.
inline std::expected<void, ImageReadError> check_sector(ByteView s, std::string_view what, std::string_view magic) {
  VN_TRY(check_sector_size(s, what));
  if (!has_magic(s, magic)) return std::unexpected(malformed("missing {} magic", magic));
  return {};
}

template <std::size_t N>
std::array<std::uint8_t, N> take_array(ByteView v, std::size_t offset) {
  std::array<std::uint8_t, N> a{};
  std::memcpy(a.data(), v.data() + offset, N);
  return a;
}

inline Bytes take_bytes(ByteView v, std::size_t offset, std::size_t len) {
  return Bytes(v.begin() + std::ptrdiff_t(offset), v.begin() + std::ptrdiff_t(offset + len));
}

inline void put_bytes(Bytes& out, std::size_t offset, ByteView v) {
  if (!v.empty()) std::memcpy(out.data() + offset, v.data(), v.size());
}
inline void put_magic(Bytes& out, std::size_t offset, std::string_view magic) {
  std::memcpy(out.data() + offset, magic.data(), magic.size());
}

}  // namespace sacd::structures_detail

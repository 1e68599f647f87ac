#include "sacd/fs/udf_tag.h"

#include <array>

namespace sacd {

std::uint8_t udf_tag::checksum(const std::uint8_t* tag) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < kTagBytes; ++i) {
    if (i != 4) sum = static_cast<std::uint8_t>(sum + tag[i]);
  }
  return sum;
}

std::uint16_t udf_crc16(ByteView data) {
  static const auto table = [] {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 8;
      for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[i] = static_cast<std::uint16_t>(c);
    }
    return t;
  }();
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) crc = static_cast<std::uint16_t>((crc << 8) ^ table[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

}  // namespace sacd

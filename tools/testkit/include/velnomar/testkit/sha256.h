// SHA-256, for pinning the bytes of generated fixtures and coded frames in tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velnomar::testkit {

class Sha256 {
 public:
  Sha256();
  void update(const std::uint8_t* data, std::size_t size);
  void update(const std::vector<std::uint8_t>& v) { update(v.data(), v.size()); }
  std::array<std::uint8_t, 32> finish();
  std::string finish_hex();  // lower-case hex

 private:
  void block(const std::uint8_t* p);
  std::uint32_t h_[8];
  std::uint8_t buf_[64];
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

std::string sha256_hex(const std::vector<std::uint8_t>& data);

}  // namespace velnomar::testkit

// Fuzzes the DST frame decoder with any bytes and any channel count 1..6. The
// first byte picks the channel count (and, with its top bit, a shorter channel
// length from the next two bytes); the rest is the frame. Beyond memory safety
// it checks the decoder's promise that a refused frame writes no output byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dst/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int channels = 1 + data[0] % 6;
  int length = 4704;
  std::size_t skip = 1;
  if ((data[0] & 0x80) != 0 && size >= 3) {
    length = 1 + ((data[1] << 8) | data[2]) % 4704;
    skip = 3;
  }
  static std::vector<std::uint8_t> planes(6 * 4704);
  std::memset(planes.data(), 0x5A, planes.size());
  std::uint8_t* outs[6];
  for (int c = 0; c < 6; ++c) outs[c] = planes.data() + c * 4704;
  // The frame in a buffer of its own exact size, so a read past its end is caught.
  std::vector<std::uint8_t> frame(data + skip, data + size);
  const dst::DecodeStatus status = dst::dst_decoder_decode_frame(
      frame.empty() ? nullptr : frame.data(), static_cast<std::int32_t>(frame.size()), channels, length, outs);
  if (dst::decode_status_name(status) == "Unknown") __builtin_trap();
  if (status != dst::DecodeStatus::Ok) {
    for (std::uint8_t b : planes) {
      if (b != 0x5A) __builtin_trap();
    }
  }
  return 0;
}

// Fuzzes the DST frame decoder with any bytes and any channel count 1..6. The
// first byte picks the channel count (and, with its top bit, a shorter channel
// length from the next two bytes); the rest is the frame. Beyond memory safety
// it checks the decoder's promise that a refused frame writes no output byte.
//
// The same bytes then go through the two-frame decoder: split in two at a point
// the last byte picks, the second part with another channel count when bit 6 of
// the first byte is set, and another length when bit 5 is. Each part must get
// exactly the status and output it gets decoded alone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dst/decoder.h"

namespace {

constexpr std::uint8_t kUntouched = 0x5A;

// Output planes of 6 x 4704 bytes, filled with kUntouched.
struct Planes {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(6 * 4704, kUntouched);
  std::uint8_t* outs[6];
  Planes() {
    for (int c = 0; c < 6; ++c) outs[c] = bytes.data() + c * 4704;
  }
  bool untouched() const {
    for (std::uint8_t b : bytes) {
      if (b != kUntouched) return false;
    }
    return true;
  }
};

// A frame in a buffer of its own exact size, so a read past its end is caught.
dst::DecodeFrameArgs args(const std::vector<std::uint8_t>& frame, int channels, int length, Planes& planes) {
  return {frame.empty() ? nullptr : frame.data(), static_cast<std::int32_t>(frame.size()), channels, length,
          planes.outs};
}

void check_two_frames(const std::vector<std::uint8_t>& frame, std::uint8_t mode, std::uint8_t split_pick,
                      int channels, int length) {
  const std::size_t split = frame.empty() ? 0 : split_pick % (frame.size() + 1);
  const std::vector<std::uint8_t> first(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(split));
  const std::vector<std::uint8_t> second(frame.begin() + static_cast<std::ptrdiff_t>(split), frame.end());
  const int channels2 = (mode & 0x40) != 0 ? channels % 6 + 1 : channels;
  const int length2 = (mode & 0x20) != 0 ? (length * 7) % 4704 + 1 : length;

  Planes alone0, alone1, together0, together1;
  const dst::DecodeFrameArgs a0 = args(first, channels, length, alone0);
  const dst::DecodeFrameArgs a1 = args(second, channels2, length2, alone1);
  const dst::DecodeStatus s0 = dst::dst_decoder_decode_frame(a0.frame, a0.length, a0.channels, a0.bytes_per_channel,
                                                             a0.outputs);
  const dst::DecodeStatus s1 = dst::dst_decoder_decode_frame(a1.frame, a1.length, a1.channels, a1.bytes_per_channel,
                                                             a1.outputs);
  const auto s = dst::dst_decoder_decode_two_frames(args(first, channels, length, together0),
                                                    args(second, channels2, length2, together1));
  if (s[0] != s0 || s[1] != s1) __builtin_trap();
  if (together0.bytes != alone0.bytes || together1.bytes != alone1.bytes) __builtin_trap();
  if (s0 != dst::DecodeStatus::Ok && !together0.untouched()) __builtin_trap();
  if (s1 != dst::DecodeStatus::Ok && !together1.untouched()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int channels = 1 + data[0] % 6;
  int length = 4704;
  std::size_t skip = 1;
  if ((data[0] & 0x80) != 0 && size >= 3) {
    length = 1 + ((data[1] << 8) | data[2]) % 4704;
    skip = 3;
  }
  Planes planes;
  std::vector<std::uint8_t> frame(data + skip, data + size);
  const dst::DecodeStatus status = dst::dst_decoder_decode_frame(
      frame.empty() ? nullptr : frame.data(), static_cast<std::int32_t>(frame.size()), channels, length, planes.outs);
  if (dst::decode_status_name(status) == "Unknown") __builtin_trap();
  if (status != dst::DecodeStatus::Ok && !planes.untouched()) __builtin_trap();

  check_two_frames(frame, data[0], data[size - 1], channels, length);
  return 0;
}

// One frame of plain DSD as a track file's payload reader hands it out:
// channel-interleaved bytes of exactly the length asked for, and how many of
// them at the end are DSD silence (0x69) filling a short last frame.
#pragma once

#include <cstdint>

#include "sacd/base/bytes.h"

namespace sacd::audio {

inline constexpr std::uint8_t kPayloadFillByte = 0x69;

struct PayloadFrame {
  Bytes bytes;
  std::uint64_t fill = 0;  // 0 for a whole frame
  bool operator==(const PayloadFrame&) const = default;
};

}  // namespace sacd::audio

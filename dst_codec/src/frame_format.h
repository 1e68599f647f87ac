// Fixed facts of the DST frame format shared by the decoder and the typed frame
// coding interface.
#pragma once

#include <cstdint>

namespace dst {

// Byte 0 of every frame: DST_Coded in bit 7 (1: DST-coded, 0: the plain form).
inline constexpr std::uint8_t kDstCodedBit = 0x80;
// Byte 0 of a DST-coded frame: bit 6 says that the probability segmentation is
// the filter segmentation; the header's bits begin after it.
inline constexpr std::uint8_t kSameSegmentationBit = 0x40;
inline constexpr std::uint64_t kHeaderFirstBit = 2;
// Byte 0 of a plain frame: bits 5..0 are reserved and must be 0.
inline constexpr std::uint8_t kPlainReservedBits = 0x3F;

// A DST-coded frame is at most twice the plain size of its channels plus this
// many bytes.
inline constexpr std::uint64_t kCodedFrameSlack = 2048;

}  // namespace dst

// DST frames for fixtures: a deterministic filter set for kit material, frames
// written with those fixed filters by the codec's frame writer, and a decoder of
// either frame form for checks.
#pragma once

#include <cstdint>
#include <vector>

#include "velnomar/testkit/dsd_files.h"
#include "velnomar/testkit/dsd_signal.h"

namespace velnomar::testkit {

struct FixedFilters {
  std::uint8_t filter_map = 1;  // 0 PerChannel, 1 Single, 2 Grouped
  std::int32_t orders[6] = {};
  std::int32_t coefficients[6][128] = {};
  std::uint8_t code_tables = 1;
  std::uint8_t trim_tables = 1;
};

// Least-squares prediction filters of `order` (1..128) from the autocorrelation
// of frame `frame` of the channels that share each filter, scaled by 256 and
// clamped to -255..255. Deterministic for given audio.
FixedFilters design_fixed_filters(const DsdAudio& audio, std::uint8_t filter_map, std::int32_t order,
                                  std::uint32_t frame = 0);

struct CodedFrame {
  Bytes bytes;
  bool dst_coded = false;
};

// Writes every whole frame of `audio` (2, 5 or 6 channels) with the fixed
// filters. On a negative writer status the status is returned and `out` holds
// the frames written before it.
std::int32_t encode_frames_with_filters(const DsdAudio& audio, const FixedFilters& filters,
                                        std::vector<CodedFrame>& out);

// Result of decode_any_frame for a plain-form frame of the wrong length or with
// reserved bits set.
inline constexpr std::int32_t kPlainFrameRefused = -100;

// Decodes a frame of either form (DST-coded or plain) into `channels` planes of
// 4704 bytes. Returns 0, the decoder's negative status, or kPlainFrameRefused.
std::int32_t decode_any_frame(const Bytes& frame, std::uint32_t channels,
                              std::vector<std::vector<std::uint8_t>>& planes);

}  // namespace velnomar::testkit

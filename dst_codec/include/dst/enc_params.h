// The DST encoder's shared vocabulary: frame sizes, the parameter record that
// steers one encoding (EncParams), the search budget (EncodeBudget), the
// channel-to-filter maps (FilterMap), the integer statuses (DstStatus) and the
// process-wide profiling counters.
//
// Frame conventions. An input frame is `channels` x 4704 bytes, channel-major
// (channel c at bytes c*4704 .. c*4704+4703); each byte holds 8 consecutive DSD
// samples, the first in the most significant bit. An output buffer must hold at
// least channels*4704 + 1 bytes, the size of the plain form of the frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dst {

// One 1/75 s frame of DSD64: bytes and one-bit samples per channel.
inline constexpr std::uint32_t kFrameBytes = 4704;
inline constexpr std::uint32_t kFrameBits = 37632;
inline constexpr std::uint32_t kMaxChannels = 6;
inline constexpr std::uint32_t kMaxOrder = 128;
inline constexpr std::uint32_t kTableEntries = 64;

// Size of the plain form of a frame of `channels` channels (one flag byte plus
// the interleaved samples).
constexpr std::uint32_t plain_frame_size(std::uint32_t channels) { return channels * kFrameBytes + 1; }

// Integer status of the codec's entry points. Encoder: >= 1 is the length of the
// frame written; the negative codes are below. (The decoder's codes are in
// decoder.h.)
using DstStatus = std::int32_t;

inline constexpr DstStatus kEncBadChannels = -1;   // channels not 2, 5 or 6
inline constexpr DstStatus kEncBadArgument = -2;   // missing pointer, parameter or budget out of range
inline constexpr DstStatus kEncSmallOutput = -3;   // capacity below channels*4704 + 1
inline constexpr DstStatus kEncInternal = -4;      // internal consistency check failed

// One encoding recipe. Field order is part of the interface.
struct EncParams {
  float error_floor;          // > 0, finite: stop rule of the filter design
  std::uint8_t max_order;     // 1..128
  std::uint8_t analysis_kind; // 0..7 (the search accepts 1, 5, 6, 7)
  std::uint8_t smooth;        // 0, 1
  std::uint8_t coef_guard;    // 0, 1
  std::uint8_t code_tables;   // 0, 1: Rice-code coefficient sets and tables when shorter
  std::uint8_t trim_tables;   // 0, 1: cut probability tables after their last change
  std::uint8_t filter_map;    // 0..2, see FilterMap
  std::uint8_t covariance;    // 0, 1
  float lag0_boost;           // +0, or in (0, 0.001]
};

// Shapes a frame search.
struct EncodeBudget {
  std::uint32_t preselect_bits;    // 0..37632; 0 switches pre-selection off
  std::int32_t preselect_keep;     // >= 0
  std::uint32_t refine_threshold;  // 0..63; 0: no second design pass
};

// Which channels share a filter (and a probability table).
enum class FilterMap : std::uint8_t {
  PerChannel = 0,  // one filter per channel
  Single = 1,      // one filter for all channels
  Grouped = 2,     // 5 ch: 0,0,1,2,2; 6 ch: 0,0,1,2,3,3; 2 ch: as Single
};

// True when every field of `p` lies in its range. The float bounds are tested on
// the bit pattern: error_floor positive (not zero, sign clear) and finite;
// lag0_boost exactly +0 or positive, finite and at most 0.001f (-0 fails).
bool dst_enc_params_valid(const EncParams& p);

// Writes the channel-to-filter map of `filter_map` for `channels` (2, 5 or 6)
// into map[0..channels-1] and returns the number of filters F; returns 0 (and
// writes nothing) for a map above 2 or an unsupported channel count.
std::uint32_t dst_filter_map(std::uint8_t filter_map, std::uint32_t channels, std::uint8_t* map);

// Process-wide profiling counters (EncoderProfile): eight unsigned 64-bit
// counters shared by all threads, updated with atomic adds only.
enum EncoderProfileIndex : std::uint32_t {
  kProfAutocorrelationCycles = 0,
  kProfDesignCycles = 1,
  kProfPredictionCycles = 2,
  kProfTableCycles = 3,
  kProfHeaderCycles = 4,
  kProfCodingCycles = 5,
  kProfPlainCycles = 6,
  kProfDesignCount = 7,
};
inline constexpr std::uint32_t kEncoderProfileCounters = 8;

struct EncoderProfile {
  std::atomic<std::uint64_t> counters[kEncoderProfileCounters];
};

// The one process-wide instance (zero at start-up).
EncoderProfile& dst_encoder_profile();

inline void dst_profile_add(EncoderProfileIndex i, std::uint64_t v) {
  dst_encoder_profile().counters[i].fetch_add(v, std::memory_order_relaxed);
}

// The processor's time-stamp counter (stage timings are differences of it).
std::uint64_t dst_cycles();

}  // namespace dst

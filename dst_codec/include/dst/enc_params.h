// The DST encoder's shared vocabulary: frame sizes, the parameter record that
// steers one encoding (EncParams), the search budget (EncodeBudget), the
// channel-to-filter maps (FilterMap) and the integer statuses (DstStatus,
// EncodeStatus).
//
// Frame conventions. An input frame is `channels` x 4704 bytes, channel-major
// (channel c at bytes c*4704 .. c*4704+4703); each byte holds 8 consecutive DSD
// samples, the first in the most significant bit. An output buffer must hold at
// least channels*4704 + 1 bytes, the size of the plain form of the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Result of the encoder's entry points: a positive value is the length of the
// frame written, a negative one an EncodeStatus. (The decoder's result is
// DecodeStatus, in decoder.h.)
using DstStatus = std::int32_t;

enum class EncodeStatus : DstStatus {
  BadChannels = -1,  // channels not 2, 5 or 6
  BadArgument = -2,  // missing pointer, parameter or budget out of range
  SmallOutput = -3,  // capacity below channels*4704 + 1
  Internal = -4,     // internal consistency check failed
};

constexpr DstStatus status_code(EncodeStatus status) { return static_cast<DstStatus>(status); }

// One entry of a status enum's name table.
template <typename Status>
struct StatusName {
  Status status;
  std::string_view name;
};

// True when `table` lists its statuses one by one, downward from `first`.
template <typename Status, std::size_t N>
constexpr bool counts_down_from(const std::array<StatusName<Status>, N>& table, std::int32_t first) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::int32_t>(table[i].status) != first - static_cast<std::int32_t>(i)) return false;
  }
  return true;
}

// The name `table` gives `status`; "Unknown" for a value it does not list.
template <typename Status, std::size_t N>
constexpr std::string_view status_name(const std::array<StatusName<Status>, N>& table, Status status) {
  for (const auto& entry : table) {
    if (entry.status == status) return entry.name;
  }
  return "Unknown";
}

// The name of every encoder status.
inline constexpr std::array<StatusName<EncodeStatus>, 4> kEncodeStatusNames{{
    {EncodeStatus::BadChannels, "BadChannels"},
    {EncodeStatus::BadArgument, "BadArgument"},
    {EncodeStatus::SmallOutput, "SmallOutput"},
    {EncodeStatus::Internal, "Internal"},
}};
static_assert(counts_down_from(kEncodeStatusNames, -1), "every encoder status once, from -1 down");

constexpr std::string_view encode_status_name(EncodeStatus status) { return status_name(kEncodeStatusNames, status); }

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

}  // namespace dst

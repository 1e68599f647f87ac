// Parameter checks, filter maps, profiling counters and the per-thread encoder
// working state.
#include "enc_state.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "dst/enc_params.h"
#include "enc_profile.h"

namespace dst {
namespace {

// Checks a parameter record field by field, builds the channel-to-filter map for a given map
// number, and hands out the storage the encoder works in. The profile is one object shared by the
// whole process, while the working state is separate for each thread. Time readings come from the
// time-stamp counter on x86 and from the steady clock elsewhere, so their unit depends on the
// platform.
constexpr std::uint32_t kExponentMask = 0x7F800000u;
constexpr std::uint32_t kSignBit = 0x80000000u;

// An all-ones exponent marks both infinities and NaNs, so one mask test covers them.
bool finite_bits(std::uint32_t b) { return (b & kExponentMask) != kExponentMask; }

}  // namespace

bool dst_enc_params_valid(const EncParams& p) {
  const auto floor_bits = std::bit_cast<std::uint32_t>(p.error_floor);
  // Working on the bits refuses negatives, both zeros, infinities and NaNs; -0.0 fails through its
  // sign bit.
  if ((floor_bits & kSignBit) != 0 || floor_bits == 0 || !finite_bits(floor_bits)) return false;
  if (p.max_order < 1 || p.max_order > kMaxOrder) return false;
  if (p.analysis_kind > 7) return false;
  if (p.smooth > 1 || p.coef_guard > 1 || p.code_tables > 1 || p.trim_tables > 1) return false;
  if (p.filter_map > 2 || p.covariance > 1) return false;
  const auto boost_bits = std::bit_cast<std::uint32_t>(p.lag0_boost);
  // Just +0.0 skips these checks; -0.0 has nonzero bits and is refused by its sign.
  if (boost_bits != 0) {
    if ((boost_bits & kSignBit) != 0 || !finite_bits(boost_bits)) return false;
    if (!(p.lag0_boost <= 0.001f)) return false;
  }
  return true;
}

std::uint32_t dst_filter_map(std::uint8_t filter_map, std::uint32_t channels, std::uint8_t* map) {
  static constexpr std::uint8_t kGrouped5[5] = {0, 0, 1, 2, 2};
  static constexpr std::uint8_t kGrouped6[6] = {0, 0, 1, 2, 3, 3};
  if (map == nullptr || filter_map > 2 || (channels != 2 && channels != 5 && channels != 6)) return 0;
  switch (static_cast<FilterMap>(filter_map)) {
    case FilterMap::PerChannel:
      for (std::uint32_t c = 0; c < channels; ++c) map[c] = static_cast<std::uint8_t>(c);
      return channels;
    case FilterMap::Single:
      std::memset(map, 0, channels);
      return 1;
    case FilterMap::Grouped:
      // With two channels the grouped map equals the single map: one filter for both.
      if (channels == 2) {
        std::memset(map, 0, channels);
        return 1;
      }
      std::memcpy(map, channels == 5 ? kGrouped5 : kGrouped6, channels);
      return channels == 5 ? 3 : 4;
  }
  return 0;
}

EncoderProfile& dst_encoder_profile() {
  static EncoderProfile profile{};
  return profile;
}

std::uint64_t dst_cycles() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

DstEncoderState* dst_encoder_state() {
  // Held behind a pointer so that threads which never encode carry no 2 MiB of
  // thread-local storage; released by the thread's end.
  thread_local std::unique_ptr<DstEncoderState> state;
  // A failed allocation leaves the pointer null, so the thread's next call tries again.
  if (!state) state.reset(new (std::nothrow) DstEncoderState{});
  return state.get();
}

}  // namespace dst

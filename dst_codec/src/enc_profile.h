// The encoder's process-wide profiling counters: cycles spent in each stage and
// the number of filter-set designs, shared by all threads and updated with
// relaxed atomic adds only. The tests read them through enc_stages.h.
#pragma once

#include <atomic>
#include <cstdint>

namespace dst {

// The counters, one unsigned 64-bit value each.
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

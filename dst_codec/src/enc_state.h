// The encoder's per-thread working state. Each thread that encodes gets its own
// zero-filled DstEncoderState on its first call; every later call on that thread
// reuses it and the thread's end releases it, so coding a frame allocates nothing.
// Nothing in it carries a result from one call to the next: each call overwrites
// what it reads.
#pragma once

#include <cstdint>

#include "dst/enc_params.h"

namespace dst {

inline constexpr std::uint32_t kMaxFilters = 6;
inline constexpr std::uint32_t kAcfLags = kMaxOrder + 1;  // lags 0..128
inline constexpr std::uint32_t kAcfRows = 4;              // cached analysis kinds 1, 5, 6, 7
inline constexpr std::uint32_t kFilterMaps = 3;
inline constexpr std::uint32_t kFrameWords = kFrameBytes / 8;  // 588 packed 64-bit words

// The best filter seen for one slot of one filter map during a search.
struct SearchSlotRecord {
  std::int32_t coef[kMaxOrder];
  std::int32_t order;
  double bits;
};

// A candidate's prediction results kept so that its final encoding repeats
// neither the design nor the prediction.
struct SavedEvaluation {
  double estimate;
  std::int32_t candidate;  // -1: none
  std::int32_t order[kMaxFilters];
  std::int32_t coef[kMaxFilters][kMaxOrder];
  std::uint8_t residual[kMaxChannels][kFrameBits];
  std::uint8_t index[kMaxChannels][kFrameBits];
};

struct DstEncoderState {
  // Current filter set.
  std::int32_t coef[kMaxFilters][kMaxOrder];
  std::int32_t order[kMaxFilters];

  // Prediction results of the current filter, per channel.
  std::uint8_t residual[kMaxChannels][kFrameBits];  // 0 or 1
  std::uint8_t index[kMaxChannels][kFrameBits];     // 0..63
  std::uint64_t histogram[kMaxChannels][kTableEntries][2];  // [index][residual]

  // Probability tables (entries 1..128) and their lengths.
  std::uint8_t table[kMaxFilters][kTableEntries];
  std::int32_t table_len[kMaxFilters];

  // Autocorrelation cache of the frame search: per channel four rows (kinds 1,
  // 5, 6, 7) with a computed flag each, and the needed flags of the search.
  double acf_cache[kMaxChannels][kAcfRows][kAcfLags];
  std::uint8_t acf_computed[kMaxChannels][kAcfRows];
  std::uint8_t acf_needed[kAcfRows];

  // Filter-design scratch.
  double acf_channel[kAcfLags];
  double acf_sum[kAcfLags];
  double cov_sum[kAcfLags * kAcfLags];
  double cov_channel[kAcfLags * kAcfLags];

  // Analysis scratch: the packed frame and the windowed sample values.
  std::uint64_t packed[kFrameWords];
  double windowed[kFrameBits];

  // Scratch frame buffer (the largest plain form).
  std::uint8_t scratch_frame[kMaxChannels * kFrameBytes + 1];

  // Search records.
  SearchSlotRecord slot[kFilterMaps][kMaxFilters];
  double map_overhead[kFilterMaps];
  std::uint8_t map_has_record[kFilterMaps];
  SavedEvaluation saved[2];
  std::uint32_t evaluated_count;

  // Filter lookup of the frame writer: 16 tables of 256 entries.
  std::int16_t lookup[16][256];

  // Byte-phase tables of the filter whose lookup dst_predict_channel last ran
  // (a copy of that lookup tells when they can be reused).
  std::uint8_t phase_valid;
  std::int16_t phase_source[16][256];
  alignas(16) std::int16_t phase_far[16][256][8];

  // Per-sample probabilities of the arithmetic coder, sample-major and
  // channel-minor (entry n*channels + c).
  std::uint8_t probability[kMaxChannels * kFrameBits];

  // --- Filter design (enc_filter.cpp, enc_design.cpp) ---
  // Triangular factor and substitution vector of the covariance method.
  double chol_factor[kMaxOrder * kMaxOrder];
  double chol_vector[kMaxOrder];
};

// The calling thread's working state, created zero-filled on first use; null
// only when the memory for it cannot be obtained.
DstEncoderState* dst_encoder_state();

}  // namespace dst

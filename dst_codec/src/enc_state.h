// The encoder's per-thread working state. Each thread that encodes gets its own
// zero-filled DstEncoderState on its first call; every later call on that thread
// reuses it and the thread's end releases it, so coding a frame allocates nothing.
// Nothing in it carries a result from one call to the next: each call overwrites
// what it reads.
#pragma once

#include <cstdint>

#include "dst/enc_params.h"
#include "frame_writer.h"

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

// One run of a filter set over the frame's channels: per channel the residual
// (0/1) and table index (0..63) of every sample, and the histogram
// [index][residual] of all samples but the first order(map[c]), which are
// coded at probability 1/2.
struct Prediction {
  std::uint8_t residual[kMaxChannels][kFrameBits];
  std::uint8_t index[kMaxChannels][kFrameBits];
  std::uint64_t histogram[kMaxChannels][kTableEntries][2];
  std::uint64_t ones;  // residual ones over all samples of all channels
};

// One channel's prediction under a filter that served that channel alone, kept
// by the search for a later candidate whose set gives the channel the same
// filter (the grouped map's single-channel groups recur in the per-channel map).
struct ChannelRun {
  std::int32_t channel;
  std::int32_t order;
  std::int32_t coef[kMaxOrder];
  std::uint32_t ones;  // residual ones over all samples
  std::uint64_t histogram[kTableEntries][2];
  std::uint8_t residual[kFrameBits];
  std::uint8_t index[kFrameBits];
};
inline constexpr std::uint32_t kChannelRuns = 10;

// The number of Prediction buffers: the one the search predicts into and one
// per saved evaluation.
inline constexpr std::uint32_t kPredictions = 3;

// A candidate's design and prediction kept so that its final encoding repeats
// neither the design nor the prediction. It owns one Prediction buffer.
struct SavedEvaluation {
  double estimate;
  std::int32_t candidate;  // -1: none
  std::int32_t order[kMaxFilters];
  std::int32_t coef[kMaxFilters][kMaxOrder];
  std::uint8_t prediction;  // index into DstEncoderState::predictions
};

struct DstEncoderState {
  // Current filter set.
  std::int32_t coef[kMaxFilters][kMaxOrder];
  std::int32_t order[kMaxFilters];

  // Prediction results: `current` is where the filters of the current set
  // run; the search's saved evaluations own the other buffers and trade
  // theirs for `current` when they take a new candidate.
  Prediction predictions[kPredictions];
  std::uint8_t current;
  Prediction& prediction() { return predictions[current]; }

  // Probability tables (entries 1..128) and their lengths.
  std::uint8_t table[kMaxFilters][kTableEntries];
  std::int32_t table_len[kMaxFilters];

  // Autocorrelation cache of the frame search: per channel four rows (kinds 1,
  // 5, 6, 7) with a computed flag each, and the needed flags of the search.
  double acf_cache[kMaxChannels][kAcfRows][kAcfLags];
  std::uint8_t acf_computed[kMaxChannels][kAcfRows];
  std::uint8_t acf_needed[kAcfRows];

  // Predictors designed in the current search (dst_design_predictor's result,
  // before smoothing), by the estimate they came from: the cache row, the
  // channels summed, the lag-0 boost and the fields the design reads. Several
  // candidates differ only in smoothing or share a channel group.
  struct DesignMemo {
    std::uint32_t row;
    std::uint32_t channels;  // bit c: channel c is in the sum
    std::uint32_t boost;     // the float's bits
    std::uint32_t floor;     // the float's bits
    std::uint32_t max_order;
    std::uint32_t coef_guard;
    std::int32_t order;      // 0: no predictor
    double b[kMaxOrder];
  };
  static constexpr std::uint32_t kDesignMemos = 64;
  DesignMemo design_memo[kDesignMemos];
  std::uint32_t design_memo_count;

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
  ChannelRun channel_runs[kChannelRuns];
  std::uint32_t channel_run_count;

  // The prediction tables of the filter the writer or the search runs.
  PredictionTables taps;

  // --- Filter design (enc_filter.cpp, enc_design.cpp) ---
  // Triangular factor and substitution vector of the covariance method.
  double chol_factor[kMaxOrder * kMaxOrder];
  double chol_vector[kMaxOrder];
};

// The calling thread's working state, created zero-filled on first use; null
// only when the memory for it cannot be obtained.
DstEncoderState* dst_encoder_state();

}  // namespace dst

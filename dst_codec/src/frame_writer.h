// The DST frame writer: runs each channel's prediction filter, derives the
// probability tables, writes the frame header and the arithmetic code, and falls
// back to the plain form of the frame when DST coding does not fit.
//
// Prediction. The history of a channel is its 128 most recent samples, h[0] the
// newest; before sample 0 it reads h[k] = 1 for odd k and 0 for even k. The
// prediction value is P = sum over k < order of c[k] * (2*h[k] - 1), computed
// with 16 byte-indexed tables (byte t of the history is h[8t..8t+7], h[8t] its
// least significant bit). |P| <= 32768. Predicted bit: P >= 0; residual: sample
// XOR predicted bit; index: min(|P| / 8, 63).
#pragma once

#include <cstdint>

#include "arith.h"
#include "dst/enc_params.h"

namespace dst {

// The channel counts a DST frame carries.
inline bool dst_supported_channels(std::uint32_t channels) { return channels == 2 || channels == 5 || channels == 6; }

// Channel c of a frame given as its channels' 4704 bytes one after another.
inline const std::uint8_t* dst_channel_samples(const std::uint8_t* input, std::uint32_t c) {
  return input + c * kFrameBytes;
}

using FilterLookup = std::int16_t[16][256];

// Expands a filter (order 1..128, coefficients -256..255) into its 16 lookup
// tables: table t, entry v = sum over k < 8 with 8t + k < order of
// (bit k of v ? +c[8t+k] : -c[8t+k]); tables wholly beyond the order are 0.
void dst_build_filter_lookup(const std::int32_t* coefficients, std::int32_t order, FilterLookup& lookup);

// Runs a filter over one channel's 37632 samples: one residual byte (0/1) and
// one index byte (0..63) per sample, histogram[index][residual] += 1 for each
// (the caller clears the histogram). Returns the number of residual ones.
std::uint32_t dst_predict_channel(const std::uint8_t* samples, const FilterLookup& lookup, std::uint8_t* residual,
                                  std::uint8_t* index, std::uint64_t (*histogram)[2]);

// Number of residual ones among the first min(n, 37632) samples; writes nothing.
std::uint32_t dst_count_prediction_errors(const std::uint8_t* samples, const FilterLookup& lookup, std::uint32_t n);

// A filter expanded for the encoder's prediction: the contribution of each of
// the 17 bytes m-16 .. m to the eight phases of byte m (pred_tables.h). The
// encoder builds it once per filter and runs it over every channel that uses
// the filter.
struct alignas(16) PredictionTables {
  std::int16_t all[17][256][8];
};

// Expands a filter (order 1..128, coefficients -256..255; taps at and beyond
// the order count 0).
void dst_build_prediction_tables(const std::int32_t* coefficients, std::int32_t order, PredictionTables& tables);

// As dst_predict_channel with the filter's tables, except that the histogram
// leaves out the first `skip` samples (those coded at probability 1/2).
std::uint32_t dst_predict_with_tables(const std::uint8_t* samples, const PredictionTables& tables,
                                      std::uint8_t* residual, std::uint8_t* index, std::uint64_t (*histogram)[2],
                                      std::uint32_t skip);

// As dst_count_prediction_errors with the filter's tables.
std::uint32_t dst_count_errors_with_tables(const std::uint8_t* samples, const PredictionTables& tables,
                                           std::uint32_t n);

// Probability table (entries 1..128, in 256ths, that a residual is 1) from a
// 64 x 2 histogram. All 64 entries of `table` are written; the result is the
// table's length (64 when `trim` is 0, else cut after its last change; a
// one-entry table always means 128).
std::int32_t dst_make_probability_table(const std::uint64_t (*histogram)[2], std::uint8_t trim, std::uint8_t* table);

// A histogram count above this is refused: the tables' arithmetic is exact below it.
inline constexpr std::uint64_t kMaxHistogramCount = std::uint64_t{1} << 53;

// The probability table of each of `filters` filters from the summed histograms
// of the channels `map` gives it: tables into `tables`, their lengths into
// `lengths`. False, when a summed count is above kMaxHistogramCount.
bool dst_make_filter_tables(const std::uint64_t (*histograms)[kTableEntries][2], std::uint32_t channels,
                            const std::uint8_t* map, std::uint32_t filters, std::uint8_t trim,
                            std::uint8_t (*tables)[kTableEntries], std::int32_t* lengths);

// Bits of the Rice-coded form of a value set, with the method (0..2) and Rice
// parameter chosen; -1 when the plain form is not longer; -2 on bad arguments.
// Kind 0: filter coefficients (count 1..128, values -256..255); kind 1: a
// probability table (count 1..64, values 1..128). `method` and `rice` may be null.
std::int32_t dst_table_coding_cost(const std::int32_t* values, std::int32_t count, std::int32_t kind,
                                   std::int32_t* method, std::int32_t* rice);

// Appends the Rice-coded form of a value set; writes nothing when an argument is
// out of range (method above 2, method + 1 not below count, Rice parameter above
// 6 (kind 0) or 4 (kind 1), count or a value out of range, kind above 1).
void dst_write_coded_table(BitWriter* writer, const std::int32_t* values, std::int32_t count, std::int32_t kind,
                           std::int32_t method, std::int32_t rice);

// Appends a frame header (one segment per channel, probability mapping equal to
// the filter mapping, half-probability flags all set). Returns 0, -1 (channels
// not 2, 5 or 6) or -2 (anything else inconsistent; nothing is written).
DstStatus dst_write_frame_header(BitWriter* writer, std::uint32_t channels, std::uint32_t filters,
                                 const std::uint8_t* map, const std::int32_t* orders,
                                 const std::int32_t (*coefficients)[kMaxOrder], const std::int32_t* table_lengths,
                                 const std::uint8_t (*tables)[kTableEntries], std::uint8_t code_tables);

// The bits of a frame header outside its filter coefficient sets and
// probability tables, each of those counted with its own fields: DST_Coded, the
// segmentation and mapping fields and the half-probability flags. (Each
// filter adds 7 + 1 + its coefficient bits, each table 6, plus 1 + its entry
// bits when it has more than one entry.) `map` must number its filters as the
// header writer requires.
std::uint32_t dst_frame_header_fixed_bits(std::uint32_t channels, std::uint32_t filters, const std::uint8_t* map);

// Writes a frame with the filters held in the calling thread's working state
// (DstEncoderState::coef, filters 0..filters-1 with the given orders). Returns the
// frame length in bytes with *dst_coded set (1: DST-coded, 0: plain form), -3
// when the capacity is below channels*4704 + 1, or -4 on an internal
// inconsistency. Nothing is allocated.
DstStatus dst_write_frame(const std::uint8_t* input, std::uint32_t channels, const std::uint8_t* map,
                          std::uint32_t filters, const std::int32_t* orders, std::uint8_t code_tables,
                          std::uint8_t trim_tables, std::uint8_t* output, std::uint32_t capacity,
                          std::uint8_t* dst_coded);

struct DstEncoderState;
struct Prediction;

// Runs the filters held in the working state (filters 0..filters-1 with the
// given orders) over every channel of the frame into `out`; returns its count
// of residual ones. Each filter's tables are built once for the channels in a
// row that use it.
std::uint64_t dst_predict_frame(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                                const std::uint8_t* map, const std::int32_t* orders, Prediction& out);

// As dst_write_frame from the building of the probability tables on, with
// `prediction` made by dst_predict_frame from the filters now in the working
// state: the result equals that of dst_write_frame.
DstStatus dst_write_predicted_frame(const std::uint8_t* input, std::uint32_t channels, const std::uint8_t* map,
                                    std::uint32_t filters, const std::int32_t* orders, std::uint8_t code_tables,
                                    std::uint8_t trim_tables, const Prediction& prediction, std::uint8_t* output,
                                    std::uint32_t capacity, std::uint8_t* dst_coded);

// A frame to write from a prediction that dst_predict_frame made with the
// filters `coef` (filters 0..filters-1 with the given orders).
struct PredictedFrame {
  const Prediction* prediction;
  const std::uint8_t* map;
  std::uint32_t filters;
  const std::int32_t* orders;
  const std::int32_t (*coef)[kMaxOrder];
  std::uint8_t code_tables;
  std::uint8_t trim_tables;
  std::uint8_t* output;
  std::uint32_t capacity;
  std::uint8_t* dst_coded;
};

// Writes one or two frames of the same input, each with the result that
// dst_write_predicted_frame gives it (into results[k]; at most two frames). Two
// frames are arithmetic-coded side by side, which costs little more than one.
void dst_write_predicted_frames(const std::uint8_t* input, std::uint32_t channels, const PredictedFrame* frames,
                                std::uint32_t count, DstStatus* results);

// Writes the plain form of a frame (byte 0 = 0x00, then byte i of channel c at
// 1 + i*channels + c) into `output`, which holds at least channels*4704 + 1 bytes.
void dst_write_plain_frame(const std::uint8_t* input, std::uint32_t channels, std::uint8_t* output);

}  // namespace dst

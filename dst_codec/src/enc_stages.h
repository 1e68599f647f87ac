// Entry points to single stages of the encoder and to its profiling counters,
// with the same contract as the encoder's entry points (encoder.h): every
// argument is checked before anything is touched, and the answer is an integer.
// Only the codec's tests call them.
#pragma once

#include <cstdint>

#include "arith.h"
#include "enc_profile.h"
#include "dst/enc_params.h"

namespace dst {

// Masked autocorrelation of one channel frame (see enc_analysis.h). Returns 1
// (nothing done) when the output or mask is missing, order > 128 or taper > 1;
// 0 otherwise (without samples nothing is computed).
std::int32_t dst_encoder_masked_autocorrelation(const std::uint8_t* samples, const std::uint8_t* mask,
                                                std::uint32_t order, std::uint32_t taper, double* out);

// Probability table from the residual and index bytes of samples
// first..37631. Returns the table length; 0 when a buffer is missing or first is
// not 1..128.
std::int32_t dst_encoder_table_from_residuals(const std::uint8_t* residual, const std::uint8_t* index,
                                              std::uint32_t first, std::uint8_t trim_tables, std::uint8_t* table);

// Clears 65 words of `words`; -1 when it is missing or shorter than 65.
std::int32_t dst_encoder_clear_block(std::uint64_t* words, std::int32_t length);

// Appends the Rice-coded form of a value set to `writer`. Returns 0, or -1
// (nothing done) when the writer, its buffer or the values are missing; the
// range checks of the coded form itself write nothing.
std::int32_t dst_encoder_write_coded_table(BitWriter* writer, const std::int32_t* values, std::int32_t count,
                                           std::int32_t kind, std::int32_t method, std::int32_t rice);

// Designs one filter from a summed estimate r[0..order]. Returns the order
// designed, 0 on failure or when a pointer is missing or order is not 1..128.
std::int32_t dst_encoder_design_filter(const double* r, std::int32_t order, const EncParams* params,
                                       std::int32_t* coefficients);

// Residual ones among the first `count` samples of a channel under a filter;
// -1 when a pointer is missing, order is not 1..128, count > 37632 or a
// coefficient is outside -256..255.
std::int32_t dst_encoder_count_errors(const std::uint8_t* samples, const std::int32_t* coefficients,
                                      std::int32_t order, std::uint32_t count);

// Runs a filter over all 37632 samples of a channel into residual and index
// bytes; returns the number of residual ones, -1 on the refusals of
// dst_encoder_count_errors.
std::int32_t dst_encoder_predict_channel(const std::uint8_t* samples, const std::int32_t* coefficients,
                                         std::int32_t order, std::uint8_t* residual, std::uint8_t* index);

// Candidates the calling thread's last search evaluated in full.
std::uint32_t dst_encoder_last_evaluated_count();

// Most-recently-used list of 64-bit keys: a present key moves to the front
// (result 1); an absent key is inserted at the front (result 0), the list
// growing up to `capacity` and otherwise dropping its last key. -1 when a
// pointer is missing, capacity < 1 or *count is not 0..capacity.
std::int32_t dst_encoder_mru_touch(std::uint64_t* keys, std::int32_t* count, std::int32_t capacity,
                                   std::uint64_t key);

// Copies the eight profiling counters into out[0..7]; with `reset` set, each is
// zeroed right after it is copied. Nothing is done when `out` is missing.
void dst_encoder_read_profile(std::uint64_t* out, std::uint8_t reset);

// Sets the eight values of a caller's profile record to 0.
void dst_encoder_clear_profile_record(std::uint64_t* out);

// Probability table from a 64 x 2 histogram; returns its length, 0 when a
// pointer is missing or a count exceeds 2^53.
std::int32_t dst_encoder_make_table(const std::uint64_t (*histogram)[2], std::uint8_t trim_tables,
                                    std::uint8_t* table);

// Adds samples first..37631 to histogram[min(index, 63)][residual]. Returns 1
// (nothing done) when the histogram or index bytes are missing or first >
// 37631; 0 otherwise (nothing is done without residual bytes).
std::int32_t dst_encoder_accumulate_histogram(const std::uint8_t* residual, const std::uint8_t* index,
                                              std::uint32_t first, std::uint64_t (*histogram)[2]);

}  // namespace dst

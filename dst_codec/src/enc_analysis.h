// Bit analysis of one channel frame: the autocorrelation estimates that the
// prediction-filter design starts from.
//
// A channel frame is 4704 bytes, 37632 one-bit samples, sample n at bit
// 7 - (n mod 8) of byte n / 8; a 1 bit is the value +1, a 0 bit -1. An estimate
// r[0..L] holds, for lag k, a (possibly weighted) sum of s[n]*s[n-k].
//
// The routines keep nothing between calls and never allocate. Invalid arguments
// make them return with the output untouched.
#pragma once

#include <cstdint>

namespace dst {

// The estimates the `analysis_kind` field of EncParams selects.
enum class AnalysisKind : std::uint8_t {
  Rectangular = 0,    // plain sum of pair products
  Trapezoid = 1,      // pairs weighted by a 128-sample linear ramp at both ends
  Welch = 2,          // per-sample Welch window
  Hann = 3,           // per-sample Hann window
  Tukey = 4,          // per-sample tapered-quarters window
  WelchPerWord = 5,   // Welch window sampled per 64-sample word
  TukeyPerWord = 6,   // tapered-quarters window sampled per word
  WelchPerGroup = 7,  // Welch window sampled per 16-sample group
};

// Window value at sample position t (0..37631): shape 2 Welch, 3 Hann, any other
// shape the tapered quarters (cosine ramps over the first and last quarter).
double dst_analysis_window(std::int32_t shape, std::int32_t t);

// r[0..L] of any kind 0..7. Nothing is written when L > 128, kind > 7 or a
// pointer is missing.
void dst_autocorrelation(const std::uint8_t* frame, std::uint32_t L, std::uint32_t kind, double* out);

// r[0..128] (always 129 values) of kind 0..7.
void dst_autocorrelation_full(const std::uint8_t* frame, std::uint32_t kind, double* out);

// The kind 1, 5 and 6 estimates for lags 0..128 in one pass over the words;
// bit-identical to three dst_autocorrelation_full calls.
void dst_autocorrelation_triple(const std::uint8_t* frame, double* out_kind1, double* out_kind5,
                                double* out_kind6);

// The kind 0 estimate for lags 0..max(L, 1) (L at most 128).
void dst_plain_autocorrelation(const std::uint8_t* frame, std::uint32_t L, double* out);

// Sum over n = k..37631 with mask bit n set of s[n]*s[n-k], for k = 0..L. The
// mask is 4704 bytes in the frame's bit order and is read at the later sample of
// each pair. With taper 1 each pair carries the kind 1 weight. Nothing is
// written for L > 128, taper > 1 or a missing pointer.
void dst_masked_autocorrelation(const std::uint8_t* frame, const std::uint8_t* mask, std::uint32_t L,
                                std::uint32_t taper, double* out);

}  // namespace dst

// Prediction-filter design: from an autocorrelation estimate (summed over the
// channels that share a filter) to the filter's order and integer coefficients.
//
// The real predictor b_1..b_p predicts sample n as sum b_j * s[n - j]. A
// quantised filter holds c_0..c_(p-1) (c_(j-1) for b_j) in -255..255, the
// largest scaled to +-255. Every routine reports failure by an order (or result)
// of 0 and then leaves its outputs untouched; callers fall back to the one-tap
// filter {1}.
#pragma once

#include <cstdint>

#include "dst/enc_params.h"

namespace dst {

// Levinson-Durbin recursion on r[0..L] started from the error e0, stopping
// before the step whose reflection coefficient would exceed 1 in magnitude, when
// the error has fallen below floor * e0, or when the error is not positive.
// Writes b[0..p-1] (= b_1..b_p) and returns p; returns 0 (nothing written) when
// e0 is not above 0 or no step completes, and L itself when L <= 0.
std::int32_t dst_levinson(const double* r, double e0, std::int32_t L, float floor, double* b);

// Designs a quantised filter of order up to L (1..128) from r[0..L]: recursion
// to the error floor, the size guard (regularised retry, then an order cut),
// optional smoothing, quantisation. Returns the order, 0 when no filter results.
std::int32_t dst_design_filter(const double* r, std::int32_t L, const EncParams& params, std::int32_t* coef);

// dst_design_filter in its two halves: the real predictor b[0..p-1] (recursion
// and size guard; it reads only `error_floor` and `coef_guard` of the params),
// then smoothing and quantisation of that predictor (which changes b). The
// first returns p, 0 when no predictor results; the second p, or 0.
std::int32_t dst_design_predictor(const double* r, std::int32_t L, const EncParams& params, double* b);
std::int32_t dst_finish_predictor(double* b, std::int32_t p, const EncParams& params, std::int32_t* coef);

// The steps of a design after the recursion, also used by the covariance
// method. Smoothing (p > 2): b_j = (b_(j-1) + 2 b_j + b_(j+1)) / 4 for j = 2..p-1
// in increasing j, the left neighbour already smoothed. Quantisation: the
// largest |b_j| becomes 255, each c = floor(b / max * 255 + 0.5) in -255..255;
// false (nothing written) when every coefficient is (near) zero.
void dst_smooth_predictor(double* b, std::int32_t p);
bool dst_quantise_predictor(const double* b, std::int32_t p, std::int32_t* coef);

// Order limit of the size guard's last resort after a design of order p.
std::int32_t dst_guard_order_limit(std::int32_t p);

// Covariance matrix of order p (1..128) of one channel frame: (p+1) x (p+1)
// doubles, row by row, C[i][j] = sum over n = p..37631 of s[n-i]*s[n-j].
void dst_covariance_matrix(const std::uint8_t* frame, std::int32_t p, double* C);

// Solves C[1..p][1..p] b = C[1..p][0] by Cholesky factorisation; x > 0 scales
// the diagonal. Returns 1 with b[0..p-1] written, 0 on a non-positive pivot or a
// non-finite solution. The factor lives in the calling thread's working state.
std::int32_t dst_cholesky_solve(const double* C, std::int32_t p, double x, double* b);

// Designs a quantised filter of order p from a (summed) covariance matrix:
// returns p, or 0 when no filter results.
std::int32_t dst_design_filter_covariance(const double* C, std::int32_t p, const EncParams& params,
                                          std::int32_t* coef);

}  // namespace dst

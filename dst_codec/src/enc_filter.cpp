// Prediction-filter design: Levinson-Durbin with an error floor, the size
// guard, smoothing and quantisation; the covariance method.
#include "enc_filter.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "enc_analysis.h"
#include "enc_state.h"

namespace dst {
namespace {

// Regularisation of the size guard: lag 0 (or the covariance diagonal) raised
// by this factor makes the normal equations better conditioned.
constexpr double kRegularise = 1.0000041;
// Coefficients of the real predictor larger than this mean an ill-conditioned
// design whose quantised form would waste precision on one tap.
constexpr double kCoefLimit = 10.0;

// An exponent field of all ones marks an infinity or a NaN. Testing the bits avoids floating-point
// comparisons, which behave specially for NaN.
bool finite_double(double v) {
  return (std::bit_cast<std::uint64_t>(v) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
}

// Accepts positive finite values only: the sign test also refuses -0, and the last test refuses
// infinities and NaN.
bool floor_usable(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  return (bits & 0x80000000u) == 0 && bits != 0 && (bits & 0x7F800000u) != 0x7F800000u;
}

double largest_magnitude(const double* b, std::int32_t p) {
  double m = 0.0;
  for (std::int32_t j = 0; j < p; ++j) m = std::fabs(b[j]) > m ? std::fabs(b[j]) : m;
  return m;
}

}  // namespace

// Works in place from left to right and leaves both end taps alone. For 4 0 4 0 the second tap
// becomes 2, and the third 0.25 * (2 + 8 + 0) = 2.5.
void dst_smooth_predictor(double* b, std::int32_t p) {
  if (p <= 2) return;
  for (std::int32_t j = 1; j < p - 1; ++j) b[j] = 0.25 * (b[j - 1] + 2.0 * b[j] + b[j + 1]);
}

bool dst_quantise_predictor(const double* b, std::int32_t p, std::int32_t* coef) {
  const double m = largest_magnitude(b, p);
  if (!(m > 1e-30)) return false;
  for (std::int32_t j = 0; j < p; ++j) {
    // Halves round upwards: for 0.5 and -0.25 the scaled values 255 and -127.5 become 255 and
    // -127.
    double c = std::floor(b[j] / m * 255.0 + 0.5);
    c = c > 255.0 ? 255.0 : (c < -255.0 ? -255.0 : c);
    coef[j] = static_cast<std::int32_t>(c);
  }
  return true;
}

// Eight ninths of p rounded up, at most 80: 10 gives 9, 45 gives 40 and 89 gives 80. It is at
// least 1 for p of 1 or more, so the retry has a step to try.
std::int32_t dst_guard_order_limit(std::int32_t p) { return p < 90 ? (8 * p + 8) / 9 : 80; }

// For r = 1, 0.5, 0.25 and e0 = 1, the first step has acc 0.5 and kappa -0.5, leaving e = 0.75.
// The second has acc 0.25 - 0.5 * 0.5 = 0, so b becomes 0.5, 0 with order 2.
std::int32_t dst_levinson(const double* r, double e0, std::int32_t L, float floor, double* b) {
  if (!(e0 > 0.0)) return 0;
  if (L <= 0) return L;
  double a[kMaxOrder + 1] = {};
  double e = e0;
  const double stop = static_cast<double>(floor) * e0;
  std::int32_t order = 0;
  for (std::int32_t i = 1; i <= L; ++i) {
    double acc = r[i];
    for (std::int32_t j = 1; j < i; ++j) acc += a[j] * r[i - j];
    // Tested before `a` is changed, so a stop leaves the complete predictor of the previous order.
    if (std::fabs(acc) > e || stop > e || !(e > 0.0)) break;
    const double kappa = -acc / e;
    // The update pairs taps from both ends, and each new value needs both old ones, hence the
    // copies. At an odd count the two indices meet in the middle tap.
    for (std::int32_t j = 1, h = i - 1; j <= h; ++j, --h) {
      const double aj = a[j];
      const double ah = a[h];
      a[j] = aj + kappa * ah;
      if (j != h) a[h] = ah + kappa * aj;
    }
    a[i] = kappa;
    // Equals e * (1 - kappa * kappa), so the error cannot grow from step to step.
    e += kappa * acc;
    order = i;
  }
  if (order == 0) return 0;
  // `a` holds the taps of the error filter, so the predictor is their negative.
  for (std::int32_t j = 1; j <= order; ++j) b[j - 1] = -a[j];
  return order;
}

std::int32_t dst_design_predictor(const double* r, std::int32_t L, const EncParams& params, double* b) {
  if (!floor_usable(params.error_floor)) return 0;
  std::int32_t p = dst_levinson(r, r[0], L, params.error_floor, b);
  if (p <= 0) return 0;
  if (params.coef_guard == 1 && largest_magnitude(b, p) > kCoefLimit) {
    const double e0 = r[0] * kRegularise;
    p = dst_levinson(r, e0, L, params.error_floor, b);
    if (p <= 0) return 0;
    if (largest_magnitude(b, p) > kCoefLimit) {
      // The cut is taken from the order the regularised retry reached, not from L, and its result
      // is accepted without another size check. A shorter result leaves old values behind it in
      // `b`, so only the first p entries count.
      p = dst_levinson(r, e0, dst_guard_order_limit(p), params.error_floor, b);
      if (p <= 0) return 0;
    }
  }
  return p;
}

// Smoothing overwrites `b`, so a caller that finishes one predictor with several settings needs a
// fresh copy for each.
std::int32_t dst_finish_predictor(double* b, std::int32_t p, const EncParams& params, std::int32_t* coef) {
  if (params.smooth == 1) dst_smooth_predictor(b, p);
  if (!dst_quantise_predictor(b, p, coef)) return 0;
  return p;
}

std::int32_t dst_design_filter(const double* r, std::int32_t L, const EncParams& params, std::int32_t* coef) {
  double b[kMaxOrder];
  const std::int32_t p = dst_design_predictor(r, L, params, b);
  if (p <= 0) return 0;
  return dst_finish_predictor(b, p, params, coef);
}

void dst_covariance_matrix(const std::uint8_t* frame, std::int32_t p, double* C) {
  if (frame == nullptr || C == nullptr || p < 1 || p > static_cast<std::int32_t>(kMaxOrder)) return;
  // Samples are packed with the earliest in the top bit; a set bit is +1 and a clear bit -1.
  // Sample 10 is bit 5 of byte 1.
  auto s = [frame](std::int32_t n) -> double { return ((frame[n >> 3] >> (7 - (n & 7))) & 1) ? 1.0 : -1.0; };
  constexpr auto N = static_cast<std::int32_t>(kFrameBits);
  const std::int32_t w = p + 1;
  double r[kMaxOrder + 1];
  dst_plain_autocorrelation(frame, static_cast<std::uint32_t>(p), r);
  // Row 0: the plain sums less the pairs whose earlier sample precedes the
  // first full history (n < p).
  for (std::int32_t i = 0; i < p; ++i) {
    double head = 0.0;
    // With p = 2, lag 0 loses the terms n = 0 and 1, and lag 1 loses n = 1. Lag p starts at n = p
    // and needs no correction.
    for (std::int32_t n = i; n < p; ++n) head += s(n) * s(n - i);
    C[i] = r[i] - head;
  }
  C[p] = r[p];
  // Each diagonal step moves the summation window by one sample.
  for (std::int32_t j = 1; j <= p; ++j) {
    for (std::int32_t k = j; k <= p; ++k) {
      // Moving one step down the diagonal drops the product at the end of the window and gains one
      // at its start. Row j builds on row j - 1, so rows must be filled in increasing order.
      C[j * w + k] = C[(j - 1) * w + (k - 1)] - s(N - j) * s(N - k) + s(p - j) * s(p - k);
    }
  }
  for (std::int32_t j = 0; j <= p; ++j) {
    // The solver reads the lower triangle and column 0, while the steps above fill only the upper
    // triangle and row 0.
    for (std::int32_t k = j + 1; k <= p; ++k) C[k * w + j] = C[j * w + k];
  }
}

std::int32_t dst_cholesky_solve(const double* C, std::int32_t p, double x, double* b) {
  if (C == nullptr || b == nullptr || p < 1 || p > static_cast<std::int32_t>(kMaxOrder)) return 0;
  DstEncoderState* st = dst_encoder_state();
  if (st == nullptr) return 0;
  // Factor and vector are scratch space in the working state, overwritten by each solve.
  double* L = st->chol_factor;  // row a at L[a * p]
  double* y = st->chol_vector;
  const std::int32_t w = p + 1;
  // Skips row and column 0 of C, which hold the right-hand side.
  auto A = [&](std::int32_t a, std::int32_t j) { return C[(a + 1) * w + (j + 1)]; };
  for (std::int32_t a = 0; a < p; ++a) {
    for (std::int32_t j = 0; j < a; ++j) {
      double v = A(a, j);
      for (std::int32_t t = 0; t < j; ++t) v -= L[a * p + t] * L[j * p + t];
      L[a * p + j] = v / L[j * p + j];
    }
    double d = x > 0.0 ? A(a, a) * x : A(a, a);
    for (std::int32_t t = 0; t < a; ++t) d -= L[a * p + t] * L[a * p + t];
    // Written as a negation so that a NaN pivot fails too, before its square root is used as a
    // divisor.
    if (!(d > 0.0)) return 0;
    L[a * p + a] = std::sqrt(d);
  }
  for (std::int32_t a = 0; a < p; ++a) {
    double v = C[(a + 1) * w];
    for (std::int32_t t = 0; t < a; ++t) v -= L[a * p + t] * y[t];
    y[a] = v / L[a * p + a];
  }
  // Back substitution reuses `y`: going down from the last row, entries above a are already final
  // solution values.
  for (std::int32_t a = p - 1; a >= 0; --a) {
    double v = y[a];
    for (std::int32_t t = a + 1; t < p; ++t) v -= L[t * p + a] * y[t];
    y[a] = v / L[a * p + a];
  }
  // Checked before the copy, so `b` stays as it was on failure.
  for (std::int32_t a = 0; a < p; ++a) {
    if (!finite_double(y[a])) return 0;
  }
  std::memcpy(b, y, sizeof(double) * static_cast<std::size_t>(p));
  return 1;
}

std::int32_t dst_design_filter_covariance(const double* C, std::int32_t p, const EncParams& params,
                                          std::int32_t* coef) {
  double b[kMaxOrder];
  if (dst_cholesky_solve(C, p, 0.0, b) == 0) return 0;
  if (params.coef_guard == 1 && largest_magnitude(b, p) > kCoefLimit) {
    double b2[kMaxOrder];
    // A failed regularised solve keeps the first solution, where the recursion path would give up.
    // There is no order cut here: the order stays p.
    if (dst_cholesky_solve(C, p, kRegularise, b2) == 1) std::memcpy(b, b2, sizeof(double) * static_cast<std::size_t>(p));
  }
  if (params.smooth == 1) dst_smooth_predictor(b, p);
  if (!dst_quantise_predictor(b, p, coef)) return 0;
  return p;
}

}  // namespace dst

// Prediction-filter design: the recursion's stop rules, the size guard,
// smoothing, quantisation, the covariance method and the filter-set forms.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enc_analysis.h"
#include "enc_design.h"
#include "enc_filter.h"
#include "enc_stages.h"
#include "enc_state.h"
#include "dst/encoder.h"
#include "kit_frames.h"

namespace {

using Frame = std::vector<std::uint8_t>;
using enc_test::correlated_frame;
using enc_test::kChannelSamples;

// The fields are filled by position, so a change to their order in EncParams silently changes
// these settings. The tests vary the error floor through the argument and override other fields by
// name.
dst::EncParams params(float floor = 0.003f) { return dst::EncParams{floor, 128, 1, 1, 1, 1, 1, 1, 0, 0.0f}; }

// Two channels, planar: the correlated frames of `seed` and `seed + 1`.
Frame correlated_stereo(std::uint32_t seed) {
  Frame input = correlated_frame(seed);
  const Frame second = correlated_frame(seed + 1);
  input.insert(input.end(), second.begin(), second.end());
  return input;
}

TEST(Levinson, StopRules) {
  double b[8] = {};
  // Lags 1 and 2 are zero, so the first two steps leave the error at 1.0. Step 3 has reflection
  // coefficient 0.5 and brings it down to 1 - 0.25 = 0.75.
  const double r[] = {1.0, 0.0, 0.0, 0.5, 0.1, 0.0, 0.0, 0.0};
  // A floor above 1 stops before the first step.
  EXPECT_EQ(dst::dst_levinson(r, r[0], 7, 1.5f, b), 0);
  // A floor of exactly 1 stops right after the error first falls: at the lag of
  // the first non-zero reflection coefficient.
  EXPECT_EQ(dst::dst_levinson(r, r[0], 7, 1.0f, b), 3);
  EXPECT_DOUBLE_EQ(b[2], 0.5);
  // |r[1]| > r[0]: the first reflection coefficient would exceed 1.
  const double bad[] = {1.0, 1.5, 0.0};
  EXPECT_EQ(dst::dst_levinson(bad, bad[0], 2, 0.003f, b), 0);
  // Degenerate calls.
  EXPECT_EQ(dst::dst_levinson(r, 0.0, 7, 0.003f, b), 0);
  EXPECT_EQ(dst::dst_levinson(r, 1.0, 0, 0.003f, b), 0);
  // A negative order comes back unchanged, so the result can be below 0 and is not always a count
  // of coefficients.
  EXPECT_EQ(dst::dst_levinson(r, 1.0, -3, 0.003f, b), -3);
}

TEST(Levinson, FirstOrderProcessGivesItsPole) {
  double r[9];
  // Powers of 0.5 are the autocorrelation of a process in which each value is half the one before
  // plus noise. One coefficient, r[1] / r[0] = 0.5, predicts it fully, and later steps have
  // nothing to add.
  for (int k = 0; k <= 8; ++k) r[k] = std::pow(0.5, k);
  double b[8];
  ASSERT_GE(dst::dst_levinson(r, r[0], 8, 1e-6f, b), 1);
  EXPECT_NEAR(b[0], 0.5, 1e-12);
}

TEST(FilterDesign, QuantisationScalesTheLargestToFullRangeAndRoundsHalfUp) {
  std::int32_t c[4] = {7, 7, 7, 7};
  // The largest magnitude is already 255, so the scale is 1 and the two half steps show the
  // rounding alone: floor(x + 0.5) turns 127.5 into 128 and -127.5 into -127.
  const double b[] = {255.0, 127.5, -127.5, 0.0};
  ASSERT_TRUE(dst::dst_quantise_predictor(b, 4, c));
  EXPECT_EQ(c[0], 255);
  EXPECT_EQ(c[1], 128);   // half a step up goes up
  EXPECT_EQ(c[2], -127);  // half a step down goes up too
  EXPECT_EQ(c[3], 0);
  // The scale follows the magnitude and keeps the sign: 255 / 2 = 127.5 turns -2 into -255, and 1
  // into 127.5, which rounds up to 128.
  const double negative[] = {-2.0, 1.0};
  ASSERT_TRUE(dst::dst_quantise_predictor(negative, 2, c));
  EXPECT_EQ(c[0], -255);
  EXPECT_EQ(c[1], 128);
  std::int32_t untouched[2] = {5, 5};
  // Values this close to zero are refused instead of being scaled up to 255, and the output keeps
  // its old contents.
  const double tiny[] = {1e-31, -1e-31};
  EXPECT_FALSE(dst::dst_quantise_predictor(tiny, 2, untouched));
  EXPECT_EQ(untouched[0], 5);
}

TEST(FilterDesign, SmoothingUsesTheAlreadySmoothedLeftNeighbour) {
  double three[] = {1.0, 0.0, 1.0};
  dst::dst_smooth_predictor(three, 3);
  EXPECT_EQ(three[0], 1.0);
  EXPECT_EQ(three[1], 0.5);
  EXPECT_EQ(three[2], 1.0);
  // The pass works in place from left to right, taking a quarter of each neighbour. Entry 1
  // becomes 1 / 4 = 0.25, and entry 2 then becomes (0.25 + 1) / 4 = 0.3125; with the old left
  // neighbour it would be 0.25. The end entries stay as they are.
  double four[] = {1.0, 0.0, 0.0, 1.0};
  dst::dst_smooth_predictor(four, 4);
  EXPECT_EQ(four[1], 0.25);
  EXPECT_EQ(four[2], 0.3125);
  EXPECT_EQ(four[3], 1.0);
  // Two entries have no inner entry, so nothing changes.
  double two[] = {1.0, 3.0};
  dst::dst_smooth_predictor(two, 2);
  EXPECT_EQ(two[0], 1.0);
  EXPECT_EQ(two[1], 3.0);
}

TEST(FilterDesign, OrderCutOfTheSizeGuard) {
  // The expected limits fit nine tenths of the order, rounded down and capped at 80: 60 gives 54,
  // 45 gives 40 (from 40.5), and 89 gives 80 (from 80.1).
  for (int p = 89; p <= 128; ++p) EXPECT_EQ(dst::dst_guard_order_limit(p), 80) << p;
  EXPECT_EQ(dst::dst_guard_order_limit(60), 54);
  EXPECT_EQ(dst::dst_guard_order_limit(45), 40);
  EXPECT_EQ(dst::dst_guard_order_limit(10), 9);
}

TEST(FilterDesign, SizeGuardRegularisesOnlyWhenEnabled) {
  // A very smooth spectrum: the unguarded recursion runs into huge coefficients.
  double r[33];
  for (int k = 0; k <= 32; ++k) r[k] = std::exp(-std::pow(0.05 * k, 2));
  dst::EncParams p = params(1e-20f);
  // Smoothing is off so that the filter from dst_design_filter can be compared directly with the
  // bare recursion followed by quantisation.
  p.smooth = 0;
  p.max_order = 32;
  double b[32];
  const std::int32_t raw = dst::dst_levinson(r, r[0], 32, p.error_floor, b);
  ASSERT_GT(raw, 0);
  double largest = 0;
  for (int j = 0; j < raw; ++j) largest = std::max(largest, std::fabs(b[j]));
  // A premise of the test: without coefficients this large, the guarded and unguarded designs
  // might agree and the last check would prove nothing.
  ASSERT_GT(largest, 10.0);
  std::int32_t want[32];
  ASSERT_TRUE(dst::dst_quantise_predictor(b, raw, want));

  std::int32_t c[32];
  p.coef_guard = 0;
  ASSERT_EQ(dst::dst_design_filter(r, 32, p, c), raw);
  EXPECT_TRUE(std::equal(c, c + raw, want));
  p.coef_guard = 1;
  const std::int32_t guarded = dst::dst_design_filter(r, 32, p, c);
  ASSERT_GT(guarded, 0);
  // The guard may shorten the filter or change its coefficients. Either will do, so only an
  // identical result fails.
  EXPECT_FALSE(guarded == raw && std::equal(c, c + raw, want));
}

TEST(FilterDesign, DesignedFiltersReachFullScaleAndRefuseBadFloors) {
  const Frame f = correlated_frame(3);
  double r[129];
  dst::dst_autocorrelation_full(f.data(), 1, r);
  std::int32_t c[128];
  const std::int32_t order = dst::dst_design_filter(r, 128, params(), c);
  ASSERT_GE(order, 1);
  int largest = 0;
  for (int j = 0; j < order; ++j) largest = std::max(largest, std::abs(c[j]));
  // Quantisation scales the largest coefficient to 255, so a smaller peak would mean that the
  // coefficients were changed after scaling.
  EXPECT_EQ(largest, 255);
  // Zero, negative, infinite and NaN floors each give order 0, which callers must read as no
  // filter.
  for (float bad : {0.0f, -0.003f, INFINITY, NAN}) EXPECT_EQ(dst::dst_design_filter(r, 128, params(bad), c), 0);
  // The entry point gives 0 for null parameters and for order 129, one above the limit. With valid
  // arguments it must return the same order as the inner function.
  EXPECT_EQ(dst::dst_encoder_design_filter(r, 0, nullptr, c), 0);
  const dst::EncParams p = params();
  EXPECT_EQ(dst::dst_encoder_design_filter(r, 129, &p, c), 0);
  EXPECT_EQ(dst::dst_encoder_design_filter(r, 128, &p, c), order);
}

TEST(Covariance, AllOnesFrameHasEveryEntryEqual) {
  const Frame ones(4704, 0xFF);
  for (int p : {1, 5, 128}) {
    // The matrix has (p + 1) * (p + 1) entries. Presetting them to -1 exposes an entry that was
    // never written, since the right value, 37632 - p, is positive.
    std::vector<double> C(static_cast<std::size_t>((p + 1) * (p + 1)), -1.0);
    dst::dst_covariance_matrix(ones.data(), p, C.data());
    for (double v : C) ASSERT_EQ(v, kChannelSamples - p) << p;
  }
}

TEST(Covariance, MatrixMatchesItsDefinition) {
  const Frame f = correlated_frame(9);
  auto s = [&](int n) { return ((f[static_cast<std::size_t>(n >> 3)] >> (7 - (n & 7))) & 1) ? 1 : -1; };
  const int p = 6;
  std::vector<double> C((p + 1) * (p + 1));
  dst::dst_covariance_matrix(f.data(), p, C.data());
  for (int i = 0; i <= p; ++i) {
    for (int j = 0; j <= p; ++j) {
      long long want = 0;
      // The sum starts at n = p, so n - i and n - j never reach before the frame. Each entry
      // therefore has the same number of terms, unlike an autocorrelation, whose higher lags have
      // fewer.
      for (int n = p; n < kChannelSamples; ++n) want += s(n - i) * s(n - j);
      EXPECT_EQ(C[static_cast<std::size_t>(i * (p + 1) + j)], static_cast<double>(want)) << i << "," << j;
    }
  }
}

TEST(Covariance, CholeskySolvesAndRefusesNonPositivePivots) {
  // Rows/columns 1..2 form A = [[4, 2], [2, 3]], column 0 the right-hand side.
  const double C[] = {0, 8, 7,  //
                      8, 4, 2,  //
                      7, 2, 3};
  double b[2] = {};
  ASSERT_EQ(dst::dst_cholesky_solve(C, 2, 0.0, b), 1);
  // The solution of 4x + 2y = 8 and 2x + 3y = 7: 5 + 3 = 8 and 2.5 + 4.5 = 7.
  EXPECT_NEAR(b[0], 1.25, 1e-12);
  EXPECT_NEAR(b[1], 1.5, 1e-12);
  // Eliminating the first row leaves a second pivot of 1 - 1 = 0, so the solver returns 0 and must
  // not touch the output.
  const double singular[] = {0, 1, 1,  //
                             1, 1, 1,  //
                             1, 1, 1};
  double untouched[2] = {9, 9};
  EXPECT_EQ(dst::dst_cholesky_solve(singular, 2, 0.0, untouched), 0);
  EXPECT_EQ(untouched[0], 9);
}

TEST(Covariance, DesignKeepsTheOrderAndFullScale) {
  const Frame f = correlated_frame(10);
  const int p = 16;
  std::vector<double> C((p + 1) * (p + 1));
  dst::dst_covariance_matrix(f.data(), p, C.data());
  std::int32_t c[128];
  // The order returned is the order asked for: all 16 coefficients are kept, where the recursion
  // may stop early at its error floor.
  ASSERT_EQ(dst::dst_design_filter_covariance(C.data(), p, params(), c), p);
  int largest = 0;
  for (int j = 0; j < p; ++j) largest = std::max(largest, std::abs(c[j]));
  EXPECT_EQ(largest, 255);
}

// Every design, in both forms, leaves filter 0's coefficient 0 odd and every
// filter of order at least 1.
TEST(FilterSet, FirstCoefficientIsOddAfterEveryDesign) {
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  Frame input;
  for (std::uint32_t c = 0; c < 6; ++c) {
    // A different seed and a different second argument for each channel keep the six channels from
    // being copies of one another.
    const Frame f = correlated_frame(30 + c, 0.5 + 0.08 * c);
    input.insert(input.end(), f.begin(), f.end());
  }
  int designs = 0;
  for (std::uint32_t channels : {2u, 5u, 6u}) {
    for (std::uint8_t map = 0; map <= 2; ++map) {
      for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{5}, std::uint8_t{6}, std::uint8_t{7}}) {
        for (const std::uint8_t cov : {std::uint8_t{0}, std::uint8_t{1}}) {
          dst::EncParams p = params();
          p.filter_map = map;
          p.analysis_kind = kind;
          p.covariance = cov;
          p.max_order = cov ? 24 : 128;
          std::uint8_t m[6];
          const std::uint32_t filters = dst::dst_filter_map(map, channels, m);
          std::int32_t orders[6];
          // Zero is even, so an odd value afterwards must come from this design and not from the
          // one before it in the same encoder state. The cached form below gets the same reset.
          st->coef[0][0] = 0;
          dst::dst_design_filter_set_direct(*st, input.data(), channels, p, m, filters, orders);
          EXPECT_EQ(st->coef[0][0] & 1, 1);
          st->coef[0][0] = 0;
          dst::dst_reset_acf_cache(*st);
          // The cached form works from estimate rows held in the state. The row for this kind is
          // flagged after the reset and before the design call.
          st->acf_needed[dst::dst_cache_row(kind)] = 1;
          dst::dst_design_filter_set(*st, input.data(), channels, p, m, filters, orders, cov ? 40 : 0);
          EXPECT_EQ(st->coef[0][0] & 1, 1);
          for (std::uint32_t f = 0; f < filters; ++f) EXPECT_GE(orders[f], 1);
          designs += 2;
        }
      }
    }
  }
  // Channel counts, maps, kinds, covariance off and on, and the two forms: 144 designs. The count
  // fails if a loop is shortened without notice.
  EXPECT_EQ(designs, 3 * 3 * 4 * 2 * 2);
}

TEST(FilterSet, FailedDesignFallsBackToTheOneTapFilter) {
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  const Frame input = correlated_stereo(40);
  const dst::EncParams p = params(2.0f);  // a floor above 1: the recursion never starts
  std::uint8_t m[2];
  std::int32_t orders[2];
  // The map call sits among the arguments, but all arguments are evaluated before the function is
  // entered, so m is already filled when the design reads it.
  dst::dst_design_filter_set_direct(*st, input.data(), 2, p, m, dst::dst_filter_map(0, 2, m), orders);
  EXPECT_EQ(orders[0], 1);
  EXPECT_EQ(orders[1], 1);
  EXPECT_EQ(st->coef[0][0], 1);
  EXPECT_EQ(st->coef[1][0], 1);
}

TEST(FilterSet, SecondPassNeedsEnoughMaskedSamples) {
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  const Frame input = correlated_stereo(50);
  const dst::EncParams p = params();
  std::uint8_t m[2];
  // Map 1 sends both channels to filter 0, so the refinement below gathers its samples from the
  // two channels together.
  const std::uint32_t filters = dst::dst_filter_map(1, 2, m);
  std::int32_t orders[2];
  dst::dst_reset_acf_cache(*st);
  st->acf_needed[0] = 1;
  dst::dst_design_filter_set(*st, input.data(), 2, p, m, filters, orders, 0);
  // Threshold 63 keeps every sample: a design from all of them.
  EXPECT_GE(dst::dst_refine_filter(*st, input.data(), 2, p, m, 0, orders[0], 128, 63), 1);
  // A one-tap filter of coefficient 255 predicts every sample with |P| = 255,
  // index 31: a threshold below that masks nothing and the pass keeps the filter.
  st->coef[0][0] = 255;
  // A return of 0 means that no new filter was designed, and the caller goes on with the old
  // coefficients, which must still be in the state.
  EXPECT_EQ(dst::dst_refine_filter(*st, input.data(), 2, p, m, 0, 1, 128, 30), 0);
  EXPECT_EQ(st->coef[0][0], 255);
  // The threshold is inclusive: at 31 the samples with index 31 count, and the pass has enough of
  // them to design a filter.
  EXPECT_GE(dst::dst_refine_filter(*st, input.data(), 2, p, m, 0, 1, 128, 31), 1);
}

}  // namespace

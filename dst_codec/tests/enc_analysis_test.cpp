// Autocorrelation estimates against direct sums written from their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "enc_analysis.h"
#include "dst/encoder.h"
#include "enc_stages.h"
#include "kit_frames.h"

namespace {

using enc_test::correlated_frame;
using enc_test::kChannelSamples;
// Lags 0 to 128 inclusive, so an output array needs one entry more than the highest lag.
constexpr int kLags = 129;

using Frame = std::vector<std::uint8_t>;

// The generator is seeded explicitly and mt19937's sequence is fixed by the standard, so a failing
// seed reproduces the same frame anywhere.
Frame random_frame(std::uint32_t seed) {
  std::mt19937 rng(seed);
  Frame f(4704);
  for (auto& b : f) b = static_cast<std::uint8_t>(rng());
  return f;
}

// Sample n as +1 or -1, most significant bit first: sample 0 is bit 7 of byte 0, and 0xAA reads
// +1, -1, +1, -1 and so on.
int s(const Frame& f, int n) { return ((f[static_cast<std::size_t>(n >> 3)] >> (7 - (n & 7))) & 1) ? 1 : -1; }
// Trapezoid weight in whole steps: 0 at both end samples, rising by one per sample to a plateau of
// 128. A pair carries two weights, hence the division by 128 * 128 = 16384 where it is used.
int wt(int n) { return std::min({n, 37631 - n, 128}); }
bool bit(const Frame& m, int n) { return ((m[static_cast<std::size_t>(n >> 3)] >> (7 - (n & 7))) & 1) != 0; }

// Linear interpolation at a fractional table position. Positions before the table are clamped to
// entry 0, and the right-hand neighbour is clamped to the last entry so that the read stays in
// bounds. At 0.84375 the result is entry 0 plus 0.84375 of the step to entry 1.
double interp(const std::vector<double>& t, double y) {
  const double yp = std::max(0.0, y);
  const auto i = static_cast<std::size_t>(std::floor(yp));
  const std::size_t last = t.size() - 1;
  return t[i] + (t[std::min(i + 1, last)] - t[i]) * (yp - static_cast<double>(i));
}

// Direct sums over pairs, from the definitions of the kinds.
std::vector<double> reference(const Frame& f, int kind) {
  std::vector<double> r(kLags, 0.0);
  std::vector<double> W(588), V(2352);
  // One weight per 64-sample word, taken at sample 32 of the word; 588 words cover the 37632
  // samples. Kind 5 samples window shape 2, and kind 6 shape 4.
  for (int m = 0; m < 588; ++m) W[static_cast<std::size_t>(m)] = dst::dst_analysis_window(kind == 5 ? 2 : 4, 64 * m + 32);
  // A parabola with one weight per 16-sample block, taken at sample 8 of the block. x runs from
  // almost -1 to almost 1, so the weight is close to 0 at the ends and close to 1 in the middle.
  for (int g = 0; g < 2352; ++g) {
    const double x = (2.0 * (16 * g + 8) - 37631.0) / 37631.0;
    V[static_cast<std::size_t>(g)] = 1 - x * x;
  }
  std::vector<double> v(kChannelSamples);
  const auto at = [](const std::vector<double>& t, int i) { return t[static_cast<std::size_t>(i)]; };
  // Kinds 2 to 4 window the signal once and correlate the result with itself. The remaining kinds
  // keep the samples at +1 or -1 and weight each pair instead.
  if (kind >= 2 && kind <= 4) {
    for (int n = 0; n < kChannelSamples; ++n) v[static_cast<std::size_t>(n)] = dst::dst_analysis_window(kind, n) * s(f, n);
  }
  for (int k = 0; k < kLags; ++k) {
    double sum = 0;
    if (kind >= 2 && kind <= 4) {
      for (int n = 0; n + k < kChannelSamples; ++n) sum += at(v, n) * at(v, n + k);
    } else {
      for (int n = k; n < kChannelSamples; ++n) {
        const int p = s(f, n) * s(f, n - k);
        if (kind == 0) sum += p;
        if (kind == 1) sum += p * wt(n) * wt(n - k) / 16384.0;
        // The later sample takes its word's weight as it stands, because n / 64 is an integer
        // division. The earlier one is interpolated k / 64 of a word back: n = 70 and k = 10 give
        // word 1 and position 0.84375.
        if (kind == 5 || kind == 6) sum += at(W, n / 64) * interp(W, n / 64 - k / 64.0) * p;
        if (kind == 7) sum += at(V, n / 16) * interp(V, n / 16 - k / 16.0) * p;
      }
    }
    r[static_cast<std::size_t>(k)] = sum;
  }
  return r;
}

// With constant samples every product is +1, whichever sign the samples have, so lag k just counts
// its 37632 - k pairs. Alternating samples flip the sign at odd lags: lag 1 gives -37631.
TEST(Autocorrelation, ConstantAndAlternatingFramesGiveTheClosedForms) {
  const Frame ones(4704, 0xFF), zeros(4704, 0x00), alternating(4704, 0xAA);
  double r[kLags];
  for (const Frame* f : {&ones, &zeros}) {
    dst::dst_autocorrelation_full(f->data(), 0, r);
    for (int k = 0; k < kLags; ++k) EXPECT_EQ(r[k], kChannelSamples - k) << k;
  }
  dst::dst_autocorrelation_full(alternating.data(), 0, r);
  for (int k = 0; k < kLags; ++k) EXPECT_EQ(r[k], (k % 2 ? -1 : 1) * (kChannelSamples - k)) << k;
}

TEST(Autocorrelation, TrapezoidLagZeroIsTheSameForEveryFrame) {
  double r[kLags];
  for (const Frame& f : {Frame(4704, 0xFF), random_frame(3), correlated_frame(4)}) {
    // At lag 0 each sample is squared, so only the weights remain. The two ramps add 2 * 690880 /
    // 16384 = 84.3359375 to the 37376 plateau samples, which gives the value below.
    dst::dst_autocorrelation_full(f.data(), 1, r);
    EXPECT_EQ(r[0], 37460.3359375);
  }
}

TEST(Autocorrelation, EveryKindMatchesItsDefinition) {
  for (const Frame& f : {random_frame(7), correlated_frame(8)}) {
    for (int kind = 0; kind <= 7; ++kind) {
      const std::vector<double> want = reference(f, kind);
      double got[kLags];
      dst::dst_autocorrelation_full(f.data(), static_cast<std::uint32_t>(kind), got);
      for (int k = 0; k < kLags; ++k) {
        // Kinds 0 and 1 sum integers or multiples of 1/16384, which a double holds exactly at this
        // size, so the order of summation cannot matter. The other kinds use fractional windows
        // and need a tolerance for rounding.
        if (kind <= 1) {
          EXPECT_EQ(got[k], want[static_cast<std::size_t>(k)]) << "kind " << kind << " lag " << k;  // exact kinds
        } else {
          EXPECT_NEAR(got[k], want[static_cast<std::size_t>(k)], 1e-6) << "kind " << kind << " lag " << k;
        }
      }
    }
  }
}

TEST(Autocorrelation, LagSixtyFourReadsTheWordTableWithoutInterpolation) {
  const Frame f = correlated_frame(11);
  for (int kind : {5, 6}) {
    std::vector<double> W(588);
    for (std::size_t m = 0; m < 588; ++m) W[m] = dst::dst_analysis_window(kind == 5 ? 2 : 4, static_cast<int>(64 * m + 32));
    double want = 0;
    // At lag 64 the earlier sample lies exactly one word back, so the interpolation fraction is 0
    // and the weight is the plain entry word - 1. Starting at n = 64 keeps that index from going
    // below 0.
    for (int n = 64; n < kChannelSamples; ++n) {
      const auto word = static_cast<std::size_t>(n / 64);
      want += W[word] * W[word - 1] * s(f, n) * s(f, n - 64);
    }
    double got[kLags];
    dst::dst_autocorrelation_full(f.data(), static_cast<std::uint32_t>(kind), got);
    EXPECT_NEAR(got[64], want, 1e-8);
  }
}

TEST(Autocorrelation, TripleEqualsThreeSingleEstimatesBitForBit) {
  const Frame f = correlated_frame(12);
  double t1[kLags], t5[kLags], t6[kLags], r[kLags];
  dst::dst_autocorrelation_triple(f.data(), t1, t5, t6);
  const std::pair<int, double*> rows[] = {{1, t1}, {5, t5}, {6, t6}};
  for (auto [kind, t] : rows) {
    dst::dst_autocorrelation_full(f.data(), static_cast<std::uint32_t>(kind), r);
    // Comparing bytes rather than values means that even a different rounding in the last bit
    // fails.
    EXPECT_EQ(std::memcmp(r, t, sizeof r), 0) << kind;
  }
}

TEST(Autocorrelation, LagLimitAndRefusals) {
  const Frame f = random_frame(1);
  // One entry more than any valid call fills, preset to a marker: a highest lag of 0 may write
  // r[0] alone, and the refused calls (lag 129, kind 8, null frame) must write nothing.
  double r[kLags + 1];
  std::fill(std::begin(r), std::end(r), -99.0);
  dst::dst_autocorrelation(f.data(), 0, 1, r);
  EXPECT_EQ(r[0], 37460.3359375);
  EXPECT_EQ(r[1], -99.0);
  std::fill(std::begin(r), std::end(r), -99.0);
  dst::dst_autocorrelation(f.data(), 129, 1, r);
  dst::dst_autocorrelation(f.data(), 10, 8, r);
  dst::dst_autocorrelation(nullptr, 10, 1, r);
  for (double v : r) EXPECT_EQ(v, -99.0);
}

TEST(AnalysisWindow, EndsAreZeroAndTheTaperCoversTheOuterQuarters) {
  for (int shape : {2, 3, 4}) {
    EXPECT_EQ(dst::dst_analysis_window(shape, 0), 0.0) << shape;
    EXPECT_EQ(dst::dst_analysis_window(shape, 37631), 0.0) << shape;
  }
  // 9408 is a quarter of 37632, and 28223 is its mirror image, 37631 - 9408. Checking the samples
  // just outside them pins the taper's edge to the exact sample.
  EXPECT_EQ(dst::dst_analysis_window(4, 9408), 1.0);
  EXPECT_EQ(dst::dst_analysis_window(4, 28223), 1.0);
  EXPECT_LT(dst::dst_analysis_window(4, 9407), 1.0);
  EXPECT_LT(dst::dst_analysis_window(4, 28224), 1.0);
}

TEST(MaskedAutocorrelation, MatchesItsDefinitionAndTheUnmaskedKinds) {
  const Frame f = correlated_frame(21);
  const Frame mask = random_frame(22);
  for (std::uint32_t taper : {0u, 1u}) {
    double got[kLags];
    dst::dst_masked_autocorrelation(f.data(), mask.data(), 128, taper, got);
    for (int k = 0; k < kLags; ++k) {
      double want = 0;
      for (int n = k; n < kChannelSamples; ++n) {
        // The mask is looked up at the later sample of the pair only; the bit of sample n - k
        // plays no part.
        if (!bit(mask, n)) continue;
        want += taper ? s(f, n) * s(f, n - k) * wt(n) * wt(n - k) / 16384.0 : s(f, n) * s(f, n - k);
      }
      EXPECT_EQ(got[k], want) << "taper " << taper << " lag " << k;
    }
  }
  const Frame full(4704, 0xFF), empty(4704, 0x00);
  double masked[kLags], plain[kLags];
  for (std::uint32_t taper : {0u, 1u}) {
    // A full mask must reproduce kind 0 or kind 1 bit for bit, so the taper flag doubles as the
    // kind number here. An empty mask must give 0.0 at each lag, not leave the array alone.
    dst::dst_masked_autocorrelation(f.data(), full.data(), 128, taper, masked);
    dst::dst_autocorrelation_full(f.data(), taper, plain);
    EXPECT_EQ(std::memcmp(masked, plain, sizeof plain), 0) << taper;
    dst::dst_masked_autocorrelation(f.data(), empty.data(), 128, taper, masked);
    for (double v : masked) EXPECT_EQ(v, 0.0);
  }
}

TEST(MaskedAutocorrelation, EntryPointChecksItsArguments) {
  const Frame f = random_frame(5), mask(4704, 0xFF);
  double r[kLags];
  std::fill(std::begin(r), std::end(r), -1.0);
  EXPECT_EQ(dst::dst_encoder_masked_autocorrelation(f.data(), nullptr, 10, 0, r), 1);
  EXPECT_EQ(dst::dst_encoder_masked_autocorrelation(f.data(), mask.data(), 129, 0, r), 1);
  EXPECT_EQ(dst::dst_encoder_masked_autocorrelation(f.data(), mask.data(), 10, 2, r), 1);
  EXPECT_EQ(dst::dst_encoder_masked_autocorrelation(f.data(), mask.data(), 10, 0, nullptr), 1);
  // A null frame returns 0, the same status as the completed call below, yet leaves r as it was. A
  // status of 0 alone therefore does not show that r was filled.
  EXPECT_EQ(dst::dst_encoder_masked_autocorrelation(nullptr, mask.data(), 10, 0, r), 0);
  for (double v : r) EXPECT_EQ(v, -1.0);
  EXPECT_EQ(dst::dst_encoder_masked_autocorrelation(f.data(), mask.data(), 10, 0, r), 0);
  EXPECT_EQ(r[0], kChannelSamples);
}

}  // namespace

// Autocorrelation estimates of one channel frame.
//
// The integer kinds (0, 1, 5, 6, 7) work on the frame packed into 588 64-bit
// words: for lag k, the pairs (n, n - k) that differ are the set bits of word m
// XOR the word delayed by k, so one XOR and one population count per word and
// lag replace 64 multiplications. Kind 1's ramp weights differ from 1 only for
// the first and last 128 samples; their effect is added as an exact integer
// correction. Kinds 2 to 4 multiply windowed sample values directly.
//
// Compiled for POPCNT (a hot file): nothing calls it before the processor check.
#include "enc_analysis.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <smmintrin.h>

#include "dst/enc_params.h"
#include "enc_state.h"

namespace dst {
namespace {

constexpr std::int32_t kN = static_cast<std::int32_t>(kFrameBits);  // 37632
constexpr std::int32_t kLast = kN - 1;                                 // 37631
constexpr std::uint32_t kWords = kFrameBytes / 8;                      // 588
constexpr std::uint32_t kGroups = kWords * 4;                          // 2352
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kInv16384 = 1.0 / 16384.0;

void pack_words(const std::uint8_t* bytes, std::uint64_t* words) {
  for (std::uint32_t m = 0; m < kWords; ++m) {
    std::uint64_t w = 0;
    for (std::uint32_t j = 0; j < 8; ++j) w = (w << 8) | bytes[8 * m + j];
    words[m] = w;
  }
}

// Word m of the frame delayed by k = 64q + b samples (m >= q).
inline std::uint64_t delayed_word(const std::uint64_t* x, std::uint32_t m, std::uint32_t q, std::uint32_t b) {
  if (b == 0) return x[m - q];
  std::uint64_t y = x[m - q] >> b;
  if (m > q) y |= x[m - q - 1] << (64 - b);
  return y;
}

inline int sample_pm(const std::uint8_t* frame, std::int32_t n) {
  return ((frame[n >> 3] >> (7 - (n & 7))) & 1) ? 1 : -1;
}

// Linear interpolation in a sampled window table at position y (clamped at 0).
inline double interpolate(const double* table, std::int32_t last, double y) {
  const double yp = y > 0.0 ? y : 0.0;
  const auto i = static_cast<std::int32_t>(std::floor(yp));
  const std::int32_t i1 = i + 1 < last ? i + 1 : last;
  return table[i] + (table[i1] - table[i]) * (yp - static_cast<double>(i));
}

void word_window(std::int32_t shape, double* w) {
  for (std::uint32_t m = 0; m < kWords; ++m) w[m] = dst_analysis_window(shape, static_cast<std::int32_t>(64 * m + 32));
}

void group_window(double* v) {
  for (std::uint32_t g = 0; g < kGroups; ++g) {
    const double x = (2.0 * (16.0 * g + 8.0) - 37631.0) / 37631.0;
    v[g] = 1.0 - x * x;
  }
}

// The edge samples that kind 1's correction needs: the first and last 256.
struct EdgeSamples {
  std::int8_t head[256];
  std::int8_t tail[256];  // samples 37376..37631
  int at(std::int32_t n) const { return n < 256 ? head[n] : tail[n - (kN - 256)]; }
};

void load_edges(const std::uint8_t* frame, EdgeSamples& e) {
  for (std::int32_t n = 0; n < 256; ++n) {
    e.head[n] = static_cast<std::int8_t>(sample_pm(frame, n));
    e.tail[n] = static_cast<std::int8_t>(sample_pm(frame, kN - 256 + n));
  }
}

// Sum over the pairs whose weight product is not 16384 of
// s[n]*s[n-k]*(wt[n]*wt[n-k] - 16384); with a mask, only pairs whose later
// sample n is set count. Formed in integers, exact.
std::int64_t ramp_correction(const EdgeSamples& e, std::int32_t k, const std::uint8_t* mask) {
  std::int64_t sum = 0;
  for (std::int32_t j = 0; j < 128; ++j) {  // head pairs: n - k = j, n <= 255
    const std::int32_t n = j + k;
    if (mask != nullptr && ((mask[n >> 3] >> (7 - (n & 7))) & 1) == 0) continue;
    const std::int32_t prod = static_cast<std::int16_t>(n < 128 ? n : 128) * static_cast<std::int32_t>(j);
    sum += static_cast<std::int64_t>(e.head[n] * e.head[j]) * (prod - 16384);
  }
  for (std::int32_t n = kN - 128; n < kN; ++n) {  // tail pairs: n - k >= 37376
    if (mask != nullptr && ((mask[n >> 3] >> (7 - (n & 7))) & 1) == 0) continue;
    const std::int32_t back = kLast - n + k;  // distance of n - k from the last sample
    const std::int32_t prod = static_cast<std::int32_t>(kLast - n) * static_cast<std::int16_t>(back < 128 ? back : 128);
    const std::int32_t t = n - (kN - 256);
    sum += static_cast<std::int64_t>(e.tail[t] * e.tail[t - k]) * (prod - 16384);
  }
  return sum;
}

// ramp_correction without a mask, four pairs at a time in 32-bit lanes: a
// product of two samples times a weight is at most 16384 in magnitude, so 256
// of them stay far inside 32 bits.
std::int64_t ramp_correction_all(const EdgeSamples& e, std::int32_t k) {
  auto samples = [](const std::int8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, 4);
    return _mm_cvtepi8_epi32(_mm_cvtsi32_si128(four));
  };
  const __m128i kv = _mm_set1_epi32(k);
  const __m128i full = _mm_set1_epi32(128);
  const __m128i unit = _mm_set1_epi32(16384);
  __m128i sum = _mm_setzero_si128();
  __m128i j = _mm_setr_epi32(0, 1, 2, 3);  // head pairs (j + k, j): weights min(j + k, 128) * j
  __m128i u = _mm_setr_epi32(127, 126, 125, 124);  // tail pairs: u = distance of n from the last sample
  const __m128i four = _mm_set1_epi32(4);
  for (std::int32_t i = 0; i < 128; i += 4) {
    const __m128i head_weight = _mm_sub_epi32(_mm_mullo_epi32(_mm_min_epi32(_mm_add_epi32(j, kv), full), j), unit);
    sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_mullo_epi32(samples(e.head + i + k), samples(e.head + i)), head_weight));
    const __m128i tail_weight = _mm_sub_epi32(_mm_mullo_epi32(u, _mm_min_epi32(_mm_add_epi32(u, kv), full)), unit);
    sum = _mm_add_epi32(sum,
                        _mm_mullo_epi32(_mm_mullo_epi32(samples(e.tail + 128 + i), samples(e.tail + 128 + i - k)), tail_weight));
    j = _mm_add_epi32(j, four);
    u = _mm_sub_epi32(u, four);
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum);
}

// The frame delayed by b samples (0..63), word by word: word m of `d` holds
// the samples of word m, b places later (zeros before the frame). Lag
// k = 64q + b pairs word m with word m - q of it, so one delayed copy serves
// the lags b, 64 + b and 128 + b.
void delay_words(const std::uint64_t* x, std::uint32_t b, std::uint64_t* d) {
  if (b == 0) {
    std::memcpy(d, x, sizeof(std::uint64_t) * kWords);
    return;
  }
  d[0] = x[0] >> b;
  for (std::uint32_t m = 1; m < kWords; ++m) d[m] = (x[m] >> b) | (x[m - 1] << (64 - b));
}

// Number of differing pairs (n, n - k) over the whole frame for the kLags lags
// k = 64q + b, q = 0 .. kLags - 1, into differing[k], in one pass over the
// words: the frame delayed by b, formed word by word as the pass goes, pairs
// its word i with word i + q for lag 64q + b. The first delayed word reaches
// before the frame and is cut. The counts are integers, so how the additions
// are grouped does not matter.
template <std::uint32_t kLags>
void differing_pairs(const std::uint64_t* x, std::uint32_t b, std::int64_t* differing) {
  std::int64_t sum[kLags];
  const std::uint64_t d0 = x[0] >> b;
  for (std::uint32_t q = 0; q < kLags; ++q) sum[q] = std::popcount((x[q] ^ d0) & (~std::uint64_t{0} >> b));
  // (w << 1) << (63 - b) is w << (64 - b), and 0 for b = 0.
  auto delayed = [&](std::uint32_t i) { return (x[i] >> b) | ((x[i - 1] << 1) << (63 - b)); };
  // Words whose partners x[i + q] all lie in the frame, then the last ones.
  constexpr std::uint32_t kFull = kWords - (kLags - 1);
  for (std::uint32_t i = 1; i < kFull; ++i) {
    const std::uint64_t d = delayed(i);
    for (std::uint32_t q = 0; q < kLags; ++q) sum[q] += std::popcount(x[i + q] ^ d);
  }
  for (std::uint32_t i = kFull; i < kWords; ++i) {
    const std::uint64_t d = delayed(i);
    for (std::uint32_t q = 0; i + q < kWords; ++q) sum[q] += std::popcount(x[i + q] ^ d);
  }
  for (std::uint32_t q = 0; q < kLags; ++q) differing[64 * q + b] = sum[q];
}

// Per-word windowed pair sums of kinds 5 and 6 for a lag k = 64q + b: the sum
// over words m of W[m] * W~(m - k/64) * P_m(k), P_m(k) being 64 minus twice the
// differing pairs of word m. For m > q the delayed position lies b/64 below
// word m - q, so the interpolation reads entries m - q - 1 and m - q with the
// fraction (64 - b)/64 (entry m - q itself when b is 0); for m = q the position
// is clamped to 0.
//
// The scalar form of a lag's sum adds the term of word q and then of the even
// words into one partial sum and the odd words into another, in increasing
// order, then adds the two. Here the two partial sums are the two lanes of one
// vector, so each lane does the very same additions in the same order and the
// result is bit for bit the scalar one: every term is formed as the scalar form
// forms it, (W[m] * window at the delayed position) * pair sum, with the window
// W[lo] + (W[lo + 1] - W[lo]) * fraction. The lags b and 64 + b share the
// delayed words and the fraction and are summed side by side.
struct WordWindows {
  const double* w5;  // null: kind 5 not wanted
  const double* w6;  // null: kind 6 not wanted
};

// The lags 64q + b for q = q0 .. q0 + kLags - 1 (kLags 1 or 2; b is 1..63 with
// kShifted, 0 without), `d` the frame delayed by b. Adds each lag's differing
// pairs to differing[q - q0] and writes its sums to s5[q - q0] and s6[q - q0].
template <bool K5, bool K6, bool kShifted, std::uint32_t kLags>
void windowed_lags(const std::uint64_t* x, const std::uint64_t* d, std::uint32_t q0, std::uint32_t b,
                   const WordWindows& w, double* s5, double* s6, std::int64_t* differing) {
  __m128d acc5[kLags];
  __m128d acc6[kLags];
  for (std::uint32_t i = 0; i < kLags; ++i) {
    acc5[i] = _mm_setzero_pd();
    acc6[i] = _mm_setzero_pd();
  }
  const double frac_scalar = static_cast<double>(64 - b) / 64.0;
  const __m128d frac = _mm_set1_pd(frac_scalar);
  // One word's term into partial sum `lane` (the other lane adds +0, which
  // leaves it as it is: a partial sum starts at +0 and so is never -0).
  auto add_one = [](__m128d& acc, std::uint32_t lane, double term) {
    acc = _mm_add_pd(acc, lane == 0 ? _mm_set_pd(0.0, term) : _mm_set_pd(term, 0.0));
  };
  auto window = [&](const double* v, std::uint32_t m, std::uint32_t q) {
    if constexpr (kShifted) {
      const std::uint32_t lo = m - q - 1;
      return v[lo] + (v[lo + 1] - v[lo]) * frac_scalar;
    }
    return v[m - q];
  };
  auto single = [&](std::uint32_t m, std::uint32_t i) {
    const std::uint32_t q = q0 + i;
    const std::int32_t pc = std::popcount(x[m] ^ d[m - q]);
    differing[i] += pc;
    const double pair_sum = static_cast<double>(64 - 2 * pc);
    if constexpr (K5) add_one(acc5[i], m & 1, w.w5[m] * window(w.w5, m, q) * pair_sum);
    if constexpr (K6) add_one(acc6[i], m & 1, w.w6[m] * window(w.w6, m, q) * pair_sum);
  };
  // Word q of each lag: the delayed word reaches before the frame and is cut.
  for (std::uint32_t i = 0; i < kLags; ++i) {
    const std::uint32_t q = q0 + i;
    const std::int32_t pc = std::popcount((x[q] ^ d[0]) & (~std::uint64_t{0} >> b));
    differing[i] += pc;
    const double pair_sum = static_cast<double>(64 - static_cast<std::int32_t>(b) - 2 * pc);
    if constexpr (K5) add_one(acc5[i], 0, w.w5[q] * w.w5[0] * pair_sum);
    if constexpr (K6) add_one(acc6[i], 0, w.w6[q] * w.w6[0] * pair_sum);
  }
  // The pairs of words start at the first even word every lag has reached.
  const std::uint32_t start = (q0 + kLags + 1) & ~1u;
  for (std::uint32_t i = 0; i < kLags; ++i) {
    for (std::uint32_t m = q0 + i + 1; m < start && m < kWords; ++m) single(m, i);
  }
  // Words m (even) and m + 1 into the even and odd partial sums.
  auto windows = [&](const double* v, std::uint32_t m, std::uint32_t q) {
    if constexpr (kShifted) {
      const __m128d l0 = _mm_loadu_pd(v + (m - q - 1));
      return _mm_add_pd(l0, _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(v + (m - q)), l0), frac));
    } else {
      return _mm_loadu_pd(v + (m - q));
    }
  };
  std::uint32_t m = start;
  for (; m + 1 < kWords; m += 2) {
    __m128d pair_sums[kLags];
    for (std::uint32_t i = 0; i < kLags; ++i) {
      const std::uint32_t q = q0 + i;
      const std::int32_t p0 = std::popcount(x[m] ^ d[m - q]);
      const std::int32_t p1 = std::popcount(x[m + 1] ^ d[m + 1 - q]);
      differing[i] += p0 + p1;
      pair_sums[i] = _mm_cvtepi32_pd(_mm_setr_epi32(64 - 2 * p0, 64 - 2 * p1, 0, 0));
    }
    if constexpr (K5) {
      const __m128d at = _mm_loadu_pd(w.w5 + m);
      for (std::uint32_t i = 0; i < kLags; ++i)
        acc5[i] = _mm_add_pd(acc5[i], _mm_mul_pd(_mm_mul_pd(at, windows(w.w5, m, q0 + i)), pair_sums[i]));
    }
    if constexpr (K6) {
      const __m128d at = _mm_loadu_pd(w.w6 + m);
      for (std::uint32_t i = 0; i < kLags; ++i)
        acc6[i] = _mm_add_pd(acc6[i], _mm_mul_pd(_mm_mul_pd(at, windows(w.w6, m, q0 + i)), pair_sums[i]));
    }
  }
  for (std::uint32_t i = 0; i < kLags && m < kWords; ++i) single(m, i);
  auto sum = [](__m128d acc) {
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, acc);
    return lanes[0] + lanes[1];
  };
  for (std::uint32_t i = 0; i < kLags; ++i) {
    s5[i] = K5 ? sum(acc5[i]) : 0.0;
    s6[i] = K6 ? sum(acc6[i]) : 0.0;
  }
}

// The windowed sums and differing pairs of every lag 64q + b (0 <= k <= L) of
// one shift b, `d` the frame delayed by b; results at k in the output arrays.
template <bool K5, bool K6>
void windowed_shift(const std::uint64_t* x, const std::uint64_t* d, std::uint32_t b, std::uint32_t L,
                    const WordWindows& w, double* s5, double* s6, std::int64_t* differing) {
  double t5[2] = {};
  double t6[2] = {};
  std::int64_t t[2] = {0, 0};
  for (std::uint32_t q0 = 0; 64 * q0 + b <= L; q0 += 2) {
    const bool pair = 64 * (q0 + 1) + b <= L;
    if (b == 0) {
      if (pair) windowed_lags<K5, K6, false, 2>(x, d, q0, b, w, t5, t6, t);
      else windowed_lags<K5, K6, false, 1>(x, d, q0, b, w, t5, t6, t);
    } else {
      if (pair) windowed_lags<K5, K6, true, 2>(x, d, q0, b, w, t5, t6, t);
      else windowed_lags<K5, K6, true, 1>(x, d, q0, b, w, t5, t6, t);
    }
    for (std::uint32_t i = 0; i < (pair ? 2u : 1u); ++i) {
      const std::uint32_t k = 64 * (q0 + i) + b;
      s5[k] = t5[i];
      s6[k] = t6[i];
      differing[k] = t[i];
      t[i] = 0;
    }
  }
}

// Outputs of one pass over the packed words; a null output is not computed.
struct WordPass {
  double* kind0 = nullptr;
  double* kind1 = nullptr;
  double* kind5 = nullptr;
  double* kind6 = nullptr;
  double* kind7 = nullptr;
};

void word_pass(const std::uint8_t* frame, std::uint32_t L, const WordPass& out) {
  std::uint64_t x[kWords];
  pack_words(frame, x);

  double w5[kWords];
  double w6[kWords];
  double v7[kGroups];
  if (out.kind5 != nullptr) word_window(2, w5);
  if (out.kind6 != nullptr) word_window(4, w6);
  if (out.kind7 != nullptr) group_window(v7);
  EdgeSamples edges;
  if (out.kind1 != nullptr) load_edges(frame, edges);

  // Per lag: the differing pairs (from the windowed pass when there is one)
  // and the windowed sums, shift by shift: one delayed copy of the frame serves
  // the lags b, 64 + b and 128 + b.
  std::int64_t differing[kMaxOrder + 1] = {};
  double s5[kMaxOrder + 1] = {};
  double s6[kMaxOrder + 1] = {};
  const WordWindows ww{out.kind5 != nullptr ? w5 : nullptr, out.kind6 != nullptr ? w6 : nullptr};
  const bool counted = out.kind0 != nullptr || out.kind1 != nullptr;
  if (ww.w5 != nullptr || ww.w6 != nullptr) {
    std::uint64_t d[kWords];
    for (std::uint32_t b = 0; b < 64 && b <= L; ++b) {
      delay_words(x, b, d);
      if (ww.w5 != nullptr && ww.w6 != nullptr) {
        windowed_shift<true, true>(x, d, b, L, ww, s5, s6, differing);
      } else if (ww.w5 != nullptr) {
        windowed_shift<true, false>(x, d, b, L, ww, s5, s6, differing);
      } else {
        windowed_shift<false, true>(x, d, b, L, ww, s5, s6, differing);
      }
    }
  } else if (counted) {
    // Without windowed kinds no delayed copy is kept: each shift's lags are
    // counted in one pass.
    for (std::uint32_t b = 0; b < 64 && b <= L; ++b) {
      switch ((L - b) / 64) {
        case 0: differing_pairs<1>(x, b, differing); break;
        case 1: differing_pairs<2>(x, b, differing); break;
        default: differing_pairs<3>(x, b, differing); break;
      }
    }
  }
  for (std::uint32_t k = 0; k <= L; ++k) {
    const std::uint32_t q = k >> 6;
    const std::uint32_t b = k & 63;
    double s7 = 0.0;
    const double group_shift = static_cast<double>(k) * 0.0625;
    for (std::uint32_t m = q; out.kind7 != nullptr && m < kWords; ++m) {
      std::uint64_t d = x[m] ^ delayed_word(x, m, q, b);
      if (m == q) d &= ~std::uint64_t{0} >> b;
      for (std::uint32_t g = 0; g < 4; ++g) {
        const auto bits = static_cast<std::uint32_t>((d >> (48 - 16 * g)) & 0xFFFFu);
        std::int32_t gvalid = 16;
        if (m == q) {
          std::int32_t cut = static_cast<std::int32_t>(b) - 16 * static_cast<std::int32_t>(g);
          cut = cut < 0 ? 0 : (cut > 16 ? 16 : cut);
          gvalid = 16 - cut;
        }
        const std::uint32_t G = 4 * m + g;
        const double gsum = static_cast<double>(gvalid - 2 * std::popcount(bits));
        s7 += v7[G] * interpolate(v7, kGroups - 1, static_cast<double>(G) - group_shift) * gsum;
      }
    }
    const std::int64_t plain = static_cast<std::int64_t>(kN) - k - 2 * differing[k];
    if (out.kind0 != nullptr) out.kind0[k] = static_cast<double>(plain);
    if (out.kind1 != nullptr) {
      out.kind1[k] = static_cast<double>(plain) +
                     static_cast<double>(ramp_correction_all(edges, static_cast<std::int32_t>(k))) * kInv16384;
    }
    if (out.kind5 != nullptr) out.kind5[k] = s5[k];
    if (out.kind6 != nullptr) out.kind6[k] = s6[k];
    if (out.kind7 != nullptr) out.kind7[k] = s7;
  }
}

// Kinds 2 to 4: per-sample windowed values, multiplied directly.
bool windowed_pass(const std::uint8_t* frame, std::uint32_t L, std::int32_t shape, double* out) {
  DstEncoderState* st = dst_encoder_state();
  if (st == nullptr) return false;
  double* v = st->windowed;
  for (std::int32_t n = 0; n < kN; ++n) v[n] = dst_analysis_window(shape, n) * sample_pm(frame, n);
  for (std::uint32_t k = 0; k <= L; ++k) {
    double s = 0.0;
    const std::int32_t end = kN - static_cast<std::int32_t>(k);
    for (std::int32_t n = 0; n < end; ++n) s += v[n] * v[n + static_cast<std::int32_t>(k)];
    out[k] = s;
  }
  return true;
}

}  // namespace

double dst_analysis_window(std::int32_t shape, std::int32_t t) {
  const double td = static_cast<double>(t);
  if (shape == 2) {
    const double x = (2.0 * td - 37631.0) / 37631.0;
    return 1.0 - x * x;
  }
  if (shape == 3) return 0.5 * (1.0 - std::cos(kTwoPi * td / 37631.0));
  const double f = td / 37631.0;
  if (f < 0.25) return 0.5 * (std::cos(kPi * (4.0 * f - 1.0)) + 1.0);
  if (f > 0.75) return 0.5 * (std::cos(kPi * (4.0 * (f - 1.0) + 1.0)) + 1.0);
  return 1.0;
}

void dst_autocorrelation(const std::uint8_t* frame, std::uint32_t L, std::uint32_t kind, double* out) {
  if (frame == nullptr || out == nullptr || L > kMaxOrder || kind > 7) return;
  WordPass pass;
  switch (kind) {
    case 0: pass.kind0 = out; break;
    case 1: pass.kind1 = out; break;
    case 2: windowed_pass(frame, L, 2, out); return;
    case 3: windowed_pass(frame, L, 3, out); return;
    case 4: windowed_pass(frame, L, 4, out); return;
    case 5: pass.kind5 = out; break;
    case 6: pass.kind6 = out; break;
    default: pass.kind7 = out; break;
  }
  word_pass(frame, L, pass);
}

void dst_autocorrelation_full(const std::uint8_t* frame, std::uint32_t kind, double* out) {
  dst_autocorrelation(frame, kMaxOrder, kind, out);
}

void dst_autocorrelation_triple(const std::uint8_t* frame, double* out_kind1, double* out_kind5,
                                double* out_kind6) {
  if (frame == nullptr || out_kind1 == nullptr || out_kind5 == nullptr || out_kind6 == nullptr) return;
  WordPass pass;
  pass.kind1 = out_kind1;
  pass.kind5 = out_kind5;
  pass.kind6 = out_kind6;
  word_pass(frame, kMaxOrder, pass);
}

void dst_plain_autocorrelation(const std::uint8_t* frame, std::uint32_t L, double* out) {
  if (frame == nullptr || out == nullptr || L > kMaxOrder) return;
  WordPass pass;
  pass.kind0 = out;
  word_pass(frame, L < 1 ? 1 : L, pass);
}

void dst_masked_autocorrelation(const std::uint8_t* frame, const std::uint8_t* mask, std::uint32_t L,
                                std::uint32_t taper, double* out) {
  if (frame == nullptr || mask == nullptr || out == nullptr || L > kMaxOrder || taper > 1) return;
  std::uint64_t x[kWords];
  std::uint64_t mw[kWords];
  pack_words(frame, x);
  pack_words(mask, mw);
  EdgeSamples edges;
  if (taper == 1) load_edges(frame, edges);
  for (std::uint32_t k = 0; k <= L; ++k) {
    const std::uint32_t q = k >> 6;
    const std::uint32_t b = k & 63;
    std::int64_t sum = 0;
    for (std::uint32_t m = q; m < kWords; ++m) {
      std::uint64_t mm = mw[m];
      if (m == q) mm &= ~std::uint64_t{0} >> b;
      const std::uint64_t d = x[m] ^ delayed_word(x, m, q, b);
      sum += std::popcount(mm) - 2 * std::popcount(mm & d);
    }
    double r = static_cast<double>(sum);
    if (taper == 1) r += static_cast<double>(ramp_correction(edges, static_cast<std::int32_t>(k), mask)) * kInv16384;
    out[k] = r;
  }
}

}  // namespace dst

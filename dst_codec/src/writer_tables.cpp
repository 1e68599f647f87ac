// Probability tables from prediction histograms, and the Rice-coded form of
// filter coefficient sets and probability tables.
#include <cstdlib>

#include "frame_writer.h"

namespace dst {
namespace {

// Limits for one kind of value set, found as kKinds[kind]. The first method + 1 values go out in
// raw_width bits each; max_rice bounds both the cost search and what the writer accepts.
struct KindInfo {
  std::int32_t max_count;
  std::int32_t min_value;
  std::int32_t max_value;
  std::int32_t raw_width;
  std::int32_t max_rice;
};

// Each value range exactly fills its raw width: -256..255 in 9 bits, and 1..128 in 7 bits once 1
// is subtracted.
constexpr KindInfo kKinds[2] = {
    {128, -256, 255, 9, 6},  // filter coefficients
    {64, 1, 128, 7, 4},      // probability table entries
};

// Predictions of a value from the (method + 1) values before it.
constexpr std::int32_t kCoefPredict[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
// The weights carry the opposite sign of the prediction, so adding the sum leaves the error: under
// method 1 the run 10, 12, 14 gives 14 - 24 + 10 = 0.
constexpr std::int32_t kTablePredict[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};

// The kind is checked before it indexes kKinds, and the count before any value is read.
bool values_valid(const std::int32_t* values, std::int32_t count, std::int32_t kind) {
  if (values == nullptr || kind < 0 || kind > 1) return false;
  const KindInfo& k = kKinds[kind];
  if (count < 1 || count > k.max_count) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    if (values[i] < k.min_value || values[i] > k.max_value) return false;
  }
  return true;
}

// Residual of value i under a method: kind 0 v = x + floor((Q + 4) / 8), kind 1
// v = x + Q, with Q the method's weighted sum of the preceding values.
std::int32_t coded_value_residual(const std::int32_t* x, std::int32_t i, std::int32_t kind, std::int32_t method) {
  std::int32_t q = 0;
  if (kind == 0) {
    // Reads back to x[i - 1 - method], so i must be at least method + 1; both callers start their
    // loops there.
    for (std::int32_t j = 0; j <= method; ++j) q += kCoefPredict[method][j] * x[i - 1 - j];
    // For q = -5 the shift gives -1, where a division by 8 would give 0.
    return x[i] + ((q + 4) >> 3);  // arithmetic shift: floor
  }
  for (std::int32_t j = 0; j <= method; ++j) q += kTablePredict[method][j] * x[i - 1 - j];
  return x[i] + q;
}

}  // namespace

// Pools the histograms of the channels mapped to each filter and builds one table from each pool.
// A filter with no channel gets a table of 128s. On false, tables of earlier filters have already
// been written.
bool dst_make_filter_tables(const std::uint64_t (*histograms)[kTableEntries][2], std::uint32_t channels,
                            const std::uint8_t* map, std::uint32_t filters, std::uint8_t trim,
                            std::uint8_t (*tables)[kTableEntries], std::int32_t* lengths) {
  for (std::uint32_t t = 0; t < filters; ++t) {
    std::uint64_t sum[kTableEntries][2] = {};
    for (std::uint32_t c = 0; c < channels; ++c) {
      if (map[c] != t) continue;
      for (std::uint32_t i = 0; i < kTableEntries; ++i) {
        sum[i][0] += histograms[c][i][0];
        sum[i][1] += histograms[c][i][1];
      }
    }
    for (std::uint32_t i = 0; i < kTableEntries; ++i) {
      // Tested on the pooled sums, since these are what the table builder multiplies by 512 in 64
      // bits.
      if (sum[i][0] > kMaxHistogramCount || sum[i][1] > kMaxHistogramCount) return false;
    }
    lengths[t] = dst_make_probability_table(sum, trim, tables[t]);
  }
  return true;
}

// Fills all kTableEntries entries even when trimming; the returned length only tells how many of
// them count.
std::int32_t dst_make_probability_table(const std::uint64_t (*histogram)[2], std::uint8_t trim, std::uint8_t* table) {
  std::int32_t entry[kTableEntries];
  bool defined[kTableEntries];
  for (std::uint32_t i = 0; i < kTableEntries; ++i) {
    const std::uint64_t n = histogram[i][0] + histogram[i][1];
    defined[i] = n > 0;
    if (!defined[i]) continue;
    // With 3 ones in 512, 1.5 becomes (1536 + 512) / 1024 = 2.
    std::uint64_t p = (512 * histogram[i][1] + n) / (2 * n);  // 256 * ones / n, rounded half up
    if (p < 1) p = 1;
    if (p > 128) p = 128;
    entry[i] = static_cast<std::int32_t>(p);
  }
  // Undefined entries take the nearest defined entry above them, else 128.
  std::int32_t above = 128;
  // Runs downwards so that a gap sees the entry above it already settled: if only entries 3 and 5
  // are defined, 4 copies 5, and 0 to 2 copy 3.
  for (std::int32_t i = static_cast<std::int32_t>(kTableEntries) - 1; i >= 0; --i) {
    if (defined[i]) {
      above = entry[i];
    } else {
      entry[i] = above;
    }
  }
  for (std::uint32_t i = 0; i < kTableEntries; ++i) table[i] = static_cast<std::uint8_t>(entry[i]);
  if (!trim) return static_cast<std::int32_t>(kTableEntries);
  std::int32_t len = static_cast<std::int32_t>(kTableEntries);
  while (len > 1 && entry[len - 2] == entry[len - 1]) --len;
  // A constant table keeps length 2 unless its value is 128, so a trimmed length of 1 always means
  // 128.
  if (len == 1) return entry[0] == 128 ? 1 : 2;
  return len;
}

// Tries every method and Rice parameter and returns the fewest bits, -1 if that does not beat raw
// values, or -2 for invalid input. The outputs may be null and are set only on success.
std::int32_t dst_table_coding_cost(const std::int32_t* values, std::int32_t count, std::int32_t kind,
                                   std::int32_t* method, std::int32_t* rice) {
  if (!values_valid(values, count, kind)) return -2;
  const KindInfo& k = kKinds[kind];
  std::int64_t best = -1;
  std::int32_t best_method = 0;
  std::int32_t best_rice = 0;
  // At least one residual must remain, so a single value skips the loop and yields -1.
  for (std::int32_t m = 0; m <= 2 && m + 1 < count; ++m) {
    std::int32_t mags[kMaxOrder];
    std::int32_t nonzero = 0;
    for (std::int32_t i = m + 1; i < count; ++i) {
      const std::int32_t v = coded_value_residual(values, i, kind, m);
      mags[i] = std::abs(v);
      nonzero += v != 0 ? 1 : 0;
    }
    const std::int64_t residuals = count - (m + 1);
    for (std::int32_t r = 0; r <= k.max_rice; ++r) {
      // The 5 is the 2-bit method plus the 3-bit Rice parameter. Each residual takes r low bits, a
      // stop bit and, if nonzero, a sign; the unary zeros are added below.
      std::int64_t cost = 5 + static_cast<std::int64_t>(k.raw_width) * (m + 1) + residuals * (r + 1) + nonzero;
      for (std::int32_t i = m + 1; i < count; ++i) cost += mags[i] >> r;
      // Strict comparison: ties keep the lower method, then the lower Rice parameter.
      if (best < 0 || cost < best) {
        best = cost;
        best_method = m;
        best_rice = r;
      }
    }
  }
  if (best < 0 || best >= static_cast<std::int64_t>(k.raw_width) * count) return -1;
  if (method) *method = best_method;
  if (rice) *rice = best_rice;
  return static_cast<std::int32_t>(best);
}

// Must stay in step with dst_table_coding_cost, which counts these same bits. Invalid arguments
// write nothing and are not reported.
void dst_write_coded_table(BitWriter* writer, const std::int32_t* values, std::int32_t count, std::int32_t kind,
                           std::int32_t method, std::int32_t rice) {
  if (writer == nullptr || writer->buffer == nullptr) return;
  if (!values_valid(values, count, kind)) return;
  if (method < 0 || method > 2 || method + 1 >= count) return;
  if (rice < 0 || rice > kKinds[kind].max_rice) return;
  BitWriter& w = *writer;
  bitwriter_put_bits(w, static_cast<std::uint32_t>(method), 2);
  for (std::int32_t i = 0; i <= method; ++i) {
    if (kind == 0) {
      // The mask keeps the low 9 bits of the two's complement form: -3 is written as 509.
      bitwriter_put_bits(w, static_cast<std::uint32_t>(values[i]) & 0x1FFu, 9);
    } else {
      bitwriter_put_bits(w, static_cast<std::uint32_t>(values[i] - 1), 7);
    }
  }
  bitwriter_put_bits(w, static_cast<std::uint32_t>(rice), 3);
  for (std::int32_t i = method + 1; i < count; ++i) {
    const std::int32_t v = coded_value_residual(values, i, kind, method);
    const std::uint32_t mag = static_cast<std::uint32_t>(std::abs(v));
    // A residual of -5 with rice 1 becomes 0 0 1, then low bit 1, then sign 1: five bits.
    for (std::uint32_t z = mag >> rice; z > 0; --z) bitwriter_put(w, 0);
    bitwriter_put(w, 1);
    bitwriter_put_bits(w, mag & ((1u << rice) - 1u), static_cast<std::uint32_t>(rice));
    if (v != 0) bitwriter_put(w, v < 0 ? 1u : 0u);
  }
}

}  // namespace dst

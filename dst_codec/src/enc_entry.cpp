// Entry points of the encoder: argument checks in their fixed order, then the
// single-record encoding flow or the frame search.
#include <cstring>

#include "enc_analysis.h"
#include "enc_design.h"
#include "enc_filter.h"
#include "enc_search.h"
#include "enc_stages.h"
#include "enc_state.h"
#include "dst/encoder.h"
#include "frame_writer.h"
#include "enc_profile.h"

namespace dst {
namespace {

// Block size in 64-bit words, 520 bytes: dst_encoder_clear_block requires at least this length,
// clears exactly this much and returns it.
constexpr std::int32_t kClearBlockWords = 65;

// Each of these four kinds has a cache row of its own (rows 0 to 3). The cache computes row 3 with
// kind 7 for every other kind, so one admitted here would be analysed as 7.
bool search_kind(std::uint8_t kind) { return kind == 1 || kind == 5 || kind == 6 || kind == 7; }

// The order is tested before the loop, so no more than kMaxOrder coefficients are read.
bool filter_usable(const std::int32_t* coefficients, std::int32_t order) {
  if (order < 1 || order > static_cast<std::int32_t>(kMaxOrder)) return false;
  for (std::int32_t k = 0; k < order; ++k) {
    // The range is that of a nine-bit signed value, one step wider at the bottom than the
    // -255..255 the quantiser produces.
    if (coefficients[k] < -256 || coefficients[k] > 255) return false;
  }
  return true;
}

// Adds to the counts already in the histogram, so the caller clears it before the first use and
// may sum several channels into one. Samples before `first` are skipped.
void add_histogram(const std::uint8_t* residual, const std::uint8_t* index, std::uint32_t first,
                   std::uint64_t (*histogram)[2]) {
  for (std::uint32_t n = first; n < kFrameBits; ++n) {
    // An index past the table counts in the last entry, which keeps the increment inside the
    // histogram's rows.
    const std::uint32_t i = index[n] < kTableEntries ? index[n] : kTableEntries - 1;
    ++histogram[i][residual[n] & 1u];
  }
}

}  // namespace

DstStatus dst_encoder_encode_frame(const std::uint8_t* input, std::uint32_t channels, const EncParams* params,
                                   std::uint8_t* output, std::uint32_t capacity, std::uint8_t* dst_coded) {
  if (input == nullptr || params == nullptr || output == nullptr || dst_coded == nullptr) return status_code(EncodeStatus::BadArgument);
  if (!dst_supported_channels(channels)) return status_code(EncodeStatus::BadChannels);
  if (!dst_enc_params_valid(*params)) return status_code(EncodeStatus::BadArgument);
  // The output must have room for the plain form even if the coded frame would turn out shorter.
  if (capacity < plain_frame_size(channels)) return status_code(EncodeStatus::SmallOutput);
  DstEncoderState* st = dst_encoder_state();
  if (st == nullptr) return status_code(EncodeStatus::Internal);

  dst_profile_add(kProfDesignCount, 1);
  std::uint8_t map[kMaxChannels];
  const std::uint32_t filters = dst_filter_map(params->filter_map, channels, map);
  std::int32_t orders[kMaxFilters];
  // The writer below is given the map and orders but no coefficients. The design leaves those in
  // the working state, so no other design may run between the two calls.
  dst_design_filter_set_direct(*st, input, channels, *params, map, filters, orders);
  return dst_write_frame(input, channels, map, filters, orders, params->code_tables, params->trim_tables, output,
                         capacity, dst_coded);
}

DstStatus dst_encoder_search_frame(const std::uint8_t* input, std::uint32_t channels, const EncParams* candidates,
                                   std::int32_t count, std::uint8_t* output, std::uint32_t capacity,
                                   std::uint8_t* dst_coded, std::uint32_t preselect_bits,
                                   std::int32_t preselect_keep, std::uint32_t refine_threshold) {
  if (input == nullptr || candidates == nullptr || output == nullptr || dst_coded == nullptr) return status_code(EncodeStatus::BadArgument);
  if (preselect_bits > kFrameBits || preselect_keep < 0) return status_code(EncodeStatus::BadArgument);
  // 0 switches the second design pass off; other values are the highest prediction index that
  // still counts as poorly predicted.
  if (refine_threshold > 63) return status_code(EncodeStatus::BadArgument);
  if (!dst_supported_channels(channels)) return status_code(EncodeStatus::BadChannels);
  // The search keeps its scores, hashes and estimates in arrays sized for 64 candidates, so this
  // limit and kMaxCandidates must change together.
  if (count < 1 || count > 64) return status_code(EncodeStatus::BadArgument);
  if (capacity < plain_frame_size(channels)) return status_code(EncodeStatus::SmallOutput);
  for (std::int32_t i = 0; i < count; ++i) {
    const EncParams& p = candidates[i];
    if (!dst_enc_params_valid(p) || !search_kind(p.analysis_kind)) return status_code(EncodeStatus::BadArgument);
    // The search compares the cost of a filter slot across candidates and may join slots from
    // different ones into a synthetic set, which it writes with the table flags of candidate 0.
    // That only works when all candidates share these flags.
    if (p.code_tables != candidates[0].code_tables || p.trim_tables != candidates[0].trim_tables) {
      return status_code(EncodeStatus::BadArgument);
    }
  }
  DstEncoderState* st = dst_encoder_state();
  if (st == nullptr) return status_code(EncodeStatus::Internal);
  const EncodeBudget budget{preselect_bits, preselect_keep, refine_threshold};
  return dst_search_frame(*st, input, channels, candidates, count, output, capacity, dst_coded, budget);
}

// Returns 1 for refused arguments and 0 otherwise. Null samples are not an error: the result is 0
// and `out` keeps its contents.
std::int32_t dst_encoder_masked_autocorrelation(const std::uint8_t* samples, const std::uint8_t* mask,
                                                std::uint32_t order, std::uint32_t taper, double* out) {
  if (out == nullptr || mask == nullptr || order > kMaxOrder || taper > 1) return 1;
  if (samples == nullptr) return 0;
  dst_masked_autocorrelation(samples, mask, order, taper, out);
  return 0;
}

// `first` is the filter order, since the first order samples are coded at probability 1/2 and stay
// out of the table. Refused arguments give 0.
std::int32_t dst_encoder_table_from_residuals(const std::uint8_t* residual, const std::uint8_t* index,
                                              std::uint32_t first, std::uint8_t trim_tables, std::uint8_t* table) {
  if (residual == nullptr || index == nullptr || table == nullptr || first < 1 || first > kMaxOrder) return 0;
  std::uint64_t histogram[kTableEntries][2] = {};
  add_histogram(residual, index, first, histogram);
  return dst_make_probability_table(histogram, trim_tables, table);
}

// `length` counts words, not bytes. A longer block is accepted, but the words after the first 65
// keep their values.
std::int32_t dst_encoder_clear_block(std::uint64_t* words, std::int32_t length) {
  if (words == nullptr || length < kClearBlockWords) return -1;
  std::memset(words, 0, sizeof(std::uint64_t) * kClearBlockWords);
  return kClearBlockWords;
}

std::int32_t dst_encoder_write_coded_table(BitWriter* writer, const std::int32_t* values, std::int32_t count,
                                           std::int32_t kind, std::int32_t method, std::int32_t rice) {
  if (writer == nullptr || writer->buffer == nullptr || values == nullptr) return -1;
  dst_write_coded_table(writer, values, count, kind, method, rice);
  return 0;
}

// `r` must hold order + 1 values, lag 0 included. The returned order can be lower than the one
// asked for when the recursion stops early, and only that many coefficients are meaningful.
std::int32_t dst_encoder_design_filter(const double* r, std::int32_t order, const EncParams* params,
                                       std::int32_t* coefficients) {
  if (r == nullptr || params == nullptr || coefficients == nullptr) return 0;
  // The design works in stack arrays sized by kMaxOrder, so a higher order would overrun them.
  if (order < 1 || order > static_cast<std::int32_t>(kMaxOrder)) return 0;
  return dst_design_filter(r, order, *params, coefficients);
}

std::int32_t dst_encoder_count_errors(const std::uint8_t* samples, const std::int32_t* coefficients,
                                      std::int32_t order, std::uint32_t count) {
  if (samples == nullptr || coefficients == nullptr) return -1;
  if (order < 1 || order > static_cast<std::int32_t>(kMaxOrder) || count > kFrameBits) return -1;
  // Checked before the empty count, so an unusable filter gives -1 even when there is nothing to
  // count.
  if (!filter_usable(coefficients, order)) return -1;
  if (count == 0) return 0;
  FilterLookup lookup;
  dst_build_filter_lookup(coefficients, order, lookup);
  return static_cast<std::int32_t>(dst_count_prediction_errors(samples, lookup, count));
}

std::int32_t dst_encoder_predict_channel(const std::uint8_t* samples, const std::int32_t* coefficients,
                                         std::int32_t order, std::uint8_t* residual, std::uint8_t* index) {
  if (samples == nullptr || coefficients == nullptr || residual == nullptr || index == nullptr) return -1;
  if (!filter_usable(coefficients, order)) return -1;
  FilterLookup lookup;
  dst_build_filter_lookup(coefficients, order, lookup);
  // The prediction needs a histogram to fill, but this one is dropped. A caller who wants the
  // counts can rebuild them from residual and index with dst_encoder_accumulate_histogram.
  std::uint64_t histogram[kTableEntries][2] = {};
  return static_cast<std::int32_t>(dst_predict_channel(samples, lookup, residual, index, histogram));
}

// The number of candidates the preselection kept in the last search, including those later dropped
// as duplicates. A search refused for its arguments leaves the earlier value in place.
std::uint32_t dst_encoder_last_evaluated_count() {
  DstEncoderState* st = dst_encoder_state();
  return st == nullptr ? 0 : st->evaluated_count;
}

// Keeps `keys` ordered from the most to the least recently used. Returns 1 when the key was
// present, 0 when it was inserted and -1 for bad arguments. With capacity 3 and keys A B C,
// touching C gives C A B, while touching D gives D A B and drops C.
std::int32_t dst_encoder_mru_touch(std::uint64_t* keys, std::int32_t* count, std::int32_t capacity,
                                   std::uint64_t key) {
  if (keys == nullptr || count == nullptr || capacity < 1 || *count < 0 || *count > capacity) return -1;
  const std::int32_t n = *count;
  std::int32_t at = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    if (keys[i] == key) {
      at = i;
      break;
    }
  }
  if (at >= 0) {
    // Only the entries ahead of the hit move, and the last of them overwrites the old place of the
    // key. A hit at 0 moves nothing.
    std::memmove(keys + 1, keys, sizeof(std::uint64_t) * static_cast<std::size_t>(at));
    keys[0] = key;
    return 1;
  }
  // A full list gives up its last entry here; otherwise all n entries stay and the count grows by
  // one.
  const std::int32_t kept = n < capacity ? n : capacity - 1;
  std::memmove(keys + 1, keys, sizeof(std::uint64_t) * static_cast<std::size_t>(kept));
  keys[0] = key;
  *count = kept + 1;
  return 0;
}

// Each counter is read atomically, but the set is not one snapshot: other threads may add between
// two reads.
void dst_encoder_read_profile(std::uint64_t* out, std::uint8_t reset) {
  if (out == nullptr) return;
  EncoderProfile& p = dst_encoder_profile();
  for (std::uint32_t i = 0; i < kEncoderProfileCounters; ++i) {
    // The exchange reads and zeroes in one step, so an addition made at the same time shows up in
    // this reading or the next and is not lost.
    out[i] = reset != 0 ? p.counters[i].exchange(0, std::memory_order_relaxed)
                        : p.counters[i].load(std::memory_order_relaxed);
  }
}

// Clears the caller's copy only; the process-wide counters change through dst_encoder_read_profile
// with `reset` set.
void dst_encoder_clear_profile_record(std::uint64_t* out) {
  if (out == nullptr) return;
  for (std::uint32_t i = 0; i < kEncoderProfileCounters; ++i) out[i] = 0;
}

std::int32_t dst_encoder_make_table(const std::uint64_t (*histogram)[2], std::uint8_t trim_tables,
                                    std::uint8_t* table) {
  if (histogram == nullptr || table == nullptr) return 0;
  // Every count is checked before the table is built, so a refused histogram leaves `table`
  // untouched.
  for (std::uint32_t i = 0; i < kTableEntries; ++i) {
    if (histogram[i][0] > kMaxHistogramCount || histogram[i][1] > kMaxHistogramCount) return 0;
  }
  return dst_make_probability_table(histogram, trim_tables, table);
}

std::int32_t dst_encoder_accumulate_histogram(const std::uint8_t* residual, const std::uint8_t* index,
                                              std::uint32_t first, std::uint64_t (*histogram)[2]) {
  // The bound on `first` leaves at least one sample to count. Null residuals, tested afterwards,
  // return 0 with the histogram unchanged.
  if (histogram == nullptr || index == nullptr || first > kFrameBits - 1) return 1;
  if (residual == nullptr) return 0;
  add_histogram(residual, index, first, histogram);
  return 0;
}

}  // namespace dst

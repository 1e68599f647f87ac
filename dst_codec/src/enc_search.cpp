// The frame search: design and estimate every candidate, combine the best
// filters per slot, write the two most promising candidates, keep the shorter.
#include "enc_search.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "enc_design.h"
#include "frame_writer.h"
#include "enc_profile.h"

namespace dst {
namespace {

constexpr std::uint64_t kFnvOffset = 1469598103934665603ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr double kNoSavedEstimate = 1e301;
constexpr std::int32_t kMaxCandidates = 64;

inline void mix(std::uint64_t& h, std::uint64_t v) {
  h ^= v;
  h *= kFnvPrime;
}

// Coefficient bits of a filter as the header will send it.
double coefficient_bits(const std::int32_t* coef, std::int32_t order, std::uint8_t code_tables) {
  if (code_tables == 1) {
    const std::int32_t coded = dst_table_coding_cost(coef, order, 0, nullptr, nullptr);
    if (coded >= 0) return coded;
  }
  return 9.0 * order;
}

// Bits of a probability table after its length field.
double table_bits(const std::uint8_t* table, std::int32_t length, std::uint8_t code_tables) {
  if (length == 1) return 0.0;
  double body = 7.0 * length;
  if (code_tables == 1) {
    std::int32_t values[kTableEntries];
    for (std::int32_t i = 0; i < length; ++i) values[i] = table[i];
    const std::int32_t coded = dst_table_coding_cost(values, length, 1, nullptr, nullptr);
    if (coded >= 0) body = coded;
  }
  return 1.0 + body;
}

// The ideal code length in bits of a residual 0 and of a residual 1 at each
// probability table entry e (the probability of a 1 is e / 256).
struct CodeLengths {
  double zero[129];
  double one[129];
  CodeLengths() {
    for (std::uint32_t e = 0; e <= 128; ++e) {
      const double q = e / 256.0;
      zero[e] = -std::log2(1.0 - q);
      one[e] = -std::log2(q);
    }
  }
};
const CodeLengths& code_lengths() {
  static const CodeLengths lengths;
  return lengths;
}

struct Pick {
  std::int32_t index = -1;  // -1: none
  double estimate = 0.0;
};

Pick lowest(const double* estimate, std::int32_t n, bool synthetic0, bool synthetic2, std::int32_t skip) {
  Pick best;
  auto consider = [&](std::int32_t i) {
    if (i == skip || !(estimate[i] < kExcludedEstimate)) return;
    if (best.index < 0 || estimate[i] < best.estimate) best = {i, estimate[i]};
  };
  for (std::int32_t i = 0; i < n; ++i) consider(i);
  if (synthetic0) consider(n);
  if (synthetic2) consider(n + 2);
  return best;
}

class Search {
 public:
  Search(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels, const EncParams* cand,
         std::int32_t n, const EncodeBudget& budget)
      : st_(st), input_(input), channels_(channels), cand_(cand), n_(n), budget_(budget),
        plain_bits_(static_cast<double>(plain_frame_size(channels)) * 8.0) {}

  DstStatus run(std::uint8_t* output, std::uint32_t capacity, std::uint8_t* dst_coded) {
    reset();
    preselect();
    std::uint32_t selected = 0;
    for (std::int32_t i = 0; i < n_; ++i) selected += selected_[i] ? 1u : 0u;
    st_.evaluated_count = selected;
    for (std::int32_t i = 0; i < n_; ++i) {
      const DstStatus s = evaluate(i);
      if (s < 0) return s;
    }
    const bool syn0 = st_.map_has_record[0] != 0;
    const bool syn2 = st_.map_has_record[2] != 0 && channels_ >= 5;
    if (syn0) estimate_[n_] = synthetic_estimate(0, channels_);
    if (syn2) estimate_[n_ + 2] = synthetic_estimate(2, channels_ == 5 ? 3u : 4u);

    const Pick first = lowest(estimate_, n_, syn0, syn2, -1);
    if (first.index < 0) return status_code(EncodeStatus::Internal);
    const Pick second = lowest(estimate_, n_, syn0, syn2, first.index);

    // Both picks are prepared first and then written together; pick 1 into the
    // caller's buffer, pick 2 into the scratch frame.
    Plan plans[2];
    const std::int32_t picks[2] = {first.index, second.index};
    const std::uint32_t count = second.index >= 0 ? 2u : 1u;
    // Prediction buffers: a saved pick has its own; the others take the search's
    // own buffer, then that of a saved evaluation that neither pick holds.
    std::uint8_t spare[3] = {st_.current, 0, 0};
    std::uint32_t spares = 1;
    for (const SavedEvaluation& s : st_.saved) {
      if (s.candidate != picks[0] && (count < 2 || s.candidate != picks[1])) spare[spares++] = s.prediction;
    }
    // Every design comes before the first prediction into a spare buffer: the
    // second design pass runs filters through the search's own buffer.
    std::uint32_t used = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
      const SavedEvaluation* s = saved_of(picks[k]);
      plan_filters(picks[k], s, s != nullptr ? s->prediction : spare[used++], plans[k]);
    }
    for (std::uint32_t k = 0; k < count; ++k) predict_plan(plans[k]);
    std::uint8_t coded_by[2] = {0, 0};
    PredictedFrame frames[2];
    for (std::uint32_t k = 0; k < count; ++k) {
      const Plan& plan = plans[k];
      frames[k] = PredictedFrame{&st_.predictions[plan.prediction],
                                 plan.map,
                                 plan.filters,
                                 plan.orders,
                                 plan.coef,
                                 plan.code_tables,
                                 plan.trim_tables,
                                 k == 0 ? output : st_.scratch_frame,
                                 k == 0 ? capacity : plain_frame_size(channels_),
                                 &coded_by[k]};
    }
    DstStatus lengths[2] = {0, 0};
    dst_write_predicted_frames(input_, channels_, frames, count, lengths);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (lengths[k] < 0) return lengths[k];
    }
    DstStatus kept = lengths[0];
    std::uint8_t coded = coded_by[0];
    if (count == 2 && lengths[1] < lengths[0]) {
      std::memcpy(output, st_.scratch_frame, static_cast<std::size_t>(lengths[1]));
      kept = lengths[1];
      coded = coded_by[1];
    }
    *dst_coded = coded;
    return kept;
  }

 private:
  void reset() {
    dst_reset_acf_cache(st_);
    std::memset(st_.map_has_record, 0, sizeof st_.map_has_record);
    st_.current = 0;
    st_.channel_run_count = 0;
    for (std::uint8_t k = 0; k < 2; ++k) {
      st_.saved[k].estimate = kNoSavedEstimate;
      st_.saved[k].candidate = -1;
      st_.saved[k].prediction = static_cast<std::uint8_t>(k + 1);
    }
    for (std::int32_t i = 0; i < n_; ++i) {
      st_.acf_needed[dst_cache_row(cand_[i].analysis_kind)] = 1;
      selected_[i] = true;
      hashed_[i] = false;
    }
  }

  std::uint32_t design(const EncParams& p, std::uint8_t* map, std::int32_t* orders) {
    const std::uint32_t filters = dst_filter_map(p.filter_map, channels_, map);
    dst_design_filter_set(st_, input_, channels_, p, map, filters, orders, budget_.refine_threshold);
    return filters;
  }

  // Ranks the candidates by their prediction errors over the leading samples and
  // keeps the best preselect_keep (ties to the earlier candidate).
  void preselect() {
    if (!(budget_.preselect_keep > 0 && budget_.preselect_keep < n_ && budget_.preselect_bits != 0)) return;
    const std::uint64_t t0 = dst_cycles();
    std::uint64_t score[kMaxCandidates];
    for (std::int32_t i = 0; i < n_; ++i) {
      std::uint8_t map[kMaxChannels];
      std::int32_t orders[kMaxFilters];
      design(cand_[i], map, orders);
      std::uint64_t s = 0;
      std::int32_t previous = -1;
      for (std::uint32_t c = 0; c < channels_; ++c) {
        if (map[c] != previous) {
          dst_build_prediction_tables(st_.coef[map[c]], orders[map[c]], st_.taps);
          previous = map[c];
        }
        s += dst_count_errors_with_tables(dst_channel_samples(input_, c), st_.taps, budget_.preselect_bits);
      }
      score[i] = s;
    }
    dst_preselect_survivors(score, n_, budget_.preselect_keep, selected_);
    dst_profile_add(kProfPredictionCycles, dst_cycles() - t0);
  }

  DstStatus evaluate(std::int32_t i) {
    if (!selected_[i]) {
      estimate_[i] = kExcludedEstimate;
      return 0;
    }
    dst_profile_add(kProfDesignCount, 1);
    const EncParams& p = cand_[i];
    std::uint8_t map[kMaxChannels];
    std::int32_t orders[kMaxFilters];
    const std::uint32_t filters = design(p, map, orders);

    hash_[i] = dst_filter_set_hash(p.filter_map, p.code_tables, p.trim_tables, filters, orders, st_.coef);
    hashed_[i] = true;
    for (std::int32_t j = 0; j < i; ++j) {
      if (selected_[j] && hashed_[j] && hash_[j] == hash_[i]) {
        estimate_[i] = kExcludedEstimate;
        return 0;
      }
    }

    std::uint64_t t0 = dst_cycles();
    Prediction& predicted = st_.prediction();
    const std::uint64_t ones = predict(i, map, orders, predicted);
    std::uint64_t t1 = dst_cycles();
    dst_profile_add(kProfPredictionCycles, t1 - t0);
    if (ones > static_cast<std::uint64_t>(channels_) * (kFrameBits / 2)) {
      estimate_[i] = plain_bits_;  // the writer would give the plain form
      return 0;
    }

    if (!dst_make_filter_tables(predicted.histogram, channels_, map, filters, p.trim_tables, st_.table, st_.table_len))
      return status_code(EncodeStatus::Internal);
    t0 = dst_cycles();
    dst_profile_add(kProfTableCycles, t0 - t1);

    // The side bits of each filter (its coefficients and table as the header
    // sends them, with the fields around them) and the header's length: the
    // fixed fields and the side bits, exactly the bits the header writer writes.
    double side[kMaxFilters];
    std::uint32_t header_count = dst_frame_header_fixed_bits(channels_, filters, map);
    for (std::uint32_t t = 0; t < filters; ++t) {
      side[t] = coefficient_bits(st_.coef[t], orders[t], p.code_tables) +
                table_bits(st_.table[t], st_.table_len[t], p.code_tables) + 14.0;
      header_count += static_cast<std::uint32_t>(side[t]);
    }
    const double header_bits = header_count;
    dst_profile_add(kProfHeaderCycles, dst_cycles() - t0);

    double side_total = 0.0;
    double residual_total = 0.0;
    const std::uint8_t m = p.filter_map;
    const CodeLengths& lengths = code_lengths();
    for (std::uint32_t t = 0; t < filters; ++t) {
      const std::int32_t len = st_.table_len[t];
      double cost0[kTableEntries];
      double cost1[kTableEntries];
      for (std::int32_t j = 0; j < static_cast<std::int32_t>(kTableEntries); ++j) {
        const std::uint8_t e = st_.table[t][j < len ? j : len - 1];
        cost0[j] = lengths.zero[e];
        cost1[j] = lengths.one[e];
      }
      double r = 0.0;
      for (std::uint32_t c = 0; c < channels_; ++c) {
        if (map[c] == t) r += orders[t];
      }
      for (std::uint32_t c = 0; c < channels_; ++c) {
        if (map[c] != t) continue;
        for (std::uint32_t j = 0; j < kTableEntries; ++j) {
          r += static_cast<double>(predicted.histogram[c][j][0]) * cost0[j] +
               static_cast<double>(predicted.histogram[c][j][1]) * cost1[j];
        }
      }
      const double s = side[t];
      SearchSlotRecord& rec = st_.slot[m][t];
      if (!st_.map_has_record[m] || r + s < rec.bits) {
        rec.bits = r + s;
        rec.order = orders[t];
        std::memcpy(rec.coef, st_.coef[t], sizeof rec.coef);
      }
      side_total += s;
      residual_total += r;
    }
    st_.map_overhead[m] = header_bits - side_total;
    st_.map_has_record[m] = 1;

    const double e = header_bits + residual_total;
    if (e > plain_bits_) {
      estimate_[i] = plain_bits_;
      return 0;
    }
    estimate_[i] = e;
    if (e < plain_bits_) {
      SavedEvaluation& worst = st_.saved[1].estimate > st_.saved[0].estimate ? st_.saved[1] : st_.saved[0];
      if (e < worst.estimate) save(worst, e, i, filters, orders);
    }
    return 0;
  }

  // True when a later candidate than i designs the filter of a channel that it
  // maps alone from the same inputs as candidate i: only then can a run of
  // candidate i's filter over that channel be met again.
  bool recurs_later(std::int32_t i, std::uint32_t c) const {
    const EncParams& p = cand_[i];
    for (std::int32_t j = i + 1; j < n_; ++j) {
      const EncParams& q = cand_[j];
      const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
      if (!selected_[j] || q.filter_map == p.filter_map || q.analysis_kind != p.analysis_kind ||
          q.smooth != p.smooth || q.coef_guard != p.coef_guard || q.covariance != p.covariance ||
          q.max_order != p.max_order || bits(q.error_floor) != bits(p.error_floor) ||
          bits(q.lag0_boost) != bits(p.lag0_boost)) {
        continue;
      }
      std::uint8_t map[kMaxChannels];
      dst_filter_map(q.filter_map, channels_, map);
      std::uint32_t users = 0;
      for (std::uint32_t k = 0; k < channels_; ++k) users += map[k] == map[c] ? 1u : 0u;
      if (users == 1) return true;
    }
    return false;
  }

  // As dst_predict_frame with the filters now in the working state, except that
  // a channel its filter serves alone is taken from a kept run of the same
  // filter over it, and such runs are kept when a later candidate may need them.
  std::uint64_t predict(std::int32_t i, const std::uint8_t* map, const std::int32_t* orders, Prediction& out) {
    std::uint32_t users[kMaxFilters] = {};
    for (std::uint32_t c = 0; c < channels_; ++c) ++users[map[c]];
    std::uint64_t total = 0;
    std::int32_t built = -1;
    for (std::uint32_t c = 0; c < channels_; ++c) {
      const std::uint32_t f = map[c];
      const bool alone = users[f] == 1;
      if (alone) {
        if (const ChannelRun* run = kept_run(c, orders[f], st_.coef[f])) {
          std::memcpy(out.residual[c], run->residual, sizeof out.residual[c]);
          std::memcpy(out.index[c], run->index, sizeof out.index[c]);
          std::memcpy(out.histogram[c], run->histogram, sizeof out.histogram[c]);
          total += run->ones;
          continue;
        }
      }
      if (static_cast<std::int32_t>(f) != built) {
        dst_build_prediction_tables(st_.coef[f], orders[f], st_.taps);
        built = static_cast<std::int32_t>(f);
      }
      std::memset(out.histogram[c], 0, sizeof out.histogram[c]);
      // The first order samples are coded at probability 1/2 and stay out of the table.
      const std::uint32_t ones = dst_predict_with_tables(dst_channel_samples(input_, c), st_.taps, out.residual[c],
                                                         out.index[c], out.histogram[c],
                                                         static_cast<std::uint32_t>(orders[f]));
      total += ones;
      if (alone && st_.channel_run_count < kChannelRuns && recurs_later(i, c)) {
        ChannelRun& run = st_.channel_runs[st_.channel_run_count++];
        run.channel = static_cast<std::int32_t>(c);
        run.order = orders[f];
        std::memcpy(run.coef, st_.coef[f], sizeof run.coef);
        run.ones = ones;
        std::memcpy(run.histogram, out.histogram[c], sizeof run.histogram);
        std::memcpy(run.residual, out.residual[c], sizeof run.residual);
        std::memcpy(run.index, out.index[c], sizeof run.index);
      }
    }
    out.ones = total;
    return total;
  }

  const ChannelRun* kept_run(std::uint32_t c, std::int32_t order, const std::int32_t* coef) const {
    for (std::uint32_t k = 0; k < st_.channel_run_count; ++k) {
      const ChannelRun& run = st_.channel_runs[k];
      if (run.channel == static_cast<std::int32_t>(c) && run.order == order &&
          std::memcmp(run.coef, coef, sizeof run.coef) == 0) {
        return &run;
      }
    }
    return nullptr;
  }

  void save(SavedEvaluation& s, double e, std::int32_t i, std::uint32_t filters, const std::int32_t* orders) {
    s.estimate = e;
    s.candidate = i;
    std::swap(s.prediction, st_.current);  // the evaluation keeps the prediction just made
    for (std::uint32_t f = 0; f < filters; ++f) {
      s.order[f] = orders[f];
      std::memcpy(s.coef[f], st_.coef[f], sizeof s.coef[f]);
    }
  }

  double synthetic_estimate(std::uint8_t m, std::uint32_t slots) const {
    double e = st_.map_overhead[m];
    for (std::uint32_t t = 0; t < slots; ++t) e += st_.slot[m][t].bits;
    return e < plain_bits_ ? e : plain_bits_;
  }

  // A pick made ready to be written: its filter set and the prediction buffer
  // holding what the set predicts.
  struct Plan {
    std::uint8_t map[kMaxChannels];
    std::uint32_t filters;
    std::int32_t orders[kMaxFilters];
    std::int32_t coef[kMaxFilters][kMaxOrder];
    std::uint8_t code_tables;
    std::uint8_t trim_tables;
    std::uint8_t prediction;  // index into st_.predictions
    bool predicted;           // the buffer holds the set's prediction
  };

  // The saved evaluation holding candidate idx, or null.
  const SavedEvaluation* saved_of(std::int32_t idx) const {
    for (const SavedEvaluation& s : st_.saved) {
      if (idx >= 0 && s.candidate == idx) return &s;
    }
    return nullptr;
  }

  // The filter set of candidate idx: from its saved evaluation `saved` when it
  // has one, else designed (or, when synthetic, put together from the slot
  // records). `buffer` is where its prediction is or is to be made.
  void plan_filters(std::int32_t idx, const SavedEvaluation* saved, std::uint8_t buffer, Plan& plan) {
    dst_profile_add(kProfDesignCount, 1);
    plan.prediction = buffer;
    plan.predicted = saved != nullptr;
    if (saved != nullptr) {
      const EncParams& p = cand_[idx];
      plan.filters = dst_filter_map(p.filter_map, channels_, plan.map);
      for (std::uint32_t f = 0; f < plan.filters; ++f) {
        plan.orders[f] = saved->order[f];
        std::memcpy(plan.coef[f], saved->coef[f], sizeof plan.coef[f]);
      }
      plan.code_tables = p.code_tables;
      plan.trim_tables = p.trim_tables;
      return;
    }
    if (idx >= n_) {  // synthetic: the best recorded filter of every slot of its map
      const auto m = static_cast<std::uint8_t>(idx - n_);
      plan.filters = dst_filter_map(m, channels_, plan.map);
      for (std::uint32_t t = 0; t < plan.filters; ++t) {
        plan.orders[t] = st_.slot[m][t].order;
        st_.order[t] = plan.orders[t];
        std::memcpy(st_.coef[t], st_.slot[m][t].coef, sizeof st_.coef[t]);
      }
      st_.coef[0][0] |= 1;
      plan.code_tables = cand_[0].code_tables;
      plan.trim_tables = cand_[0].trim_tables;
    } else {
      const EncParams& p = cand_[idx];
      plan.filters = design(p, plan.map, plan.orders);
      plan.code_tables = p.code_tables;
      plan.trim_tables = p.trim_tables;
    }
    for (std::uint32_t f = 0; f < plan.filters; ++f) std::memcpy(plan.coef[f], st_.coef[f], sizeof plan.coef[f]);
  }

  // Runs a plan's filters over the frame into its buffer, unless its saved
  // evaluation holds the run already.
  void predict_plan(Plan& plan) {
    if (plan.predicted) return;
    for (std::uint32_t f = 0; f < plan.filters; ++f) {
      st_.order[f] = plan.orders[f];
      std::memcpy(st_.coef[f], plan.coef[f], sizeof st_.coef[f]);
    }
    const std::uint64_t t0 = dst_cycles();
    dst_predict_frame(st_, input_, channels_, plan.map, plan.orders, st_.predictions[plan.prediction]);
    dst_profile_add(kProfPredictionCycles, dst_cycles() - t0);
    plan.predicted = true;
  }

  DstEncoderState& st_;
  const std::uint8_t* input_;
  std::uint32_t channels_;
  const EncParams* cand_;
  std::int32_t n_;
  EncodeBudget budget_;
  double plain_bits_;
  bool selected_[kMaxCandidates] = {};
  bool hashed_[kMaxCandidates] = {};
  std::uint64_t hash_[kMaxCandidates] = {};
  double estimate_[kMaxCandidates + 3] = {};
};

}  // namespace

std::uint64_t dst_filter_set_hash(std::uint8_t filter_map, std::uint8_t code_tables, std::uint8_t trim_tables,
                                  std::uint32_t filters, const std::int32_t* orders,
                                  const std::int32_t (*coefficients)[kMaxOrder]) {
  std::uint64_t h = kFnvOffset;
  mix(h, filter_map);
  mix(h, code_tables);
  mix(h, trim_tables);
  h *= kFnvPrime;
  mix(h, filters);
  for (std::uint32_t f = 0; f < filters; ++f) {
    mix(h, static_cast<std::uint64_t>(static_cast<std::int64_t>(orders[f])));
    for (std::int32_t k = 0; k < orders[f]; ++k) mix(h, static_cast<std::uint32_t>(coefficients[f][k]));
  }
  return h;
}

void dst_preselect_survivors(const std::uint64_t* scores, std::int32_t count, std::int32_t keep, bool* selected) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t better = 0;
    for (std::int32_t j = 0; j < count; ++j) {
      if (scores[j] < scores[i] || (scores[j] == scores[i] && j < i)) ++better;
    }
    selected[i] = better < keep;
  }
}

DstStatus dst_search_frame(DstEncoderState& st, const std::uint8_t* input, std::uint32_t channels,
                           const EncParams* candidates, std::int32_t count, std::uint8_t* output,
                           std::uint32_t capacity, std::uint8_t* dst_coded, const EncodeBudget& budget) {
  Search search(st, input, channels, candidates, count, budget);
  return search.run(output, capacity, dst_coded);
}

}  // namespace dst

// The frame search's bookkeeping that a decode-back cannot see: the per-map
// header overhead, the slot records' ideal code lengths, the choice between the
// two frames written, the candidates evaluated, and the second design pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "enc_analysis.h"
#include "enc_design.h"
#include "enc_filter.h"
#include "enc_stages.h"
#include "enc_state.h"
#include "dst/encoder.h"
#include "dst/frame_coding.h"
#include "frame_writer.h"
#include "kit_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using enc_test::kit_input;

dst::EncParams cand(std::uint8_t kind, std::uint8_t map, std::uint8_t smooth = 1) {
  return dst::EncParams{0.003f, 128, kind, smooth, 1, 1, 1, map, 0, 0.0f};
}

dst::DstStatus search(const Bytes& input, std::uint32_t channels, const std::vector<dst::EncParams>& cands,
                      Bytes& out, std::uint8_t& coded) {
  out.assign(channels * 4704 + 1, 0);
  return dst::dst_encoder_search_frame(input.data(), channels, cands.data(), static_cast<std::int32_t>(cands.size()),
                                       out.data(), static_cast<std::uint32_t>(out.size()), &coded, 0, 0, 0);
}

// The header minus every filter's side bits leaves exactly the bits before
// Filter_Coef_Sets: DST_Coded, segmentation, mapping and the half-probability
// flags. Any mismatch between the side bits the estimate charges and the bits
// the header writes shows up here.
TEST(SearchEstimate, MapOverheadIsTheHeaderBeforeTheFilterSets) {
  struct Case {
    const char* name;
    std::uint32_t channels;
    std::uint8_t map;
    double overhead;
  };
  const Case cases[] = {
      {"stereo per channel", 2, 0, 9}, {"stereo single", 2, 1, 8},   {"6 ch per channel", 6, 0, 23},
      {"6 ch grouped", 6, 2, 21},      {"5 ch grouped", 5, 2, 17},    {"5 ch single", 5, 1, 11},
  };
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  for (const auto& c : cases) {
    const Bytes input = kit_input(c.channels, 2);
    Bytes out;
    std::uint8_t coded = 0;
    ASSERT_GT(search(input, c.channels, {cand(1, c.map), cand(5, c.map)}, out, coded), 0) << c.name;
    ASSERT_EQ(st->map_has_record[c.map], 1) << c.name;
    EXPECT_EQ(st->map_overhead[c.map], c.overhead) << c.name;
  }
}

// A slot record holds R + S of its filter: the filter's order (the samples sent
// at probability 1/2), the ideal code length -log2 of every other residual under
// the filter's own table, and the coefficient and table bits plus 14.
TEST(SearchEstimate, SlotRecordsHoldTheIdealCodeLengthOfTheirFilter) {
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  const Bytes input = kit_input(2, 4);
  Bytes out;
  std::uint8_t coded = 0;
  ASSERT_GT(search(input, 2, {cand(1, 0)}, out, coded), 0);
  ASSERT_EQ(st->map_has_record[0], 1);
  for (std::uint32_t t = 0; t < 2; ++t) {
    const dst::SearchSlotRecord rec = st->slot[0][t];
    ASSERT_GE(rec.order, 1);
    Bytes residual(37632), index(37632);
    ASSERT_GE(dst::dst_encoder_predict_channel(input.data() + t * 4704, rec.coef, rec.order, residual.data(),
                                               index.data()),
              0);
    std::uint64_t hist[64][2] = {};
    ASSERT_EQ(dst::dst_encoder_accumulate_histogram(residual.data(), index.data(),
                                                    static_cast<std::uint32_t>(rec.order), hist),
              0);
    std::uint8_t table[64];
    const std::int32_t len = dst::dst_encoder_make_table(hist, 1, table);
    ASSERT_GE(len, 1);
    double r = rec.order;
    for (int j = 0; j < 64; ++j) {
      const double q = table[std::min(j, len - 1)] / 256.0;
      r += static_cast<double>(hist[j][0]) * -std::log2(1.0 - q) + static_cast<double>(hist[j][1]) * -std::log2(q);
    }
    const std::int32_t coef_coded = dst::dst_table_coding_cost(rec.coef, rec.order, 0, nullptr, nullptr);
    const double coef_bits = coef_coded >= 0 ? coef_coded : 9.0 * rec.order;
    double table_bits = 0;
    if (len > 1) {
      std::int32_t values[64];
      for (int i = 0; i < len; ++i) values[i] = table[i];
      const std::int32_t coded_cost = dst::dst_table_coding_cost(values, len, 1, nullptr, nullptr);
      table_bits = 1.0 + (coded_cost >= 0 ? coded_cost : 7.0 * len);
    }
    const double want = r + coef_bits + table_bits + 14.0;
    EXPECT_NEAR(rec.bits, want, want * 1e-12) << "slot " << t;
  }
}

// Two single-map stereo candidates: no synthetic candidate exists, both are
// written, and the shorter frame is kept.
TEST(SearchPicks, TheShorterOfTheTwoFramesWrittenIsKept) {
  for (std::uint32_t frame = 0; frame < 4; ++frame) {
    const Bytes input = kit_input(2, frame);
    const dst::EncParams a = cand(1, 1), b = cand(6, 1, 0);
    Bytes fa, fb, both;
    std::uint8_t ca = 0, cb = 0, cboth = 0;
    const auto la = search(input, 2, {a}, fa, ca);
    const auto lb = search(input, 2, {b}, fb, cb);
    ASSERT_GT(la, 0);
    ASSERT_GT(lb, 0);
    ASSERT_NE(la, lb);  // premise: the two recipes give frames of different lengths
    const Bytes& shorter = la < lb ? fa : fb;
    for (const auto& list : {std::vector<dst::EncParams>{a, b}, std::vector<dst::EncParams>{b, a}}) {
      const auto l = search(input, 2, list, both, cboth);
      ASSERT_EQ(l, std::min(la, lb)) << "frame " << frame;
      EXPECT_EQ(std::memcmp(both.data(), shorter.data(), static_cast<std::size_t>(l)), 0) << "frame " << frame;
    }
  }
}

// A 6-channel frame at the max level designs all 26 multichannel entries (each
// counts once, duplicates included) and writes two frames.
TEST(SearchPicks, MaxMultichannelEvaluatesEveryEntryAndWritesTwo) {
  const Bytes input = kit_input(6, 1);
  const auto planes = enc_test::planes_of(input, 6);
  const auto list = dst::preset_candidates(dst::CompressionLevel::Max, 6);
  ASSERT_EQ(list.size(), 26u);
  std::uint64_t profile[8];
  dst::dst_encoder_read_profile(profile, 1);
  auto r = dst::encode_dst_frame_search(planes, list, dst::DecodeBackCheck::Skip, 0, dst::EncodeBudget{0, 0, 0});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  dst::dst_encoder_read_profile(profile, 1);
  EXPECT_EQ(dst::dst_encoder_last_evaluated_count(), 26u);
  EXPECT_EQ(profile[dst::kProfDesignCount], 28u);
}

// With threshold 63 every sample is masked, and the taper-1 masked estimate of
// all samples is the trapezoid (kind 1) estimate: the second pass designs
// exactly the filter that the summed kind 1 estimates give.
TEST(SecondPass, ThresholdSixtyThreeDesignsFromTheTrapezoidEstimate) {
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  const Bytes input = kit_input(2, 6);
  const dst::EncParams p = cand(5, 1);
  std::uint8_t map[2];
  const std::uint32_t filters = dst::dst_filter_map(1, 2, map);
  std::int32_t orders[2];
  dst::dst_reset_acf_cache(*st);
  st->acf_needed[dst::dst_cache_row(5)] = 1;
  dst::dst_design_filter_set(*st, input.data(), 2, p, map, filters, orders, 0);
  const std::int32_t got = dst::dst_refine_filter(*st, input.data(), 2, p, map, 0, orders[0], 128, 63);
  ASSERT_GE(got, 1);

  double sum[129] = {}, one[129];
  for (std::uint32_t c = 0; c < 2; ++c) {
    dst::dst_autocorrelation(input.data() + c * 4704, 128, 1, one);
    for (int k = 0; k < 129; ++k) sum[k] += one[k];
  }
  std::int32_t want[128];
  ASSERT_EQ(dst::dst_design_filter(sum, 128, p, want), got);
  for (std::int32_t j = 0; j < got; ++j) EXPECT_EQ(st->coef[0][j], want[j]) << j;
}

}  // namespace

// The frame search and the encoder's entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dst/decoder.h"
#include "enc_design.h"
#include "enc_search.h"
#include "enc_stages.h"
#include "enc_state.h"
#include "dst/encoder.h"
#include "dst/frame_coding.h"
#include "frame_writer.h"
#include "kit_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using enc_test::kit_input;

// Fills the record by position: error floor 0.003, order 128, the kind, four switches all set to
// 1, the map, a 0 and the boost. Kind, map and boost are what the candidates of these tests differ
// in.
dst::EncParams base(std::uint8_t kind = 1, std::uint8_t map = 1, float boost = 0.0f) {
  return dst::EncParams{0.003f, 128, kind, 1, 1, 1, 1, map, 0, boost};
}

// Reading with 1 also zeroes the counters, so each call returns the designs made since the last
// reset. Call it once and drop the result before the work to be measured, or counts left by
// earlier coding are included.
std::uint64_t design_count_since_reset() {
  std::uint64_t p[8];
  dst::dst_encoder_read_profile(p, 1);
  return p[dst::kProfDesignCount];
}

// Decodes a frame of either form and compares it with the channel-major input.
void expect_decodes_back(const Bytes& frame, const Bytes& input, std::uint32_t channels) {
  // The decoder tells the coded and the plain form apart by the frame's first byte, so one call
  // serves both. 4704 is the byte count of one channel, and the planes come back separated even
  // though the plain form interleaves them.
  const auto planes = dst::decode_dst_frame(frame, static_cast<std::uint8_t>(channels), 4704);
  ASSERT_TRUE(planes.has_value());
  for (std::uint32_t c = 0; c < channels; ++c) {
    ASSERT_TRUE(std::equal(planes->planes[c].begin(), planes->planes[c].end(), input.begin() + c * 4704)) << c;
  }
}

// Lower scores are better. Of 5, 3, 5, 1 with three places, 1 and 3 are taken outright and the two
// fives compete for the last place, which goes to index 0 because it comes before index 2.
TEST(Preselection, KeepsTheBestWithTiesToTheEarlierCandidate) {
  const std::uint64_t scores[] = {5, 3, 5, 1};
  bool selected[4];
  dst::dst_preselect_survivors(scores, 4, 3, selected);
  EXPECT_TRUE(selected[0]);
  EXPECT_TRUE(selected[1]);
  EXPECT_FALSE(selected[2]);
  EXPECT_TRUE(selected[3]);
}

// A pre-selection over 4096 bits that keeps one survivor leaves a single candidate to evaluate,
// whichever of the three it is. The expected total of two designs also means that pre-selection
// itself adds nothing to the design counter. The capacity of 9409 is the plain stereo size, 2 *
// 4704 + 1.
TEST(Search, PreselectionOfOneSingleMapCandidateWritesOneFrame) {
  const Bytes input = kit_input(2, 0);
  const dst::EncParams cands[] = {base(1, 1), base(5, 1), base(6, 1, 1e-5f)};
  Bytes out(9409);
  std::uint8_t coded = 9;
  design_count_since_reset();
  const auto len = dst::dst_encoder_search_frame(input.data(), 2, cands, 3, out.data(), 9409, &coded, 4096, 1, 0);
  ASSERT_GT(len, 0);
  EXPECT_EQ(dst::dst_encoder_last_evaluated_count(), 1u);
  EXPECT_EQ(design_count_since_reset(), 2u);  // one evaluation, one frame written
  out.resize(static_cast<std::size_t>(len));
  expect_decodes_back(out, input, 2);
}

TEST(Search, CandidatesDifferingOnlyInALagZeroBoostThatChangesNothingCountOnce) {
  const Bytes input = kit_input(2, 3);
  dst::DstEncoderState* st = dst::dst_encoder_state();
  ASSERT_NE(st, nullptr);
  // Premise: the tiny boost designs exactly the same filter.
  std::uint64_t hashes[2];
  // Candidates count as duplicates when their designed filters are equal, not when their
  // parameters merely look close, so equality is established first by designing both and hashing
  // filter count, orders and coefficients.
  const dst::EncParams pair[] = {base(1, 1), base(1, 1, 1e-12f)};
  for (int i = 0; i < 2; ++i) {
    std::uint8_t map[2];
    std::int32_t orders[2];
    const std::uint32_t f = dst::dst_filter_map(1, 2, map);
    // Emptied before each pass, so that the second design cannot reuse what the first one left in
    // the cache.
    dst::dst_reset_acf_cache(*st);
    st->acf_needed[0] = 1;
    dst::dst_design_filter_set(*st, input.data(), 2, pair[i], map, f, orders, 0);
    hashes[i] = dst::dst_filter_set_hash(1, 1, 1, f, orders, st->coef);
  }
  ASSERT_EQ(hashes[0], hashes[1]);

  const dst::EncParams cands[] = {base(1, 1), base(1, 1, 1e-12f), base(5, 1)};
  Bytes out(9409);
  std::uint8_t coded = 0;
  // The count of 2 hides the third candidate. Only one distinct design is left, so the second
  // saved slot stays at -1. With all three in the next search, candidate 2 takes that slot and the
  // duplicate, index 1, appears in neither.
  ASSERT_GT(dst::dst_encoder_search_frame(input.data(), 2, cands, 2, out.data(), 9409, &coded, 0, 0, 0), 0);
  EXPECT_EQ(st->saved[0].candidate, 0);
  EXPECT_EQ(st->saved[1].candidate, -1);  // the duplicate never got an estimate
  ASSERT_GT(dst::dst_encoder_search_frame(input.data(), 2, cands, 3, out.data(), 9409, &coded, 0, 0, 0), 0);
  const int a = st->saved[0].candidate, b = st->saved[1].candidate;
  EXPECT_TRUE((a == 0 && b == 2) || (a == 2 && b == 0)) << a << " " << b;
}

// With one candidate and all budgets at zero there is nothing to choose, so the search must give
// the same length, flag and bytes as the direct encoder. Six channels make the plain size 6 * 4704
// + 1 = 28225.
TEST(Search, SingleCandidateSearchEqualsTheSingleRecordEncoder) {
  const Bytes input = kit_input(6, 1);
  const dst::EncParams p = base(1, 2);
  Bytes a(28225), b(28225);
  std::uint8_t ca = 0, cb = 0;
  const auto la = dst::dst_encoder_encode_frame(input.data(), 6, &p, a.data(), 28225, &ca);
  const auto lb = dst::dst_encoder_search_frame(input.data(), 6, &p, 1, b.data(), 28225, &cb, 0, 0, 0);
  ASSERT_GT(la, 0);
  ASSERT_EQ(la, lb);
  EXPECT_EQ(ca, cb);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), static_cast<std::size_t>(la)), 0);
}

// Two channels form one group under map 2, which makes it the same assignment as map 1, with one
// filter shared by both. The stereo preset lists accordingly hold no candidate with map 2.
TEST(Search, GroupedMapWithTwoChannelsGivesTheSingleMapFrame) {
  const Bytes input = kit_input(2, 2);
  const dst::EncParams single = base(1, 1), grouped = base(1, 2);
  Bytes a(9409), b(9409);
  std::uint8_t ca = 0, cb = 0;
  const auto la = dst::dst_encoder_encode_frame(input.data(), 2, &single, a.data(), 9409, &ca);
  const auto lb = dst::dst_encoder_encode_frame(input.data(), 2, &grouped, b.data(), 9409, &cb);
  ASSERT_GT(la, 0);
  ASSERT_EQ(la, lb);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), static_cast<std::size_t>(la)), 0);
}

// Material from easy to incompressible, every preset list, the budgets: every
// frame is at most the plain size, carries the flag of its form and decodes back.
TEST(Search, FramesNeverExceedThePlainFormAndAlwaysDecodeBack) {
  struct Material {
    const char* name;
    std::uint32_t channels;
    Bytes input;
  };
  const Material materials[] = {
      {"music 2", 2, kit_input(2, 5)},
      {"music 6", 6, kit_input(6, 2)},
      {"music 5", 5, kit_input(5, 1)},
      {"noise 2", 2, enc_test::noise_input(2, 1)},
      {"ones 2", 2, enc_test::filled_input(2, 0xFF)},
      {"silence 6", 6, enc_test::filled_input(6, 0x69)},
      {"sine 2", 2, kit_input(2, 0, velnomar::testkit::SignalKind::Sine)},
  };
  // The fields are pre-selection bits, candidates kept and refine threshold. The rows are no
  // budget, pre-selection alone, refinement alone, and both together with bits and threshold at
  // the largest values the search accepts, 37632 and 63.
  const dst::EncodeBudget budgets[] = {{0, 0, 0}, {8192, 2, 0}, {0, 0, 40}, {37632, 1, 63}};
  for (const auto& m : materials) {
    const std::uint32_t plain = m.channels * 4704 + 1;
    for (std::uint8_t level = 0; level < 4; ++level) {
      const auto cands = dst::preset_candidates(static_cast<dst::CompressionLevel>(level), static_cast<std::uint8_t>(m.channels));
      for (const auto& budget : budgets) {
        const bool budgeted = budget.preselect_bits + budget.refine_threshold != 0;
        // Budgets are tried on stereo at level 0, whose list is the longest of the stereo levels
        // (12, 6, 3 and 1 candidates). The remaining combinations run with the zero budget alone.
        if (budgeted && (level != 0 || m.channels != 2)) continue;
        Bytes out(plain);
        // 9 is neither flag value, so a search that leaves the flag unset cannot pass the
        // comparison with the frame's top bit.
        std::uint8_t coded = 9;
        const auto len = dst::dst_encoder_search_frame(m.input.data(), m.channels, cands.data(),
                                                       static_cast<std::int32_t>(cands.size()), out.data(), plain,
                                                       &coded, budget.preselect_bits, budget.preselect_keep,
                                                       budget.refine_threshold);
        ASSERT_GT(len, 0) << m.name;
        ASSERT_LE(static_cast<std::uint32_t>(len), plain) << m.name;
        out.resize(static_cast<std::size_t>(len));
        EXPECT_EQ(coded, out[0] >> 7) << m.name;
        if (coded == 0) {
          EXPECT_EQ(static_cast<std::uint32_t>(len), plain) << m.name;
        }
        SCOPED_TRACE(m.name);
        expect_decodes_back(out, m.input, m.channels);
      }
    }
  }
}

// Lists of only per-channel and grouped candidates, whose best filters per
// slot combine into synthetic candidates: a synthetic pick is predicted into a
// buffer of its own while the other pick's saved prediction is written beside
// it, and the frame kept decodes back.
TEST(Search, SyntheticPicksDecodeBack) {
  std::vector<dst::EncParams> cands;
  for (const std::uint8_t map : {std::uint8_t{0}, std::uint8_t{2}}) {
    for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{5}, std::uint8_t{6}}) {
      for (float boost : {0.0f, 1e-5f}) cands.push_back(base(kind, map, boost));
    }
  }
  for (std::uint32_t channels : {5u, 6u}) {
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
      const Bytes input = kit_input(channels, frame);
      const std::uint32_t plain = channels * 4704 + 1;
      Bytes out(plain);
      std::uint8_t coded = 9;
      const auto len = dst::dst_encoder_search_frame(input.data(), channels, cands.data(),
                                                     static_cast<std::int32_t>(cands.size()), out.data(), plain,
                                                     &coded, 0, 0, 0);
      ASSERT_GT(len, 0) << channels << " " << frame;
      // Strictly below the plain size, because a plain frame carries no predicted residuals and
      // would decode back even if a prediction buffer had been spoiled.
      ASSERT_LT(static_cast<std::uint32_t>(len), plain) << channels << " " << frame;
      out.resize(static_cast<std::size_t>(len));
      EXPECT_EQ(coded, 1) << channels << " " << frame;
      SCOPED_TRACE(channels);
      expect_decodes_back(out, input, channels);
    }
  }
}

// A grouped candidate's single-channel groups and a per-channel candidate of
// the same design give those channels the same filters, so the later candidate
// takes the earlier one's runs over them; its frame is still the one the
// single-record encoder writes. The input's pairs fit one shared filter badly
// (a sine beside music, noise beside music), so the per-channel frame wins.
TEST(Search, ChannelRunsTakenFromAnEarlierCandidateGiveTheSameFrame) {
  Bytes input = kit_input(6, 1);
  const Bytes sine = kit_input(6, 1, velnomar::testkit::SignalKind::Sine);
  const Bytes noise = enc_test::noise_input(6, 5);
  // Channel 1 becomes the sine, bytes 4704 to 9407, and the next line puts noise into channel 4,
  // from byte 18816. Channels 2 and 3 keep their music; they are the single-channel groups whose
  // runs are shared.
  std::copy_n(sine.begin() + 4704, 4704, input.begin() + 4704);
  std::copy_n(noise.begin() + 4 * 4704, 4704, input.begin() + 4 * 4704);
  for (const float boost : {0.0f, 3e-6f}) {
    const dst::EncParams cands[] = {base(1, 2, boost), base(1, 0, boost)};
    Bytes grouped(28225), per_channel(28225), got(28225);
    std::uint8_t coded = 0;
    // The search first, so that no buffer of the working state holds the
    // per-channel candidate's prediction before it.
    const auto len = dst::dst_encoder_search_frame(input.data(), 6, cands, 2, got.data(), 28225, &coded, 0, 0, 0);
    const auto lg = dst::dst_encoder_encode_frame(input.data(), 6, &cands[0], grouped.data(), 28225, &coded);
    const auto lp = dst::dst_encoder_encode_frame(input.data(), 6, &cands[1], per_channel.data(), 28225, &coded);
    // Confirms the premise that the per-channel frame is the shorter one. Were the grouped frame
    // to win, the search result would say nothing about the runs taken over.
    ASSERT_GT(lg, lp) << boost;
    ASSERT_EQ(len, lp) << boost;
    EXPECT_EQ(std::memcmp(got.data(), per_channel.data(), static_cast<std::size_t>(lp)), 0) << boost;

    // The per-channel candidate's saved evaluation, whose channels 2 and 3 came
    // from the grouped candidate's runs, holds what its filters predict afresh.
    dst::DstEncoderState& st = *dst::dst_encoder_state();
    const dst::SavedEvaluation* saved = nullptr;
    for (const auto& e : st.saved) {
      if (e.candidate == 1) saved = &e;
    }
    ASSERT_NE(saved, nullptr) << boost;
    const dst::Prediction& kept = st.predictions[saved->prediction];
    std::uint8_t map[6];
    ASSERT_EQ(dst::dst_filter_map(0, 6, map), 6u);
    // The predictor takes the coefficients from the working state and the orders as an argument,
    // so the saved filters are put back there before the fresh run.
    for (std::uint32_t f = 0; f < 6; ++f) std::memcpy(st.coef[f], saved->coef[f], sizeof st.coef[f]);
    // Picks a buffer other than the saved one: 1 if the saved evaluation uses buffer 0, otherwise
    // 0. Predicting into the same buffer would compare it with itself, as kept is a reference and
    // not a copy.
    const std::uint8_t fresh_buffer = saved->prediction == 0 ? 1 : 0;
    dst::Prediction& fresh = st.predictions[fresh_buffer];
    dst::dst_predict_frame(st, input.data(), 6, map, saved->order, fresh);
    EXPECT_EQ(kept.ones, fresh.ones) << boost;
    for (std::uint32_t c = 0; c < 6; ++c) {
      EXPECT_EQ(std::memcmp(kept.residual[c], fresh.residual[c], sizeof kept.residual[c]), 0) << boost << " " << c;
      EXPECT_EQ(std::memcmp(kept.index[c], fresh.index[c], sizeof kept.index[c]), 0) << boost << " " << c;
      EXPECT_EQ(std::memcmp(kept.histogram[c], fresh.histogram[c], sizeof kept.histogram[c]), 0) << boost << " " << c;
    }
  }
}

// The second design pass runs filters through the search's own prediction
// buffer, which a pick that has no saved evaluation is predicted into: the
// design of the other pick must come first. A periodic frame with
// pre-selection and the second pass has two such picks.
TEST(Search, SecondDesignPassOfOnePickLeavesTheOtherPicksPrediction) {
  const Bytes input = enc_test::filled_input(5, 0x36);
  const auto cands = dst::preset_candidates(dst::CompressionLevel::Fast, 5);
  const std::uint32_t plain = 5 * 4704 + 1;
  Bytes out(plain);
  std::uint8_t coded = 9;
  // The budget is 7938 bits, two survivors and a refine threshold of 5. If designing one pick
  // overwrote the other's prediction, the frame could carry residuals that do not belong to its
  // filters, and the decoded planes would differ from the input.
  const auto len = dst::dst_encoder_search_frame(input.data(), 5, cands.data(), static_cast<std::int32_t>(cands.size()),
                                                 out.data(), plain, &coded, 7938, 2, 5);
  ASSERT_GT(len, 0);
  out.resize(static_cast<std::size_t>(len));
  expect_decodes_back(out, input, 5);
}

// The plain form is the upper bound on output, so noise that no Max candidate can shrink must
// yield exactly 9409 bytes with flag 0. Byte i of channel c then lies at 1 + 2 * i + c.
TEST(Search, IncompressibleFrameFallsBackToThePlainForm) {
  const Bytes input = enc_test::noise_input(2, 77);
  const auto cands = dst::preset_candidates(dst::CompressionLevel::Max, 2);
  Bytes out(9409);
  std::uint8_t coded = 9;
  ASSERT_EQ(dst::dst_encoder_search_frame(input.data(), 2, cands.data(), static_cast<std::int32_t>(cands.size()),
                                          out.data(), 9409, &coded, 0, 0, 0),
            9409);
  EXPECT_EQ(coded, 0);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], input[0]);     // channel 0 at odd offsets
  EXPECT_EQ(out[2], input[4704]);  // channel 1 at even offsets
}

// Argument checks of the two coding entry points, in their order: each case
// breaks several things and must report the first in order.
TEST(EntryPoints, CodingEntriesCheckInOrder) {
  const Bytes input = kit_input(2, 0);
  Bytes out(28225);
  std::uint8_t coded = 7;
  const dst::EncParams good = base();
  dst::EncParams bad = base();
  bad.max_order = 0;

  struct EncodeCase {
    const char* name;
    const std::uint8_t* in;
    std::uint32_t channels;
    const dst::EncParams* params;
    std::uint8_t* out;
    std::uint32_t capacity;
    std::uint8_t* flag;
    dst::DstStatus want;
  };
  // The statuses are -1 for the channel count, -2 for missing pointers and refused parameters, and
  // -3 for capacity. The third row breaks channels, parameters and capacity at once and must give
  // -1; with the channels mended, the fourth reports the parameters.
  const EncodeCase encode_cases[] = {
      {"missing input before channels", nullptr, 3, &good, out.data(), 9409, &coded, -2},
      {"missing flag before channels", input.data(), 3, &bad, out.data(), 0, nullptr, -2},
      {"channels before params", input.data(), 3, &bad, out.data(), 0, &coded, -1},
      {"params before capacity", input.data(), 2, &bad, out.data(), 0, &coded, -2},
      {"capacity one short", input.data(), 2, &good, out.data(), 9408, &coded, -3},
  };
  for (const auto& c : encode_cases) {
    EXPECT_EQ(dst::dst_encoder_encode_frame(c.in, c.channels, c.params, c.out, c.capacity, c.flag), c.want) << c.name;
  }
  EXPECT_EQ(coded, 7);  // untouched by every refusal

  dst::EncParams kind2 = base(2);
  dst::EncParams untrimmed = base();
  untrimmed.trim_tables = 0;
  const dst::EncParams pair_kind2[] = {good, kind2};
  const dst::EncParams pair_trim[] = {good, untrimmed};
  const dst::EncParams pair_good[] = {good, base(5)};
  struct SearchCase {
    const char* name;
    const std::uint8_t* in;
    std::uint32_t channels;
    const dst::EncParams* cands;
    std::int32_t count;
    std::uint32_t capacity;
    std::uint32_t bits;
    std::int32_t keep;
    std::uint32_t refine;
    dst::DstStatus want;
  };
  // Limits are probed from both sides: 37633 bits, a keep of -1 and a threshold of 64 are refused,
  // while the channels row passes 37632, 0 and 63 and so gets as far as the channel count. The
  // count of 65 comes with a list of two records, so it has to be refused before the records are
  // read.
  const SearchCase search_cases[] = {
      {"missing input", nullptr, 3, pair_good, 0, 0, 40000, -1, 64, -2},
      {"budget bits before channels", input.data(), 3, pair_good, 2, 9409, 37633, 0, 0, -2},
      {"negative keep before channels", input.data(), 3, pair_good, 2, 9409, 0, -1, 0, -2},
      {"refine before channels", input.data(), 3, pair_good, 2, 9409, 0, 0, 64, -2},
      {"channels before count", input.data(), 4, pair_good, 0, 0, 37632, 0, 63, -1},
      {"count zero before capacity", input.data(), 2, pair_good, 0, 0, 0, 0, 0, -2},
      {"count 65", input.data(), 2, pair_good, 65, 9409, 0, 0, 0, -2},
      {"capacity before candidates", input.data(), 2, pair_kind2, 2, 9408, 0, 0, 0, -3},
      {"kind 2 refused by the search", input.data(), 2, pair_kind2, 2, 9409, 0, 0, 0, -2},
      {"differing trim flag", input.data(), 2, pair_trim, 2, 9409, 0, 0, 0, -2},
  };
  for (const auto& c : search_cases) {
    EXPECT_EQ(dst::dst_encoder_search_frame(c.in, c.channels, c.cands, c.count, out.data(), c.capacity, &coded, c.bits,
                                            c.keep, c.refine),
              c.want)
        << c.name;
  }
  EXPECT_EQ(coded, 7);
}

// The boost must lie from +0 to 0.001, the floor must be positive and the order from 1 to 128.
// Ordinary comparison cannot tell -0.0f from 0.0f, yet it is refused: read as an unsigned number
// its pattern is 0x80000000, above the 0x3A83126F of 0.001f, and NaN patterns lie above that bound
// too.
TEST(EntryPoints, ParameterBoundsAreTestedOnTheBits) {
  const Bytes input = kit_input(2, 0);
  Bytes out(9409);
  std::uint8_t coded = 0;
  struct Case {
    float boost;
    float floor;
    std::uint8_t order;
    bool ok;
  };
  const float above = std::nextafter(0.001f, 1.0f);
  const Case cases[] = {
      {0.001f, 0.003f, 128, true},   {above, 0.003f, 128, false}, {-0.0f, 0.003f, 128, false},
      {INFINITY, 0.003f, 128, false}, {NAN, 0.003f, 128, false},   {0.0f, 0.0f, 128, false},
      {0.0f, -0.003f, 128, false},    {0.0f, NAN, 128, false},     {0.0f, 0.003f, 129, false},
      {0.0f, 0.003f, 0, false},       {0.0f, 5.0f, 1, true},
  };
  for (const auto& c : cases) {
    dst::EncParams p = base();
    p.lag0_boost = c.boost;
    p.error_floor = c.floor;
    p.max_order = c.order;
    const auto s = dst::dst_encoder_encode_frame(input.data(), 2, &p, out.data(), 9409, &coded);
    if (c.ok) {
      EXPECT_GT(s, 0) << c.boost << " " << c.floor << " " << int(c.order);
    } else {
      EXPECT_EQ(s, -2) << c.boost << " " << c.floor << " " << int(c.order);
    }
  }
}

TEST(EntryPoints, StageEntriesRefuseBadArguments) {
  const Bytes samples = kit_input(2, 0);
  std::int32_t coef[128] = {100, -50, 25};
  Bytes residual(37632), index(37632);
  EXPECT_EQ(dst::dst_encoder_count_errors(nullptr, coef, 3, 10), -1);
  EXPECT_EQ(dst::dst_encoder_count_errors(samples.data(), coef, 0, 10), -1);
  EXPECT_EQ(dst::dst_encoder_count_errors(samples.data(), coef, 3, 37633), -1);
  // Coefficients run from -256 to 255, the nine-bit signed range, so 256 is the first value
  // refused at the upper end.
  coef[1] = 256;
  EXPECT_EQ(dst::dst_encoder_count_errors(samples.data(), coef, 3, 10), -1);
  EXPECT_EQ(dst::dst_encoder_predict_channel(samples.data(), coef, 3, residual.data(), index.data()), -1);
  coef[1] = -256;  // the stage entries accept the bitstream's full range
  EXPECT_EQ(dst::dst_encoder_count_errors(samples.data(), coef, 3, 0), 0);
  const auto ones = dst::dst_encoder_predict_channel(samples.data(), coef, 3, residual.data(), index.data());
  ASSERT_GE(ones, 0);
  EXPECT_EQ(dst::dst_encoder_count_errors(samples.data(), coef, 3, 37632), ones);

  std::uint8_t table[64];
  EXPECT_EQ(dst::dst_encoder_table_from_residuals(residual.data(), index.data(), 0, 1, table), 0);
  EXPECT_EQ(dst::dst_encoder_table_from_residuals(residual.data(), index.data(), 129, 1, table), 0);
  EXPECT_GE(dst::dst_encoder_table_from_residuals(residual.data(), index.data(), 3, 1, table), 1);

  std::uint64_t hist[64][2] = {};
  // A return of 1 is a refusal, here for a missing index and then for a start at the end of the
  // channel's 37632 bits. Missing residuals are no refusal: that call returns 0 and leaves the
  // first cell pair at zero.
  EXPECT_EQ(dst::dst_encoder_accumulate_histogram(residual.data(), nullptr, 0, hist), 1);
  EXPECT_EQ(dst::dst_encoder_accumulate_histogram(residual.data(), index.data(), 37632, hist), 1);
  EXPECT_EQ(dst::dst_encoder_accumulate_histogram(nullptr, index.data(), 0, hist), 0);
  EXPECT_EQ(hist[0][0] + hist[0][1], 0u);
  // Starting at 37631 leaves only the last position, so the whole histogram sums to exactly 1.
  EXPECT_EQ(dst::dst_encoder_accumulate_histogram(residual.data(), index.data(), 37631, hist), 0);
  std::uint64_t total = 0;
  for (auto& h : hist) total += h[0] + h[1];
  EXPECT_EQ(total, 1u);
  // 2^53 + 1 is the first whole number a double cannot represent, and a count of that size gives
  // no table. Setting the same cell to 1 afterwards shows that the count alone caused the refusal.
  hist[5][1] = (std::uint64_t{1} << 53) + 1;
  EXPECT_EQ(dst::dst_encoder_make_table(hist, 1, table), 0);
  hist[5][1] = 1;
  EXPECT_GE(dst::dst_encoder_make_table(hist, 1, table), 1);

  std::uint64_t words[65];
  // Filling with ones makes a clear visible: the refused size of 64 must leave the first word as
  // it was, and the accepted 65 must reach the last word.
  std::fill(std::begin(words), std::end(words), 1);
  EXPECT_EQ(dst::dst_encoder_clear_block(words, 64), -1);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(dst::dst_encoder_clear_block(words, 65), 65);
  EXPECT_EQ(words[64], 0u);

  dst::BitWriter w{nullptr, 64, 0, 0};
  const std::int32_t values[] = {10, 20, 30, 40};
  EXPECT_EQ(dst::dst_encoder_write_coded_table(&w, values, 4, 0, 0, 1), -1);
  EXPECT_EQ(dst::dst_encoder_write_coded_table(nullptr, values, 4, 0, 0, 1), -1);
}

// The list is newest first. After 1, 2, 3 it reads 3, 2, 1; touching 1 returns 1 for a hit and
// gives 1, 3, 2; touching 9 returns 0 and gives 9, 1, 3, with 2 dropped. A count above the
// capacity of 3 is refused.
TEST(EntryPoints, RecentlyUsedKeys) {
  std::uint64_t keys[3] = {};
  std::int32_t count = 0;
  EXPECT_EQ(dst::dst_encoder_mru_touch(keys, &count, 0, 1), -1);
  EXPECT_EQ(dst::dst_encoder_mru_touch(nullptr, &count, 3, 1), -1);
  for (std::uint64_t k : {1u, 2u, 3u}) EXPECT_EQ(dst::dst_encoder_mru_touch(keys, &count, 3, k), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(dst::dst_encoder_mru_touch(keys, &count, 3, 1), 1);  // moved to the front
  EXPECT_EQ(keys[0], 1u);
  EXPECT_EQ(keys[1], 3u);
  EXPECT_EQ(keys[2], 2u);
  EXPECT_EQ(dst::dst_encoder_mru_touch(keys, &count, 3, 9), 0);  // the last key drops out
  EXPECT_EQ(count, 3);
  EXPECT_EQ(keys[0], 9u);
  EXPECT_EQ(keys[2], 3u);
  count = 4;
  EXPECT_EQ(dst::dst_encoder_mru_touch(keys, &count, 3, 5), -1);
}

TEST(EntryPoints, ProfileCountersResetOnRead) {
  const Bytes input = kit_input(2, 0);
  Bytes out(9409);
  std::uint8_t coded = 0;
  const dst::EncParams p = base();
  std::uint64_t first[8], second[8];
  // This read only empties the counters, so that the next one holds the encode alone: one
  // candidate, designed once. That second read resets again, which is why the third finds zeros.
  dst::dst_encoder_read_profile(first, 1);
  ASSERT_GT(dst::dst_encoder_encode_frame(input.data(), 2, &p, out.data(), 9409, &coded), 0);
  dst::dst_encoder_read_profile(first, 1);
  EXPECT_EQ(first[dst::kProfDesignCount], 1u);
  EXPECT_GT(first[dst::kProfAutocorrelationCycles], 0u);
  dst::dst_encoder_read_profile(second, 0);
  for (std::uint64_t v : second) EXPECT_EQ(v, 0u);
  dst::dst_encoder_clear_profile_record(first);
  for (std::uint64_t v : first) EXPECT_EQ(v, 0u);
  dst::dst_encoder_read_profile(nullptr, 1);
}

}  // namespace

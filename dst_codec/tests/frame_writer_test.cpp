// The frame writer's parts: prediction against a direct sum, probability
// tables, the Rice-coded form, the header, the plain-form fallback and trimming;
// its bytes against their assembly from those documented parts, and its
// fallback when the code outgrows the plain form.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dst/decoder.h"
#include "dst/encoder.h"
#include "enc_state.h"
#include "frame_writer.h"
#include "kit_frames.h"
#include "velnomar/testkit/dst_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Hist = std::uint64_t[64][2];

std::vector<int> bit_range(const Bytes& buf, std::uint32_t from, std::uint32_t to) {
  std::vector<int> v;
  for (std::uint32_t i = from; i < to; ++i) v.push_back((buf[i / 8] >> (7 - i % 8)) & 1);
  return v;
}

TEST(FrameWriter, PredictionMatchesDirectSum) {
  std::mt19937 rng(11);
  Bytes samples(4704);
  for (auto& b : samples) b = static_cast<std::uint8_t>(rng());
  for (int order : {1, 7, 8, 9, 64, 127, 128}) {
    std::int32_t coef[128] = {};
    for (int k = 0; k < order; ++k) coef[k] = static_cast<std::int32_t>(rng() % 512) - 256;
    dst::FilterLookup lookup;
    dst::dst_build_filter_lookup(coef, order, lookup);
    Bytes residual(37632), index(37632);
    Hist hist = {};
    const std::uint32_t ones = dst::dst_predict_channel(samples.data(), lookup, residual.data(), index.data(), hist);
    // Direct form: P = sum c[k] (2 x[n-1-k] - 1), x before sample 0 alternating 1, 0 (odd k set).
    std::uint32_t want_ones = 0;
    std::uint64_t count = 0;
    for (int n = 0; n < 37632; ++n) {
      std::int32_t p = 0;
      for (int k = 0; k < order; ++k) {
        const int at = n - 1 - k;
        const int x = at >= 0 ? (samples[static_cast<std::size_t>(at / 8)] >> (7 - at % 8)) & 1 : (k - n) & 1;
        p += coef[k] * (2 * x - 1);
      }
      const int s = (samples[static_cast<std::size_t>(n / 8)] >> (7 - n % 8)) & 1;
      const int r = s ^ (p >= 0 ? 1 : 0);
      const int i = std::min((p < 0 ? -p : p) / 8, 63);
      ASSERT_EQ(residual[static_cast<std::size_t>(n)], r) << order << " " << n;
      ASSERT_EQ(index[static_cast<std::size_t>(n)], i) << order << " " << n;
      want_ones += static_cast<std::uint32_t>(r);
    }
    EXPECT_EQ(ones, want_ones);
    for (auto& row : hist) count += row[0] + row[1];
    EXPECT_EQ(count, 37632u);
    for (std::uint32_t n : {1000u, 1003u, 5u, 37631u}) {
      EXPECT_EQ(dst::dst_count_prediction_errors(samples.data(), lookup, n),
                std::uint32_t(std::count(residual.begin(), residual.begin() + n, 1)))
          << n;
    }
    EXPECT_EQ(dst::dst_count_prediction_errors(samples.data(), lookup, 0), 0u);
    EXPECT_EQ(dst::dst_count_prediction_errors(samples.data(), lookup, 1u << 30), ones);
  }
}

TEST(FrameWriter, ProbabilityTables) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::pair<std::uint64_t, std::uint64_t>>> counts;  // index -> (zeros, ones)
    std::uint8_t trim;
    int want_len;
    std::vector<int> want_head;  // leading entries
  } cases[] = {
      {"3 zeros 1 one", {{0, {3, 1}}}, 1, 1 + 1, {64}},
      {"1000 zeros 1 one raised to 1", {{0, {1000, 1}}}, 1, 2, {1, 128}},
      {"5 ones lowered to 128", {{0, {0, 5}}}, 1, 1, {128}},
      {"no samples: 64 entries of 128", {}, 0, 64, {128, 128, 128}},
      {"no samples trimmed", {}, 1, 1, {128}},
      {"all at index 63", {{63, {90, 10}}}, 1, 2, {26, 26}},
      {"all at index 63 at 128", {{63, {5, 5}}}, 1, 1, {128}},
      {"index 5 alone", {{5, {300, 100}}}, 1, 7, {64, 64, 64, 64, 64, 64, 128}},
      {"gaps copy the next defined entry above", {{2, {1, 1}}, {6, {3, 1}}}, 1, 8, {128, 128, 128, 64, 64, 64, 64, 128}},
  };
  for (const auto& c : cases) {
    Hist hist = {};
    for (const auto& [i, zo] : c.counts) {
      hist[i][0] = zo.first;
      hist[i][1] = zo.second;
    }
    std::uint8_t table[64];
    EXPECT_EQ(dst::dst_make_probability_table(hist, c.trim, table), c.want_len) << c.name;
    for (std::size_t i = 0; i < c.want_head.size(); ++i) EXPECT_EQ(table[i], c.want_head[i]) << c.name << " " << i;
  }
}

TEST(FrameWriter, RiceCodedForm) {
  // Kind 1, method 0: the residual of {10, 5} is -5; with Rice parameter 1 it is
  // written 0, 0, 1, 1, 1 after method (2 bits), 10 - 1 (7 bits) and the parameter (3 bits).
  {
    Bytes buf(8, 0);
    dst::BitWriter w{buf.data(), 64, 0, 0};
    const std::int32_t v[2] = {10, 5};
    dst::dst_write_coded_table(&w, v, 2, 1, 0, 1);
    ASSERT_EQ(w.position, 2u + 7 + 3 + 5);
    EXPECT_EQ(bit_range(buf, 12, 17), (std::vector<int>{0, 0, 1, 1, 1}));
  }
  // Kind 0, method 2 on 10, 20, 30, 40: Q = -9*30 - 5*20 + 6*10 = -310,
  // floor((Q + 4) / 8) = -39, residual 40 - 39 = 1: with parameter 0 the bits 0, 1, 0.
  {
    Bytes buf(8, 0);
    dst::BitWriter w{buf.data(), 64, 0, 0};
    const std::int32_t v[4] = {10, 20, 30, 40};
    dst::dst_write_coded_table(&w, v, 4, 0, 2, 0);
    ASSERT_EQ(w.position, 2u + 27 + 3 + 3);
    EXPECT_EQ(bit_range(buf, 32, 35), (std::vector<int>{0, 1, 0}));
  }
  // Refusals write nothing.
  const std::int32_t v[4] = {10, 20, 30, 40};
  const std::int32_t bad_entry[3] = {1, 0, 3};
  struct Refusal {
    const std::int32_t* values;
    int count, kind, method, rice;
  } refusals[] = {{v, 4, 0, 3, 0}, {v, 3, 0, 2, 0}, {v, 4, 0, 0, 7}, {v, 4, 1, 0, 5}, {bad_entry, 3, 1, 0, 0},
                  {v, 0, 0, 0, 0}, {v, 4, 2, 0, 0}, {v, 129, 0, 0, 0}};
  for (const auto& r : refusals) {
    Bytes buf(8, 0);
    dst::BitWriter w{buf.data(), 64, 0, 0};
    dst::dst_write_coded_table(&w, r.values, r.count, r.kind, r.method, r.rice);
    EXPECT_EQ(w.position, 0u);
  }
}

TEST(FrameWriter, CodingCostChoices) {
  std::int32_t m = -9, k = -9;
  // An order-1 filter has no method with m + 1 < 1: always plain.
  const std::int32_t one[1] = {5};
  EXPECT_EQ(dst::dst_table_coding_cost(one, 1, 0, &m, &k), -1);
  // A smooth ramp of 128 coefficients codes far below 9 x 128 bits.
  std::int32_t ramp[128];
  for (int i = 0; i < 128; ++i) ramp[i] = 100 - i;
  const std::int32_t cost = dst::dst_table_coding_cost(ramp, 128, 0, &m, &k);
  EXPECT_GT(cost, 0);
  EXPECT_LT(cost, 9 * 128);
  // Equal to plain is plain: two table entries {1, 128} cost 5 + 7 + (k + |127| >> k + 2) >= 14.
  const std::int32_t pair[2] = {1, 128};
  EXPECT_EQ(dst::dst_table_coding_cost(pair, 2, 1, &m, &k), -1);
  // Bad arguments.
  const std::int32_t out_of_range[2] = {300, 0};
  EXPECT_EQ(dst::dst_table_coding_cost(out_of_range, 2, 0, &m, &k), -2);
  EXPECT_EQ(dst::dst_table_coding_cost(ramp, 65, 1, &m, &k), -2);
  EXPECT_EQ(dst::dst_table_coding_cost(ramp, 2, 3, &m, &k), -2);
  EXPECT_EQ(dst::dst_table_coding_cost(nullptr, 2, 0, &m, &k), -2);
}

// A frame header of order-1 filters with zero coefficients and one-entry tables,
// written into a fresh 512-bit buffer.
struct OrderOneHeader {
  std::int32_t orders[6] = {1, 1, 1, 1, 1, 1};
  std::int32_t coefs[6][128] = {};
  std::int32_t lengths[6] = {1, 1, 1, 1, 1, 1};
  std::uint8_t tables[6][64];
  Bytes buf = Bytes(64, 0);
  dst::BitWriter w{buf.data(), 512, 0, 0};

  OrderOneHeader() { std::memset(tables, 128, sizeof tables); }
  int write(std::uint32_t channels, std::uint32_t filters, const std::uint8_t* map) {
    return dst::dst_write_frame_header(&w, channels, filters, map, orders, coefs, lengths, tables, 1);
  }
};

TEST(FrameWriter, HeaderBitsUpToFilterCoefSets) {
  struct Case {
    std::uint32_t channels;
    std::vector<std::uint8_t> map;
    std::uint32_t want_bits;
  } cases[] = {
      {2, {0, 0}, 8}, {2, {0, 1}, 9}, {6, {0, 1, 2, 3, 4, 5}, 23}, {6, {0, 0, 1, 2, 3, 3}, 21}, {5, {0, 0, 1, 2, 2}, 5 + 1 + 1 + 1 + 2 + 2 + 5},
  };
  for (const auto& c : cases) {
    std::uint32_t filters = 0;
    for (auto v : c.map) filters = std::max<std::uint32_t>(filters, v + 1u);
    OrderOneHeader h;
    ASSERT_EQ(h.write(c.channels, filters, c.map.data()), 0);
    // Each filter of order 1 adds 7 + 1 + 9 bits and each one-entry table 6.
    EXPECT_EQ(h.w.position, c.want_bits + filters * (17 + 6)) << c.channels << " " << filters;
  }
}

// Every refusal comes before the first bit is written.
TEST(FrameWriter, HeaderRefusals) {
  const std::vector<std::uint8_t> map = {0, 1, 0, 0, 0, 0};
  const struct {
    const char* what;
    std::uint32_t channels, filters;
    std::vector<std::uint8_t> map;
    void (*spoil)(OrderOneHeader&);
    int want;
  } cases[] = {
      {"3 channels", 3, 2, map, nullptr, -1},
      {"more filters than channels", 2, 3, map, nullptr, -2},
      {"filter 1 used before filter 0", 2, 2, {1, 0}, nullptr, -2},
      {"a filter number skipped", 5, 3, {0, 0, 2, 1, 1}, nullptr, -2},
      {"the map uses 2 values", 2, 1, map, nullptr, -2},
      {"a coefficient out of range", 2, 2, map, [](OrderOneHeader& h) { h.coefs[0][0] = 256; }, -2},
      {"a one-entry table must hold 128", 2, 2, map, [](OrderOneHeader& h) { h.tables[1][0] = 100; }, -2},
  };
  for (const auto& c : cases) {
    OrderOneHeader h;
    if (c.spoil) c.spoil(h);
    EXPECT_EQ(h.write(c.channels, c.filters, c.map.data()), c.want) << c.what;
    EXPECT_EQ(h.w.position, 0u) << c.what;
  }
}

// Encodes a 2-channel frame with caller-given filters; returns the status.
int encode2(const Bytes& ch0, const Bytes& ch1, std::uint8_t filter_map, std::vector<std::int32_t> orders,
            std::vector<std::int32_t> first_coefs, Bytes& out, std::uint8_t& coded, std::uint8_t code_tables = 1) {
  Bytes input(ch0);
  input.insert(input.end(), ch1.begin(), ch1.end());
  std::vector<std::int32_t> coefs(6 * 128, 0);
  for (std::size_t f = 0; f < first_coefs.size(); ++f) coefs[f * 128] = first_coefs[f];
  orders.resize(6, 1);
  out.assign(9409, 0xEE);
  return dst::dst_encoder_encode_with_filters(input.data(), 2, filter_map, orders.data(), coefs.data(), code_tables,
                                              1, out.data(), 9409, &coded);
}

void expect_decodes_to(const Bytes& frame, int len, const Bytes& ch0, const Bytes& ch1) {
  Bytes d0(4704), d1(4704);
  std::uint8_t* outs[2] = {d0.data(), d1.data()};
  ASSERT_EQ(dst::dst_decoder_decode_frame(frame.data(), len, 2, 4704, outs), dst::DecodeStatus::Ok);
  EXPECT_EQ(d0, ch0);
  EXPECT_EQ(d1, ch1);
}

TEST(FrameWriter, HalfTheSamplesWrongIsStillCoded) {
  // Order-1 filters {1}: each sample is predicted as the one before it. Channel 0
  // (all 0) is always right, channel 1 (1, 0, 1, 0, ...) always wrong: 37632
  // residual ones = 2 x 18816, still DST-coded, and it fits.
  const Bytes zeros(4704, 0x00), alternating(4704, 0xAA);
  Bytes out;
  std::uint8_t coded = 9;
  const int len = encode2(zeros, alternating, 0, {1, 1}, {1, 1}, out, coded);
  ASSERT_GT(len, 0);
  EXPECT_EQ(coded, 1);
  EXPECT_LT(len, 9409);
  expect_decodes_to(out, len, zeros, alternating);
  // One more wrong prediction gives the plain form.
  Bytes one_more = zeros;
  one_more[4703] = 0x01;
  const int plain = encode2(one_more, alternating, 0, {1, 1}, {1, 1}, out, coded);
  EXPECT_EQ(plain, 9409);
  EXPECT_EQ(coded, 0);
  EXPECT_EQ(out[0], 0x00);
  for (std::size_t i = 0; i < 4704; ++i) {
    ASSERT_EQ(out[1 + 2 * i], one_more[i]);
    ASSERT_EQ(out[2 + 2 * i], alternating[i]);
  }
}

TEST(FrameWriter, AllZeroCodeIsTrimmedAway) {
  // Perfectly predicted silence of zeros: every code bit is 0, so the frame ends
  // with the last table. Header: 8 bits, a filter of 17 bits, a 7-bit trimmed table
  // length (two entries: 1 and 128 -> length field plus coded bit plus 2 x 7).
  const Bytes zeros(4704, 0x00);
  Bytes out;
  std::uint8_t coded = 0;
  const int len = encode2(zeros, zeros, 1, {1}, {1}, out, coded);
  ASSERT_GT(len, 0);
  EXPECT_EQ(coded, 1);
  EXPECT_EQ(len, (8 + 17 + 6 + 1 + 14 + 7) / 8);
  expect_decodes_to(out, len, zeros, zeros);
}

TEST(FrameWriter, EncodeWithFiltersChecks) {
  const Bytes in(6 * 4704, 0x69);
  Bytes out(6 * 4704 + 1);
  std::uint8_t coded = 7;
  std::int32_t orders[6] = {1, 1, 1, 1, 1, 1};
  std::vector<std::int32_t> coefs(6 * 128, 1);
  auto call = [&](const std::uint8_t* input, std::uint32_t channels, std::uint8_t map, std::uint8_t ct,
                  std::uint8_t tt, std::uint32_t capacity) {
    return dst::dst_encoder_encode_with_filters(input, channels, map, orders, coefs.data(), ct, tt, out.data(),
                                                capacity, &coded);
  };
  EXPECT_EQ(call(nullptr, 2, 0, 1, 1, 9409), -2);
  EXPECT_EQ(dst::dst_encoder_encode_with_filters(in.data(), 2, 0, orders, coefs.data(), 1, 1, out.data(), 9409,
                                                 nullptr), -2);
  EXPECT_EQ(call(in.data(), 3, 0, 1, 1, 1 << 20), -2);
  EXPECT_EQ(call(in.data(), 2, 3, 1, 1, 9409), -2);
  EXPECT_EQ(call(in.data(), 2, 0, 2, 1, 9409), -2);
  EXPECT_EQ(call(in.data(), 2, 0, 1, 2, 9408), -2);  // flag before capacity
  EXPECT_EQ(call(in.data(), 2, 0, 1, 1, 9408), -3);
  orders[1] = 0;
  EXPECT_EQ(call(in.data(), 2, 0, 1, 1, 9408), -3);  // capacity before orders
  EXPECT_EQ(call(in.data(), 2, 0, 1, 1, 9409), -2);
  EXPECT_EQ(coded, 7);  // never written by a refusal
  EXPECT_GT(call(in.data(), 2, 1, 1, 1, 9409), 0);  // map 1 uses filter 0 only
  orders[1] = 1;
  coefs[5] = -256;  // within the order of filter 0 once its order is 6
  orders[0] = 6;
  coded = 7;
  EXPECT_EQ(call(in.data(), 2, 1, 1, 1, 9409), -2);
  EXPECT_EQ(coded, 7);
  coefs[5] = -255;
  EXPECT_GT(call(in.data(), 2, 1, 1, 1, 9409), 0);
}

TEST(FrameWriter, GroupedWithTwoChannelsEqualsSingle) {
  std::mt19937 rng(3);
  Bytes a(4704), b(4704);
  for (auto& x : a) x = static_cast<std::uint8_t>(rng() & 0x0F ? 0x55 : rng());
  for (auto& x : b) x = static_cast<std::uint8_t>(rng() & 0x0F ? 0x55 : rng());
  Bytes single, grouped;
  std::uint8_t c1 = 0, c2 = 0;
  const int n1 = encode2(a, b, 1, {2}, {-101}, single, c1);
  const int n2 = encode2(a, b, 2, {2}, {-101}, grouped, c2);
  ASSERT_GT(n1, 0);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(c1, c2);
  EXPECT_TRUE(std::equal(single.begin(), single.begin() + n1, grouped.begin()));
}

TEST(FrameWriter, CodeTablesOffSendsEverythingPlain) {
  // Same frame with and without Rice coding of the side information: the plain
  // header is longer, and both decode.
  using namespace velnomar::testkit;
  const DsdAudio audio = generate_dsd_frames(2, 1, SignalOptions{});
  FixedFilters f = design_fixed_filters(audio, 1, 128);
  const Bytes input = audio.frame_planar(0);
  Bytes coded_out(9409), plain_out(9409);
  std::uint8_t c1 = 0, c2 = 0;
  const int n1 = dst::dst_encoder_encode_with_filters(input.data(), 2, 1, f.orders, &f.coefficients[0][0], 1, 1,
                                                      coded_out.data(), 9409, &c1);
  const int n2 = dst::dst_encoder_encode_with_filters(input.data(), 2, 1, f.orders, &f.coefficients[0][0], 0, 1,
                                                      plain_out.data(), 9409, &c2);
  ASSERT_EQ(c1, 1);
  ASSERT_EQ(c2, 1);
  // Bit 15 is the filter's coded flag: after 6 + 2 header bits and 7 order bits.
  EXPECT_EQ(bit_range(coded_out, 15, 16), std::vector<int>{1});
  EXPECT_EQ(bit_range(plain_out, 15, 16), std::vector<int>{0});
  EXPECT_LT(n1, n2);
  expect_decodes_to(coded_out, n1, audio.frame_planes(0)[0], audio.frame_planes(0)[1]);
  expect_decodes_to(plain_out, n2, audio.frame_planes(0)[0], audio.frame_planes(0)[1]);
}

// The frame writer's bytes rebuilt from its documented parts: prediction,
// histograms without each channel's first `order` samples, tables, header,
// the routine form of the arithmetic coder over the per-sample probabilities,
// and the trim of trailing zero bits.
Bytes assemble(const Bytes& input, std::uint32_t channels, const velnomar::testkit::FixedFilters& f, bool& plain) {
  std::uint8_t map[6];
  const std::uint32_t filters = dst::dst_filter_map(f.filter_map, channels, map);
  std::int32_t coef[6][128] = {};
  for (std::uint32_t i = 0; i < filters; ++i) std::memcpy(coef[i], f.coefficients[i], sizeof coef[i]);
  coef[0][0] |= 1;
  std::vector<Bytes> residual(channels, Bytes(37632)), index(channels, Bytes(37632));
  std::uint64_t hist[6][64][2] = {};
  std::uint64_t ones = 0;
  for (std::uint32_t c = 0; c < channels; ++c) {
    dst::FilterLookup lookup;
    dst::dst_build_filter_lookup(coef[map[c]], f.orders[map[c]], lookup);
    ones += dst::dst_predict_channel(input.data() + c * 4704, lookup, residual[c].data(), index[c].data(), hist[c]);
    for (int n = 0; n < f.orders[map[c]]; ++n) --hist[c][index[c][static_cast<std::size_t>(n)]][residual[c][static_cast<std::size_t>(n)]];
  }
  plain = ones > channels * 18816ull;
  if (plain) return {};
  std::int32_t lengths[6] = {};
  std::uint8_t tables[6][64] = {};
  for (std::uint32_t t = 0; t < filters; ++t) {
    std::uint64_t sum[64][2] = {};
    for (std::uint32_t c = 0; c < channels; ++c) {
      if (map[c] != t) continue;
      for (int i = 0; i < 64; ++i) {
        sum[i][0] += hist[c][i][0];
        sum[i][1] += hist[c][i][1];
      }
    }
    lengths[t] = dst::dst_make_probability_table(sum, f.trim_tables, tables[t]);
  }
  Bytes out(channels * 4704 + 1, 0);
  dst::BitWriter w{out.data(), static_cast<std::uint32_t>(out.size() * 8), 0, 0};
  EXPECT_EQ(dst::dst_write_frame_header(&w, channels, filters, map, f.orders, coef, lengths, tables, f.code_tables), 0);
  const std::uint32_t header = w.position;
  // The search counts a header without writing it: the fixed fields, then per
  // filter its order, flag and coefficients and its table's length, flag and entries.
  std::uint32_t counted = dst::dst_frame_header_fixed_bits(channels, filters, map);
  for (std::uint32_t t = 0; t < filters; ++t) {
    const std::int32_t order = f.orders[t];
    const std::int32_t coded = f.code_tables == 1 ? dst::dst_table_coding_cost(coef[t], order, 0, nullptr, nullptr) : -1;
    counted += 7 + 1 + static_cast<std::uint32_t>(coded >= 0 ? coded : 9 * order) + 6;
    if (lengths[t] == 1) continue;
    std::int32_t entries[64];
    for (std::int32_t i = 0; i < lengths[t]; ++i) entries[i] = tables[t][i];
    const std::int32_t table = f.code_tables == 1 ? dst::dst_table_coding_cost(entries, lengths[t], 1, nullptr, nullptr) : -1;
    counted += 1 + static_cast<std::uint32_t>(table >= 0 ? table : 7 * lengths[t]);
  }
  EXPECT_EQ(counted, header);
  Bytes bits, probs;
  for (std::uint32_t n = 0; n < 37632; ++n) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      const std::uint32_t t = map[c];
      bits.push_back(residual[c][n]);
      probs.push_back(n < static_cast<std::uint32_t>(f.orders[t])
                          ? 128
                          : tables[t][std::min<std::uint32_t>(index[c][n], static_cast<std::uint32_t>(lengths[t] - 1))]);
    }
  }
  dst::dst_ac_encode_bits(&w, bits.data(), probs.data(), static_cast<std::int32_t>(bits.size()),
                          static_cast<std::int32_t>(dst::dst_leading_probability(coef[0][0])));
  if (w.overflow) {
    plain = true;
    return {};
  }
  std::uint32_t end = w.position;
  while (end > header && !((out[(end - 1) / 8] >> (7 - (end - 1) % 8)) & 1)) --end;
  out.resize((end + 7) / 8);
  if (end & 7) out.back() &= static_cast<std::uint8_t>(0xFF00u >> (end & 7));
  return out;
}

TEST(FrameWriter, WriterBytesEqualTheirDocumentedAssembly) {
  using namespace velnomar::testkit;
  struct Case {
    std::uint32_t channels;
    SignalKind kind;
    std::uint8_t map;
    std::int32_t order;
    std::uint8_t code_tables, trim_tables;
  } cases[] = {
      {2, SignalKind::Music, 1, 128, 1, 1}, {2, SignalKind::Sine, 0, 37, 1, 0}, {2, SignalKind::Noise, 1, 9, 0, 1},
      {5, SignalKind::MultiTone, 2, 64, 1, 1}, {6, SignalKind::Music, 0, 100, 0, 0}, {6, SignalKind::Music, 2, 1, 1, 1},
      {2, SignalKind::Silence, 1, 16, 1, 1},
  };
  int coded_frames = 0;
  for (const auto& c : cases) {
    const DsdAudio audio = enc_test::kit_audio(c.channels, 2, c.kind, 9);
    const FixedFilters f = enc_test::kit_fixed_filters(audio, c.map, c.order, c.code_tables, c.trim_tables);
    for (std::uint32_t frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(::testing::Message() << c.channels << " ch, map " << int(c.map) << ", order " << c.order
                                        << ", frame " << frame);
      const Bytes input = audio.frame_planar(frame);
      Bytes out(c.channels * 4704 + 1, 0xEE);
      std::uint8_t coded = 9;
      const int len = dst::dst_encoder_encode_with_filters(input.data(), c.channels, c.map, f.orders,
                                                           &f.coefficients[0][0], c.code_tables, c.trim_tables,
                                                           out.data(), static_cast<std::uint32_t>(out.size()), &coded);
      bool plain = false;
      const Bytes want = assemble(input, c.channels, f, plain);
      if (plain) {
        EXPECT_EQ(coded, 0);
        EXPECT_EQ(len, static_cast<int>(c.channels * 4704 + 1));
        continue;
      }
      ASSERT_EQ(coded, 1);
      ASSERT_EQ(len, static_cast<int>(want.size()));
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
      ++coded_frames;
    }
  }
  EXPECT_GE(coded_frames, 10);
}

TEST(FrameWriter, CodeLongerThanThePlainFormFallsBackToIt) {
  // Filters {1, 0, ..., 0} of order 128 predict each sample as the one before
  // it. Each channel changes value at exactly half of its samples, placed at
  // random: the residual-one total is exactly half (not above it, so the writer
  // still codes), every table is 128, and the code needs about one bit per
  // sample. With two plain 128-tap filters in the header the frame cannot fit
  // in 9409 bytes: the writer's overflow must give the plain form.
  std::mt19937 rng(77);
  Bytes input(2 * 4704, 0);
  for (int c = 0; c < 2; ++c) {
    std::vector<int> r(37632, 0);
    std::fill(r.begin(), r.begin() + 18816, 1);
    std::shuffle(r.begin(), r.end(), rng);
    int x = 0;  // the sample before sample 0 reads 0
    for (int n = 0; n < 37632; ++n) {
      x ^= r[static_cast<std::size_t>(n)];
      if (x) input[static_cast<std::size_t>(c * 4704 + n / 8)] |= static_cast<std::uint8_t>(0x80u >> (n % 8));
    }
  }
  std::int32_t orders[6] = {128, 128, 1, 1, 1, 1};
  std::vector<std::int32_t> coefs(6 * 128, 0);
  coefs[0] = 1;
  coefs[128] = 1;
  Bytes out(9409, 0xEE);
  std::uint8_t coded = 9;
  const int len = dst::dst_encoder_encode_with_filters(input.data(), 2, 0, orders, coefs.data(), 0, 1, out.data(),
                                                       9409, &coded);
  ASSERT_EQ(len, 9409);
  EXPECT_EQ(coded, 0);
  EXPECT_EQ(out[0], 0x00);
  for (int i = 0; i < 4704; ++i) {
    ASSERT_EQ(out[static_cast<std::size_t>(1 + 2 * i)], input[static_cast<std::size_t>(i)]) << i;
    ASSERT_EQ(out[static_cast<std::size_t>(2 + 2 * i)], input[static_cast<std::size_t>(4704 + i)]) << i;
  }
}

}  // namespace

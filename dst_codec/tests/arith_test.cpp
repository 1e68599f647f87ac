// The arithmetic coder: its start and renormalisation steps, termination,
// argument checks, a full buffer, and agreement with a plain decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "../src/arith_coder.h"
#include "arith.h"
#include "reference_arith.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<int> first_bits(const Bytes& buf, std::uint32_t n) {
  std::vector<int> v;
  for (std::uint32_t i = 0; i < n; ++i) v.push_back((buf[i / 8] >> (7 - i % 8)) & 1);
  return v;
}

// The code decoded by the step-by-step reference: the first symbol at `p0`, then
// one per entry of `probs`.
std::vector<std::uint8_t> reference_arith_decode(const Bytes& code, std::uint32_t code_bits, const Bytes& probs,
                                           std::uint32_t p0) {
  dst_test::ReferenceArithDecoder d(code.data(), code_bits, 0);
  (void)d.symbol(p0);
  std::vector<std::uint8_t> out;
  for (std::uint8_t p : probs) out.push_back(static_cast<std::uint8_t>(d.symbol(p)));
  return out;
}

dst::BitWriter writer_on(Bytes& buf, std::uint32_t capacity_bits) {
  return dst::BitWriter{buf.data(), capacity_bits, 0, 0};
}

TEST(ArithCoder, EmptyCodeIsTwoZeroBits) {
  for (int p0 : {1, 64, 128}) {
    Bytes buf(4, 0xFF);
    auto w = writer_on(buf, 32);
    dst::dst_ac_encode_bits(&w, nullptr, nullptr, 0, p0);
    EXPECT_EQ(w.position, 2u) << p0;
    EXPECT_EQ(buf[0] >> 6, 0) << p0;
    EXPECT_EQ(w.overflow, 0);
  }
  // A writer already at its capacity only sets its flag.
  Bytes buf(1, 0xFF);
  auto full = writer_on(buf, 0);
  dst::dst_ac_encode_bits(&full, nullptr, nullptr, 0, 64);
  EXPECT_EQ(full.overflow, 1);
  EXPECT_EQ(full.position, 0u);
  EXPECT_EQ(buf[0], 0xFF);
}

TEST(ArithCoder, StartAndFirstRenormalisation) {
  dst::BitWriter w{nullptr, 0, 0, 0};
  Bytes buf(4, 0);
  w = writer_on(buf, 32);
  dst::detail::ArithEncoder ac;
  ac.start(128);
  EXPECT_EQ(ac.a, 2175u);
  ac.start(1);
  EXPECT_EQ(ac.a, 4080u);
  // Leading probability 128, then one 1 bit of probability 128: A = 1024 and
  // C = 1151 before renormalising, which writes one 0 bit.
  ac.start(128);
  ac.encode(w, 1, 128);
  EXPECT_EQ(ac.a, 2048u);
  EXPECT_EQ(ac.c, 2302u);
  EXPECT_EQ(w.position, 1u);
  EXPECT_EQ(buf[0] >> 7, 0);
}

TEST(ArithCoder, CodesRoundTripThroughPlainDecoder) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    const auto count = static_cast<std::uint32_t>(1 + rng() % 3000);
    Bytes bits(count), probs(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      probs[i] = static_cast<std::uint8_t>(1 + rng() % 128);
      // mostly right predictions, as in real frames, with runs of wrong ones
      bits[i] = static_cast<std::uint8_t>((rng() % 256) < probs[i] ? 1 : 0);
    }
    const std::uint32_t p0 = 1 + rng() % 128;
    Bytes buf(count / 2 + 64, 0);
    auto w = writer_on(buf, static_cast<std::uint32_t>(buf.size() * 8));
    dst::dst_ac_encode_bits(&w, bits.data(), probs.data(), static_cast<std::int32_t>(count),
                            static_cast<std::int32_t>(p0));
    ASSERT_EQ(w.overflow, 0);
    // Every code starts with a 0 bit: the whole interval lies below 4096.
    EXPECT_EQ(buf[0] >> 7, 0);
    EXPECT_EQ(reference_arith_decode(buf, w.position, probs, p0), bits) << trial;
  }
}

TEST(ArithCoder, InvalidArgumentsWriteNothing) {
  Bytes bits = {0, 1, 0, 1};
  Bytes probs = {10, 20, 30, 40};
  struct Case {
    const char* name;
    Bytes bits;
    Bytes probs;
    int count;
    int p0;
  } cases[] = {
      {"bit byte 2", {0, 2, 0, 1}, probs, 4, 64},
      {"probability 0", bits, {10, 0, 30, 40}, 4, 64},
      {"probability 129", bits, {10, 20, 129, 40}, 4, 64},
      {"leading probability 0", bits, probs, 4, 0},
      {"leading probability 129", bits, probs, 4, 129},
      {"negative count", bits, probs, -1, 64},
      {"empty code with leading probability 0", bits, probs, 0, 0},
  };
  for (auto& c : cases) {
    Bytes buf(16, 0xA5);
    auto w = writer_on(buf, 128);
    EXPECT_EQ(dst::dst_ac_encode_bits(&w, c.bits.data(), c.probs.data(), c.count, c.p0), &w) << c.name;
    EXPECT_EQ(w.position, 0u) << c.name;
    EXPECT_EQ(w.overflow, 0) << c.name;
    EXPECT_EQ(buf, Bytes(16, 0xA5)) << c.name;
  }
  Bytes buf(16, 0);
  auto w = writer_on(buf, 128);
  EXPECT_EQ(dst::dst_ac_encode_bits(&w, nullptr, probs.data(), 4, 64), &w);
  EXPECT_EQ(w.position, 0u);
  EXPECT_EQ(dst::dst_ac_encode_bits(nullptr, bits.data(), probs.data(), 4, 64), nullptr);
  dst::BitWriter no_buffer{nullptr, 128, 0, 0};
  EXPECT_EQ(dst::dst_ac_encode_bits(&no_buffer, bits.data(), probs.data(), 4, 64), &no_buffer);
  EXPECT_EQ(no_buffer.position, 0u);
  // An empty code on a writer that has already overflowed writes nothing.
  w.overflow = 1;
  dst::dst_ac_encode_bits(&w, nullptr, nullptr, 0, 64);
  EXPECT_EQ(w.position, 0u);
}

TEST(ArithCoder, FullBufferWritesUpToCapacityAndSetsFlag) {
  // A long run of wrong predictions at probability 1/2 leaves pending bits
  // behind; cut the buffer inside such a code and compare with the full one.
  const std::uint32_t count = 400;
  Bytes bits(count), probs(count, 128);
  for (std::uint32_t i = 0; i < count; ++i) bits[i] = static_cast<std::uint8_t>((i * 7 + i / 3) % 2);
  Bytes full(256, 0);
  auto wf = writer_on(full, 256 * 8);
  dst::dst_ac_encode_bits(&wf, bits.data(), probs.data(), count, 100);
  ASSERT_EQ(wf.overflow, 0);
  // The code does hold runs of pending bits...
  {
    Bytes scratch(256, 0);
    auto ws = writer_on(scratch, 256 * 8);
    dst::detail::ArithEncoder ac;
    ac.start(100);
    std::uint32_t most_pending = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      ac.encode(ws, bits[i], probs[i]);
      most_pending = std::max(most_pending, ac.pending);
    }
    ASSERT_GE(most_pending, 2u);
  }
  // ...and every cut, inside such a run or not, keeps the bits before it.
  for (std::uint32_t cap = 1; cap < wf.position; ++cap) {
    Bytes cut(256, 0);
    auto wc = writer_on(cut, cap);
    dst::dst_ac_encode_bits(&wc, bits.data(), probs.data(), count, 100);
    EXPECT_EQ(wc.overflow, 1) << cap;
    EXPECT_EQ(wc.position, cap);
    EXPECT_EQ(first_bits(cut, cap), first_bits(full, cap)) << cap;
  }
  // Capacity reached exactly by the code: no overflow.
  Bytes exact(256, 0);
  auto we = writer_on(exact, wf.position);
  dst::dst_ac_encode_bits(&we, bits.data(), probs.data(), count, 100);
  EXPECT_EQ(we.overflow, 0);
}

// The frame writer's byte-wise coder must write exactly the bits of the
// bit-serial one, wherever in a byte the code starts, through long carry runs,
// whether fed symbol by symbol or as interleaved channels; on a short buffer it
// must report the overflow the same way.
TEST(ArithCoder, WideCoderWritesTheSameBits) {
  std::mt19937 rng(11);
  std::uint32_t longest_pending = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const std::uint32_t streams = trial % 3 == 0 ? 1 : (trial % 3 == 1 ? 2 : 6);
    const auto length = static_cast<std::uint32_t>(1 + rng() % (trial < 6 ? 40000 : 3000));
    const std::uint32_t count = streams * length;
    // Symbol i of the code is bit i / streams of stream i % streams.
    std::vector<Bytes> planes(streams, Bytes(length));
    Bytes bits(count), probs(count);
    const bool halves = trial % 4 == 0;  // probability 1/2 throughout: long pending runs
    for (std::uint32_t i = 0; i < count; ++i) {
      probs[i] = halves ? 128 : static_cast<std::uint8_t>(1 + rng() % 128);
      bits[i] = static_cast<std::uint8_t>((rng() % 256) < probs[i] ? 1 : 0);
      planes[i % streams][i / streams] = bits[i];
    }
    const std::uint32_t p0 = 1 + rng() % 128;
    const std::uint32_t start = rng() % 16;  // header bits before the code
    const Bytes header = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};

    Bytes want(count / 4 + 64, 0);
    std::copy(header.begin(), header.end(), want.begin());
    auto ws = writer_on(want, static_cast<std::uint32_t>(want.size() * 8));
    ws.position = start;
    dst::detail::ArithEncoder ref;
    ref.start(p0);
    for (std::uint32_t i = 0; i < count; ++i) {
      ref.encode(ws, bits[i], probs[i]);
      longest_pending = std::max(longest_pending, ref.pending);
    }
    ref.finish(ws);
    ASSERT_EQ(ws.overflow, 0);

    for (bool interleaved : {false, true}) {
      Bytes got(want.size(), 0xA5);
      std::copy(header.begin(), header.end(), got.begin());
      auto wg = writer_on(got, static_cast<std::uint32_t>(got.size() * 8));
      wg.position = start;
      dst::detail::WideArithEncoder ac;
      ac.start(wg, p0);
      if (interleaved) {
        std::vector<const std::uint8_t*> rows;
        for (const auto& plane : planes) rows.push_back(plane.data());
        ac.encode_interleaved(rows.data(), streams, length, probs.data());
      } else {
        for (std::uint32_t i = 0; i < count; ++i) ac.encode(bits[i], probs[i]);
      }
      ac.finish(wg);
      EXPECT_EQ(wg.overflow, 0) << trial;
      ASSERT_EQ(wg.position, ws.position) << trial;
      EXPECT_EQ(first_bits(got, wg.position), first_bits(want, ws.position)) << trial << " " << interleaved;
    }

    // Capacities short of the code: the flag is set and the position stops at
    // the capacity, as with the bit-serial coder.
    for (std::uint32_t cap : {ws.position - 1, ws.position - 9, start + 40, start}) {
      if (cap < start || cap >= ws.position) continue;
      Bytes cut(want.size(), 0);
      auto wc = writer_on(cut, cap);
      wc.position = start;
      dst::detail::WideArithEncoder ac;
      ac.start(wc, p0);
      for (std::uint32_t i = 0; i < count; ++i) ac.encode(bits[i], probs[i]);
      ac.finish(wc);
      EXPECT_EQ(wc.overflow, 1) << trial << " " << cap;
      EXPECT_EQ(wc.position, cap) << trial << " " << cap;
    }
  }
  // The codes above did carry through whole bytes.
  EXPECT_GE(longest_pending, 16u);

  // Many short codes, until the termination has fallen on each of its edges a
  // few times: C + A just past 4096, C exactly 4096, C + A exactly 4096.
  int edges[3] = {};
  for (int trial = 0; trial < 2000000 && (edges[0] < 3 || edges[1] < 3 || edges[2] < 3); ++trial) {
    const auto count = static_cast<std::uint32_t>(rng() % 40);
    Bytes bits(count), probs(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      probs[i] = static_cast<std::uint8_t>(1 + rng() % 128);
      bits[i] = static_cast<std::uint8_t>(rng() % 2);
    }
    const std::uint32_t p0 = 1 + rng() % 128;
    Bytes want(64, 0), got(64, 0);
    auto ws = writer_on(want, 512);
    auto wg = writer_on(got, 512);
    dst::detail::ArithEncoder ref;
    ref.start(p0);
    for (std::uint32_t i = 0; i < count; ++i) ref.encode(ws, bits[i], probs[i]);
    edges[0] += ref.c + ref.a == 4097;
    edges[1] += ref.c == 4096;
    edges[2] += ref.c + ref.a == 4096;
    ref.finish(ws);
    dst::detail::WideArithEncoder ac;
    ac.start(wg, p0);
    for (std::uint32_t i = 0; i < count; ++i) ac.encode(bits[i], probs[i]);
    ac.finish(wg);
    ASSERT_EQ(wg.position, ws.position) << trial;
    ASSERT_EQ(first_bits(got, wg.position), first_bits(want, ws.position)) << trial;
  }
  EXPECT_GE(edges[0], 3);
  EXPECT_GE(edges[1], 3);
  EXPECT_GE(edges[2], 3);
}

// One frame's channels as the frame writer hands them to the coder, and the
// bits the bit-serial coder writes for them.
struct ChannelCode {
  std::vector<Bytes> bits, index, tables;
  std::vector<std::uint32_t> half;
  std::uint32_t p0 = 0;
  Bytes want;
  std::uint32_t want_end = 0;
};

ChannelCode make_channel_code(std::mt19937& rng, std::uint32_t streams, std::uint32_t length) {
  ChannelCode k;
  k.p0 = 1 + rng() % 128;
  for (std::uint32_t c = 0; c < streams; ++c) {
    Bytes table(64);
    for (auto& e : table) e = static_cast<std::uint8_t>(1 + rng() % 128);
    Bytes bits(length), index(length);
    for (std::uint32_t n = 0; n < length; ++n) {
      index[n] = static_cast<std::uint8_t>(rng() % 64);
      bits[n] = static_cast<std::uint8_t>((rng() % 256) < table[index[n]] ? 1 : 0);
    }
    k.bits.push_back(bits);
    k.index.push_back(index);
    k.tables.push_back(table);
    k.half.push_back(static_cast<std::uint32_t>(rng() % 129));
  }
  k.want.assign(streams * length / 4 + 64, 0);
  auto w = writer_on(k.want, static_cast<std::uint32_t>(k.want.size() * 8));
  dst::detail::ArithEncoder ref;
  ref.start(k.p0);
  for (std::uint32_t n = 0; n < length; ++n) {
    for (std::uint32_t c = 0; c < streams; ++c) {
      ref.encode(w, k.bits[c][n], n < k.half[c] ? 128u : k.tables[c][k.index[c][n]]);
    }
  }
  ref.finish(w);
  k.want_end = w.position;
  return k;
}

// Pointers into a ChannelCode, in the form the coder reads.
struct ChannelRows {
  std::vector<const std::uint8_t*> bits, index, tables;
  explicit ChannelRows(const ChannelCode& k) {
    for (std::size_t c = 0; c < k.bits.size(); ++c) {
      bits.push_back(k.bits[c].data());
      index.push_back(k.index[c].data());
      tables.push_back(k.tables[c].data());
    }
  }
  dst::detail::WideArithEncoder::Channels channels(const ChannelCode& k) const {
    return {bits.data(), index.data(), tables.data(), k.half.data()};
  }
};

template <std::uint32_t kStreams>
void check_side_by_side(std::mt19937& rng, std::uint32_t length) {
  const ChannelCode a = make_channel_code(rng, kStreams, length);
  const ChannelCode b = make_channel_code(rng, kStreams, length);
  const ChannelRows ra(a), rb(b);
  // Alone, then side by side: each code as the bit-serial coder writes it.
  Bytes alone(a.want.size(), 0);
  auto wa = writer_on(alone, static_cast<std::uint32_t>(alone.size() * 8));
  dst::detail::WideArithEncoder lone;
  lone.start(wa, a.p0);
  lone.encode_channels<kStreams>(ra.channels(a), length);
  lone.finish(wa);
  ASSERT_EQ(wa.position, a.want_end) << kStreams << " " << length;
  EXPECT_EQ(first_bits(alone, wa.position), first_bits(a.want, a.want_end)) << kStreams << " " << length;

  Bytes first(a.want.size(), 0), second(b.want.size(), 0);
  auto w1 = writer_on(first, static_cast<std::uint32_t>(first.size() * 8));
  auto w2 = writer_on(second, static_cast<std::uint32_t>(second.size() * 8));
  dst::detail::WideArithEncoder c1, c2;
  c1.start(w1, a.p0);
  c2.start(w2, b.p0);
  dst::detail::WideArithEncoder* const coders[2] = {&c1, &c2};
  const dst::detail::WideArithEncoder::Channels sources[2] = {ra.channels(a), rb.channels(b)};
  dst::detail::WideArithEncoder::encode_together<kStreams, 2>(coders, sources, length);
  c1.finish(w1);
  c2.finish(w2);
  ASSERT_EQ(w1.position, a.want_end) << kStreams << " " << length;
  ASSERT_EQ(w2.position, b.want_end) << kStreams << " " << length;
  EXPECT_EQ(first_bits(first, w1.position), first_bits(a.want, a.want_end)) << kStreams << " " << length;
  EXPECT_EQ(first_bits(second, w2.position), first_bits(b.want, b.want_end)) << kStreams << " " << length;
}

// The frame writer codes a frame's channels alone or two frames side by side;
// either way each code is the bit-serial coder's, half-probability heads of
// different lengths included.
TEST(ArithCoder, FrameCodesAloneAndSideBySideWriteTheSameBits) {
  std::mt19937 rng(29);
  for (std::uint32_t length : {1u, 7u, 100u, 129u, 5000u}) {
    check_side_by_side<2>(rng, length);
    check_side_by_side<5>(rng, length);
    check_side_by_side<6>(rng, length);
  }
}

}  // namespace

// The frame decoder on the whole bitstream: frames with the header features our
// own writer never produces (several segments per channel, per-channel
// segmentations and mappings, separate probability segmentations, cleared
// half-probability flags, fewer than 4704 bytes per channel, 1, 3 and 4
// channels) decoded by the library and by a slow decoder written out step by
// step; the header reader at its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dst/decoder.h"
#include "dst/encoder.h"
#include "enc_state.h"
#include "frame_writer.h"
#include "reference_arith.h"
#include "velnomar/testkit/dst_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame model below counts with int, as the format's fields do; these turn
// its counts into indexes and draw bounds.
std::size_t ix(int i) { return static_cast<std::size_t>(i); }
std::uint32_t below(int bound) { return static_cast<std::uint32_t>(bound); }

class Bits {
 public:
  void put(std::uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if ((n_ & 7) == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (n_ & 7));
      ++n_;
    }
  }
  std::uint64_t size() const { return n_; }
  Bytes& bytes() { return bytes_; }

 private:
  Bytes bytes_;
  std::uint64_t n_ = 0;
};

struct Seg {
  std::vector<std::vector<int>> len;    // [channel][segment] bytes
  std::vector<std::vector<int>> table;  // [channel][segment] table number
};

struct RefFrame {
  int channels = 0;
  int length = 0;  // bytes per channel
  Seg filt, prob;
  std::vector<int> half;
  std::vector<std::vector<int>> coef;  // per filter, `order` values
  std::vector<std::vector<int>> ptab;  // per table, its entries
  Bytes bytes;
  std::uint64_t adata_start = 0;
};

// Writes a segmentation of `length` bytes per channel (minimum segment `min`,
// at most `maxseg` segments) and fills seg.len.
void write_segmentation(Bits& b, std::mt19937& rng, int channels, int length, int min, int maxseg, Seg& seg) {
  const bool same = rng() % 2 == 0;
  b.put(same ? 1 : 0, 1);
  int resolution = 0;
  seg.len.assign(ix(channels), {});
  const int lists = same ? 1 : channels;
  for (int ch = 0; ch < lists; ++ch) {
    int assigned = 0;
    const int want = static_cast<int>(rng() % below(maxseg));  // explicit segments to try
    for (int s = 0; s < want; ++s) {
      int r = resolution;
      if (r == 0) {
        if (length - min < 1) break;
        r = 1 + static_cast<int>(rng() % below(std::min(length - min, 300)));
      }
      const int n = (length - assigned - min) / r;
      const int lo = (min + r - 1) / r;
      if (n < 1 || lo > n) break;
      b.put(0, 1);
      if (resolution == 0) {
        resolution = r;
        b.put(static_cast<std::uint64_t>(resolution), 13);
      }
      const int v = lo + static_cast<int>(rng() % below(n - lo + 1));
      b.put(static_cast<std::uint64_t>(v), static_cast<int>(std::bit_width(static_cast<unsigned>(n))));
      seg.len[ix(ch)].push_back(v * resolution);
      assigned += v * resolution;
    }
    b.put(1, 1);
    seg.len[ix(ch)].push_back(length - assigned);
  }
  for (int ch = 1; ch < channels && same; ++ch) seg.len[ix(ch)] = seg.len[0];
}

// Writes a mapping over seg.len's segments and fills seg.table; returns the
// number of tables.
int write_mapping(Bits& b, std::mt19937& rng, int channels, Seg& seg) {
  bool same = rng() % 2 == 0;
  for (int ch = 1; ch < channels; ++ch) same = same && seg.len[ix(ch)].size() == seg.len[0].size();
  b.put(same ? 1 : 0, 1);
  int t = 1;
  auto number = [&]() {
    int v = static_cast<int>(rng() % below(t + 1));
    if (v == t && t + 1 > 2 * channels) v = static_cast<int>(rng() % below(t));
    b.put(static_cast<std::uint64_t>(v), static_cast<int>(std::bit_width(static_cast<unsigned>(t))));
    if (v == t) ++t;
    return v;
  };
  seg.table.assign(ix(channels), {});
  for (int ch = 0; ch < channels; ++ch) seg.table[ix(ch)].assign(seg.len[ix(ch)].size(), 0);
  if (same) {
    for (std::size_t s = 1; s < seg.len[0].size(); ++s) seg.table[0][s] = number();
    for (int ch = 1; ch < channels; ++ch) seg.table[ix(ch)] = seg.table[0];
  } else {
    for (int ch = 0; ch < channels; ++ch) {
      for (std::size_t s = ch == 0 ? 1 : 0; s < seg.len[ix(ch)].size(); ++s) seg.table[ix(ch)][s] = number();
    }
  }
  return t;
}

// A random valid frame; false when the draw breaks the first-segment rule.
bool make_frame(std::mt19937& rng, int channels, int length, RefFrame& f) {
  f = RefFrame{};
  f.channels = channels;
  f.length = length;
  Bits b;
  b.put(1, 1);
  const bool same_seg = rng() % 3 == 0;
  b.put(same_seg ? 1 : 0, 1);
  write_segmentation(b, rng, channels, length, 128, 4, f.filt);
  if (same_seg) {
    f.prob.len = f.filt.len;
  } else {
    write_segmentation(b, rng, channels, length, 4, 8, f.prob);
  }
  bool same_map = rng() % 3 == 0;
  for (int ch = 0; ch < channels; ++ch) same_map = same_map && f.prob.len[ix(ch)].size() == f.filt.len[ix(ch)].size();
  b.put(same_map ? 1 : 0, 1);
  const int filters = write_mapping(b, rng, channels, f.filt);
  int tables = filters;
  if (same_map) {
    f.prob.table = f.filt.table;
  } else {
    tables = write_mapping(b, rng, channels, f.prob);
  }
  for (int ch = 0; ch < channels; ++ch) {
    f.half.push_back(static_cast<int>(rng() % 2));
    b.put(static_cast<std::uint64_t>(f.half.back()), 1);
  }
  for (int i = 0; i < filters; ++i) {
    const int order = rng() % 4 == 0 ? 128 : 1 + static_cast<int>(rng() % 128);
    std::vector<int> c(ix(order));
    const int span = rng() % 2 ? 512 : 64;
    for (auto& x : c) x = static_cast<int>(rng() % below(span)) - span / 2;
    b.put(static_cast<std::uint64_t>(order - 1), 7);
    std::int32_t m = 0, k = 0;
    std::vector<std::int32_t> c32(c.begin(), c.end());
    if (dst::dst_table_coding_cost(c32.data(), order, 0, &m, &k) >= 0 && rng() % 2) {
      b.put(1, 1);
      Bytes tmp(4096, 0);
      dst::BitWriter w{tmp.data(), 4096 * 8, 0, 0};
      dst::dst_write_coded_table(&w, c32.data(), order, 0, m, k);
      for (std::uint32_t p = 0; p < w.position; ++p) b.put((tmp[p / 8] >> (7 - p % 8)) & 1, 1);
    } else {
      b.put(0, 1);
      for (int x : c) b.put(static_cast<std::uint64_t>(x) & 0x1FF, 9);
    }
    f.coef.push_back(c);
  }
  for (int i = 0; i < tables; ++i) {
    const int len = 1 + static_cast<int>(rng() % 64);
    b.put(static_cast<std::uint64_t>(len - 1), 6);
    std::vector<int> e(ix(len), 128);
    if (len > 1) {
      b.put(0, 1);
      for (auto& x : e) {
        x = 1 + static_cast<int>(rng() % 128);
        b.put(static_cast<std::uint64_t>(x - 1), 7);
      }
    }
    f.ptab.push_back(e);
  }
  for (int ch = 0; ch < channels; ++ch) {
    const int order = static_cast<int>(f.coef[ix(f.filt.table[ix(ch)][0])].size());
    if (f.prob.len[ix(ch)][0] < (order + 7) / 8) return false;
  }
  f.adata_start = b.size();
  const std::size_t adata_bytes = static_cast<std::size_t>(rng() % below(channels * length));
  for (std::size_t i = 0; i < adata_bytes; ++i) b.put(rng() & 0xFF, 8);
  f.bytes = b.bytes();
  return true;
}

// The decoding procedure one bit at a time: direct 128-tap sums, the interval
// split and renormalisation as written.
std::vector<Bytes> reference_frame_decode(const RefFrame& f) {
  dst_test::ReferenceArithDecoder ac(f.bytes.data(), f.bytes.size() * 8ull, f.adata_start);
  const auto symbol = [&](std::uint32_t p) { return ac.symbol(p); };  // 1: the prediction was wrong
  auto per_byte = [&](const Seg& s, int ch) {
    std::vector<int> v;
    for (std::size_t i = 0; i < s.len[ix(ch)].size(); ++i) v.insert(v.end(), ix(s.len[ix(ch)][i]), s.table[ix(ch)][i]);
    return v;
  };
  const int c0 = f.coef[0][0];
  std::uint32_t r = 0;
  for (int bit = 0; bit < 7; ++bit) r |= ((static_cast<std::uint32_t>(c0) >> bit) & 1u) << (6 - bit);
  (void)symbol(r + 1);

  std::vector<Bytes> out(ix(f.channels), Bytes(ix(f.length), 0));
  std::vector<std::vector<int>> hist(ix(f.channels), std::vector<int>(128));  // hist[k]: k+1 samples back
  for (auto& h : hist) {
    for (std::size_t k = 0; k < 128; ++k) h[k] = static_cast<int>(k % 2);  // bytes of 0xAA, newest sample in bit 0
  }
  std::vector<std::vector<int>> fmap, pmap;
  for (int ch = 0; ch < f.channels; ++ch) {
    fmap.push_back(per_byte(f.filt, ch));
    pmap.push_back(per_byte(f.prob, ch));
  }
  for (int n = 0; n < 8 * f.length; ++n) {
    for (int ch = 0; ch < f.channels; ++ch) {
      const auto& cf = f.coef[ix(fmap[ix(ch)][ix(n / 8)])];
      std::int64_t pred = 0;
      for (std::size_t k = 0; k < cf.size(); ++k) pred += cf[k] * (2 * hist[ix(ch)][k] - 1);
      const auto& tab = f.ptab[ix(pmap[ix(ch)][ix(n / 8)])];
      const int half_bits = static_cast<int>(f.coef[ix(f.filt.table[ix(ch)][0])].size());
      std::uint32_t p;
      if (f.half[ix(ch)] && n < half_bits) {
        p = 128;
      } else {
        const std::int64_t idx = std::min<std::int64_t>((pred < 0 ? -pred : pred) >> 3, static_cast<std::int64_t>(tab.size()) - 1);
        p = static_cast<std::uint32_t>(tab[static_cast<std::size_t>(idx)]);
      }
      const std::uint32_t predicted = pred >= 0 ? 1u : 0u;
      const std::uint32_t bit = predicted ^ symbol(p);
      if (bit) out[ix(ch)][ix(n / 8)] |= static_cast<std::uint8_t>(0x80u >> (n % 8));
      for (std::size_t k = 127; k > 0; --k) hist[ix(ch)][k] = hist[ix(ch)][k - 1];
      hist[ix(ch)][0] = static_cast<int>(bit);
    }
  }
  return out;
}

TEST(FrameDecoder, HeadersOurWriterNeverMakesDecodeAsWrittenOut) {
  std::mt19937 rng(2024);
  int decoded = 0;
  for (int trial = 0; trial < 400 && decoded < 60; ++trial) {
    const int channels = 1 + static_cast<int>(rng() % 6);
    const int length = rng() % 3 == 0 ? 4704 : 128 + static_cast<int>(rng() % 700);
    RefFrame f;
    if (!make_frame(rng, channels, length, f)) continue;
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " channels " << channels << " length " << length);
    std::vector<Bytes> got(ix(channels), Bytes(ix(length), 0));
    std::vector<std::uint8_t*> ptrs;
    for (auto& g : got) ptrs.push_back(g.data());
    ASSERT_EQ(dst::dst_decoder_decode_frame(f.bytes.data(), static_cast<std::int32_t>(f.bytes.size()), channels,
                                            length, ptrs.data()),
              dst::DecodeStatus::Ok);
    ASSERT_EQ(got, reference_frame_decode(f));
    ++decoded;
  }
  EXPECT_GE(decoded, 40);
}

// A coded frame with the shape it is decoded to.
struct CodedInput {
  Bytes bytes;
  int channels;
  int length;
};

dst::DecodeStatus decode_alone(const CodedInput& f, std::vector<Bytes>& out) {
  out.assign(ix(f.channels), Bytes(ix(f.length), 0x5A));
  std::vector<std::uint8_t*> ptrs;
  for (auto& o : out) ptrs.push_back(o.data());
  return dst::dst_decoder_decode_frame(f.bytes.data(), static_cast<std::int32_t>(f.bytes.size()), f.channels,
                                       f.length, ptrs.data());
}

// Decodes `a` and `b` together and expects of each the status and output it
// has decoded alone.
void expect_together_as_alone(const CodedInput& a, const CodedInput& b) {
  std::vector<Bytes> want_a, want_b;
  const dst::DecodeStatus alone_a = decode_alone(a, want_a);
  const dst::DecodeStatus alone_b = decode_alone(b, want_b);
  std::vector<Bytes> got_a(ix(a.channels), Bytes(ix(a.length), 0x5A));
  std::vector<Bytes> got_b(ix(b.channels), Bytes(ix(b.length), 0x5A));
  std::vector<std::uint8_t*> pa, pb;
  for (auto& o : got_a) pa.push_back(o.data());
  for (auto& o : got_b) pb.push_back(o.data());
  const auto s = dst::dst_decoder_decode_two_frames(
      {a.bytes.data(), static_cast<std::int32_t>(a.bytes.size()), a.channels, a.length, pa.data()},
      {b.bytes.data(), static_cast<std::int32_t>(b.bytes.size()), b.channels, b.length, pb.data()});
  EXPECT_EQ(s[0], alone_a);
  EXPECT_EQ(s[1], alone_b);
  EXPECT_TRUE(got_a == want_a) << "first frame's output differs";
  EXPECT_TRUE(got_b == want_b) << "second frame's output differs";
}

// The kit's music written with fixed filters: real predictions and A_Data.
std::vector<CodedInput> kit_coded_frames(std::uint32_t channels, std::uint8_t filter_map) {
  velnomar::testkit::SignalOptions o;
  o.kind = velnomar::testkit::SignalKind::Music;
  o.seed = 3;
  const auto audio = velnomar::testkit::generate_dsd_frames(channels, 3, o);
  const auto filters = velnomar::testkit::design_fixed_filters(audio, filter_map, 128);
  std::vector<velnomar::testkit::CodedFrame> coded;
  EXPECT_GE(velnomar::testkit::encode_frames_with_filters(audio, filters, coded), 0);
  std::vector<CodedInput> out;
  for (auto& c : coded) {
    EXPECT_TRUE(c.dst_coded);
    out.push_back({c.bytes, static_cast<int>(channels), 4704});
  }
  return out;
}

TEST(FrameDecoder, TwoFramesTogetherDecodeAsEachAlone) {
  // Random headers over 1 to 6 channels (their half-probability spans, filter
  // orders and A_Data lengths differ), two of full length and one shorter per
  // channel count.
  std::mt19937 rng(4343);
  std::vector<std::vector<CodedInput>> random(7);
  for (int channels = 1; channels <= 6; ++channels) {
    for (int length : {4704, 4704, 128 + static_cast<int>(rng() % 900)}) {
      RefFrame f;
      while (!make_frame(rng, channels, length, f)) {
      }
      random[ix(channels)].push_back({f.bytes, channels, length});
    }
  }
  struct Pairing {
    const char* name;
    CodedInput first, second;
  };
  std::vector<Pairing> pairings;
  for (int ch = 1; ch <= 6; ++ch) {
    const auto& r = random[ix(ch)];
    pairings.push_back({"same channels, same length", r[0], r[1]});
    pairings.push_back({"second frame shorter", r[0], r[2]});
    pairings.push_back({"first frame shorter", r[2], r[1]});
    pairings.push_back({"the same frame twice", r[1], r[1]});
    pairings.push_back({"other channel count", r[0], random[ix(ch % 6 + 1)][1]});
  }
  for (const auto& [channels, map] : {std::pair{2u, 1}, std::pair{5u, 2}, std::pair{6u, 2}}) {
    const auto kit = kit_coded_frames(channels, static_cast<std::uint8_t>(map));
    pairings.push_back({"kit music, consecutive frames", kit[0], kit[1]});
    pairings.push_back({"kit music, beside a random header", kit[2], random[channels][0]});
  }
  for (const auto& p : pairings) {
    SCOPED_TRACE(::testing::Message() << p.name << ": " << p.first.channels << " x " << p.first.length << " with "
                                      << p.second.channels << " x " << p.second.length);
    expect_together_as_alone(p.first, p.second);
  }
}

// Frames at the edges of the header rules, complete (2 channels of 4704 bytes,
// empty A_Data): the limits themselves decode, one step past them is refused.
struct EdgeCase {
  const char* name;
  void (*build)(Bits&);
  int want;
};

void simple_segments(Bits& b) {
  b.put(0b111111, 6);  // coded, same segmentation, shared, one segment, same mapping, shared map
  b.put(0b11, 2);      // half-probability flags
}
void one_entry_table(Bits& b) { b.put(0, 6); }
void plain_filter(Bits& b, int order) {
  b.put(static_cast<std::uint64_t>(order - 1), 7);
  b.put(0, 1);
  for (int i = 0; i < order; ++i) b.put(i == 0 ? 1 : 0, 9);
}
// Filters one segment; probabilities: R = 1, a first segment of `first` bytes, then the rest.
void first_probability_segment(Bits& b, int first, int order) {
  b.put(0b1011, 4);
  b.put(0b10, 2);
  b.put(1, 13);
  b.put(static_cast<std::uint64_t>(first), 13);  // n = 4700
  b.put(1, 1);
  b.put(0b0, 1);   // separate mappings
  b.put(0b1, 1);   // filter map shared (one segment)
  b.put(0b1, 1);   // probability map shared
  b.put(0, 1);     // channel 0's second segment: table 0
  b.put(0b11, 2);  // half-probability flags set
  plain_filter(b, order);
  one_entry_table(b);
}
// A coded filter of order 2, method 0, Rice parameter 0: coefficient 0 raw and
// a zero residual for coefficient 1.
void coded_filter(Bits& b, int c0) {
  b.put(1, 7);
  b.put(1, 1);
  b.put(0, 2);
  b.put(static_cast<std::uint64_t>(c0) & 0x1FF, 9);
  b.put(0, 3);
  b.put(1, 1);  // q = 0: residual 0, no sign
}
// A coded table of length 2, method 0, Rice parameter 0: entry 0 raw, entry 1
// = r - (-entry 0) = r + entry 0, r given as unary magnitude and sign.
void coded_table(Bits& b, int e0, int r) {
  b.put(1, 6);
  b.put(1, 1);
  b.put(0, 2);
  b.put(static_cast<std::uint64_t>(e0 - 1), 7);
  b.put(0, 3);
  const int mag = r < 0 ? -r : r;
  b.put(0, mag);
  b.put(1, 1);
  if (r != 0) b.put(r < 0 ? 1u : 0u, 1);
}

TEST(FrameDecoder, HeaderLimitsDecodeAndOneStepPastIsRefused) {
  const EdgeCase cases[] = {
      {"resolution equal to length minus 128", [](Bits& b) {
         b.put(0b1110, 4);
         b.put(4704 - 128, 13);
         b.put(1, 1);  // n = 1: one bit, a segment of 4576 bytes
         b.put(1, 1);  // the last segment: exactly 128 bytes
         b.put(0b1, 1);   // same mapping
         b.put(0b1, 1);   // shared map
         b.put(0, 1);     // segment 1 -> filter 0
         b.put(0b11, 2);
         plain_filter(b, 1);
         one_entry_table(b);
       }, 0},
      {"first probability segment exactly (order + 7) / 8", [](Bits& b) { first_probability_segment(b, 16, 128); }, 0},
      {"first probability segment one byte short, flags set", [](Bits& b) { first_probability_segment(b, 15, 128); }, -6},
      {"coded coefficient reaching 255", [](Bits& b) {
         simple_segments(b);
         coded_filter(b, 255);  // x = -2040: c = 0 + 2043 / 8 = 255
         one_entry_table(b);
       }, 0},
      {"coded coefficient reaching -256", [](Bits& b) {
         simple_segments(b);
         coded_filter(b, -256);  // x = 2048: c = 0 - 2052 / 8 = -256
         one_entry_table(b);
       }, 0},
      {"coded table entry reaching 128", [](Bits& b) {
         simple_segments(b);
         plain_filter(b, 1);
         coded_table(b, 120, 8);
       }, 0},
      {"coded table entry reaching 1", [](Bits& b) {
         simple_segments(b);
         plain_filter(b, 1);
         coded_table(b, 3, -2);
       }, 0},
      {"coded table entry 129", [](Bits& b) {
         simple_segments(b);
         plain_filter(b, 1);
         coded_table(b, 120, 9);
       }, -5},
      {"frame ends inside a coded table's residual", [](Bits& b) {
         simple_segments(b);
         plain_filter(b, 1);
         b.put(1, 6);
         b.put(1, 1);
         b.put(0, 2);
         b.put(5, 7);
         b.put(0, 3);
         b.put(0, 3);  // zeros of the unary run, then the frame ends
       }, -1},
  };
  for (const auto& c : cases) {
    Bits b;
    c.build(b);
    Bytes frame = b.bytes();
    Bytes p0(4704, 0x5A), p1(4704, 0x5A);
    std::uint8_t* outs[2] = {p0.data(), p1.data()};
    EXPECT_EQ(static_cast<int>(dst::dst_decoder_decode_frame(frame.data(), static_cast<std::int32_t>(frame.size()),
                                                              2, 4704, outs)),
              c.want)
        << c.name;
  }
}

}  // namespace

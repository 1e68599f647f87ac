// The frame decoder's refusals: each status with the frame that provokes it, and
// the rule that no output byte is written unless the frame decodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dst/decoder.h"

namespace dst {
// Failures name the status.
void PrintTo(DecodeStatus status, std::ostream* os) { *os << decode_status_name(status); }
}  // namespace dst

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a frame bit by bit, most significant bit first.
class FrameBits {
 public:
  FrameBits& put(std::uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if ((n_ & 7) == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (n_ & 7));
      ++n_;
    }
    return *this;
  }
  FrameBits& bits(const std::string& s) {
    for (char c : s) put(c == '1' ? 1 : 0, 1);
    return *this;
  }
  // One segment per channel, shared mapping with one filter, half-probability flags.
  FrameBits& simple_head(int channels) {
    bits("111111");
    for (int c = 0; c < channels; ++c) put(1, 1);
    return *this;
  }
  FrameBits& plain_filter(int order, int coef = 1) {
    put(static_cast<std::uint64_t>(order - 1), 7).put(0, 1);
    for (int i = 0; i < order; ++i) put(static_cast<std::uint32_t>(i == 0 ? coef : 0) & 0x1FF, 9);
    return *this;
  }
  FrameBits& one_entry_table() { return put(0, 6); }
  FrameBits& zeros(std::size_t nbytes) {
    for (std::size_t i = 0; i < nbytes; ++i) put(0, 8);
    return *this;
  }
  std::uint64_t size_bits() const { return n_; }
  const Bytes& frame() const { return bytes_; }

 private:
  Bytes bytes_;
  std::uint64_t n_ = 0;
};

struct Outputs {
  explicit Outputs(int channels, std::uint8_t fill = 0x5A)
      : planes(6, Bytes(4704, fill)), ptrs{} {
    for (std::size_t c = 0; c < 6; ++c) ptrs[c] = planes[c].data();
    (void)channels;
  }
  bool untouched(std::uint8_t fill = 0x5A) const {
    for (const auto& p : planes) {
      for (std::uint8_t b : p) {
        if (b != fill) return false;
      }
    }
    return true;
  }
  std::vector<Bytes> planes;
  std::uint8_t* ptrs[6];
};

using S = dst::DecodeStatus;

S decode(const Bytes& f, int channels, Outputs& out, int length_per_channel = 4704) {
  return dst::dst_decoder_decode_frame(f.data(), static_cast<std::int32_t>(f.size()), channels, length_per_channel,
                                       out.ptrs);
}

struct StatusCase {
  const char* name;
  int channels;
  std::function<Bytes()> frame;
  dst::DecodeStatus want;
};

std::vector<StatusCase> status_cases() {
  return {
      {"dst_coded_zero", 2, [] { return Bytes{0x7F, 0xFF}; }, S::BadArguments},
      {"one_byte_ff_ends_in_filter", 2, [] { return Bytes{0xFF}; }, S::Truncated},
      {"one_byte_80_ends_in_resolution", 2, [] { return Bytes{0x80}; }, S::BadSegmentation},
      {"resolution_zero", 2, [] { return FrameBits{}.bits("11" "1" "0").put(0, 13).frame(); }, S::BadSegmentation},
      {"resolution_above_length_minus_min", 2,
       [] { return FrameBits{}.bits("11" "1" "0").put(4704 - 128 + 1, 13).frame(); }, S::BadSegmentation},
      {"last_filter_segment_127_bytes", 2,
       // R = 1: n = 4576 takes 13 bits; a first segment of 4577 leaves 127.
       [] { return FrameBits{}.bits("11" "1" "0").put(1, 13).put(4577, 13).bits("1").frame(); }, S::BadSegmentation},
      {"filter_segment_below_minimum", 2,
       [] { return FrameBits{}.bits("11" "1" "0").put(64, 13).put(1, 7).bits("1").frame(); }, S::BadSegmentation},
      {"five_filter_segments", 2,
       [] {
         FrameBits f;
         f.bits("11" "1").bits("0").put(128, 13).put(1, 6);  // 128 bytes; n = 35
         for (int i = 0; i < 3; ++i) f.bits("0").put(1, 6);
         return f.bits("1").frame();
       },
       S::BadSegmentation},
      {"frame_ends_inside_segment_length", 2,
       [] { return FrameBits{}.bits("11" "1" "0").put(1, 13).put(0, 5).frame(); }, S::BadSegmentation},
      {"frame_ends_before_end_bit", 2,
       // Channel 0: R = 100 (n = 45, 6 bits), a segment of 200 bytes, then the
       // rest; the frame ends at bit 24, where channel 1's end bit would be.
       [] { return FrameBits{}.bits("110" "0").put(100, 13).put(2, 6).bits("1").frame(); }, S::Truncated},
      {"mapping_with_five_tables_for_two_channels", 2,
       [] {
         FrameBits f;
         // Channel 0: three explicit segments of 128 bytes and the rest; channel 1: one segment.
         f.bits("1" "1" "0").bits("0").put(128, 13).put(1, 6).bits("0").put(1, 6).bits("0").put(1, 6).bits("1");
         f.bits("1");
         // Same mapping flag, mapping not shared: tables 1, 2, 3 for channel 0, 4 for channel 1.
         f.bits("1" "0").put(1, 1).put(2, 2).put(3, 2).put(4, 3);
         return f.bits("11").plain_filter(1).one_entry_table().frame();
       },
       S::BadMapping},
      {"table_number_above_count", 3,
       [] { return FrameBits{}.bits("1111" "1" "0").put(1, 1).put(3, 2).bits("111").frame(); }, S::BadMapping},
      {"shared_map_unequal_segment_counts", 2,
       [] {
         FrameBits f;
         f.bits("1" "1" "0").bits("0").put(128, 13).put(1, 6).bits("1").bits("1");
         return f.bits("1" "1").put(0, 1).bits("11").frame();
       },
       S::BadMapping},
      {"same_mapping_flag_with_unequal_probability_segments", 2,
       [] {
         FrameBits f;
         f.bits("1" "0" "1" "1");                                  // filters: one segment
         f.bits("1").bits("0").put(4, 13).put(1, 11).bits("1");    // probabilities: two segments
         return f.bits("1" "1").bits("11").frame();
       },
       S::BadMapping},
      {"mapping_rules_hold_but_frame_ends_in_mapping", 6, [] { return FrameBits{}.bits("1111" "1" "0").frame(); },
       S::Truncated},
      {"frame_ends_before_half_probability_flags", 3,
       [] { return FrameBits{}.bits("11111" "0").put(0, 1).put(0, 1).frame(); }, S::Truncated},
      {"filter_method_two_with_order_three", 2,
       [] { return FrameBits{}.simple_head(2).put(2, 7).bits("1").put(2, 2).frame(); }, S::BadFilterCoefSets},
      {"filter_method_three", 2, [] { return FrameBits{}.simple_head(2).put(7, 7).bits("1").put(3, 2).frame(); },
       S::BadFilterCoefSets},
      {"filter_rice_parameter_seven", 2,
       [] { return FrameBits{}.simple_head(2).put(7, 7).bits("1").put(0, 2).put(1, 9).put(7, 3).frame(); }, S::BadFilterCoefSets},
      {"filter_coefficient_256", 2,
       // c1 = r + (3 - x) / 8 with x = -8 * 255: r = 1 gives 256.
       [] { return FrameBits{}.simple_head(2).put(1, 7).bits("1").put(0, 2).put(255, 9).put(0, 3).bits("0" "1" "0").frame(); },
       S::BadFilterCoefSets},
      {"frame_ends_inside_filter_coefficients", 2,
       [] { return FrameBits{}.simple_head(2).put(3, 7).bits("0").put(1, 9).frame(); }, S::Truncated},
      {"table_entry_computed_0", 2,
       // entry1 = r - s with s = -entry0 = -1: r = -1 gives 0.
       [] { return FrameBits{}.simple_head(2).plain_filter(1).put(1, 6).bits("1").put(0, 2).put(0, 7).put(0, 3).bits("0" "1" "1").frame(); },
       S::BadProbabilityTables},
      {"table_entry_computed_129", 2,
       [] { return FrameBits{}.simple_head(2).plain_filter(1).put(1, 6).bits("1").put(0, 2).put(127, 7).put(0, 3).bits("0" "1" "0").frame(); },
       S::BadProbabilityTables},
      {"table_method_three", 2,
       [] { return FrameBits{}.simple_head(2).plain_filter(1).put(5, 6).bits("1").put(3, 2).frame(); }, S::BadProbabilityTables},
      {"table_k_not_below_length", 2,
       [] { return FrameBits{}.simple_head(2).plain_filter(1).put(1, 6).bits("1").put(1, 2).frame(); }, S::BadProbabilityTables},
      {"table_rice_parameter_five", 2,
       [] { return FrameBits{}.simple_head(2).plain_filter(1).put(5, 6).bits("1").put(0, 2).put(3, 7).put(5, 3).frame(); },
       S::BadProbabilityTables},
      {"frame_ends_inside_table", 2,
       [] { return FrameBits{}.simple_head(2).plain_filter(1).put(5, 6).bits("0").put(3, 7).frame(); }, S::Truncated},
      {"first_probability_segment_shorter_than_order", 2,
       [] {
         FrameBits f;
         f.bits("1" "0" "1" "1");                                 // filters: one segment
         f.bits("1").bits("0").put(4, 13).put(2, 11).bits("1");   // probabilities: 8 bytes, then the rest
         f.bits("0").bits("1").bits("1").put(0, 1);                // mappings: one filter, one table
         f.bits("00").plain_filter(128).one_entry_table();
         return f.frame();
       },
       S::InconsistentHeader},
      {"a_data_too_long", 6,
       [] { return FrameBits{}.simple_head(6).plain_filter(6).one_entry_table().zeros(28225).frame(); }, S::ADataTooLong},
  };
}

TEST(DecoderStatus, EachRefusalHasItsStatusAndWritesNothing) {
  for (const auto& c : status_cases()) {
    SCOPED_TRACE(c.name);
    Outputs out(c.channels);
    EXPECT_EQ(decode(c.frame(), c.channels, out), c.want);
    EXPECT_TRUE(out.untouched());
  }
}

// Decoded together with a good frame, in either position, a refused frame keeps
// its status and writes nothing, and the good frame decodes as it does alone.
TEST(DecoderStatus, ARefusalBesideAGoodFrameInEitherPosition) {
  for (const auto& c : status_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes bad = c.frame();
    // A good frame of the same shape: a filter of order 3, A_Data of ones.
    FrameBits good_bits;
    good_bits.simple_head(c.channels).plain_filter(3, -40).one_entry_table();
    for (int i = 0; i < 300; ++i) good_bits.put(0xFF, 8);
    const Bytes good = good_bits.frame();
    Outputs alone(c.channels, 0);
    ASSERT_EQ(decode(good, c.channels, alone), S::Ok);
    auto args = [&](const Bytes& f, Outputs& out) {
      return dst::DecodeFrameArgs{f.data(), static_cast<std::int32_t>(f.size()), c.channels, 4704, out.ptrs};
    };
    for (bool bad_first : {true, false}) {
      SCOPED_TRACE(bad_first ? "refused frame first" : "refused frame second");
      Outputs bad_out(c.channels);
      Outputs good_out(c.channels, 0);
      const auto s = bad_first ? dst::dst_decoder_decode_two_frames(args(bad, bad_out), args(good, good_out))
                               : dst::dst_decoder_decode_two_frames(args(good, good_out), args(bad, bad_out));
      EXPECT_EQ(s[bad_first ? 0 : 1], c.want);
      EXPECT_EQ(s[bad_first ? 1 : 0], S::Ok);
      EXPECT_TRUE(bad_out.untouched());
      EXPECT_TRUE(good_out.planes == alone.planes);
    }
  }
}

TEST(DecoderStatus, ArgumentChecks) {
  const Bytes f = FrameBits{}.simple_head(2).plain_filter(2).one_entry_table().frame();
  Outputs out(2);
  EXPECT_EQ(dst::dst_decoder_decode_frame(nullptr, 5, 2, 4704, out.ptrs), S::BadArguments);
  EXPECT_EQ(dst::dst_decoder_decode_frame(f.data(), 5, 2, 4704, nullptr), S::BadArguments);
  for (int channels : {0, 7, -1}) EXPECT_EQ(decode(f, channels, out), S::BadArguments) << channels;
  for (int length : {0, 4705, -4704}) EXPECT_EQ(decode(f, 2, out, length), S::BadArguments) << length;
  std::uint8_t* missing[2] = {out.ptrs[0], nullptr};
  EXPECT_EQ(dst::dst_decoder_decode_frame(f.data(), 5, 2, 4704, missing), S::BadArguments);
  EXPECT_EQ(dst::dst_decoder_decode_frame(f.data(), 0, 2, 4704, out.ptrs), S::Truncated);
  EXPECT_EQ(dst::dst_decoder_decode_frame(f.data(), -5, 2, 4704, out.ptrs), S::Truncated);
  EXPECT_TRUE(out.untouched());
}

TEST(DecoderStatus, ADataLimitIsExact) {
  // A 10-byte header (6 channels, one filter of order 6, one-entry table): 28224
  // bytes of A_Data are 225792 bits, the most a frame may carry.
  const Bytes ok = FrameBits{}.simple_head(6).plain_filter(6).one_entry_table().zeros(28224).frame();
  ASSERT_EQ(ok.size(), 10u + 28224u);
  Outputs out(6);
  EXPECT_EQ(decode(ok, 6, out), S::Ok);
}

TEST(DecoderStatus, HeaderEndingAtFrameEndDecodesWithEmptyAData) {
  // 2 channels, one filter of order 2: 40 header bits, exactly 5 bytes.
  const Bytes f = FrameBits{}.simple_head(2).plain_filter(2, 1).one_entry_table().frame();
  ASSERT_EQ(f.size(), 5u);
  Outputs out(2);
  EXPECT_EQ(decode(f, 2, out), S::Ok);
  EXPECT_FALSE(out.untouched());
}

}  // namespace

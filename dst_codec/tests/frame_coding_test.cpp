// The typed frame coding interface: decoding of both frame forms, the encoder's
// input checks, the error texts, the presets and the decode-back check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dst/frame_coding.h"
#include "dst/parallel.h"
#include "kit_frames.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A plain stereo frame: a zero first byte, then channel 0 and channel 1 in alternation. As 7 is
// odd, i * 7 modulo 256 takes 256 different values before it repeats, so neighbouring bytes differ
// and swapped channels or a shifted byte would show.
Bytes plain_stereo_frame() {
  Bytes f(9409);
  f[0] = 0x00;
  for (std::size_t i = 1; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

TEST(DecodeFrame, PlainFormIsDeinterleaved) {
  const Bytes f = plain_stereo_frame();
  auto planes = dst::decode_dst_frame(f, 2, 4704);
  ASSERT_TRUE(planes.has_value());
  ASSERT_EQ(planes->planes.size(), 2u);
  for (std::size_t i = 0; i < 4704; ++i) {
    ASSERT_EQ(planes->planes[0][i], f[1 + 2 * i]);
    ASSERT_EQ(planes->planes[1][i], f[2 + 2 * i]);
  }
  Bytes bit6 = f;
  bit6[0] = 0x40;  // bit 6 is not examined
  EXPECT_TRUE(dst::decode_dst_frame(bit6, 2, 4704).has_value());
}

TEST(DecodeFrame, RefusalsInTheirOrder) {
  const Bytes plain = plain_stereo_frame();
  Bytes reserved = plain;
  reserved[0] = 0x01;
  const Bytes shorter(plain.begin(), plain.end() - 1);
  const Bytes empty;
  // 20864 is the longest coded stereo frame that is passed on to the decoder, so 20865 is one
  // over. The first byte 0x80 has the top bit set, which marks the coded form; with 0 there the
  // plain length check would answer instead.
  Bytes too_long(20865, 0);
  too_long[0] = 0x80;
  Bytes longest(20864, 0);
  longest[0] = 0xFF;

  using E = dst::DstError;
  struct Case {
    const char* name;
    const Bytes* frame;
    std::uint8_t channels;
    std::uint32_t bytes;
    E want;
  };
  // The empty frame also comes with 0 channels and with 4705 bytes per channel, and those two
  // faults are reported ahead of the missing data. A plain stereo frame needs 2 * 4704 + 1 = 9409
  // bytes, so 9408 is a mismatch.
  const Case cases[] = {
      {"channels 0 before an empty frame", &empty, 0, 4704, dst::decode_error::BadChannelCount{0}},
      {"channels 7", &plain, 7, 4704, dst::decode_error::BadChannelCount{7}},
      {"4705 bytes per channel", &empty, 2, 4705, dst::decode_error::BadBytesPerChannel{4705}},
      {"empty frame", &empty, 2, 4704, dst::decode_error::Sector{1, 0}},
      {"reserved bits", &reserved, 2, 4704, dst::decode_error::ReservedBitsSet{"DST Processing_Mode 0 Reserved"}},
      {"plain one byte short", &shorter, 2, 4704, dst::decode_error::PlainLengthMismatch{9409, 9408}},
      {"coded above the bound", &too_long, 2, 4704,
       dst::decode_error::DecoderFailed{"DST frame larger than the maximum possible for its area"}},
  };
  for (const auto& c : cases) {
    auto r = dst::decode_dst_frame(*c.frame, c.channels, c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  // At the bound the frame reaches the decoder: this one is a valid frame (one
  // filter of order 1, one-entry tables, an all-zero arithmetic code).
  EXPECT_TRUE(dst::decode_dst_frame(longest, 2, 4704).has_value());
}

TEST(EncodeFrame, InputChecksInTheirOrder) {
  using E = dst::EncodeError;
  auto frame = enc_test::planes_of(enc_test::filled_input(2, 0x69), 2);
  struct Case {
    const char* name;
    dst::ChannelPlanes planes;
    E want;
  };
  // Each case changes its own copy of the good frame, which stays usable for the parameter check
  // at the end. The order is channels, number of planes, plane length field, then the real length
  // of each plane; the first three cases break something further down that order as well.
  std::vector<Case> cases;
  {
    auto f = frame;
    f.channels = 3;
    f.planes.resize(1);
    cases.push_back({"three channels", f, dst::encode_error::BadChannels{3}});
  }
  {
    auto f = frame;
    f.planes.resize(3, f.planes[0]);
    f.plane_len = 4703;
    cases.push_back({"plane count before plane length", f, dst::encode_error::ChannelCountMismatch{2, 3}});
  }
  {
    auto f = frame;
    f.plane_len = 4703;
    f.planes[1].resize(4703);
    cases.push_back({"plane length field", f, dst::encode_error::BadFrameLength{4703}});
  }
  {
    auto f = frame;
    f.planes[1].resize(4703);
    cases.push_back({"second plane short", f, dst::encode_error::ChannelLengthMismatch{1, 4704, 4703}});
  }
  const dst::EncParams p = dst::preset_candidates(dst::CompressionLevel::Turbo, 2)[0];
  // Both typed entry points get the same bad planes and have to report the same error, whether
  // they are given one candidate or a whole list.
  for (const auto& c : cases) {
    auto one = dst::encode_dst_frame(c.planes, p, dst::DecodeBackCheck::Run, 0);
    ASSERT_FALSE(one.has_value()) << c.name;
    EXPECT_EQ(one.error(), c.want) << c.name;
    auto many = dst::encode_dst_frame_search(c.planes, dst::preset_candidates(dst::CompressionLevel::Max, 2), dst::DecodeBackCheck::Run, 0, {});
    ASSERT_FALSE(many.has_value()) << c.name;
    EXPECT_EQ(many.error(), c.want) << c.name;
  }
  // The planes are valid here, so the refusal comes from the encoder's parameter check, where
  // order 0 is out of range, and reaches the caller as an InternalEncodeError with a fixed reason.
  dst::EncParams refused = p;
  refused.max_order = 0;
  auto r = dst::encode_dst_frame(frame, refused, dst::DecodeBackCheck::Run, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), E{dst::encode_error::InternalEncodeError{"C encoder refused caller-supplied EncParams (lever out of range)"}});
}

TEST(EncodeError, TextForms) {
  using E = dst::EncodeError;
  // In the first escaped reason, C2 85 is the control U+0085 and becomes an escape, while C2 A0 is
  // U+00A0 and passes unchanged. In the second, 80 cannot follow E0 and 90 cannot follow F4, so
  // each of those pairs gives two replacement characters; E2 80 is a valid start cut short and
  // gives one, also at the end of the string.
  const std::pair<E, std::string> cases[] = {
      {dst::encode_error::BadChannels{3}, "BadChannels { value: 3 }"},
      {dst::encode_error::BadFrameLength{4703}, "BadFrameLength { value: 4703 }"},
      {dst::encode_error::ChannelLengthMismatch{1, 4704, 4703}, "ChannelLengthMismatch { channel: 1, need: 4704, have: 4703 }"},
      {dst::encode_error::ChannelCountMismatch{2, 3}, "ChannelCountMismatch { need: 2, have: 3 }"},
      {dst::encode_error::InternalEncodeError{"C encoder staging buffer too small"},
       "InternalEncodeError { reason: \"C encoder staging buffer too small\" }"},
      {dst::encode_error::EncodeWorkerPanicked{}, "EncodeWorkerPanicked"},
      {dst::encode_error::SelfCheckFailed{17}, "SelfCheckFailed { frame_index: 17 }"},
      {dst::encode_error::CEncoderContract{-4}, "CEncoderContract { code: -4 }"},
      // The reason is quoted by the one rule of every debug form: C0 and C1
      // controls escaped, each malformed UTF-8 subpart one U+FFFD.
      {dst::encode_error::InternalEncodeError{"q\"\\\t\x1b" "\xC2\x85" "\xC2\xA0\x7F"},
       "InternalEncodeError { reason: \"q\\\"\\\\\\t\\u{1b}\\u{85}\xC2\xA0\\u{7f}\" }"},
      {dst::encode_error::InternalEncodeError{"\xE0\x80" "|" "\xE2\x80" "|" "\xF4\x90" "|" "\xE2\x80"},
       "InternalEncodeError { reason: \"\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\" }"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.text(), text);
}

// Writes kind, smooth, map and boost, as in 1/1/0/3e-6. Boosts are compared exactly, so a preset
// has to hold the very same float constant; anything else prints as a question mark and fails the
// list comparison.
std::string describe(const dst::EncParams& p) {
  const char* boost = p.lag0_boost == 0.0f     ? "0"
                      : p.lag0_boost == 1e-6f  ? "1e-6"
                      : p.lag0_boost == 3e-6f  ? "3e-6"
                      : p.lag0_boost == 1e-5f  ? "1e-5"
                                               : "?";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d/%s", p.analysis_kind, p.smooth, p.filter_map, boost);
  return buf;
}

// The keys are level and channel count. Order is compared as well as content, since pre-selection
// breaks ties in favour of the earlier candidate. The longest list, level 0 with six channels, has
// 26 entries, well under the 65 that the search refuses. Level 7 lies outside the levels 0 to 3
// and gets the list of level 0.
TEST(Presets, ListsAsPublished) {
  const std::pair<std::pair<int, int>, std::string> lists[] = {
      {{0, 2},
       "1/1/1/0 1/1/1/1e-6 1/1/1/3e-6 1/1/1/1e-5 5/1/1/0 5/1/1/3e-6 5/1/1/1e-5 6/1/1/0 6/1/1/3e-6 6/1/1/1e-5 1/1/0/0 "
       "1/0/0/0"},
      {{0, 6},
       "1/1/1/0 1/1/1/1e-6 1/1/1/3e-6 1/1/1/1e-5 1/0/1/0 5/1/1/0 5/1/1/3e-6 5/1/1/1e-5 6/1/1/0 6/1/1/3e-6 6/1/1/1e-5 "
       "1/1/2/0 1/1/2/1e-6 1/1/2/3e-6 1/1/2/1e-5 1/0/2/0 5/1/2/0 5/1/2/3e-6 5/1/2/1e-5 6/1/2/0 6/1/2/3e-6 6/1/2/1e-5 "
       "1/1/0/0 1/1/0/1e-6 1/1/0/3e-6 1/0/0/0"},
      {{1, 2}, "1/1/1/0 1/1/1/1e-6 1/1/1/3e-6 1/1/1/1e-5 1/1/0/0 1/0/0/0"},
      {{1, 5},
       "1/1/1/0 1/1/1/1e-6 1/1/1/3e-6 1/1/1/1e-5 1/1/2/0 1/1/2/1e-6 1/1/2/3e-6 1/1/2/1e-5 1/1/0/0 1/1/0/1e-6 "
       "1/1/0/3e-6 1/0/0/0"},
      {{2, 2}, "1/1/1/0 1/1/1/1e-6 1/1/1/3e-6"},
      {{2, 6}, "1/1/1/0 1/1/2/0 1/1/0/0"},
      {{3, 2}, "1/1/1/0"},
      {{3, 6}, "1/1/2/0"},
      {{7, 2}, "1/1/1/0 1/1/1/1e-6 1/1/1/3e-6 1/1/1/1e-5 5/1/1/0 5/1/1/3e-6 5/1/1/1e-5 6/1/1/0 6/1/1/3e-6 6/1/1/1e-5 "
               "1/1/0/0 1/0/0/0"},
  };
  for (const auto& [key, want] : lists) {
    std::string got;
    for (const auto& p : dst::preset_candidates(static_cast<dst::CompressionLevel>(key.first), static_cast<std::uint8_t>(key.second))) {
      // These six fields have the same value throughout the lists, so they are checked apart from
      // the text form, which covers the four that vary.
      EXPECT_EQ(p.error_floor, 0.003f);
      EXPECT_EQ(p.max_order, 128);
      EXPECT_EQ(p.coef_guard, 1);
      EXPECT_EQ(p.code_tables, 1);
      EXPECT_EQ(p.trim_tables, 1);
      EXPECT_EQ(p.covariance, 0);
      got += (got.empty() ? "" : " ") + describe(p);
    }
    EXPECT_EQ(got, want) << "level " << key.first << " channels " << key.second;
  }
}

TEST(EncodeFrame, CodedFramesDecodeBackAndCorruptionIsCaught) {
  for (std::uint32_t channels : {2u, 5u, 6u}) {
    const auto frame = enc_test::planes_of(enc_test::kit_input(channels, 0), channels);
    auto coded = dst::encode_dst_frame_search(
        frame, dst::preset_candidates(dst::CompressionLevel::Fast, static_cast<std::uint8_t>(channels)),
        dst::DecodeBackCheck::Run, 3, {});
    ASSERT_TRUE(coded.has_value()) << coded.error().text();
    EXPECT_TRUE(coded->dst_coded);
    EXPECT_EQ(coded->bytes[0] >> 7, 1);
    EXPECT_LT(coded->bytes.size(), channels * 4704u + 1);
    EXPECT_TRUE(dst::verify_encoded_frame(frame, coded->bytes, 3).has_value());
    Bytes broken = coded->bytes;
    // The flipped bit lies in the middle of the frame, so the first byte still marks the coded
    // form and the damage has to be caught by the decode-back check. The error carries the index
    // passed in, here 17.
    broken[broken.size() / 2] ^= 0x10;
    auto check = dst::verify_encoded_frame(frame, broken, 17);
    ASSERT_FALSE(check.has_value());
    EXPECT_EQ(check.error(), dst::EncodeError{dst::encode_error::SelfCheckFailed{17}});
  }
}

// Checked together, two coded frames get each the verdict it gets alone: good
// and corrupted in either position, both corrupted, a frame checked against
// another frame's coding.
TEST(EncodeFrame, DecodeBackChecksTogetherGiveEachFramesOwnVerdict) {
  for (std::uint32_t channels : {2u, 5u, 6u}) {
    SCOPED_TRACE(::testing::Message() << channels << " channels");
    const auto a = enc_test::planes_of(enc_test::kit_input(channels, 0), channels);
    const auto b = enc_test::planes_of(enc_test::kit_input(channels, 1), channels);
    const auto presets = dst::preset_candidates(dst::CompressionLevel::Turbo, static_cast<std::uint8_t>(channels));
    auto ca = dst::encode_dst_frame_search(a, presets, dst::DecodeBackCheck::Skip, 0, {});
    auto cb = dst::encode_dst_frame_search(b, presets, dst::DecodeBackCheck::Skip, 1, {});
    ASSERT_TRUE(ca && cb);
    Bytes broken_a = ca->bytes;
    broken_a[broken_a.size() / 2] ^= 0x10;
    Bytes broken_b = cb->bytes;
    broken_b[broken_b.size() / 3] ^= 0x01;
    struct Case {
      const char* name;
      const dst::ChannelPlanes& first;
      const Bytes& coded_first;
      const dst::ChannelPlanes& second;
      const Bytes& coded_second;
    };
    // Swapped codings are intact frames that belong to the other planes, so only the comparison
    // with the planes can reject them. The last case passes the same planes and bytes on both
    // sides.
    for (const Case& c : {Case{"both good", a, ca->bytes, b, cb->bytes}, Case{"first corrupted", a, broken_a, b, cb->bytes},
                          Case{"second corrupted", a, ca->bytes, b, broken_b}, Case{"both corrupted", a, broken_a, b, broken_b},
                          Case{"codings swapped", a, cb->bytes, b, ca->bytes}, Case{"one frame twice", a, ca->bytes, a, ca->bytes}}) {
      SCOPED_TRACE(c.name);
      // The indices 11 and 12 differ so that a failure credited to the wrong frame shows, because
      // a failed check carries its index.
      const auto [got0, got1] = dst::verify_encoded_frames_together(c.first, c.coded_first, 11, c.second, c.coded_second, 12);
      EXPECT_EQ(got0, dst::verify_encoded_frame(c.first, c.coded_first, 11));
      EXPECT_EQ(got1, dst::verify_encoded_frame(c.second, c.coded_second, 12));
    }
  }
}

// Coded together, two frames get each the bytes or the error it gets alone.
TEST(EncodeFrame, FramesCodedTogetherAsEachAlone) {
  const auto stereo = enc_test::kit_frames(2, 2);
  const auto six = enc_test::kit_frames(6, 2);
  dst::ChannelPlanes bad = stereo[0];
  bad.channels = 3;  // refused by the encoder before any coding
  struct Case {
    const char* name;
    const dst::ChannelPlanes& first;
    const dst::ChannelPlanes& second;
  };
  // The pairs mix channel counts and put the refused frame on either side, so its neighbour has to
  // come out as if coded alone.
  for (const Case& c : {Case{"stereo", stereo[0], stereo[1]}, Case{"six channels", six[0], six[1]},
                        Case{"stereo beside six channels", stereo[1], six[0]}, Case{"refused frame first", bad, stereo[1]},
                        Case{"refused frame second", six[1], bad}}) {
    SCOPED_TRACE(c.name);
    const auto [got0, got1] = dst::encode_frames_at_level_together(c.first, c.second, dst::CompressionLevel::Turbo, 4, 5);
    // Whole results are compared, value or error, against a separate call with the same frame
    // index.
    EXPECT_EQ(got0, dst::encode_frame_at_level(c.first, dst::CompressionLevel::Turbo, 4));
    EXPECT_EQ(got1, dst::encode_frame_at_level(c.second, dst::CompressionLevel::Turbo, 5));
  }
}

// Each Max candidate is run by itself, so one that fails on constant input cannot hide behind a
// better one as it could in a search. Either frame form is accepted; the flag has to agree with
// the top bit, and the decode-back check runs inside the call.
TEST(EncodeFrame, ConstantFramesGiveAFrame) {
  for (std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x69}, std::uint8_t{0x55}}) {
    const auto frame = enc_test::planes_of(enc_test::filled_input(2, byte), 2);
    for (const auto& p : dst::preset_candidates(dst::CompressionLevel::Max, 2)) {
      auto coded = dst::encode_dst_frame(frame, p, dst::DecodeBackCheck::Run, 0);
      ASSERT_TRUE(coded.has_value()) << int(byte) << " " << coded.error().text();
      EXPECT_EQ(coded->dst_coded, (coded->bytes[0] >> 7) == 1);
    }
  }
}

}  // namespace

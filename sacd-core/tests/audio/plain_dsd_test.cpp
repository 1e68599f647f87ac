/*
 * Checks that per-channel byte planes and the byte-interleaved frame convert into each other
 * without loss, then that inconsistent input is refused. The stereo pair of functions works on
 * frames of 9408 bytes, while the general pair takes a channel count. The planes_of helper builds
 * consistent frames, and the refusal cases spoil one property of such a frame, or ask for a wrong
 * count or length.
 */
#include "sacd/audio/plain_dsd.h"

#include <gtest/gtest.h>

namespace sacd::audio {
namespace {


ChannelPlanes planes_of(std::vector<std::uint8_t> fills) {
  ChannelPlanes f;
  for (auto v : fills) f.planes.push_back(Bytes(FRAME_BYTES_PER_CHANNEL, v));
  f.channels = std::uint8_t(fills.size());
  return f;
}

TEST(PlainDsd, InterleavesAlternatingAndBack) {
  ChannelPlanes f = planes_of({0x11, 0x22});
  auto il = plain_dsd_interleave(f);
  ASSERT_TRUE(il);
  ASSERT_EQ(il->size(), 9408u);
  for (std::size_t i = 0; i < il->size(); ++i) ASSERT_EQ((*il)[i], i % 2 == 0 ? 0x11 : 0x22) << i;
  auto back = plain_dsd_deinterleave(*il);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
}

TEST(PlainDsd, SixChannelPositionsRoundTrip) {
  ChannelPlanes f;
  f.channels = 6;
  for (std::size_t c = 0; c < 6; ++c) {
    Bytes p(FRAME_BYTES_PER_CHANNEL);
    // The c * 31 term gives the six channels different values at the same j, so swapped channels
    // would show.
    for (std::size_t j = 0; j < p.size(); ++j) p[j] = std::uint8_t(j * 7 + c * 31);
    f.planes.push_back(p);
  }
  auto il = interleave_planes(f, 6);
  ASSERT_TRUE(il);
  EXPECT_EQ((*il)[1000 * 6 + 4], f.planes[4][1000]);
  auto back = deinterleave_frame(*il, 6);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);
}

TEST(PlainDsd, MonoAndSilence) {
  ChannelPlanes mono = planes_of({0x42});
  mono.planes[0][17] = 0x99;
  EXPECT_EQ(*interleave_planes(mono, 1), mono.planes[0]);
  EXPECT_EQ(*plain_dsd_interleave(silent_stereo_frame()), Bytes(9408, 0x69));
  EXPECT_EQ(silent_plane(), Bytes(4704, 0x69));
}

TEST(PlainDsd, Refusals) {
  EXPECT_EQ(plain_dsd_deinterleave(Bytes(9407)).error(), PlainDsdError(plain_dsd::LengthMismatch{9408, 9407}));
  EXPECT_EQ(deinterleave_frame(Bytes(4704), 0).error(), PlainDsdError(plain_dsd::LengthMismatch{0, 4704}));
  ChannelPlanes short_plane = planes_of({1, 2});
  short_plane.planes[1].pop_back();
  // Errors carry the expected size first: the shortened plane has 4703 bytes where 4704 are
  // needed.
  EXPECT_EQ(plain_dsd_interleave(short_plane).error(), PlainDsdError(plain_dsd::LengthMismatch{4704, 4703}));
  EXPECT_EQ(interleave_planes(planes_of({1, 2}), 6).error(), PlainDsdError(plain_dsd::PlaneCountMismatch{2, 2}));
  EXPECT_EQ(interleave_planes(planes_of({1, 2}), 0).error(), PlainDsdError(plain_dsd::PlaneCountMismatch{0, 2}));
  ChannelPlanes liar = planes_of({1, 2});
  // Only the declared count is changed; two planes remain, so the error reports 3 against 2.
  liar.channels = 3;
  EXPECT_EQ(interleave_planes(liar, 3).error(), PlainDsdError(plain_dsd::PlaneCountMismatch{3, 2}));
}

}  // namespace
}  // namespace sacd::audio

// Channel placement: the silence test, switched-off positions silenced, and
// every placement of file channels on area positions, passed or refused.
#include <gtest/gtest.h>

#include <vector>

#include "velnomar/audio_source/channel_placement.h"

namespace {

using namespace sacd::audio;
using namespace velnomar::audio_source;
using sacd::Bytes;
using velnomar::build::BuildError;
using velnomar::build::build_error::ChannelPlacement;

Bytes plane_of(std::uint8_t fill) { return Bytes(FRAME_BYTES_PER_CHANNEL, fill); }

// File channel i carries a plane of byte 0x10 + i (never a balanced byte: sound).
ChannelPlanes file_frame(std::size_t channels) {
  ChannelPlanes f;
  for (std::size_t i = 0; i < channels; ++i) f.planes.push_back(plane_of(static_cast<std::uint8_t>(0x10 + i)));
  f.channels = static_cast<std::uint8_t>(channels);
  return f;
}

TEST(ChannelPlacement, SilenceIsOneBalancedByteRepeated) {
  Bytes one_off = plane_of(0x69);
  one_off[100] = 0x68;
  struct Case {
    Bytes plane;
    bool silent;
  };
  for (const Case& c : {Case{plane_of(0x69), true}, Case{plane_of(0x96), true}, Case{plane_of(0x55), true},
                        Case{plane_of(0x0F), true}, Case{Bytes{0xAA}, true}, Case{one_off, false}, Case{Bytes{}, false},
                        Case{plane_of(0x00), false}, Case{plane_of(0xFF), false}, Case{plane_of(0x6B), false}})
    EXPECT_EQ(is_dsd_silence(c.plane), c.silent) << int(c.plane.empty() ? -1 : c.plane[0]);
}

TEST(ChannelPlacement, PlacesOrRefusesEachLayout) {
  struct Case {
    std::uint8_t channels;
    MuteMask mask;
    std::vector<std::uint8_t> roles;
    std::vector<int> want;  // per position: the file channel, or -1 for a silent plane
    std::optional<PlacementError> error;
    std::size_t planes = 0;  // 0: one per role
  };
  const std::vector<Case> cases = {
      {5, 0, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}, {}},
      {5, 0, {2, 1, 3, 4, 5}, {1, 0, 2, 3, 4}, {}},
      {6, 0, {1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5}, {}},
      {6, 0, {6, 5, 4, 3, 2, 1}, {5, 4, 3, 2, 1, 0}, {}},
      {5, 0, {1, 1, 3, 4, 5}, {}, placement::TwoChannelsOnePosition{1}},
      {5, 0, {1, 2, 3, 4, 7}, {}, placement::PositionNotInLayout{4, 7}},
      {5, 0, {1, 2, 3, 4, 0}, {}, placement::PositionNotInLayout{4, 0}},
      // Centre switched off and not fed: the output has silence there.
      {5, 4, {1, 2, 4, 5}, {0, 1, -1, 2, 3}, {}},
      // Centre switched off but fed with sound.
      {5, 4, {1, 2, 3, 4, 5}, {}, placement::SwitchedOffCarriesSound{2, 3}},
      // LFE missing while it plays.
      {6, 0, {1, 2, 3, 5, 6}, {}, placement::PositionWithoutChannel{4}},
      // A half-present surround pair: its missing partner is silence.
      {6, 0, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, -1}, {}},
      {5, 0, {1, 2, 3}, {}, placement::Internal{"plane count != role count"}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.roles));
    ChannelPlanes in = file_frame(c.planes != 0 ? c.planes : c.roles.size());
    auto out = map_file_channels(in, c.roles, c.channels, c.mask, 1, 3);
    if (c.error) {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), BuildError(ChannelPlacement{*c.error, 1, 3}));
      continue;
    }
    ASSERT_TRUE(out.has_value()) << out.error().debug();
    ASSERT_EQ(out->channels, c.channels);
    ASSERT_EQ(out->planes.size(), c.channels);
    for (std::size_t p = 0; p < c.want.size(); ++p) {
      const Bytes want = c.want[p] < 0 ? silent_plane() : in.planes[static_cast<std::size_t>(c.want[p])];
      EXPECT_EQ(out->planes[p], want) << "position " << p + 1;
    }
  }
}

TEST(ChannelPlacement, SilencingSwitchedOffPositionsLetsTheFramePass) {
  ChannelPlanes f = file_frame(5);
  const std::vector<std::uint8_t> roles{1, 2, 3, 4, 5};
  f.planes[1] = plane_of(0x96);  // already silent: kept as it is
  silence_muted_positions(f, roles, 5, 4 | 2);
  EXPECT_EQ(f.planes[0], plane_of(0x10));
  EXPECT_EQ(f.planes[1], plane_of(0x96));
  EXPECT_EQ(f.planes[2], silent_plane());
  EXPECT_EQ(f.planes[3], silent_plane());
  EXPECT_EQ(f.planes[4], silent_plane());
  const auto out = map_file_channels(f, roles, 5, 4 | 2, 0, 0);
  ASSERT_TRUE(out.has_value()) << out.error().debug();
  // With the mask off the same positions may carry sound again.
  EXPECT_TRUE(map_file_channels(file_frame(5), roles, 5, 0, 0, 0).has_value());
}

TEST(ChannelPlacement, AFileChannelPlaneOfTheWrongLengthIsInternal) {
  ChannelPlanes f = file_frame(5);
  f.planes[4].pop_back();
  EXPECT_EQ(map_file_channels(f, std::vector<std::uint8_t>{1, 2, 3, 4, 5}, 5, 0, 0, 0).error(),
            BuildError(ChannelPlacement{placement::Internal{"plane is not one frame long"}, 0, 0}));
}

}  // namespace

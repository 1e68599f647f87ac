// Channel roles, positions, layouts and mute masks: the tables that say which
// loudspeaker a channel feeds.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sacd/audio/roles.h"

namespace {

using namespace sacd::audio;
using K = DffChannelId::Kind;
using Roles = std::vector<SpeakerRole>;
using Positions = std::vector<ChannelPosition>;

DffChannelId id(K k) { return DffChannelId::of(k); }

TEST(Roles, ChannelIdsFromBytesRolesPositionsAndNames) {
  // The three positions are those expected in areas of 6, 5 and 2 channels, counted from 1, with
  // nullopt where the area has no such channel. A 5-channel area has no LFE, so LS moves from
  // position 5 to 4 and RS from 6 to 5.
  struct Row {
    const char* bytes;
    K kind;
    SpeakerRole role;
    std::optional<ChannelPosition> pos6, pos5, pos2;
    const char* name;
  };
  const Row rows[] = {
      {"SLFT", K::Slft, kRoleL, 1, 1, 1, "SLFT"},       {"SRGT", K::Srgt, kRoleR, 2, 2, 2, "SRGT"},
      {"C   ", K::C, kRoleC, 3, 3, 3, "C"},             {"LFE ", K::Lfe, kRoleLfe, 4, std::nullopt, std::nullopt, "LFE"},
      {"LS  ", K::Ls, kRoleLs, 5, 4, std::nullopt, "LS"}, {"RS  ", K::Rs, kRoleRs, 6, 5, std::nullopt, "RS"},
      {"MLFT", K::Mlft, kRoleL, 1, 1, 1, "MLFT"},       {"MRGT", K::Mrgt, kRoleR, 2, 2, 2, "MRGT"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    // The identifier is passed as four raw bytes, so short names in the table carry their padding
    // spaces.
    const auto got = DffChannelId::from_bytes({std::uint8_t(r.bytes[0]), std::uint8_t(r.bytes[1]),
                                               std::uint8_t(r.bytes[2]), std::uint8_t(r.bytes[3])});
    EXPECT_EQ(got, id(r.kind));
    EXPECT_EQ(dff_channel_id_role(got), r.role);
    EXPECT_EQ(dff_channel_id_position(got, 6), r.pos6);
    EXPECT_EQ(dff_channel_id_position(got, 5), r.pos5);
    EXPECT_EQ(dff_channel_id_position(got, 2), r.pos2);
    EXPECT_EQ(dff_channel_id_position(got, 3), r.pos2);  // any other area count
    EXPECT_EQ(channel_id_name(got), r.name);
  }
  // Identifiers are compared byte for byte: case and padding matter.
  const auto lower = DffChannelId::from_bytes({'s', 'l', 'f', 't'});
  EXPECT_EQ(lower.kind, K::Other);
  // Zero bytes are not accepted as padding: only C followed by three spaces is the centre channel.
  EXPECT_EQ(DffChannelId::from_bytes({'C', 0, 0, 0}).kind, K::Other);
  EXPECT_EQ(dff_channel_id_role(lower), kNoRole);
  EXPECT_EQ(dff_channel_id_position(lower, 6), std::nullopt);
}

TEST(Roles, OtherIdNamesAreLossyUtf8WithoutTrailingBlanks) {
  // Trimming works on decoded characters, not on bytes: the two-byte no-break space goes as a
  // whole, while E3 80 81 stays although it shares its first two bytes with the ideographic space.
  // Leading blanks are kept. A byte that is not valid UTF-8, such as 0xFF, becomes the three-byte
  // replacement character. Some expected strings are split in two because a following letter a or
  // b would otherwise be read as part of the hex escape.
  const struct {
    std::array<std::uint8_t, 4> bytes;
    const char* name;
  } rows[] = {
      {{'C', '0', '0', '0'}, "C000"},
      {{'A', 'B', ' ', ' '}, "AB"},
      {{'A', '\t', '\n', ' '}, "A"},
      {{' ', 'x', ' ', ' '}, " x"},
      {{0xFF, 'a', ' ', ' '}, "\xEF\xBF\xBD" "a"},
      {{0xC3, 0xA9, 'b', ' '}, "\xC3\xA9" "b"},
      {{'L', 'F', 0xC2, 0xA0}, "LF"},         // no-break space
      {{'C', 0xE3, 0x80, 0x80}, "C"},         // ideographic space
      {{'C', 0xE3, 0x80, 0x81}, "C\xE3\x80\x81"},  // an ideographic full stop stays
  };
  for (const auto& r : rows) EXPECT_EQ(channel_id_name(DffChannelId::other(r.bytes)), r.name);
}

TEST(Roles, RolesOfIdLists) {
  const std::vector<DffChannelId> known = {id(K::Mlft), id(K::Mrgt), id(K::C)};
  EXPECT_EQ(roles_of_channel_ids(known), (Roles{kRoleL, kRoleR, kRoleC}));
  const std::vector<DffChannelId> mixed = {id(K::Slft), DffChannelId::other({'X', 'X', 'X', 'X'}), id(K::Rs)};
  // One unknown identifier makes the whole strict list fail, whereas the lenient function below
  // drops it and keeps the order of the others.
  EXPECT_EQ(roles_of_channel_ids(mixed), std::nullopt);
  EXPECT_EQ(known_roles_of_channel_ids(mixed), (Roles{kRoleL, kRoleRs}));
  // An empty list is not a failure: it gives an empty role list, not nullopt.
  EXPECT_EQ(roles_of_channel_ids({}), Roles{});
}

TEST(Roles, DsfChannelTypes) {
  using Ids = std::vector<DffChannelId>;
  EXPECT_EQ(dsf_channel_type_ids(3), (Ids{id(K::Mlft), id(K::Mrgt), id(K::C)}));
  // Types 4 and 5 both describe four channels but feed different loudspeakers, so a channel count
  // alone cannot replace the type.
  EXPECT_EQ(dsf_channel_type_ids(4), (Ids{id(K::Mlft), id(K::Mrgt), id(K::Ls), id(K::Rs)}));
  EXPECT_EQ(dsf_channel_type_ids(5), (Ids{id(K::Mlft), id(K::Mrgt), id(K::C), id(K::Lfe)}));
  EXPECT_EQ(dsf_channel_type_ids(6), (Ids{id(K::Mlft), id(K::Mrgt), id(K::C), id(K::Ls), id(K::Rs)}));
  EXPECT_EQ(dsf_channel_type_ids(7), (Ids{id(K::Mlft), id(K::Mrgt), id(K::C), id(K::Lfe), id(K::Ls), id(K::Rs)}));
  for (int t : {0, 1, 2, 8, 255}) EXPECT_EQ(dsf_channel_type_ids(static_cast<std::uint8_t>(t)), std::nullopt) << t;
}

TEST(Roles, LayoutsTheirRolesAndAreaConfigs) {
  // The config pairs an area's channel count with a mute mask. 4.1 is a 6-channel area with mask
  // 4, which silences channel 3 and leaves five playing; 3.0 is a 5-channel area with mask 2,
  // which silences channels 4 and 5 and leaves three.
  const struct {
    ChannelLayout layout;
    const char* name;
    Roles roles;
    ChannelConfig config;
  } rows[] = {
      {ChannelLayout::L5_1, "5.1", {0, 1, 2, 3, 4, 5}, {6, 0}}, {ChannelLayout::L5_0, "5.0", {0, 1, 2, 4, 5}, {5, 0}},
      {ChannelLayout::L4_1, "4.1", {0, 1, 3, 4, 5}, {6, 4}},    {ChannelLayout::Quadro, "quadro", {0, 1, 4, 5}, {5, 4}},
      {ChannelLayout::L3_1, "3.1", {0, 1, 2, 3}, {6, 2}},       {ChannelLayout::L3_0, "3.0", {0, 1, 2}, {5, 2}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(layout_name(r.layout), r.name);
    EXPECT_EQ(layout_roles(r.layout), r.roles);
    EXPECT_EQ(layout_channel_config(r.layout), r.config);
    // A layout's config must itself be a legal pair, so a new layout needs a mask that
    // mute_mask_allowed accepts.
    EXPECT_TRUE(mute_mask_allowed(r.config.channels, r.config.mute_mask));
    EXPECT_EQ(layout_from_roles(r.roles), r.layout);
    // The roles a layout's area leaves playing are exactly its roles.
    EXPECT_EQ(active_channel_numbers(r.config.channels, r.config.mute_mask).size(), r.roles.size());
  }
  using Ls = std::vector<ChannelLayout>;
  EXPECT_EQ(layouts_for_channel_count(3), Ls{ChannelLayout::L3_0});
  // Four and five channels are ambiguous, so the result is a list, and its order is part of what
  // is compared.
  EXPECT_EQ(layouts_for_channel_count(4), (Ls{ChannelLayout::Quadro, ChannelLayout::L3_1}));
  EXPECT_EQ(layouts_for_channel_count(5), (Ls{ChannelLayout::L5_0, ChannelLayout::L4_1}));
  EXPECT_EQ(layouts_for_channel_count(6), Ls{ChannelLayout::L5_1});
  for (std::uint32_t n : {0u, 1u, 2u, 7u}) EXPECT_TRUE(layouts_for_channel_count(n).empty());
}

TEST(Roles, LayoutFromRolesAndLfePosition) {
  // Roles are matched as a set: order is ignored, but a repeated role or kNoRole prevents a match,
  // even when the number of entries fits a layout.
  const struct {
    Roles roles;
    std::optional<ChannelLayout> want;
  } rows[] = {
      {{kRoleRs, kRoleLs, kRoleR, kRoleL}, ChannelLayout::Quadro},
      {{kRoleL, kRoleR, kRoleL, kRoleC}, std::nullopt},   // a repeated role
      {{kRoleL, kRoleR}, std::nullopt},
      {{kRoleL, kRoleR, kRoleC, kNoRole}, std::nullopt},
      {{kRoleC, kRoleLfe, kRoleR, kRoleL}, ChannelLayout::L3_1},
      {{}, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(layout_from_roles(r.roles), r.want);

  // These LFE positions count from 0, unlike the channel numbers elsewhere in the tests. With four
  // channels, index 3 is the fourth channel and means 3.1; with five, index 2 means 4.1. Anything
  // but a single index at the expected place gives nothing, and so does a count of 6.
  const struct {
    std::uint32_t channels;
    std::vector<std::uint32_t> lfe;
    std::optional<ChannelLayout> want;
  } lfe_rows[] = {
      {4, {3}, ChannelLayout::L3_1}, {5, {2}, ChannelLayout::L4_1}, {4, {2}, std::nullopt},
      {5, {2, 3}, std::nullopt},     {6, {3}, std::nullopt},        {4, {}, std::nullopt},
  };
  for (const auto& r : lfe_rows) EXPECT_EQ(layout_from_lfe_position(r.channels, r.lfe), r.want);

  // Explicit roles win even when they do not fit the layout; the layout is used only when there
  // are none.
  EXPECT_EQ(roles_or_layout(Roles{kRoleC}, ChannelLayout::L5_1), Roles{kRoleC});
  EXPECT_EQ(roles_or_layout(std::nullopt, ChannelLayout::L3_0), (Roles{0, 1, 2}));
  EXPECT_TRUE(roles_have_duplicate(Roles{kRoleL, kRoleC, kRoleL}));
  // Several channels without a role do not count as duplicates.
  EXPECT_FALSE(roles_have_duplicate(Roles{kNoRole, kRoleL, kNoRole}));
  EXPECT_FALSE(roles_have_duplicate(Roles{}));
}

TEST(Roles, MuteMasks) {
  // Being legal depends on the area as well as the mask: mask 8 is allowed for 6 channels but not
  // for 5, and a 3- or 4-channel area is refused even with mask 0. Masks 2 and 4 are each allowed
  // in a 6-channel area, but their sum 6 is not.
  const struct {
    std::uint8_t channels;
    MuteMask mask;
    bool allowed;
  } allowed[] = {
      {6, 12, true}, {6, 6, false}, {6, 13, false}, {5, 8, false}, {5, 4, true},  {2, 0, true},
      {2, 2, false}, {3, 0, false}, {4, 0, false},  {6, 10, true}, {6, 14, false}, {5, 6, false},
  };
  for (const auto& r : allowed) EXPECT_EQ(mute_mask_allowed(r.channels, r.mask), r.allowed) << int(r.channels) << "/" << int(r.mask);
  // Exactly the six legal masks of a 6-channel area.
  Positions legal6;
  for (MuteMask m = 0; m < 16; ++m) {
    if (mute_mask_allowed(6, m)) legal6.push_back(m);
  }
  EXPECT_EQ(legal6, (Positions{0, 2, 4, 8, 10, 12}));

  // These functions also answer for masks that are not legal, such as 15 or 6. Bit 1 silences
  // channels 1 and 2, bit 2 the surround pair, bit 4 channel 3 and bit 8 the LFE. Bits for
  // channels the area lacks do nothing, as with 8 in a 5-channel area, but bit 1 names channels 1
  // and 2 even when the count is 0.
  const struct {
    std::uint8_t channels;
    MuteMask mask;
    Positions muted, active;
  } rows[] = {
      {5, 8, {}, {1, 2, 3, 4, 5}},
      {6, 15, {1, 2, 3, 4, 5, 6}, {}},
      {5, 6, {3, 4, 5}, {1, 2}},
      {6, 4, {3}, {1, 2, 4, 5, 6}},
      {5, 2, {4, 5}, {1, 2, 3}},
      {2, 2, {}, {1, 2}},
      {0, 1, {1, 2}, {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(muted_channel_numbers(r.channels, r.mask), r.muted) << int(r.channels) << "/" << int(r.mask);
    EXPECT_EQ(active_channel_numbers(r.channels, r.mask), r.active) << int(r.channels) << "/" << int(r.mask);
  }

  // The reverse direction yields only legal masks. In a 6-channel area, playing 1 to 4 silences 5
  // and 6, which is mask 2. Playing 1, 2 and 4 would need mask 6, so there is no answer. Order
  // does not matter, but a repeated position is refused.
  const struct {
    std::uint8_t channels;
    Positions positions;
    std::optional<MuteMask> mask;
  } for_active[] = {
      {6, {1, 2, 3, 4}, 2}, {5, {1, 2, 4, 5}, 4}, {6, {1, 2, 4}, std::nullopt}, {6, {1, 1, 2}, std::nullopt},
      {6, {6, 5, 4, 3, 2, 1}, 0}, {2, {1, 2}, 0}, {2, {1}, std::nullopt},
  };
  for (const auto& r : for_active) EXPECT_EQ(mute_mask_for_active_channels(r.channels, r.positions), r.mask);

  // The result holds only the channels to be added. For 3 and 5 in a 6-channel area these are 6,
  // the partner of 5, and the front pair 1 and 2. The front pair is added in the 5-channel case
  // too, while a 2-channel area gets no additions.
  const struct {
    std::uint8_t channels;
    Positions positions, completing;
  } pairs[] = {
      {6, {3, 5}, {1, 2, 6}}, {5, {1, 2, 3, 4, 5}, {}}, {6, {1, 3}, {2}}, {2, {1}, {}}, {5, {5}, {1, 2, 4}},
  };
  for (const auto& r : pairs) EXPECT_EQ(complete_channel_pairs(r.channels, r.positions), r.completing);

  // Only the low four flag bits count, and they are rearranged: flag bit 0 becomes mask value 8,
  // and bits 1 to 3 together become 7. So 0x10F gives 15 and 0xF0 gives 0.
  const struct {
    std::uint16_t flags;
    MuteMask mask;
  } flags[] = {{0x01, 8}, {0x02, 1}, {0x0E, 7}, {0xF0, 0}, {0x10F, 15}};
  for (const auto& r : flags) EXPECT_EQ(mute_mask_from_track_flags(r.flags), r.mask) << r.flags;

  // Roles come out in the order of the mask bits, so the surround pair precedes the centre.
  EXPECT_EQ(muted_roles_from_mask(15), (Roles{kRoleL, kRoleR, kRoleLs, kRoleRs, kRoleC, kRoleLfe}));
  EXPECT_EQ(muted_roles_from_mask(8), Roles{kRoleLfe});
  EXPECT_EQ(muted_roles_from_mask(0), Roles{});
}

TEST(Roles, BytePositions) {
  const std::vector<std::uint8_t> list = {3, 255, 3, 0, 3};
  // Positions count from 0 and include every match; a value that is absent gives an empty list,
  // not an error.
  EXPECT_EQ(byte_positions(list, 3), (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_TRUE(byte_positions(list, 7).empty());
  EXPECT_TRUE(byte_positions({}, 0).empty());
}

}  // namespace

// Which loudspeaker each channel feeds: speaker roles, the 1-based channel
// positions of an area, DSDIFF channel identifiers and DSF channel types, the six
// loudspeaker layouts and the mute masks that switch channel groups off.
//
// Everything here is a pure function of small values and never fails; an answer
// that does not exist is std::nullopt (or kNoRole / kNoLayout where a byte is kept).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sacd::audio {

// A loudspeaker role: L 0, R 1, C 2, LFE 3, Ls 4, Rs 5; 255 for none. The order
// 0..5 is also the order in which users name roles in a channel map.
using SpeakerRole = std::uint8_t;
inline constexpr SpeakerRole kRoleL = 0;
inline constexpr SpeakerRole kRoleR = 1;
inline constexpr SpeakerRole kRoleC = 2;
inline constexpr SpeakerRole kRoleLfe = 3;
inline constexpr SpeakerRole kRoleLs = 4;
inline constexpr SpeakerRole kRoleRs = 5;
inline constexpr SpeakerRole kNoRole = 255;

// A channel position of an area, numbered from 1 in loudspeaker order:
// 6 channels L R C LFE Ls Rs, 5 channels L R C Ls Rs, 2 channels L R.
using ChannelPosition = std::uint8_t;

// The identifier of one channel of a DSDIFF file (CHNL). Variants in declared
// order; `Other` keeps the four raw bytes of an identifier this system does not know.
struct DffChannelId {
  enum class Kind : std::uint8_t { Slft, Srgt, C, Lfe, Ls, Rs, Mlft, Mrgt, Other };
  Kind kind = Kind::Other;
  std::array<std::uint8_t, 4> raw{};  // meaningful for Other only (zero otherwise)

  static DffChannelId of(Kind k) { return DffChannelId{k, {}}; }
  static DffChannelId other(std::array<std::uint8_t, 4> bytes) { return DffChannelId{Kind::Other, bytes}; }
  // By exact comparison: "SLFT", "SRGT", "C   ", "LFE ", "LS  ", "RS  ", "MLFT", "MRGT"; else Other.
  static DffChannelId from_bytes(std::array<std::uint8_t, 4> bytes);
  bool operator==(const DffChannelId&) const = default;
};

// The six loudspeaker layouts, by code; 255 is "none" where a byte is kept.
enum class ChannelLayout : std::uint8_t { L5_1 = 0, L5_0 = 1, L4_1 = 2, Quadro = 3, L3_1 = 4, L3_0 = 5 };
inline constexpr std::uint8_t kNoLayout = 255;
inline constexpr std::array<ChannelLayout, 6> kAllLayouts = {ChannelLayout::L5_1, ChannelLayout::L5_0,
                                                             ChannelLayout::L4_1, ChannelLayout::Quadro,
                                                             ChannelLayout::L3_1, ChannelLayout::L3_0};
// "5.1", "5.0", "4.1", "quadro", "3.1", "3.0".
const char* layout_name(ChannelLayout layout);

// Switch-off bits of an area or a track: bit 0 the front pair, bit 1 the
// surround pair, bit 2 the centre, bit 3 the LFE.
using MuteMask = std::uint8_t;

struct ChannelConfig {
  std::uint8_t channels = 0;
  MuteMask mute_mask = 0;
  bool operator==(const ChannelConfig&) const = default;
};

// "L", "R", "C", "LFE", "Ls", "Rs" (the names of a channel map); "-" for any other role.
const char* role_short_name(SpeakerRole role);

SpeakerRole dff_channel_id_role(DffChannelId id);
std::optional<ChannelPosition> dff_channel_id_position(DffChannelId id, std::uint8_t area_channels);
// "SLFT", "SRGT", "C", "LFE", "LS", "RS", "MLFT", "MRGT"; Other: its bytes as
// UTF-8 (malformed sequences as U+FFFD), trailing white space removed.
std::string channel_id_name(DffChannelId id);
std::optional<std::vector<SpeakerRole>> roles_of_channel_ids(std::span<const DffChannelId> ids);
std::vector<SpeakerRole> known_roles_of_channel_ids(std::span<const DffChannelId> ids);
// The identifiers a DSF channel type stands for (types 3 to 7); none otherwise.
std::optional<std::vector<DffChannelId>> dsf_channel_type_ids(std::uint8_t channel_type);

std::vector<SpeakerRole> layout_roles(ChannelLayout layout);
ChannelConfig layout_channel_config(ChannelLayout layout);
std::vector<ChannelLayout> layouts_for_channel_count(std::uint32_t file_channels);
std::optional<ChannelLayout> layout_from_roles(std::span<const SpeakerRole> roles);
std::optional<ChannelLayout> layout_from_lfe_position(std::uint32_t file_channels,
                                                      std::span<const std::uint32_t> lfe_indexes);
std::vector<SpeakerRole> roles_or_layout(const std::optional<std::vector<SpeakerRole>>& roles, ChannelLayout layout);
bool roles_have_duplicate(std::span<const SpeakerRole> roles);

std::vector<SpeakerRole> muted_roles_from_mask(MuteMask mask);
bool mute_mask_allowed(std::uint8_t area_channels, MuteMask mask);
std::vector<ChannelPosition> muted_channel_numbers(std::uint8_t area_channels, MuteMask mask);
std::vector<ChannelPosition> active_channel_numbers(std::uint8_t area_channels, MuteMask mask);
std::optional<MuteMask> mute_mask_for_active_channels(std::uint8_t area_channels,
                                                      std::span<const ChannelPosition> positions);
std::vector<ChannelPosition> complete_channel_pairs(std::uint8_t area_channels,
                                                    std::span<const ChannelPosition> positions);
// DSDIFF marker TrackFlags: bit 0 to mask bit 3, bits 1..3 to mask bits 0..2.
MuteMask mute_mask_from_track_flags(std::uint16_t flags);
std::vector<std::size_t> byte_positions(std::span<const std::uint8_t> list, std::uint8_t value);

}  // namespace sacd::audio

/*
 * Converts frame counts to track points and channel positions to speaker roles, from which
 * layout_of builds a channel layout.
 */
#include "velnomar/audio_source/point_role.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;

project::TrackPoint track_point_from_frames(std::uint32_t n) {
  // Counts at or past the limit are clamped to the last point, 255:59:74, instead of wrapping the
  // minutes byte.
  if (n >= kTrackPointFrameLimit) return project::TrackPoint{255, 59, 74};
  return project::TrackPoint{static_cast<std::uint8_t>(n / 4500), static_cast<std::uint8_t>(n / 75 % 60),
                             static_cast<std::uint8_t>(n % 75)};
}

// Positions count from 1, and 4 and 5 depend on the area: LFE and left surround with six channels,
// left and right surround with five. Any unmatched combination falls back to left.
au::SpeakerRole role_at_position(std::uint32_t position, std::uint32_t area_channels) {
  switch (position) {
    case 2: return au::kRoleR;
    case 3: return au::kRoleC;
    case 4:
      if (area_channels == 6) return au::kRoleLfe;
      if (area_channels == 5) return au::kRoleLs;
      return au::kRoleL;
    case 5:
      if (area_channels == 6) return au::kRoleLs;
      if (area_channels == 5) return au::kRoleRs;
      return au::kRoleL;
    case 6: return area_channels == 6 ? au::kRoleRs : au::kRoleL;
    default: return au::kRoleL;
  }
}

std::vector<au::SpeakerRole> roles_at_positions(std::span<const au::ChannelPosition> positions,
                                                std::uint32_t area_channels) {
  std::vector<au::SpeakerRole> roles;
  roles.reserve(positions.size());
  for (const au::ChannelPosition p : positions) roles.push_back(role_at_position(p, area_channels));
  return roles;
}

std::optional<au::ChannelLayout> layout_of(std::uint8_t count, au::MuteMask mask) {
  // The full channel count picks the roles even when some channels are muted, so position 5 of six
  // stays left surround.
  return au::layout_from_roles(roles_at_positions(au::active_channel_numbers(count, mask), count));
}

}  // namespace velnomar::audio_source

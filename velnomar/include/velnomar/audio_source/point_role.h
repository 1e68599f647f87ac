// Two small conversions the console program shares with the audio sources: an
// index offset in frames as a track point, and an area position as the
// loudspeaker role it feeds.
//
// Three frame-to-time conversions live in this library and differ on purpose:
// this one saturates to 255:59:74 (an index mark past what a point can hold);
// the audio plan's holds only the minutes at 255 (a play time that is already
// refused); the area preparation's gives none (an address that must be exact).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sacd/audio/roles.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

// Frames from 1 152 000 on no longer fit a point and read 255:59:74.
inline constexpr std::uint32_t kTrackPointFrameLimit = 1'152'000;

// {n / 4500, (n / 75) mod 60, n mod 75} below the limit, else 255:59:74. Never fails.
project::TrackPoint track_point_from_frames(std::uint32_t n);

// The role of a 1-based position in an area of `area_channels` channels:
// 2 is R and 3 is C for any count; 4, 5, 6 are LFE, Ls, Rs with six channels;
// 4, 5 are Ls, Rs with five; position 1 and every other position is L.
sacd::audio::SpeakerRole role_at_position(std::uint32_t position, std::uint32_t area_channels);

// The roles of `positions` in that order, each as role_at_position gives it.
std::vector<sacd::audio::SpeakerRole> roles_at_positions(std::span<const sacd::audio::ChannelPosition> positions,
                                                         std::uint32_t area_channels);

// The layout whose loudspeakers are the ones an area of `count` channels plays
// with `mask` switched off: 6 channels without the LFE are 5.0, as 5 are; none
// when they make no layout.
std::optional<sacd::audio::ChannelLayout> layout_of(std::uint8_t count, sacd::audio::MuteMask mask);

}  // namespace velnomar::audio_source

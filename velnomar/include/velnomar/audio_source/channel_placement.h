// Putting the channels of a track file on the area's loudspeaker positions.
// The roles of a track give, per file channel in file order, the 1-based
// position it feeds; the track's mute mask switches positions off, and a
// switched-off position must carry DSD silence. Every placement the area cannot
// carry is refused, never guessed.
#pragma once

#include <cstdint>
#include <span>

#include "sacd/audio/roles.h"
#include "velnomar/audio_source/frame_source.h"
#include "velnomar/build_error/build_error.h"

namespace velnomar::audio_source {

// True when the plane is not empty and every byte equals its first byte, which
// has exactly four bits set (0x69, 0x96, 0x55, 0xAA, 0x0F, ... all count).
bool is_dsd_silence(ByteView plane);

// A frame of `channels` planes of 0x69.
ChannelPlanes silent_frame(std::uint8_t channels);

// True when the frame has `channels` planes of one frame (4704 bytes) each.
bool is_whole_frame(const ChannelPlanes& frame, std::uint8_t channels);

// Replaces, in place, every non-silent plane of a file channel whose position
// the mask switches off by a plane of 0x69.
void silence_muted_positions(ChannelPlanes& planes, std::span<const ChannelPosition> roles, std::uint8_t channels,
                             MuteMask mask);

// The file's planes (file order) as the area's planes (position 1 first), or
// ChannelPlacement naming the area and the track.
build::BuildResult<ChannelPlanes> map_file_channels(ChannelPlanes planes, std::span<const ChannelPosition> roles,
                                                    std::uint8_t channels, MuteMask mask, std::uint64_t area,
                                                    std::uint64_t track);

}  // namespace velnomar::audio_source

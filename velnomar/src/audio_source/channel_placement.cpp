/*
 * Arranges the channel planes of a file by position, from 1 up to the area's channel count, and
 * puts DSD silence where a position has no file channel but may go without. The mapping first
 * records which plane claims each position, then builds the frame in position order and checks the
 * muted positions again. A muted plane that carries sound makes the mapping fail, so a caller that
 * wants it blanked must run the silencing step first.
 */
#include "velnomar/audio_source/channel_placement.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "support.h"

namespace velnomar::audio_source {

ChannelPlanes silent_frame(std::uint8_t channels) {
  ChannelPlanes f;
  f.planes.assign(channels, silent_plane());
  f.plane_len = FRAME_BYTES_PER_CHANNEL;
  f.channels = channels;
  return f;
}

bool is_whole_frame(const ChannelPlanes& frame, std::uint8_t channels) {
  return frame.planes.size() == channels &&
         std::ranges::all_of(frame.planes, [](const Bytes& p) { return p.size() == FRAME_BYTES_PER_CHANNEL; });
}

// Silence here is one byte value repeated over the whole plane, with exactly four of its eight
// bits set. A plane filled with 0x69 passes (01101001 has four ones), one filled with 0x00 fails,
// and an empty plane is not silence.
bool is_dsd_silence(ByteView plane) {
  if (plane.empty() || std::popcount(plane[0]) != 4) return false;
  const std::uint8_t first = plane[0];
  return std::ranges::all_of(plane, [first](std::uint8_t b) { return b == first; });
}

// Pairs plane i with roles[i] and stops at the shorter of the two lists. A plane that is already
// silent keeps its own pattern.
void silence_muted_positions(ChannelPlanes& planes, std::span<const ChannelPosition> roles, std::uint8_t channels,
                             MuteMask mask) {
  const auto muted = muted_channel_numbers(channels, mask);
  for (std::size_t i = 0; i < roles.size() && i < planes.planes.size(); ++i) {
    if (contains(muted, roles[i]) && !is_dsd_silence(planes.planes[i])) planes.planes[i] = silent_plane();
  }
}

build::BuildResult<ChannelPlanes> map_file_channels(ChannelPlanes planes, std::span<const ChannelPosition> roles,
                                                    std::uint8_t channels, MuteMask mask, std::uint64_t area,
                                                    std::uint64_t track) {
  auto refuse = [&](PlacementError kind) {
    return std::unexpected(build::BuildError(build::build_error::ChannelPlacement{std::move(kind), area, track}));
  };
  auto internal = [&](const char* text) { return refuse(placement::Internal{text}); };
  if (planes.planes.size() != roles.size()) return internal("plane count != role count");
  const auto playing = active_channel_numbers(channels, mask);
  const auto muted = muted_channel_numbers(channels, mask);
  const auto may_be_empty = complete_channel_pairs(channels, roles);
  // Indexed by position, so entry 0 stays unused. With two playing positions and roles {2, 1},
  // slot[2] = 0 and slot[1] = 1, and the output takes file plane 1 first, then plane 0.
  std::vector<std::optional<std::size_t>> slot(std::size_t{channels} + 1);
  for (std::size_t i = 0; i < roles.size(); ++i) {
    const ChannelPosition p = roles[i];
    if (contains(muted, p)) {
      if (i >= planes.planes.size()) return internal("no plane for a file channel");
      if (!is_dsd_silence(planes.planes[i])) return refuse(placement::SwitchedOffCarriesSound{i, p});
    } else if (!contains(playing, p)) {
      return refuse(placement::PositionNotInLayout{i, p});
    }
    // Without this check a second channel with the same role would replace the first, whose sound
    // would be lost without an error.
    if (slot[p]) return refuse(placement::TwoChannelsOnePosition{p});
    slot[p] = i;
  }
  ChannelPlanes out;
  out.planes.reserve(channels);
  for (ChannelPosition p = 1; p <= channels; ++p) {
    if (const auto i = slot[p]) {
      Bytes& plane = planes.planes[*i];
      if (plane.size() != FRAME_BYTES_PER_CHANNEL) return internal("plane is not one frame long");
      // Each file channel feeds one position only, so its plane can move.
      out.planes.push_back(std::move(plane));
    } else if (contains(muted, p) || (contains(playing, p) && contains(may_be_empty, p))) {
      // Reached for a muted position, or for a playing one that complete_channel_pairs lists as
      // allowed to stay empty.
      out.planes.push_back(silent_plane());
    } else {
      return refuse(placement::PositionWithoutChannel{p});
    }
  }
  for (const ChannelPosition p : muted) {
    if (p == 0 || p > out.planes.size()) return internal("a position declared silent has no plane in the frame");
    const Bytes& plane = out.planes[p - 1];
    if (plane.size() != FRAME_BYTES_PER_CHANNEL)
      return internal("a position declared silent has a plane that is not one frame long");
    if (!is_dsd_silence(plane)) return internal("a position declared silent carries sound");
  }
  out.plane_len = FRAME_BYTES_PER_CHANNEL;
  out.channels = channels;
  return out;
}

}  // namespace velnomar::audio_source

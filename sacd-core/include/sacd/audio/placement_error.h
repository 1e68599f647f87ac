// Why a track's channels cannot be placed on the area's loudspeaker positions.
// The build carries it with the area and the track; file channels are 0-based
// here and shown from 1, positions are the area's 1-based channel numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace sacd::audio {

namespace placement {
// The file has another number of channels than the area's layout plays.
struct FileLayoutMismatch {
  std::uint64_t file_channels = 0, playing_channels = 0;
  bool operator==(const FileLayoutMismatch&) const = default;
};
// The channel map names another number of channels than the file has.
struct MapLengthMismatch {
  std::uint64_t map_length = 0, file_channels = 0;
  bool operator==(const MapLengthMismatch&) const = default;
};
// A file channel goes to a position the layout does not play.
struct PositionNotInLayout {
  std::uint64_t channel = 0;
  std::uint8_t position = 0;
  bool operator==(const PositionNotInLayout&) const = default;
};
// A file channel on a switched-off position is not silent.
struct SwitchedOffCarriesSound {
  std::uint64_t channel = 0;
  std::uint8_t position = 0;
  bool operator==(const SwitchedOffCarriesSound&) const = default;
};
// Two file channels go to one position.
struct TwoChannelsOnePosition {
  std::uint8_t position = 0;
  bool operator==(const TwoChannelsOnePosition&) const = default;
};
// A playing position gets no file channel and may not stay empty.
struct PositionWithoutChannel {
  std::uint8_t position = 0;
  bool operator==(const PositionWithoutChannel&) const = default;
};
// A DSF file's channelType names no channel set.
struct DsfChannelSet {
  std::uint32_t channel_type = 0;
  bool operator==(const DsfChannelSet&) const = default;
};
// No legal mute mask fits the track: the positions that sound, and the area's channel count.
struct NoSuchLayout {
  std::vector<std::uint8_t> positions;
  std::uint8_t area_channels = 0;
  bool operator==(const NoSuchLayout&) const = default;
};
// A channel map sends a file channel to a position where the area has no
// loudspeaker: 0, or past its channel count.
struct MapPositionNotInArea {
  std::uint64_t channel = 0;
  std::uint8_t position = 0, area_channels = 0;
  bool operator==(const MapPositionNotInArea&) const = default;
};
// A consistency check failed.
struct Internal {
  const char* text = "";
  bool operator==(const Internal& o) const { return std::string(text) == o.text; }
};
}  // namespace placement

class PlacementError
    : public common::VariantError<placement::FileLayoutMismatch, placement::MapLengthMismatch,
                                  placement::PositionNotInLayout, placement::SwitchedOffCarriesSound,
                                  placement::TwoChannelsOnePosition, placement::PositionWithoutChannel,
                                  placement::DsfChannelSet, placement::NoSuchLayout, placement::Internal,
                                  placement::MapPositionNotInArea> {
 public:
  using VariantError::VariantError;
  // `PositionNotInLayout { channel: 0, position: 3 }`.
  std::string debug() const;
};

}  // namespace sacd::audio

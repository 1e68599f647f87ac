/*
 * Turns a placement error into a debug string that names the error type and shows its field
 * values. The error holds one of several alternatives; the lambda that matches it passes the type
 * name and the fields to a DebugStruct, whose finish call yields the string.
 */
#include "sacd/audio/placement_error.h"

#include "sacd/base/debug_fmt.h"

namespace sacd::audio {

// There is no catch-all lambda, so a new alternative needs one of its own here. Type names and
// field labels are plain strings and do not follow a rename of the struct.
std::string PlacementError::debug() const {
  return visit(common::overloaded{
      [](const placement::FileLayoutMismatch& e) {
        return DebugStruct("FileLayoutMismatch").num("file_channels", e.file_channels).num("playing_channels", e.playing_channels).finish();
      },
      [](const placement::MapLengthMismatch& e) {
        return DebugStruct("MapLengthMismatch").num("map_length", e.map_length).num("file_channels", e.file_channels).finish();
      },
      [](const placement::PositionNotInLayout& e) {
        return DebugStruct("PositionNotInLayout").num("channel", e.channel).num("position", e.position).finish();
      },
      [](const placement::SwitchedOffCarriesSound& e) {
        return DebugStruct("SwitchedOffCarriesSound").num("channel", e.channel).num("position", e.position).finish();
      },
      [](const placement::TwoChannelsOnePosition& e) {
        return DebugStruct("TwoChannelsOnePosition").num("position", e.position).finish();
      },
      [](const placement::PositionWithoutChannel& e) {
        return DebugStruct("PositionWithoutChannel").num("position", e.position).finish();
      },
      [](const placement::DsfChannelSet& e) { return DebugStruct("DsfChannelSet").num("channel_type", e.channel_type).finish(); },
      [](const placement::NoSuchLayout& e) {
        // The position list is formatted by debug_num_list first and goes in through raw, unlike
        // the single numbers.
        return DebugStruct("NoSuchLayout").raw("positions", debug_num_list(e.positions)).num("area_channels", e.area_channels).finish();
      },
      [](const placement::Internal& e) { return DebugStruct("Internal").str("text", e.text).finish(); },
      [](const placement::MapPositionNotInArea& e) {
        return DebugStruct("MapPositionNotInArea")
            .num("channel", e.channel)
            .num("position", e.position)
            .num("area_channels", e.area_channels)
            .finish();
      },
  });
}

}  // namespace sacd::audio

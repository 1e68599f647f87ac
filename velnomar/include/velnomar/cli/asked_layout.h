// The layout --mc-layout asks for against the one the build will write.
//
// The option sets the multichannel area's channel count and the channels it
// switches off, but the build places every track's channels by a channel map
// or by the names its file records, and writes the Area TOC from those
// placements. Where they give another layout than the one asked for, author
// refuses before building and says why and how to get the asked one; the
// comparison asks the build's own resolution (area_track_roles), so the
// refusal and the disc never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sacd/audio/roles.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/layout_advice.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::cli {

// What placed a channel on its loudspeaker.
enum class PlacedBy : std::uint8_t { Name, ChannelType, Map };

// A file channel that goes to a loudspeaker the asked layout does not have,
// the same in every track listed.
struct UnplacedChannel {
  std::vector<std::uint64_t> tracks;  // 0-based, ascending
  std::uint64_t channel = 0;          // 0-based file channel
  sacd::audio::SpeakerRole role = 0;
  PlacedBy by = PlacedBy::Name;
  std::string name;                   // the file's name of the channel (by Name), as recorded
  std::uint8_t channel_type = 0;      // the DSF channelType (by ChannelType)
  bool operator==(const UnplacedChannel&) const = default;
};

// Channels that would have to be silent and switched off in the files of
// `tracks` for the asked layout to be built.
struct ChannelsToSwitchOff {
  std::vector<std::uint64_t> tracks;    // 0-based, ascending
  std::vector<std::uint64_t> channels;  // 0-based file channels
  bool operator==(const ChannelsToSwitchOff&) const = default;
};

// The build would write `built` where --mc-layout asks for `asked`.
struct AskedLayoutNotBuilt {
  std::string option;  // the value as typed
  sacd::audio::ChannelLayout asked = sacd::audio::ChannelLayout::L5_1;
  sacd::audio::ChannelLayout built = sacd::audio::ChannelLayout::L5_1;
  std::vector<UnplacedChannel> unplaced;
  std::vector<sacd::audio::SpeakerRole> unfilled;  // loudspeakers of the asked layout no channel goes to
  std::vector<sacd::audio::SpeakerRole> switched_off;  // and those whose channels the files switch off
  // How to place the channels to build the asked layout: one --channel-map
  // for the area, or each track's own map; neither when nothing builds it
  // without a channel warning the build as it stands does not give (then the
  // tracks whose maps would put a channel against its sound).
  AreaMapAdvice advice;
  std::vector<ChannelsToSwitchOff> switch_off;
  bool built_by_option = false;  // --mc-layout <built> builds what the files give
  // The project's own trackMuteFlags named the layout (no --mc-layout): its value.
  std::optional<sacd::audio::MuteMask> named_by_project;
  bool operator==(const AskedLayoutNotBuilt&) const = default;
};

// What --mc-layout (and --channel-map, when given) asked of the area.
struct LayoutAsk {
  std::string option;                                          // the --mc-layout value as typed
  project::ChannelConfig channels;                             // what the layout gives the area
  std::optional<std::vector<sacd::audio::SpeakerRole>> roles;  // the --channel-map, when given
};

// The Area_Mute_Flags the build writes for the project's area `index`; none
// when it cannot place the channels of its tracks.
std::optional<sacd::audio::MuteMask> written_area_mask(const project::Area& area, std::uint64_t index);

// The layout an area's channel count and switch-off mask make.
using audio_source::layout_of;

// `area` (the project's area `index`, with the options applied) against the
// ask: none when the build writes the asked layout, or when its files do not
// place their channels at all (validation then says why); otherwise what the
// files give instead, which of their channels decide it, and how to get the
// asked layout. `measure` gives a file's proposal for the map it suggests.
std::optional<AskedLayoutNotBuilt> check_asked_layout(const project::Area& area, std::uint64_t index,
                                                      const LayoutAsk& ask,
                                                      const SourceMeasurer& measure = measure_layout_source);

// The layout the build writes for the area (the project's area `index`) by
// the placement of its tracks' channels; none when it cannot place them.
std::optional<sacd::audio::ChannelLayout> placed_layout(const project::Area& area, std::uint64_t index);
// And the Area_Mute_Flags it writes.
std::optional<sacd::audio::MuteMask> placed_layout_mask(const project::Area& area, std::uint64_t index);

// The layout the area names by its own non-zero trackMuteFlags, checked as
// --mc-layout's is: none when it names none, or the build writes it, or its
// files do not place their channels at all; otherwise the same refusal, the
// advice's --mc-layout naming the layout the project names.
std::optional<AskedLayoutNotBuilt> check_named_layout(const project::Area& area, std::uint64_t index,
                                                      const SourceMeasurer& measure = measure_layout_source);

// The refusal's lines, the first naming both layouts.
std::vector<std::string> asked_layout_lines(messages::Lang lang, const AskedLayoutNotBuilt& refusal);

}  // namespace velnomar::cli

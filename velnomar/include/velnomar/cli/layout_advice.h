// The author options the channels command advises for one file, each checked
// before it is printed by what author does with it.
//
// author places a file's channels by a channel map or by the names the file
// records. A project may hold the file with the map project-from-folder writes
// or without one (written by hand, or saved before maps were written), and
// --mc-layout alone keeps what it holds. So the proposal's layout is advised
// alone only where both place every channel as the proposal does, with the
// proposal's --channel-map where the map is what builds it, and not at all
// where neither does. The check is author's own: the options as its command
// line takes them, applied with its asked-layout check to the project
// project-from-folder writes for the file and to the same project without
// maps, then the project's validation, the roles the build gives the track
// (area_track_roles) with the Area_Mute_Flags they make, and the build's
// channel check (check_area_track_channels), which must give no warning the
// plain build of the project does not give. The checks of the audio itself
// (its length, its rate) do not depend on the options and are left to author.
//
// The channel maps author's refusal of a --mc-layout advises for an area are
// made here too, from the same proposals, and held to the same rule: a map
// is advised only as the build would place every track with it, and only
// where no track gets a channel warning from it that the area as it stands
// does not give.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd/audio/roles.h"
#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/project/model.h"

namespace velnomar::cli {

// Option texts as they are to be typed after author's other arguments.
struct LayoutAdvice {
  // "--mc-layout <layout>", with " --channel-map <roles>" where the file's
  // names do not place the channels as proposed; none when no such line
  // builds the proposal.
  std::optional<std::string> agreed;
  // "--channel-map <roles>", the proposal's roles to change at will, after
  // "--mc-layout <layout> " where the roles do not fill the project's channel
  // count; none when author does not build the proposal from it.
  std::optional<std::string> own_placement;
  bool operator==(const LayoutAdvice&) const = default;
};

// The advice for the file at `path` and its proposal, which stands for the
// file's measurement wherever author's checks would measure it. Nothing is
// advised for a file author cannot read, nor for one whose switched-off
// channels carry sound: the build refuses it until the project answers
// --marked-sound.
LayoutAdvice layout_advice(const std::string& path, const audio_source::LayoutProposal& proposal);

// One placement of the file channels of several tracks.
struct TracksMap {
  std::vector<std::uint64_t> tracks;            // 0-based, ascending
  std::vector<sacd::audio::SpeakerRole> roles;  // per file channel
  bool operator==(const TracksMap&) const = default;
};

// A channel map under which the files of `tracks` get a channel warning that
// the build without it does not give: channel `channel` would be the `role`,
// which its sound does not fit.
struct MapAgainstSound {
  std::vector<std::uint64_t> tracks;            // 0-based, ascending
  std::vector<sacd::audio::SpeakerRole> roles;  // per file channel
  std::uint64_t channel = 0;                    // 0-based file channel
  sacd::audio::SpeakerRole role = 0;
  audio_source::TrackChannelFindingKind kind = audio_source::TrackChannelFindingKind::LowNotLfe;
  bool operator==(const MapAgainstSound&) const = default;
};

// How to place an area's channels so that the build writes a layout the
// files do not give as they stand. A --channel-map places every track of the
// area alike, so one is advised only where every track needs that very map;
// where the tracks need different ones, what each needs.
struct AreaMapAdvice {
  // One map for the whole area: the channels command's proposal for the file
  // of `map_track`, or (no track) every track's names where the layout has
  // them and its other loudspeakers in its order.
  std::optional<std::vector<sacd::audio::SpeakerRole>> map;
  std::optional<std::uint64_t> map_track;
  // Else the map each track needs, tracks that need the same one together.
  std::vector<TracksMap> track_maps;
  // Neither where some tracks have no such map that fits their sound: for
  // those, the map that keeps their names and the channel it puts where its
  // sound does not fit (the build's channel check on the asked layout).
  std::vector<MapAgainstSound> against_sound;
  bool operator==(const AreaMapAdvice&) const = default;
};

// The advice for `area` (the project's area `index`, its channels as the
// asked layout gives them), whose track t sends its file channels to
// `placed[t]`, so that the build writes `asked`: each track keeps its file's
// proposal where that is the asked layout, else its names where the layout
// has them; every map advised is checked by the build's own placement and by
// its channel check against `area` as it stands (a map that gives a track a
// warning it does not get now is not advised for that track). Only
// where every file has one channel per loudspeaker of `asked`; `first` is the
// track a proposal is named by where several give the map.
AreaMapAdvice area_map_advice(const project::Area& area, std::uint64_t index,
                              std::span<const std::vector<sacd::audio::SpeakerRole>> placed, std::uint64_t first,
                              sacd::audio::ChannelLayout asked, const SourceMeasurer& measure);

}  // namespace velnomar::cli

// The author options the channels command advises for one file, each checked
// before it is printed by what author does with it.
//
// author places a file's channels by a channel map or by the names the file
// records, and --mc-layout alone drops the maps a project holds: a layout that
// the names do not give is refused, and one they give is placed as they say.
// So the proposal's layout is advised alone only where the names place every
// channel as the proposal does, with the proposal's --channel-map where the
// map is what builds it, and not at all where neither does. The check is
// author's own: the options as its command line takes them, applied with its
// asked-layout check to the project project-from-folder writes for the file,
// then the project's validation and the roles the build gives the track
// (area_track_roles) with the Area_Mute_Flags they make. The checks of the
// audio itself (its length, its rate) do not depend on the options and are
// left to author.
#pragma once

#include <optional>
#include <string>

#include "velnomar/audio_source/layout_proposal.h"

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

}  // namespace velnomar::cli

// The build's channel check of a project, over its files as they are now:
// every track file of every multichannel area measured against the loudspeaker
// the build's placement gives each of its channels, and the line each finding
// gives. An Edited Master's tracks are checked as track files are, each over
// its window of the master. The console's author command prints these lines
// before a build; the desktop back end answers the warnings among them to the
// window's review, so both say the same of the same project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::review {

// The findings of one track of a multichannel area.
struct TrackChannelCheck {
  std::uint64_t area = 0;   // 0-based
  std::uint64_t track = 0;  // 0-based within the area
  std::vector<audio_source::TrackChannelFinding> findings;
};

// Every track of every multichannel area (its track file, or its window of the
// area's Edited Master), checked against the area's layout and the track's
// channel map (its own, else the area's). Reads the files now: a file changed
// since an earlier look is judged as it is.
std::vector<TrackChannelCheck> check_multichannel_tracks(const project::Project& project);

// The line for one finding of track `track` (0-based) of a multichannel area,
// or none: a missing-names note only when no channel map (the track's own or
// the area's) places the channels, a silent-channel warning only when the area
// does not silence empty channels, and nothing for a file that could not be
// measured.
std::optional<std::string> channel_finding_note(messages::Lang lang, std::uint64_t track,
                                                const audio_source::TrackChannelFinding& finding, bool has_map,
                                                bool silence_empty_channels);

// One line of the check: a warning (a channel's sound goes against its
// loudspeaker, or a loudspeaker will play nothing) or a note.
struct ChannelFindingLine {
  std::uint64_t area = 0;
  std::uint64_t track = 0;
  bool warning = false;
  std::string text;
  bool operator==(const ChannelFindingLine&) const = default;
};

// The lines of the checks, in area, track and finding order.
std::vector<ChannelFindingLine> channel_finding_lines(messages::Lang lang, const project::Project& project,
                                                      const std::vector<TrackChannelCheck>& checks);

// The warnings of the check run now on the project's files: the warning lines
// author prints before it builds the same project; none for a project the
// project or audio checks refuse, for which author prints only the refusal.
std::vector<std::string> channel_warnings(messages::Lang lang, const project::Project& project);

}  // namespace velnomar::review

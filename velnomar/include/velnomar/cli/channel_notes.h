// The author command's lines about the channels of multichannel track files:
// before the build, a note for each finding of check_track_channels that the
// user should see; after it, a line for each channel that got the silence byte
// instead of music. Each line is complete text without a newline; the caller
// prints it (pre-build notes on standard error, the success lines on standard
// output) through the terminal-safe writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"
#include "velnomar/review/channel_check.h"

namespace velnomar::cli {

// The note for one finding of track `track` (0-based) of a multichannel area,
// or none: a missing-names note only when no channel map (the track's own or
// the area's) places the channels, a
// silent-channel warning only when the area does not silence empty channels,
// and nothing for a file that could not be measured.
std::optional<std::string> channel_finding_note(messages::Lang lang, std::uint64_t track,
                                                const audio_source::TrackChannelFinding& finding, bool has_map,
                                                bool silence_empty_channels);

// "track {track}, channel {n}: no music in it - ..." for track and channel, both 0-based.
std::string silence_written_line(messages::Lang lang, std::uint64_t track, std::uint64_t channel);

// Every track file of every multichannel area, checked against the area's
// layout and the track's channel map (its own, else the area's): the review's
// channel check, which the desktop back end runs too.
using TrackChannelCheck = review::TrackChannelCheck;
std::vector<TrackChannelCheck> check_multichannel_tracks(const project::Project& project);

// The pre-build notes on the checks, in area, track and finding order: every
// line of review::channel_finding_lines, warnings and notes.
std::vector<std::string> channel_finding_notes(messages::Lang lang, const project::Project& project,
                                               const std::vector<TrackChannelCheck>& checks);
// The success lines of the areas whose build writes silence into empty channels
// (an Edited Master's windows go to the disc as they are).
std::vector<std::string> silence_written_lines(messages::Lang lang, const project::Project& project,
                                               const std::vector<TrackChannelCheck>& checks);

}  // namespace velnomar::cli

// The channels command: "channels <file.dff|file.dsf> [--whole]". Tells which
// channel of one multichannel file is which loudspeaker: what the file records,
// what the sound of each channel shows, the layout that follows, and ready
// --mc-layout and --channel-map values for author (only those author builds).
// --whole also reads every frame and reports channels that are silent over the
// whole track, hold only the Silence Pattern, or carry only low frequencies. It
// only reads.
// Exit code 0 after the report, 1 when the file cannot be measured, 2 when no
// file is named.
#pragma once

#include <string>
#include <vector>

#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/audio_source/whole_track.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/cli/layout_advice.h"

namespace velnomar::cli {

// The header lines: the channel count, the recorded names, a DSF file's channel type.
std::vector<std::string> channels_header_lines(messages::Lang lang, const audio_source::ChannelMeasurement& measured);
// The block of a whole-track check, starting with its empty line.
std::vector<std::string> whole_track_lines(messages::Lang lang, const audio_source::WholeTrackCheck& check);
// The report of a layout proposal, starting with its empty line; where every
// channel sounds or is switched off, it ends with the advice that is given.
std::vector<std::string> channels_report_lines(messages::Lang lang, const audio_source::LayoutProposal& proposal,
                                               const LayoutAdvice& advice);

int run_channels(const CommandLine& command_line);

}  // namespace velnomar::cli

/*
 * Turns channel findings into the text lines the command line prints. Checking tracks and wording
 * the findings are passed on to the review functions; the lines about silence being written are
 * put together here. The checks from check_multichannel_tracks are the input of both list
 * functions, so they must come from the same project that is passed along with them.
 */
#include "velnomar/cli/channel_notes.h"

namespace velnomar::cli {
namespace {

namespace as = velnomar::audio_source;
namespace msg = velnomar::messages;
using as::TrackChannelFindingKind;
using msg::ChannelText;
using msg::Lang;

}  // namespace

// The check and its lines are the review's, so that the window's review says
// what author says before it builds.
std::optional<std::string> channel_finding_note(Lang lang, std::uint64_t track, const as::TrackChannelFinding& finding,
                                                bool has_map, bool silence_empty_channels) {
  return review::channel_finding_note(lang, track, finding, has_map, silence_empty_channels);
}

std::string silence_written_line(Lang lang, std::uint64_t track, std::uint64_t channel) {
  return msg::render_channel_text(lang, ChannelText::SilenceWritten,
                              {{"track", msg::one_based_text(track)}, {"n", msg::one_based_text(channel)}});
}

std::vector<TrackChannelCheck> check_multichannel_tracks(const project::Project& project) {
  return review::check_multichannel_tracks(project);
}

std::vector<std::string> channel_finding_notes(Lang lang, const project::Project& project,
                                               const std::vector<TrackChannelCheck>& checks) {
  std::vector<std::string> lines;
  for (review::ChannelFindingLine& line : review::channel_finding_lines(lang, project, checks)) {
    lines.push_back(std::move(line.text));
  }
  return lines;
}

std::vector<std::string> silence_written_lines(Lang lang, const project::Project& project,
                                               const std::vector<TrackChannelCheck>& checks) {
  std::vector<std::string> lines;
  for (const TrackChannelCheck& c : checks) {
    // c.area indexes project.areas directly, so a check has to name an area that exists in this
    // project. An area that does not write silence into its empty channels contributes no line,
    // whatever its findings.
    if (!as::writes_silence_into_empty_channels(project.areas[c.area])) continue;
    for (const as::TrackChannelFinding& f : c.findings) {
      if (f.kind == TrackChannelFindingKind::SilentNotSwitchedOff) lines.push_back(silence_written_line(lang, c.track, f.channel));
    }
  }
  return lines;
}

}  // namespace velnomar::cli

// The loudspeaker layout of a multichannel area decided from what its audio
// files say and sound like, rather than from the project's declared numbers,
// and the texts that report it.
//
// A new project rewrites each multichannel area from the measurement
// (apply_measured_layouts) and prints layout_report_lines; author compares each
// area's declared channel count with what its files call for
// (check_area_channel_counts); the channels command prints
// layout_conclusion_lines for one file. Every distinct source of an area is
// measured once, however many tracks use it; the measurer is a parameter so
// that the decisions can be checked without audio.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd/audio/roles.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/cli/command_line.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/model.h"

namespace velnomar::cli {

// The distinct sources of an area and which one each track plays.
struct AreaSources {
  std::vector<std::filesystem::path> paths;        // in order of first use
  std::vector<std::size_t> first_track;            // per source: the first track that uses it
  std::vector<std::optional<std::size_t>> tracks;  // per track: its source, none beyond the audio list
  bool operator==(const AreaSources&) const = default;
};

// An Edited Master area has one source, the master, for every track; otherwise
// track j plays the j-th audio entry, and equal paths (component by component)
// are one source.
AreaSources area_sources(const project::Area& area);

// One distinct source and its layout measurement; none when it could not be
// measured.
struct SourceMeasurement {
  std::filesystem::path path;
  std::optional<audio_source::LayoutProposal> measurement;
  bool operator==(const SourceMeasurement&) const = default;
};

// Measures one source: none when it cannot be measured or has no layout.
using SourceMeasurer = std::function<std::optional<audio_source::LayoutProposal>(const std::filesystem::path&)>;

// The measurer of the programs: measure_channels_file, then probe_layout_hints
// and measure_channel_layout.
std::optional<audio_source::LayoutProposal> measure_layout_source(const std::filesystem::path& path);

// Each source measured once, in order.
std::vector<SourceMeasurement> measure_area_sources(const AreaSources& sources,
                                                    const SourceMeasurer& measure = measure_layout_source);

// What happens to one track's channel map.
enum class TrackMapChange : std::uint8_t { Keep, Clear, Set };
struct TrackMapDecision {
  TrackMapChange change = TrackMapChange::Keep;
  std::vector<std::uint8_t> positions;  // for Set: 1-based area positions in file order
  bool operator==(const TrackMapDecision&) const = default;
};

struct AreaLayoutDecision {
  bool count_decided = false;
  std::uint8_t count = 0;
  bool every_track_measured = false;
  std::vector<TrackMapDecision> tracks;  // per track of the area
  bool operator==(const AreaLayoutDecision&) const = default;
};

// The area positions of roles in an area of c (5 or 6) channels: L, R, C at
// 1, 2, 3; LFE, Ls, Rs at 4, 5, 6 in six channels, Ls, Rs at 4, 5 in five;
// none when a role has no place there (an LFE in five channels).
std::optional<std::vector<std::uint8_t>> positions_of_roles(std::span<const sacd::audio::SpeakerRole> roles,
                                                            std::uint8_t c);

// Per source its roles (none, or an empty list, when it was not measured).
using SourceRoles = std::vector<std::optional<std::vector<sacd::audio::SpeakerRole>>>;

// The decision for an area of `area_count` declared channels: six channels
// when any source holds an LFE, five when every source was measured without
// one, else the declared count undecided; each measured track's roles as area
// positions when they fit a legal mask (its pairs completed if need be).
AreaLayoutDecision area_layout_from_roles(std::uint8_t area_count, const SourceRoles& roles,
                                          std::span<const std::optional<std::size_t>> track_sources);

// How the count rule takes one source of an area.
enum class SourceHold : std::uint8_t {
  // Its roles were measured: a map the project has for its tracks stands before
  // them, and the new count's positions replace its tracks' maps where they keep
  // the loudspeakers those maps give (author's own copy of the project).
  Measured,
  // Its roles are the ones the window shows, which it writes into its tracks'
  // maps at the count decided: the maps the tracks carry now are not looked at.
  Shown,
  // Its tracks keep their maps byte for byte, as the window holds a project's
  // maps until a person chooses: its roles are read from them, and the count
  // changes only where each of them means the same placement at the new count.
  Kept,
};

// What the count rule says of one multichannel area.
struct AreaCountCall {
  AreaLayoutDecision decision;       // at the count the files call for
  SourceRoles roles;                 // per source, the roles the count was decided by
  bool changes = false;              // the area takes decision.count
  std::vector<std::size_t> holding;  // sources whose maps keep the declared count, in order
  std::vector<std::size_t> mapped;   // sources whose roles the project's maps gave, in order
};

// The count rule of an area, the one author applies and the window asks: six
// channels when any source holds an LFE, five when every source is known
// without one, else the declared count; the project's own maps stand before
// the roles of a source not shown by the window; and the count changes only
// where every track's map in force places its channels as before (a
// Measured source's map as its new positions give it, a Kept source's map as
// it stands). A layout the project names (its trackMuteFlags) keeps its
// count. `holds` has an entry per source; a missing one counts as Measured.
AreaCountCall call_area_count(const project::Area& area, const AreaSources& sources, SourceRoles roles,
                              std::span<const SourceHold> holds);

// Writes a decision into its area: the decided count; with every track
// measured no switched-off channels and no area map; each track's map kept,
// cleared or set.
void apply_area_layout(project::Area& area, const AreaLayoutDecision& decision);

// Every multichannel area rewritten from its measured sources; the
// measurements of all of them, area after area. Stereo areas are untouched.
std::vector<SourceMeasurement> apply_measured_layouts(std::vector<project::Area>& areas,
                                                      const SourceMeasurer& measure = measure_layout_source);

// Every multichannel area whose tracks' placement gives a layout names it (its
// trackMuteFlags), so that a new project says what it builds. Only a layout
// the placement gives without the files' own switch-off marks is named: a
// project cannot say which channels a file switches off, so a layout narrowed
// by them stays unnamed (0, "as the files give"), which builds the same disc
// while a channel map over all of the file's channels still fits it. An area
// the build cannot place keeps what it has.
void name_placed_layouts(std::vector<project::Area>& areas);

// Each area's declared channel count against its files: a stereo area that does
// not declare 2 is set to 2; a multichannel area (unless the user set its
// layout) takes the count its sources call for, the project's own channel maps
// standing before the measured roles, unless that count would place a track
// otherwise than the map in force for it says (the area then stays as declared,
// for the build's check to refuse or build as written). A changed area's maps
// keep their loudspeakers at the new count, and a track no map places stays
// without one, so that the area places every file as a project declaring that
// count does, and is refused where that project is. One note per changed area,
// in area order.
std::vector<std::string> check_area_channel_counts(std::vector<project::Area>& areas, messages::Lang lang,
                                                   bool user_layout,
                                                   const SourceMeasurer& measure = measure_layout_source);

// The channels a file switches off (indices below its row count) that carry
// sound, in list order.
std::vector<std::size_t> marked_channels_with_sound(const audio_source::LayoutProposal& measurement);
// The measured sources with such channels.
std::vector<std::filesystem::path> sources_with_marked_sound(std::span<const SourceMeasurement> measurements);
// Sets the answer on every multichannel track whose source is one of those;
// returns how many tracks were set.
std::uint64_t apply_marked_sound(std::vector<project::Area>& areas, std::span<const SourceMeasurement> measurements,
                                 project::MarkedChannelSound choice);

// What the measurement of one file concludes: the likely layout, how sure, and
// the remarks on its names and switched-off channels.
std::vector<std::string> layout_conclusion_lines(messages::Lang lang, const audio_source::LayoutProposal& measurement);
// A layout's name as the reports show it: "5.1" ... "quadro 4.0" / "квадро 4.0".
std::string layout_text(messages::Lang lang, sacd::audio::ChannelLayout layout);
// The sentence under the likely layout that says what decided it.
messages::ChannelText conclusion_verdict(const audio_source::LayoutProposal& measurement);
// 0-based indexes (of tracks, of channels) as 1-based numbers joined by ", ".
std::string one_based_list_text(std::span<const std::uint64_t> indexes);
// The loudspeaker names of roles, joined by ", ".
std::string role_names_text(messages::Lang lang, std::span<const sacd::audio::SpeakerRole> roles);
// The report of a new project's measured sources; no lines without sources.
std::vector<std::string> layout_report_lines(messages::Lang lang, std::span<const SourceMeasurement> measurements,
                                             MarkedSound choice);

// A recorded channel id as a line shows it: "SLFT" ... "MRGT", or another id's
// four bytes, escaped as a name (a tab or a line feed in an id would split the
// list of names or the line).
inline std::string channel_id_text(sacd::audio::DffChannelId id) {
  return sacd::escape_name_for_terminal(sacd::audio::channel_id_name(id));
}

}  // namespace velnomar::cli

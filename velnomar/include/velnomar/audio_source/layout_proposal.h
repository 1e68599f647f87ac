// Which loudspeaker each channel of a multichannel file feeds, proposed from
// three kinds of evidence: the channel names the file carries (DSDIFF CHNL
// identifiers, or the roles a DSF file's channel type names), the file's
// switch-off marks, and the measured sound (silent channels, and channels that
// carry only low frequencies). Names are confirmed only where the sound puts
// the LFE where they do and contradicts no channel's role: a channel named LFE
// that sounds full band beside a single low-only channel elsewhere makes the
// two change roles, as a conflict with the file; any other contradiction (a
// full-band LFE alone, a low-only channel named otherwise beside a silent LFE)
// leaves the names standing as a conflict. Names without an LFE that nothing
// in the sound contradicts are only names. A channel whose sound agrees with
// the name the file gives it (full band and not named LFE, low-only and named
// LFE) never moves: only the sound that contradicts a name moves a channel.
// So a file's single low-only channel is the LFE wherever its channel count
// has a layout with one that keeps every such channel where the file names it,
// unless its authoring data or switch-off marks place it otherwise, or the file
// names a silent channel the LFE; where that layout would move one (a Center
// beside a low Right Surround in five channels), the names stand as a conflict.
//
// measure_channel_layout is a pure function of a ChannelMeasurement and the two
// hints, so its whole decision tree can be exercised without audio;
// check_track_channels measures a track file and lists what looks wrong about
// it in a chosen area layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sacd/audio/roles.h"
#include "velnomar/audio_source/meter.h"
#include "velnomar/project/model.h"

namespace velnomar::audio_source {

// Where the proposed roles came from.
enum class ProposalSource : std::uint8_t {
  OnlyLegalOne = 0,   // "onlyLegalOne": nothing named, and one layout fits the count
  FileNames = 1,      // "fileNames": the file's channel names
  DiscPositions = 2,  // "discPositions": authoring data, taken as exact
  Measurement = 3,    // "measurement": a single low-frequency channel, also against the file's names
  Assumed = 4,        // "assumed": the first candidate layout's usual order
};
enum class ProposalConfidence : std::uint8_t {
  Confirmed = 0,  // "confirmed": the file decided, and the sound puts the LFE where it does
  // "measured": the sound placed the LFE on the low-only channel (the one
  // that plays), and the file names every other channel.
  Measured = 1,
  Conflict = 2,   // "conflict": the sound contradicts a role the file gives
  Unknown = 3,    // "unknown": neither the file nor the sound decided
  // "namesOnly": the file's names give a layout without an LFE and nothing in
  // the sound contradicts them, which is all such names can show (they are
  // often written by the channel count alone).
  NamesOnly = 4,
  // "lfeOnly": the sound placed the LFE on the low-only channel and nothing
  // decided the others: every channel the file does not name (each
  // one, when it names none or contradicts itself) is taken in the usual
  // order of the layout. The sound cannot tell a Left from a Center.
  LfeOnly = 5,
};

const char* proposal_source_name(ProposalSource source);
const char* proposal_confidence_name(ProposalConfidence confidence);

// One file channel of a proposal.
struct ChannelRow {
  double level_db = 0.0;   // 20 log10(rms / loudest rms); minus infinity when either is 0
  double band_share = 0.0;
  std::uint8_t position = 0;  // 1-based area position in the proposed layout; 0 for none
  std::optional<sacd::audio::DffChannelId> declared;
  // The role the file gives the channel: its declared id's, or a DSF file's
  // channel type's (with no id to show); absent when the file gives none.
  std::optional<sacd::audio::SpeakerRole> declared_role;
  sacd::audio::SpeakerRole role = sacd::audio::kRoleL;     // L when the proposal has no role for the channel
  bool low = false;
  bool silent = false;
  bool operator==(const ChannelRow&) const = default;
};

struct LayoutProposal {
  std::vector<ChannelRow> rows;        // in file channel order
  std::vector<std::size_t> disputed;   // declared role differs from the proposed one
  std::vector<std::size_t> silent;     // ascending
  std::vector<std::size_t> unavailable;  // proposed role switched off by the file's marks
  std::uint64_t sounding = 0;
  bool names_contradict = false;       // the file's names claim one role twice
  ProposalConfidence confidence = ProposalConfidence::Unknown;
  ProposalSource source = ProposalSource::Assumed;
  sacd::audio::ChannelLayout layout = sacd::audio::ChannelLayout::L5_1;
  // The layout the sounding channels suggest when every silent channel is
  // among the last ones (a 3.1 programme in a six-channel file): the one with
  // an LFE when exactly one of them holds only low frequencies, and always one
  // that has every role the file gives them; none when no layout has those.
  std::optional<sacd::audio::ChannelLayout> tail_layout;
  bool operator==(const LayoutProposal&) const = default;
};

// The two hints a file gives beyond its measurement.
struct LayoutHints {
  // The file carries authoring data: a user text tag named "SACD_..." or a
  // DSDIFF DIIN chunk. False when its tags cannot be read.
  bool sacd_data = false;
  // The first TrackStart's switch-off marks; 0 for DSF, and when the marks
  // cannot be read.
  sacd::audio::MuteMask file_mask = 0;
  bool operator==(const LayoutHints&) const = default;
};
LayoutHints probe_layout_hints(const std::string& path);

// The proposal for a measured file of 3 to 6 channels; none for any other
// count (the measurement's level count).
std::optional<LayoutProposal> measure_channel_layout(const ChannelMeasurement& measurement, bool sacd_data,
                                                     sacd::audio::MuteMask file_mask);

// Whether a channel of `evidence` may play `role`: a low-only channel only as
// the LFE, a full-band channel as anything but the LFE; a silent one says nothing.
bool sound_fits_role(ChannelEvidence evidence, sacd::audio::SpeakerRole role);
ChannelEvidence row_evidence(const ChannelRow& row);

// The roles of `layout` in file order with its LFE moved onto file channel
// `low` (the others keep the layout's order); the layout's own order when
// there is no such channel, the layout has no LFE or `low` is beyond its roles.
std::vector<sacd::audio::SpeakerRole> layout_roles_with_lfe_on(sacd::audio::ChannelLayout layout,
                                                              std::optional<std::size_t> low);

// The file channel that alone holds only low frequencies; none when no
// channel or several do.
std::optional<std::size_t> single_low_channel(std::span<const ChannelRow> rows);

// How sure a proposal is whose low-only channel the sound placed as the LFE:
// Measured when the file names every other channel (names that claim a
// role twice name nothing), LfeOnly when some other channel took its role
// from the layout's usual order.
ProposalConfidence lfe_placed_confidence(const LayoutProposal& proposal);

// Proposes `layout` with `roles` for the channels in file order (a channel past
// the roles gets L and no position) and fills every row's role, position and the
// disputed and unavailable lists from them and the file's switch-off marks: a
// role the marks switch off makes its channel unavailable at position 0; a
// channel that is not silent sits at its role's area position (0 when the layout
// lacks the role) and is disputed when its declared role differs. The rows'
// measured values and declarations are kept.
void place_proposal_roles(LayoutProposal& proposal, sacd::audio::ChannelLayout layout,
                          std::span<const sacd::audio::SpeakerRole> roles, sacd::audio::MuteMask file_mask);

// What looks wrong about one track file of a multichannel area.
enum class TrackChannelFindingKind : std::uint8_t {
  LowNotLfe = 0,          // only low frequencies, but the expected role is not LFE
  NoChannelNames = 1,     // the file names none of its channels
  SilentNotSwitchedOff = 2,  // silent, though the file does not switch it off
  NotMeasurable = 3,      // the file could not be measured
  FullBandLfe = 4,        // the expected role is LFE, but the channel sounds full band
};
struct TrackChannelFinding {
  TrackChannelFindingKind kind = TrackChannelFindingKind::LowNotLfe;
  sacd::audio::SpeakerRole role = sacd::audio::kRoleL;  // the expected role; L for kinds 1 and 3
  std::uint64_t channel = 0;  // 0-based file channel; 0 for kinds 1 and 3
  bool operator==(const TrackChannelFinding&) const = default;
};

// Measures the track file at `path` and checks it against an area of
// `area_channels` with `area_mask`, the channels placed by `channel_map` (the
// track's map, or the area's) or else by the file's names. Findings in channel
// order after a possible NoChannelNames; a file that cannot be measured gives
// exactly one NotMeasurable. A channel the file switches off plays nothing and
// is not said to be silent or full band.
std::vector<TrackChannelFinding> check_track_channels(const std::string& path, std::uint8_t area_channels,
                                                      sacd::audio::MuteMask area_mask,
                                                      const std::optional<std::vector<std::uint8_t>>& channel_map);

// Whether the finding says the sound of a channel does not fit the role the
// layout gives it (LowNotLfe, FullBandLfe).
bool sound_against_role(const TrackChannelFinding& finding);

// Every track of a multichannel area, in track order, checked against the
// area's layout and the track's channel map (its own, else the area's): its
// track file, or its window of the area's Edited Master.
std::vector<std::vector<TrackChannelFinding>> check_area_track_channels(const project::Area& area);

// Whether the build writes the spec's silence into the silent channels of the
// area's tracks: an area of track files that asks for it does; an Edited
// Master's windows go to the disc as they are.
bool writes_silence_into_empty_channels(const project::Area& area);

// Each window of the Edited Master at `path`, in window order, measured as if
// alone (all of them in one pass over the master) and checked as a track file
// is: against the roles the window's channel map
// (its own, else `area_map`) or else the master's names give its channels in
// an area of `area_channels` with `area_mask`, the window's own switch-off
// marks (its earliest TrackStart) setting aside what they switch off. A
// window that cannot be measured gives exactly one NotMeasurable.
std::vector<std::vector<TrackChannelFinding>> check_edit_master_windows(
    const std::string& path, std::span<const project::EmTrackWindow> windows, std::uint8_t area_channels,
    sacd::audio::MuteMask area_mask, std::span<const std::optional<std::vector<std::uint8_t>>> track_maps,
    const std::optional<std::vector<std::uint8_t>>& area_map);

// Per source, the proposed role of every channel; none where there is no proposal.
std::vector<std::optional<std::vector<sacd::audio::SpeakerRole>>> measured_channel_roles(
    std::span<const std::optional<LayoutProposal>> proposals);

}  // namespace velnomar::audio_source

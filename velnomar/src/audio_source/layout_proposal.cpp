#include "velnomar/audio_source/layout_proposal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sacd/audio/container/file_tags.h"
#include "support.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/audio_source/track_roles.h"

namespace velnomar::audio_source {

namespace au = sacd::audio;
using au::ChannelLayout;
using au::SpeakerRole;

namespace {

// What the file's channel names say, when it names exactly its channels.
struct Names {
  std::optional<std::vector<SpeakerRole>> full;     // every channel has a role
  std::optional<std::vector<SpeakerRole>> partial;  // some have one (255 for the others)
  std::optional<ChannelLayout> layout;
  bool contradict = false;
  bool in_layout_order = false;  // the full roles are the layout's own order
};

Names read_names(std::span<const au::DffChannelId> ids, std::size_t n) {
  Names names;
  if (ids.size() != n) return names;
  std::vector<SpeakerRole> named = au::known_roles_of_channel_ids(ids);
  if (named.size() == n) {
    names.layout = au::layout_from_roles(named);
    if (!names.layout) {
      // A file that leaves out the front pair, or one side of the surround
      // pair, still points at the layout that has them.
      std::vector<SpeakerRole> completed = named;
      for (const SpeakerRole r : {au::kRoleL, au::kRoleR}) {
        if (!contains(named, r)) completed.push_back(r);
      }
      if (contains(named, au::kRoleLs) && !contains(named, au::kRoleRs)) completed.push_back(au::kRoleRs);
      else if (contains(named, au::kRoleRs) && !contains(named, au::kRoleLs)) completed.push_back(au::kRoleLs);
      if (completed.size() != named.size()) names.layout = au::layout_from_roles(completed);
    }
    names.full = std::move(named);
  } else if (!named.empty()) {
    std::vector<SpeakerRole> partial;
    for (const au::DffChannelId id : ids) partial.push_back(au::dff_channel_id_role(id));
    names.partial = std::move(partial);
  }
  if (names.full) names.contradict = au::roles_have_duplicate(*names.full);
  else if (names.partial) names.contradict = au::roles_have_duplicate(*names.partial);
  names.in_layout_order = names.full && names.layout && *names.full == au::layout_roles(*names.layout);
  return names;
}

// Partly named channels in a layout: each named role it has stays, every
// other channel takes the layout's next role not yet used.
std::vector<SpeakerRole> fill_partial_roles(std::span<const SpeakerRole> partial, ChannelLayout layout) {
  const std::vector<SpeakerRole> lr = au::layout_roles(layout);
  std::vector<SpeakerRole> used;
  for (const SpeakerRole r : partial) {
    if (r != au::kNoRole && contains(lr, r)) used.push_back(r);
  }
  std::vector<SpeakerRole> roles;
  for (const SpeakerRole r : partial) {
    if (r != au::kNoRole && contains(lr, r)) {
      roles.push_back(r);
      continue;
    }
    SpeakerRole next = au::kRoleL;
    for (const SpeakerRole candidate : lr) {
      if (!contains(used, candidate)) {
        next = candidate;
        used.push_back(candidate);
        break;
      }
    }
    roles.push_back(next);
  }
  return roles;
}

// The role the file gives each channel whose sound agrees with it, kNoRole for
// every other channel: one it does not name, a silent one (silence says
// nothing), and one whose sound contradicts its name (a low-only channel named
// other than the LFE, a full-band one named the LFE). Such a channel keeps its
// name's loudspeaker: only a channel whose sound contradicts its name may move.
// Names that claim a role twice are not the file's roles.
std::vector<SpeakerRole> agreeing_roles(const Names& names, std::span<const ChannelEvidence> evidence) {
  std::vector<SpeakerRole> out(evidence.size(), au::kNoRole);
  const auto& given = names.full ? names.full : names.partial;
  if (!given || names.contradict) return out;
  for (std::size_t k = 0; k < evidence.size() && k < given->size(); ++k) {
    const SpeakerRole named = (*given)[k];
    if (named != au::kNoRole && evidence[k] != ChannelEvidence::Silent && sound_fits_role(evidence[k], named)) {
      out[k] = named;
    }
  }
  return out;
}

// Whether `roles` give some channel whose sound agrees with its name another role.
bool moves_agreeing(std::span<const SpeakerRole> agreeing, std::span<const SpeakerRole> roles) {
  for (std::size_t k = 0; k < agreeing.size(); ++k) {
    if (agreeing[k] != au::kNoRole && (k >= roles.size() || roles[k] != agreeing[k])) return true;
  }
  return false;
}

// The layout of `count` channels that has an LFE: 3.1, 4.1 or 5.1.
std::optional<ChannelLayout> lfe_layout_for(std::size_t count) {
  switch (count) {
    case 4: return ChannelLayout::L3_1;
    case 5: return ChannelLayout::L4_1;
    case 6: return ChannelLayout::L5_1;
    default: return std::nullopt;
  }
}

// What the sound alone says about a file of `count` channels: its single
// low-only channel is the LFE of the layout with one, the others keep that
// layout's order.
struct HeardLayout {
  ChannelLayout layout;
  std::vector<SpeakerRole> roles;
};
std::optional<HeardLayout> heard_layout(std::size_t count, std::span<const std::uint32_t> low) {
  if (low.size() != 1 || low.front() >= count) return std::nullopt;
  const auto layout = lfe_layout_for(count);
  if (!layout) return std::nullopt;
  return HeardLayout{*layout, layout_roles_with_lfe_on(*layout, low.front())};
}

// Weighs roles that came from the file (every channel's, or some completed by
// the layout) against the sound of its channels. A channel holding the LFE
// that sounds full band, while exactly one other playing channel is low-only,
// changes roles with it: two contradictions that one exchange explains, so
// the proposal is the sound's against the file's (the sound's alone when the
// file names neither channel). One contradiction never moves the file's
// roles: a silent LFE does not speak against its name (many masters leave it
// silent), and a low-only channel beside it may be music. So any role the
// file gives that the sound contradicts (a low-only channel named other than
// the LFE, a full-band one named the LFE), and any sound that contradicts the
// role a named channel is given where no layout has its name's, makes the
// file's roles a conflict.
// With nothing contradicted, full names are confirmed where a low-only channel
// plays the LFE they name, and are names only where they name no LFE or its
// channel is silent; authoring data stays confirmed. Channels the file's marks
// switch off take no part.
void weigh_file_roles_against_sound(LayoutProposal& p, std::vector<SpeakerRole>& roles,
                                    std::span<const au::DffChannelId> recorded,
                                    std::span<const ChannelEvidence> evidence, au::MuteMask file_mask,
                                    bool every_channel_named) {
  const std::vector<SpeakerRole> off = au::muted_roles_from_mask(file_mask);
  const auto plays = [&](std::size_t k) { return k < roles.size() && !contains(off, roles[k]); };
  std::vector<std::size_t> low_playing;
  for (std::size_t k = 0; k < evidence.size(); ++k) {
    if (evidence[k] == ChannelEvidence::Low && plays(k)) low_playing.push_back(k);
  }
  const auto named_role = [&](std::size_t k) {
    return k < recorded.size() ? au::dff_channel_id_role(recorded[k]) : au::kNoRole;
  };
  if (low_playing.size() == 1 && roles[low_playing.front()] != au::kRoleLfe) {
    const std::size_t k = low_playing.front();
    for (std::size_t j = 0; j < roles.size(); ++j) {
      if (roles[j] != au::kRoleLfe || !plays(j) || evidence[j] != ChannelEvidence::Full) continue;
      std::swap(roles[j], roles[k]);
      p.source = ProposalSource::Measurement;
      p.confidence = named_role(k) != au::kNoRole || named_role(j) != au::kNoRole ? ProposalConfidence::Conflict
                                                                                  : ProposalConfidence::Measured;
      return;
    }
  }
  bool lfe_heard = false;
  for (std::size_t k = 0; k < evidence.size(); ++k) {
    const SpeakerRole named = named_role(k);
    if (named == au::kNoRole || !plays(k)) continue;
    if (!sound_fits_role(evidence[k], named) || !sound_fits_role(evidence[k], roles[k])) {
      p.confidence = ProposalConfidence::Conflict;
      return;
    }
    lfe_heard = lfe_heard || (named == au::kRoleLfe && evidence[k] == ChannelEvidence::Low);
  }
  if (!every_channel_named || p.source == ProposalSource::DiscPositions) return;
  p.confidence = lfe_heard ? ProposalConfidence::Confirmed : ProposalConfidence::NamesOnly;
}

// The layout of the sounding channels of a file whose silent channels are
// all the last ones: the sound's (its single low channel the LFE), else the
// usual ones for their count, the first that has every role the file gives
// the sounding channels (`head_named`, kNoRole for a channel it does not
// name); none when no layout has them all.
std::optional<ChannelLayout> tail_layout_of(std::size_t sounding, std::span<const std::uint32_t> low,
                                            std::span<const SpeakerRole> head_named) {
  std::vector<ChannelLayout> candidates;
  if (const auto heard = heard_layout(sounding, low)) candidates.push_back(heard->layout);
  for (const ChannelLayout layout : au::layouts_for_channel_count(static_cast<std::uint32_t>(sounding))) {
    candidates.push_back(layout);
  }
  for (const ChannelLayout layout : candidates) {
    const std::vector<SpeakerRole> lr = au::layout_roles(layout);
    if (std::all_of(head_named.begin(), head_named.end(),
                    [&](SpeakerRole r) { return r == au::kNoRole || contains(lr, r); })) {
      return layout;
    }
  }
  return std::nullopt;
}

double level_db(double rms, double loudest) {
  if (rms == 0.0 || loudest == 0.0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(rms / loudest);
}

}  // namespace

const char* proposal_source_name(ProposalSource source) {
  switch (source) {
    case ProposalSource::OnlyLegalOne: return "onlyLegalOne";
    case ProposalSource::FileNames: return "fileNames";
    case ProposalSource::DiscPositions: return "discPositions";
    case ProposalSource::Measurement: return "measurement";
    case ProposalSource::Assumed: return "assumed";
  }
  return "assumed";
}

const char* proposal_confidence_name(ProposalConfidence confidence) {
  switch (confidence) {
    case ProposalConfidence::Confirmed: return "confirmed";
    case ProposalConfidence::Measured: return "measured";
    case ProposalConfidence::Conflict: return "conflict";
    case ProposalConfidence::Unknown: return "unknown";
    case ProposalConfidence::NamesOnly: return "namesOnly";
    case ProposalConfidence::LfeOnly: return "lfeOnly";
  }
  return "unknown";
}

bool sound_fits_role(ChannelEvidence evidence, SpeakerRole role) {
  switch (evidence) {
    case ChannelEvidence::Low: return role == au::kRoleLfe;
    case ChannelEvidence::Full: return role != au::kRoleLfe;
    case ChannelEvidence::Silent: return true;
  }
  return true;
}

ChannelEvidence row_evidence(const ChannelRow& row) {
  return row.silent ? ChannelEvidence::Silent : row.low ? ChannelEvidence::Low : ChannelEvidence::Full;
}

std::vector<SpeakerRole> layout_roles_with_lfe_on(ChannelLayout layout, std::optional<std::size_t> low) {
  std::vector<SpeakerRole> roles = au::layout_roles(layout);
  const auto lfe = std::find(roles.begin(), roles.end(), au::kRoleLfe);
  if (!low || lfe == roles.end() || *low >= roles.size()) return roles;
  roles.erase(lfe);
  roles.insert(roles.begin() + static_cast<std::ptrdiff_t>(*low), au::kRoleLfe);
  return roles;
}

std::optional<std::size_t> single_low_channel(std::span<const ChannelRow> rows) {
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (!rows[k].low) continue;
    if (found) return std::nullopt;
    found = k;
  }
  return found;
}

ProposalConfidence lfe_placed_confidence(const LayoutProposal& p) {
  if (p.names_contradict) return ProposalConfidence::LfeOnly;
  for (const ChannelRow& row : p.rows) {
    const bool found_lfe = row.low && row.role == au::kRoleLfe;
    if (!found_lfe && !row.declared_role) return ProposalConfidence::LfeOnly;
  }
  return ProposalConfidence::Measured;
}

LayoutHints probe_layout_hints(const std::string& path) {
  LayoutHints hints;
  if (const auto tags = au::probe_audio_file(path)) {
    hints.sacd_data = tags->has_diin || std::any_of(tags->user_texts.begin(), tags->user_texts.end(),
                                                    [](const au::AudioTag& t) { return t.name.starts_with("SACD_"); });
  }
  // Only a proposal: marks that could not be read count as none here, as
  // unreadable tags do above. What the build puts on the disc it reads again,
  // and it refuses a file whose marks it cannot read.
  hints.file_mask = dff_track_mute_flags(path).value_or(0);
  return hints;
}

void place_proposal_roles(LayoutProposal& p, ChannelLayout layout, std::span<const SpeakerRole> roles,
                          au::MuteMask file_mask) {
  p.layout = layout;
  p.disputed.clear();
  p.unavailable.clear();
  const au::ChannelConfig config = au::layout_channel_config(layout);
  const std::vector<au::ChannelPosition> playing = au::active_channel_numbers(config.channels, config.mute_mask);
  const std::vector<SpeakerRole> lr = au::layout_roles(layout);
  const std::vector<SpeakerRole> off = au::muted_roles_from_mask(file_mask);
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    ChannelRow& row = p.rows[k];
    row.role = au::kRoleL;
    row.position = 0;
    if (k < roles.size()) {
      row.role = roles[k];
      if (contains(off, row.role)) {
        p.unavailable.push_back(k);
      } else if (!row.silent) {
        const auto at = std::find(lr.begin(), lr.end(), row.role);
        const auto i = static_cast<std::size_t>(at - lr.begin());
        if (at != lr.end() && i < playing.size()) row.position = playing[i];
      }
    }
    if (!row.silent && row.declared_role && *row.declared_role != row.role) p.disputed.push_back(k);
  }
}

std::optional<LayoutProposal> measure_channel_layout(const ChannelMeasurement& m, bool sacd_data,
                                                     au::MuteMask file_mask) {
  const std::size_t n = m.levels.size();
  if (n < 3 || n > 6) return std::nullopt;
  const auto channels = static_cast<std::uint32_t>(n);

  double loudest = 0.0;
  for (const ChannelLevel& l : m.levels) {
    if (!std::isnan(l.rms)) loudest = std::max(loudest, l.rms);
  }
  const std::vector<ChannelEvidence> evidence = classify_channel_evidence(m.levels);
  LayoutProposal p;
  std::vector<std::uint32_t> low;
  for (std::size_t k = 0; k < n; ++k) {
    if (evidence[k] == ChannelEvidence::Silent) p.silent.push_back(k);
    if (evidence[k] == ChannelEvidence::Low) low.push_back(static_cast<std::uint32_t>(k));
  }
  p.sounding = n - p.silent.size();

  // A DSF file records its roles in its channelType as a DSDIFF file does in
  // its ids; both are the file's names here.
  const std::vector<au::DffChannelId> recorded = recorded_channel_ids(m);
  const Names names = read_names(recorded, n);
  p.names_contradict = names.contradict;
  if (!p.silent.empty() && p.silent.front() == p.sounding) {
    std::vector<SpeakerRole> head_named;
    if (!names.contradict) {
      const auto& given = names.full ? names.full : names.partial;
      if (given) head_named.assign(given->begin(), given->begin() + static_cast<std::ptrdiff_t>(p.sounding));
    }
    p.tail_layout = tail_layout_of(p.sounding, low, head_named);
  }

  // What the sound alone says: a single low-only channel is the LFE of the
  // layout of n channels that has one.
  const std::optional<HeardLayout> heard = heard_layout(n, low);
  const std::vector<ChannelLayout> candidates = au::layouts_for_channel_count(channels);
  const ChannelLayout first = candidates.front();
  const std::vector<SpeakerRole> agreeing = agreeing_roles(names, evidence);
  const auto layout_has_lfe = [](ChannelLayout layout) { return contains(au::layout_roles(layout), au::kRoleLfe); };

  std::vector<SpeakerRole> roles;
  const auto decide = [&](std::vector<SpeakerRole> r, ChannelLayout layout, ProposalSource source,
                          ProposalConfidence confidence) {
    roles = std::move(r);
    p.layout = layout;
    p.source = source;
    p.confidence = confidence;
  };
  const auto decide_by_sound = [&](ProposalSource source, ProposalConfidence confidence) {
    decide(heard->roles, heard->layout, source, confidence);
  };
  bool from_names = false;  // the roles are the file's, weighed against the sound below
  if (sacd_data && names.layout) {
    ChannelLayout layout = *names.layout;
    const std::vector<SpeakerRole> off = au::muted_roles_from_mask(file_mask);
    if (!off.empty()) {
      std::vector<SpeakerRole> kept;
      for (const SpeakerRole r : *names.full) {
        if (!contains(off, r)) kept.push_back(r);
      }
      if (const auto found = au::layout_from_roles(kept)) layout = *found;
    }
    decide(*names.full, layout, ProposalSource::DiscPositions, ProposalConfidence::Confirmed);
    from_names = true;
  } else if (names.layout) {
    // Four or five channels, none silent, have two layouts to choose from:
    // the sound's layout, when it differs, wins over the names'. With a
    // silent channel, or one layout for the count, the names stand unless
    // they name no LFE while the sound hears one. Either way the sound's
    // layout wins only where it keeps every channel whose sound agrees with
    // its name on that name's loudspeaker; where it would have to move one,
    // the names stand and the sound that contradicts them is a conflict.
    const bool two_layouts = p.silent.empty() && candidates.size() != 1;
    const bool sound_differs =
        heard && (two_layouts ? heard->layout != *names.layout : !layout_has_lfe(*names.layout));
    std::optional<std::vector<SpeakerRole>> by_sound;
    if (sound_differs) {
      // The sound's layout, its LFE on the low channel; the other channels
      // keep the names it has and take its remaining roles in order.
      std::vector<SpeakerRole> named = *names.full;
      std::replace(named.begin(), named.end(), au::kRoleLfe, au::kNoRole);
      named[low.front()] = au::kRoleLfe;
      by_sound = fill_partial_roles(named, heard->layout);
    }
    if (by_sound && !moves_agreeing(agreeing, *by_sound)) {
      decide(std::move(*by_sound), heard->layout, ProposalSource::Measurement, ProposalConfidence::Conflict);
    } else {
      decide(*names.full, *names.layout, ProposalSource::FileNames, ProposalConfidence::Unknown);
      from_names = true;
    }
  } else if (names.contradict ||
             (p.silent.empty() && candidates.size() != 1 &&
              !moves_agreeing(agreeing, heard ? heard->roles : au::layout_roles(first)))) {
    // No layout from the names: four or five channels, none silent, whose
    // usual order moves no channel the file names and the sound agrees with,
    // or names that contradict each other. The sound's layout if it hears one.
    if (heard) decide_by_sound(ProposalSource::Measurement, ProposalConfidence::Measured);
    else decide(au::layout_roles(first), first, ProposalSource::Assumed, ProposalConfidence::Unknown);
  } else if (names.partial || names.full) {
    // Some channels named (or all, with names that make no layout: three
    // channels named L, R and LFE): each named role the layout has stays, and
    // the others take the layout's remaining roles in order. A single low channel
    // asks for the layout with an LFE, and is that LFE when no channel is
    // named so (against its own name, if it has one); a channel named LFE
    // elsewhere changes roles with it below only where it sounds full band.
    // That layout, and else the first of the count's layouts, is taken only
    // where it keeps every named channel whose sound agrees with its name;
    // where none does, the sound's (or the first) all the same.
    const std::vector<SpeakerRole>& given = names.partial ? *names.partial : *names.full;
    const bool lfe_named = contains(given, au::kRoleLfe);
    std::vector<SpeakerRole> with_lfe = given;
    if (heard && !lfe_named) with_lfe[low.front()] = au::kRoleLfe;
    struct Option {
      ChannelLayout layout;
      std::vector<SpeakerRole> roles;
    };
    std::vector<Option> options;
    if (heard) options.push_back({heard->layout, fill_partial_roles(with_lfe, heard->layout)});
    for (const ChannelLayout layout : candidates) options.push_back({layout, fill_partial_roles(given, layout)});
    auto chosen = std::find_if(options.begin(), options.end(),
                               [&](const Option& o) { return !moves_agreeing(agreeing, o.roles); });
    if (chosen == options.end()) chosen = options.begin();
    ProposalSource source = ProposalSource::FileNames;
    ProposalConfidence confidence = ProposalConfidence::Unknown;
    if (heard && !lfe_named && chosen == options.begin()) {
      if (given[low.front()] == au::kNoRole) {
        confidence = ProposalConfidence::Measured;
      } else {
        source = ProposalSource::Measurement;
        confidence = ProposalConfidence::Conflict;
      }
    }
    decide(std::move(chosen->roles), chosen->layout, source, confidence);
    from_names = true;
  } else if (heard) {
    // Nothing came from the file, and the sound places the LFE. Six channels
    // with the LFE where the one layout puts it are that layout.
    const bool usual = heard->layout == first && heard->roles == au::layout_roles(first);
    decide_by_sound(usual ? ProposalSource::OnlyLegalOne : ProposalSource::Measurement, ProposalConfidence::Measured);
  } else {
    decide(au::layout_roles(first), first, ProposalSource::OnlyLegalOne, ProposalConfidence::Unknown);
  }
  if (from_names) weigh_file_roles_against_sound(p, roles, recorded, evidence, file_mask, names.full.has_value());

  p.rows.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    ChannelRow row;
    row.level_db = level_db(m.levels[k].rms, loudest);
    row.band_share = m.levels[k].band_share;
    row.low = evidence[k] == ChannelEvidence::Low;
    row.silent = evidence[k] == ChannelEvidence::Silent;
    // A DSF file's channelType gives roles but no names to show.
    if (k < m.channel_ids.size()) row.declared = m.channel_ids[k];
    if (k < recorded.size()) {
      const SpeakerRole declared = au::dff_channel_id_role(recorded[k]);
      if (declared != au::kNoRole) row.declared_role = declared;
    }
    p.rows.push_back(std::move(row));
  }
  place_proposal_roles(p, p.layout, roles, file_mask);
  // Measured so far says only that the sound placed the LFE; whether the
  // file's names placed the rest, or the usual order did, follows the rows.
  if (p.confidence == ProposalConfidence::Measured) p.confidence = lfe_placed_confidence(p);
  return p;
}

namespace {

// The roles an area of `count` channels with `mask` expects, position by position.
std::vector<SpeakerRole> area_roles(std::uint8_t count, au::MuteMask mask) {
  for (const ChannelLayout layout : au::kAllLayouts) {
    if (au::layout_channel_config(layout) == au::ChannelConfig{count, mask}) return au::layout_roles(layout);
  }
  return roles_at_positions(au::active_channel_numbers(count, mask), count);
}

// The findings of a measured stretch of sound (a track file, or a track's
// window of an Edited Master) against the roles an area of `area_channels`
// with `area_mask` gives its channels: by `channel_map`, else by the names it
// records. `file_mask` is what its marks switch off.
std::vector<TrackChannelFinding> check_measured_channels(const ChannelMeasurement& m, bool sacd_data,
                                                         au::MuteMask file_mask, std::uint8_t area_channels,
                                                         au::MuteMask area_mask,
                                                         const std::optional<std::vector<std::uint8_t>>& channel_map) {
  using Kind = TrackChannelFindingKind;
  ChannelSource source;
  if (!m.is_dsf) source.channel_ids = m.channel_ids;
  source.channel_count = m.levels.size();
  source.is_dsf = m.is_dsf;
  source.dsf_channel_type = m.dsf_channel_type;
  std::vector<SpeakerRole> expected;
  if (const auto positions = file_channel_positions(source, area_channels, channel_map)) {
    expected = roles_at_positions(*positions, area_channels);
  } else {
    expected = area_roles(area_channels, area_mask);
  }

  std::vector<TrackChannelFinding> findings;
  // A DSF file records its roles in its channelType as a DSDIFF file does in its ids.
  if (au::known_roles_of_channel_ids(recorded_channel_ids(m)).empty()) {
    findings.push_back({Kind::NoChannelNames, au::kRoleL, 0});
  }
  const auto proposal = measure_channel_layout(m, sacd_data, file_mask);
  const std::vector<std::size_t> switched = proposal ? proposal->unavailable : std::vector<std::size_t>{};
  const std::vector<ChannelEvidence> evidence = classify_channel_evidence(m.levels);
  for (std::size_t k = 0; k < evidence.size(); ++k) {
    const SpeakerRole e = k < expected.size() ? expected[k] : au::kRoleL;
    if (evidence[k] == ChannelEvidence::Low && e != au::kRoleLfe) findings.push_back({Kind::LowNotLfe, e, k});
    if (evidence[k] == ChannelEvidence::Full && e == au::kRoleLfe && !contains(switched, k)) {
      findings.push_back({Kind::FullBandLfe, e, k});
    }
    if (evidence[k] == ChannelEvidence::Silent && !contains(switched, k)) {
      findings.push_back({Kind::SilentNotSwitchedOff, e, k});
    }
  }
  return findings;
}

const TrackChannelFinding kNotMeasurable{TrackChannelFindingKind::NotMeasurable, au::kRoleL, 0};

}  // namespace

std::vector<TrackChannelFinding> check_track_channels(const std::string& path, std::uint8_t area_channels,
                                                      au::MuteMask area_mask,
                                                      const std::optional<std::vector<std::uint8_t>>& channel_map) {
  const auto measured = measure_channels_file(path);
  if (!measured) return {kNotMeasurable};
  const LayoutHints hints = probe_layout_hints(path);
  return check_measured_channels(*measured, hints.sacd_data, hints.file_mask, area_channels, area_mask, channel_map);
}

bool writes_silence_into_empty_channels(const project::Area& area) {
  return area.silence_empty_channels && !area.audio.edit_master;
}

std::vector<std::vector<TrackChannelFinding>> check_edit_master_windows(
    const std::string& path, std::span<const project::EmTrackWindow> windows, std::uint8_t area_channels,
    au::MuteMask area_mask, std::span<const ChannelMap> track_maps, const ChannelMap& area_map) {
  const LayoutHints hints = probe_layout_hints(path);
  // Each window's own switch-off marks, as the build takes them; marks that
  // cannot be read count as none here, as a track file's do.
  const auto markers = au::read_dff_markers(path);
  const std::vector<au::DiinMarker> none;
  const std::vector<au::MuteMask> masks =
      em_track_mute_flags(markers && *markers ? std::span<const au::DiinMarker>(**markers) : std::span(none), windows);
  std::vector<FrameWindow> frames;
  frames.reserve(windows.size());
  for (const project::EmTrackWindow& w : windows) frames.push_back({w.start_frame, w.frame_count});
  const std::vector<MeasureResult<ChannelMeasurement>> measurements = measure_channels_dff_windows(path, frames);
  std::vector<std::vector<TrackChannelFinding>> out;
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const MeasureResult<ChannelMeasurement>& measured = measurements[k];
    if (!measured) {
      out.push_back({kNotMeasurable});
      continue;
    }
    out.push_back(check_measured_channels(*measured, hints.sacd_data, masks[k], area_channels, area_mask,
                                          track_channel_map(track_maps, area_map, k)));
  }
  return out;
}

bool sound_against_role(const TrackChannelFinding& finding) {
  return finding.kind == TrackChannelFindingKind::LowNotLfe || finding.kind == TrackChannelFindingKind::FullBandLfe;
}

std::vector<std::vector<TrackChannelFinding>> check_area_track_channels(const project::Area& area) {
  std::vector<std::vector<TrackChannelFinding>> out;
  const std::vector<ChannelMap> maps = track_channel_maps(area);
  if (area.audio.edit_master) {
    return check_edit_master_windows(area.audio.edit_master->path.string(), area.audio.edit_master->tracks,
                                     area.channels.count, area.channels.track_mute_flags, maps, area.channel_map);
  }
  for (std::size_t t = 0; t < area.audio.tracks.size(); ++t) {
    out.push_back(check_track_channels(area.audio.tracks[t].dff_path.string(), area.channels.count,
                                       area.channels.track_mute_flags, track_channel_map(maps, area.channel_map, t)));
  }
  return out;
}

std::vector<std::optional<std::vector<SpeakerRole>>> measured_channel_roles(
    std::span<const std::optional<LayoutProposal>> proposals) {
  std::vector<std::optional<std::vector<SpeakerRole>>> out;
  out.reserve(proposals.size());
  for (const auto& p : proposals) {
    if (!p) {
      out.emplace_back();
      continue;
    }
    std::vector<SpeakerRole> roles;
    for (const ChannelRow& row : p->rows) roles.push_back(row.role);
    out.emplace_back(std::move(roles));
  }
  return out;
}

}  // namespace velnomar::audio_source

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

// Weighs roles that came from the file against the sound of its channels. The
// channel the file calls the LFE sounds full band while exactly one other
// channel holds only low frequencies: the sound says the two are the other way
// round, so they change roles, the layout stays, and the proposal is the
// sound's against the file's. Any other low channel outside the LFE leaves the
// file's roles standing but no longer confirmed. Channels the file's marks
// switch off take no part.
void weigh_file_roles_against_sound(LayoutProposal& p, std::vector<SpeakerRole>& roles,
                                    std::span<const au::DffChannelId> recorded,
                                    std::span<const ChannelEvidence> evidence, au::MuteMask file_mask) {
  const std::vector<SpeakerRole> off = au::muted_roles_from_mask(file_mask);
  const auto plays = [&](std::size_t k) { return k < roles.size() && !contains(off, roles[k]); };
  std::vector<std::size_t> named_lfe;
  std::vector<std::size_t> low_elsewhere;  // playing low channels whose role is not the LFE
  for (std::size_t k = 0; k < evidence.size(); ++k) {
    const bool named = k < recorded.size() && au::dff_channel_id_role(recorded[k]) == au::kRoleLfe;
    if (named) named_lfe.push_back(k);
    if (evidence[k] == ChannelEvidence::Low && plays(k) && roles[k] != au::kRoleLfe) low_elsewhere.push_back(k);
  }
  if (named_lfe.size() == 1 && low_elsewhere.size() == 1) {
    const std::size_t j = named_lfe.front();
    const std::size_t k = low_elsewhere.front();
    if (evidence[j] == ChannelEvidence::Full && plays(j) && roles[j] == au::kRoleLfe) {
      std::swap(roles[j], roles[k]);
      p.source = ProposalSource::Measurement;
      p.confidence = ProposalConfidence::Conflict;
      return;
    }
  }
  if (!low_elsewhere.empty() && p.confidence == ProposalConfidence::Confirmed) p.confidence = ProposalConfidence::Unknown;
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
  }
  return "unknown";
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
  const auto sounding = static_cast<std::uint32_t>(p.sounding);
  if (!p.silent.empty() && p.silent.front() == p.sounding) {
    p.tail_layout = au::layout_from_lfe_position(sounding, low);
    if (!p.tail_layout) {
      const auto tail = au::layouts_for_channel_count(sounding);
      if (!tail.empty()) p.tail_layout = tail.front();
    }
  }

  // A DSF file records its roles in its channelType as a DSDIFF file does in
  // its ids; both are the file's names here.
  const std::vector<au::DffChannelId> recorded = recorded_channel_ids(m);
  const Names names = read_names(recorded, n);
  p.names_contradict = names.contradict;

  // The layout a single low channel points at (kNoLayout for none), measured
  // only when no channel is silent.
  std::uint8_t lfe_code = au::kNoLayout;
  if (p.silent.empty()) {
    if (const auto found = au::layout_from_lfe_position(channels, low)) lfe_code = static_cast<std::uint8_t>(*found);
  }
  const auto lfe_layout = static_cast<ChannelLayout>(lfe_code);
  const bool has_lfe_layout = lfe_code != au::kNoLayout;
  const std::vector<ChannelLayout> candidates = au::layouts_for_channel_count(channels);

  std::vector<SpeakerRole> roles;
  const auto decide = [&](std::vector<SpeakerRole> r, ChannelLayout layout, ProposalSource source,
                          ProposalConfidence confidence) {
    roles = std::move(r);
    p.layout = layout;
    p.source = source;
    p.confidence = confidence;
  };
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
  } else if (p.silent.empty() && candidates.size() != 1) {
    if (names.layout) {
      if (!has_lfe_layout || lfe_layout == *names.layout) {
        decide(*names.full, *names.layout, ProposalSource::FileNames, ProposalConfidence::Unknown);
      } else {
        decide(au::layout_roles(lfe_layout), lfe_layout, ProposalSource::Measurement, ProposalConfidence::Conflict);
      }
    } else if (!has_lfe_layout) {
      decide(au::layout_roles(candidates.front()), candidates.front(), ProposalSource::Assumed,
             ProposalConfidence::Unknown);
    } else {
      decide(au::layout_roles(lfe_layout), lfe_layout, ProposalSource::Measurement, ProposalConfidence::Measured);
    }
  } else if (names.layout) {
    decide(*names.full, *names.layout, ProposalSource::FileNames,
           n == 6 && names.in_layout_order ? ProposalConfidence::Confirmed : ProposalConfidence::Unknown);
  } else {
    const ChannelLayout layout = candidates.front();
    if (names.contradict) {
      decide(au::layout_roles(layout), layout, ProposalSource::Assumed, ProposalConfidence::Unknown);
    } else if (names.partial) {
      decide(fill_partial_roles(*names.partial, layout), layout, ProposalSource::FileNames,
             ProposalConfidence::Unknown);
    } else {
      // Nothing came from the file: six channels have only one layout, but
      // only the sound can back it, by a single low channel where the LFE goes.
      const bool lfe_heard = n == 6 && low == std::vector<std::uint32_t>{3};
      decide(au::layout_roles(layout), layout, ProposalSource::OnlyLegalOne,
             lfe_heard ? ProposalConfidence::Measured : ProposalConfidence::Unknown);
    }
  }
  if (p.source == ProposalSource::FileNames || p.source == ProposalSource::DiscPositions) {
    weigh_file_roles_against_sound(p, roles, recorded, evidence, file_mask);
  }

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
  return p;
}

namespace {

// The roles an area of `count` channels with `mask` expects, position by position.
std::vector<SpeakerRole> area_roles(std::uint8_t count, au::MuteMask mask) {
  for (const ChannelLayout layout : au::kAllLayouts) {
    if (au::layout_channel_config(layout) == au::ChannelConfig{count, mask}) return au::layout_roles(layout);
  }
  std::vector<SpeakerRole> roles;
  for (const au::ChannelPosition p : au::active_channel_numbers(count, mask)) roles.push_back(role_at_position(p, count));
  return roles;
}

}  // namespace

std::vector<TrackChannelFinding> check_track_channels(const std::string& path, std::uint8_t area_channels,
                                                      au::MuteMask area_mask,
                                                      const std::optional<std::vector<std::uint8_t>>& channel_map) {
  using Kind = TrackChannelFindingKind;
  const auto measured = measure_channels_file(path);
  if (!measured) return {TrackChannelFinding{Kind::NotMeasurable, au::kRoleL, 0}};
  const ChannelMeasurement& m = *measured;

  ChannelSource source;
  if (!m.is_dsf) source.channel_ids = m.channel_ids;
  source.channel_count = m.levels.size();
  source.is_dsf = m.is_dsf;
  source.dsf_channel_type = m.dsf_channel_type;
  std::vector<SpeakerRole> expected;
  if (const auto positions = file_channel_positions(source, area_channels, channel_map)) {
    for (const au::ChannelPosition p : *positions) expected.push_back(role_at_position(p, area_channels));
  } else {
    expected = area_roles(area_channels, area_mask);
  }

  std::vector<TrackChannelFinding> findings;
  // A DSF file records its roles in its channelType as a DSDIFF file does in its ids.
  if (au::known_roles_of_channel_ids(recorded_channel_ids(m)).empty()) {
    findings.push_back({Kind::NoChannelNames, au::kRoleL, 0});
  }
  const LayoutHints hints = probe_layout_hints(path);
  const auto proposal = measure_channel_layout(m, hints.sacd_data, hints.file_mask);
  const std::vector<std::size_t> switched = proposal ? proposal->unavailable : std::vector<std::size_t>{};
  const std::vector<ChannelEvidence> evidence = classify_channel_evidence(m.levels);
  for (std::size_t k = 0; k < evidence.size(); ++k) {
    const SpeakerRole e = k < expected.size() ? expected[k] : au::kRoleL;
    if (evidence[k] == ChannelEvidence::Low && e != au::kRoleLfe) findings.push_back({Kind::LowNotLfe, e, k});
    if (evidence[k] == ChannelEvidence::Silent && !contains(switched, k)) {
      findings.push_back({Kind::SilentNotSwitchedOff, e, k});
    }
  }
  return findings;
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

// The channel layout proposal over every measurement a file can give it: 3 to
// 6 channels of any level and shares above 1 kHz and above 500 Hz (the latter
// near the LFE threshold as well as anywhere; not-a-number and zero among them),
// CHNL ids known, numbered or foreign, repeated or missing, a DSF channel type
// with or without authoring data, and any switch-off mask. Nothing may crash;
// every index the proposal lists names a channel; positions stay in the area;
// and what it concludes follows what it measured:
// - "confirmed" stands only where the file's names or channel type decided and
//   no playing channel's sound contradicts its role (a low-only channel off the
//   LFE, a full-band one on it);
// - names that gave the layout are never "unknown", "measured" nor
//   "lfeOnly", and a single low channel the sound placed as the LFE is never
//   "unknown";
// - a channel whose sound agrees with the role the file names (a full-band
//   channel not named the LFE, a low-only one named the LFE) never moves,
//   wherever some layout of its channel count has every role so named;
// - a file's single low channel is the LFE wherever its channel count has a
//   layout with one that has every role the file names for a channel whose
//   sound agrees with it, unless the file's marks switch the LFE or that
//   channel off, authoring data names a layout without an LFE, or the file
//   names a silent channel the LFE;
// - one contradiction never moves two named channels: where the proposal has
//   an LFE, the channel the file names so gives the role away only where it
//   sounds full band (a silent LFE keeps its name beside a low channel);
// - "measured" and "lfeOnly" mean the sound placed a low channel as the LFE:
//   "measured" where the file names every other channel, "lfeOnly" where some
//   other channel took its role from the usual order, and the conclusion then
//   names that channel and gives every other one's role, as it gives every
//   channel's role where a file that names nothing has no LFE found;
// - a conflict is always followed by a remark that says where; the
//   conclusion says the file says otherwise only where the proposal gives a
//   sounding channel another role than the file does, and that the file says
//   so but the sound does not agree only where it keeps every role the file
//   gives and some playing channel's sound contradicts its role;
// - the layout named for silent channels that are all the last ones has as
//   many channels as sound, and every role the file gives those; and the
//   console's line about them names the roles its table gives the sounding
//   channels, which make that layout;
// and the console's conclusion and report are made in both languages.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/cli/channel_layout.h"
#include "velnomar/cli/channels.h"

namespace {

namespace as = velnomar::audio_source;
namespace au = sacd::audio;

constexpr std::array<double, 8> kLevels = {0.0, 1e-12, 1e-4, 0.003, 0.1, 0.5, 1.0,
                                           std::numeric_limits<double>::quiet_NaN()};
constexpr std::array<std::array<std::uint8_t, 4>, 10> kIds = {{{'S', 'L', 'F', 'T'},
                                                               {'S', 'R', 'G', 'T'},
                                                               {'C', ' ', ' ', ' '},
                                                               {'L', 'F', 'E', ' '},
                                                               {'L', 'S', ' ', ' '},
                                                               {'R', 'S', ' ', ' '},
                                                               {'M', 'L', 'F', 'T'},
                                                               {'M', 'R', 'G', 'T'},
                                                               {'C', '0', '0', '3'},
                                                               {0xFF, 'x', 0x1B, 0x00}}};

bool ascending_below(const std::vector<std::size_t>& list, std::size_t n) {
  return std::is_sorted(list.begin(), list.end()) && std::adjacent_find(list.begin(), list.end()) == list.end() &&
         std::all_of(list.begin(), list.end(), [n](std::size_t k) { return k < n; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t n = 3 + data[0] % 4;
  const std::uint8_t flags = data[1];
  if (size < 4 + 3 * n) return 0;
  as::ChannelMeasurement m;
  m.windows = 1;
  m.is_dsf = (flags & 1) != 0;
  const bool sacd_data = (flags & 2) != 0;
  m.dsf_channel_type = data[2] % 9;
  const au::MuteMask mask = data[3];
  const std::uint8_t* at = data + 4;
  for (std::size_t k = 0; k < n; ++k, at += 3) {
    // Half the shares above 500 Hz lie within a step or two of the threshold.
    const double above = (at[2] & 0x80) != 0 ? as::kLowAboveLfeShare + ((at[2] & 0x7F) - 64) * 1e-3 : at[2] / 127.0;
    m.levels.push_back(as::ChannelLevel{kLevels[at[0] % kLevels.size()], at[1] / 255.0, above});
  }
  // Names: none, one per channel, or one short (a count that differs is ignored).
  if (!m.is_dsf && (flags & 4) != 0) {
    const std::size_t count = (flags & 8) != 0 ? n - 1 : n;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t pick = at < data + size ? *at++ % kIds.size() : k % 6;
      m.channel_ids.push_back(au::DffChannelId::from_bytes(kIds[pick]));
    }
  }

  const auto p = as::measure_channel_layout(m, sacd_data, mask);
  fuzz_support::check(p.has_value());
  fuzz_support::check(p->rows.size() == n);
  fuzz_support::check(ascending_below(p->disputed, n) && ascending_below(p->silent, n) &&
                      ascending_below(p->unavailable, n));
  fuzz_support::check(p->sounding == n - p->silent.size());
  for (const as::ChannelRow& row : p->rows) {
    fuzz_support::check(row.role <= au::kRoleRs && row.position <= 6);
    fuzz_support::check(!(row.low && row.silent));
  }
  using Confidence = as::ProposalConfidence;
  using Source = as::ProposalSource;
  const auto unavailable = [&](std::size_t k) {
    return std::find(p->unavailable.begin(), p->unavailable.end(), k) != p->unavailable.end();
  };
  if (p->confidence == Confidence::Confirmed) {
    fuzz_support::check(p->source == Source::FileNames || p->source == Source::DiscPositions);
    for (std::size_t k = 0; k < n; ++k) {
      fuzz_support::check(unavailable(k) || as::sound_fits_role(as::row_evidence(p->rows[k]), p->rows[k].role));
    }
  }
  const bool every_channel_named =
      std::all_of(p->rows.begin(), p->rows.end(), [](const as::ChannelRow& row) { return row.declared_role.has_value(); });
  if (every_channel_named && (p->source == Source::FileNames || p->source == Source::DiscPositions)) {
    fuzz_support::check(p->confidence != Confidence::Unknown && p->confidence != Confidence::Measured &&
                        p->confidence != Confidence::LfeOnly);
  }
  const std::optional<std::size_t> low = as::single_low_channel(p->rows);
  const std::vector<au::SpeakerRole> off = au::muted_roles_from_mask(mask);
  const std::vector<au::SpeakerRole> layout_roles = au::layout_roles(p->layout);
  const bool layout_has_lfe = std::find(layout_roles.begin(), layout_roles.end(), au::kRoleLfe) != layout_roles.end();
  const bool lfe_off = std::find(off.begin(), off.end(), au::kRoleLfe) != off.end();
  // The file's names count only when it names each channel once.
  const bool names_apply = as::recorded_channel_ids(m).size() == n && !p->names_contradict;
  bool silent_lfe_named = false;
  for (const as::ChannelRow& row : p->rows) {
    if (row.declared_role != au::kRoleLfe) continue;
    silent_lfe_named = silent_lfe_named || (names_apply && row.silent);
    if (names_apply && layout_has_lfe && row.role != au::kRoleLfe) {
      fuzz_support::check(as::row_evidence(row) == as::ChannelEvidence::Full);
    }
  }
  // The roles the file names for channels whose sound agrees with them.
  std::vector<au::SpeakerRole> agreeing;
  for (const as::ChannelRow& row : p->rows) {
    const bool agrees = names_apply && row.declared_role && *row.declared_role != au::kNoRole && !row.silent &&
                        as::sound_fits_role(as::row_evidence(row), *row.declared_role);
    agreeing.push_back(agrees ? *row.declared_role : au::kNoRole);
  }
  const auto has_agreeing = [&](au::ChannelLayout layout, bool with_lfe) {
    const std::vector<au::SpeakerRole> roles = au::layout_roles(layout);
    const auto has = [&](au::SpeakerRole r) { return std::find(roles.begin(), roles.end(), r) != roles.end(); };
    return (!with_lfe || has(au::kRoleLfe)) &&
           std::all_of(agreeing.begin(), agreeing.end(), [&](au::SpeakerRole r) { return r == au::kNoRole || has(r); });
  };
  const std::vector<au::ChannelLayout> count_layouts = au::layouts_for_channel_count(static_cast<std::uint32_t>(n));
  if (std::any_of(count_layouts.begin(), count_layouts.end(), [&](au::ChannelLayout l) { return has_agreeing(l, false); })) {
    for (std::size_t k = 0; k < n; ++k) {
      if (agreeing[k] != au::kNoRole) fuzz_support::check(p->rows[k].role == agreeing[k]);
    }
  }
  const bool lfe_layout_keeps =
      std::any_of(count_layouts.begin(), count_layouts.end(), [&](au::ChannelLayout l) { return has_agreeing(l, true); });
  if (low && n >= 4 && !lfe_off && !unavailable(*low) && (p->source != Source::DiscPositions || layout_has_lfe) &&
      !silent_lfe_named && lfe_layout_keeps) {
    fuzz_support::check(p->rows[*low].role == au::kRoleLfe);
  }
  if (low && p->rows[*low].role == au::kRoleLfe && p->rows[*low].declared_role != au::kRoleLfe) {
    fuzz_support::check(p->confidence == Confidence::Measured || p->confidence == Confidence::LfeOnly ||
                        p->confidence == Confidence::Conflict);
  }
  // The low channel the sound placed as the LFE (another low one may be
  // switched off by the file's marks).
  const auto placed = std::find_if(p->rows.begin(), p->rows.end(),
                                   [](const as::ChannelRow& row) { return row.low && row.role == au::kRoleLfe; });
  const auto placed_at = static_cast<std::size_t>(placed - p->rows.begin());
  if (p->confidence == Confidence::Measured || p->confidence == Confidence::LfeOnly) {
    fuzz_support::check(placed != p->rows.end());
    bool others_named = !p->names_contradict;
    for (std::size_t k = 0; k < n; ++k) {
      others_named = others_named && (k == placed_at || p->rows[k].declared_role.has_value());
    }
    fuzz_support::check(others_named == (p->confidence == Confidence::Measured));
  }
  const velnomar::messages::ChannelText verdict = velnomar::cli::conclusion_verdict(*p);
  if (verdict == velnomar::messages::ChannelText::ConfidenceConflict) fuzz_support::check(!p->disputed.empty());
  if (verdict == velnomar::messages::ChannelText::ConfidenceNamesKept) {
    fuzz_support::check(p->disputed.empty());
    bool contradicted = false;
    for (std::size_t k = 0; k < n; ++k) {
      const as::ChannelRow& row = p->rows[k];
      if (unavailable(k) || row.silent || !row.declared_role || *row.declared_role == au::kNoRole) continue;
      contradicted = contradicted || !as::sound_fits_role(as::row_evidence(row), *row.declared_role);
    }
    fuzz_support::check(contradicted);
  }
  if (p->tail_layout) {
    const std::vector<au::SpeakerRole> tail = au::layout_roles(*p->tail_layout);
    fuzz_support::check(tail.size() == p->sounding);
    // Names whose count differs from the channels' are not the file's roles.
    const bool named_each = as::recorded_channel_ids(m).size() == n && !p->names_contradict;
    for (std::size_t k = 0; k < p->sounding && named_each; ++k) {
      const auto& named = p->rows[k].declared_role;
      if (named && *named != au::kNoRole) fuzz_support::check(std::find(tail.begin(), tail.end(), *named) != tail.end());
    }
  }
  for (const auto lang : {velnomar::messages::Lang::English, velnomar::messages::Lang::Russian}) {
    const std::vector<std::string> lines = velnomar::cli::layout_conclusion_lines(lang, *p);
    fuzz_support::check(lines.size() >= 2);
    const std::size_t remarks =
        lines.size() - 2 - (p->names_contradict ? 1 : 0) - velnomar::cli::marked_channels_with_sound(*p).size();
    if (p->confidence == Confidence::Conflict) fuzz_support::check(remarks > 0);
    // Every placeholder of the conclusion is filled; where the usual order
    // placed channels, the channel the sound found as the LFE is named, and
    // every channel the usual order placed has its role in the list.
    for (const std::string& l : lines) fuzz_support::check(l.find('{') == std::string::npos);
    if (p->confidence == Confidence::LfeOnly) {
      fuzz_support::check(lines[1].find(' ' + std::to_string(placed_at + 1) + ' ') != std::string::npos);
      const bool names_used = !p->names_contradict && std::any_of(p->rows.begin(), p->rows.end(), [](const as::ChannelRow& row) {
                                return row.declared_role.has_value();
                              });
      std::string order;
      for (std::size_t k = 0; k < n; ++k) {
        if (k == placed_at || (names_used && p->rows[k].declared_role.has_value())) continue;
        order += (order.empty() ? "" : ", ") + std::string(velnomar::messages::speaker_role_name(lang, p->rows[k].role));
      }
      fuzz_support::check(lines[1].find('(' + order + ')') != std::string::npos);
    }
    const bool names_nothing = std::none_of(p->rows.begin(), p->rows.end(),
                                            [](const as::ChannelRow& row) { return row.declared_role.has_value(); });
    if (p->confidence == Confidence::Unknown && names_nothing) {
      std::string order;
      for (const as::ChannelRow& row : p->rows) {
        order += (order.empty() ? "" : ", ") + std::string(velnomar::messages::speaker_role_name(lang, row.role));
      }
      const bool usual = lines[1].find('(' + order + ')') != std::string::npos;
      fuzz_support::check(usual || velnomar::cli::conclusion_verdict(*p) == velnomar::messages::ChannelText::ConfidenceUnknown);
    }
    const std::vector<std::string> report = velnomar::cli::channels_report_lines(lang, *p, {});
    fuzz_support::check(!report.empty());
    if (lang != velnomar::messages::Lang::English) continue;
    const std::string silent_last = "The silent channels are the last ones in the file - as on a ";
    const auto line = std::find_if(report.begin(), report.end(),
                                   [&](const std::string& l) { return l.starts_with(silent_last); });
    if (line == report.end()) continue;
    // The roles the table gives the sounding channels, which are the first ones.
    fuzz_support::check(!p->silent.empty() && p->silent.front() == p->sounding);
    std::vector<au::SpeakerRole> head;
    std::string names;
    for (std::size_t k = 0; k < p->sounding; ++k) {
      fuzz_support::check(!unavailable(k));
      head.push_back(p->rows[k].role);
      names += (names.empty() ? "" : ", ") + std::string(velnomar::messages::speaker_role_name(lang, p->rows[k].role));
    }
    const auto layout = au::layout_from_roles(head);
    fuzz_support::check(layout.has_value());
    fuzz_support::check(line->find(velnomar::cli::layout_text(lang, *layout) + " disc (" + names + ")") != std::string::npos);
  }
  return 0;
}

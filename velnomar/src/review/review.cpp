// The review summary, line by line.
#include "velnomar/review/review.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "sacd/text/disc_text.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/audio_source/layout_proposal.h"
#include "velnomar/project/validate.h"

namespace velnomar::review {
namespace {

using messages::MessageArg;
using messages::SummaryText;
using project::AreaKind;
using project::Project;

std::string text(Lang lang, SummaryText code, std::initializer_list<MessageArg> args = {}) {
  return messages::render_summary_text(lang, code, args);
}
std::string number(std::uint64_t n) { return std::to_string(n); }

// Both outcomes give a tail, unlike with_problems_tail, which adds nothing when there is no
// problem.
std::string problems_tail(Lang lang, bool problems) {
  return messages::summary_text(lang, problems ? SummaryText::TailProblems : SummaryText::TailOk);
}

bool has_kind(const Project& p, AreaKind kind) {
  return std::any_of(p.areas.begin(), p.areas.end(), [&](const project::Area& a) { return a.kind == kind; });
}

// The indices of the areas in part order: the stereo areas, then the
// multichannel ones, each kind in project order.
std::vector<std::size_t> part_order(const Project& p) {
  // One pass over the areas per kind keeps project order within a kind: for multichannel, stereo,
  // stereo the result is 1, 2, 0.
  std::vector<std::size_t> order;
  for (const AreaKind kind : {AreaKind::Stereo, AreaKind::Multichannel}) {
    for (std::size_t i = 0; i < p.areas.size(); ++i) {
      if (p.areas[i].kind == kind) order.push_back(i);
    }
  }
  return order;
}

// Wraps a value in the wording for its kind of area. The callers collect these parts in part_order
// and hand them to join_parts.
std::string area_part(Lang lang, AreaKind kind, std::string v) {
  return text(lang, kind == AreaKind::Stereo ? SummaryText::StereoAreaValue : SummaryText::MultichannelAreaValue,
              {{"v", std::move(v)}});
}

// "a", "a and b", "a, b and c".
std::string and_list(Lang lang, const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last item takes the language's "and" in place of the comma. No blanks are added around
    // it here, so the message text has to bring its own. A single item sits at i == 0 and gets no
    // separator.
    if (i != 0) out += i + 1 == items.size() ? messages::summary_text(lang, SummaryText::ListAnd) : std::string(", ");
    out += items[i];
  }
  return out;
}

// Adds in 64 bits and then clamps: 4 294 967 290 + 10 gives 4 294 967 295, where a 32-bit sum
// would wrap round to 4.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

// The pause an area opens with is the sum of the two pause fields of its first track; later tracks
// play no part. An area without tracks counts as 0.
std::uint32_t area_pause(const project::Area& area) {
  if (area.tracks.empty()) return 0;
  return saturating_add(area.tracks[0].pause_before, area.tracks[0].pause_in_file);
}

// Plan areas and project areas share their indices, but the plan may hold fewer. The null result
// then stands for "no facts about this area", and layout_line tests for it before using the
// pointer.
const audio_source::AreaAudioPlan* plan_area(const audio_source::AudioPlan& plan, std::size_t i) {
  return i < plan.areas.size() ? &plan.areas[i] : nullptr;
}

// ---- The checked list -------------------------------------------------------------

std::string rate_text(Lang lang, const std::optional<std::uint32_t>& rate) {
  if (!rate) return messages::summary_text(lang, SummaryText::WordUnknown);
  // Three rates are shown by their DSD name. Any other is written out in hertz, so 44100 becomes
  // "44100 Hz" in a language other than Russian.
  switch (*rate) {
    case 2'822'400: return "DSD64";
    case 5'644'800: return "DSD128";
    case 11'289'600: return "DSD256";
    default: break;
  }
  return number(*rate) + (lang == Lang::Russian ? " Гц" : " Hz");
}

// Names the kinds of the areas in plan order, one entry per area, so two stereo areas show up
// twice. The plural form of the sentence follows the number of usable sources, not the number of
// areas.
std::string audio_line(Lang lang, const audio_source::AudioPlan& plan, bool audio_issues) {
  std::string kinds;
  for (const auto& a : plan.areas) {
    if (!kinds.empty()) kinds += ", ";
    kinds += a.is_stereo ? messages::summary_text(lang, SummaryText::WordStereo)
                         : layout_name(lang, a.channel_count, a.mute_flags);
  }
  const std::uint64_t n = plan.usable_sources;
  const SummaryText code = messages::pick_plural(lang, n, SummaryText::AudioLineOne, SummaryText::AudioLineFew,
                                                 SummaryText::AudioLineMany);
  return text(lang, code,
              {{"n", number(n)},
               {"rate", rate_text(lang, plan.sample_rate)},
               {"kinds", std::move(kinds)},
               {"tail", problems_tail(lang, audio_issues)}});
}

// The same channel number means different loudspeakers in different areas: 5 is the right surround
// of five channels but the left surround of six. Hence the area's channel count is needed. An
// empty string means there is no name to give, as for channel 3, or for channel 4 of six;
// layout_line leaves such channels out.
std::string lacking_channel_name(Lang lang, std::uint8_t channel, std::uint8_t area_channels) {
  SummaryText code;
  switch (channel) {
    case 1: code = SummaryText::FrontLeft; break;
    case 2: code = SummaryText::FrontRight; break;
    case 4:
      if (area_channels != 5) return {};
      code = SummaryText::LeftSurround;
      break;
    case 5:
      if (area_channels == 5) code = SummaryText::RightSurround;
      else if (area_channels == 6) code = SummaryText::LeftSurround;
      else return {};
      break;
    case 6:
      if (area_channels != 6) return {};
      code = SummaryText::RightSurround;
      break;
    default: return {};
  }
  return messages::summary_text(lang, code);
}

// Builds one line from a statement about how the multichannel channels got their places, followed
// by notes on single tracks, each set off by "; ". The notes on stereo areas come first, then
// those on multichannel areas, each in project and track order.
std::string layout_line(Lang lang, const Project& project, const audio_source::AudioPlan& plan) {
  // These values sum up the multichannel areas of the plan. The first such area alone supplies the
  // layout name, while the flags cover them all: all_from_names falls with the first area that
  // fails it, the others rise with the first area that meets them.
  const audio_source::AreaAudioPlan* first_mch = nullptr;
  bool all_from_names = true;
  bool map_overrides = false;
  bool plan_has_stereo = false;
  bool sound_against_roles = false;
  bool names_recorded = false;
  for (const auto& a : plan.areas) {
    if (a.is_stereo) {
      plan_has_stereo = true;
      continue;
    }
    if (!first_mch) first_mch = &a;
    all_from_names = all_from_names && a.roles_resolve;
    // A map counts as overriding only where the names could have placed the channels. An area
    // whose names do not resolve is left to the last branch below.
    map_overrides = map_overrides || (a.roles_resolve && a.map_overrides_names);
    sound_against_roles = sound_against_roles || a.sound_against_roles;
    names_recorded = names_recorded || a.names_recorded;
  }
  std::string line;
  // The order of these tests matters. all_from_names is still true when there is no multichannel
  // area, and it can be true as well where a map overrides the names, so both cases have to be
  // settled before it is asked.
  if (!first_mch) {
    line = text(lang, SummaryText::LayoutStereo);
  } else if (map_overrides) {
    // The files name their channels, but the build follows the project's map
    // (one taken from the sound, or the person's own): the names did not decide.
    line = text(lang, SummaryText::LayoutByMap,
                {{"layout", layout_name(lang, first_mch->channel_count, first_mch->mute_flags)}});
  } else if (all_from_names) {
    // The names placed every channel; they are exact only where no channel's
    // measured sound goes against the role they give it.
    line = text(lang, sound_against_roles ? SummaryText::LayoutFromNamesSoundUnfit : SummaryText::LayoutFromNames);
  } else {
    // Some file's names cannot place all its channels (it names none, or only
    // some, or names one the area lacks); the build places such a file by a
    // channel map. The line says the files carry no names only when none does.
    line = text(lang, names_recorded ? SummaryText::LayoutNotAllNamed : SummaryText::LayoutByName,
                {{"layout", layout_name(lang, first_mch->channel_count, first_mch->mute_flags)}});
  }

  std::vector<std::string> notes;
  // A note names its kind of area only if the plan has the other kind too; with one kind alone the
  // prefix would tell the reader nothing. mch_prefix below follows the same rule.
  const std::string stereo_prefix = first_mch ? messages::summary_text(lang, SummaryText::StereoAreaPrefix) : "";
  for (std::size_t i = 0; i < project.areas.size(); ++i) {
    const project::Area& area = project.areas[i];
    if (area.kind != AreaKind::Stereo) continue;
    const auto* facts = plan_area(plan, i);
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
      const std::string track = messages::one_based_text(t);
      std::string note;
      // Without plan facts for the area a track is not taken for mono, and the note then depends
      // on the project's own choice of sides.
      const bool mono = facts && std::find(facts->mono_tracks.begin(), facts->mono_tracks.end(), t) !=
                                     facts->mono_tracks.end();
      const auto& sides = area.tracks[t].stereo_channels;
      // A track gets at most one note, and mono comes first: its sound goes to both sides,
      // whatever choice of sides is stored. The plain choice, left from left and right from right,
      // matches no branch and leaves the note empty.
      if (mono) {
        note = text(lang, SummaryText::MonoToBoth, {{"track", track}});
      } else if (sides && sides->left == project::StereoSide::Right && sides->right == project::StereoSide::Left) {
        note = text(lang, SummaryText::ChannelsSwapped, {{"track", track}});
      } else if (sides && sides->left == sides->right) {
        const SummaryText side =
            sides->left == project::StereoSide::Left ? SummaryText::LeftChannel : SummaryText::RightChannel;
        note = text(lang, SummaryText::ChannelToBoth, {{"track", track}, {"channel", messages::summary_text(lang, side)}});
      }
      if (!note.empty()) notes.push_back(stereo_prefix + note);
    }
  }
  const std::string mch_prefix = plan_has_stereo ? messages::summary_text(lang, SummaryText::MultichannelAreaPrefix) : "";
  for (std::size_t i = 0; i < project.areas.size(); ++i) {
    if (project.areas[i].kind != AreaKind::Multichannel) continue;
    const auto* facts = plan_area(plan, i);
    if (!facts) continue;
    // Each entry pairs a track index with the channels that its files lack.
    for (const auto& [t, lacking] : facts->pair_completions) {
      std::vector<std::string> names;
      for (const std::uint8_t ch : lacking) {
        std::string name = lacking_channel_name(lang, ch, facts->channel_count);
        if (!name.empty()) names.push_back(std::move(name));
      }
      // Channels without a name were dropped above. If none is left, the track gets no note rather
      // than one with a gap in it.
      if (names.empty()) continue;
      const std::string track = messages::one_based_text(t);
      std::string note;
      // The number of names decides the wording, not the number of lacking channels. A lone name
      // goes in bare; several are put in quotation marks and joined with and_list.
      if (names.size() == 1) {
        note = text(lang, SummaryText::MissingChannelSilence, {{"track", track}, {"channel", names[0]}});
      } else {
        for (std::string& n : names) n = quote_text(lang, n);
        note = text(lang, SummaryText::MissingChannelsSilence, {{"track", track}, {"names", and_list(lang, names)}});
      }
      notes.push_back(mch_prefix + note);
    }
  }
  for (const std::string& note : notes) line += "; " + note;
  return line;
}

// Gives two pauses only if they differ and the project has both kinds of area. Otherwise the first
// area's pause speaks for the project: two stereo areas with different pauses still get the short
// form.
std::string pause_line(Lang lang, const Project& project, bool problems) {
  const std::string tail = problems_tail(lang, problems);
  std::vector<std::uint32_t> pauses;
  for (const auto& a : project.areas) pauses.push_back(area_pause(a));
  // Looks for the first neighbours that differ; finding none means all are equal. An empty list
  // and a list of one area count as equal too.
  const bool all_equal = std::adjacent_find(pauses.begin(), pauses.end(), std::not_equal_to<>()) == pauses.end();
  if (!all_equal && has_kind(project, AreaKind::Stereo) && has_kind(project, AreaKind::Multichannel)) {
    const auto first_of = [&](AreaKind kind) {
      for (std::size_t i = 0; i < project.areas.size(); ++i) {
        if (project.areas[i].kind == kind) return pauses[i];
      }
      // Not reached from the calls below, since has_kind has already found an area of both kinds.
      return std::uint32_t{0};
    };
    return text(lang, SummaryText::PauseLineTwoAreas,
                {{"stereo", pause_text(lang, first_of(AreaKind::Stereo))},
                 {"mch", pause_text(lang, first_of(AreaKind::Multichannel))},
                 {"tail", tail}});
  }
  // A project without areas is shown with a pause of 0.
  return text(lang, SummaryText::PauseLine,
              {{"first", pause_text(lang, pauses.empty() ? 0 : pauses[0])}, {"tail", tail}});
}

// Counts the index marks and the tracks that have some, per area and in all. One area gets a
// single sentence, several get one part each, and a project without marks gets a line of its own.
std::string indexes_line(Lang lang, const Project& project) {
  std::uint64_t total = 0, marked = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> per_area;  // marks, marked tracks
  for (const auto& a : project.areas) {
    std::uint64_t marks = 0, tracks = 0;
    for (const auto& t : a.tracks) {
      marks += t.indexes.size();
      // Counts tracks, not marks: a track with three marks adds 3 to marks and 1 here.
      tracks += t.indexes.empty() ? 0u : 1u;
    }
    per_area.emplace_back(marks, tracks);
    total += marks;
    marked += tracks;
  }
  // Settled before the split by area, so that a project without marks does not repeat "none" for
  // every area.
  if (total == 0) return text(lang, SummaryText::IndexesNone);
  // The plural rule of the language decides on the singular wording, not a comparison with 1; in
  // Russian, for one, 21 goes with the singular form.
  const auto one = [&](std::uint64_t tracks) { return messages::plural_category(lang, tracks) == 0; };
  if (project.areas.size() > 1) {
    std::vector<std::string> parts;
    for (const std::size_t i : part_order(project)) {
      // per_area was filled in project order, so the indices from part_order fit it directly.
      const auto [marks, tracks] = per_area[i];
      std::string v = marks == 0 ? messages::summary_text(lang, SummaryText::WordNone)
                                 : text(lang, one(tracks) ? SummaryText::IndexesInTrack : SummaryText::IndexesInTracks,
                                        {{"n", number(marks)}, {"tracks", number(tracks)}});
      parts.push_back(area_part(lang, project.areas[i].kind, std::move(v)));
    }
    return text(lang, SummaryText::IndexesAreas, {{"areas", join_parts(parts)}});
  }
  return text(lang, one(marked) ? SummaryText::IndexesLineTrack : SummaryText::IndexesLineTracks,
              {{"n", number(total)}, {"tracks", number(marked)}});
}

// The distinct characters of one text that its channel's set cannot write. A
// text that encodes as a whole has none (ESC aside, which the set with the
// escape switch encodes but does not count as writable), so only the rare
// failing text is taken apart character by character.
std::uint64_t unwritable_in(project::CharacterSet cs, const std::string& s) {
  if (s.empty()) return 0;
  const bool esc = cs.kind == project::CharsetKind::Iso8859_1Esc && s.find('\x1B') != std::string::npos;
  if (!esc && sacd::encode_text_charset(cs, s, "review").has_value()) return 0;
  return sacd::find_unencodable_chars(cs, s).size();
}

// Adds up the counts of the single texts, so a character that cannot be written in two titles
// counts twice. The index c picks the matching entry of the master, area and track texts; each of
// these lists may be shorter than the list of text channels, so each is tested before it is read.
std::uint64_t unwritable_characters(const Project& project) {
  std::uint64_t count = 0;
  for (std::size_t c = 0; c < project.text_channels.size(); ++c) {
    const project::CharacterSet cs = project.text_channels[c].character_set;
    // Texts of a channel with a reserved set are left out of the count.
    if (cs.kind == project::CharsetKind::Reserved) continue;
    if (c < project.master_text.size()) {
      for (const std::string* s : project::master_text_fields(project.master_text[c])) count += unwritable_in(cs, *s);
    }
    for (const auto& area : project.areas) {
      if (c < area.area_text.size()) {
        for (const std::string* s : project::area_text_fields(area.area_text[c])) count += unwritable_in(cs, *s);
      }
      if (c < area.track_text.size()) {
        for (const auto& track : area.track_text[c].tracks) {
          for (const std::string* s : project::track_text_fields(track)) count += unwritable_in(cs, *s);
        }
      }
    }
  }
  return count;
}

// `texts_checked_clean`: the project check raised no text issue (an
// unencodable character, a control character, an escape switch). It checks
// every text counted here with the same sets, so there is nothing to count.
std::string text_channels_line(Lang lang, const Project& project, bool texts_checked_clean) {
  std::string list;
  for (const auto& ch : project.text_channels) {
    // An entry has a comma of its own between language and character set, so the entries are set
    // apart by semicolons.
    if (!list.empty()) list += "; ";
    list += ch.language_code + ", " + messages::charset_display_name(lang, ch.character_set);
  }
  const std::uint64_t unwritable = texts_checked_clean ? 0 : unwritable_characters(project);
  std::string chars;
  if (unwritable == 0) {
    chars = messages::summary_text(lang, SummaryText::AllCharactersWritable);
  } else {
    chars = text(lang,
                 messages::pick_plural(lang, unwritable, SummaryText::CharactersUnwritableOne,
                                       SummaryText::CharactersUnwritableFew, SummaryText::CharactersUnwritableMany),
                 {{"n", number(unwritable)}});
  }
  return text(lang, SummaryText::TextChannelsLine,
              {{"n", number(project.text_channels.size())}, {"list", std::move(list)}, {"chars", std::move(chars)}});
}

// The problems tail as a verdict of its own: without its leading blanks and "- ".
std::string problems_verdict(Lang lang) {
  std::string t = messages::summary_text(lang, SummaryText::TailProblems);
  const std::size_t start = t.find_first_not_of(' ');
  // A text of blanks alone has no start and is erased whole. The blanks have to go first, because
  // the test for "- " looks at the very beginning of the text.
  t.erase(0, start == std::string::npos ? t.size() : start);
  if (t.starts_with("- ")) t.erase(0, 2);
  return t;
}

// A field that is set but holds an empty string counts as absent, here and in the filled list.
bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Asks first whether the project has any catalogue number, web link or ISRC at all. If not, the
// verdict is "none", even when the project check found issues elsewhere. project_issues covers the
// whole project, not the identifiers alone.
std::string identifiers_line(Lang lang, const Project& project, bool project_issues) {
  bool present = non_empty(project.album_catalog) || non_empty(project.disc_catalog) || non_empty(project.disc_web_link);
  for (const auto& a : project.areas) {
    present = present || std::any_of(a.isrc_genre.begin(), a.isrc_genre.end(),
                                     [](const project::TrackIsrcGenre& e) { return !e.isrc.empty(); });
    present = present ||
              std::any_of(a.tracks.begin(), a.tracks.end(), [](const project::Track& t) { return non_empty(t.web_link); });
  }
  std::string verdict;
  if (!present) {
    verdict = messages::summary_text(lang, SummaryText::WordNone);
  } else if (project_issues) {
    verdict = messages::summary_text(lang, SummaryText::TailProblems);
  } else {
    verdict = messages::summary_text(lang, SummaryText::ShapeAndCharactersOk);
  }
  return text(lang, SummaryText::IdentifiersLine, {{"verdict", std::move(verdict)}});
}

// ---- The filled list --------------------------------------------------------------

using TrackField = std::string project::TrackTextFields::*;

// Per text channel j below c, the tracks of an area whose field in channel j is non-empty.
std::vector<std::uint64_t> field_counts(const project::Area& area, std::size_t c, TrackField field) {
  // The result has c entries whatever the area holds: a channel for which the area has no track
  // texts keeps its 0, so callers may index up to c.
  std::vector<std::uint64_t> counts(c, 0);
  for (std::size_t j = 0; j < c && j < area.track_text.size(); ++j) {
    for (const auto& t : area.track_text[j].tracks) counts[j] += (t.*field).empty() ? 0u : 1u;
  }
  return counts;
}

// True for an empty list and for a single entry as well.
bool all_equal(const std::vector<std::uint64_t>& v) {
  return std::adjacent_find(v.begin(), v.end(), std::not_equal_to<>()) == v.end();
}

// The message codes for one text field in track_field_line. areas is used with two or more areas;
// the other three serve the summed line, for one text channel, for equal counts in all channels
// and for differing counts. build_review fills the struct by position, so the order of the members
// matters.
struct FieldCodes {
  SummaryText single, every_language, list, areas;
};

// Says how many tracks have the given field filled, per text channel. With two channels and 10
// tracks, counts of 10 and 10 are told once for every language, while 10 and 7 are listed per
// language. Two or more areas get a part each; otherwise the counts are summed into one sentence.
std::string track_field_line(Lang lang, const Project& project, TrackField field, const FieldCodes& codes) {
  // At least one channel is assumed, so that counts[0] exists in a project without text channels;
  // it then takes the count of the first track texts, if there are some.
  const std::size_t c = std::max<std::size_t>(project.text_channels.size(), 1);
  if (project.areas.size() >= 2) {
    std::vector<std::string> parts;
    for (const std::size_t i : part_order(project)) {
      const project::Area& area = project.areas[i];
      const auto counts = field_counts(area, c, field);
      // The total comes from the area's tracks, not from its text entries, so tracks without a
      // text entry still count as unfilled.
      const std::uint64_t of = area.tracks.size();
      std::string v;
      if (c == 1) {
        v = count_of_text(lang, counts[0], of);
      } else if (all_equal(counts)) {
        v = text(lang, SummaryText::CountOfEveryLanguage, {{"n", number(counts[0])}, {"of", number(of)}});
      } else {
        v = per_language_counts(lang, project.text_channels, counts, of);
      }
      parts.push_back(area_part(lang, area.kind, std::move(v)));
    }
    return text(lang, codes.areas, {{"areas", join_parts(parts)}});
  }
  // Reached with one area or none; without areas the sums stay 0 and the line reads 0 of 0.
  std::vector<std::uint64_t> counts(c, 0);
  std::uint64_t total = 0;
  for (const auto& area : project.areas) {
    const auto per_area = field_counts(area, c, field);
    for (std::size_t j = 0; j < c; ++j) counts[j] += per_area[j];
    total += area.tracks.size();
  }
  if (c == 1) return text(lang, codes.single, {{"n", number(counts[0])}, {"of", number(total)}});
  if (all_equal(counts)) return text(lang, codes.every_language, {{"n", number(counts[0])}, {"of", number(total)}});
  return text(lang, codes.list, {{"list", per_language_counts(lang, project.text_channels, counts, total)}});
}

// Used to compare titles, so that a difference in the amount of whitespace alone does not count as
// a difference.
std::string collapsed(const std::string& s) {
  std::string out;
  sacd::collapse_whitespace(s, out);
  return out;
}

// The text lists may be shorter than the track list. A null result marks a missing entry, which
// titles_differ_line compares as an empty title.
const std::string* title_of(const project::Area& area, std::size_t channel, std::size_t track) {
  if (channel >= area.track_text.size() || track >= area.track_text[channel].tracks.size()) return nullptr;
  return &area.track_text[channel].tracks[track].title;
}

// Compares the first stereo area with the first multichannel one, track by track at the same
// position, in every text channel. Tracks past the end of the shorter area are not compared. The
// result is empty if either kind is missing or no title differs, and build_review then adds no
// line.
std::optional<std::string> titles_differ_line(Lang lang, const Project& project) {
  const project::Area* stereo = nullptr;
  const project::Area* mch = nullptr;
  for (const auto& a : project.areas) {
    if (a.kind == AreaKind::Stereo && !stereo) stereo = &a;
    if (a.kind == AreaKind::Multichannel && !mch) mch = &a;
  }
  if (!stereo || !mch) return std::nullopt;
  const std::size_t c = std::max<std::size_t>(project.text_channels.size(), 1);
  const std::size_t positions = std::min(stereo->tracks.size(), mch->tracks.size());
  std::vector<std::string> differing;
  for (std::size_t p = 0; p < positions; ++p) {
    for (std::size_t j = 0; j < c; ++j) {
      const std::string* a = title_of(*stereo, j, p);
      const std::string* b = title_of(*mch, j, p);
      if (collapsed(a ? *a : std::string()) != collapsed(b ? *b : std::string())) {
        // Gives the track number in the stereo area's numbering: position 2 with an offset of 0 is
        // listed as 3, with an offset of 4 as 7. The sum is made in 64 bits.
        differing.push_back(number(std::uint64_t{p} + stereo->track_offset + 1));
        // One differing language is enough; going on would list the same track once per language.
        break;
      }
    }
  }
  if (differing.empty()) return std::nullopt;
  return text(lang, SummaryText::TitlesDiffer, {{"n", number(differing.size())}, {"list", and_list(lang, differing)}});
}

// Per area the count of a property and the area's tracks; one line of parts
// with two or more areas, else the sums.
template <typename CountOf>
std::string per_area_line(Lang lang, const Project& project, CountOf count_of, SummaryText areas_code,
                          SummaryText sums_code, std::initializer_list<MessageArg> extra, std::string_view sum_name) {
  // The extra arguments go into either wording, so they are copied first and the counts are added
  // behind them. sum_name exists because the messages for the sums name their count differently:
  // "n" for the ISRC line, "tracks" for genres and links.
  std::vector<MessageArg> args(extra);
  if (project.areas.size() >= 2) {
    std::vector<std::string> parts;
    for (const std::size_t i : part_order(project)) {
      const project::Area& a = project.areas[i];
      parts.push_back(area_part(lang, a.kind, count_of_text(lang, count_of(a), a.tracks.size())));
    }
    args.push_back({"areas", join_parts(parts)});
  } else {
    std::uint64_t n = 0, total = 0;
    for (const auto& a : project.areas) {
      n += count_of(a);
      total += a.tracks.size();
    }
    args.push_back({std::string(sum_name), number(n)});
    args.push_back({"of", number(total)});
  }
  // The code must be picked by the same test that filled the arguments above, as one wording takes
  // "areas" and the other the count with "of".
  return messages::render_summary_text(lang, project.areas.size() >= 2 ? areas_code : sums_code, args);
}

// Pads with zeros, so year 2005, month 3, day 7 reads "2005-03-07".
std::string date_text(Lang lang, const std::optional<project::DateYmd>& date) {
  if (!date) return messages::summary_text(lang, SummaryText::WordNone);
  return fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day);
}

}  // namespace

// The flags can be read only together with the channel count: the value 4 gives the quadro word
// with five channels but "4.1" with six. A combination not listed falls through to the bare number
// of channels, so six channels with flags 14 give "6". Two channels are stereo whatever the flags
// say.
std::string layout_name(Lang lang, std::uint8_t channels, std::uint8_t mute_flags) {
  const std::string quadro = messages::summary_text(lang, SummaryText::WordQuadro);
  if (channels == 2) return messages::summary_text(lang, SummaryText::WordStereo);
  if (channels == 5) {
    switch (mute_flags) {
      case 0: return "5.0";
      case 2: return "3.0";
      case 4: return quadro;
      default: break;
    }
  }
  if (channels == 6) {
    switch (mute_flags) {
      case 0: return "5.1";
      case 2: return "3.1";
      case 4: return "4.1";
      case 8: return "5.0";
      case 10: return "3.0";
      case 12: return quadro;
      default: break;
    }
  }
  return number(channels);
}

// Turns frames, 75 to the second, into seconds with up to two decimals. One second is 30000 units
// here and a hundredth is 300, so the added 150 rounds to the nearest hundredth. For 100 frames c
// is 40150, which gives 1 second and 133 % 100 = 33 hundredths: "1.33". For 150 frames the
// hundredths are 0 and just "2" is left.
std::string pause_text(Lang lang, std::uint32_t frames) {
  // 64-bit throughout: a saturated pause of 4 294 967 295 frames times 400 does not fit 32 bits.
  const std::uint64_t c = std::uint64_t{frames} * 400 + 150;
  const std::uint64_t seconds = c / 30000;
  const std::uint64_t hundredths = c / 300 % 100;
  std::string n = number(seconds);
  if (hundredths != 0) {
    n += lang == Lang::Russian ? ',' : '.';
    // Drops a trailing zero but keeps a leading one: 90 frames give 20 hundredths and read "1.2",
    // while 3 frames give 4 hundredths and read "0.04".
    n += hundredths % 10 == 0 ? number(hundredths / 10) : fmt::format("{:02}", hundredths);
  }
  return text(lang, SummaryText::PauseSeconds, {{"n", std::move(n)}});
}

std::string quote_text(Lang lang, std::string_view t) {
  const bool russian = lang == Lang::Russian;
  std::string out(russian ? "«" : "\"");
  out.append(t);
  out.append(russian ? "»" : "\"");
  return out;
}

std::string count_of_text(Lang lang, std::uint64_t n, std::uint64_t of) {
  return text(lang, SummaryText::CountOf, {{"n", number(n)}, {"of", number(of)}});
}

std::string count_or_none(Lang lang, std::uint64_t n) {
  return n == 0 ? messages::summary_text(lang, SummaryText::WordNone) : number(n);
}

std::string present_or_none(Lang lang, bool present) {
  return messages::summary_text(lang, present ? SummaryText::WordPresent : SummaryText::WordNone);
}

// Lists the counts per text channel by language code, counts[j] belonging to channels[j]. The loop
// ends with the shorter of the two lists, so without text channels the result is empty.
std::string per_language_counts(Lang lang, const std::vector<project::TextChannel>& channels,
                                const std::vector<std::uint64_t>& counts, std::uint64_t of) {
  std::string out;
  for (std::size_t j = 0; j < counts.size() && j < channels.size(); ++j) {
    const std::string& code = channels[j].language_code;
    std::string label = code;
    // The language code alone does not tell two channels of the same language apart. Where a code
    // occurs at least twice, each of its channels also shows its character set in brackets.
    if (std::count_if(channels.begin(), channels.end(),
                      [&](const project::TextChannel& c) { return c.language_code == code; }) >= 2) {
      label += " (" + messages::charset_display_name(lang, channels[j].character_set) + ")";
    }
    if (!out.empty()) out += ", ";
    out += text(lang, SummaryText::LanguageCount, {{"lang", label}, {"n", number(counts[j])}, {"of", number(of)}});
  }
  return out;
}

// Changes to semicolons as soon as one part has a comma of its own, so that the borders between
// parts stay visible: "x, y" and "z" become "x, y; z", while "x" and "z" become "x, z". The choice
// holds for the whole line.
std::string join_parts(const std::vector<std::string>& parts) {
  const bool commas =
      std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.find(", ") != std::string::npos; });
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += commas ? "; " : ", ";
    out += p;
  }
  return out;
}

std::string with_problems_tail(Lang lang, std::string line, bool flag) {
  if (flag) line += messages::summary_text(lang, SummaryText::TailProblems);
  return line;
}

// Puts both lists together from a finished plan; the order of the push_back calls is the order of
// the lines. The plan's sound_against_roles flags have to be set beforehand if the layout line is
// to reflect the sound, which is what the two overloads at the end do through
// review_over_channel_check.
ReviewSummary build_review(const Project& project, Lang lang, ReviewFlags flags,
                           const audio_source::AudioPlan& plan) {
  const auto check = project::check_project(project);
  const bool project_issues = !check.has_value();
  // Looks for text issues among those the check raised, so a project refused for another reason
  // can still skip the character count. has_value() has to be asked first, because error() may be
  // read only when the check failed.
  const bool texts_clean =
      check.has_value() || std::none_of(check.error().issues().begin(), check.error().issues().end(),
                                        [](const project::ProjectIssue& i) {
                                          return i.kind() == project::ProjectIssueKind::TextNotEncodable ||
                                                 i.kind() == project::ProjectIssueKind::TextHasControlChar ||
                                                 i.kind() == project::ProjectIssueKind::TextHasEscapeSwitch;
                                        });
  // The plan's list of issues may be absent or empty; neither counts as a problem.
  const bool audio_issues = plan.issues.has_value() && !plan.issues->empty();
  ReviewSummary out;
  auto& checked = out.checked;
  checked.push_back(audio_line(lang, plan, audio_issues));
  checked.push_back(layout_line(lang, project, plan));
  // Either source of trouble marks the line: an audio issue or the caller's own flag for the
  // pauses.
  checked.push_back(pause_line(lang, project, audio_issues || flags.pauses));
  checked.push_back(indexes_line(lang, project));
  if (project.text_channels.empty()) {
    checked.push_back(text(lang, SummaryText::TextChannelsNone));
  } else {
    checked.push_back(text_channels_line(lang, project, texts_clean));
    // Any project issue changes this verdict, not just one about texts. The problems text is taken
    // through problems_verdict because here it stands alone as a value instead of following a
    // sentence.
    checked.push_back(text(lang, SummaryText::TextSizesLine,
                           {{"tail", project_issues ? problems_verdict(lang)
                                                    : messages::summary_text(lang, SummaryText::WithinStandard)}}));
  }
  checked.push_back(identifiers_line(lang, project, project_issues));
  const auto& v = project.spec_version;
  // The minor version is padded to two digits, so 1 and 2 would read "1.02". The problems tail
  // depends on the caller's flag alone.
  checked.push_back(with_problems_tail(
      lang,
      text(lang, SummaryText::SetLine,
           {{"n", number(project.set.sequence)},
            {"of", number(project.set.size)},
            {"version", fmt::format("{}.{:02}", v.major, v.minor)}}),
      flags.set));
  // A single area in DST is enough for the whole line to say DST.
  const bool dst = std::any_of(project.areas.begin(), project.areas.end(),
                               [](const project::Area& a) { return a.frame_format == project::FrameFormat::Dst; });
  checked.push_back(text(lang, SummaryText::CodingLine,
                         {{"coding", dst ? "DST" : "DSD"}, {"tail", problems_tail(lang, audio_issues)}}));

  auto& filled = out.filled;
  // The member pointer tells track_field_line which text of a track to count. The four codes
  // follow the order of FieldCodes: single, every_language, list, areas.
  filled.push_back(track_field_line(lang, project, &project::TrackTextFields::title,
                                    {SummaryText::TrackTitlesCount, SummaryText::TrackTitlesEveryLanguage,
                                     SummaryText::TrackTitlesList, SummaryText::TrackTitlesAreas}));
  // This line appears only when titles differ, so the length of the filled list varies and a line
  // cannot be found by a fixed position.
  if (auto differ = titles_differ_line(lang, project)) filled.push_back(std::move(*differ));
  filled.push_back(track_field_line(lang, project, &project::TrackTextFields::performer,
                                    {SummaryText::TrackPerformersCount, SummaryText::TrackPerformersEveryLanguage,
                                     SummaryText::TrackPerformersList, SummaryText::TrackPerformersAreas}));
  // Counts the entries with an ISRC against the area's number of tracks. The entries live in a
  // list of their own, so a track without an entry still adds to the total.
  filled.push_back(per_area_line(
      lang, project,
      [](const project::Area& a) {
        return static_cast<std::uint64_t>(std::count_if(a.isrc_genre.begin(), a.isrc_genre.end(),
                                                        [](const project::TrackIsrcGenre& e) { return !e.isrc.empty(); }));
      },
      SummaryText::IsrcAreas, SummaryText::IsrcLine, {}, "n"));
  // Tracks are counted by whether a genre is set. The album and disc genres belong to no area;
  // they travel as extra arguments and show in both wordings, with the word for "none" in place of
  // 0.
  filled.push_back(per_area_line(
      lang, project,
      [](const project::Area& a) {
        return static_cast<std::uint64_t>(std::count_if(a.isrc_genre.begin(), a.isrc_genre.end(),
                                                        [](const project::TrackIsrcGenre& e) { return e.genre.has_value(); }));
      },
      SummaryText::GenresAreas, SummaryText::GenresLine,
      {{"album", count_or_none(lang, project.album_genres.size())},
       {"disc", count_or_none(lang, project.disc_genres.size())}},
      "tracks"));
  filled.push_back(text(lang, SummaryText::CatalogueNumbersLine,
                        {{"album", present_or_none(lang, non_empty(project.album_catalog))},
                         {"disc", present_or_none(lang, non_empty(project.disc_catalog))}}));
  filled.push_back(with_problems_tail(lang, text(lang, SummaryText::DateLine, {{"date", date_text(lang, project.date)}}),
                                      flags.date));
  // The links line belongs to version 1.30 alone; for other versions the filled list ends with the
  // date.
  if (v.major == 1 && v.minor == 30) {
    filled.push_back(per_area_line(
        lang, project,
        [](const project::Area& a) {
          return static_cast<std::uint64_t>(
              std::count_if(a.tracks.begin(), a.tracks.end(), [](const project::Track& t) { return non_empty(t.web_link); }));
        },
        SummaryText::LinksAreas, SummaryText::LinksLine,
        {{"disc", present_or_none(lang, non_empty(project.disc_web_link))}}, "tracks"));
  }
  return out;
}

namespace {

// The review over the channel check: where the files' names place a
// multichannel area's channels, whether the sound of a track goes against the
// role the build gives one of its channels. `check(i)` gives area i's findings
// per track, asked only of the areas where the names place the channels.
template <typename Check>
ReviewSummary review_over_channel_check(const Project& project, Lang lang, ReviewFlags flags, Check&& check) {
  // The plan is made here and kept changeable, so that the findings can be written into it before
  // build_review reads it.
  audio_source::AudioPlan plan = audio_source::plan_area_audio(project.areas);
  // Bounded by both lists, because i also reaches check, which may use it to index the project's
  // areas.
  for (std::size_t i = 0; i < plan.areas.size() && i < project.areas.size(); ++i) {
    audio_source::AreaAudioPlan& area = plan.areas[i];
    // Stereo areas have no such roles to check, and where a map or unresolved names decide,
    // layout_line does not pick its wording by this flag alone. Skipping them here also saves the
    // call to check.
    if (area.is_stereo || !area.roles_resolve || area.map_overrides_names) continue;
    for (const auto& findings : check(i)) {
      // The flag only ever rises: one finding against a role in one track marks the whole area,
      // and a value the plan already set is kept.
      area.sound_against_roles = area.sound_against_roles ||
                                 std::any_of(findings.begin(), findings.end(), audio_source::sound_against_role);
    }
  }
  return build_review(project, lang, flags, plan);
}

}  // namespace

// For callers without channel findings at hand: runs the channel check itself, area by area, as
// review_over_channel_check asks for it.
ReviewSummary build_review(const Project& project, Lang lang, ReviewFlags flags) {
  return review_over_channel_check(project, lang, flags,
                                   [&](std::size_t i) { return audio_source::check_area_track_channels(project.areas[i]); });
}

// For callers that already hold the result of check_multichannel_tracks, so the channels need not
// be checked a second time. The checks have to come from this same project, since they are matched
// by area index. An area with no entry in them yields no findings and its flag stays as the plan
// set it.
ReviewSummary build_review(const Project& project, Lang lang, ReviewFlags flags,
                           std::span<const TrackChannelCheck> checks) {
  return review_over_channel_check(project, lang, flags, [&](std::size_t i) {
    std::vector<std::vector<audio_source::TrackChannelFinding>> tracks;
    for (const TrackChannelCheck& c : checks) {
      // The findings are copied, as the span gives read-only access and the caller keeps its
      // checks.
      if (c.area == i) tracks.push_back(c.findings);
    }
    return tracks;
  });
}

}  // namespace velnomar::review

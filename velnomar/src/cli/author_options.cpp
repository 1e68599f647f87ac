/*
 * Changes a loaded project in place by the options given on the author command line, or returns a
 * refusal that is later turned into a message in the chosen language. The entry point replaces
 * text first, then checks that the options have an area to act on, then sets coding before
 * compression, the multichannel layout and the stereo routing. The layout step works on a kept
 * copy of the area, because it may have to go back to the project's own channel count and maps.
 * Option values are parsed into plain values before the area they concern is touched. A refusal
 * does not undo earlier steps, so the project may be partly changed when one comes back.
 */
#include "velnomar/cli/author_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "sacd/text/disc_text.h"
#include "velnomar/audio_source/point_role.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::cli {
namespace {

namespace au = sacd::audio;
namespace msg = velnomar::messages;
using msg::ChannelText;
using msg::Lang;
using msg::SummaryText;
using project::AreaKind;
using project::FrameFormat;

constexpr std::array<std::pair<char32_t, std::string_view>, 17> kCharSubstitutions = {{
    {U'\u2019', "'"}, {U'\u2018', "'"}, {U'\u201B', "'"}, {U'\u2032', "'"},
    {U'\u201C', "\""}, {U'\u201D', "\""}, {U'\u201E', "\""}, {U'\u2033', "\""},
    {U'\u2010', "-"}, {U'\u2011', "-"}, {U'\u2012', "-"}, {U'\u2013', "-"}, {U'\u2014', "-"}, {U'\u2015', "-"},
    {U'\u2212', "-"},
    {U'\u2026', "..."},
    {U'\u2116', "No."},
}};

std::optional<std::string_view> substitution_of(char32_t c) {
  const auto it = std::find_if(kCharSubstitutions.begin(), kCharSubstitutions.end(),
                               [c](const auto& row) { return row.first == c; });
  if (it == kCharSubstitutions.end()) return std::nullopt;
  return it->second;
}

// The text fields of a record, writable: the shared numbering gives each
// field's place in the record, which the caller owns and may change.
template <typename Record, typename Fields>
void replace_in(Record& record, Fields fields_of, const sacd::CharacterSet& charset, std::uint64_t& count) {
  // The cast is sound because the record itself is not const; fields_of must return pointers into
  // this record, not to copies, or the new text would be lost.
  for (const std::string* field : fields_of(std::as_const(record))) {
    std::string& text = *const_cast<std::string*>(field);
    text = replace_unsupported_chars(text, charset, count);
  }
}

bool has_kind(const project::Project& project, AreaKind kind) {
  return std::any_of(project.areas.begin(), project.areas.end(), [kind](const project::Area& a) { return a.kind == kind; });
}

// Max leaves the switch for the final return, so a value outside the four enumerators also becomes
// Max.
project::CompressionLevel level_of(CompressionLevel level) {
  switch (level) {
    case CompressionLevel::High: return project::CompressionLevel::High;
    case CompressionLevel::Fast: return project::CompressionLevel::Fast;
    case CompressionLevel::Turbo: return project::CompressionLevel::Turbo;
    case CompressionLevel::Max: break;
  }
  return project::CompressionLevel::Max;
}

// These two lists only fill the refusal messages; parsing goes by kLayoutChoices and kWords, so a
// new value has to be added in both places. Accepted aliases such as "quad", "4.0" or "centre" are
// not listed here.
constexpr std::string_view kAllowedLayouts = "5.1, 5.0, 4.1, quadro, 3.1, 3.0";
constexpr std::string_view kAllowedRoles = "L, R, C, LFE, Ls, Rs";

// Changes A to Z alone, whatever the locale, so the bytes of a multibyte UTF-8 character pass
// through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The parts of a value between its commas (an empty value is one empty part).
std::vector<std::string_view> comma_parts(std::string_view value) {
  // The parts are views into the value, which must outlive them. "L,,R" gives "L", "" and "R", and
  // a trailing comma gives a last empty part, so the parsers see a stray comma as an empty word
  // and refuse it.
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t comma = value.find(',', at);
    parts.push_back(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) return parts;
    // After a trailing comma this equals the size of the value, which substr still accepts and
    // turns into an empty part.
    at = comma + 1;
  }
}

// The channel configuration each --mc-layout value gives the multichannel area:
// the count, the switched-off channels (4 the centre, 2 the surround pair), and
// no limit on the channels available.
struct LayoutChoice {
  std::string_view name;
  project::ChannelConfig channels;
};
// The count includes the switched-off channels: "4.1" is six channels with the centre off, which
// leaves five, and "quadro" is five with the centre off, which leaves four.
constexpr LayoutChoice kLayoutChoices[] = {
    {"5.1", {6, 0, 0}},    {"5.0", {5, 0, 0}},  {"4.1", {6, 4, 0}}, {"quadro", {5, 4, 0}},
    {"quad", {5, 4, 0}},   {"4.0", {5, 4, 0}},  {"3.1", {6, 2, 0}}, {"3.0", {5, 2, 0}},
};

// The value must match a name exactly apart from case; surrounding spaces are not trimmed. The
// refusal carries the value as typed, not the lowered one.
std::expected<project::ChannelConfig, AuthorOptionRefusal> parse_mc_layout(const std::string& value) {
  const std::string lowered = ascii_lower(value);
  for (const LayoutChoice& choice : kLayoutChoices)
    if (choice.name == lowered) return choice.channels;
  return std::unexpected(author_refusal::UnknownLayout{value});
}

// Gives one role for each word, in the order written, so " ls, RS" becomes Ls then Rs. How many
// words there are and whether one repeats is not checked here.
std::expected<std::vector<au::SpeakerRole>, AuthorOptionRefusal> parse_channel_map(const std::string& value) {
  static constexpr std::pair<std::string_view, au::SpeakerRole> kWords[] = {
      {"l", au::kRoleL},      {"left", au::kRoleL},   {"r", au::kRoleR},     {"right", au::kRoleR},
      {"c", au::kRoleC},      {"center", au::kRoleC}, {"centre", au::kRoleC}, {"lfe", au::kRoleLfe},
      {"ls", au::kRoleLs},    {"rs", au::kRoleRs},
  };
  std::vector<au::SpeakerRole> roles;
  for (const std::string_view part : comma_parts(value)) {
    const std::string word(sacd::trim_white_space(part));
    const std::string lowered = ascii_lower(word);
    const auto it = std::find_if(std::begin(kWords), std::end(kWords), [&](const auto& w) { return w.first == lowered; });
    if (it == std::end(kWords)) return std::unexpected(author_refusal::UnknownChannel{word});
    roles.push_back(it->second);
  }
  return roles;
}

// The roles as area positions for n channels: L, R, C at 1, 2, 3; six channels
// put LFE, Ls, Rs at 4, 5, 6, five put Ls, Rs at 4, 5.
std::expected<std::vector<std::uint8_t>, AuthorOptionRefusal> map_positions(std::span<const au::SpeakerRole> roles,
                                                                            std::uint8_t n) {
  // Roles that the channel count lacks are refused before positions are asked for, so that the
  // refusal can name the role: LFE with five channels, or Ls with three.
  for (const au::SpeakerRole role : roles) {
    const bool surround = role == au::kRoleLs || role == au::kRoleRs;
    if ((role == au::kRoleLfe && n != 6) || (surround && n != 5 && n != 6))
      return std::unexpected(author_refusal::LayoutLacksRole{n, role});
  }
  // When positions_of_roles gives none, the result is an empty map, not a refusal.
  return positions_of_roles(roles, n).value_or(std::vector<std::uint8_t>{});
}

// The area's maps (its own and its tracks') carried from `from` channels to
// the area's count, each channel keeping its loudspeaker; false, and no map
// left, when some loudspeaker has no place in the new count (a position would
// name another loudspeaker there).
bool carry_maps(project::Area& area, std::uint8_t from) {
  // The area must already have its new channel count here, and the caller passes the old one as
  // `from`; the stored positions still follow the old numbering.
  const std::uint8_t to = area.channels.count;
  if (from == to) return true;
  const auto carried = [&](const std::optional<std::vector<std::uint8_t>>& map) {
    // A missing map becomes an empty one, so that it is not taken for a map that failed to carry,
    // which is none.
    if (!map) return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{});
    return positions_of_roles(audio_source::roles_at_positions(*map, from), to);
  };
  // Entry 0 belongs to the area and entry t + 1 to track t. The results are gathered before any is
  // written, so a failure cannot leave maps in two numberings side by side.
  std::vector<std::optional<std::vector<std::uint8_t>>> maps;
  maps.push_back(carried(area.channel_map));
  for (const project::Track& t : area.tracks) maps.push_back(carried(t.channel_map));
  if (std::any_of(maps.begin(), maps.end(), [](const auto& m) { return !m.has_value(); })) {
    area.channel_map.reset();
    for (project::Track& t : area.tracks) t.channel_map.reset();
    return false;
  }
  // Only maps that were there are replaced; the empty placeholders of missing ones are not written
  // back.
  if (area.channel_map) area.channel_map = maps.front();
  for (std::size_t t = 0; t < area.tracks.size(); ++t)
    if (area.tracks[t].channel_map) area.tracks[t].channel_map = maps[t + 1];
  return true;
}

// Sets the map and the layout of the first multichannel area. Both values are parsed before the
// area is looked up, so a misspelt word is reported even in a project without such an area.
std::expected<void, AuthorOptionRefusal> apply_layout_options(project::Project& project, const AuthorOptions& o,
                                                              const SourceMeasurer& measure) {
  if (!o.mc_layout && !o.channel_map) return {};
  std::optional<project::ChannelConfig> layout;
  if (o.mc_layout) {
    auto parsed = parse_mc_layout(*o.mc_layout);
    if (!parsed) return std::unexpected(parsed.error());
    layout = *parsed;
  }
  std::optional<std::vector<au::SpeakerRole>> roles;
  if (o.channel_map) {
    auto parsed = parse_channel_map(*o.channel_map);
    if (!parsed) return std::unexpected(parsed.error());
    roles = std::move(*parsed);
  }
  const auto area = std::find_if(project.areas.begin(), project.areas.end(),
                                 [](const project::Area& a) { return a.kind == AreaKind::Multichannel; });
  if (area == project.areas.end()) return std::unexpected(author_refusal::NoMultichannelArea{});
  std::optional<std::vector<std::uint8_t>> positions;
  if (roles) {
    // The roles are placed in the count the area will have: that of the asked layout if there is
    // one, otherwise the area's present count.
    auto placed = map_positions(*roles, layout ? layout->count : area->channels.count);
    if (!placed) return std::unexpected(placed.error());
    positions = std::move(*placed);
  }
  // --channel-map places every channel of every track; --mc-layout alone
  // keeps the project's own maps.
  const project::Area plain = *area;
  // The tracks' own maps are dropped, since a track's map would otherwise win over the area's.
  if (positions) {
    for (project::Track& track : area->tracks) track.channel_map.reset();
    area->channel_map = std::move(positions);
  }
  // With --channel-map alone the work ends here, and the sources are not measured in this
  // function.
  if (!layout) return {};
  area->channels = *layout;
  // A map made from roles is already in the new count, so it must not be carried; carry_maps would
  // read its positions in the old numbering.
  const bool maps_hold = roles || carry_maps(*area, plain.channels.count);
  // The build places the channels by the maps or by the files' names, not by
  // the layout: a layout they do not give is refused, never built as another.
  const auto index = static_cast<std::uint64_t>(area - project.areas.begin());
  const LayoutAsk ask{*o.mc_layout, *layout, roles};
  // If the maps could not be carried, the changed area has lost them, so the check runs on the
  // copy, where maps and channel count still agree.
  std::optional<AskedLayoutNotBuilt> refused = check_asked_layout(maps_hold ? *area : plain, index, ask, measure);
  // A map given on the command line is the final word on placement, so there is no falling back to
  // the project's own.
  if (roles) {
    if (refused) return std::unexpected(author_refusal::LayoutNotBuilt{std::move(*refused)});
    return {};
  }
  // The placement the project itself gives, in its own channel count: where
  // it is the asked layout it is built so; otherwise a refusal names it.
  const std::optional<au::MuteMask> placed_mask = placed_layout_mask(plain, index);
  const std::optional<au::ChannelLayout> placed =
      placed_mask ? layout_of(plain.channels.count, *placed_mask) : std::nullopt;
  // The project's own placement already gives the asked layout, but the converted area is refused,
  // lost its maps or would be placed otherwise. The old area is then put back with its count and
  // maps, and an unknown placement never gets here.
  if (placed && placed == layout_of(layout->count, layout->track_mute_flags) &&
      (refused || !maps_hold || placed_layout(*area, index) != placed)) {
    *area = plain;
    // This has to follow the restore, which overwrites the whole area including its mute flags.
    area->channels.track_mute_flags = *placed_mask;
    return {};
  }
  // The refusal should describe what the project itself builds, so the check is repeated on the
  // copy when it named another layout. Without carried maps the first check already used the copy.
  // The repeat may find nothing to refuse, hence the new test below.
  if (refused && placed && refused->built != *placed && maps_hold)
    refused = check_asked_layout(plain, index, ask, measure);
  if (refused) {
    refused->built_by_option = refused->built_by_option || placed == refused->built;
    return std::unexpected(author_refusal::LayoutNotBuilt{std::move(*refused)});
  }
  return {};
}

// Both options are parsed and compared before a track is changed, so a refusal from here leaves
// the routing as it was.
std::expected<void, AuthorOptionRefusal> apply_stereo_routing(project::Project& project, const AuthorOptions& o) {
  if (!o.swap_channels && o.channel_to_both.empty()) return {};
  const auto area = std::find_if(project.areas.begin(), project.areas.end(),
                                 [](const project::Area& a) { return a.kind == AreaKind::Stereo; });
  if (area == project.areas.end()) return std::unexpected(author_refusal::NoStereoArea{});
  const std::uint64_t tracks = area->tracks.size();

  std::vector<std::uint64_t> swapped;
  // The word "all" must be in lower case and stand alone; in a list such as "1,all" it is read as
  // a track number and refused.
  if (o.swap_channels && sacd::trim_white_space(*o.swap_channels) == "all") {
    for (std::uint64_t t = 0; t < tracks; ++t) swapped.push_back(t);
  } else if (o.swap_channels) {
    for (const std::string_view word : comma_parts(*o.swap_channels)) {
      auto t = parse_stereo_track_number(word, tracks);
      if (!t) return std::unexpected(t.error());
      swapped.push_back(*t);
    }
  }

  std::vector<std::pair<std::uint64_t, project::StereoSide>> to_both;
  // The option may be repeated, and each value may hold several items: "2:left, 5:right" gives
  // track index 1 with Left and index 4 with Right.
  for (const std::string& value : o.channel_to_both) {
    for (const std::string_view part : comma_parts(value)) {
      const std::string_view item = sacd::trim_white_space(part);
      const std::size_t colon = item.find(':');
      if (colon == std::string_view::npos) return std::unexpected(author_refusal::SideExpected{std::string(item)});
      auto t = parse_stereo_track_number(item.substr(0, colon), tracks);
      if (!t) return std::unexpected(t.error());
      // The item is split at its first colon, so "2:left:x" leaves "left:x" as the side, which is
      // refused.
      const std::string_view side = sacd::trim_white_space(item.substr(colon + 1));
      if (side != "left" && side != "right") return std::unexpected(author_refusal::SideExpected{std::string(item)});
      to_both.emplace_back(*t, side == "left" ? project::StereoSide::Left : project::StereoSide::Right);
    }
  }

  // A track named by both options is refused, because otherwise the assignment made last would
  // silently win.
  for (const std::uint64_t t : swapped) {
    if (std::any_of(to_both.begin(), to_both.end(), [t](const auto& b) { return b.first == t; }))
      return std::unexpected(author_refusal::NamedInBoth{t});
  }
  // This sets a fixed routing and does not exchange the present one, so naming a track twice, or
  // swapping one that is already swapped, still leaves it swapped.
  for (const std::uint64_t t : swapped)
    area->tracks[t].stereo_channels = project::StereoChannels{project::StereoSide::Right, project::StereoSide::Left};
  // If a track is given twice, the last side counts. Equal sides also make note_one_sided pass
  // over the track.
  for (const auto& [t, side] : to_both) area->tracks[t].stereo_channels = project::StereoChannels{side, side};
  return {};
}

}  // namespace

// Words that come from the command line are escaped for the terminal before they go into a
// message. Track indexes are held zero-based in the refusals and become one-based only here.
std::string AuthorOptionRefusal::text(Lang lang) const {
  return visit(common::overloaded{
      [lang](const author_refusal::NothingToActOn& r) {
        // The text is chosen by the option's name, and any name but this one gets the stereo area
        // wording, so a new option that raises this refusal needs a look here.
        const SummaryText code = r.option == "--silence-empty-channels" ? SummaryText::NothingInStereoProject
                                                                        : SummaryText::NothingWithoutStereoArea;
        return "author: " + r.option + " " + msg::summary_text(lang, code) + " " + r.option;
      },
      [lang](const author_refusal::CompressionWithPlainDsd&) {
        return msg::summary_text(lang, SummaryText::CompressionWithPlainDsd);
      },
      [lang](const author_refusal::NoMultichannelArea&) {
        return std::string(msg::channel_text(lang, ChannelText::NoMultichannelArea));
      },
      [lang](const author_refusal::UnknownLayout& r) {
        return msg::render_channel_text(lang, ChannelText::UnknownLayout, {{"name", sacd::escape_name_for_terminal(r.name)}, {"allowed", std::string(kAllowedLayouts)}});
      },
      [lang](const author_refusal::UnknownChannel& r) {
        return msg::render_channel_text(lang, ChannelText::UnknownChannel, {{"word", sacd::escape_name_for_terminal(r.word)}, {"allowed", std::string(kAllowedRoles)}});
      },
      [lang](const author_refusal::LayoutLacksRole& r) {
        return msg::render_channel_text(lang, ChannelText::LayoutLacksRole,
                                        {{"count", std::to_string(r.count)}, {"role", std::string(msg::speaker_role_name(lang, r.role))}});
      },
      [lang](const author_refusal::LayoutNotBuilt& r) {
        const std::vector<std::string> lines = asked_layout_lines(lang, r.detail);
        return fmt::format("{}", fmt::join(lines, "\n"));
      },
      [lang](const author_refusal::NoStereoArea&) { return std::string(msg::channel_text(lang, ChannelText::NoStereoArea)); },
      [lang](const author_refusal::NotStereoTrackNumber& r) {
        return msg::render_channel_text(lang, ChannelText::NotStereoTrackNumber, {{"word", sacd::escape_name_for_terminal(r.word)}, {"count", std::to_string(r.tracks)}});
      },
      [lang](const author_refusal::SideExpected& r) {
        return msg::render_channel_text(lang, ChannelText::SideExpected, {{"word", sacd::escape_name_for_terminal(r.word)}});
      },
      [lang](const author_refusal::NamedInBoth& r) {
        return msg::render_channel_text(lang, ChannelText::NamedInBoth, {{"track", msg::one_based_text(r.track)}});
      },
  });
}

// Turns a one-based number into a track index: with five tracks "+3" gives 2, while "0", "6", "3a"
// and an empty word are refused.
std::expected<std::uint64_t, AuthorOptionRefusal> parse_stereo_track_number(std::string_view word, std::uint64_t tracks) {
  std::string_view digits = sacd::trim_white_space(word);
  // from_chars does not accept a plus sign, so one is removed first; a second one still fails.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Reading must stop exactly at the end of the word. A number too large for 64 bits is caught by
  // the error code.
  const bool number = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
  if (!number || n < 1 || n > tracks) return std::unexpected(author_refusal::NotStereoTrackNumber{std::string(word), tracks});
  return n - 1;
}

// Replaces only what the character set cannot encode, and adds to count without resetting it, so
// one counter can run over many fields. If the set lacks both characters, "Don’t…" becomes
// "Don't..." and count grows by 2.
std::string replace_unsupported_chars(std::string_view text, const sacd::CharacterSet& charset, std::uint64_t& count) {
  const std::vector<char32_t> unencodable = sacd::find_unencodable_chars(charset, text);
  if (unencodable.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = sacd::utf8_next(text, pos);
    if (c && std::find(unencodable.begin(), unencodable.end(), *c) != unencodable.end()) {
      if (const std::optional<std::string_view> stand_in = substitution_of(*c)) {
        out += *stand_in;
        ++count;
        continue;
      }
    }
    // Without this step the loop would never end when the position has not moved.
    if (pos == start) ++pos;  // a byte that is not UTF-8 stays as it is
    out.append(text.substr(start, pos - start));
  }
  return out;
}

std::expected<void, AuthorOptionRefusal> apply_author_options(project::Project& project, const AuthorOptions& o,
                                                              Lang lang, std::vector<std::string>& notes,
                                                              const SourceMeasurer& measure) {
  if (o.replace_unsupported) {
    std::uint64_t count = 0;
    // The index k names the same text channel in the master, area and track texts. Those lists may
    // be shorter than text_channels, so each is checked before use.
    for (std::size_t k = 0; k < project.text_channels.size(); ++k) {
      const sacd::CharacterSet& charset = project.text_channels[k].character_set;
      if (charset.kind == sacd::CharsetKind::Reserved) continue;
      if (k < project.master_text.size())
        replace_in(project.master_text[k], project::master_text_fields, charset, count);
      for (project::Area& area : project.areas) {
        if (k < area.area_text.size()) replace_in(area.area_text[k], project::area_text_fields, charset, count);
        if (k < area.track_text.size())
          for (project::TrackTextFields& track : area.track_text[k].tracks)
            replace_in(track, project::track_text_fields, charset, count);
      }
    }
  }
  if (o.file_system) project.file_system = true;

  using author_refusal::NothingToActOn;
  // These checks come before the coding, compression and layout changes, so an option with nothing
  // to act on stops the run before any of those are made.
  if (o.silence_empty_channels && !has_kind(project, AreaKind::Multichannel))
    return std::unexpected(NothingToActOn{"--silence-empty-channels"});
  if (o.stereo_coding.given() && !has_kind(project, AreaKind::Stereo))
    return std::unexpected(NothingToActOn{"--stereo-coding"});
  // This goes by the channel count, not the area kind, so a multichannel area with two channels
  // would also count.
  const bool any_two_channel = std::any_of(project.areas.begin(), project.areas.end(),
                                           [](const project::Area& a) { return a.channels.count == 2; });
  if (o.compression.given() && !any_two_channel) return std::unexpected(NothingToActOn{"--compression"});

  // The coding has to be set before the compression check, which looks at the resulting format:
  // choosing DST here lets --compression through on a project that had plain DSD, and choosing
  // plain DSD makes it refused.
  if (o.stereo_coding.value) {
    const FrameFormat format = *o.stereo_coding.value == StereoCoding::Dst ? FrameFormat::Dst : FrameFormat::PlainDsd;
    for (project::Area& area : project.areas)
      if (area.kind == AreaKind::Stereo) area.frame_format = format;
  }
  if (o.compression.value) {
    if (std::any_of(project.areas.begin(), project.areas.end(), [](const project::Area& a) {
          return a.kind == AreaKind::Stereo && a.frame_format == FrameFormat::PlainDsd;
        }))
      return std::unexpected(author_refusal::CompressionWithPlainDsd{});
    // The level is written to each area, including those with more than two channels.
    for (project::Area& area : project.areas) area.compression = level_of(*o.compression.value);
  }

  // The layout may change the channel count, so it is applied before the counts are checked. The
  // notes from that check are kept even if the stereo routing is then refused.
  if (auto placed = apply_layout_options(project, o, measure); !placed) return placed;
  for (std::string& note : check_area_channel_counts(project.areas, lang, o.mc_layout.has_value(), measure))
    notes.push_back(std::move(note));
  if (auto routed = apply_stereo_routing(project, o); !routed) return routed;

  if (o.silence_empty_channels)
    for (project::Area& area : project.areas)
      if (area.kind == AreaKind::Multichannel) area.silence_empty_channels = true;
  return {};
}

}  // namespace velnomar::cli

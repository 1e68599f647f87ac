// The small renderers that name things inside issue texts.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "sacd/base/utf8.h"
#include "sacd/text/language.h"
#include "velnomar/project/issue_text.h"
#include "velnomar/project/text_fields.h"
#include "sacd/text/text_helpers.h"

namespace velnomar::project {
namespace {

using messages::FieldLabel;

// Every language but Russian takes the English wording in the branches below.
bool ru(Lang lang) { return lang == Lang::Russian; }

// The upper-case form of the first letter: Latin and the basic Cyrillic letters
// are all the area names start with.
char32_t upper(char32_t c) {
  // Latin letters and U+0430 to U+044F lie 0x20 above their capitals, but U+0450 to U+045F lie
  // 0x50 above, so U+0451 becomes U+0401.
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= U'\u0430' && c <= U'\u044F') return c - 0x20;
  if (c >= U'\u0450' && c <= U'\u045F') return c - 0x50;
  return c;
}

}  // namespace

// An area is named by its kind only when no other area shares it; two stereo areas become "area 1"
// and "area 2". An index past the end also gets the numbered form. The Russian names are already
// inflected to stand inside a sentence.
std::string area_name_text(std::span<const AreaKind> area_kinds, Lang lang, std::uint64_t area) {
  if (area < area_kinds.size()) {
    const AreaKind kind = area_kinds[area];
    if (std::count(area_kinds.begin(), area_kinds.end(), kind) == 1) {
      if (kind == AreaKind::Stereo) return ru(lang) ? "стереообласти" : "the stereo area";
      return ru(lang) ? "мультиканальной области" : "the multichannel area";
    }
  }
  return messages::expand_template(ru(lang) ? "области {n}" : "area {n}", {{"n", messages::one_based_text(area)}});
}

std::string area_name_capitalised(std::span<const AreaKind> area_kinds, Lang lang, std::uint64_t area) {
  const std::string name = area_name_text(area_kinds, lang, area);
  std::size_t pos = 0;
  // The first letter is decoded as a whole code point because a Cyrillic one takes two bytes. The
  // call moves `pos` past it, so the append below adds exactly the rest of the name. If decoding
  // fails, the name is returned unchanged.
  const auto first = sacd::utf8_next(name, pos);
  if (!first) return name;
  std::string out = sacd::to_utf8(upper(*first));
  out.append(name, pos);
  return out;
}

std::string speaker_name_text(Lang lang, std::span<const std::uint8_t> channels, std::uint64_t area_channels) {
  std::string out;
  for (const std::uint8_t n : channels) {
    if (!out.empty()) out += ", ";
    // Positions 1 to 3 are L, R, C in any area; after them five channels hold
    // Ls and Rs, six hold LFE, Ls and Rs.
    std::uint8_t role = 255;
    // The role numbers follow the six-channel order, so a five-channel area has to skip role 3,
    // the LFE: its position 4 is role 4, while position 4 of six channels is role 3. A position
    // that fits no case keeps 255, and speaker_role_name decides its text.
    if (n >= 1 && n <= 3) role = static_cast<std::uint8_t>(n - 1);
    else if (area_channels == 6 && n >= 1 && n <= 6) role = static_cast<std::uint8_t>(n - 1);
    else if (area_channels == 5 && n >= 4 && n <= 5) role = n;
    out += messages::speaker_role_name(lang, role);
  }
  return out;
}

// Minutes are neither padded nor limited: 3, 5 and 7 give "3:05:07".
std::string time_code_text(std::uint64_t minutes, std::uint64_t seconds, std::uint64_t frames) {
  return fmt::format("{}:{:02}:{:02}", minutes, seconds, frames);
}

// There are 75 frames to a second and 4500 to a minute, so 10000 frames are 2:13:25. Only the
// minutes are capped at 255; seconds and frames still come from the full count.
TimeCode frames_to_time_code(std::uint64_t frames) {
  return {std::min<std::uint64_t>(frames / 4500, 255), frames / 75 % 60, frames % 75};
}

// Splits the frames itself instead of calling frames_to_time_code, whose cap would cut totals of
// 256 minutes and more.
std::string total_time_text(std::uint64_t frames) { return time_code_text(frames / 4500, frames / 75 % 60, frames % 75); }

std::string channel_numbers_text(std::span<const std::uint8_t> numbers) {
  std::string out;
  for (const std::uint8_t n : numbers) {
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

// Track and area are stored from 0 and shown from 1, except that an area with a unique kind is
// named by it. The return after the switch serves a kind outside the enumerators.
std::string genre_location_text(Lang lang, const GenreListLocation& location, std::span<const AreaKind> area_kinds) {
  switch (location.kind) {
    case GenreListLocation::Kind::AlbumGenres: return std::string(messages::field_label(lang, FieldLabel::AlbumGenre));
    case GenreListLocation::Kind::DiscGenres: return std::string(messages::field_label(lang, FieldLabel::DiscGenre));
    case GenreListLocation::Kind::TrackGenre:
      return messages::render_field_label(lang, FieldLabel::TrackGenre,
                                          {{"track", messages::one_based_text(location.track)},
                                           {"area", area_name_text(area_kinds, lang, location.area)}});
  }
  return std::string(messages::kUnknownMessageText);
}

std::string list_owner_text(Lang lang, const ChannelOrderOwner& owner, std::span<const AreaKind> area_kinds) {
  if (!owner.is_area) return ru(lang) ? "диска" : "the disc";
  return area_name_text(area_kinds, lang, owner.area);
}

std::string text_channel_name(Lang lang, std::span<const TextChannel> channels, std::uint64_t channel) {
  if (channel < channels.size()) {
    const TextChannel& c = channels[channel];
    if (sacd::is_iso639_1_code(c.language_code)) {
      // The count includes the channel itself, so 1 means that no other has the same language and
      // character set. If the pair is shared, the name would be ambiguous and the channel's number
      // is used instead, as it is for an unknown language code or an index past the end.
      const auto same = std::count_if(channels.begin(), channels.end(), [&](const TextChannel& o) {
        return o.language_code == c.language_code && o.character_set == c.character_set;
      });
      if (same == 1) return c.language_code + " - " + messages::charset_display_name(lang, c.character_set);
    }
  }
  return messages::one_based_text(channel);
}

std::string channel_ordinal_text(Lang lang, std::uint64_t channel) {
  static constexpr std::array<std::string_view, 8> kEnglish = {"first", "second", "third",   "fourth",
                                                               "fifth", "sixth",  "seventh", "eighth"};
  // The Russian entries include a capitalised preposition while the English ones are bare
  // ordinals, so the sentences around them cannot be built alike.
  static constexpr std::array<std::string_view, 8> kRussian = {"В первом", "Во втором", "В третьем", "В четвёртом",
                                                               "В пятом",  "В шестом",  "В седьмом", "В восьмом"};
  if (channel < 8) return std::string(ru(lang) ? kRussian[channel] : kEnglish[channel]);
  const std::string number = messages::one_based_text(channel);
  if (ru(lang)) return "В " + number + "-м";
  const std::uint64_t n = channel + 1;
  std::string_view suffix = "th";
  // Numbers ending in 11, 12 or 13 keep "th" despite their last digit: channel 10 is "11th" and
  // channel 110 is "111th", but channel 20 is "21st".
  if (n % 100 < 11 || n % 100 > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return number + std::string(suffix);
}

std::string_view text_field_label(Lang lang, TextPart part, std::uint64_t field) {
  FieldLabel first = FieldLabel::AlbumTitle;
  std::uint64_t count = kMasterTextFieldCount;
  switch (part) {
    case TextPart::Master: break;
    case TextPart::Track:
      first = FieldLabel::Title;
      count = kTrackTextFieldCount;
      break;
    case TextPart::Area:
      first = FieldLabel::AreaDescription;
      count = kAreaTextFieldCount;
      break;
    default: return messages::kUnknownMessageText;
  }
  // Without this check a field number too large for its part would run on into labels that belong
  // to something else.
  if (field >= count) return messages::kUnknownMessageText;
  // The label is found by counting on from the part's first one, so each part's labels must be
  // consecutive in FieldLabel and in the order of its field numbers. Track field 1 gives the label
  // right after Title.
  return messages::field_label(lang, FieldLabel(static_cast<std::uint64_t>(first) + field));
}

// Works from the kind alone, without the list of areas, so unlike area_name_text it never falls
// back to a number.
std::string area_kind_text(Lang lang, AreaKind kind) {
  if (ru(lang)) return kind == AreaKind::Stereo ? "стереообласти" : "мультиканальной области";
  return std::string(messages::field_label(lang, kind == AreaKind::Stereo ? FieldLabel::Stereo : FieldLabel::Multichannel));
}

// The field's own label is resolved first and then placed in the template for its part; a master
// field needs no area, and only a track field adds a track number, counted from 1.
std::string text_field_location_text(Lang lang, const TextFieldLocation& location) {
  const std::string name(text_field_label(lang, location.part(), location.field()));
  switch (location.part()) {
    case TextPart::Master: return messages::render_field_label(lang, FieldLabel::MasterTextField, {{"name", name}});
    case TextPart::Track:
      return messages::render_field_label(lang, FieldLabel::TrackTextField,
                                          {{"area", area_kind_text(lang, location.area_kind())},
                                           {"track", messages::one_based_text(location.track_index())},
                                           {"name", name}});
    case TextPart::Area:
      return messages::render_field_label(lang, FieldLabel::AreaTextField,
                                          {{"area", area_kind_text(lang, location.area_kind())}, {"name", name}});
  }
  return std::string(messages::kUnknownMessageText);
}

}  // namespace velnomar::project

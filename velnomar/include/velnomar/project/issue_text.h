// The texts of project issues and audio issues, in English or Russian, and the
// small renderers that name areas, text channels, loudspeakers, fields, genre
// lists, time codes and paths in the message language.
//
// Nothing here fails. An index outside the message context is shown by its
// one-based number, a channel number without a loudspeaker by "?", and a raw
// value that would select past one of the catalogues (a field past its part, a
// reason past the audio-reading catalogue, an ISRC problem past the five) gives
// the catalogue's unknown-message text for that piece. Values that come from
// files (paths, channel names, characters) are inserted as they are: escaping
// for display is the front end's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "velnomar/messages/messages.h"
#include "velnomar/project/audio_issues.h"
#include "velnomar/project/issues.h"
#include "velnomar/project/model.h"

namespace velnomar::project {

using messages::Lang;

// The sentence of a project issue.
std::string issue_message(const ProjectIssue& issue, Lang lang, const MessageContext& context);
// The sentence of an audio issue; only the area kinds of the context are needed.
std::string audio_issue_message(const AudioIssue& issue, Lang lang, std::span<const AreaKind> area_kinds);
// The English plain form that the disc build uses for the three track-offset
// kinds ("{}" filled in order, areas by number); any other kind gives its
// English issue_message without a context.
std::string issue_text_en(const ProjectIssue& issue);

// The template an issue's text is made from (the form its payload selects), for
// tests and tools; the catalogue's unknown-message text where none fits.
std::string_view issue_template(const ProjectIssue& issue, Lang lang);
std::string_view audio_issue_template(const AudioIssue& issue, Lang lang);

// ---- Name renderers -------------------------------------------------------------

// "the stereo area" / "стереообласти" when the index is in range and the only
// area of its kind, else "area {n}" / "области {n}". The Russian forms fit after
// "в" and "у".
std::string area_name_text(std::span<const AreaKind> area_kinds, Lang lang, std::uint64_t area);
// The same with its first letter upper-cased.
std::string area_name_capitalised(std::span<const AreaKind> area_kinds, Lang lang, std::uint64_t area);
// The loudspeakers of 1-based channel numbers in an area of `area_channels`,
// joined with ", "; "?" for a number without one.
std::string speaker_name_text(Lang lang, std::span<const std::uint8_t> channels, std::uint64_t area_channels);
// "m:ss:ff" (minutes as they are, seconds and frames two digits).
std::string time_code_text(std::uint64_t minutes, std::uint64_t seconds, std::uint64_t frames);
// The numbers in decimal joined with ",".
std::string channel_numbers_text(std::span<const std::uint8_t> numbers);
std::string genre_location_text(Lang lang, const GenreListLocation& location, std::span<const AreaKind> area_kinds);
std::string list_owner_text(Lang lang, const ChannelOrderOwner& owner, std::span<const AreaKind> area_kinds);
// "en - ISO 646 IRV" when the channel's code is a known language code that no
// other channel shares with the same set; else the channel's one-based number.
std::string text_channel_name(Lang lang, std::span<const TextChannel> channels, std::uint64_t channel);
// "first" ... "eighth", "9th", "11th", "21st" / "В первом" ... "В {n}-м".
std::string channel_ordinal_text(Lang lang, std::uint64_t channel);
std::string text_field_location_text(Lang lang, const TextFieldLocation& location);
// The label of field `field` of a part (album/disc text, track text, area text);
// the unknown-message text for a field past its part.
std::string_view text_field_label(Lang lang, TextPart part, std::uint64_t field);
std::string area_kind_text(Lang lang, AreaKind kind);

// Minutes (held at 255 from 1152000 frames on), seconds and frames of a frame
// count at 75 frames a second.
struct TimeCode {
  std::uint64_t minutes = 0, seconds = 0, frames = 0;
};
TimeCode frames_to_time_code(std::uint64_t frames);
// "M:SS:FF" of a frame count with its minutes not held: a total past 255
// minutes reads as it is ("1666:52:00").
std::string total_time_text(std::uint64_t frames);

}  // namespace velnomar::project

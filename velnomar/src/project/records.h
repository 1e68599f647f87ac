// One table per record of the project model: its name and, in declaration
// order, each member's key, the model member it fills, and what an absent key
// means. These tables drive both readers (JSON text and parsed value) and both
// writers (compact and pretty), so every record's rules live here and nowhere
// else. The enumerations' JSON names are tabled here too.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "sacd/text/language.h"
#include "velnomar/project/model.h"

namespace velnomar::project::detail {

// What a reader does when a member isn't there. The last value differs by form: with
// TrackIsrcGenre, {"isrc":"X"} is accepted without a genre, ["X",null] as well, but ["X"] is
// refused.
enum class Presence : std::uint8_t {
  Required,        // absent in an object, or missing from a positional array: refused
  Default,         // absent or missing: the model's default (for an optional member, none)
  ObjectOptional,  // absent in an object: none; in a positional array the element must be there
};

// The member pointer is a template argument, so the fields of one record have different types and
// are held in a tuple, not an array. The codec can then reach both the member and its type at
// compile time.
template <auto M>
struct Field {
  static constexpr auto member = M;
  std::string_view key;
  Presence presence = Presence::Default;
  bool omit_when_absent = false;  // an optional member left out of the written object when it has no value
};

// Declared but not defined: using a type without a specialization below fails to compile.
template <class R>
struct Record;

template <class E>
struct Enum;

inline constexpr Presence Req = Presence::Required;
inline constexpr Presence Def = Presence::Default;

template <>
struct Record<SpecVersion> {
  static constexpr std::string_view name = "SpecVersion";
  // The order is part of the format: a positional array binds its elements by place, so [1,30] is
  // major 1, minor 30. Swapping two entries would silently change what such arrays mean.
  static constexpr auto fields = std::tuple{
      Field<&SpecVersion::major>{"major", Req},
      Field<&SpecVersion::minor>{"minor", Req},
  };
};

template <>
struct Record<SetInfo> {
  static constexpr std::string_view name = "SetInfo";
  // Size stands before sequence, so the second disc of three is [3,2] in positional form.
  static constexpr auto fields = std::tuple{
      Field<&SetInfo::size>{"size", Req},
      Field<&SetInfo::sequence>{"sequence", Req},
  };
};

template <>
struct Record<TextChannel> {
  static constexpr std::string_view name = "TextChannel";
  // Tag import tells channels apart by these two together, so the same code may stand twice with
  // different sets.
  static constexpr auto fields = std::tuple{
      Field<&TextChannel::language_code>{"languageCode", Req},
      Field<&TextChannel::character_set>{"characterSet", Req},
  };
  // A known ISO 639-1 code given in capitals is stored in lower case; any other
  // text is stored exactly as read.
  static void after_read(TextChannel& c) { c.language_code = sacd::normalize_language_code(c.language_code); }
};

template <>
struct Record<MasterTextLocale> {
  using M = MasterTextLocale;
  static constexpr std::string_view name = "MasterTextLocale";
  // Eight texts, then their phonetic forms in the same order, so text i has its phonetic form at i
  // + 8. kMasterKeys in tag_import.cpp follows the same sequence; keep them in step. Every text is
  // required, so one without content is given as an empty string, not left out.
  static constexpr auto fields = std::tuple{
      Field<&M::album_title>{"albumTitle", Req},
      Field<&M::album_artist>{"albumArtist", Req},
      Field<&M::album_publisher>{"albumPublisher", Req},
      Field<&M::album_copyright>{"albumCopyright", Req},
      Field<&M::disc_title>{"discTitle", Req},
      Field<&M::disc_artist>{"discArtist", Req},
      Field<&M::disc_publisher>{"discPublisher", Req},
      Field<&M::disc_copyright>{"discCopyright", Req},
      Field<&M::album_title_phonetic>{"albumTitlePhonetic", Req},
      Field<&M::album_artist_phonetic>{"albumArtistPhonetic", Req},
      Field<&M::album_publisher_phonetic>{"albumPublisherPhonetic", Req},
      Field<&M::album_copyright_phonetic>{"albumCopyrightPhonetic", Req},
      Field<&M::disc_title_phonetic>{"discTitlePhonetic", Req},
      Field<&M::disc_artist_phonetic>{"discArtistPhonetic", Req},
      Field<&M::disc_publisher_phonetic>{"discPublisherPhonetic", Req},
      Field<&M::disc_copyright_phonetic>{"discCopyrightPhonetic", Req},
  };
};

template <>
struct Record<DateYmd> {
  static constexpr std::string_view name = "DateYmd";
  // A date known by its year alone still needs all three: tag import stores 1999 as 1999, 0, 0.
  static constexpr auto fields = std::tuple{
      Field<&DateYmd::year>{"year", Req},
      Field<&DateYmd::month>{"month", Req},
      Field<&DateYmd::day>{"day", Req},
  };
};

template <>
struct Record<Genre> {
  static constexpr std::string_view name = "Genre";
  static constexpr auto fields = std::tuple{
      Field<&Genre::table>{"table", Req},
      Field<&Genre::index>{"index", Req},
  };
};

template <>
struct Record<ChannelConfig> {
  static constexpr std::string_view name = "ChannelConfig";
  // Only the count must be given. Tag import may later replace the count with a value from 2 to 6
  // and the maximum with one from 0 to 6.
  static constexpr auto fields = std::tuple{
      Field<&ChannelConfig::count>{"count", Req},
      Field<&ChannelConfig::track_mute_flags>{"trackMuteFlags", Def},
      Field<&ChannelConfig::max_available_channels>{"maxAvailableChannels", Def},
  };
};

template <>
struct Record<TrackAudio> {
  static constexpr std::string_view name = "TrackAudio";
  // The key says dff, but tag import probes the file at this path as either DFF or DSF.
  static constexpr auto fields = std::tuple{
      Field<&TrackAudio::dff_path>{"dffPath", Req},
  };
};

template <>
struct Record<EmTrackWindow> {
  static constexpr std::string_view name = "EmTrackWindow";
  static constexpr auto fields = std::tuple{
      Field<&EmTrackWindow::start_frame>{"startFrame", Req},
      Field<&EmTrackWindow::frame_count>{"frameCount", Req},
  };
};

template <>
struct Record<EditMasterSource> {
  static constexpr std::string_view name = "EditMasterSource";
  // One file serves the whole area, and the number of entries in tracks is the area's source track
  // count during tag import.
  static constexpr auto fields = std::tuple{
      Field<&EditMasterSource::path>{"path", Req},
      Field<&EditMasterSource::tracks>{"tracks", Req},
  };
};

template <>
struct Record<AudioSource> {
  static constexpr std::string_view name = "AudioSource";
  // Both members default, so this table accepts a record with neither or with both. Where both are
  // present tag import goes by editMaster and doesn't look at tracks.
  static constexpr auto fields = std::tuple{
      Field<&AudioSource::tracks>{"tracks", Def},
      Field<&AudioSource::edit_master>{"editMaster", Def},
  };
};

template <>
struct Record<TrackPoint> {
  static constexpr std::string_view name = "TrackPoint";
  static constexpr auto fields = std::tuple{
      Field<&TrackPoint::minutes>{"minutes", Req},
      Field<&TrackPoint::seconds>{"seconds", Req},
      Field<&TrackPoint::frames>{"frames", Req},
  };
};

template <>
struct Record<StereoChannels> {
  static constexpr std::string_view name = "StereoChannels";
  static constexpr auto fields = std::tuple{
      Field<&StereoChannels::left>{"left", Req},
      Field<&StereoChannels::right>{"right", Req},
  };
};

template <>
struct Record<Track> {
  static constexpr std::string_view name = "Track";
  // Only start is required. The last two are dropped from the written object when they have no
  // value, whereas an optional member without that flag, such as webLink, is written even when it
  // has none.
  static constexpr auto fields = std::tuple{
      Field<&Track::start>{"start", Req},
      Field<&Track::pause_before>{"pauseBefore", Def},
      Field<&Track::pause_in_file>{"pauseInFile", Def},
      Field<&Track::web_link>{"webLink", Def},
      Field<&Track::indexes>{"indexes", Def},
      Field<&Track::channel_map>{"channelMap", Def},
      Field<&Track::stereo_channels>{"stereoChannels", Def, true},
      Field<&Track::marked_channel_sound>{"markedChannelSound", Def, true},
  };
};

template <>
struct Record<TrackTextFields> {
  using T = TrackTextFields;
  static constexpr std::string_view name = "TrackTextFields";
  static constexpr auto fields = std::tuple{
      Field<&T::title>{"title", Req},
      Field<&T::performer>{"performer", Req},
      Field<&T::songwriter>{"songwriter", Req},
      Field<&T::composer>{"composer", Req},
      Field<&T::arranger>{"arranger", Req},
      Field<&T::message>{"message", Req},
      Field<&T::extra_message>{"extraMessage", Req},
      Field<&T::copyright>{"copyright", Req},
      Field<&T::title_phonetic>{"titlePhonetic", Req},
      Field<&T::performer_phonetic>{"performerPhonetic", Req},
      Field<&T::songwriter_phonetic>{"songwriterPhonetic", Req},
      Field<&T::composer_phonetic>{"composerPhonetic", Req},
      Field<&T::arranger_phonetic>{"arrangerPhonetic", Req},
      Field<&T::message_phonetic>{"messagePhonetic", Req},
      Field<&T::extra_message_phonetic>{"extraMessagePhonetic", Req},
      Field<&T::copyright_phonetic>{"copyrightPhonetic", Req},
  };
};

template <>
struct Record<TrackTextLocale> {
  static constexpr std::string_view name = "TrackTextLocale";
  static constexpr auto fields = std::tuple{
      Field<&TrackTextLocale::tracks>{"tracks", Req},
  };
};

template <>
struct Record<AreaTextLocale> {
  static constexpr std::string_view name = "AreaTextLocale";
  // Two texts, then their phonetic forms, in the sequence of kAreaKeys in tag_import.cpp.
  static constexpr auto fields = std::tuple{
      Field<&AreaTextLocale::description>{"description", Req},
      Field<&AreaTextLocale::copyright>{"copyright", Req},
      Field<&AreaTextLocale::description_phonetic>{"descriptionPhonetic", Req},
      Field<&AreaTextLocale::copyright_phonetic>{"copyrightPhonetic", Req},
  };
};

template <>
struct Record<TrackIsrcGenre> {
  static constexpr std::string_view name = "TrackIsrcGenre";
  static constexpr auto fields = std::tuple{
      Field<&TrackIsrcGenre::isrc>{"isrc", Req},
      // Absent in the object form means no genre; the positional form must hold it (null at least).
      Field<&TrackIsrcGenre::genre>{"genre", Presence::ObjectOptional},
  };
};

template <>
struct Record<Area> {
  static constexpr std::string_view name = "Area";
  // The five required members come first, so a positional array needs at least five elements and
  // may stop after any later one. New members belong at the end with Def: put elsewhere, or
  // required, they would shift or refuse arrays written before.
  static constexpr auto fields = std::tuple{
      Field<&Area::kind>{"kind", Req},
      Field<&Area::channels>{"channels", Req},
      Field<&Area::frame_format>{"frameFormat", Req},
      Field<&Area::audio>{"audio", Req},
      Field<&Area::tracks>{"tracks", Req},
      Field<&Area::track_text>{"trackText", Def},
      Field<&Area::area_text>{"areaText", Def},
      Field<&Area::text_channel_order>{"textChannelOrder", Def},
      Field<&Area::isrc_genre>{"isrcGenre", Def},
      Field<&Area::channel_map>{"channelMap", Def},
      Field<&Area::silence_empty_channels>{"silenceEmptyChannels", Def},
      Field<&Area::track_offset>{"trackOffset", Def},
      Field<&Area::compression>{"compression", Def},
      Field<&Area::toc_b>{"tocB", Def},
  };
};

template <>
struct Record<Project> {
  static constexpr std::string_view name = "Project";
  // Only specVersion and areas are required, but areas is the fourteenth member, so a positional
  // project needs fourteen elements or more, with a value for each defaulted member before it. In
  // an object those twelve may simply be missing.
  static constexpr auto fields = std::tuple{
      Field<&Project::spec_version>{"specVersion", Req},
      Field<&Project::file_system>{"fileSystem", Def},
      Field<&Project::copy_management>{"copyManagement", Def},
      Field<&Project::set>{"set", Def},
      Field<&Project::text_channels>{"textChannels", Def},
      Field<&Project::master_text>{"masterText", Def},
      Field<&Project::master_channel_order>{"masterChannelOrder", Def},
      Field<&Project::album_catalog>{"albumCatalog", Def},
      Field<&Project::disc_catalog>{"discCatalog", Def},
      Field<&Project::date>{"date", Def},
      Field<&Project::album_genres>{"albumGenres", Def},
      Field<&Project::disc_genres>{"discGenres", Def},
      Field<&Project::disc_web_link>{"discWebLink", Def},
      Field<&Project::areas>{"areas", Req},
      Field<&Project::extension_area>{"extensionArea", Def},
      Field<&Project::supplementary_data>{"supplementaryData", Def},
  };
};

template <>
struct Enum<AreaKind> {
  // read_variant reports a match as its place in this list, so the order of the names is tied to
  // the values they stand for, here and in the tables below.
  static constexpr std::array<std::string_view, 2> names{"stereo", "multichannel"};
};
template <>
struct Enum<FrameFormat> {
  static constexpr std::array<std::string_view, 2> names{"plainDsd", "dst"};
};
template <>
struct Enum<CompressionLevel> {
  static constexpr auto names = dst::kCompressionLevelNames;
};
template <>
struct Enum<CopyManagement> {
  static constexpr std::array<std::string_view, 2> names{"sacdR", "protected"};
};
template <>
struct Enum<StereoSide> {
  static constexpr std::array<std::string_view, 2> names{"left", "right"};
};
template <>
struct Enum<MarkedChannelSound> {
  static constexpr std::array<std::string_view, 2> names{"keep", "mute"};
};
// The seven named sets in code order, then the one member that carries a value.
template <>
struct Enum<CharacterSet> {
  static constexpr std::array<std::string_view, 8> names{"Iso646",    "Iso8859_1", "RisShiftJis",  "KscKorean",
                                                         "GbChinese", "Big5",      "Iso8859_1Esc", "Reserved"};
  // Index of "Reserved", which has to carry its code, as in {"Reserved": 9}; the plain string is
  // refused. The other seven are given as "Big5" or {"Big5": null}. The index must be moved along
  // if a name is added before it.
  static constexpr std::size_t newtype_index = 7;
};

}  // namespace velnomar::project::detail

// The project model: the complete description of one disc to be authored.
//
// Plain data. Members are listed in declaration order, which is also the order
// of the JSON keys on writing and of the elements of a record's positional
// array form; the default member initializers are the values a record takes
// when its JSON key is absent. Per-text-channel lists (`master_text`, each
// area's `track_text` and `area_text`) are indexed by the channel's position in
// `text_channels`; per-track lists by the track's position in its area. Reading
// does not enforce these lengths; project validation does.
//
// A frame is 1/75 second; a TrackPoint is minutes, seconds and frames at 75
// frames per second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dst/compression_level.h"
#include "sacd/text/charset.h"
#include "velnomar/json/value.h"

namespace velnomar::project {

using sacd::CharacterSet;
using sacd::CharsetKind;

// Enumerations: written in JSON by the member's name (in the comment); held as
// the member's number in one byte.
enum class AreaKind : std::uint8_t { Stereo = 0, Multichannel = 1 };          // "stereo", "multichannel"
enum class FrameFormat : std::uint8_t { PlainDsd = 0, Dst = 1 };              // "plainDsd", "dst"
using CompressionLevel = dst::CompressionLevel;  // names: dst::kCompressionLevelNames
enum class CopyManagement : std::uint8_t { SacdR = 0, Protected = 1 };        // "sacdR", "protected"
enum class StereoSide : std::uint8_t { Left = 0, Right = 1 };                 // "left", "right"
enum class MarkedChannelSound : std::uint8_t { Keep = 0, Mute = 1 };          // "keep", "mute"

// A project that the system creates itself (a new project, one made from a
// folder of audio or from an Edited Master) has no file system; a project file
// without the `fileSystem` key reads as true.
inline constexpr bool FILE_SYSTEM_IN_A_NEW_PROJECT = false;

struct SpecVersion {
  std::uint8_t major = 0;  // required
  std::uint8_t minor = 0;  // required; version 1.20 is major 1, minor 20
  bool operator==(const SpecVersion&) const = default;
};

struct SetInfo {
  std::uint16_t size = 1;      // discs in the album set
  std::uint16_t sequence = 1;  // this disc's position in the set, from 1
  bool operator==(const SetInfo&) const = default;
};

struct TextChannel {
  std::string language_code;  // stored through sacd::normalize_language_code
  CharacterSet character_set;
  bool operator==(const TextChannel&) const = default;
};

// The album and disc texts of one text channel; all required, empty allowed.
struct MasterTextLocale {
  std::string album_title;
  std::string album_artist;
  std::string album_publisher;
  std::string album_copyright;
  std::string disc_title;
  std::string disc_artist;
  std::string disc_publisher;
  std::string disc_copyright;
  std::string album_title_phonetic;
  std::string album_artist_phonetic;
  std::string album_publisher_phonetic;
  std::string album_copyright_phonetic;
  std::string disc_title_phonetic;
  std::string disc_artist_phonetic;
  std::string disc_publisher_phonetic;
  std::string disc_copyright_phonetic;
  bool operator==(const MasterTextLocale&) const = default;
};

struct DateYmd {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const DateYmd&) const = default;
};

struct Genre {
  std::uint8_t table = 0;   // Genre_Table: 1 General, 2 Japanese
  std::uint16_t index = 0;  // Genre_Index within the table
  bool operator==(const Genre&) const = default;
};

struct ChannelConfig {
  std::uint8_t count = 0;                   // required
  std::uint8_t track_mute_flags = 0;
  std::uint8_t max_available_channels = 0;  // 0: as many as the area encodes
  bool operator==(const ChannelConfig&) const = default;
};

struct TrackAudio {
  std::filesystem::path dff_path;  // a DSDIFF or DSF file, whatever the key's name says
  bool operator==(const TrackAudio& o) const { return dff_path.native() == o.dff_path.native(); }
};

struct EmTrackWindow {
  std::uint32_t start_frame = 0;
  std::uint32_t frame_count = 0;
  bool operator==(const EmTrackWindow&) const = default;
};

struct EditMasterSource {
  std::filesystem::path path;
  std::vector<EmTrackWindow> tracks;
  bool operator==(const EditMasterSource& o) const { return path.native() == o.path.native() && tracks == o.tracks; }
};

struct AudioSource {
  std::vector<TrackAudio> tracks;
  std::optional<EditMasterSource> edit_master;
  bool operator==(const AudioSource&) const = default;
};

struct TrackPoint {
  std::uint8_t minutes = 0;
  std::uint8_t seconds = 0;
  std::uint8_t frames = 0;
  bool operator==(const TrackPoint&) const = default;
};

struct StereoChannels {
  StereoSide left = StereoSide::Left;    // the source channel the disc's left channel carries
  StereoSide right = StereoSide::Right;  // the source channel the disc's right channel carries
  bool operator==(const StereoChannels&) const = default;
};

struct Track {
  TrackPoint start;                     // required
  std::uint32_t pause_before = 0;       // frames of silence added in front
  std::uint32_t pause_in_file = 0;      // frames at the head of the file that belong to the pause
  std::optional<std::string> web_link;
  std::vector<TrackPoint> indexes;      // index 2 onwards, from the track's beginning
  std::optional<std::vector<std::uint8_t>> channel_map;
  std::optional<StereoChannels> stereo_channels;           // left out of the JSON when absent
  std::optional<MarkedChannelSound> marked_channel_sound;  // left out of the JSON when absent
  bool operator==(const Track&) const = default;
};

// The 16 texts of one track in one text channel; all required, empty allowed.
struct TrackTextFields {
  std::string title;
  std::string performer;
  std::string songwriter;
  std::string composer;
  std::string arranger;
  std::string message;
  std::string extra_message;
  std::string copyright;
  std::string title_phonetic;
  std::string performer_phonetic;
  std::string songwriter_phonetic;
  std::string composer_phonetic;
  std::string arranger_phonetic;
  std::string message_phonetic;
  std::string extra_message_phonetic;
  std::string copyright_phonetic;
  bool operator==(const TrackTextFields&) const = default;
};

// The sixteen empty texts that stand for a track without text in a channel.
TrackTextFields empty_track_text_fields();

struct TrackTextLocale {
  std::vector<TrackTextFields> tracks;  // one per track of the area
  bool operator==(const TrackTextLocale&) const = default;
};

struct AreaTextLocale {
  std::string description;
  std::string copyright;
  std::string description_phonetic;
  std::string copyright_phonetic;
  bool operator==(const AreaTextLocale&) const = default;
};

struct TrackIsrcGenre {
  std::string isrc;             // as the user wrote it; normalized where it is used
  std::optional<Genre> genre;
  bool operator==(const TrackIsrcGenre&) const = default;
};

struct Area {
  AreaKind kind = AreaKind::Stereo;                // required
  ChannelConfig channels;                          // required
  FrameFormat frame_format = FrameFormat::PlainDsd;  // required
  AudioSource audio;                               // required
  std::vector<Track> tracks;                       // required
  std::vector<TrackTextLocale> track_text;
  std::vector<AreaTextLocale> area_text;
  std::optional<std::vector<std::uint64_t>> text_channel_order;
  std::vector<TrackIsrcGenre> isrc_genre;
  std::optional<std::vector<std::uint8_t>> channel_map;
  bool silence_empty_channels = false;
  std::uint16_t track_offset = 0;
  CompressionLevel compression = CompressionLevel::Max;
  std::optional<json::JsonValue> toc_b;  // opaque, carried through
  bool operator==(const Area&) const = default;
};

struct Project {
  SpecVersion spec_version;  // required
  bool file_system = true;
  CopyManagement copy_management = CopyManagement::SacdR;
  SetInfo set;
  std::vector<TextChannel> text_channels;
  std::vector<MasterTextLocale> master_text;
  std::optional<std::vector<std::uint64_t>> master_channel_order;
  std::optional<std::string> album_catalog;
  std::optional<std::string> disc_catalog;
  std::optional<DateYmd> date;
  std::vector<Genre> album_genres;
  std::vector<Genre> disc_genres;
  std::optional<std::string> disc_web_link;
  std::vector<Area> areas;  // required
  std::optional<json::JsonValue> extension_area;      // opaque, carried through
  std::optional<json::JsonValue> supplementary_data;  // opaque, carried through
  bool operator==(const Project&) const = default;
};

// What the message renderers need of a project, as copies.
struct MessageContext {
  std::vector<AreaKind> area_kinds;        // the kind of every area, in order
  std::vector<TextChannel> text_channels;  // a copy of `text_channels`
  bool operator==(const MessageContext&) const = default;
};

MessageContext message_context_of(const Project& project);

}  // namespace velnomar::project

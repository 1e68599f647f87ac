// Project issues: one finding of project validation each, as a value. An issue
// is a kind with the indices and numbers that locate and explain it; its texts
// are made elsewhere, in either language, from these values.
//
// Indices (area, track, text channel, index mark) are zero-based; texts show
// them from 1. Every member that later selects a catalogue text (the field of
// FieldRequiresV13, the ISRC problem, the location's part and field) is typed;
// the conversions from raw numbers are range-checked and refuse anything out of
// range. The kinds are numbered and named in a fixed order (the variant names
// are also the kinds' names on the desktop page).
//
// Each payload's `members()` gives its members in their documented order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "sacd/text/charset.h"
#include "velnomar/project/model.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::project {

// ---- Typed payload values ----------------------------------------------------

// FieldRequiresV13: the field that needs spec version 1.30.
enum class V13Field : std::uint8_t { DiscWebLink = 0, TrackWebLink = 1, TrackCopyright = 2 };
// CatalogNotEncodable / CatalogTooLong: which catalogue number.
enum class CatalogWhich : std::uint8_t { Album = 0, Disc = 1 };
// InvalidIsrc: the first test the normalised ISRC fails.
enum class IsrcProblem : std::uint32_t {
  Length = 0,          // not exactly 12 characters
  NotEncodable = 1,    // a character outside ISO 646
  CountryCode = 2,     // characters 1-2 not A-Z
  RegistrantCode = 3,  // characters 3-5 not A-Z or 0-9
  Designation = 4,     // characters 6-12 not 0-9
};
// TrackTextLengthMismatch: 0 the number of per-channel entries, 1 one channel's track count.
enum class TrackTextMismatchForm : std::uint8_t { ChannelCount = 0, TrackCount = 1 };
// The part of a text field location: album/disc text, track text, area text.
enum class TextPart : std::uint8_t { Master = 0, Track = 1, Area = 2 };

std::optional<V13Field> v13_field_from_code(std::uint64_t code);
std::optional<CatalogWhich> catalog_which_from_code(std::uint64_t code);
std::optional<IsrcProblem> isrc_problem_from_code(std::uint64_t code);
std::optional<TrackTextMismatchForm> track_text_mismatch_form_from_code(std::uint64_t code);
std::optional<TextPart> text_part_from_code(std::uint64_t code);

// Which genre list: the album's, the disc's, or one track's.
struct GenreListLocation {
  enum class Kind : std::uint8_t { AlbumGenres = 0, DiscGenres = 1, TrackGenre = 2 };
  Kind kind = Kind::AlbumGenres;
  std::uint64_t area = 0;   // TrackGenre only
  std::uint64_t track = 0;  // TrackGenre only

  static GenreListLocation album() { return {Kind::AlbumGenres, 0, 0}; }
  static GenreListLocation disc() { return {Kind::DiscGenres, 0, 0}; }
  static GenreListLocation track_genre(std::uint64_t a, std::uint64_t t) { return {Kind::TrackGenre, a, t}; }
  bool operator==(const GenreListLocation&) const = default;
};

// Whose text channel order list: the disc's (`masterChannelOrder`) or an area's.
struct ChannelOrderOwner {
  bool is_area = false;
  std::uint64_t area = 0;  // meaningful when is_area

  static ChannelOrderOwner disc() { return {false, 0}; }
  static ChannelOrderOwner of_area(std::uint64_t a) { return {true, a}; }
  bool operator==(const ChannelOrderOwner&) const = default;
};

// Where a text field is: masterText[c] field f; trackText[c].tracks[t] field f
// of area a; areaText[c] field f of area a. The field number is always in range
// for its part (the factories take typed fields; from_raw checks).
class TextFieldLocation {
 public:
  static TextFieldLocation master(MasterTextField f) { return {TextPart::Master, std::uint8_t(f), AreaKind::Stereo, 0, 0}; }
  static TextFieldLocation track(AreaKind kind, std::uint64_t a, std::uint64_t t, TrackTextField f) {
    return {TextPart::Track, std::uint8_t(f), kind, a, t};
  }
  static TextFieldLocation area(AreaKind kind, std::uint64_t a, AreaTextField f) {
    return {TextPart::Area, std::uint8_t(f), kind, a, 0};
  }
  // From raw numbers (part 0-2, field 0-15 or 0-3 for part 2, kind 0-1); none when out of range.
  static std::optional<TextFieldLocation> from_raw(std::uint64_t part, std::uint64_t field, std::uint64_t kind,
                                                   std::uint64_t a, std::uint64_t t);

  TextPart part() const { return part_; }
  std::uint8_t field() const { return field_; }
  AreaKind area_kind() const { return kind_; }  // parts Track and Area
  std::uint64_t area_index() const { return area_; }   // parts Track and Area
  std::uint64_t track_index() const { return track_; } // part Track
  bool operator==(const TextFieldLocation&) const = default;

 private:
  TextFieldLocation(TextPart p, std::uint8_t f, AreaKind k, std::uint64_t a, std::uint64_t t)
      : part_(p), field_(f), kind_(k), area_(a), track_(t) {}
  TextPart part_;
  std::uint8_t field_;
  AreaKind kind_;
  std::uint64_t area_;
  std::uint64_t track_;
};

// A size in sectors, or "not measured" (no count) when computing it overflowed.
struct MeasuredSectors {
  std::optional<std::uint64_t> sectors;
  bool measured() const { return sectors.has_value(); }
  bool operator==(const MeasuredSectors&) const = default;
};

// What the whole text of a channel would need; computed once per channel and
// carried by every TextNotEncodable of that channel.
namespace charset_advice {
struct FitsSet {  // every character of the channel fits this set
  CharacterSet charset;
  bool operator==(const FitsSet&) const = default;
};
struct NoSingleSet {  // every character fits some set, none holds them all
  bool operator==(const NoSingleSet&) const = default;
};
struct InNoSet {  // some character is in none of the sets
  bool operator==(const InNoSet&) const = default;
};
struct Cyrillic {  // the channel writes Cyrillic
  bool operator==(const Cyrillic&) const = default;
};
struct ScriptTable {  // the set the script calls for, and the characters it lacks
  CharacterSet charset;
  std::vector<char32_t> missing;  // distinct, in order of first appearance
  bool operator==(const ScriptTable&) const = default;
};
}  // namespace charset_advice
using CharsetAdvice = std::variant<charset_advice::FitsSet, charset_advice::NoSingleSet, charset_advice::InNoSet,
                                   charset_advice::Cyrillic, charset_advice::ScriptTable>;

// A channel's advice as its issues hold it: one shared, immutable value, so that
// a channel with many failing fields does not copy its character list into each.
// Compares by value.
class SharedCharsetAdvice {
 public:
  SharedCharsetAdvice() : advice_(std::make_shared<const CharsetAdvice>()) {}
  SharedCharsetAdvice(CharsetAdvice advice)  // NOLINT: implicit, a payload member set from a value
      : advice_(std::make_shared<const CharsetAdvice>(std::move(advice))) {}
  const CharsetAdvice& get() const { return *advice_; }
  bool operator==(const SharedCharsetAdvice& o) const { return advice_ == o.advice_ || *advice_ == *o.advice_; }

 private:
  std::shared_ptr<const CharsetAdvice> advice_;
};

// ---- The kinds ----------------------------------------------------------------

// X(name) for every kind, in kind order: the one list the enumeration, the
// names and the payload variant are made from.
#define VELNOMAR_PROJECT_ISSUE_KINDS(X)                                                                           \
  X(UnsupportedSpecVersion) X(FieldRequiresV13) X(NoAreas) X(StereoChannelCount) X(MultichannelChannelCount)       \
  X(IllegalChannelConfig) X(MaxAvailableChannelsOutOfRange) X(ChannelMapMismatch)                                  \
  X(StereoChannelsOutsideStereoArea) X(MultichannelMustBeDst) X(AreaHasNoTracks) X(AudioTrackCountMismatch)         \
  X(AudioSourceIsBoth) X(ProtectedNotSupportedYet) X(AreaSetUnsupported) X(SetSizeZero) X(SetSequenceOutOfRange)   \
  X(TrackOffsetOnFirstDisc) X(TrackOffsetTooLarge) X(DisplayTrackNumberTooLarge) X(CatalogNotEncodable)            \
  X(CatalogTooLong) X(InvalidDate) X(GenreCountExceedsFour) X(GenreTableInvalid) X(GenreIndexInvalid)              \
  X(GenreListHasHole) X(WebLinkTooLong) X(WebLinkNotAUrl) X(WebLinkNotEncodable) X(TrackWebLinkNotEncodable)       \
  X(TrackWebLinkTooLong) X(TrackWebLinkNotAUrl) X(TooManyTextChannels) X(ChannelListUnknownLanguage)               \
  X(ChannelListRepeatedLanguage) X(ChannelListOmitsTextLanguage) X(ChannelListEmptyChannel) X(InvalidCharacterSet) \
  X(InvalidLanguageCode) X(LanguageNotWritten) X(TextChannelCountMismatch) X(TrackTextLengthMismatch)              \
  X(AreaTextLengthMismatch) X(TrackCountOutOfRange) X(InvalidIsrc) X(IsrcGenreLengthMismatch) X(TextNotEncodable)  \
  X(TextHasControlChar) X(TextHasEscapeSwitch) X(EmptyTextChannel) X(AlbumTitleMissing) X(MasterTextTooLarge)      \
  X(TooManyTrackTextItems) X(TrackTextAreaTooLarge) X(AreaTextAreaTooLarge) X(IndexMarkOutOfRange)                 \
  X(IndexMarkAtTrackStart) X(IndexMarksNotIncreasing) X(TooManyIndexMarks) X(IndexListTooLarge)                    \
  X(TrackWebLinkListTooLarge) X(AreaTocTooLarge) X(PathHoldsNul)

#define VELNOMAR_DETAIL_ENUM_ENTRY(name) name,
enum class ProjectIssueKind : std::uint8_t { VELNOMAR_PROJECT_ISSUE_KINDS(VELNOMAR_DETAIL_ENUM_ENTRY) };
inline constexpr std::size_t kProjectIssueKindCount = 64;

// The payloads, one struct per kind, named as the kind. Counts are 64-bit.
namespace issue {
#define VELNOMAR_DETAIL_MEMBERS(...) \
  auto members() const { return std::tie(__VA_ARGS__); }
#define VELNOMAR_DETAIL_NO_MEMBERS \
  auto members() const { return std::tuple<>(); }
#define VELNOMAR_DETAIL_EQ(name) bool operator==(const name&) const = default;

struct UnsupportedSpecVersion {
  std::uint8_t major = 0, minor = 0;
  VELNOMAR_DETAIL_MEMBERS(major, minor) VELNOMAR_DETAIL_EQ(UnsupportedSpecVersion)
};
struct FieldRequiresV13 {
  V13Field field = V13Field::DiscWebLink;
  VELNOMAR_DETAIL_MEMBERS(field) VELNOMAR_DETAIL_EQ(FieldRequiresV13)
};
struct NoAreas {
  VELNOMAR_DETAIL_NO_MEMBERS VELNOMAR_DETAIL_EQ(NoAreas)
};
struct StereoChannelCount {
  std::uint8_t count = 0;  // as declared
  VELNOMAR_DETAIL_MEMBERS(count) VELNOMAR_DETAIL_EQ(StereoChannelCount)
};
struct MultichannelChannelCount {
  std::uint8_t count = 0;
  VELNOMAR_DETAIL_MEMBERS(count) VELNOMAR_DETAIL_EQ(MultichannelChannelCount)
};
struct IllegalChannelConfig {
  std::uint64_t area = 0;
  std::uint8_t count = 0, track_mute_flags = 0;
  VELNOMAR_DETAIL_MEMBERS(area, count, track_mute_flags) VELNOMAR_DETAIL_EQ(IllegalChannelConfig)
};
struct MaxAvailableChannelsOutOfRange {
  std::uint64_t area = 0;
  std::uint8_t value = 0, count = 0;
  VELNOMAR_DETAIL_MEMBERS(area, value, count) VELNOMAR_DETAIL_EQ(MaxAvailableChannelsOutOfRange)
};
struct ChannelMapMismatch {
  std::vector<std::uint8_t> channel_map;  // as written in the project
  std::vector<std::uint8_t> expected;     // the channel numbers that play
  std::uint64_t area = 0;
  VELNOMAR_DETAIL_MEMBERS(channel_map, expected, area) VELNOMAR_DETAIL_EQ(ChannelMapMismatch)
};
struct StereoChannelsOutsideStereoArea {
  std::uint64_t area = 0, track = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track) VELNOMAR_DETAIL_EQ(StereoChannelsOutsideStereoArea)
};
struct MultichannelMustBeDst {
  std::uint64_t area = 0;
  VELNOMAR_DETAIL_MEMBERS(area) VELNOMAR_DETAIL_EQ(MultichannelMustBeDst)
};
struct AreaHasNoTracks {
  std::uint64_t area = 0;
  VELNOMAR_DETAIL_MEMBERS(area) VELNOMAR_DETAIL_EQ(AreaHasNoTracks)
};
struct AudioTrackCountMismatch {
  std::uint64_t area = 0, audio_count = 0, track_count = 0;  // audio: files or Edited Master windows
  VELNOMAR_DETAIL_MEMBERS(area, audio_count, track_count) VELNOMAR_DETAIL_EQ(AudioTrackCountMismatch)
};
struct AudioSourceIsBoth {
  std::uint64_t area = 0, file_count = 0;
  VELNOMAR_DETAIL_MEMBERS(area, file_count) VELNOMAR_DETAIL_EQ(AudioSourceIsBoth)
};
struct ProtectedNotSupportedYet {
  VELNOMAR_DETAIL_NO_MEMBERS VELNOMAR_DETAIL_EQ(ProtectedNotSupportedYet)
};
struct AreaSetUnsupported {
  VELNOMAR_DETAIL_NO_MEMBERS VELNOMAR_DETAIL_EQ(AreaSetUnsupported)
};
struct SetSizeZero {
  VELNOMAR_DETAIL_NO_MEMBERS VELNOMAR_DETAIL_EQ(SetSizeZero)
};
struct SetSequenceOutOfRange {
  std::uint16_t size = 0, sequence = 0;
  VELNOMAR_DETAIL_MEMBERS(size, sequence) VELNOMAR_DETAIL_EQ(SetSequenceOutOfRange)
};
struct TrackOffsetOnFirstDisc {
  std::uint64_t area = 0;
  std::uint16_t offset = 0;
  VELNOMAR_DETAIL_MEMBERS(area, offset) VELNOMAR_DETAIL_EQ(TrackOffsetOnFirstDisc)
};
struct TrackOffsetTooLarge {
  std::uint64_t area = 0;
  std::uint16_t offset = 0;
  VELNOMAR_DETAIL_MEMBERS(area, offset) VELNOMAR_DETAIL_EQ(TrackOffsetTooLarge)
};
struct DisplayTrackNumberTooLarge {
  std::uint64_t area = 0, track_count = 0;
  std::uint32_t last_number = 0;  // offset + track count, saturating
  std::uint16_t offset = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track_count, last_number, offset) VELNOMAR_DETAIL_EQ(DisplayTrackNumberTooLarge)
};
struct CatalogNotEncodable {
  char32_t character = 0;
  CatalogWhich which = CatalogWhich::Album;
  VELNOMAR_DETAIL_MEMBERS(character, which) VELNOMAR_DETAIL_EQ(CatalogNotEncodable)
};
struct CatalogTooLong {
  std::uint64_t byte_length = 0;
  CatalogWhich which = CatalogWhich::Album;
  VELNOMAR_DETAIL_MEMBERS(byte_length, which) VELNOMAR_DETAIL_EQ(CatalogTooLong)
};
struct InvalidDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0;
  VELNOMAR_DETAIL_MEMBERS(year, month, day) VELNOMAR_DETAIL_EQ(InvalidDate)
};
struct GenreCountExceedsFour {
  GenreListLocation location;
  std::uint64_t count = 0;
  VELNOMAR_DETAIL_MEMBERS(location, count) VELNOMAR_DETAIL_EQ(GenreCountExceedsFour)
};
struct GenreTableInvalid {
  GenreListLocation location;
  std::uint8_t table = 0;
  VELNOMAR_DETAIL_MEMBERS(location, table) VELNOMAR_DETAIL_EQ(GenreTableInvalid)
};
struct GenreIndexInvalid {
  GenreListLocation location;
  std::uint16_t index = 0;
  std::uint8_t table = 0;
  VELNOMAR_DETAIL_MEMBERS(location, index, table) VELNOMAR_DETAIL_EQ(GenreIndexInvalid)
};
struct GenreListHasHole {
  GenreListLocation location;
  std::uint64_t position = 0;  // the filled slot that follows an empty one
  VELNOMAR_DETAIL_MEMBERS(location, position) VELNOMAR_DETAIL_EQ(GenreListHasHole)
};
struct WebLinkTooLong {
  std::uint64_t size = 0;  // encoded length + 1
  VELNOMAR_DETAIL_MEMBERS(size) VELNOMAR_DETAIL_EQ(WebLinkTooLong)
};
struct WebLinkNotAUrl {
  VELNOMAR_DETAIL_NO_MEMBERS VELNOMAR_DETAIL_EQ(WebLinkNotAUrl)
};
struct WebLinkNotEncodable {
  char32_t character = 0;
  VELNOMAR_DETAIL_MEMBERS(character) VELNOMAR_DETAIL_EQ(WebLinkNotEncodable)
};
struct TrackWebLinkNotEncodable {
  std::uint64_t area = 0, track = 0;
  char32_t character = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track, character) VELNOMAR_DETAIL_EQ(TrackWebLinkNotEncodable)
};
struct TrackWebLinkTooLong {
  std::uint64_t area = 0, track = 0, size = 0;  // encoded length + 1
  VELNOMAR_DETAIL_MEMBERS(area, track, size) VELNOMAR_DETAIL_EQ(TrackWebLinkTooLong)
};
struct TrackWebLinkNotAUrl {
  std::uint64_t area = 0, track = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track) VELNOMAR_DETAIL_EQ(TrackWebLinkNotAUrl)
};
struct TooManyTextChannels {
  ChannelOrderOwner owner;
  std::uint64_t count = 0;
  VELNOMAR_DETAIL_MEMBERS(owner, count) VELNOMAR_DETAIL_EQ(TooManyTextChannels)
};
struct ChannelListUnknownLanguage {  // carries no channel: the text names none
  ChannelOrderOwner owner;
  VELNOMAR_DETAIL_MEMBERS(owner) VELNOMAR_DETAIL_EQ(ChannelListUnknownLanguage)
};
struct ChannelListRepeatedLanguage {
  ChannelOrderOwner owner;
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(owner, channel) VELNOMAR_DETAIL_EQ(ChannelListRepeatedLanguage)
};
struct ChannelListOmitsTextLanguage {
  ChannelOrderOwner owner;
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(owner, channel) VELNOMAR_DETAIL_EQ(ChannelListOmitsTextLanguage)
};
struct ChannelListEmptyChannel {
  ChannelOrderOwner owner;
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(owner, channel) VELNOMAR_DETAIL_EQ(ChannelListEmptyChannel)
};
struct InvalidCharacterSet {
  std::uint64_t channel = 0;
  std::uint8_t raw_code = 0;  // of the Reserved set
  VELNOMAR_DETAIL_MEMBERS(channel, raw_code) VELNOMAR_DETAIL_EQ(InvalidCharacterSet)
};
struct InvalidLanguageCode {
  std::string code;
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(code, channel) VELNOMAR_DETAIL_EQ(InvalidLanguageCode)
};
struct LanguageNotWritten {
  std::string code;
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(code, channel) VELNOMAR_DETAIL_EQ(LanguageNotWritten)
};
struct TextChannelCountMismatch {
  std::uint64_t master_text_entries = 0, channel_count = 0;
  VELNOMAR_DETAIL_MEMBERS(master_text_entries, channel_count) VELNOMAR_DETAIL_EQ(TextChannelCountMismatch)
};
struct TrackTextLengthMismatch {
  TrackTextMismatchForm form = TrackTextMismatchForm::ChannelCount;
  std::optional<std::uint64_t> channel;  // form TrackCount
  std::uint64_t area = 0, channel_count = 0, track_text_entries = 0, track_count = 0;
  std::optional<std::uint64_t> channel_entries;  // form TrackCount: the tracks of trackText[channel]
  VELNOMAR_DETAIL_MEMBERS(form, channel, area, channel_count, track_text_entries, track_count, channel_entries)
  VELNOMAR_DETAIL_EQ(TrackTextLengthMismatch)
};
struct AreaTextLengthMismatch {
  std::uint64_t area = 0, channel_count = 0, area_text_entries = 0;
  VELNOMAR_DETAIL_MEMBERS(area, channel_count, area_text_entries) VELNOMAR_DETAIL_EQ(AreaTextLengthMismatch)
};
struct TrackCountOutOfRange {
  std::uint64_t area = 0, track_count = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track_count) VELNOMAR_DETAIL_EQ(TrackCountOutOfRange)
};
struct InvalidIsrc {
  IsrcProblem problem = IsrcProblem::Length;
  std::optional<char32_t> character;   // problem NotEncodable
  std::optional<std::uint64_t> length; // problem Length, in characters
  std::uint64_t area = 0, track = 0;
  VELNOMAR_DETAIL_MEMBERS(problem, character, length, area, track) VELNOMAR_DETAIL_EQ(InvalidIsrc)
};
struct IsrcGenreLengthMismatch {
  std::uint64_t area = 0, entries = 0, track_count = 0;
  VELNOMAR_DETAIL_MEMBERS(area, entries, track_count) VELNOMAR_DETAIL_EQ(IsrcGenreLengthMismatch)
};
struct TextNotEncodable {
  SharedCharsetAdvice advice;  // the channel's, the same in every issue of that channel
  TextFieldLocation location = TextFieldLocation::master(MasterTextField::AlbumTitle);
  std::uint64_t channel = 0;
  char32_t character = 0;
  CharacterSet charset;  // the channel's set
  VELNOMAR_DETAIL_MEMBERS(advice, location, channel, character, charset) VELNOMAR_DETAIL_EQ(TextNotEncodable)
};
struct TextHasControlChar {
  TextFieldLocation location = TextFieldLocation::master(MasterTextField::AlbumTitle);
  std::uint64_t channel = 0;
  std::uint8_t byte = 0;
  VELNOMAR_DETAIL_MEMBERS(location, channel, byte) VELNOMAR_DETAIL_EQ(TextHasControlChar)
};
struct TextHasEscapeSwitch {
  TextFieldLocation location = TextFieldLocation::master(MasterTextField::AlbumTitle);
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(location, channel) VELNOMAR_DETAIL_EQ(TextHasEscapeSwitch)
};
struct EmptyTextChannel {
  std::uint64_t channel = 0;
  VELNOMAR_DETAIL_MEMBERS(channel) VELNOMAR_DETAIL_EQ(EmptyTextChannel)
};
struct AlbumTitleMissing {
  VELNOMAR_DETAIL_NO_MEMBERS VELNOMAR_DETAIL_EQ(AlbumTitleMissing)
};
struct MasterTextTooLarge {
  std::uint64_t channel = 0, bytes = 0;
  VELNOMAR_DETAIL_MEMBERS(channel, bytes) VELNOMAR_DETAIL_EQ(MasterTextTooLarge)
};
struct TooManyTrackTextItems {
  std::uint64_t area = 0, track = 0, channel = 0, count = 0;  // count: non-empty fields
  VELNOMAR_DETAIL_MEMBERS(area, track, channel, count) VELNOMAR_DETAIL_EQ(TooManyTrackTextItems)
};
struct TrackTextAreaTooLarge {
  std::uint64_t area = 0, bytes = 0;  // with the 4096 bytes of the two header sectors
  VELNOMAR_DETAIL_MEMBERS(area, bytes) VELNOMAR_DETAIL_EQ(TrackTextAreaTooLarge)
};
struct AreaTextAreaTooLarge {
  std::uint64_t area = 0, bytes = 0;
  VELNOMAR_DETAIL_MEMBERS(area, bytes) VELNOMAR_DETAIL_EQ(AreaTextAreaTooLarge)
};
struct IndexMarkOutOfRange {
  std::uint64_t area = 0, track = 0, mark = 0;
  std::uint8_t minutes = 0, seconds = 0, frames = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track, mark, minutes, seconds, frames) VELNOMAR_DETAIL_EQ(IndexMarkOutOfRange)
};
struct IndexMarkAtTrackStart {
  std::uint64_t area = 0, track = 0, mark = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track, mark) VELNOMAR_DETAIL_EQ(IndexMarkAtTrackStart)
};
struct IndexMarksNotIncreasing {
  std::uint64_t area = 0, track = 0, mark = 0;
  std::uint32_t previous_frames = 0, frames = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track, mark, previous_frames, frames) VELNOMAR_DETAIL_EQ(IndexMarksNotIncreasing)
};
struct TooManyIndexMarks {
  std::uint64_t area = 0, track = 0, count = 0;
  VELNOMAR_DETAIL_MEMBERS(area, track, count) VELNOMAR_DETAIL_EQ(TooManyIndexMarks)
};
// The three list measures carry a measured flag and, when measured, the sectors.
struct IndexListTooLarge {
  MeasuredSectors sectors;
  std::uint64_t area = 0, total_marks = 0;
  VELNOMAR_DETAIL_MEMBERS(sectors, area, total_marks) VELNOMAR_DETAIL_EQ(IndexListTooLarge)
};
struct TrackWebLinkListTooLarge {
  MeasuredSectors sectors;
  std::uint64_t area = 0, link_count = 0;  // links that count
  VELNOMAR_DETAIL_MEMBERS(sectors, area, link_count) VELNOMAR_DETAIL_EQ(TrackWebLinkListTooLarge)
};
struct AreaTocTooLarge {
  MeasuredSectors total_sectors;
  std::uint64_t area = 0, track_text_sectors = 0, index_list_sectors = 0, weblink_list_sectors = 0;
  VELNOMAR_DETAIL_MEMBERS(total_sectors, area, track_text_sectors, index_list_sectors, weblink_list_sectors)
  VELNOMAR_DETAIL_EQ(AreaTocTooLarge)
};
// An audio path of the project holds a NUL character: no file has such a name,
// and the system would read only the part before it.
struct PathHoldsNul {
  std::uint64_t area = 0;
  std::optional<std::uint64_t> track;  // the track's audio file; none: the area's Edited Master
  VELNOMAR_DETAIL_MEMBERS(area, track) VELNOMAR_DETAIL_EQ(PathHoldsNul)
};

#undef VELNOMAR_DETAIL_MEMBERS
#undef VELNOMAR_DETAIL_NO_MEMBERS
#undef VELNOMAR_DETAIL_EQ
}  // namespace issue

#define VELNOMAR_DETAIL_VARIANT_ENTRY(name) issue::name,

// One finding of validation: the payload of its kind.
class ProjectIssue {
 public:
  // The alternatives in kind order (the trailing monostate only absorbs the list's last comma and is never held).
  using Payload = std::variant<VELNOMAR_PROJECT_ISSUE_KINDS(VELNOMAR_DETAIL_VARIANT_ENTRY) std::monostate>;

  // One constructor per payload, each compiled once in the library: the
  // variant's converting constructor, and the destructor it brings along, would
  // otherwise be instantiated in every file that makes an issue.
#define VELNOMAR_DETAIL_FROM_PAYLOAD(name) ProjectIssue(issue::name payload);  // NOLINT: implicit
  VELNOMAR_PROJECT_ISSUE_KINDS(VELNOMAR_DETAIL_FROM_PAYLOAD)
#undef VELNOMAR_DETAIL_FROM_PAYLOAD

  // Copying, moving, comparing and destroying a variant of this many
  // alternatives compiles to large visit tables: defined once, in the library,
  // not in every file that keeps a list of issues.
  ProjectIssue(const ProjectIssue&);
  ProjectIssue(ProjectIssue&&) noexcept;
  ProjectIssue& operator=(const ProjectIssue&);
  ProjectIssue& operator=(ProjectIssue&&) noexcept;
  ~ProjectIssue();
  bool operator==(const ProjectIssue&) const;

  ProjectIssueKind kind() const { return ProjectIssueKind(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <typename T>
  const T* get_if() const { return std::get_if<T>(&payload_); }

 private:
  Payload payload_;
};
static_assert(std::variant_size_v<ProjectIssue::Payload> == kProjectIssueKindCount + 1);

// The variant name of a kind, exactly as listed ("UnsupportedSpecVersion" ...).
std::string_view project_issue_kind_name(ProjectIssueKind kind);
// The kind of a variant name (byte for byte); none for any other text.
std::optional<ProjectIssueKind> project_issue_kind_from_name(std::string_view name);
// The kind of a number 0-63; none for any other number.
std::optional<ProjectIssueKind> project_issue_kind_from_code(std::uint64_t code);

}  // namespace velnomar::project

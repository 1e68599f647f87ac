// The text fields of the project model by number: the sixteen album and disc
// texts of a text channel, the sixteen texts of a track and the four area
// texts, each numbered in the model's own declaration order (album x4, disc x4,
// then the eight phonetic forms), which is not the order of the slots on disc.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velnomar/project/model.h"

namespace velnomar::project {

inline constexpr std::size_t kMasterTextFieldCount = 16;
inline constexpr std::size_t kTrackTextFieldCount = 16;
inline constexpr std::size_t kAreaTextFieldCount = 4;

enum class MasterTextField : std::uint8_t {
  AlbumTitle, AlbumArtist, AlbumPublisher, AlbumCopyright,
  DiscTitle, DiscArtist, DiscPublisher, DiscCopyright,
  AlbumTitlePhonetic, AlbumArtistPhonetic, AlbumPublisherPhonetic, AlbumCopyrightPhonetic,
  DiscTitlePhonetic, DiscArtistPhonetic, DiscPublisherPhonetic, DiscCopyrightPhonetic,
};

enum class TrackTextField : std::uint8_t {
  Title, Performer, Songwriter, Composer, Arranger, Message, ExtraMessage, Copyright,
  TitlePhonetic, PerformerPhonetic, SongwriterPhonetic, ComposerPhonetic,
  ArrangerPhonetic, MessagePhonetic, ExtraMessagePhonetic, CopyrightPhonetic,
};

enum class AreaTextField : std::uint8_t { Description, Copyright, DescriptionPhonetic, CopyrightPhonetic };

// The texts of a record in field-number order (pointers into the record).
std::array<const std::string*, kMasterTextFieldCount> master_text_fields(const MasterTextLocale& locale);
std::array<const std::string*, kTrackTextFieldCount> track_text_fields(const TrackTextFields& fields);
std::array<const std::string*, kAreaTextFieldCount> area_text_fields(const AreaTextLocale& locale);

// The project file's key of a field ("albumTitlePhonetic", "extraMessage", "description").
std::string_view master_text_field_key(MasterTextField field);
std::string_view track_text_field_key(TrackTextField field);
std::string_view area_text_field_key(AreaTextField field);

}  // namespace velnomar::project

// EditError: the failure of every operation that changes a field of an on-disc
// structure (text encoding, catalogue fields, text setters, the area-text
// layout) and of the value checks applied before the disc is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace sacd {

namespace edit {
struct FieldTooLong {
  std::string field;
  std::uint64_t actual_bytes = 0;
  std::uint64_t limit_bytes = 0;
  bool operator==(const FieldTooLong&) const = default;
};
struct TrackTextItemsCapExceeded {
  std::uint8_t track = 0;  // 1-based
  std::uint64_t n_items = 0;
  bool operator==(const TrackTextItemsCapExceeded&) const = default;
};
struct AliasedPositionsRequireRepairFirst {
  std::vector<std::uint16_t> aliased_offsets;  // ascending, each once
  bool operator==(const AliasedPositionsRequireRepairFirst&) const = default;
};
struct CharacterNotInCharset {
  std::string field;
  char32_t character = 0;
  std::uint8_t charset_code = 0;
  std::optional<std::uint8_t> locale;
  bool operator==(const CharacterNotInCharset&) const = default;
};
struct InvalidIsrc {
  std::string value;
  bool operator==(const InvalidIsrc&) const = default;
};
struct InvalidAlbumSet {
  std::uint16_t size = 0;
  std::uint16_t sequence = 0;
  bool operator==(const InvalidAlbumSet&) const = default;
};
struct InvalidDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  bool operator==(const InvalidDate&) const = default;
};
struct InvalidGenre4 {
  std::string reason;  // one of the three kGenre4* texts below
  bool operator==(const InvalidGenre4&) const = default;
};
struct LocaleOutOfRange {
  std::uint8_t locale = 0;  // 0-based channel index
  std::uint8_t n_text_channels = 0;
  bool operator==(const LocaleOutOfRange&) const = default;
};
struct TrackOutOfRange {
  std::uint8_t track = 0;  // 1-based
  std::uint8_t n_tracks = 0;
  bool operator==(const TrackOutOfRange&) const = default;
};
struct Sacd {
  std::string text;
  bool operator==(const Sacd&) const = default;
};
}  // namespace edit

inline constexpr const char* kGenre4ReservedByte = "GenreCode reserved byte must be 0";
inline constexpr const char* kGenre4TableZeroIndex = "GenreCode with Genre_Table == 0 must have Genre_Index == 0";
inline constexpr const char* kGenre4PackedFirst = "used Genre_Codes must be packed first; zeros must follow";

class EditError
    : public common::VariantError<edit::FieldTooLong, edit::TrackTextItemsCapExceeded,
                                  edit::AliasedPositionsRequireRepairFirst, edit::CharacterNotInCharset,
                                  edit::InvalidIsrc, edit::InvalidAlbumSet, edit::InvalidDate, edit::InvalidGenre4,
                                  edit::LocaleOutOfRange, edit::TrackOutOfRange, edit::Sacd> {
 public:
  using VariantError::VariantError;

  // The English display text.
  std::string text() const;
  // `Name { field: value, ... }`, or `Sacd("text")` for the one-text variant.
  std::string debug() const;
};

// The first n texts, followed by empty texts when fewer are given.
std::vector<std::string> strings_padded_to_count(const std::vector<std::string>& texts, std::uint8_t n);

}  // namespace sacd

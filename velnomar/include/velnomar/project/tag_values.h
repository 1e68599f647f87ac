// Turning tag texts into project values (genre codes, spec version, date), and
// counting the project fields that a tag import filled.
//
// None of the parsers reports an error: a text that does not parse gives no
// value and the import falls back to another source or leaves the field alone.
// Where they trim, they remove Unicode White_Space at both ends.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "velnomar/project/model.h"

namespace velnomar::project {

// The names of the General Genre Table (table 1), index 1 first.
extern const std::array<std::string_view, 29> GENERAL_GENRE_NAMES;

// A decimal byte: an optional "+", then one or more ASCII digits, at most 255.
// Nothing is trimmed.
std::optional<std::uint8_t> parse_decimal_byte(std::string_view text);

// "table/index": table 1 with an index 1-29, or table 2 with any index but 0.
// Each number is an optional "+" and decimal digits, blanks around it allowed.
std::optional<Genre> parse_genre_pair(std::string_view text);

// ";"-separated pairs: the first four that parse, in order (duplicates kept).
std::vector<Genre> parse_genre_list(std::string_view text);

// The index of the General Genre Table name equal to the trimmed text, ignoring
// the case of ASCII letters only.
std::optional<std::uint16_t> general_genre_by_name(const std::optional<std::string>& text);

struct SpecVersionPair {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  bool operator==(const SpecVersionPair&) const = default;
};

// "major.minor", each a decimal byte: "1.30" gives (1, 30).
std::optional<SpecVersionPair> parse_spec_version_text(const std::optional<std::string>& text);

// "YYYY-MM-DD" with a year of 1 or more; "YYYY-00-00" and "YYYY-MM-00" stand
// for a year alone and a year and month; the day must exist in the month.
std::optional<DateYmd> parse_disc_date_text(std::string_view text);

// The identity of one fillable project field. Kinds, in order: 0 master text
// (locale, item), 1 track text (area, locale, track, item), 2 ISRC (area,
// track), 3 track genre (area, track), 4 track web link (area, track), 5 area
// text (area, locale, item), 6 track offset (area), 7 date, 8 album genres,
// 9 disc genres, 10 album catalogue, 11 disc web link, 12 set, 13 spec version.
struct FieldKey {
  std::uint8_t kind = 0;
  std::array<std::uint32_t, 4> positions{};  // unused positions are 0
  auto operator<=>(const FieldKey&) const = default;
};

// Every field key the project has, with whether the field is filled.
using FilledFieldSnapshot = std::map<FieldKey, bool>;

FilledFieldSnapshot snapshot_filled_fields(const Project& project);

// The keys filled in `after` that were missing or not filled in `before`.
std::uint64_t count_filled_fields(const FilledFieldSnapshot& before, const FilledFieldSnapshot& after);

// The texts of a record in their declared order, for code that walks them by
// position (the 16 of a master or track text locale, the 4 of an area text).
std::array<std::string*, 16> master_text_items(MasterTextLocale& locale);
std::array<std::string*, 16> track_text_items(TrackTextFields& fields);
std::array<std::string*, 4> area_text_items(AreaTextLocale& locale);
std::array<const std::string*, 16> master_text_items(const MasterTextLocale& locale);
std::array<const std::string*, 16> track_text_items(const TrackTextFields& fields);
std::array<const std::string*, 4> area_text_items(const AreaTextLocale& locale);

}  // namespace velnomar::project

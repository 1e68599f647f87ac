/*
 * Turns tag text into typed values and measures how many project fields hold content. The parsers
 * trim outer white space, then return an empty optional, or leave an entry out, when text does not
 * fit, so callers never get a half-read value. The item functions expose a text record as an array
 * of pointers in fixed order, and the snapshot uses a pointer's index in that array as part of a
 * field's key. Comparing two snapshots, taken before and after a change, gives the number of
 * fields that became filled.
 */
#include "velnomar/project/tag_values.h"

#include "sacd/structures/master_toc.h"
#include "sacd/text/text_helpers.h"

namespace velnomar::project {
namespace {

// An optional "+", then one or more ASCII digits, and a value of at most `max`.
std::optional<std::uint32_t> decimal_up_to(std::string_view text, std::uint32_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Catches both empty input and a lone "+".
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value at or below max before the next multiplication, so
    // long input cannot wrap around. With max 255, "256" goes 2, 25, 256 and stops there. Leading
    // zeros are harmless: "007" gives 7.
    if (value > max) return std::nullopt;
  }
  return value;
}

bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// True for empty text as well, so the caller has to check the length itself.
bool digits_only(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Does no checking: the caller must pass digits only, and few enough to fit 32 bits. The date
// parser passes four at most.
std::uint32_t read_digits(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  return value;
}

std::uint8_t days_in_month(std::uint32_t year, std::uint32_t month) {
  switch (month) {
    case 4: case 6: case 9: case 11: return 30;
    // Gregorian leap years: 2000 gives 29 days, 1900 gives 28.
    case 2: return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    default: return 31;
  }
}

// Explicit narrowing, because a size_t variable inside the braces of a uint32_t array would not
// compile.
std::uint32_t pos(std::size_t i) { return static_cast<std::uint32_t>(i); }

}  // namespace

std::optional<std::uint8_t> parse_decimal_byte(std::string_view text) {
  auto v = decimal_up_to(text, 255);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

const std::array<std::string_view, 29> GENERAL_GENRE_NAMES = {
    "Not defined", "Adult Contemporary", "Alternative Rock", "Children's Music", "Classical",
    "Contemporary Christian", "Country", "Dance", "Easy Listening", "Erotic",
    "Folk", "Gospel", "Hip Hop", "Jazz", "Latin",
    "Musical", "New Age", "Opera", "Operetta", "Pop Music",
    "RAP", "Reggae", "Rock Music", "Rhythm & Blues", "Sound Effects",
    "Sound Track", "Spoken Word", "World Music", "Blues",
};

// Reads "table/index", with white space allowed around either number. A second slash ends up in
// the index text and fails there as a non-digit.
std::optional<Genre> parse_genre_pair(std::string_view text) {
  std::string_view t = sacd::trim_white_space(text);
  std::size_t slash = t.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto table = parse_decimal_byte(sacd::trim_white_space(t.substr(0, slash)));
  auto index = decimal_up_to(sacd::trim_white_space(t.substr(slash + 1)), 65535);
  if (!table || !index) return std::nullopt;
  const auto idx = static_cast<std::uint16_t>(*index);
  // Table 1 accepts just the indexes that have a name, while table 2 accepts any index except 0.
  // Other table numbers are refused.
  const bool valid = (*table == 1 && sacd::genre_table_name(idx).has_value()) || (*table == 2 && idx != 0);
  if (!valid) return std::nullopt;
  return Genre{*table, idx};
}

// Splits on semicolons and keeps the first four valid pairs in order. Bad or empty entries are
// skipped without using up a place, and duplicates are kept.
std::vector<Genre> parse_genre_list(std::string_view text) {
  std::vector<Genre> out;
  std::size_t start = 0;
  while (out.size() < 4) {
    std::size_t semi = text.find(';', start);
    if (auto g = parse_genre_pair(text.substr(start, semi == std::string_view::npos ? semi : semi - start)))
      out.push_back(*g);
    if (semi == std::string_view::npos) break;
    // After a trailing semicolon start equals the text size, which substr still accepts; the empty
    // piece is skipped and the loop ends.
    start = semi + 1;
  }
  return out;
}

std::optional<std::uint16_t> general_genre_by_name(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = sacd::trim_white_space(*text);
  // The result is the array position plus one, so "Not defined" gives 1 and "Blues" gives 29.
  // Reordering the names would change the numbers returned.
  for (std::size_t i = 0; i < GENERAL_GENRE_NAMES.size(); ++i)
    if (ascii_case_equal(t, GENERAL_GENRE_NAMES[i])) return static_cast<std::uint16_t>(i + 1);
  return std::nullopt;
}

// The two halves are separate whole numbers, not a decimal fraction: "1.20" gives minor 20, but
// "1.2" gives minor 2. A second point fails in the minor half.
std::optional<SpecVersionPair> parse_spec_version_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = sacd::trim_white_space(*text);
  std::size_t point = t.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  auto major = parse_decimal_byte(t.substr(0, point));
  auto minor = parse_decimal_byte(t.substr(point + 1));
  if (!major || !minor) return std::nullopt;
  return SpecVersionPair{*major, *minor};
}

std::optional<DateYmd> parse_disc_date_text(std::string_view text) {
  std::string_view t = sacd::trim_white_space(text);
  std::size_t first = t.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = t.find('-', first + 1);
  // Exactly two hyphens are required.
  if (second == std::string_view::npos || t.find('-', second + 1) != std::string_view::npos) return std::nullopt;
  std::string_view y = t.substr(0, first), m = t.substr(first + 1, second - first - 1), d = t.substr(second + 1);
  // Fixed widths of 4, 2 and 2 digits also rule out signs and inner spaces, and they make the
  // unchecked digit reading below fit.
  if (y.size() != 4 || m.size() != 2 || d.size() != 2 || !digits_only(y) || !digits_only(m) || !digits_only(d))
    return std::nullopt;
  const std::uint32_t year = read_digits(y), month = read_digits(m), day = read_digits(d);
  if (year == 0 || month > 12 || day > 31) return std::nullopt;
  // Zero stands for an absent part, and a day needs a month: "2004-05-00" and "2004-00-00" pass,
  // "2004-00-05" does not.
  if (month == 0 && day != 0) return std::nullopt;
  if (month != 0 && day != 0 && day > days_in_month(year, month)) return std::nullopt;
  return DateYmd{static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

// One list of members per record serves both the const and the mutable walk.
template <typename L>
auto master_items(L& l) {
  // The order here is the item index used in snapshot keys. Array deduction needs every member to
  // have the same type, and the wrappers' return types fix the count at 16.
  return std::array{&l.album_title, &l.album_artist, &l.album_publisher, &l.album_copyright,
                    &l.disc_title, &l.disc_artist, &l.disc_publisher, &l.disc_copyright,
                    &l.album_title_phonetic, &l.album_artist_phonetic, &l.album_publisher_phonetic,
                    &l.album_copyright_phonetic, &l.disc_title_phonetic, &l.disc_artist_phonetic,
                    &l.disc_publisher_phonetic, &l.disc_copyright_phonetic};
}

template <typename F>
auto track_items(F& f) {
  return std::array{&f.title, &f.performer, &f.songwriter, &f.composer, &f.arranger, &f.message,
                    &f.extra_message, &f.copyright, &f.title_phonetic, &f.performer_phonetic,
                    &f.songwriter_phonetic, &f.composer_phonetic, &f.arranger_phonetic, &f.message_phonetic,
                    &f.extra_message_phonetic, &f.copyright_phonetic};
}

template <typename L>
auto area_items(L& l) {
  return std::array{&l.description, &l.copyright, &l.description_phonetic, &l.copyright_phonetic};
}

// The pointers refer into the caller's record, so they are usable only while that record lives.
std::array<std::string*, 16> master_text_items(MasterTextLocale& l) { return master_items(l); }
std::array<std::string*, 16> track_text_items(TrackTextFields& f) { return track_items(f); }
std::array<std::string*, 4> area_text_items(AreaTextLocale& l) { return area_items(l); }
std::array<const std::string*, 16> master_text_items(const MasterTextLocale& l) { return master_items(l); }
std::array<const std::string*, 16> track_text_items(const TrackTextFields& f) { return track_items(f); }
std::array<const std::string*, 4> area_text_items(const AreaTextLocale& l) { return area_items(l); }

// Records filled or not for each field, keyed by a kind number and up to four positions. Unused
// positions are zero, so the kind number is what keeps, say, the ISRC and the genre of one track
// apart.
FilledFieldSnapshot snapshot_filled_fields(const Project& project) {
  FilledFieldSnapshot snap;
  auto put = [&](std::uint8_t kind, std::array<std::uint32_t, 4> positions, bool filled) {
    snap.emplace(FieldKey{kind, positions}, filled);
  };
  for (std::size_t l = 0; l < project.master_text.size(); ++l) {
    auto items = master_text_items(project.master_text[l]);
    for (std::size_t i = 0; i < items.size(); ++i) put(0, {pos(l), pos(i)}, !items[i]->empty());
  }
  for (std::size_t a = 0; a < project.areas.size(); ++a) {
    const Area& area = project.areas[a];
    for (std::size_t l = 0; l < area.track_text.size(); ++l) {
      for (std::size_t t = 0; t < area.track_text[l].tracks.size(); ++t) {
        auto items = track_text_items(area.track_text[l].tracks[t]);
        for (std::size_t i = 0; i < items.size(); ++i) put(1, {pos(a), pos(l), pos(t), pos(i)}, !items[i]->empty());
      }
    }
    for (std::size_t t = 0; t < area.isrc_genre.size(); ++t) {
      put(2, {pos(a), pos(t)}, !area.isrc_genre[t].isrc.empty());
      put(3, {pos(a), pos(t)}, area.isrc_genre[t].genre.has_value());
    }
    for (std::size_t t = 0; t < area.tracks.size(); ++t)
      put(4, {pos(a), pos(t)}, area.tracks[t].web_link && !area.tracks[t].web_link->empty());
    for (std::size_t l = 0; l < area.area_text.size(); ++l) {
      auto items = area_text_items(area.area_text[l]);
      for (std::size_t i = 0; i < items.size(); ++i) put(5, {pos(a), pos(l), pos(i)}, !items[i]->empty());
    }
    // For this and some later fields, filled means differing from a default: an offset other than
    // 0, or a set other than 1 of 1.
    put(6, {pos(a)}, area.track_offset != 0);
  }
  put(7, {}, project.date.has_value());
  put(8, {}, !project.album_genres.empty());
  put(9, {}, !project.disc_genres.empty());
  put(10, {}, project.album_catalog && !project.album_catalog->empty());
  put(11, {}, project.disc_web_link && !project.disc_web_link->empty());
  put(12, {}, !(project.set.size == 1 && project.set.sequence == 1));
  const SpecVersion v = project.spec_version;
  // Counts as filled from version 1.21 upward; 1.20 does not, 2.0 does.
  put(13, {}, v.major > 1 || (v.major == 1 && v.minor >= 21));
  return snap;
}

// Counts fields filled in after that were empty or had no key in before. Text changed from one
// non-empty value to another adds nothing, and a cleared field subtracts nothing.
std::uint64_t count_filled_fields(const FilledFieldSnapshot& before, const FilledFieldSnapshot& after) {
  std::uint64_t count = 0;
  for (const auto& [key, filled] : after) {
    if (!filled) continue;
    auto it = before.find(key);
    if (it == before.end() || !it->second) ++count;
  }
  return count;
}

}  // namespace velnomar::project

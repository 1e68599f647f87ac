/*
 * Checks both renderings of an edit error, the sentence from text() and the field-by-field form
 * from debug(), against complete literal strings, so that a change of wording in either one fails
 * here. The other tests cover the helper that fits a list of strings to a count, and the mapping
 * between charset codes, names and CharacterSet values. The tests share no state and can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <array>

#include "sacd/text/charset.h"
#include "sacd/text/edit_types.h"

namespace sacd {
namespace {

struct TextCase {
  EditError error;
  std::string text;
  std::string debug;
};

// Rows are paired where the wording depends on the value: one aliased offset gives "offset", two
// give "offsets" joined with ", "; without a locale the "(language 2)" tail is left out and
// debug() prints None. The 40-letter ISRC is cut to 30 characters and "..." in text() but stays
// whole in debug(). A quote inside an ISRC is escaped in both forms, while the Sacd message is
// escaped only in debug().
TEST(EditError, TextsAndDebugForms) {
  using namespace edit;
  const TextCase cases[] = {
      {FieldTooLong{"AlbumCatalogNumber", 17, 16},
       "field AlbumCatalogNumber is 17 bytes after encoding - exceeds the 16-byte on-disc slot",
       "FieldTooLong { field: \"AlbumCatalogNumber\", actual_bytes: 17, limit_bytes: 16 }"},
      {AliasedPositionsRequireRepairFirst{{100}},
       "cannot set field - MasterText has 1 distinct heap byte offset with multiple position-table slots aliased to "
       "them: 100 (cannot safely edit without corrupting the shared string); run a RepairAliasedPositions edit first "
       "to de-alias, then retry the SetField",
       "AliasedPositionsRequireRepairFirst { aliased_offsets: [100] }"},
      {AliasedPositionsRequireRepairFirst{{100, 200}},
       "cannot set field - MasterText has 2 distinct heap byte offsets with multiple position-table slots aliased to "
       "them: 100, 200 (cannot safely edit without corrupting the shared string); run a RepairAliasedPositions edit "
       "first to de-alias, then retry the SetField",
       "AliasedPositionsRequireRepairFirst { aliased_offsets: [100, 200] }"},
      {CharacterNotInCharset{"title", U'\u00e9', 1, std::nullopt},
       "character \xC3\xA9 cannot be encoded in charset code 1 (field title)",
       "CharacterNotInCharset { field: \"title\", character: '\xC3\xA9', charset_code: 1, locale: None }"},
      {CharacterNotInCharset{"title", U'\u00e9', 1, 2},
       "character \xC3\xA9 cannot be encoded in charset code 1 (field title) (language 2)",
       "CharacterNotInCharset { field: \"title\", character: '\xC3\xA9', charset_code: 1, locale: Some(2) }"},
      {InvalidIsrc{std::string(40, 'X')},
       "\"" + std::string(30, 'X') + "...\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
       "InvalidIsrc { value: \"" + std::string(40, 'X') + "\" }"},
      {InvalidIsrc{"a\"b"}, "\"a\\\"b\" is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
       "InvalidIsrc { value: \"a\\\"b\" }"},
      {InvalidAlbumSet{2, 3}, "invalid Album_Set: size = 2, sequence = 3 (require 1 <= sequence <= size)",
       "InvalidAlbumSet { size: 2, sequence: 3 }"},
      {InvalidDate{2024, 2, 30}, "invalid Disc_Date: year = 2024, month = 2, day = 30",
       "InvalidDate { year: 2024, month: 2, day: 30 }"},
      {InvalidGenre4{kGenre4PackedFirst}, "invalid Genre4: used Genre_Codes must be packed first; zeros must follow",
       "InvalidGenre4 { reason: \"used Genre_Codes must be packed first; zeros must follow\" }"},
      {LocaleOutOfRange{3, 2}, "locale 3 out of range - disc has 2 text channel(s)",
       "LocaleOutOfRange { locale: 3, n_text_channels: 2 }"},
      {TrackOutOfRange{7, 5}, "track 7 out of range - area has 5 track(s)", "TrackOutOfRange { track: 7, n_tracks: 5 }"},
      {TrackTextItemsCapExceeded{4, 10},
       "cannot add another text field to track 4 - it already has 10 text item(s), and the spec maximum is 10 items "
       "per track per text channel (editing or clearing existing fields is still allowed)",
       "TrackTextItemsCapExceeded { track: 4, n_items: 10 }"},
      {Sacd{"heap \"full\""}, "heap \"full\"", "Sacd(\"heap \\\"full\\\"\")"},
  };
  // A failed EXPECT lets the loop go on, so one run reports every row that differs.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// The result has exactly the count asked for: three strings with a count of 5 gain two empty ones
// at the end, and a count of 2 drops "c".
TEST(EditError, StringsPaddedToCount) {
  const std::vector<std::string> three = {"a", "b", "c"};
  EXPECT_EQ(strings_padded_to_count(three, 5), (std::vector<std::string>{"a", "b", "c", "", ""}));
  EXPECT_EQ(strings_padded_to_count(three, 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(strings_padded_to_count(three, 0).empty());
}

TEST(CharacterSet, CodesAndNames) {
  // The named codes must survive two round trips: from code to value and back, and through
  // variant_name() and charset_from_name().
  for (std::uint8_t code = 1; code <= 7; ++code) {
    auto cs = CharacterSet::from_code(code);
    EXPECT_NE(cs.kind, CharsetKind::Reserved);
    EXPECT_EQ(cs.code(), code);
    EXPECT_EQ(charset_from_name(cs.variant_name()), cs);
  }
  // Codes on both sides of the named range, and the largest byte, become Reserved but keep their
  // number, so code() gives an unknown value back unchanged.
  for (std::uint8_t code : std::array<std::uint8_t, 4>{0, 8, 9, 255}) {
    auto cs = CharacterSet::from_code(code);
    EXPECT_EQ(cs.kind, CharsetKind::Reserved);
    EXPECT_EQ(cs.code(), code);
  }
  // Equality takes in the stored code as well as the kind.
  EXPECT_NE(CharacterSet::reserved(9), CharacterSet::reserved(10));
  // The name alone would not tell which reserved code is meant, so the lookup gives nothing.
  EXPECT_FALSE(charset_from_name("Reserved"));
  EXPECT_FALSE(charset_from_name("iso646"));
  EXPECT_TRUE(CharacterSet::named(CharsetKind::Big5).is_two_byte());
  EXPECT_FALSE(CharacterSet::named(CharsetKind::Iso8859_1Esc).is_two_byte());
}

}  // namespace
}  // namespace sacd

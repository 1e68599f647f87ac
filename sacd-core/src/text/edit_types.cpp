/*
 * Puts an EditError into words in two ways, and fits a list of strings to a fixed count. text()
 * writes a message for the user, while debug() writes the alternative's name with its field
 * values. Both visit the same variant with one lambda per alternative and have no catch-all, so a
 * new alternative needs a handler in each. Nothing is kept between calls.
 */
#include "sacd/text/edit_types.h"

#include <fmt/format.h>

#include "sacd/base/debug_fmt.h"
#include "sacd/base/utf8.h"

namespace sacd {
namespace {

// First `limit` characters of a text, followed by "..." when it was longer.
std::string cut_chars(const std::string& s, std::size_t limit) {
  // utf8_next moves pos over a whole character, so the cut cannot land inside a multi-byte
  // sequence. With a limit of 30, a text of 31 characters keeps 30 and gains the dots.
  std::size_t pos = 0, count = 0;
  while (pos < s.size() && count < limit) {
    utf8_next(s, pos);
    ++count;
  }
  // Tests the position and not the count: a text of exactly `limit` characters has also reached
  // its end and comes back without dots.
  if (pos >= s.size()) return s;
  return s.substr(0, pos) + "...";
}

}  // namespace

std::string EditError::text() const {
  using namespace edit;
  return visit(common::overloaded{
      [](const FieldTooLong& e) {
        return fmt::format("field {} is {} bytes after encoding - exceeds the {}-byte on-disc slot", e.field,
                           e.actual_bytes, e.limit_bytes);
      },
      [](const TrackTextItemsCapExceeded& e) {
        return fmt::format(
            "cannot add another text field to track {} - it already has {} text item(s), and the spec maximum "
            "is 10 items per track per text channel (editing or clearing existing fields is still allowed)",
            e.track, e.n_items);
      },
      [](const AliasedPositionsRequireRepairFirst& e) {
        const auto n = e.aliased_offsets.size();
        return fmt::format(
            "cannot set field - MasterText has {} distinct heap byte offset{} with multiple position-table slots "
            "aliased to them: {} (cannot safely edit without corrupting the shared string); run a "
            "RepairAliasedPositions edit first to de-alias, then retry the SetField",
            n, n == 1 ? "" : "s", fmt::join(e.aliased_offsets, ", "));
      },
      [](const CharacterNotInCharset& e) {
        // For Shift_JIS, encode_two_byte reports the character after its substitution, so a
        // refused U+301C is shown as U+FF5E. U+FFFD can also stand for a text in which no single
        // character fails on its own.
        std::string s = fmt::format("character {} cannot be encoded in charset code {} (field {})",
                                    to_utf8(e.character), e.charset_code, e.field);
        // not_in_charset leaves the locale empty, so the language part appears only when other
        // code has filled it in.
        if (e.locale) s += fmt::format(" (language {})", *e.locale);
        return s;
      },
      [](const InvalidIsrc& e) {
        // Cut first, quote second: the limit of 30 then counts characters of the value itself and
        // nothing that quoting adds.
        return fmt::format("{} is not a valid 12-character ISRC (ISO 3901 format CCXXXYYNNNNN)",
                           debug_quote(cut_chars(e.value, 30)));
      },
      [](const InvalidAlbumSet& e) {
        return fmt::format("invalid Album_Set: size = {}, sequence = {} (require 1 <= sequence <= size)", e.size,
                           e.sequence);
      },
      [](const InvalidDate& e) {
        return fmt::format("invalid Disc_Date: year = {}, month = {}, day = {}", e.year, e.month, e.day);
      },
      [](const InvalidGenre4& e) { return fmt::format("invalid Genre4: {}", e.reason); },
      [](const LocaleOutOfRange& e) {
        return fmt::format("locale {} out of range - disc has {} text channel(s)", e.locale, e.n_text_channels);
      },
      [](const TrackOutOfRange& e) {
        return fmt::format("track {} out of range - area has {} track(s)", e.track, e.n_tracks);
      },
      [](const Sacd& e) { return e.text; },
  });
}

// Field names are string literals here, so renaming a member does not change the output. Values go
// in uncut: an ISRC that text() shortens to 30 characters is passed on whole.
std::string EditError::debug() const {
  using namespace edit;
  return visit(common::overloaded{
      [](const FieldTooLong& e) {
        return DebugStruct("FieldTooLong")
            .str("field", e.field)
            .num("actual_bytes", e.actual_bytes)
            .num("limit_bytes", e.limit_bytes)
            .finish();
      },
      [](const TrackTextItemsCapExceeded& e) {
        return DebugStruct("TrackTextItemsCapExceeded").num("track", e.track).num("n_items", e.n_items).finish();
      },
      [](const AliasedPositionsRequireRepairFirst& e) {
        return DebugStruct("AliasedPositionsRequireRepairFirst")
            .raw("aliased_offsets", debug_num_list(e.aliased_offsets))
            .finish();
      },
      [](const CharacterNotInCharset& e) {
        // debug_option is given an optional string, so a locale number is turned into text first
        // and an absent one stays nullopt.
        return DebugStruct("CharacterNotInCharset")
            .str("field", e.field)
            .chr("character", e.character)
            .num("charset_code", e.charset_code)
            .raw("locale", debug_option(e.locale ? std::optional<std::string>(std::to_string(*e.locale))
                                                 : std::nullopt))
            .finish();
      },
      [](const InvalidIsrc& e) { return DebugStruct("InvalidIsrc").str("value", e.value).finish(); },
      [](const InvalidAlbumSet& e) {
        return DebugStruct("InvalidAlbumSet").num("size", e.size).num("sequence", e.sequence).finish();
      },
      [](const InvalidDate& e) {
        return DebugStruct("InvalidDate").num("year", e.year).num("month", e.month).num("day", e.day).finish();
      },
      [](const InvalidGenre4& e) { return DebugStruct("InvalidGenre4").str("reason", e.reason).finish(); },
      [](const LocaleOutOfRange& e) {
        return DebugStruct("LocaleOutOfRange")
            .num("locale", e.locale)
            .num("n_text_channels", e.n_text_channels)
            .finish();
      },
      [](const TrackOutOfRange& e) {
        return DebugStruct("TrackOutOfRange").num("track", e.track).num("n_tracks", e.n_tracks).finish();
      },
      [](const Sacd& e) { return debug_tuple_str("Sacd", e.text); },
  });
}

// Returns exactly n strings: three texts with n = 5 gain two empty ones, with n = 2 the third is
// dropped, and n = 0 gives an empty list.
std::vector<std::string> strings_padded_to_count(const std::vector<std::string>& texts, std::uint8_t n) {
  // The minimum is taken as size_t because a count of 300 narrowed to eight bits would become 44.
  // It also keeps the end iterator inside `texts` when there are fewer than n.
  std::vector<std::string> out(texts.begin(),
                               texts.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(texts.size(), n)));
  // At most n strings were copied, so this can only add empty ones.
  out.resize(n);
  return out;
}

}  // namespace sacd

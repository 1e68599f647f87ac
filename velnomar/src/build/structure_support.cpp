/*
 * Turns the failures met while disc structures are built into BuildError values, and holds the
 * small helpers the structure steps share. An encoder's EditError reaches
 * core_error_to_build_error directly or through labelled; the caller's label says which block or
 * field was in hand. The functions keep no state, so they can be called in any order.
 */
#include "structure_support.h"

#include <fmt/format.h>

#include "build_work.h"

#include <array>
#include <string_view>

#include "sacd/structures/area_toc.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/track_text.h"

namespace velnomar::build {

namespace be = build_error;

namespace {

// TextField names its field with a fixed text; the core's errors carry the
// name as an owned text. Every field name the structure steps hand the core's
// encoders is one of these.
const char* fixed_field_name(const std::string& name, const char* fallback) {
  // The match is by content, but the pointer returned is to the literal here, so it stays valid
  // after the error and its own string are gone.
  static constexpr std::array<const char*, 10> kOther = {
      "AlbumCatalogNumber", "DiscCatalogNumber", "DiscWebLink", "Track_WebLink", "MasterText.heap",
      "TrackText.block",    "Area_Text",         "ISRC",        "Genre",         "Disc_WebLink"};
  for (const char* f : kOther)
    if (name == f) return f;
  for (std::string_view f : sacd::AREA_TEXT_FIELD_NAMES)
    if (name == f) return f.data();
  // Only the pointer is returned, without a length, so the names in these tables must end in a
  // null character.
  for (std::size_t i = 0; i < sacd::MASTER_FIELD_COUNT; ++i) {
    const std::string_view f = sacd::master_field_name(sacd::MasterField(i));
    if (name == f) return f.data();
  }
  for (std::size_t i = 0; i < sacd::TRACK_FIELD_COUNT; ++i) {
    const std::string_view f = sacd::track_field_name(sacd::TrackField(i));
    if (name == f) return f.data();
  }
  return fallback;
}

}  // namespace

BuildError core_error_to_build_error(const char* label, const sacd::EditError& error) {
  if (const auto* e = error.get_if<sacd::edit::FieldTooLong>()) {
    return be::TextField{text_field::FieldTooLong{e->actual_bytes, e->limit_bytes}, fixed_field_name(e->field, label)};
  }
  if (const auto* e = error.get_if<sacd::edit::CharacterNotInCharset>()) {
    return be::TextField{text_field::CharacterNotEncodable{e->character, e->charset_code},
                         fixed_field_name(e->field, label)};
  }
  // This case comes before the general one so that it shows its display text, not its diagnostic
  // form.
  if (error.is<sacd::edit::TrackTextItemsCapExceeded>()) return be::BlockBuild{error.text(), label};
  return be::BlockBuild{error.debug(), label};
}

BuildError channel_order_error(const project::ChannelOrderError& error) {
  if (const auto* e = error.get_if<project::channel_order::TooManyChannels>()) return be::TextChannelLimit{e->count};
  return be::BlockBuild{error.text(), "Text_Channels"};
}

BuildResult<void> check_prepared_areas(const BuildWork& work) {
  // Tested before the counts, since no areas on either side (0 and 0) would pass as equal.
  if (work.encoded.empty()) return std::unexpected(be::NoAudioArea{});
  if (work.encoded.size() != work.project.areas.size()) {
    return std::unexpected(be::BlockBuild{
        fmt::format("{} project areas but {} encoded audio builds", work.project.areas.size(), work.encoded.size()),
        "build_disc"});
  }
  return {};
}

sacd::Bytes empty_block(std::string_view signature, std::size_t bytes) {
  sacd::Bytes b(bytes, 0);
  // The copy checks no bound: the signature must not be longer than the block.
  std::copy(signature.begin(), signature.end(), b.begin());
  return b;
}

BuildResult<void> labelled(std::expected<void, sacd::EditError> r, const char* label) {
  if (!r) return std::unexpected(core_error_to_build_error(label, r.error()));
  return {};
}

BuildResult<std::uint64_t> checked_sum(std::uint64_t a, std::uint64_t b, const char* what) {
  std::uint64_t r = 0;
  // The maximum 64-bit value plus 1 would wrap to 0; it is refused instead.
  if (__builtin_add_overflow(a, b, &r)) return std::unexpected(be::FormatLimitExceeded{what});
  return r;
}

}  // namespace velnomar::build

// Track_Text: the track text block of an audio area (signature "SACDTTxt", 1 to
// 32 whole sectors inside the Area TOC). A channel-major table of 16-bit
// positions (one per text channel and track) points at entries in a heap; each
// entry holds up to ten items (Text_Type, Padding1, text, terminator, zeros to a
// multiple of 4).
//
// `TrackText` keeps the heap bytes as found (emit writes the heap, not the parsed
// items), the non-zero bytes after it and the count of zero padding bytes, so a
// parsed block is written back unchanged except for stray bytes between the
// position table and the first entry, which come back as zeros.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/text/charset.h"
#include "sacd/text/edit_types.h"
#include "sacd/structures/image_read_error.h"

namespace sacd {

// The 16 track text fields: the eight plain ones, then their phonetic forms.
enum class TrackField : std::uint8_t {
  Title,
  Performer,
  Songwriter,
  Composer,
  Arranger,
  Message,
  ExtraMessage,
  Copyright,
  TitlePhonetic,
  PerformerPhonetic,
  SongwriterPhonetic,
  ComposerPhonetic,
  ArrangerPhonetic,
  MessagePhonetic,
  ExtraMessagePhonetic,
  CopyrightPhonetic,
};
inline constexpr std::size_t TRACK_FIELD_COUNT = 16;
// 0x01..0x08 for the plain fields, 0x81..0x88 for the phonetic ones.
std::uint8_t track_field_text_type(TrackField f);
// "TrackText.Title" ... "TrackText.CopyrightPhonetic".
std::string_view track_field_name(TrackField f);

struct TrackTextItem {
  std::uint8_t text_type = 0;
  std::uint8_t padding1 = 0x20;
  Bytes text;  // without terminator and padding
  bool operator==(const TrackTextItem&) const = default;
};

struct TrackTextEntry {
  std::size_t position = 0;  // absolute offset of the entry in the block
  std::array<std::uint8_t, 3> reserved{};
  std::vector<TrackTextItem> items;
  bool operator==(const TrackTextEntry&) const = default;
};

struct TrackText {
  static constexpr std::size_t MAX_BLOCK_BYTES = 32 * 2048;
  static constexpr std::size_t EMPTY_HEAP_START = 0x1000;
  static constexpr std::size_t MAX_ITEMS = 10;

  // entries[channel][track]: n_text_channels lists of n_tracks slots.
  std::vector<std::vector<std::optional<TrackTextEntry>>> entries;
  std::vector<CharacterSet> charsets;  // one per text channel
  Bytes heap;                          // block bytes [first_entry_offset, heap end)
  Bytes preserved_trailing;            // after the heap, up to the last non-zero byte
  std::size_t first_entry_offset = EMPTY_HEAP_START;
  std::size_t block_len = 0;
  std::size_t padding_count = 0;       // zero bytes after preserved_trailing
  std::uint8_t n_text_channels = 0;
  std::uint8_t n_tracks = 0;

  static std::expected<TrackText, ImageReadError> parse(ByteView block, std::uint8_t n_text_channels,
                                                        std::uint8_t n_tracks, std::span<const CharacterSet> charsets);
  std::expected<Bytes, ImageReadError> emit() const;

  bool operator==(const TrackText&) const = default;
};

// Sets one field of one track in one channel (both 0-based) and lays the whole
// heap out again, entries channel-major from first_entry_offset. An item of the
// same Text_Type is replaced; a new one goes after the items whose type is not
// greater. A failure before the encoding changes nothing; a later one leaves
// only charsets[channel] changed.
std::expected<void, EditError> set_track_field(TrackText& tt, std::uint8_t channel, std::uint8_t track,
                                               TrackField field, CharacterSet charset, std::string_view text);

// Lays the heap out from the entries as they stand: channel-major from
// first_entry_offset, each entry's position set, zeros to the block end.
// Refuses FieldTooLong "TrackText.block" {needed, space} when they do not fit
// before the block end; on failure nothing changes. Builders that set many
// items at once fill `entries` and lay the heap out once.
std::expected<void, EditError> pack_track_text_entries(TrackText& tt);

}  // namespace sacd

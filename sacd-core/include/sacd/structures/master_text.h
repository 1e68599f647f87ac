// Master_Text: the sector of one text channel in each copy of the Master TOC
// area (signature "SACDText"; LSN 511 + k, 521 + k, 531 + k for channel index k).
// It holds the album and disc texts behind 16 pointers, each the byte offset of
// its text from the start of the sector (0 = absent).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "sacd/base/bytes.h"
#include "sacd/text/charset.h"
#include "sacd/text/edit_types.h"
#include "sacd/structures/image_read_error.h"

namespace sacd {

// The 16 text pointer slots, in slot order; the names are the labels under
// which set_field reports a failure.
enum class MasterField : std::uint8_t {
  AlbumTitle,
  AlbumArtist,
  AlbumPublisher,
  AlbumCopyright,
  AlbumTitlePhonetic,
  AlbumArtistPhonetic,
  AlbumPublisherPhonetic,
  AlbumCopyrightPhonetic,
  DiscTitle,
  DiscArtist,
  DiscPublisher,
  DiscCopyright,
  DiscTitlePhonetic,
  DiscArtistPhonetic,
  DiscPublisherPhonetic,
  DiscCopyrightPhonetic,
};
inline constexpr std::size_t MASTER_FIELD_COUNT = 16;
std::string_view master_field_name(MasterField f);

struct MasterText {
  static constexpr std::size_t DATA_BYTES = 2000;  // sector bytes 48..2047
  static constexpr std::size_t HEAP_START = 64;    // first sector byte of the text area
  static constexpr std::size_t HEAP_BYTES = 1984;

  std::array<std::uint8_t, 8> reserved{};       // sector bytes 8..15
  std::array<std::uint16_t, 16> positions{};    // sector bytes 16..47, slot order
  Bytes data;                                   // sector bytes 48..2047, must hold 2000
  // The sector as parsed, kept only for a channel the disc does not declare:
  // such a sector is written back exactly as found. Anything that changes
  // `positions`, `data` or `reserved` must clear it in the same step (set_field
  // does); emit refuses a copy that no longer matches the members.
  std::optional<Bytes> verbatim_magic_only;

  // `n_text_channels` is the disc's N_Text_Channels, `channel_index` the
  // sector's channel 0..7; an index at or above the count keeps a verbatim copy.
  static std::expected<MasterText, ImageReadError> parse(ByteView sector, std::uint8_t n_text_channels,
                                                         std::uint8_t channel_index);
  std::expected<Bytes, ImageReadError> emit() const;

  bool operator==(const MasterText&) const = default;
};

// Stores `text` (UTF-8) in `slot`, encoded in `charset`, and lays the text area
// out again: the non-empty texts in slot order from byte 64, each followed by
// its terminator. An empty text clears the slot. On failure nothing changes.
std::expected<void, EditError> set_field(MasterText& mt, MasterField slot, CharacterSet charset,
                                         std::string_view text);

}  // namespace sacd

// Area_TOC_0: the first sector of an audio area's Area TOC block (signature
// "TWOCHTOC" for the two-channel area, "MULCHTOC" for the multichannel area).
// `AreaToc` holds every byte of it, the signature as the multichannel flag, so
// `emit(parse(s)) == s` for every sector the parser accepts.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/text/edit_types.h"
#include "sacd/structures/field_table.h"
#include "sacd/structures/image_read_error.h"

namespace sacd {

// The members in sector order; where each stands is the field table in
// area_toc.cpp, reachable as `AreaToc::fields()`.
struct AreaToc {
  static constexpr std::string_view SIGNATURE_2CH = "TWOCHTOC";
  static constexpr std::string_view SIGNATURE_MC = "MULCHTOC";
  static constexpr std::size_t TEXT_CHANNELS_BYTES = 40;
  static constexpr std::size_t AREA_TEXT_BYTES = 1904;   // sector bytes 144..2047
  static constexpr std::size_t AREA_TEXT_OFFSET = 144;   // sector offset of area_text[0]
  static constexpr std::size_t AREA_TEXT_HEAP = 64;      // index of the first text in area_text

  bool multichannel = false;                        // the signature: "MULCHTOC" or "TWOCHTOC"
  std::uint8_t spec_version_major = 0;
  std::uint8_t spec_version_minor = 0;
  std::uint16_t area_toc_length = 0;                // sectors of the block
  std::array<std::uint8_t, 4> reserved_12{};
  std::uint32_t max_byte_rate = 0;
  std::uint8_t fs_code = 0;
  std::uint8_t area_flags = 0;                      // bits 0..3 Frame_Format
  std::array<std::uint8_t, 10> reserved_22{};
  std::uint8_t n_channels = 0;
  std::uint8_t area_config = 0;                     // Extra_Setting / Loudspeaker_Config
  std::uint8_t max_available_channels = 0;
  std::uint8_t area_mute_flags = 0;
  std::array<std::uint8_t, 12> reserved_36{};
  std::uint8_t area_copy_management = 0;            // bits 0..3 Track_Attribute
  std::array<std::uint8_t, 15> reserved_49{};
  std::array<std::uint8_t, 3> total_area_play_time{};  // Time_Code
  std::uint8_t reserved_67 = 0;
  std::uint8_t track_offset = 0;
  std::uint8_t track_count = 0;                     // N_Tracks
  std::uint8_t first_bonus_track_number = 0;
  std::uint8_t reserved_71 = 0;
  std::uint32_t track_area_start_address = 0;
  std::uint32_t track_area_end_address = 0;        // the last audio sector
  std::array<std::uint8_t, TEXT_CHANNELS_BYTES> text_channels{};
  std::array<std::uint8_t, 8> reserved_120{};
  // The list pointers: sectors from the first sector of the block, 0 for none.
  std::uint16_t track_text_ptr = 0;
  std::uint16_t index_list_ptr = 0;
  std::uint16_t access_list_ptr = 0;
  std::uint16_t track_weblink_list_ptr = 0;
  std::uint16_t track_list_3_ptr = 0;
  std::uint16_t set_of_playlists_ptr = 0;
  std::array<std::uint8_t, 4> reserved_140{};
  std::array<std::uint8_t, AREA_TEXT_BYTES> area_text{};

  // Exactly 2048 bytes beginning "TWOCHTOC" or "MULCHTOC"; refusals are Malformed.
  static std::expected<AreaToc, ImageReadError> parse(ByteView sector);
  // The 2048-byte sector.
  SectorBytes emit() const;
  // The field table: the signature and every member, in sector order.
  static std::span<const FieldDescriptor> fields();

  // N_Text_Channels, the first byte of `text_channels`.
  std::uint8_t n_text_channels() const { return text_channels[0]; }

  bool operator==(const AreaToc&) const = default;
};

// The four area texts of one text channel, in pointer-table order.
struct AreaTextFields {
  std::string description;
  std::string copyright;
  std::string description_phonetic;
  std::string copyright_phonetic;
};
inline constexpr std::array<std::string_view, 4> AREA_TEXT_FIELD_NAMES = {
    "Area_Description", "Area_Copyright", "Area_Description_Phonetic", "Area_Copyright_Phonetic"};

// Lays the area texts out in `area_text`: channel by channel (index 0..7), the
// four fields in table order, each non-empty text encoded in the channel's
// character set (from `text_channels`; code 1 at or above N_Text_Channels) with
// its terminator, packed from index 64 with its pointer written into the
// channel's row. The old pointer table and texts are replaced; on failure the
// AreaToc is unchanged.
std::expected<void, EditError> layout_area_text(AreaToc& toc, std::span<const AreaTextFields> channels);

// The present area texts of one channel, as (field name, text bytes without
// terminator), in table order. Never fails: out-of-range pointers are skipped.
std::vector<std::pair<std::string_view, Bytes>> area_text_fields(const AreaToc& toc, std::uint8_t channel);

}  // namespace sacd

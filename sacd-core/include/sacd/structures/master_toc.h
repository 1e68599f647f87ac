// Master_TOC_0: the disc's table of contents sector (signature "SACDMTOC"),
// stored three times at LSN 510, 520 and 530, each followed by the eight
// Master_Text sectors and the Manuf_Info sector of its copy.
//
// `MasterToc` holds every byte of the sector but the signature, reserved spans
// included, so `emit(parse(s)) == s` for any sector the parser accepts. The
// catalogue and Genre4 fields are held raw; the checks and encoders the disc
// build applies before it writes them are the free functions below.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/base/posix_file.h"
#include "sacd/text/edit_types.h"
#include "sacd/structures/field_table.h"
#include "sacd/structures/image_read_error.h"

namespace sacd {

// The first LSN of each of the three copies of the Master TOC area.
inline constexpr std::array<std::uint32_t, 3> MASTER_TOC_COPY_LSNS = {510, 520, 530};

// The 40-byte Text_Channels field (in the Master TOC and every Area TOC):
// N_Text_Channels at byte 0; text channel index c (0..7) has its Language_Code at
// 8 + 4c and its Character_Set_Code at 10 + 4c.
constexpr std::size_t text_channel_charset_offset(std::size_t channel) { return 10 + 4 * channel; }

// The members in sector order; where each stands is the field table in
// master_toc.cpp, reachable as `MasterToc::fields()`.
struct MasterToc {
  static constexpr std::string_view SIGNATURE = "SACDMTOC";
  static constexpr std::size_t TEXT_CHANNELS_BYTES = 40;
  static constexpr std::size_t DISC_WEBLINK_BYTES = 128;
  static constexpr std::size_t TAIL_BYTES = 1688;

  std::uint8_t spec_version_major = 0;
  std::uint8_t spec_version_minor = 0;
  std::array<std::uint8_t, 6> reserved_10{};
  std::uint16_t album_set_size = 0;
  std::uint16_t album_sequence_number = 0;
  std::array<std::uint8_t, 4> reserved_20{};
  std::array<std::uint8_t, 16> album_catalog_number{};
  std::array<std::uint8_t, 16> album_genre{};             // Genre4
  std::array<std::uint8_t, 8> reserved_56{};
  std::uint32_t area_1_toc_1_start = 0;                   // 2CH_TOC_1_Address
  std::uint32_t area_1_toc_2_start = 0;                   // 2CH_TOC_2_Address
  std::uint32_t area_2_toc_1_start = 0;                   // MC_TOC_1_Address
  std::uint32_t area_2_toc_2_start = 0;                   // MC_TOC_2_Address
  std::uint8_t disc_flags = 0;                            // bit 7 Hybr
  std::array<std::uint8_t, 3> reserved_81{};
  std::uint16_t area_1_toc_size = 0;                      // 2CH_TOC_Length
  std::uint16_t area_2_toc_size = 0;                      // MC_TOC_Length
  std::array<std::uint8_t, 16> disc_catalog_number{};
  std::array<std::uint8_t, 16> disc_genre{};              // Genre4
  std::uint16_t disc_date_year = 0;
  std::uint8_t disc_date_month = 0;
  std::uint8_t disc_date_day = 0;
  std::array<std::uint8_t, 4> reserved_124{};
  std::array<std::uint8_t, TEXT_CHANNELS_BYTES> text_channels{};
  std::array<std::uint8_t, DISC_WEBLINK_BYTES> disc_weblink_info{};
  // Disc_Info_2
  std::uint32_t area_1_toc_3_start = 0;                   // 2CH_TOC_3_Address
  std::uint32_t area_1_toc_4_start = 0;                   // 2CH_TOC_4_Address
  std::uint32_t area_2_toc_3_start = 0;                   // MC_TOC_3_Address
  std::uint32_t area_2_toc_4_start = 0;                   // MC_TOC_4_Address
  std::array<std::uint8_t, 4> reserved_312{};
  std::uint16_t area_1_toc_b_size = 0;                    // 2CH_TOC_B_Length
  std::uint16_t area_2_toc_b_size = 0;                    // MC_TOC_B_Length
  std::uint32_t e_toc_address = 0;
  std::uint16_t e_toc_length = 0;
  std::array<std::uint8_t, 2> reserved_326{};
  std::uint32_t e_data_start = 0;
  std::uint32_t e_data_end = 0;
  std::uint32_t ekb1_area_address = 0;
  std::uint32_t ekb2_area_address = 0;
  std::uint32_t rev_area_start = 0;
  std::uint32_t rev_area_end = 0;
  std::array<std::uint8_t, 8> reserved_352{};
  std::array<std::uint8_t, TAIL_BYTES> tail{};

  // Exactly 2048 bytes beginning "SACDMTOC"; refusals are Malformed.
  static std::expected<MasterToc, ImageReadError> parse(ByteView sector);
  // The 2048-byte sector.
  SectorBytes emit() const;
  // The field table: the signature and every member, in sector order.
  static std::span<const FieldDescriptor> fields();

  // N_Text_Channels, the first byte of `text_channels`.
  std::uint8_t n_text_channels() const { return text_channels[0]; }

  bool operator==(const MasterToc&) const = default;
};

// One 4-byte genre code of a Genre4 field or of the ISRC_and_Genre_List.
struct GenreCode {
  std::uint8_t table = 0;     // Genre_Table: 0 unused, 1 general table, 2 second table
  std::uint8_t reserved = 0;  // must be 0
  std::uint16_t index = 0;    // Genre_Index
  bool operator==(const GenreCode&) const = default;
};

// The four codes of a 16-byte Genre4 field, and back.
std::array<GenreCode, 4> genre4_codes(std::span<const std::uint8_t, 16> field);
std::array<std::uint8_t, 16> genre4_bytes(const std::array<GenreCode, 4>& codes);

// The Genre4 rules the disc build applies before it writes a field: every
// reserved byte is 0, an unused code (table 0) has index 0, the used codes come
// first. A failure is InvalidGenre4 naming the first rule broken.
std::expected<void, EditError> check_genre4(std::span<const std::uint8_t, 16> field);
// A per-track genre code: table 0 with a non-zero index is InvalidGenre4.
std::expected<void, EditError> check_track_genre(const GenreCode& code);
// 1 <= sequence <= size, else InvalidAlbumSet.
std::expected<void, EditError> check_album_set(std::uint16_t size, std::uint16_t sequence);
// A Disc_Date that exists on the Gregorian calendar; month 0 and day 0 stand for
// "not given" (month 0 allows only day 0); the year is not checked.
std::expected<void, EditError> check_disc_date(std::uint16_t year, std::uint8_t month, std::uint8_t day);

// Writes a 16-byte catalogue field: all zeros for an empty text, else the text
// in ISO 646 padded with spaces. On failure the destination is unchanged.
std::expected<void, EditError> encode_catalog_field(std::string_view text, std::span<std::uint8_t, 16> dest,
                                                    std::string_view field_name);

// Writes Disc_Weblink_Info (128 bytes): the link in ISO 646 followed by zero
// bytes; all zeros for an empty link. A link of 128 bytes or more (no room for
// its terminating zero) is FieldTooLong "DiscWebLink" with the length plus one
// and the limit 128; a character outside ISO 646 is reported under
// "DiscWebLink". On failure the destination is unchanged.
std::expected<void, EditError> encode_disc_weblink(std::string_view link,
                                                   std::array<std::uint8_t, MasterToc::DISC_WEBLINK_BYTES>& disc_weblink_info);

// The general genre table's name of Genre_Index 1..29; nothing for other values.
std::optional<std::string_view> genre_table_name(std::uint16_t genre_index);

// A disagreement among the three copies of the Master TOC area.
struct CopyMismatch {
  static constexpr std::uint8_t MASTER_TOC = 0;
  static constexpr std::uint8_t MASTER_TEXT = 1;
  static constexpr std::uint8_t MANUF_INFO = 2;
  std::uint8_t kind = 0;
  std::uint8_t channel = 0;  // text channel index 0..7 for MASTER_TEXT; no meaning otherwise
  bool operator==(const CopyMismatch&) const = default;
};

// The read note appended when a copy could not be read.
inline constexpr std::uint8_t READ_NOTE_COPY_UNREADABLE = 8;

// Compares the three copies of each of the 10 sectors of the Master TOC area
// (Master_TOC_0, Master_Text of channels 0..7, Manuf_Info), in that order. A
// copy that cannot be read is left out of its comparison; when any copy could
// not be read, one READ_NOTE_COPY_UNREADABLE is appended to `read_notes`.
std::vector<CopyMismatch> compare_master_toc_copies(const File& image, std::vector<std::uint8_t>& read_notes);

// The same over any source of sectors: `read_sector(lsn, out)` fills the 2048
// bytes of that LSN and returns false when the sector cannot be read. The file
// form above reads through it; tests use it to make single copies unreadable.
using SectorReadFn = std::function<bool(std::uint64_t lsn, std::span<std::uint8_t, SACD_SECTOR_BYTES> out)>;
std::vector<CopyMismatch> compare_master_toc_copies(const SectorReadFn& read_sector,
                                                    std::vector<std::uint8_t>& read_notes);

}  // namespace sacd

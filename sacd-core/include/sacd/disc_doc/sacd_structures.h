// The field-by-field descriptions of the SACD structures and audio sectors:
// the Master TOC, Manuf_Info and Master_Text sectors, the Area TOC with its
// Track_Text and Access_List, the seven per-track lists, and one audio sector.
// They fill the SACD slots of the describer table (describers.h), whose
// contract they keep: whole blocks in, a FieldBlock closed by finish_block out
// (every byte named, bytes no row names shown "(unclaimed)"), or a refusal as
// ImageReadError Malformed with a fixed English text. None of them reads
// outside the bytes it is given.
//
// Every describer pushes its rows in the order of the structure. Fixed fields
// take their name, offset and length from the parser's own field table where
// the structure has one (MasterToc::fields(), AreaToc::fields(), the track
// lists' fields()); a description adds only the type text and the section.
// Repeated entries carry their number in brackets: tracks, text channels, text
// items, playlists and slides from 1; Access_List entries and Detailed_Lists
// from 0; stored indexes from 2 (index 1 is the track start itself).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sacd/base/bytes.h"
#include "sacd/disc_doc/describers.h"
#include "sacd/disc_doc/field_rows.h"
#include "sacd/text/charset.h"

namespace sacd::disc_doc {

// ---- fixed-field tables ----------------------------------------------------------

// The 25 fields of a Master TOC sector (0..2048), from MasterToc::fields().
extern const std::vector<FieldSpec> MASTER_TOC_FIELDS;
// The 19 fixed fields of a Master_Text sector (0..64): signature, reserved
// bytes, the 16 text pointers, reserved bytes.
extern const std::array<FieldSpec, 19> MASTER_TEXT_FIELDS;

// The name and section of the text a Master_Text pointer leads to, by its
// position number 0..15 (the order of the pointers).
struct TextItemName {
  std::string_view name;
  std::string_view section;
};
extern const std::array<TextItemName, 16> MASTER_TEXT_ITEMS;

// The 33 fields of an Area TOC sector, from AreaToc::fields(); the last,
// "Area_Text", is described piece by piece instead of as one row.
extern const std::vector<FieldSpec> AREA_TOC_FIELDS;

// The four Area_Text items of one text channel, in the order of their pointers.
struct AreaTextPointer {
  std::string_view pointer_name;
  std::string_view pointer_section;
  std::string_view text_name;
  std::string_view text_section;
};
extern const std::array<AreaTextPointer, 4> AREA_TEXT_POINTERS;

// The Track_Text item types 1..8; the phonetic types 0x81..0x88 use the name of
// their low four bits.
extern const std::array<std::string_view, 8> TEXT_TYPE_NAMES;

// ---- the master area --------------------------------------------------------------

// "SACDMTOC": one row per MASTER_TOC_FIELDS entry, Disc_Flags with its bits.
FieldBlock describe_master_toc(ByteView sector);
// "SACD_Man": the signature and the 2040 bytes of manufacturer information.
DescribeResult describe_manuf_info(ByteView sector);
// "SACDText": the fixed fields, then one row per text whose pointer lies in
// 64..2047. A text ends at its first zero byte (no character of the two-byte
// sets holds one); its row covers it and the channel's terminator, two bytes
// for the two-byte sets, else one (also for an unknown set). Bytes from 64 that
// no text names are "(spec defines no content)".
DescribeResult describe_master_text(ByteView sector, std::uint8_t channel_count, std::uint8_t channel_index,
                                    std::optional<CharacterSet> charset);

// ---- the Area TOC and its big blocks ---------------------------------------------------

// "TWOCHTOC"/"MULCHTOC": the fixed fields, the Area_Text pointers of up to eight
// channels and the texts they point at; unnamed Area_Text bytes are "Area_Text
// unused" (reserved, not counted as not parsed). Never refuses.
FieldBlock describe_area_toc(ByteView sector);
// "SACDTTxt", 1 to 32 sectors: the pointer table and every entry's items as
// TrackText::parse finds them (its refusal is passed on).
DescribeResult describe_track_text(ByteView block, std::uint8_t n_channels, std::uint8_t n_tracks,
                                   std::span<const CharacterSet> charsets);
// "SACD_ACC", exactly 65536 bytes: the head, up to 6550 entries with their flag
// bits, up to 1213 Detailed_Lists.
DescribeResult describe_access_list(ByteView block);

// ---- the per-track lists -------------------------------------------------------------

DescribeResult describe_track_list_1(ByteView sector, std::size_t n_tracks);
DescribeResult describe_track_list_2(ByteView sector, std::size_t n_tracks);
DescribeResult describe_isrc_genre_list(ByteView block, std::size_t n_tracks);
DescribeResult describe_index_list(ByteView block, std::size_t n_tracks);
DescribeResult describe_track_weblink_list(ByteView block, std::size_t n_tracks);
DescribeResult describe_set_of_playlists(ByteView block, std::size_t n_channels);
DescribeResult describe_track_list_3(ByteView block, std::size_t n_tracks, std::size_t n_channels);

// ---- audio -------------------------------------------------------------------------

// One sector inside an area's audio, checked by parse_audio_sector with the
// area's Frame_Format; a refusal reads "audio sector: " and the parser's text.
DescribeResult describe_audio_sector(ByteView sector, std::uint8_t frame_format);

}  // namespace sacd::disc_doc

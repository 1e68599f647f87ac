// The describers of the disc-doc report: one slot per structure the report can
// show field by field. The report frame (describe_disc, describe_blocks) only
// recognises a structure, reads its bytes and asks the slot; what the rows of a
// structure are is the describer's business.
//
// The table that the report uses by default is assembled from two functions,
// each defined in a file of its own so that the two families of describers are
// filled independently:
//   sacd_describers()      disc_doc/sacd_describers_table.cpp (SACD structures
//                          and audio sectors)
//   fs_sector_describer()  disc_doc/fs_describer_table.cpp (ISO 9660 and UDF)
// Tests and the fuzz target pass a table of their own to describe_disc.
//
// Contract of every SACD slot:
// - Input: the bytes of one block as the frame read them: whole 2048-byte
//   sectors (the sector count of the structure's row in the signature table),
//   plus the counts named in the slot's comment, taken from the Master TOC or
//   from the Area TOC in force at that LSN (0 when there is none).
// - Output: a FieldBlock closed by finish_block over those bytes (and
//   close_block where the structure's content ends before the block does),
//   offsets counted from the block's first byte; or a refusal, always an
//   ImageReadError of the variant Malformed with a fixed English text. The
//   frame prints the refusal as "LSN n: <structure> did not parse (<text>)" (an
//   audio sector: "LSN n: inside a Track Area but not a readable audio sector
//   (<text>)") and shows no row of the block.
// - A describer never reads outside the bytes it is given and never fails for
//   a pointer or count that points outside them: the row is left out and its
//   bytes stay "(unclaimed)".
// - The block's title and sector count are the frame's, never the describer's.
//
// An empty SACD slot is allowed: the frame then still gives the block its title
// and sector count, with one row per field of the parser's own field table
// where the structure has one (Master_TOC_0, Area_TOC_0, Track_List_1,
// Track_List_2, ISRC_and_Genre_List; values as raw bytes, no type or section),
// else no rows. An empty file-system slot gives no block.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "sacd/base/bytes.h"
#include "sacd/disc_doc/field_rows.h"
#include "sacd/structures/image_read_error.h"
#include "sacd/text/charset.h"

namespace sacd::disc_doc {

using DescribeResult = std::expected<FieldBlock, ImageReadError>;

struct SacdDescribers {
  // "SACDMTOC", one sector. Never refuses.
  std::function<FieldBlock(ByteView sector)> master_toc;
  // "SACD_Man", one sector.
  std::function<DescribeResult(ByteView sector)> manuf_info;
  // "SACDText", one sector; the Master TOC's N_Text_Channels (1 when no Master
  // TOC stands at LSN 510), this sector's text channel index (0..7) and that
  // channel's character set (none when the Master TOC gives none for it).
  std::function<DescribeResult(ByteView sector, std::uint8_t channel_count, std::uint8_t channel_index,
                               std::optional<CharacterSet> charset)>
      master_text;
  // "TWOCHTOC" or "MULCHTOC", one sector. Never refuses.
  std::function<FieldBlock(ByteView sector)> area_toc;
  // "SACDTRL1" and "SACDTRL2", one sector; the area's N_Tracks.
  std::function<DescribeResult(ByteView sector, std::uint8_t n_tracks)> track_list_1;
  std::function<DescribeResult(ByteView sector, std::uint8_t n_tracks)> track_list_2;
  // "SACD_IGL", two sectors; N_Tracks.
  std::function<DescribeResult(ByteView block, std::uint8_t n_tracks)> isrc_genre_list;
  // "SACD_Ind", 1 to 10 sectors; N_Tracks.
  std::function<DescribeResult(ByteView block, std::uint8_t n_tracks)> index_list;
  // "SACD_WLL", 1 to 4 sectors; N_Tracks.
  std::function<DescribeResult(ByteView block, std::uint8_t n_tracks)> track_weblink_list;
  // "SACDTRL3", 8 sectors; N_Tracks and the area's N_Text_Channels.
  std::function<DescribeResult(ByteView block, std::uint8_t n_tracks, std::uint8_t n_channels)> track_list_3;
  // "SACDPLAY", 1 to 5 sectors; the area's N_Text_Channels.
  std::function<DescribeResult(ByteView block, std::uint8_t n_channels)> set_of_playlists;
  // "SACDTTxt", 1 to 32 sectors; the area's N_Text_Channels, N_Tracks and one
  // character set per channel (ISO 8859-1 for a code outside 1..7 and for a
  // channel the Text_Channels field has no entry for).
  std::function<DescribeResult(ByteView block, std::uint8_t n_channels, std::uint8_t n_tracks,
                               std::span<const CharacterSet> charsets)>
      track_text;
  // "SACD_ACC", 32 sectors.
  std::function<DescribeResult(ByteView block)> access_list;
  // Any other sector inside an area's audio, one sector; the area's
  // Frame_Format (the low four bits of its Area_Flags).
  std::function<DescribeResult(ByteView sector, std::uint8_t frame_format)> audio_sector;
};

// A sector at the head of the image that the file-system sector map named:
// its 2048 bytes and the map's name for it ("ISO9660 type L Path Table",
// "ISO9660 directory", "UDF File Entry (tag_location 262)", ...), which only
// chooses between the path-table and directory forms. Returns the block
// (finish_block over the 2048 bytes, then close_block with the descriptor's
// defined length), or nothing when it does not describe this sector.
using FsSectorDescriber = std::function<std::optional<FieldBlock>(ByteView sector, std::string_view label)>;

struct DescriberTable {
  SacdDescribers sacd;
  FsSectorDescriber fs_sector;
};

// The SACD describers of this build (empty slots for those it has not).
SacdDescribers sacd_describers();
// The file-system describer of this build (empty when it has none).
FsSectorDescriber fs_sector_describer();
// Both together: the table describe_disc uses unless given another.
const DescriberTable& default_describers();

}  // namespace sacd::disc_doc

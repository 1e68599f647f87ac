// The master area: Master_TOC_0, Manuf_Info and the Master_Text sectors.
#include <algorithm>

#include "describe_support.h"
#include "sacd/base/all_zero.h"
#include "sacd/disc_doc/sacd_structures.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"

namespace sacd::disc_doc {

using namespace detail;

namespace {

// The Master_Text fields end here; the texts lie from here on.
constexpr std::uint32_t kMasterTextFixedEnd = 64;

// Name, type text and section for the Master TOC fields, joined with MasterToc::fields() by
// field_specs. The name also goes to flag_bit_fields for one-byte fields, so changing one can
// affect more than the label.
constexpr FieldNote kMasterTocNotes[] = {
    {"Master_TOC_Signature", "String \"SACDMTOC\"", "§3.1.1.1.1"},
    {"Spec_Version", "Spec_Version", "§3.1.1.1.2"},
    {"Reserved", "Uint8 = 0", "§3.1.1.1"},
    {"Album_Set_Size", "Uint16", "§3.1.1.2.1"},
    {"Album_Sequence_Number", "Uint16", "§3.1.1.2.2"},
    {"Reserved", "Uint8 = 0", "§3.1.1.2"},
    {"Album_Catalog_Number", "String", "§3.1.1.2.3"},
    {"Album_Genre", "Genre4", "§3.1.1.2.4"},
    {"Reserved", "Uint8 = 0", "§3.1.1.2"},
    {"2CH_TOC_1_Address", "Uint32 (0 or 544)", "§3.1.1.3.1"},
    {"2CH_TOC_2_Address", "Uint32", "§3.1.1.3.2"},
    {"MC_TOC_1_Address", "Uint32", "§3.1.1.3.3"},
    {"MC_TOC_2_Address", "Uint32", "§3.1.1.3.4"},
    {"Disc_Flags", "Disc_Flags", "§3.1.1.3.5"},
    {"Reserved", "Uint8 = 0", "§3.1.1.3"},
    {"2CH_TOC_Length", "Uint16 (0 or 5..)", "§3.1.1.3.6"},
    {"MC_TOC_Length", "Uint16 (0 or 37..)", "§3.1.1.3.7"},
    {"Disc_Catalog_Number", "String", "§3.1.1.3.8"},
    {"Disc_Genre", "Genre4", "§3.1.1.3.9"},
    {"Disc_Date", "Date", "§3.1.1.3.10"},
    {"Reserved", "Uint8 = 0", "§3.1.1.3"},
    {"Text_Channels", "Text_Channels", "§3.1.1.4"},
    {"Disc_WebLink_Info", "Disc_WebLink_Info", "§3.1.1.5"},
    {"Disc_Info_2", "Disc_Info_2", "§3.1.1.6"},
    {"Reserved", "Uint8 = 0", "§3.1.1"},
};

}  // namespace

// Filled during static initialisation, like AREA_TOC_FIELDS, with the same limit on use from other
// static initialisers.
const std::vector<FieldSpec> MASTER_TOC_FIELDS = field_specs(MasterToc::fields(), kMasterTocNotes);

// The entries cover bytes 0 to 63 without a gap: 8 + 8 bytes, sixteen two-byte pointers, then 16
// reserved. That end must match kMasterTextFixedEnd.
const std::array<FieldSpec, 19> MASTER_TEXT_FIELDS = {{
    {"Master_Text_Signature", "String \"SACDText\"", "§3.1.2.1", 0, 8},
    {"Reserved", "Uint8 = 0", "§3.1.2", 8, 8},
    {"Album_Title_Ptr", "Uint16", "§3.1.2.2", 16, 2},
    {"Album_Artist_Ptr", "Uint16", "§3.1.2.3", 18, 2},
    {"Album_Publisher_Ptr", "Uint16", "§3.1.2.4", 20, 2},
    {"Album_Copyright_Ptr", "Uint16", "§3.1.2.5", 22, 2},
    {"Album_Title_Phonetic_Ptr", "Uint16", "§3.1.2.6", 24, 2},
    {"Album_Artist_Phonetic_Ptr", "Uint16", "§3.1.2.7", 26, 2},
    {"Album_Publisher_Phonetic_Ptr", "Uint16", "§3.1.2.8", 28, 2},
    {"Album_Copyright_Phonetic_Ptr", "Uint16", "§3.1.2.9", 30, 2},
    {"Disc_Title_Ptr", "Uint16", "§3.1.2.10", 32, 2},
    {"Disc_Artist_Ptr", "Uint16", "§3.1.2.11", 34, 2},
    {"Disc_Publisher_Ptr", "Uint16", "§3.1.2.12", 36, 2},
    {"Disc_Copyright_Ptr", "Uint16", "§3.1.2.13", 38, 2},
    {"Disc_Title_Phonetic_Ptr", "Uint16", "§3.1.2.14", 40, 2},
    {"Disc_Artist_Phonetic_Ptr", "Uint16", "§3.1.2.15", 42, 2},
    {"Disc_Publisher_Phonetic_Ptr", "Uint16", "§3.1.2.16", 44, 2},
    {"Disc_Copyright_Phonetic_Ptr", "Uint16", "§3.1.2.17", 46, 2},
    {"Reserved", "Uint8 = 0", "§3.1.2", 48, 16},
}};

// Parallel to the pointers in MASTER_TEXT_FIELDS and to the positions the parser returns, so all
// three must keep one order. Item 8, Disc_Title, belongs to the pointer at 16 + 2 * 8 = 32.
const std::array<TextItemName, 16> MASTER_TEXT_ITEMS = {{
    {"Album_Title", "§3.1.2.18"},
    {"Album_Artist", "§3.1.2.19"},
    {"Album_Publisher", "§3.1.2.20"},
    {"Album_Copyright", "§3.1.2.21"},
    {"Album_Title_Phonetic", "§3.1.2.22"},
    {"Album_Artist_Phonetic", "§3.1.2.23"},
    {"Album_Publisher_Phonetic", "§3.1.2.24"},
    {"Album_Copyright_Phonetic", "§3.1.2.25"},
    {"Disc_Title", "§3.1.2.26"},
    {"Disc_Artist", "§3.1.2.27"},
    {"Disc_Publisher", "§3.1.2.28"},
    {"Disc_Copyright", "§3.1.2.29"},
    {"Disc_Title_Phonetic", "§3.1.2.30"},
    {"Disc_Artist_Phonetic", "§3.1.2.31"},
    {"Disc_Publisher_Phonetic", "§3.1.2.32"},
    {"Disc_Copyright_Phonetic", "§3.1.2.33"},
}};

// Every field comes straight from the spec table, with no pointers to follow. As with the Area
// TOC, the signature is shown but not checked, so there is no refusal.
FieldBlock describe_master_toc(ByteView sector) {
  std::vector<FieldRow> rows;
  rows.reserve(MASTER_TOC_FIELDS.size());
  for (const FieldSpec& spec : MASTER_TOC_FIELDS) {
    FieldRow row = row_from_spec(sector, spec);
    if (spec.length == 1 && inside(sector, spec.offset, 1)) row.bits = flag_bit_fields(spec.name, sector[spec.offset]);
    rows.push_back(std::move(row));
  }
  return finish_block(sector, std::move(rows), kSector);
}

// The signature check also proves that at least eight bytes are present. The subtraction and the
// subspan below rely on that, so it must stay first.
DescribeResult describe_manuf_info(ByteView sector) {
  if (!has_signature(sector, "SACD_Man")) return refuse("missing SACD_Man magic");
  std::vector<FieldRow> rows;
  rows.push_back(signature_row(sector, "Manuf_Info_Signature", "String \"SACD_Man\"", "§3.1.3.1"));
  // The row spans the full 2040 bytes after the signature, even when the input is shorter than a
  // sector.
  FieldRow info = field_row(sector, "Information", "manufacturer's own format", "§3.1.3.2", 8, kSector - 8);
  // Only bytes that are present and within one sector are tested for zero; a longer input is cut
  // at 2048.
  const ByteView stored = sector.subspan(8, std::min<std::size_t>(sector.size(), kSector) - 8);
  // An input of just the signature leaves nothing to test, and must not be reported as all zero.
  if (!stored.empty() && is_all_zero(stored))
    info.value = "all zero (no manufacturer information stored)";
  rows.push_back(std::move(info));
  return finish_block(sector, std::move(rows), kSector);
}

// MasterText::parse checks the sector for the given channel and supplies the text positions; its
// error is returned as it is. The fixed fields come from the table, and each usable position then
// adds a text row.
DescribeResult describe_master_text(ByteView sector, std::uint8_t channel_count, std::uint8_t channel_index,
                                    std::optional<CharacterSet> charset) {
  auto text = MasterText::parse(sector, channel_count, channel_index);
  if (!text) return std::unexpected(std::move(text.error()));
  std::vector<FieldRow> rows;
  rows.reserve(MASTER_TEXT_FIELDS.size() + MASTER_TEXT_ITEMS.size());
  for (const FieldSpec& spec : MASTER_TEXT_FIELDS) rows.push_back(row_from_spec(sector, spec));
  // Without a known character set a one-byte terminator is assumed. It affects only the length of
  // the text rows, not their values.
  const std::size_t terminator = charset ? charset->terminator_len() : 1;
  for (std::size_t p = 0; p < MASTER_TEXT_ITEMS.size(); ++p) {
    const std::uint16_t at = text->positions[p];
    // Positions from 64 to 2047 can hold a text. Others, 0 among them, give no text row, though
    // the pointer row remains.
    if (at < kMasterTextFixedEnd || at >= kSector) continue;
    // Rows are added in pointer order, without the sort by position that describe_area_toc does. A
    // text with no zero byte runs to the sector's end, and the terminator is cut there too.
    rows.push_back(text_row(sector, std::string(MASTER_TEXT_ITEMS[p].name), "Special_String",
                            MASTER_TEXT_ITEMS[p].section, at, kSector, terminator));
  }
  return close_block(finish_block(sector, std::move(rows), kSector), kMasterTextFixedEnd);
}

}  // namespace sacd::disc_doc

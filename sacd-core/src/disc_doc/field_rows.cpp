/*
 * Turns the bytes of on-disc structures into named text rows and prints them as a report. A row's
 * value text is chosen by its type text and length, with a general byte rendering as the fallback.
 * Describers collect rows in a list; finish_block sorts it, marks overlapping rows as aliases and
 * fills the holes with unclaimed rows. close_block must come after that, since it works on those
 * unclaimed rows, dividing them at the end of the defined content. print_block then writes the
 * result line by line to a sink and stops at the first error.
 */
#include "sacd/disc_doc/field_rows.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "sacd/base/all_zero.h"
#include "sacd/disc_doc/report_sink.h"
#include "sacd/disc_doc/report_texts.h"
#include "text_columns.h"

namespace sacd::disc_doc {
namespace {

// [offset, offset + length) lies inside the block.
bool inside_block(ByteView block, std::uint32_t offset, std::uint32_t length) {
  // The sum is formed in 64 bits. In 32 bits an offset of 0xFFFFFFFF with length 2 would wrap to 1
  // and pass the test.
  return std::uint64_t(offset) + length <= block.size();
}

// A run of bits in a flag byte, both ends included and bit 7 the highest. A single flag has
// high_bit equal to low_bit.
struct FlagGroup {
  std::string_view name;
  std::string_view section;
  std::uint8_t high_bit;
  std::uint8_t low_bit;
};
struct FlagByte {
  std::string_view field;
  std::span<const FlagGroup> groups;
};

// Every table here lists its groups from bit 7 down and covers all eight bits exactly once,
// reserved bits included, so that the printed groups account for the whole byte. Keep that when
// changing a group.
constexpr FlagGroup kDiscFlags[] = {{"Hybr", "§3.1.1.3.5.1", 7, 7}, {"Reserved", "§3.1.1.3.5", 6, 0}};
constexpr FlagGroup kAreaFlags[] = {{"Reserved", "§3.2.1.2.3", 7, 4}, {"Frame_Format", "§3.2.1.2.3.1", 3, 0}};
constexpr FlagGroup kAreaConfig[] = {{"Extra_Setting", "§3.2.1.2.5.1", 7, 5},
                                     {"Loudspeaker_Config", "§3.2.1.2.5.2", 4, 0}};
constexpr FlagGroup kAreaFlags2[] = {{"Pic_Pr", "§3.2.9.2.1.1", 7, 7},
                                     {"Sub_Pr", "§3.2.9.2.1.2", 6, 6},
                                     {"Txt_Pr", "§3.2.9.2.1.3", 5, 5},
                                     {"Reserved", "§3.2.9.2.1", 4, 0}};
constexpr FlagGroup kTrackPicPresence[] = {{"Pic_SS", "§3.2.9.2.3.1", 7, 7}, {"Pic_BA", "§3.2.9.2.3.2", 6, 6},
                                           {"Pic_BB", "§3.2.9.2.3.3", 5, 5}, {"Pic_BC", "§3.2.9.2.3.4", 4, 4},
                                           {"Reserved", "§3.2.9.2.3", 3, 1},  {"Resol", "§3.2.9.2.3.5", 0, 0}};
constexpr FlagGroup kTrackTxtSubPresence[] = {{"Sub_St", "§3.2.9.2.4.1", 7, 7}, {"Sub_Ti", "§3.2.9.2.4.2", 6, 6},
                                              {"Sub_Ly", "§3.2.9.2.4.3", 5, 5}, {"Sub_Li", "§3.2.9.2.4.4", 4, 4},
                                              {"Txt_St", "§3.2.9.2.4.5", 3, 3}, {"Txt_Ti", "§3.2.9.2.4.6", 2, 2},
                                              {"Txt_Ly", "§3.2.9.2.4.7", 1, 1}, {"Txt_Li", "§3.2.9.2.4.8", 0, 0}};

constexpr FlagByte kFlagBytes[] = {
    {"Disc_Flags", kDiscFlags},         {"Area_Flags", kAreaFlags},
    {"Area_Config", kAreaConfig},       {"Area_Flags_2", kAreaFlags2},
    {"Track_Pic_Presence", kTrackPicPresence}, {"Track_Txt_Sub_Presence", kTrackTxtSubPresence},
};

// Serves both as a test, where null means the name is no flag byte, and as the lookup of the bit
// groups. The pointer leads into the static table, so nobody has to free it.
const FlagByte* find_flag_byte(std::string_view name) {
  for (const FlagByte& f : kFlagBytes)
    if (f.field == name) return &f;
  return nullptr;
}

// The fields a name in brackets may leave out, each with the section whose text
// allows it to be absent.
struct OptionalField {
  std::string_view name;
  std::string_view section;
};
constexpr OptionalField kOptionalFieldSections[] = {
    {"Genre_Table", "§1.7.2.2"},
    {"Genre_Index", "§1.7.2.2"},
    {"Disc_Catalog_Number", "§3.1.1.3.8"},
    {"Disc_Date", "§3.1.1.3.10"},
    {"Album_Title", "§3.1.2.2"},
    {"Album_Artist", "§3.1.2.3"},
    {"Album_Publisher", "§3.1.2.4"},
    {"Album_Copyright", "§3.1.2.5"},
    {"Album_Title_Phonetic", "§3.1.2.6"},
    {"Album_Artist_Phonetic", "§3.1.2.7"},
    {"Album_Publisher_Phonetic", "§3.1.2.8"},
    {"Album_Copyright_Phonetic", "§3.1.2.9"},
    {"PlayList_Name", "§3.2.10.3"},
    {"Disc_Title", "§3.1.2.10"},
    {"Disc_Artist", "§3.1.2.11"},
    {"Disc_Publisher", "§3.1.2.12"},
    {"Disc_Copyright", "§3.1.2.13"},
    {"Disc_Title_Phonetic", "§3.1.2.14"},
    {"Disc_Artist_Phonetic", "§3.1.2.15"},
    {"Disc_Publisher_Phonetic", "§3.1.2.16"},
    {"Disc_Copyright_Phonetic", "§3.1.2.17"},
    {"Area_Description", "§3.2.1.4.1"},
    {"Area_Copyright", "§3.2.1.4.2"},
    {"Area_Description_Phonetic", "§3.2.1.4.3"},
    {"Area_Copyright_Phonetic", "§3.2.1.4.4"},
};

// Compares the name up to its first bracket, so "Genre_Index[3]" is looked up as "Genre_Index".
// Without a bracket, find returns npos and substr keeps the whole name. An empty result means the
// field is not on the optional list.
std::string_view optional_section(std::string_view row_name) {
  const std::string_view base = row_name.substr(0, row_name.find('['));
  for (const OptionalField& f : kOptionalFieldSections)
    if (f.name == base) return f.section;
  return {};
}

// Requires offset < end. Both come from 32-bit row offsets and block lengths in finish_block, or
// from an end that lies below one of them, so the casts lose nothing.
FieldRow gap_row(ByteView block, std::uint64_t offset, std::uint64_t end) {
  FieldRow row;
  row.name = std::string(kUnclaimed);
  row.offset = static_cast<std::uint32_t>(offset);
  row.length = static_cast<std::uint32_t>(end - offset);
  row.value = bytes_value_text(block, row.offset, row.length);
  return row;
}

// Throws instead of cutting the number down: 65536 would otherwise become 0 and the row would
// silently describe the wrong bytes.
std::uint16_t table_number(std::size_t v) {
  if (v > std::numeric_limits<std::uint16_t>::max())
    throw std::logic_error("a field table offset or width does not fit 16 bits");
  return static_cast<std::uint16_t>(v);
}

}  // namespace

// Clamps the field to the block and describes the bytes that are there: 4 bytes asked for at
// offset 10 of a 12-byte block give a text about 2 bytes. A field that starts at or after the
// block's end, or has no length, gives an empty text.
std::string bytes_value_text(ByteView block, std::uint32_t offset, std::uint32_t length) {
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(offset) + length, block.size());
  if (offset >= end) return {};
  const ByteView bytes = block.subspan(offset, static_cast<std::size_t>(end - offset));
  const std::size_t n = bytes.size();
  if (is_all_zero(bytes))
    return fmt::format("all zero ({} B)", n);
  // Quoted text needs every byte to be printable ASCII. One zero pad byte is enough to send the
  // field to the hex form below, so 41 42 00 is shown as hex and not as "AB".
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; })) {
    std::string text = "\"";
    text.append(reinterpret_cast<const char*>(bytes.data()), n);
    text += '"';
    return text;
  }
  std::string text;
  // Hex output stops after 8 bytes; the total is appended when there are more, so that the row
  // stays short for large fields.
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 8); ++i) {
    if (i > 0) text += ' ';
    text += fmt::format("{:02X}", bytes[i]);
  }
  if (n > 8) text += fmt::format(" ... ({} B)", n);
  return text;
}

// Picks the rendering from the type text together with the length. A type whose length does not
// match its branch falls through to the general byte text at the end. The typed branches return an
// empty text when the field is cut off by the block's end, while the fallback still shows the
// bytes that are present.
std::string field_value_text(ByteView block, std::uint32_t offset, std::uint32_t length, std::string_view type_text) {
  const bool whole = inside_block(block, offset, length);
  // Null when the field is not wholly inside the block, so each branch has to test `whole` before
  // it reads through p.
  const std::uint8_t* p = whole ? block.data() + offset : nullptr;
  if (type_text.size() >= 12 && type_text.starts_with("Spec_Version")) {
    // The length is not part of this branch's condition, so the two bytes read are checked on
    // their own. Bytes 1 and 20 give "1.20", and 2 and 0 give "2.00".
    if (!whole || !inside_block(block, offset, 2)) return {};
    return fmt::format("{}.{:02}", block[offset], block[offset + 1]);
  }
  if (type_text.starts_with("Uint32") && length == 4) return whole ? fmt::format("{}", raw::u32be(p)) : "";
  if (type_text == "FS_Code" && length == 1) {
    if (!whole) return {};
    return *p == 4 ? std::string("4 (64 x 44100 Hz)") : fmt::format("{} (reserved for future use)", *p);
  }
  if (type_text.starts_with("Uint8") && length == 1) return whole ? fmt::format("{}", *p) : "";
  if (type_text.starts_with("Uint16") && length == 2) return whole ? fmt::format("{}", raw::u16be(p)) : "";
  if (type_text == "Date" && length == 4) {
    if (!whole) return {};
    const std::uint16_t year = raw::u16be(p);
    // All four bytes must be zero to count as unused. A date with just some parts zero is printed
    // as it stands; 07 D0 05 09 gives 2000-05-09.
    if (year == 0 && p[2] == 0 && p[3] == 0) return "not used (all zero)";
    return fmt::format("{:04}-{:02}-{:02}", year, p[2], p[3]);
  }
  // The type text of a flag byte is its own name in kFlagBytes. This gives the byte as a whole;
  // its groups come from flag_bit_fields.
  if (length == 1 && find_flag_byte(type_text)) return whole ? fmt::format("0x{:02X}", *p) : "";
  return bytes_value_text(block, offset, length);
}

// Does not fill the row's bit list; for a flag byte the entries have to be added from
// flag_bit_fields.
FieldRow row_from_spec(ByteView sector, const FieldSpec& spec) {
  FieldRow row;
  row.name = std::string(spec.name);
  row.value = field_value_text(sector, spec.offset, spec.length, spec.type_text);
  row.type_text = spec.type_text;
  row.section = spec.section;
  row.offset = spec.offset;
  row.length = spec.length;
  return row;
}

// Gives a row of length 3 even when the bytes are missing, with a note as its value, so the field
// still appears in the report. Bytes 4, 5, 6 read "4:05:06"; the marker for no valid code needs
// all three bytes to be 0xFF.
FieldRow time_code_row(ByteView block, std::uint32_t offset, std::string name, std::string_view section) {
  FieldRow row;
  row.name = std::move(name);
  row.type_text = "Time_Code";
  row.section = section;
  row.offset = offset;
  row.length = 3;
  if (!inside_block(block, offset, 3)) {
    row.value = "(sector too short)";
  } else {
    const std::uint8_t* p = block.data() + offset;
    row.value = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF ? std::string("$FF:$FF:$FF (no valid Time_Code)")
                                                             : fmt::format("{}:{:02}:{:02}", p[0], p[1], p[2]);
  }
  return row;
}

// Returns an empty list for a name that is not a known flag byte, so it can be called for any
// field.
std::vector<BitField> flag_bit_fields(std::string_view field_name, std::uint8_t byte) {
  std::vector<BitField> bits;
  if (const FlagByte* f = find_flag_byte(field_name)) {
    for (const FlagGroup& g : f->groups) {
      const unsigned width = unsigned(g.high_bit - g.low_bit) + 1;
      // Shifts the group down to bit 0 and masks it to its width. For Area_Config with byte 0x45,
      // bits 7..5 give 0x45 >> 5 = 2 under mask 7, and bits 4..0 give 5 under mask 31.
      const std::uint32_t value = (std::uint32_t(byte) >> g.low_bit) & ((1u << width) - 1);
      bits.push_back(BitField{g.name, g.section, value, g.high_bit, g.low_bit});
    }
  }
  return bits;
}

FieldSpec field_spec(const sacd::FieldRow& row, std::string_view type_text, std::string_view section) {
  return FieldSpec{row.name, type_text, section, table_number(row.offset), table_number(row.width)};
}

FieldSpec field_spec(const sacd::FieldDescriptor& member, std::size_t index, std::string_view type_text,
                     std::string_view section) {
  // An index equal to the count would already address the bytes behind the member. Entry 2 of a
  // member at offset 8 with width 4 starts at 8 + 2 * 4 = 16.
  if (index >= member.count) throw std::logic_error("a field table entry past the member's count");
  return FieldSpec{member.name, type_text, section, table_number(member.offset + index * member.width),
                   table_number(member.width)};
}

// Pairs the layout table with the notes purely by position, so both must name the same fields in
// the same order. A mismatch throws, since a shifted note would put the wrong type and section on
// every later field.
std::vector<FieldSpec> field_specs(std::span<const sacd::FieldDescriptor> table, std::span<const FieldNote> notes) {
  const std::vector<sacd::FieldRow> rows = sacd::field_rows(table);
  // Has to come before the loop, which indexes the notes by the row number.
  if (rows.size() != notes.size())
    throw std::logic_error(fmt::format("the field table has {} fields, the description {}", rows.size(), notes.size()));
  std::vector<FieldSpec> specs;
  specs.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name != notes[i].name)
      throw std::logic_error(
          fmt::format("field {} of the table is {}, the description names {}", i, rows[i].name, notes[i].name));
    specs.push_back(field_spec(rows[i], notes[i].type_text, notes[i].section));
  }
  return specs;
}

FieldBlock finish_block(ByteView block, std::vector<FieldRow> rows, std::uint32_t block_len) {
  // Describers mostly give their rows in order and without gaps; the large
  // blocks (tens of thousands of rows) then keep their one vector.
  const auto before = [](const FieldRow& a, const FieldRow& b) {
    // At equal offsets the row not marked as an alias comes first, so that it claims the bytes and
    // the alias follows it.
    return a.offset != b.offset ? a.offset < b.offset : (!a.alias && b.alias);
  };
  // The stable sort keeps the describer's order among rows with the same offset and alias mark.
  if (!std::is_sorted(rows.begin(), rows.end(), before)) std::stable_sort(rows.begin(), rows.end(), before);
  // The same walk as below: rows that start before the end of the row in
  // front are aliases; when none leaves a gap, nothing is added.
  std::uint64_t covered = 0;
  bool gapless = true;
  for (FieldRow& row : rows) {
    if (row.offset < covered) {
      // An alias does not move the covered end; the row that claimed the bytes first decides where
      // the next one is expected.
      row.alias = true;
      continue;
    }
    if (row.offset > covered) {
      gapless = false;
      break;
    }
    covered = std::uint64_t(row.offset) + row.length;
  }
  // Rows may reach past block_len, hence >=. With no rows at all and a nonzero block_len this
  // fails, and the code below gives one unclaimed row for the whole block.
  if (gapless && covered >= block_len) return FieldBlock{.rows = std::move(rows)};
  FieldBlock out;
  out.rows.reserve(rows.size() + 2);
  std::uint64_t end = 0;
  // Starts again from the first row, whatever the first walk reached. Rows at 0..4 and 8..12 in a
  // block of 16 get unclaimed rows for 4..8 and 12..16, and not_parsed becomes 8. Aliases are kept
  // but count for nothing.
  for (FieldRow& row : rows) {
    if (row.offset < end) {
      row.alias = true;
      out.rows.push_back(std::move(row));
      continue;
    }
    if (row.offset > end) {
      out.rows.push_back(gap_row(block, end, row.offset));
      out.not_parsed += out.rows.back().length;
    }
    end = std::uint64_t(row.offset) + row.length;
    out.rows.push_back(std::move(row));
  }
  // The walk above finds gaps in front of a row, so the one behind the last row is added here.
  if (end < block_len) {
    out.rows.push_back(gap_row(block, end, block_len));
    out.not_parsed += out.rows.back().length;
  }
  return out;
}

// Splits the unclaimed bytes into those inside the defined content, which count as not parsed, and
// those behind it, which are renamed to kNoContent and count as reserved. Both sums are built anew
// from the unclaimed rows; named rows pass through untouched, wherever they lie.
FieldBlock close_block(FieldBlock block, std::uint32_t defined_len) {
  FieldBlock out;
  out.rows.reserve(block.rows.size() + 1);
  for (FieldRow& row : block.rows) {
    if (row.name != kUnclaimed) {
      out.rows.push_back(std::move(row));
      continue;
    }
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t(row.offset) + row.length, std::numeric_limits<std::uint32_t>::max());
    if (end <= defined_len) {
      out.not_parsed += row.length;
      out.rows.push_back(std::move(row));
    } else if (row.offset >= defined_len) {
      row.name = std::string(kNoContent);
      out.reserved += row.length;
      out.rows.push_back(std::move(row));
    } else {
      // The row crosses the boundary and becomes two. With defined_len 120, a row at 100 of length
      // 50 turns into 100..120, adding 20 to not_parsed, and 120..150, adding 30 to reserved. The
      // copy must be taken before the row is shortened.
      FieldRow tail = row;
      row.length = defined_len - row.offset;
      tail.name = std::string(kNoContent);
      tail.offset = defined_len;
      tail.length = static_cast<std::uint32_t>(end - defined_len);
      out.not_parsed += row.length;
      out.reserved += tail.length;
      out.rows.push_back(std::move(row));
      out.rows.push_back(std::move(tail));
    }
  }
  return out;
}

std::optional<Bytes> read_raw_sector(const SectorSource& image, std::uint64_t lsn) {
  // Sector numbers of 2^53 and above give an empty result without a read being tried.
  if (lsn >= (std::uint64_t(1) << 53)) return std::nullopt;
  return try_read_sector(image, lsn);
}

// Writes a header line, the rows with their bit groups, and a footer with the two byte sums. The
// first error from the sink is returned at once, so the output may end in the middle of a block.
std::optional<IoError> print_block(const DescribedBlock& described, std::uint64_t lsn, std::string_view indent,
                                   const ReportTexts& texts, ReportSink& sink) {
  std::string line;
  // Ends the line, writes it and clears the buffer, also on an error, so that one string serves
  // all the lines.
  const auto emit = [&]() {
    line += '\n';
    auto e = sink.write(line);
    line.clear();
    return e;
  };
  line += indent;
  // The format comes from the report texts at run time, so fmt cannot check it while compiling. A
  // text whose placeholders do not fit these arguments makes fmt throw. The footer works the same
  // way.
  line += fmt::format(fmt::runtime(texts.block_header), lsn, described.title);
  if (auto e = emit()) return e;
  for (const FieldRow& row : described.block.rows) {
    line += indent;
    line += "  +";
    append_left(line, fmt::format("{}", row.offset), 5);
    line += ' ';
    append_right(line, fmt::format("{}", row.length), 5);
    line += " B  ";
    append_left(line, row.name, 28);
    line += ' ';
    append_left(line, row.type_text, 22);
    line += ' ';
    append_left(line, row.section, 12);
    line += ' ';
    line += row.value;
    if (row.alias) line += " (alias)";
    // The optional list is asked first and wins. Any other row with a section gets the mandatory
    // mark, except unclaimed ones.
    if (const std::string_view optional = optional_section(row.name); !optional.empty()) {
      line += texts.optional_mark_prefix;
      line += optional;
      line += ']';
    } else if (row.name != kUnclaimed && !row.section.empty()) {
      line += texts.mandatory_mark;
    }
    if (auto e = emit()) return e;
    for (const BitField& bit : row.bits) {
      line += indent;
      line += "  ";
      line.append(8, ' ');
      const std::string label = bit.high_bit == bit.low_bit ? fmt::format("b{}", bit.high_bit)
                                                             : fmt::format("b{}..b{}", bit.high_bit, bit.low_bit);
      append_right(line, label, 7);
      line += "  ";
      append_left(line, bit.name, 28);
      line += ' ';
      // A bit group has no type text, so blanks of that column's width take its place.
      line.append(22, ' ');
      line += ' ';
      append_left(line, bit.section, 12);
      line += ' ';
      line += fmt::format("{}", bit.value);
      if (auto e = emit()) return e;
    }
  }
  line += indent;
  line += fmt::format(fmt::runtime(texts.block_footer), described.block.not_parsed, described.block.reserved);
  return emit();
}

}  // namespace sacd::disc_doc

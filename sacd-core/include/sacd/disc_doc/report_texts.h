// The texts of the disc-doc report, one constant record per language. Fixed
// texts are written as they stand; templates are filled in the order their
// placeholders appear ({} plain, {:>n} and {:<n} aligned in n characters,
// {:3} a number right-aligned in 3). A "\n" inside a text is a line break.
//
// The rows of single structures (field names, types, sections, values) are
// not here: they are the describers' and the same in both languages.
#pragma once

#include <cstdint>
#include <string_view>

namespace sacd::disc_doc {

enum class ReportLanguage : std::uint8_t { English = 0, Russian = 1 };

struct ReportTexts {
  // Header
  std::string_view title;
  std::string_view file_label;
  std::string_view size_label;
  std::string_view sectors_line;           // (file sectors)
  std::string_view version_label;
  std::string_view version_none;           // version_line without a Master TOC
  std::string_view version_2_or_later;     // version_line (version text), 2.00 and later
  std::string_view version_1;              // version_line (version text), 1.30 and lower
  std::string_view areas_label;
  std::string_view notation_heading;
  std::string_view notation_row;
  std::string_view notation_bits;
  std::string_view notation_alias;
  std::string_view notation_counts;
  std::string_view notation_not_parsed;
  std::string_view notation_reserved;
  std::string_view notation_marks;
  // Marks after a field name (print_block)
  std::string_view optional_mark_prefix;
  std::string_view mandatory_mark;
  // Sections 1 to 4 and the region walk
  std::string_view section1_heading;
  std::string_view section2_heading;
  std::string_view section2_intro1;
  std::string_view section2_intro2;
  std::string_view section2_note;
  std::string_view section3_heading;
  std::string_view section4_heading;
  std::string_view zeros;
  std::string_view zero_padding;
  std::string_view fields_not_listed;
  std::string_view named_count_line;       // (listed, unnamed)
  std::string_view parsed_count_line;      // (parsed, not parsed)
  std::string_view region_heading;         // (index, LSN, sectors, bytes, name)
  std::string_view frame_format_line;      // (value text)
  std::string_view not_determined;
  std::string_view tracks_here_line;       // (count)
  std::string_view track_line;             // (area, track, LSN, sectors, bytes)
  std::string_view first_sectors_heading;
  std::string_view asked_range_line;       // (from, to, first, last, count)
  std::string_view listed_above;
  std::string_view fs_tail_heading;
  // Blocks (print_block)
  std::string_view block_header;           // (LSN, title)
  std::string_view block_footer;           // (not parsed, reserved)
  // Section 4: totals and the sector balance
  std::string_view total_blocks_line;
  std::string_view total_sectors_line;
  std::string_view total_not_parsed_line;
  std::string_view total_reserved_line;
  std::string_view fs_totals_heading;
  std::string_view fs_untouched_line;      // (head, tail)
  std::string_view fs_parsed_line;
  std::string_view fs_not_parsed_line;
  std::string_view fs_not_parsed_bytes_line;
  std::string_view fs_reserved_line;
  std::string_view failed_blocks_line;
  std::string_view balance_heading;
  std::string_view balance_rule_note;
  std::string_view balance_head_line;
  std::string_view balance_tail_line;
  std::string_view balance_service_line;
  std::string_view balance_zero_line;
  std::string_view balance_audio_line;
  std::string_view balance_unassigned_line;
  std::string_view balance_sum_line;
  std::string_view balance_file_line;
  std::string_view balance_matches_line;   // (answer)
  std::string_view yes;
  std::string_view more_counted;           // (excess)
  std::string_view not_covered;            // (shortfall)
  std::string_view inside_audio_line;      // (sectors)
  std::string_view already_counted_note;
  std::string_view unnamed_fs_line;        // (head, tail)
  std::string_view all_named;
  std::string_view hybr_note;
  // The lines of a sector that no block describes; the first placeholder is the LSN
  std::string_view error_unreadable;       // (LSN, reason)
  std::string_view error_did_not_parse;    // (LSN, structure, reason)
  std::string_view error_needs_sectors;    // (LSN, structure, sectors, reason)
  std::string_view error_track_area;       // (LSN, reason)
  std::string_view error_no_signature;     // (LSN)
};

extern const ReportTexts ENGLISH_REPORT_TEXTS;
extern const ReportTexts RUSSIAN_REPORT_TEXTS;

const ReportTexts& report_texts(ReportLanguage language);

}  // namespace sacd::disc_doc

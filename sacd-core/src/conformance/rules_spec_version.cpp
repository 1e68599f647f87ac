// Spec_Version agreement between the Master TOC and every Area TOC, the
// Disc_Date ranges, and the eight Genre_Codes of Album_Genre and Disc_Genre.
#include <fmt/format.h>

#include "rules.h"
#include "sacd/structures/master_toc.h"

namespace sacd::conformance::rules {

namespace {

// Runs `violation` over Album_Genre then Disc_Genre, codes 0 to 3; the first
// violation's text, with the list's name, is the Fail.
template <typename F>
RuleOutcome judge_genres(const CheckSubject& s, F&& violation) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  struct List {
    std::string_view name;
    const std::array<std::uint8_t, 16>* bytes;
  };
  for (const List& list : {List{"Album_Genre", &m->album_genre}, List{"Disc_Genre", &m->disc_genre}}) {
    // The sixteen raw bytes are decoded once per list, so the rule lambdas work on table, reserved
    // and index and never on byte offsets.
    const std::array<GenreCode, 4> codes = genre4_codes(*list.bytes);
    // The lambda gets the whole array as well as the position, because genre4_packing has to look
    // at the next code too.
    for (std::size_t i = 0; i < 4; ++i)
      if (auto text = violation(codes, i, list.name)) return RuleOutcome::fail(*text);
  }
  return RuleOutcome::pass();
}

// The reserved byte is left out of the test: a code with table 0, index 0 and reserved 5 counts as
// unused here, and genre_code_reserved_zero is the rule that reports it.
bool used(const GenreCode& c) { return c.table != 0 || c.index != 0; }

}  // namespace

RuleOutcome spec_version_master_area_consistency(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  bool unjudged = false, compared = false;
  for (const DiscArea& area : s.disc->areas) {
    const AreaToc* toc = area_toc_of(area);
    // An unparsed TOC is noted but does not end the loop, since a later area may still hold a
    // mismatch, and that has to come out as a Fail.
    if (!toc) {
      unjudged = true;
      continue;
    }
    if (toc->spec_version_major != m->spec_version_major || toc->spec_version_minor != m->spec_version_minor)
      return RuleOutcome::fail(fmt::format(
          "Area TOC Spec_Version {}.{} does not match Master TOC Spec_Version {}.{} (Spec_Version names the format "
          "version of the whole disc, so the Master TOC and every Area TOC are expected to carry the same one)",
          toc->spec_version_major, toc->spec_version_minor, m->spec_version_major, m->spec_version_minor));
    compared = true;
  }
  // No mismatch was found by this point. One parsed and one unparsed area arrive here as true and
  // true, a disc without areas as false and false.
  return conclude(unjudged, compared,
                  "an audio area's TOC did not parse, so its Spec_Version could not be compared against the Master TOC's");
}

RuleOutcome date_field_ranges(const CheckSubject& s) {
  const MasterToc* m = master_toc_of(*s.disc);
  if (!m) return RuleOutcome::not_applicable();
  // Only upper limits are tested, so a zero month or day passes, and so does day 31 in month 2.
  // With month 13 and day 40, only the month is reported.
  if (m->disc_date_month > 12) return RuleOutcome::fail(fmt::format("Disc_Date Month = {} exceeds 12", m->disc_date_month));
  if (m->disc_date_day > 31) return RuleOutcome::fail(fmt::format("Disc_Date Day = {} exceeds 31", m->disc_date_day));
  return RuleOutcome::pass();
}

RuleOutcome genre_code_reserved_zero(const CheckSubject& s) {
  return judge_genres(s, [](const auto& codes, std::size_t i, std::string_view name) -> std::optional<std::string> {
    if (codes[i].reserved != 0) return fmt::format("{} contains a Genre_Code with a non-zero Reserved byte", name);
    return std::nullopt;
  });
}

RuleOutcome genre_code_index_zero_when_table_zero(const CheckSubject& s) {
  return judge_genres(s, [](const auto& codes, std::size_t i, std::string_view name) -> std::optional<std::string> {
    // Table 0 with index 5 fails, while an all-zero code passes as unused.
    if (codes[i].table == 0 && codes[i].index != 0)
      return fmt::format("{} contains a Genre_Code with Genre_Table = 0 but Genre_Index = {} (must be 0)", name,
                         codes[i].index);
    return std::nullopt;
  });
}

RuleOutcome genre_code_table_range(const CheckSubject& s) {
  return judge_genres(s, [](const auto& codes, std::size_t i, std::string_view name) -> std::optional<std::string> {
    if (codes[i].table > 2)
      return fmt::format("{} contains a Genre_Code with Genre_Table = {} (3..255 are Reserved)", name, codes[i].table);
    return std::nullopt;
  });
}

RuleOutcome genre_code_general_index_defined(const CheckSubject& s) {
  return judge_genres(s, [](const auto& codes, std::size_t i, std::string_view name) -> std::optional<std::string> {
    // Index 0 or 30 fails in table 1, and 1 and 29 pass. Codes of other tables are not judged
    // here.
    if (codes[i].table == 1 && (codes[i].index == 0 || codes[i].index > 29))
      return fmt::format("{} contains a General-table Genre_Code with Genre_Index = {} (the General genre table defines "
                         "1..29; 0 and 30..65535 are Reserved)",
                         name, codes[i].index);
    return std::nullopt;
  });
}

RuleOutcome genre4_packing(const CheckSubject& s) {
  return judge_genres(s, [](const auto& codes, std::size_t i, std::string_view name) -> std::optional<std::string> {
    // The bound comes first so that codes[4] is never read when i is 3. For used, unused, used,
    // unused, the pass at i = 1 finds the gap and fails. Four unused codes pass.
    if (i + 1 < 4 && !used(codes[i]) && used(codes[i + 1]))
      return fmt::format("{} has a used Genre_Code after an unused (all-zero) one - used codes must be packed first", name);
    return std::nullopt;
  });
}

}  // namespace sacd::conformance::rules

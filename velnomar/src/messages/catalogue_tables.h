// The catalogue tables: one row per code, the English and the Russian template
// side by side. Each table is checked at compile time to list every code once,
// in code order, so that a code indexes its own row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "velnomar/messages/messages.h"

namespace velnomar::messages::detail {

template <typename Code>
struct CatalogueEntry {
  Code code;
  std::string_view en;
  std::string_view ru;
};

// Reached only when a table breaks the rule below: naming it in a constant
// evaluation stops the build at the table at fault.
void catalogue_rows_must_list_every_code_once_in_code_order();

// A catalogue of N codes. Built at compile time from its rows, which must list
// every code once, in code order: a missing, extra or misplaced row does not build.
template <typename Code, std::size_t N>
struct CatalogueTable {
  std::array<CatalogueEntry<Code>, N> rows;

  // From rows of this catalogue's own entries or, for the table that stands
  // beside the audio readers, of its rows of the same three fields.
  template <typename Row = CatalogueEntry<Code>>
  consteval CatalogueTable(const Row (&table)[N]) : rows{} {
    for (std::size_t i = 0; i < N; ++i) {
      if (static_cast<std::size_t>(table[i].code) != i) catalogue_rows_must_list_every_code_once_in_code_order();
      rows[i] = CatalogueEntry<Code>{table[i].code, table[i].en, table[i].ru};
    }
  }

  // The template of `code` in `lang`; kUnknownMessageText for a code past the table.
  constexpr std::string_view text(Lang lang, std::size_t code) const {
    if (code >= N) return kUnknownMessageText;
    const CatalogueEntry<Code>& e = rows[code];
    return lang == Lang::Russian ? e.ru : e.en;
  }
};

// One file each (build_texts.cpp, ...).
extern const CatalogueTable<BuildText, kBuildTextCount> kBuildTexts;
extern const CatalogueTable<AudioReadText, kAudioReadTextCount> kAudioReadTexts;
extern const CatalogueTable<FieldLabel, kFieldLabelCount> kFieldLabels;
extern const CatalogueTable<DesktopText, kDesktopTextCount> kDesktopTexts;
extern const CatalogueTable<SummaryText, kSummaryTextCount> kSummaryTexts;
extern const CatalogueTable<ChannelText, kChannelTextCount> kChannelTexts;

}  // namespace velnomar::messages::detail

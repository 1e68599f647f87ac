// The catalogue tables: one row per code, the English and the Russian template
// side by side. Each table is checked at compile time to list every code once,
// in code order, so that a code indexes its own row.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "velnomar/messages/messages.h"

namespace velnomar::messages::detail {

template <typename Code>
struct CatalogueEntry {
  Code code;
  std::string_view en;
  std::string_view ru;
};

template <typename Code, std::size_t N>
constexpr bool codes_in_order(const CatalogueEntry<Code> (&table)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(table[i].code) != i) return false;
  }
  return true;
}

std::span<const CatalogueEntry<BuildText>> build_texts_table();
std::span<const CatalogueEntry<AudioReadText>> audio_read_texts_table();
std::span<const CatalogueEntry<FieldLabel>> field_labels_table();
std::span<const CatalogueEntry<DesktopText>> desktop_texts_table();
std::span<const CatalogueEntry<SummaryText>> summary_texts_table();

// The template of `code` in `lang`; kUnknownMessageText for a code past the table.
template <typename Code>
std::string_view lookup(std::span<const CatalogueEntry<Code>> table, Lang lang, std::size_t code) {
  if (code >= table.size()) return kUnknownMessageText;
  const CatalogueEntry<Code>& e = table[code];
  return lang == Lang::Russian ? e.ru : e.en;
}

}  // namespace velnomar::messages::detail

/*
 * Finds a character set by its exact variant name among the kinds numbered below Reserved, else
 * returns nullopt.
 */
#include "sacd/text/charset.h"

namespace sacd {

std::optional<CharacterSet> charset_from_name(std::string_view name) {
  for (std::uint8_t k = 0; k < std::uint8_t(CharsetKind::Reserved); ++k) {
    auto cs = CharacterSet::named(CharsetKind(k));
    if (cs.variant_name() == name) return cs;
  }
  return std::nullopt;
}

}  // namespace sacd

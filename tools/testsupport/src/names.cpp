/*
 * Fills a name with letters up to a size counted in bytes, not in letters, and puts the suffix
 * last.
 */
#include "velnomar/testsupport/names.h"

#include <stdexcept>

namespace velnomar::testsupport {

std::string name_of_bytes(std::size_t bytes, NameScript script, std::string_view suffix) {
  if (bytes < suffix.size()) throw std::invalid_argument("name_of_bytes: the suffix is longer than the name");
  std::size_t letters = bytes - suffix.size();
  std::string name;
  if (script == NameScript::Latin) {
    for (std::size_t i = 0; i < letters; ++i) name.push_back(static_cast<char>('a' + i % 26));
  } else {
    // For 255 bytes with ".txt", 251 are left: one "x" and 125 letters of two bytes, so 1 + 250 +
    // 4 = 255.
    if (letters % 2 != 0) {
      name.push_back('x');
      --letters;
    }
    // "р", "у", "с", "ь" over and over: two bytes each.
    static constexpr std::string_view kCyrillic[] = {"р", "у", "с", "ь"};
    for (std::size_t i = 0; i < letters / 2; ++i) name.append(kCyrillic[i % 4]);
  }
  name.append(suffix);
  return name;
}

}  // namespace velnomar::testsupport

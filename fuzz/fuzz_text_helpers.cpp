// Text helpers on arbitrary bytes: no crash, and the properties callers rely
// on — terminal-safe output holds no control character, folded text holds no
// white-space run, and the language and ISRC helpers keep their promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sacd/base/utf8.h"
#include "sacd/text/language.h"
#include "sacd/text/text_helpers.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  sacd::TerminalText safe = sacd::escape_for_terminal(text);
  if (safe.is_borrowed()) require(safe.view().data() == text.data() && safe.view().size() == text.size());
  sacd::for_each_char(safe.view(), [](char32_t c) {
    require(c == 0x09 || c == 0x0A || !sacd::is_terminal_escaped(c));
  });
  // Escaping what is already safe changes nothing.
  require(sacd::escape_for_terminal(safe.view()).is_borrowed());

  std::string folded;
  sacd::collapse_whitespace(text, folded);
  require(folded.empty() || (folded.front() != ' ' && folded.back() != ' '));
  require(folded.find("  ") == std::string::npos);
  std::string again;
  sacd::collapse_whitespace(folded, again);
  require(again == folded);

  std::string isrc = sacd::normalize_isrc(text);
  require(isrc.find('-') == std::string::npos);
  require(isrc.size() <= text.size());
  if (sacd::is_isrc_shape(isrc)) require(isrc.size() == 12);

  std::string lang = sacd::normalize_language_code(text);
  require(lang == text || sacd::is_iso639_1_code(lang));
  if (size >= 2) {
    auto check = sacd::check_language_code({data[0], data[1]});
    require(!check.found || sacd::is_iso639_1_code(
                                std::string_view(reinterpret_cast<const char*>(check.folded.data()), 2)));
    (void)sacd::format_language_code({data[0], data[1]});
  }
  return 0;
}

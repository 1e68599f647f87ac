// Names of the disc text character sets as the messages show them.
#include <string>

#include "sacd/text/charset.h"
#include "velnomar/messages/messages.h"

namespace velnomar::messages {

// Names of standards read the same in both languages; just the joining word of the ESC variant and
// the word before a reserved code are translated.
std::string charset_display_name(Lang lang, const sacd::CharacterSet& charset) {
  const bool ru = lang == Lang::Russian;
  switch (charset.kind) {
    case sacd::CharsetKind::Iso646: return "ISO 646 IRV";
    case sacd::CharsetKind::Iso8859_1: return "ISO 8859-1";
    case sacd::CharsetKind::RisShiftJis: return "RIS 506";
    case sacd::CharsetKind::KscKorean: return "KSC 5601-1989";
    case sacd::CharsetKind::GbChinese: return "GB 2312-80";
    case sacd::CharsetKind::Big5: return "Big5";
    case sacd::CharsetKind::Iso8859_1Esc: return ru ? "ISO 8859-1 с ESC" : "ISO 8859-1 with ESC";
    // Leaves the switch for the numbered form below, which also takes a kind outside the
    // enumerators.
    case sacd::CharsetKind::Reserved: break;
  }
  // A reserved set has no name to show, so its number stands in: reserved_code 9 gives "code 9" in
  // English and "код 9" in Russian.
  return (ru ? "код " : "code ") + std::to_string(static_cast<unsigned>(charset.reserved_code));
}

}  // namespace velnomar::messages

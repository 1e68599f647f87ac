/*
 * Runs the checks over a Project and gathers what they find into one list of ProjectIssue values,
 * so a caller sees the problems together rather than the first one alone. The order of the steps
 * in check_project is the order of that list, except that text issues of an area wait until the
 * master text has been checked. The text passes share one ChannelState, which records the channels
 * that hold text and makes charset advice on first need. Single fields and channels can also be
 * judged on their own, through the same helpers and with the same rules.
 */
#include "velnomar/project/validate.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "sacd/audio/roles.h"
#include "sacd/base/utf8.h"
#include "sacd/structures/track_lists.h"
#include "sacd/text/disc_text.h"
#include "sacd/text/language.h"
#include "sacd/text/text_helpers.h"
#include "saturating.h"
#include "velnomar/messages/messages.h"
#include "velnomar/project/measures.h"
#include "velnomar/project/text_fields.h"

namespace velnomar::project {
namespace {

using Issues = std::vector<ProjectIssue>;
CharacterSet named(CharsetKind k) { return CharacterSet::named(k); }

// The first character of a text (U+FFFD for a malformed start), or U+0000 for an empty one.
char32_t first_char(std::string_view text) {
  std::size_t pos = 0;
  if (text.empty()) return 0;
  const auto c = sacd::utf8_next(text, pos);
  return c ? *c : sacd::kReplacementChar;
}

// The character an encoding refusal reports: the one it names, else the first
// character that fails on its own, else the text's first character.
char32_t refused_char(const sacd::EditError& error, CharacterSet cs, std::string_view text) {
  if (const auto* e = error.get_if<sacd::edit::CharacterNotInCharset>()) return e->character;
  const auto alone = sacd::find_unencodable_chars(cs, text);
  return alone.empty() ? first_char(text) : alone.front();
}

// A text encoded in ISO 646 (catalogue numbers, web links, ISRCs); a refusal
// other than a character that does not fit reports the text's first character.
struct Iso646Result {
  // Test this before `length`: a refusal leaves `length` at 0, which would pass the upper limits
  // the callers compare it with.
  std::optional<char32_t> refused;
  std::uint64_t length = 0;  // encoded bytes, when it encodes
};
Iso646Result encode_iso646(std::string_view text, std::string_view label) {
  const CharacterSet cs = named(CharsetKind::Iso646);
  const auto encoded = sacd::encode_text_charset(cs, text, label);
  if (encoded) return {std::nullopt, encoded->size()};
  const auto* refusal = encoded.error().get_if<sacd::edit::CharacterNotInCharset>();
  return {refusal ? refusal->character : first_char(text), 0};
}

// One text field encoded once in its channel's set: what the field checks and
// the size measures both need of it.
struct FieldEncoding {
  std::uint64_t bytes = 0;                 // text_field_bytes
  std::optional<char32_t> refused;         // the character that does not encode
  std::optional<std::uint8_t> control;     // the first encoded control byte
};
FieldEncoding encode_field(CharacterSet cs, std::string_view text) {
  FieldEncoding out;
  const auto encoded = sacd::encode_text_charset(cs, text, "velnomar-text-fits");
  const std::uint64_t terminator = cs.terminator_len();
  if (!encoded) {
    // A refused text still counts its terminator, so the size totals of its block can go on
    // without it.
    out.bytes = terminator;
    out.refused = refused_char(encoded.error(), cs, text);
    return out;
  }
  out.bytes = add_sat(encoded->size(), terminator);
  // The encoded bytes are scanned, not the characters, so a control byte that appears only through
  // the encoding is found too. On a refusal there are no bytes to scan and `control` stays unset.
  const auto it = std::find_if(encoded->begin(), encoded->end(), [](std::uint8_t b) { return b < 0x20 || b == 0x7F; });
  if (it != encoded->end()) out.control = *it;
  return out;
}

// The first character below U+0020, U+007F or in U+0080-U+009F, as a byte.
std::optional<std::uint8_t> first_control_char(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    // One-byte characters are tested without decoding. For the rest, U+0085 is stored as C2 85, so
    // its bytes have to be decoded before the range test can see 0x85.
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) return b;
      ++pos;
      continue;
    }
    // utf8_next moves `pos` on, and the loop depends on that even for a malformed sequence, which
    // is passed over here and left to the encoding check.
    const auto c = sacd::utf8_next(text, pos);
    if (c && *c >= 0x80 && *c <= 0x9F) return static_cast<std::uint8_t>(*c);
  }
  return std::nullopt;
}

// The field checks on an already encoded field; `advice()` is asked only for a
// TextNotEncodable.
template <typename AdviceOf>  // () -> SharedCharsetAdvice
std::optional<ProjectIssue> judge_text_field(std::string_view text, const TextFieldLocation& location,
                                             std::uint64_t channel, CharacterSet cs, const FieldEncoding& encoding,
                                             AdviceOf&& advice) {
  // This has to come before the control tests: the escape character is 0x1B, below 0x20, and would
  // otherwise be reported as a plain control character.
  if (cs.kind == CharsetKind::Iso8859_1Esc && text.find('\x1B') != std::string_view::npos) {
    return issue::TextHasEscapeSwitch{location, channel};
  }
  // The text itself is looked at before its encoding, so a control character is reported even
  // where the encoding was refused and `encoding.control` is unset.
  if (const auto control = first_control_char(text)) return issue::TextHasControlChar{location, channel, *control};
  if (encoding.control) return issue::TextHasControlChar{location, channel, *encoding.control};
  // Last, because calling `advice()` can mean gathering a whole channel's texts; a field that
  // stops at an earlier test does not pay for it.
  if (encoding.refused) return issue::TextNotEncodable{advice(), location, channel, *encoding.refused, cs};
  return std::nullopt;
}

// Both bounds are inclusive.
bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }
// These script tests steer the choice of a set in advice_of and have no part in deciding whether a
// text encodes.
bool is_kana(char32_t c) { return in(c, 0x3041, 0x30FF) || in(c, 0x31F0, 0x31FF); }
bool is_hangul(char32_t c) { return in(c, 0xAC00, 0xD7A3) || in(c, 0x1100, 0x11FF) || in(c, 0x3130, 0x318F); }
bool is_ideograph(char32_t c) { return in(c, 0x3400, 0x4DBF) || in(c, 0x4E00, 0x9FFF) || in(c, 0xF900, 0xFAFF); }
bool is_cyrillic(char32_t c) { return in(c, 0x0400, 0x052F); }

// Takes the advice by value so that the visitor can move the character list out of it instead of
// copying it.
CharsetAdvice from_core(sacd::CharsetAdvice core) {
  return std::visit(common::overloaded{
                        [](sacd::advice::Use& u) -> CharsetAdvice { return charset_advice::FitsSet{u.charset}; },
                        [](sacd::advice::ScriptSetLacks& s) -> CharsetAdvice {
                          return charset_advice::ScriptTable{s.charset, std::move(s.chars)};
                        },
                        [](sacd::advice::InNoSet&) -> CharsetAdvice { return charset_advice::InNoSet{}; },
                        [](sacd::advice::NoSingleSet&) -> CharsetAdvice { return charset_advice::NoSingleSet{}; },
                    },
                    core);
}

// The distinct characters of a channel's text in order of first appearance
// (the joining blanks included): every judgement of the advice depends only on
// these, so each is tried once per set, however long the text.
class DistinctChars {
 public:
  void add_text(std::string_view text) {
    if (text.empty()) return;
    // The blank goes between two non-empty texts, not before the first. Adding "AB" and then "BA"
    // leaves A, B and blank in `chars_`: the second text brings nothing new.
    if (any_text_) add(U' ');
    any_text_ = true;
    sacd::for_each_char(text, [&](char32_t c) { add(c); });
  }
  const std::vector<char32_t>& chars() const { return chars_; }
  // Writes the distinct characters back as text, since the charset functions take UTF-8 rather
  // than a list of characters.
  std::string utf8() const {
    std::string out;
    for (const char32_t c : chars_) sacd::append_utf8(out, c);
    return out;
  }

 private:
  void add(char32_t c) {
    if (c < 0x10000) {
      // One bit per character: the upper bits choose the word and the low six the bit in it.
      // U+0041 is 65, so it is bit 1 of word 1.
      std::uint64_t& w = bmp_[c >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (c & 63);
      if (w & bit) return;
      w |= bit;
    } else if (!astral_.insert(c).second) {
      return;
    }
    chars_.push_back(c);
  }
  // 1024 words of 64 bits give 65536 bits, one for each value below 0x10000, so `c >> 6` stays
  // within the vector. Higher characters go to the hash set instead.
  std::vector<std::uint64_t> bmp_ = std::vector<std::uint64_t>(1024, 0);
  std::unordered_set<char32_t> astral_;
  std::vector<char32_t> chars_;
  bool any_text_ = false;
};

// Tries each set of the trial order on the distinct characters. If none holds them all, the
// library's own suggestion is passed on. Otherwise the scripts found point to a preferred set, and
// the library chooses among the sets that fit; without a preference the result is the Cyrillic
// advice or the first fitting set.
CharsetAdvice advice_of(const DistinctChars& distinct) {
  const std::string text = distinct.utf8();
  // Per set (in trial order), the characters it cannot hold, ascending for lookup.
  std::array<std::vector<char32_t>, sacd::CHARSET_TRIAL_ORDER.size()> lacking;
  std::vector<CharacterSet> fitting;
  for (std::size_t i = 0; i < lacking.size(); ++i) {
    lacking[i] = sacd::find_unencodable_chars(sacd::CHARSET_TRIAL_ORDER[i], text);
    if (lacking[i].empty()) fitting.push_back(sacd::CHARSET_TRIAL_ORDER[i]);
    // `holds` looks characters up by binary search, which needs this order.
    std::sort(lacking[i].begin(), lacking[i].end());
  }
  // Leaving here when nothing fits is what makes `fitting.front()` at the end valid.
  if (fitting.empty()) return from_core(sacd::suggest_charset_for_text(text));

  // `kind` must be one of the sets in the trial order, or the index runs past `lacking`. The
  // answer is meaningful only for characters of this text, because the lists name no others.
  const auto holds = [&](CharsetKind kind, char32_t c) {
    const auto at = std::find(sacd::CHARSET_TRIAL_ORDER.begin(), sacd::CHARSET_TRIAL_ORDER.end(), named(kind));
    const auto& l = lacking[static_cast<std::size_t>(at - sacd::CHARSET_TRIAL_ORDER.begin())];
    return !std::binary_search(l.begin(), l.end(), c);
  };
  const auto& chars = distinct.chars();
  const auto any = [&](auto pred) { return std::any_of(chars.begin(), chars.end(), pred); };
  std::optional<CharsetKind> preferred;
  // Kana is tested before ideographs because Japanese text mixes the two, and the ideographs alone
  // would not tell it from Chinese.
  if (any(is_kana)) {
    preferred = CharsetKind::RisShiftJis;
  } else if (any(is_hangul)) {
    preferred = CharsetKind::KscKorean;
  } else if (any([&](char32_t c) {
               // One ideograph that Big5 holds and the other three sets lack is enough. Ideographs
               // shared with one of those sets decide nothing here, and since they lie above
               // U+00FF the two tests below do not match either.
               return is_ideograph(c) && holds(CharsetKind::Big5, c) && !holds(CharsetKind::GbChinese, c) &&
                      !holds(CharsetKind::RisShiftJis, c) && !holds(CharsetKind::KscKorean, c);
             })) {
    preferred = CharsetKind::Big5;
  } else if (!any([](char32_t c) { return c >= 0x80; })) {
    // No character at or above U+0080. A channel without text also ends up here, as `any` is false
    // over an empty list.
    preferred = CharsetKind::Iso646;
  } else if (!any([](char32_t c) { return c >= 0x100; })) {
    preferred = CharsetKind::Iso8859_1;
  }
  // `preferred` is a wish, not the result: it need not be among the fitting sets, so the choice is
  // left to the library with `fitting` as the candidates.
  if (preferred) return from_core(sacd::suggest_charset_among(text, named(*preferred), {}, fitting));
  // Reached only by text with a character at or above U+0100 and none of the deciding signs above.
  // Cyrillic gets an advice of its own that names no set.
  if (any(is_cyrillic)) return charset_advice::Cyrillic{};
  return charset_advice::FitsSet{fitting.front()};
}

// Calls f(c, text) for every non-empty text of every channel below n_channels,
// each channel's texts in the order its advice joins them: the album and disc
// texts, then per area the area texts and every track's texts.
template <typename F>
void for_each_channel_text(const Project& p, std::uint64_t n_channels, F&& f) {
  const auto each = [&](std::size_t c, const auto& fields) {
    for (const std::string* text : fields) {
      if (!text->empty()) f(c, *text);
    }
  };
  // Keeps the index given to `f` below `n_channels` even when a text list is longer than the
  // channel list; AdviceCache indexes its vectors with it unchecked.
  const auto bound = [&](std::size_t size) { return std::min<std::uint64_t>(size, n_channels); };
  for (std::size_t c = 0; c < bound(p.master_text.size()); ++c) each(c, master_text_fields(p.master_text[c]));
  for (const Area& area : p.areas) {
    // The area and track lists may differ in length, so the loop runs to the longer one and tests
    // each list before reading it.
    const std::size_t n = bound(std::max(area.area_text.size(), area.track_text.size()));
    // Channels alternate within an area, so the calls for one channel are not adjacent. Its own
    // texts still arrive in the joining order, which is enough for callers that sort or filter by
    // `c`.
    for (std::size_t c = 0; c < n; ++c) {
      if (c < area.area_text.size()) each(c, area_text_fields(area.area_text[c]));
      if (c < area.track_text.size()) {
        for (const TrackTextFields& track : area.track_text[c].tracks) each(c, track_text_fields(track));
      }
    }
  }
}

// The advice of each channel, made on first use and then kept for the run. The
// first use gathers every channel's texts in one walk over the project.
class AdviceCache {
 public:
  // Keeps a reference to the project and, later, pointers to its strings, so the project must
  // outlive the cache and stay unchanged while it is in use.
  explicit AdviceCache(const Project& project) : project_(project), advice_(project.text_channels.size()) {}
  // `channel` must be below the number of text channels; it is used as an index without a test.
  SharedCharsetAdvice operator()(std::uint64_t channel) {
    const auto c = static_cast<std::size_t>(channel);
    // An empty `texts_` marks the first use. A valid channel means at least one entry after the
    // resize, so the walk over the project is not repeated.
    if (texts_.empty()) {
      texts_.resize(advice_.size());
      for_each_channel_text(project_, advice_.size(),
                            [&](std::size_t ch, const std::string& text) { texts_[ch].push_back(&text); });
    }
    if (!advice_[c]) {
      DistinctChars distinct;
      for (const std::string* text : texts_[c]) distinct.add_text(*text);
      advice_[c] = SharedCharsetAdvice(advice_of(distinct));
    }
    return *advice_[c];
  }

 private:
  const Project& project_;
  std::vector<std::optional<SharedCharsetAdvice>> advice_;
  std::vector<std::vector<const std::string*>> texts_;
};

// ---- The steps --------------------------------------------------------------

bool any_track_web_link(const Project& p) {
  return std::any_of(p.areas.begin(), p.areas.end(), [](const Area& a) {
    // An empty link counts as no link, here and in the link checks.
    return std::any_of(a.tracks.begin(), a.tracks.end(),
                       [](const Track& t) { return t.web_link && !t.web_link->empty(); });
  });
}

bool any_track_copyright(const Project& p) {
  for (const Area& a : p.areas) {
    for (const TrackTextLocale& locale : a.track_text) {
      for (const TrackTextFields& t : locale.tracks) {
        if (!t.copyright.empty() || !t.copyright_phonetic.empty()) return true;
      }
    }
  }
  return false;
}

void check_spec_version(const Project& p, Issues& out) {
  const SpecVersion v = p.spec_version;
  // Another major version ends the step: which fields it would allow is not judged.
  if (v.major != 1) {
    out.emplace_back(issue::UnsupportedSpecVersion{v.major, v.minor});
  } else if (v.minor == 20) {
    // Under 1.20 each of these three kinds of field is reported once, however many tracks carry
    // it. Version 1.30 passes through without an issue.
    if (p.disc_web_link && !p.disc_web_link->empty()) out.emplace_back(issue::FieldRequiresV13{V13Field::DiscWebLink});
    if (any_track_web_link(p)) out.emplace_back(issue::FieldRequiresV13{V13Field::TrackWebLink});
    if (any_track_copyright(p)) out.emplace_back(issue::FieldRequiresV13{V13Field::TrackCopyright});
  } else if (v.minor != 30) {
    out.emplace_back(issue::UnsupportedSpecVersion{1, v.minor});
  }
}

// Accepts one area of either kind, or a stereo area followed by a multichannel one. The order
// counts: multichannel first and stereo second is reported although both kinds are present.
void check_area_set(const Project& p, Issues& out) {
  const auto& areas = p.areas;
  if (areas.empty()) {
    out.emplace_back(issue::NoAreas{});
  } else if (areas.size() > 2 ||
             (areas.size() == 2 && (areas[0].kind != AreaKind::Stereo || areas[1].kind != AreaKind::Multichannel))) {
    out.emplace_back(issue::AreaSetUnsupported{});
  }
}

void check_catalog(const std::optional<std::string>& catalog, CatalogWhich which, Issues& out) {
  if (!catalog || catalog->empty()) return;
  const Iso646Result r = encode_iso646(*catalog, "catalog");
  if (r.refused) {
    out.emplace_back(issue::CatalogNotEncodable{*r.refused, which});
  } else if (r.length >= 17) {
    // Sixteen encoded bytes pass and seventeen are reported.
    out.emplace_back(issue::CatalogTooLong{r.length, which});
  }
}

bool date_is_valid(const DateYmd& d) {
  // A date of zeros throughout is accepted, and has to be let through before the range test, which
  // would refuse year 0.
  if (d.year == 0 && d.month == 0 && d.day == 0) return true;
  if (d.year < 1900 || d.year > 2099 || d.month > 12 || d.day > 31) return false;
  // A day of 0 leaves the date open to the month or the year: 2004-05-00 and 2004-00-00 both pass.
  if (d.day == 0) return true;
  // A day without a month is refused. This also keeps `kDays[d.month - 1]` from being read with
  // month 0.
  if (d.month == 0) return false;
  static constexpr std::uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // By the Gregorian rule 2000 is a leap year and 1900 is not, so 2000-02-29 passes and 1900-02-29
  // does not.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  const unsigned length = d.month == 2 && leap ? 29u : kDays[d.month - 1];
  return d.day <= length;
}

void check_genre_entry(const Genre& g, const GenreListLocation& location, Issues& out) {
  bool index_ok = true;
  // The table decides which indexes are valid: 0 alone in table 0, 1 to 29 in table 1, anything
  // but 0 in table 2. An unknown table returns at once, since its index cannot be judged.
  switch (g.table) {
    case 0: index_ok = g.index == 0; break;
    case 1: index_ok = g.index >= 1 && g.index <= 29; break;
    case 2: index_ok = g.index != 0; break;
    default: out.emplace_back(issue::GenreTableInvalid{location, g.table}); return;
  }
  if (!index_ok) out.emplace_back(issue::GenreIndexInvalid{location, g.index, g.table});
}

// The three checks do not exclude one another: a list of five entries is reported for its length,
// and its entries, the fifth included, are still checked one by one.
void check_genre_list(const std::vector<Genre>& genres, const GenreListLocation& location, Issues& out) {
  if (genres.size() > 4) out.emplace_back(issue::GenreCountExceedsFour{location, genres.size()});
  if (const auto hole = genre_list_hole(genres)) out.emplace_back(issue::GenreListHasHole{location, *hole});
  for (const Genre& g : genres) check_genre_entry(g, location, out);
}

void check_disc_web_link(const Project& p, Issues& out) {
  if (!p.disc_web_link || p.disc_web_link->empty()) return;
  const std::string& link = *p.disc_web_link;
  // No early return: a link that is not an address is still encoded and measured, so it can raise
  // two issues.
  if (!is_web_address(link)) out.emplace_back(issue::WebLinkNotAUrl{});
  const Iso646Result r = encode_iso646(link, "disc web link");
  if (r.refused) {
    out.emplace_back(issue::WebLinkNotEncodable{*r.refused});
  } else if (r.length >= 128) {
    // 127 encoded bytes pass. The reported size is one more than the encoded length, so a link of
    // 128 bytes is reported as 129.
    out.emplace_back(issue::WebLinkTooLong{r.length + 1});
  }
}

// Turns the error of a channel order check into the matching issue for the disc or area named by
// `owner`. A valid order adds nothing, and the order itself is not used.
void add_channel_order_issue(const std::expected<std::vector<std::uint64_t>, ChannelOrderError>& order,
                             const ChannelOrderOwner& owner, Issues& out) {
  if (order) return;
  // The visitor has one lambda per kind of error, so a new kind needs its own here.
  order.error().visit(common::overloaded{
      [&](const channel_order::UnknownChannel&) { out.emplace_back(issue::ChannelListUnknownLanguage{owner}); },
      [&](const channel_order::RepeatedChannel& e) {
        out.emplace_back(issue::ChannelListRepeatedLanguage{owner, e.channel});
      },
      [&](const channel_order::ChannelWithoutText& e) {
        out.emplace_back(issue::ChannelListEmptyChannel{owner, e.channel});
      },
      [&](const channel_order::OmittedChannel& e) {
        out.emplace_back(issue::ChannelListOmitsTextLanguage{owner, e.channel});
      },
      [&](const channel_order::TooManyChannels& e) { out.emplace_back(issue::TooManyTextChannels{owner, e.count}); },
  });
}

void check_text_channels(const Project& p, Issues& out) {
  for (std::size_t c = 0; c < p.text_channels.size(); ++c) {
    const TextChannel& ch = p.text_channels[c];
    // The text passes skip the field checks of a channel with a reserved set, so this is where
    // such a set gets reported.
    if (ch.character_set.kind == CharsetKind::Reserved) {
      out.emplace_back(issue::InvalidCharacterSet{c, ch.character_set.code()});
    }
    // The written-language test is made only for a valid code, which limits a channel to one
    // language issue; it can have a character set issue besides.
    if (!sacd::is_iso639_1_code(ch.language_code)) {
      out.emplace_back(issue::InvalidLanguageCode{ch.language_code, c});
    } else if (sacd::is_unwritten_language(ch.language_code)) {
      out.emplace_back(issue::LanguageNotWritten{ch.language_code, c});
    }
  }
}

void check_channel_config(const Area& area, std::uint64_t a, Issues& out) {
  const std::uint8_t count = area.channels.count;
  // The mute flags are judged only once the count suits the kind of area, so an area gets at most
  // one issue from this chain.
  if (area.kind == AreaKind::Multichannel && count != 5 && count != 6) {
    out.emplace_back(issue::MultichannelChannelCount{count});
  } else if (area.kind == AreaKind::Stereo && count != 2) {
    out.emplace_back(issue::StereoChannelCount{count});
  } else if (!sacd::audio::mute_mask_allowed(count, area.channels.track_mute_flags)) {
    out.emplace_back(issue::IllegalChannelConfig{a, count, area.channels.track_mute_flags});
  }
}

// An area without a map passes. Otherwise the map is completed with the numbers
// complete_channel_pairs adds and compared with the active channels.
void check_channel_map(const Area& area, std::uint64_t a, Issues& out) {
  if (!area.channel_map) return;
  const std::uint8_t count = area.channels.count;
  std::vector<std::uint8_t> expected = sacd::audio::active_channel_numbers(count, area.channels.track_mute_flags);
  std::vector<std::uint8_t> got = *area.channel_map;
  const auto extra = sacd::audio::complete_channel_pairs(count, *area.channel_map);
  got.insert(got.end(), extra.begin(), extra.end());
  // Sorting both sides makes the order of the map irrelevant. They stay lists rather than sets, so
  // a number given twice still counts twice. The issue carries the map as it was given, not the
  // completed one.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  if (got != expected) out.emplace_back(issue::ChannelMapMismatch{*area.channel_map, expected, a});
}

// Handed to the system as a C string, such a path would end at its first NUL and name another
// file.
bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

void check_audio_source(const Area& area, std::uint64_t a, Issues& out) {
  const auto& audio = area.audio;
  if (audio.edit_master && !audio.tracks.empty()) out.emplace_back(issue::AudioSourceIsBoth{a, audio.tracks.size()});
  for (std::size_t t = 0; t < audio.tracks.size(); ++t)
    if (holds_nul(audio.tracks[t].dff_path)) out.emplace_back(issue::PathHoldsNul{a, t});
  // The missing track index tells the edit master's path from the path of a track.
  if (audio.edit_master && holds_nul(audio.edit_master->path)) out.emplace_back(issue::PathHoldsNul{a, std::nullopt});
  // With both sources present, which is reported above, the edit master's tracks are the ones
  // counted.
  const std::uint64_t audio_count = audio.edit_master ? audio.edit_master->tracks.size() : audio.tracks.size();
  if (audio_count != area.tracks.size()) {
    out.emplace_back(issue::AudioTrackCountMismatch{a, audio_count, area.tracks.size()});
  }
}

void check_track_text_lengths(const Area& area, std::uint64_t a, std::uint64_t n_channels, Issues& out) {
  // No list at all means no track text and is fine. A list that exists needs one entry per
  // channel, and each entry one per track.
  if (area.track_text.empty()) return;
  const std::uint64_t entries = area.track_text.size();
  const std::uint64_t tracks = area.tracks.size();
  if (entries != n_channels) {
    out.emplace_back(issue::TrackTextLengthMismatch{TrackTextMismatchForm::ChannelCount, std::nullopt, a, n_channels,
                                                    entries, tracks, std::nullopt});
  }
  // Runs over the entries that exist, also past the last channel, so a list of the wrong length
  // has its track counts checked as well.
  for (std::size_t c = 0; c < area.track_text.size(); ++c) {
    const std::uint64_t of_channel = area.track_text[c].tracks.size();
    if (of_channel != tracks) {
      out.emplace_back(issue::TrackTextLengthMismatch{TrackTextMismatchForm::TrackCount, c, a, n_channels, entries,
                                                      tracks, of_channel});
    }
  }
}

// Checks the normalized code and reports the first problem found. An ISRC that normalizes to
// nothing counts as absent.
std::optional<issue::InvalidIsrc> isrc_problem(std::string_view isrc, std::uint64_t a, std::uint64_t t) {
  const std::string n = sacd::normalize_isrc(isrc);
  if (n.empty()) return std::nullopt;
  // Counts characters, not bytes, so a code of twelve characters with an accented letter among
  // them goes on to the encoding check instead of being reported for its length.
  const std::uint64_t length = sacd::utf8_length(n);
  if (length != 12) return issue::InvalidIsrc{IsrcProblem::Length, std::nullopt, length, a, t};
  const Iso646Result r = encode_iso646(n, "isrc");
  if (r.refused) return issue::InvalidIsrc{IsrcProblem::NotEncodable, *r.refused, std::nullopt, a, t};
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Twelve characters take at least twelve bytes, so the fixed offsets used below stay within `n`.
  const auto all = [&](std::size_t from, std::size_t to, auto pred) {
    return std::all_of(n.begin() + std::ptrdiff_t(from), n.begin() + std::ptrdiff_t(to), pred);
  };
  std::optional<IsrcProblem> problem;
  // GBAB12345678 splits into GB (0 to 1, capitals), AB1 (2 to 4, capitals or digits) and 2345678
  // (5 to 11, digits). Small letters that normalizing leaves in place do not pass.
  if (!all(0, 2, upper)) {
    problem = IsrcProblem::CountryCode;
  } else if (!all(2, 5, [&](char c) { return upper(c) || digit(c); })) {
    problem = IsrcProblem::RegistrantCode;
  } else if (!all(5, 12, digit)) {
    problem = IsrcProblem::Designation;
  }
  if (!problem) return std::nullopt;
  return issue::InvalidIsrc{*problem, std::nullopt, std::nullopt, a, t};
}

// Track web links; returns the per-track sizes of the links that count.
std::vector<std::uint64_t> check_track_web_links(const Area& area, std::uint64_t a, Issues& out) {
  std::vector<std::uint64_t> sizes(area.tracks.size(), 0);
  for (std::size_t t = 0; t < area.tracks.size(); ++t) {
    const auto& link = area.tracks[t].web_link;
    if (!link || link->empty()) continue;
    const bool address = is_web_address(*link);
    if (!address) out.emplace_back(issue::TrackWebLinkNotAUrl{a, t});
    const Iso646Result r = encode_iso646(*link, "track web link");
    if (r.refused) {
      out.emplace_back(issue::TrackWebLinkNotEncodable{a, t, *r.refused});
    } else if (r.length > 127) {
      out.emplace_back(issue::TrackWebLinkTooLong{a, t, r.length + 1});
    } else if (address) {
      // Only a link that is an address, encodes and fits gets a size. The others stay at 0, so a
      // link already reported does not also swell the list measured in check_area.
      sizes[t] = r.length + 1;
    }
  }
  return sizes;
}

// Index marks; returns the per-track mark counts.
std::vector<std::uint64_t> check_index_marks(const Area& area, std::uint64_t a, Issues& out) {
  std::vector<std::uint64_t> counts(area.tracks.size(), 0);
  for (std::size_t t = 0; t < area.tracks.size(); ++t) {
    const auto& marks = area.tracks[t].indexes;
    // Counted before the marks are looked at, so marks with a bad time still take part in the size
    // of the index list.
    counts[t] = marks.size();
    if (marks.size() > 254) out.emplace_back(issue::TooManyIndexMarks{a, t, marks.size()});
    std::optional<std::uint32_t> previous;
    for (std::size_t k = 0; k < marks.size(); ++k) {
      const TrackPoint& m = marks[k];
      if (m.seconds >= 60 || m.frames >= 75) {
        out.emplace_back(issue::IndexMarkOutOfRange{a, t, k, m.minutes, m.seconds, m.frames});
        // A mark out of range leaves `previous` alone, so the next one is compared with the last
        // mark that had a valid time.
        continue;
      }
      const std::uint32_t frames = sacd::time_code_frame_index({m.minutes, m.seconds, m.frames});
      if (frames == 0) out.emplace_back(issue::IndexMarkAtTrackStart{a, t, k});
      if (previous && frames <= *previous) out.emplace_back(issue::IndexMarksNotIncreasing{a, t, k, *previous, frames});
      // Updated even after a mark that goes backwards. With frames 300, 200, 250 the 200 is
      // reported against 300, while 250 is compared with 200 and passes.
      previous = frames;
    }
  }
  return counts;
}

// What one run keeps per text channel.
struct ChannelState {
  // Set by the text passes at the first non-empty text of a channel and read at the end of
  // check_project, which therefore has to come after both passes.
  std::vector<bool> used;
  AdviceCache advice;
};

// The area and track texts of one area (raised at their own place in the
// order), and the area's Track_Text bytes over every channel for its Area TOC.
struct AreaTextPass {
  Issues issues;
  std::uint64_t track_text_bytes_all_channels = 0;
};

AreaTextPass area_text_pass(const Project& p, const Area& area, std::uint64_t a, ChannelState& state) {
  AreaTextPass pass;
  Issues& out = pass.issues;
  const std::uint64_t n_channels = p.text_channels.size();
  // Only a surplus is reported: an area may have text for fewer channels than the project has.
  if (area.area_text.size() > n_channels) {
    out.emplace_back(issue::AreaTextLengthMismatch{a, n_channels, area.area_text.size()});
  }
  std::uint64_t area_text_bytes = 0;
  std::uint64_t track_text_bytes = 0;
  bool any_item = false;
  // Channels past both lists have no text here.
  const std::size_t n = std::min<std::uint64_t>(n_channels, std::max(area.area_text.size(), area.track_text.size()));
  for (std::size_t c = 0; c < n; ++c) {
    const CharacterSet cs = p.text_channels[c].character_set;
    const bool has_track_text = c < area.track_text.size();
    if (cs.kind == CharsetKind::Reserved) {
      // Never checked; its items still take room in the measure of the whole block.
      if (has_track_text) {
        pass.track_text_bytes_all_channels =
            add_sat(pass.track_text_bytes_all_channels, track_text_channel_bytes(cs, area.track_text[c]));
      }
      continue;
    }
    // Wrapped in a lambda so that the cache is asked only when a field fails to encode.
    const auto advice = [&] { return state.advice(c); };
    if (c < area.area_text.size()) {
      const auto fields = area_text_fields(area.area_text[c]);
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::string& text = *fields[f];
        if (text.empty()) continue;
        state.used[c] = true;
        const FieldEncoding enc = encode_field(cs, text);
        // The position `f` is cast to the enum, so area_text_fields must list the fields in the
        // enum's order. The same holds for the track and master fields.
        const auto loc = TextFieldLocation::area(area.kind, a, AreaTextField(f));
        if (auto i = judge_text_field(text, loc, c, cs, enc, advice)) out.push_back(std::move(*i));
        area_text_bytes = add_sat(area_text_bytes, enc.bytes);
      }
    }
    if (!has_track_text) continue;
    const auto& tracks = area.track_text[c].tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
      const auto fields = track_text_fields(tracks[t]);
      // A track starts at 4 bytes before its items. The sum is added to the total only if the
      // track has an item, so tracks without text cost nothing here.
      std::uint64_t size = 4;
      std::uint64_t items = 0;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::string& text = *fields[f];
        if (text.empty()) continue;
        state.used[c] = true;
        ++items;
        const FieldEncoding enc = encode_field(cs, text);
        const auto loc = TextFieldLocation::track(area.kind, a, t, TrackTextField(f));
        if (auto i = judge_text_field(text, loc, c, cs, enc, advice)) out.push_back(std::move(*i));
        size = add_sat(size, track_text_item_bytes_of(enc.bytes));
      }
      // The limit is per track and channel: ten non-empty fields pass, eleven are reported.
      if (items > 10) out.emplace_back(issue::TooManyTrackTextItems{a, t, c, items});
      if (items > 0) {
        any_item = true;
        track_text_bytes = add_sat(track_text_bytes, size);
      }
    }
  }
  // One total over the channels checked above, not a limit for each of them.
  if (area_text_bytes > 1840) out.emplace_back(issue::AreaTextAreaTooLarge{a, area_text_bytes});
  // The fixed 4096 bytes leave 65536 - 4096 = 61440 for the track texts; one byte more is
  // reported.
  const std::uint64_t with_headers = add_sat(track_text_bytes, 4096);
  if (any_item && with_headers > 65536) out.emplace_back(issue::TrackTextAreaTooLarge{a, with_headers});
  // Adds the checked channels to what the reserved ones contributed in the loop. The 65536 limit
  // above leaves the reserved ones out, while the measure of the Area TOC includes them.
  pass.track_text_bytes_all_channels = add_sat(pass.track_text_bytes_all_channels, track_text_bytes);
  return pass;
}

// Step 12 for one area; the area's text issues are returned for their later place.
Issues check_area(const Project& p, const Area& area, std::uint64_t a, ChannelState& state, Issues& out) {
  const std::uint64_t n_tracks = area.tracks.size();
  check_channel_config(area, a, out);
  const auto offset_issues = check_track_offset(a, p.set.sequence, area.track_offset, n_tracks);
  out.insert(out.end(), offset_issues.begin(), offset_issues.end());
  const std::uint8_t max_available = area.channels.max_available_channels;
  // 0 skips the test. Any other value must be at most 6 and no more than the channel count: with 5
  // channels, 5 passes and 6 does not.
  if (max_available >= 7 || (max_available != 0 && max_available > area.channels.count)) {
    out.emplace_back(issue::MaxAvailableChannelsOutOfRange{a, max_available, area.channels.count});
  }
  check_channel_map(area, a, out);
  if (area.kind == AreaKind::Multichannel) {
    for (std::size_t t = 0; t < area.tracks.size(); ++t) {
      if (area.tracks[t].stereo_channels) out.emplace_back(issue::StereoChannelsOutsideStereoArea{a, t});
    }
    if (area.frame_format == FrameFormat::PlainDsd) out.emplace_back(issue::MultichannelMustBeDst{a});
  }
  if (area.tracks.empty()) out.emplace_back(issue::AreaHasNoTracks{a});
  check_audio_source(area, a, out);
  // 255 tracks pass.
  if (n_tracks >= 256) out.emplace_back(issue::TrackCountOutOfRange{a, n_tracks});
  check_track_text_lengths(area, a, p.text_channels.size(), out);
  // A shorter list is accepted; only entries beyond the last track are a mismatch. The loop below
  // checks those entries too.
  if (area.isrc_genre.size() > n_tracks) {
    out.emplace_back(issue::IsrcGenreLengthMismatch{a, area.isrc_genre.size(), n_tracks});
  }
  for (std::size_t t = 0; t < area.isrc_genre.size(); ++t) {
    const TrackIsrcGenre& entry = area.isrc_genre[t];
    if (auto problem = isrc_problem(entry.isrc, a, t)) out.emplace_back(std::move(*problem));
    if (entry.genre) check_genre_entry(*entry.genre, GenreListLocation::track_genre(a, t), out);
  }
  const auto link_sizes = check_track_web_links(area, a, out);
  const auto mark_counts = check_index_marks(area, a, out);

  const auto index_sectors = index_list_sectors(mark_counts);
  // A list that could not be measured is treated like one that is too large. Ten sectors pass.
  if (!index_sectors || *index_sectors >= 11) {
    std::uint64_t total_marks = 0;
    for (const std::uint64_t n : mark_counts) total_marks = add_sat(total_marks, n);
    out.emplace_back(issue::IndexListTooLarge{MeasuredSectors{index_sectors}, a, total_marks});
  }
  const auto link_sectors = weblink_list_sectors(link_sizes);
  if (!link_sectors || *link_sectors >= 5) {
    const auto links = static_cast<std::uint64_t>(
        std::count_if(link_sizes.begin(), link_sizes.end(), [](std::uint64_t s) { return s != 0; }));
    out.emplace_back(issue::TrackWebLinkListTooLarge{MeasuredSectors{link_sectors}, a, links});
  }

  // Has to run before the Area TOC is added up, which needs the track text bytes, although its
  // issues belong later in the list. That is why they are returned instead of written to `out`.
  AreaTextPass text_pass = area_text_pass(p, area, a, state);
  // Without both sizes there is no total to judge, and the list that could not be measured has
  // already been reported above.
  if (index_sectors && link_sectors) {
    const std::uint64_t tt = track_text_sectors_of(text_pass.track_text_bytes_all_channels);
    const std::uint64_t factor = area.frame_format == FrameFormat::Dst || area.kind == AreaKind::Multichannel ? 1 : 0;
    const auto total = area_toc_fits(tt, factor, *index_sectors, *link_sectors);
    if (!total || *total > kAreaTocSectorLimit) {
      out.emplace_back(issue::AreaTocTooLarge{MeasuredSectors{total}, a, tt, *index_sectors, *link_sectors});
    }
  }
  // The move is written out because a member of a local is not moved implicitly on return.
  return std::move(text_pass.issues);
}

void check_master_text(const Project& p, ChannelState& state, Issues& out) {
  // Stops at the shorter list; check_project reports the difference in length itself.
  const std::size_t n = std::min(p.text_channels.size(), p.master_text.size());
  for (std::size_t c = 0; c < n; ++c) {
    const CharacterSet cs = p.text_channels[c].character_set;
    if (cs.kind == CharsetKind::Reserved) continue;
    const auto fields = master_text_fields(p.master_text[c]);
    // Unlike the area texts, the limit here is per channel. Starting at 64, the encoded fields and
    // their terminators may take 2048 - 64 = 1984 bytes.
    std::uint64_t size = 64;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const std::string& text = *fields[f];
      if (text.empty()) continue;
      state.used[c] = true;
      const FieldEncoding enc = encode_field(cs, text);
      const auto loc = TextFieldLocation::master(MasterTextField(f));
      if (auto i = judge_text_field(text, loc, c, cs, enc, [&] { return state.advice(c); })) {
        out.push_back(std::move(*i));
      }
      size = add_sat(size, enc.bytes);
    }
    if (size > 2048) out.emplace_back(issue::MasterTextTooLarge{c, size});
  }
}

bool blank_album_title(const Project& p) {
  // With no master text there is no title to judge. Otherwise the first channel's title alone
  // decides.
  if (p.master_text.empty()) return false;
  const std::string& title = p.master_text.front().album_title;
  // Starts true, so a title without characters counts as blank just like one made of spaces.
  bool blank = true;
  sacd::for_each_char(title, [&](char32_t c) { blank = blank && sacd::is_unicode_white_space(c); });
  return blank;
}

}  // namespace

// Gives one general English message; the single issues are not spelled out in it.
std::string ValidationError::text() const {
  return messages::render_build_text(messages::Lang::English, messages::BuildText::ProjectFailedChecks);
}

// Encodes and judges one field by the same rules as a project run, with advice the caller already
// has. Nothing is counted towards a size limit, and no channel is marked as used.
std::optional<ProjectIssue> check_text_field(std::string_view text, const TextFieldLocation& location,
                                             std::uint64_t channel, CharacterSet cs, const CharsetAdvice& advice) {
  return judge_text_field(text, location, channel, cs, encode_field(cs, text),
                          [&] { return SharedCharsetAdvice(advice); });
}

// Gathers one channel's text in the same order as AdviceCache and so reaches the same advice, but
// walks the whole project on each call. A channel number out of range matches no text and gets the
// advice for an empty channel.
CharsetAdvice channel_charset_advice(const Project& project, std::uint64_t channel) {
  DistinctChars distinct;
  for_each_channel_text(project, project.text_channels.size(), [&](std::size_t c, const std::string& text) {
    if (c == channel) distinct.add_text(text);
  });
  return advice_of(distinct);
}

// Returns nothing when the project passes, else the full list of issues. No step stops the run, so
// later steps must cope with whatever earlier ones have reported, such as lists of unequal length.
std::expected<void, ValidationError> check_project(const Project& p) {
  Issues out;
  check_spec_version(p, out);
  if (p.copy_management == CopyManagement::Protected) out.emplace_back(issue::ProtectedNotSupportedYet{});
  check_area_set(p, out);
  if (p.set.size == 0) out.emplace_back(issue::SetSizeZero{});
  // Sequence numbers run from 1 to the set size. A size of 0 therefore raises this issue as well
  // as the one above, whatever the sequence is.
  if (p.set.sequence == 0 || p.set.sequence > p.set.size) {
    out.emplace_back(issue::SetSequenceOutOfRange{p.set.size, p.set.sequence});
  }
  check_catalog(p.album_catalog, CatalogWhich::Album, out);
  check_catalog(p.disc_catalog, CatalogWhich::Disc, out);
  if (p.date && !date_is_valid(*p.date)) out.emplace_back(issue::InvalidDate{p.date->year, p.date->month, p.date->day});
  check_genre_list(p.album_genres, GenreListLocation::album(), out);
  check_genre_list(p.disc_genres, GenreListLocation::disc(), out);
  check_disc_web_link(p, out);

  const std::uint64_t n_channels = p.text_channels.size();
  add_channel_order_issue(check_master_channel_order(p, n_channels), ChannelOrderOwner::disc(), out);
  for (std::size_t a = 0; a < p.areas.size(); ++a) {
    add_channel_order_issue(check_area_channel_order(p.areas[a], n_channels), ChannelOrderOwner::of_area(a), out);
  }
  check_text_channels(p, out);
  if (p.master_text.size() != n_channels) {
    out.emplace_back(issue::TextChannelCountMismatch{p.master_text.size(), n_channels});
  }

  // One state for the areas and the master text, so that a channel used in either counts as used
  // and its advice is made once.
  ChannelState state{std::vector<bool>(static_cast<std::size_t>(n_channels), false), AdviceCache(p)};
  std::vector<Issues> area_text_issues;
  area_text_issues.reserve(p.areas.size());
  // The areas' other issues go straight to `out`; the returned text issues are kept per area and
  // appended after the master text, in area order.
  for (std::size_t a = 0; a < p.areas.size(); ++a) area_text_issues.push_back(check_area(p, p.areas[a], a, state, out));
  // The advice of each channel is made when a text of it first fails to encode.
  check_master_text(p, state, out);
  for (Issues& issues : area_text_issues) std::move(issues.begin(), issues.end(), std::back_inserter(out));
  for (std::size_t c = 0; c < n_channels; ++c) {
    if (!state.used[c]) out.emplace_back(issue::EmptyTextChannel{c});
  }
  if (blank_album_title(p)) out.emplace_back(issue::AlbumTitleMissing{});

  if (out.empty()) return {};
  // The list is moved into the error, so `out` must not be read after this.
  return std::unexpected(ValidationError(validation::Invalid{std::move(out)}));
}

}  // namespace velnomar::project

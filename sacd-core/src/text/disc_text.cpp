#include "sacd/text/disc_text.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "allowed_codes.h"
#include "sacd/base/utf8.h"
#include "sacd/text/legacy_encoding.h"

namespace sacd {
namespace {

EditError not_in_charset(std::string_view field, char32_t c, std::uint8_t code) {
  return edit::CharacterNotInCharset{std::string(field), c, code, std::nullopt};
}

LegacyEncoding legacy_of(CharacterSet cs) {
  switch (cs.kind) {
    case CharsetKind::RisShiftJis: return LegacyEncoding::ShiftJis;
    case CharsetKind::KscKorean: return LegacyEncoding::EucKr;
    case CharsetKind::GbChinese: return LegacyEncoding::Gbk;
    default: return LegacyEncoding::Big5;
  }
}

// Shift_JIS writes these eight characters only in their JIS X 0208 forms.
char32_t shift_jis_substitute(char32_t c) {
  switch (c) {
    case 0x00A2: return 0xFFE0;
    case 0x00A3: return 0xFFE1;
    case 0x00A5: return 0xFFE5;
    case 0x00AC: return 0xFFE2;
    case 0x2014: return 0x2015;
    case 0x2016: return 0x2225;
    case 0x203E: return 0xFFE3;
    case 0x301C: return 0xFF5E;
    default: return c;
  }
}

// The two-byte sets hold no single-byte codes: ASCII goes full-width.
char32_t full_width(char32_t c) {
  if (c == 0x20) return 0x3000;
  if (c >= 0x21 && c <= 0x7E) return c + 0xFEE0;
  return c;
}

bool latin1_holds(char32_t c, bool esc) {
  if (c == 0x1B) return esc;
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF);
}

// Whether one character, after the set's substitution (Shift_JIS only), is
// written by the two-byte set on its own: a two-byte code of the allowed set.
bool two_byte_char_fits(LegacyEncoding enc, const TwoByteCodeSet* set, char32_t c) {
  if (set == nullptr) return false;
  std::uint8_t b[2];
  if (legacy_encode_char(enc, full_width(c), b) != 2) return false;
  return set->contains(std::uint16_t(b[0] << 8 | b[1]));
}

// Per two-byte set, which BMP characters it holds on their own (the
// substitution included): 8 KiB each, built once from the reverse maps and
// the allowed codes, so that the live check costs a bit test per character.
struct FitsMap {
  std::once_flag once;
  std::unique_ptr<std::array<std::uint64_t, 1024>> bits;
};
FitsMap g_fits[4];

const std::array<std::uint64_t, 1024>& bmp_fits(CharacterSet cs) {
  FitsMap& m = g_fits[cs.code() - 3];
  std::call_once(m.once, [&] {
    auto bits = std::make_unique<std::array<std::uint64_t, 1024>>();
    bits->fill(0);
    const TwoByteCodeSet* set = detail::allowed_code_set(cs);
    const LegacyEncoding enc = legacy_of(cs);
    const bool sjis = cs.kind == CharsetKind::RisShiftJis;
    for (char32_t c = 0; c < 0x10000; ++c) {
      if (two_byte_char_fits(enc, set, sjis ? shift_jis_substitute(c) : c)) {
        (*bits)[c >> 6] |= std::uint64_t(1) << (c & 63);
      }
    }
    m.bits = std::move(bits);
  });
  return *m.bits;
}

// Whether a set holds a character encoded alone, as the live check asks; the
// set's tables are looked up once, when the check is made.
class HoldsAlone {
 public:
  explicit HoldsAlone(CharacterSet cs) : cs_(cs) {
    if (cs.is_two_byte()) {
      fits_ = &bmp_fits(cs);
      set_ = detail::allowed_code_set(cs);
    }
  }
  bool operator()(char32_t c) const {
    switch (cs_.kind) {
      case CharsetKind::Iso646: return c >= 0x20 && c <= 0x7E;
      case CharsetKind::Iso8859_1: return latin1_holds(c, false);
      case CharsetKind::Iso8859_1Esc: return latin1_holds(c, true);
      case CharsetKind::Reserved: return false;
      default: break;
    }
    if (c < 0x10000) return ((*fits_)[c >> 6] >> (c & 63)) & 1;
    return two_byte_char_fits(legacy_of(cs_), set_, c);  // beyond the BMP: no substitution applies
  }

 private:
  CharacterSet cs_;
  const std::array<std::uint64_t, 1024>* fits_ = nullptr;
  const TwoByteCodeSet* set_ = nullptr;
};

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_char(text, [&](char32_t c) { out.push_back(c); });
  return out;
}

// Distinct characters of a text in order of first appearance, filtered.
template <typename Pred>
std::vector<char32_t> distinct_chars_where(std::string_view text, Pred pred) {
  std::vector<char32_t> out;
  std::array<std::uint64_t, 1024> seen_bmp{};
  std::unordered_set<char32_t> seen_astral;
  for_each_char(text, [&](char32_t c) {
    if (c < 0x10000) {
      std::uint64_t& w = seen_bmp[c >> 6];
      const std::uint64_t bit = std::uint64_t(1) << (c & 63);
      if (w & bit) return;
      w |= bit;
    } else {
      if (!seen_astral.insert(c).second) return;
    }
    if (pred(c)) out.push_back(c);
  });
  return out;
}

// The one-byte sets: each character is the byte of its code point, as long as
// the set holds it; the first character it does not hold is refused.
template <typename Holds>
std::expected<Bytes, EditError> encode_one_byte_per_char(std::string_view text, std::string_view field,
                                                         std::uint8_t code, Holds holds) {
  Bytes out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto r = utf8_next(text, pos);
    const char32_t c = r ? *r : kReplacementChar;
    if (!holds(c)) return std::unexpected(not_in_charset(field, c, code));
    out.push_back(std::uint8_t(c));
  }
  return out;
}

// Iso8859_1 and, with `esc`, Iso8859_1Esc.
std::expected<Bytes, EditError> encode_latin1(std::string_view text, std::string_view field, bool esc) {
  return encode_one_byte_per_char(text, field, esc ? 7 : 2, [esc](char32_t c) { return latin1_holds(c, esc); });
}

}  // namespace

namespace detail {

std::expected<Bytes, EditError> encode_two_byte(CharacterSet cs, std::string_view text, std::string_view field,
                                                const TwoByteCodeSet* set) {
  std::u32string chars = to_code_points(text);
  if (cs.kind == CharsetKind::RisShiftJis) {
    for (char32_t& c : chars) c = shift_jis_substitute(c);
  }
  std::u32string wide = chars;
  for (char32_t& c : wide) c = full_width(c);
  const LegacyEncoding enc = legacy_of(cs);
  LegacyEncoded encoded = legacy_encode(enc, wide);
  bool ok = !encoded.unmappable && encoded.bytes.size() % 2 == 0;
  for (std::size_t i = 0; ok && i < encoded.bytes.size(); i += 2) {
    ok = set != nullptr && set->contains(std::uint16_t(encoded.bytes[i] << 8 | encoded.bytes[i + 1]));
  }
  if (ok) return std::move(encoded.bytes);
  // Find the character to report: the first that fails on its own.
  for (char32_t c : chars) {
    if (!two_byte_char_fits(enc, set, c)) return std::unexpected(not_in_charset(field, c, cs.code()));
  }
  return std::unexpected(not_in_charset(field, kReplacementChar, cs.code()));
}

}  // namespace detail

std::expected<Bytes, EditError> encode_text_charset(CharacterSet cs, std::string_view text, std::string_view field) {
  switch (cs.kind) {
    case CharsetKind::Reserved: return std::unexpected(not_in_charset(field, 0, cs.code()));
    case CharsetKind::Iso646:
      return encode_one_byte_per_char(text, field, cs.code(), [](char32_t c) { return c >= 0x20 && c <= 0x7E; });
    case CharsetKind::Iso8859_1: return encode_latin1(text, field, false);
    case CharsetKind::Iso8859_1Esc: return encode_latin1(text, field, true);
    default: return detail::encode_two_byte(cs, text, field, detail::allowed_code_set(cs));
  }
}

std::vector<char32_t> find_unencodable_chars(CharacterSet cs, std::string_view text) {
  const bool esc_set = cs.kind == CharsetKind::Iso8859_1Esc;
  const HoldsAlone holds(cs);
  return distinct_chars_where(text, [&](char32_t c) { return (esc_set && c == 0x1B) || !holds(c); });
}

std::optional<std::string> decode_text_field(ByteView data, std::size_t offset, CharacterSet cs) {
  if (offset > data.size()) return std::nullopt;
  const std::size_t unit = cs.is_two_byte() ? 2 : 1;
  std::size_t end = offset;
  while (end < data.size()) {
    const std::size_t n = std::min(unit, data.size() - end);
    if (n == unit && std::all_of(data.begin() + std::ptrdiff_t(end), data.begin() + std::ptrdiff_t(end + n),
                                 [](std::uint8_t b) { return b == 0; })) {
      break;
    }
    end += n;
  }
  if (end == offset) return std::nullopt;
  const ByteView text = data.subspan(offset, end - offset);
  if (cs.is_two_byte()) return legacy_decode_utf8(legacy_of(cs), text);
  std::string out;
  out.reserve(text.size() * 2);
  for (std::uint8_t b : text) append_utf8(out, b);
  return out;
}

std::string decode_utf8_or_latin1(ByteView data) {
  if (is_valid_utf8(data)) return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) append_utf8(out, b);
  return out;
}

TwoByteTableCheck first_code_outside_set(const TwoByteCodeSet* set, ByteView bytes) {
  if (bytes.size() % 2 != 0) return table_check::OddLength{bytes.size()};
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    if (set == nullptr || !set->contains(std::uint16_t(bytes[i] << 8 | bytes[i + 1]))) {
      return table_check::Outside{{bytes[i], bytes[i + 1]}};
    }
  }
  return table_check::AllInTable{};
}

TwoByteTableCheck first_code_outside_table(CharacterSet cs, ByteView bytes) {
  // A one-byte set has no allowed two-byte codes: it is checked as an absent set.
  return first_code_outside_set(detail::allowed_code_set(cs), bytes);
}

CharsetAdvice suggest_charset_for_text(std::string_view text) {
  std::vector<HoldsAlone> sets(CHARSET_TRIAL_ORDER.begin(), CHARSET_TRIAL_ORDER.end());
  auto in_no_set = distinct_chars_where(text, [&](char32_t c) {
    return std::none_of(sets.begin(), sets.end(), [&](const HoldsAlone& holds) { return holds(c); });
  });
  if (!in_no_set.empty()) return advice::InNoSet{std::move(in_no_set)};
  return advice::NoSingleSet{};
}

CharsetAdvice suggest_charset_among(std::string_view text, CharacterSet script_set, std::array<std::uint8_t, 3> hint,
                                    const std::vector<CharacterSet>& fitting) {
  if (fitting.empty()) return suggest_charset_for_text(text);
  const auto same_variant = [&](CharacterSet cs) { return cs.kind == script_set.kind; };
  if (std::any_of(fitting.begin(), fitting.end(), same_variant)) {
    std::vector<CharacterSet> others;
    std::copy_if(fitting.begin(), fitting.end(), std::back_inserter(others),
                 [&](CharacterSet cs) { return !same_variant(cs); });
    return advice::Use{hint, script_set, std::move(others)};
  }
  return advice::ScriptSetLacks{script_set, find_unencodable_chars(script_set, text)};
}

}  // namespace sacd

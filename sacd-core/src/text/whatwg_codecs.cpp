// Shift_JIS, EUC-KR, GBK/gb18030 and Big5 as the WHATWG Encoding Standard
// defines their decoders and encoders. The decoders follow the standard's byte
// handlers step by step; "prepend to the stream" re-reads bytes of the input,
// which is what they always are. The encoders look code points up in reverse
// maps built once from the same index tables.
#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sacd/base/utf8.h"
#include "sacd/text/legacy_encoding.h"
#include "whatwg_index.h"

namespace sacd {
namespace {

using detail::kIndexBig5;
using detail::kIndexEucKr;
using detail::kIndexGb18030;
using detail::kIndexGb18030Ranges;
using detail::kIndexJis0208;

template <typename T, std::size_t N>
char32_t index_code_point(const T (&index)[N], std::uint32_t pointer) {
  return pointer < N ? char32_t(index[pointer]) : 0;  // 0: no code point
}

bool in_range(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return v >= lo && v <= hi; }

// The index gb18030 ranges code point for a four-byte pointer; 0 when none.
char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The last entry whose pointer is at most `pointer` (the first entry is 0).
  const auto* first = std::begin(kIndexGb18030Ranges);
  const auto* last = std::end(kIndexGb18030Ranges);
  const auto* it = std::upper_bound(first, last, pointer,
                                    [](std::uint32_t p, const std::uint32_t(&e)[2]) { return p < e[0]; });
  const auto& e = *(it - 1);
  return char32_t(e[1] + (pointer - e[0]));
}

// The decoders. `i` is the next byte to read; bytes that the standard puts
// back on the stream are re-read by moving `i` back over them. A sequence cut
// short by the end of the input gives one U+FFFD.
void decode_shift_jis(ByteView in, std::u32string& out) {
  std::uint8_t lead = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i++];
    if (lead != 0) {
      const std::uint8_t l = std::exchange(lead, std::uint8_t(0));
      const std::uint32_t offset = b < 0x7F ? 0x40 : 0x41;
      const std::uint32_t lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      if (in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFC)) {
        const std::uint32_t pointer = (l - lead_offset) * 188 + b - offset;
        if (in_range(pointer, 8836, 10715)) {
          out.push_back(char32_t(0xE000 - 8836 + pointer));
          continue;
        }
        if (char32_t cp = index_code_point(kIndexJis0208, pointer)) {
          out.push_back(cp);
          continue;
        }
      }
      if (b < 0x80) --i;  // an ASCII byte goes back to the stream
      out.push_back(kReplacementChar);
      continue;
    }
    if (b <= 0x80) {
      out.push_back(b);
    } else if (in_range(b, 0xA1, 0xDF)) {
      out.push_back(char32_t(0xFF61 - 0xA1 + b));
    } else if (in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC)) {
      lead = b;
    } else {
      out.push_back(kReplacementChar);
    }
  }
  if (lead != 0) out.push_back(kReplacementChar);
}

// The two-byte decoders of EUC-KR and Big5: ASCII stands for itself, a lead byte
// of 0x81..0xFE waits for the next byte, and `pair(lead, b, out)` writes what the
// two stand for, or answers false when they stand for nothing: then U+FFFD is
// written and an ASCII second byte goes back to the stream.
template <typename Pair>
void decode_two_byte(ByteView in, std::u32string& out, Pair pair) {
  std::uint8_t lead = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i++];
    if (lead != 0) {
      if (!pair(std::exchange(lead, std::uint8_t(0)), b, out)) {
        if (b < 0x80) --i;
        out.push_back(kReplacementChar);
      }
      continue;
    }
    if (b < 0x80) {
      out.push_back(b);
    } else if (in_range(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      out.push_back(kReplacementChar);
    }
  }
  if (lead != 0) out.push_back(kReplacementChar);
}

void decode_euc_kr(ByteView in, std::u32string& out) {
  decode_two_byte(in, out, [](std::uint8_t l, std::uint8_t b, std::u32string& o) {
    if (!in_range(b, 0x41, 0xFE)) return false;
    const char32_t cp = index_code_point(kIndexEucKr, (l - 0x81u) * 190 + (b - 0x41u));
    if (cp != 0) o.push_back(cp);
    return cp != 0;
  });
}

void decode_gb18030(ByteView in, std::u32string& out) {
  std::uint8_t first = 0, second = 0, third = 0;
  std::size_t i = 0;
  while (i < in.size()) {
    const std::uint8_t b = in[i++];
    if (third != 0) {
      char32_t cp = 0;
      if (in_range(b, 0x30, 0x39)) {
        cp = gb18030_ranges_code_point((((first - 0x81u) * 10 + second - 0x30u) * 126 + third - 0x81u) * 10 + b -
                                       0x30u);
      }
      first = second = third = 0;
      if (cp == 0) {
        i -= 3;  // second, third and this byte go back to the stream
        out.push_back(kReplacementChar);
      } else {
        out.push_back(cp);
      }
      continue;
    }
    if (second != 0) {
      if (in_range(b, 0x81, 0xFE)) {
        third = b;
        continue;
      }
      i -= 2;  // second and this byte go back to the stream
      first = second = 0;
      out.push_back(kReplacementChar);
      continue;
    }
    if (first != 0) {
      if (in_range(b, 0x30, 0x39)) {
        second = b;
        continue;
      }
      const std::uint8_t l = std::exchange(first, std::uint8_t(0));
      const std::uint32_t offset = b < 0x7F ? 0x40 : 0x41;
      if (in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFE)) {
        if (char32_t cp = index_code_point(kIndexGb18030, (l - 0x81u) * 190 + (b - offset))) {
          out.push_back(cp);
          continue;
        }
      }
      if (b < 0x80) --i;
      out.push_back(kReplacementChar);
      continue;
    }
    if (b < 0x80) {
      out.push_back(b);
    } else if (b == 0x80) {
      out.push_back(0x20AC);
    } else if (b != 0xFF) {
      first = b;
    } else {
      out.push_back(kReplacementChar);
    }
  }
  if (first != 0 || second != 0 || third != 0) out.push_back(kReplacementChar);
}

void decode_big5(ByteView in, std::u32string& out) {
  decode_two_byte(in, out, [](std::uint8_t l, std::uint8_t b, std::u32string& o) {
    if (!in_range(b, 0x40, 0x7E) && !in_range(b, 0xA1, 0xFE)) return false;
    const std::uint32_t offset = b < 0x7F ? 0x40 : 0x62;
    const std::uint32_t pointer = (l - 0x81u) * 157 + (b - offset);
    // Four pointers stand for a letter with a combining mark.
    switch (pointer) {
      case 1133: o.append({0x00CA, 0x0304}); return true;
      case 1135: o.append({0x00CA, 0x030C}); return true;
      case 1164: o.append({0x00EA, 0x0304}); return true;
      case 1166: o.append({0x00EA, 0x030C}); return true;
      default: break;
    }
    const char32_t cp = index_code_point(kIndexBig5, pointer);
    if (cp != 0) o.push_back(cp);
    return cp != 0;
  });
}

// A reverse map: code point -> pointer. BMP code points in a flat array
// (pointer + 1, 0 for none), the few others in a sorted list.
struct ReverseMap {
  std::vector<std::uint16_t> bmp = std::vector<std::uint16_t>(0x10000, 0);
  std::vector<std::pair<char32_t, std::uint16_t>> astral;

  std::optional<std::uint32_t> find(char32_t c) const {
    if (c < 0x10000) {
      if (auto p = bmp[c]) return p - 1u;
      return std::nullopt;
    }
    auto it = std::lower_bound(astral.begin(), astral.end(), c, [](const auto& e, char32_t v) { return e.first < v; });
    if (it != astral.end() && it->first == c) return it->second;
    return std::nullopt;
  }
  // Records `pointer` for `c`: the first pointer wins unless `last` is set.
  void put(char32_t c, std::uint32_t pointer, bool last) {
    if (c < 0x10000) {
      if (bmp[c] == 0 || last) bmp[c] = std::uint16_t(pointer + 1);
    } else {
      astral.emplace_back(c, std::uint16_t(pointer));
    }
  }
  void seal() {
    // Sorted by code point, then pointer: the first pointer of a code point stays.
    std::sort(astral.begin(), astral.end());
    astral.erase(std::unique(astral.begin(), astral.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                 astral.end());
  }
};

template <typename T, std::size_t N, typename Keep, typename Last>
std::unique_ptr<ReverseMap> build_reverse(const T (&index)[N], Keep keep, Last last) {
  auto m = std::make_unique<ReverseMap>();
  for (std::uint32_t p = 0; p < N; ++p) {
    if (index[p] != 0 && keep(p)) m->put(char32_t(index[p]), p, last(char32_t(index[p])));
  }
  m->seal();
  return m;
}

const ReverseMap& shift_jis_map() {
  // The Shift_JIS encoder skips pointers 8272..8835 (the duplicates of the
  // IBM extensions in rows 89-92).
  static const auto m = build_reverse(
      kIndexJis0208, [](std::uint32_t p) { return p < 8272 || p > 8835; }, [](char32_t) { return false; });
  return *m;
}
const ReverseMap& euc_kr_map() {
  static const auto m = build_reverse(kIndexEucKr, [](std::uint32_t) { return true; }, [](char32_t) { return false; });
  return *m;
}
const ReverseMap& gb18030_map() {
  static const auto m = build_reverse(kIndexGb18030, [](std::uint32_t) { return true; }, [](char32_t) { return false; });
  return *m;
}
const ReverseMap& big5_map() {
  // Pointers below (0xA1 - 0x81) * 157 are the HKSCS extension, never written;
  // six code points with two pointers take the last one.
  static const auto m = build_reverse(
      kIndexBig5, [](std::uint32_t p) { return p >= (0xA1 - 0x81) * 157; },
      [](char32_t c) {
        return c == 0x2550 || c == 0x255E || c == 0x2561 || c == 0x256A || c == 0x5341 || c == 0x5345;
      });
  return *m;
}

// The two bytes of `pointer` in an index of `row` pointers a lead byte: the lead
// from 0x81, the trail from `low` for the first 0x3F of a row and from `high` after.
std::size_t pointer_bytes(std::uint32_t pointer, std::uint32_t row, std::uint32_t low, std::uint32_t high,
                          std::uint8_t out[2]) {
  const std::uint32_t trail = pointer % row;
  out[0] = std::uint8_t(pointer / row + 0x81);
  out[1] = std::uint8_t(trail + (trail < 0x3F ? low : high));
  return 2;
}

// The encoders below see no ASCII: it stands for itself in each.
std::size_t encode_shift_jis(char32_t c, std::uint8_t out[2]) {
  if (c == 0x80) {
    out[0] = 0x80;
    return 1;
  }
  if (c == 0x00A5 || c == 0x203E) {
    out[0] = c == 0x00A5 ? 0x5C : 0x7E;
    return 1;
  }
  if (in_range(c, 0xFF61, 0xFF9F)) {
    out[0] = std::uint8_t(c - 0xFF61 + 0xA1);
    return 1;
  }
  if (c == 0x2212) c = 0xFF0D;
  auto p = shift_jis_map().find(c);
  if (!p) return 0;
  const std::uint32_t lead = *p / 188, trail = *p % 188;
  out[0] = std::uint8_t(lead + (lead < 0x1F ? 0x81 : 0xC1));
  out[1] = std::uint8_t(trail + (trail < 0x3F ? 0x40 : 0x41));
  return 2;
}

std::size_t encode_euc_kr(char32_t c, std::uint8_t out[2]) {
  auto p = euc_kr_map().find(c);
  return p ? pointer_bytes(*p, 190, 0x41, 0x41, out) : 0;
}

// The gb18030 encoder with its GBK flag set: no four-byte sequences.
std::size_t encode_gbk(char32_t c, std::uint8_t out[2]) {
  if (c == 0xE5E5) return 0;
  if (c == 0x20AC) {
    out[0] = 0x80;
    return 1;
  }
  auto p = gb18030_map().find(c);
  return p ? pointer_bytes(*p, 190, 0x40, 0x41, out) : 0;
}

std::size_t encode_big5(char32_t c, std::uint8_t out[2]) {
  auto p = big5_map().find(c);
  // The lead is at least 0xA1: lower pointers are excluded.
  return p ? pointer_bytes(*p, 157, 0x40, 0x62, out) : 0;
}

}  // namespace

std::size_t legacy_encode_char(LegacyEncoding enc, char32_t c, std::uint8_t out[2]) {
  if (c < 0x80) {
    out[0] = std::uint8_t(c);
    return 1;
  }
  switch (enc) {
    case LegacyEncoding::ShiftJis: return encode_shift_jis(c, out);
    case LegacyEncoding::EucKr: return encode_euc_kr(c, out);
    case LegacyEncoding::Gbk: return encode_gbk(c, out);
    case LegacyEncoding::Big5: return encode_big5(c, out);
  }
  return 0;
}

LegacyEncoded legacy_encode(LegacyEncoding enc, std::u32string_view text) {
  LegacyEncoded r;
  r.bytes.reserve(text.size() * 2);
  for (char32_t c : text) {
    std::uint8_t b[2];
    const std::size_t n = legacy_encode_char(enc, c, b);
    if (n == 0) r.unmappable = true;
    r.bytes.insert(r.bytes.end(), b, b + n);
  }
  return r;
}

std::u32string legacy_decode(LegacyEncoding enc, ByteView bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  switch (enc) {
    case LegacyEncoding::ShiftJis: decode_shift_jis(bytes, out); break;
    case LegacyEncoding::EucKr: decode_euc_kr(bytes, out); break;
    case LegacyEncoding::Gbk: decode_gb18030(bytes, out); break;
    case LegacyEncoding::Big5: decode_big5(bytes, out); break;
  }
  return out;
}

std::string legacy_decode_utf8(LegacyEncoding enc, ByteView bytes) {
  std::string out;
  for (char32_t c : legacy_decode(enc, bytes)) append_utf8(out, c);
  return out;
}

}  // namespace sacd

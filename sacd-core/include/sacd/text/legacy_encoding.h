// Encoders and decoders of the four legacy two-byte encodings that disc texts
// use, as the WHATWG Encoding Standard defines them: Shift_JIS, EUC-KR, GBK
// (the gb18030 decoder; the gb18030 encoder with its GBK flag) and Big5.
//
// Decoding never fails: each malformed sequence becomes U+FFFD, and there is no
// byte-order-mark handling. Encoding reports characters without a mapping.
// All functions are reentrant; the encoders' reverse maps are built once, on
// first use, and are read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sacd/base/bytes.h"

namespace sacd {

enum class LegacyEncoding : std::uint8_t { ShiftJis, EucKr, Gbk, Big5 };

// Encodes one scalar value into out[0..1]; returns the byte count (1 or 2), or
// 0 when the encoding has no mapping for it.
std::size_t legacy_encode_char(LegacyEncoding enc, char32_t c, std::uint8_t out[2]);

struct LegacyEncoded {
  Bytes bytes;              // the bytes of every character that had a mapping
  bool unmappable = false;  // true when at least one character had none
};
LegacyEncoded legacy_encode(LegacyEncoding enc, std::u32string_view text);

// Decodes to scalar values / to UTF-8.
std::u32string legacy_decode(LegacyEncoding enc, ByteView bytes);
std::string legacy_decode_utf8(LegacyEncoding enc, ByteView bytes);

}  // namespace sacd

// Disc text decoding of arbitrary bytes: the four legacy decoders and
// decode_text_field in every character set, with the decoded text encoded
// again and run through the live check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sacd/base/bytes.h"
#include "sacd/base/utf8.h"
#include "sacd/text/disc_text.h"
#include "sacd/text/legacy_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sacd;
  if (size == 0) return 0;
  // The first byte picks the offset of the text field; the rest is the data.
  const std::size_t offset = data[0];
  const ByteView bytes(data + 1, size - 1);

  for (auto enc : {LegacyEncoding::ShiftJis, LegacyEncoding::EucKr, LegacyEncoding::Gbk, LegacyEncoding::Big5}) {
    const std::u32string text = legacy_decode(enc, bytes);
    // Every decoded unit is a scalar value, and no more come out than bytes go in
    // (Big5's four two-code-point pointers take two bytes each).
    if (text.size() > bytes.size()) std::abort();
    for (char32_t c : text) {
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
    }
    // Encoding what was decoded: each mapped character's bytes decode back to it.
    std::uint8_t b[2];
    for (char32_t c : text) {
      const std::size_t n = legacy_encode_char(enc, c, b);
      if (n == 0) continue;
      const std::u32string back = legacy_decode(enc, ByteView(b, n));
      if (back.size() != 1 || back[0] != c) std::abort();
    }
  }

  for (std::uint8_t code = 0; code <= 8; ++code) {
    const CharacterSet cs = CharacterSet::from_code(code);
    auto text = decode_text_field(bytes, offset, cs);
    if (offset > bytes.size() && text) std::abort();
    if (!text) continue;
    if (!is_valid_utf8(*text)) std::abort();
    auto unencodable = find_unencodable_chars(cs, *text);
    auto encoded = encode_text_charset(cs, *text, "fuzz");
    // The live check and the encoder agree on whether the text fits (ESC in
    // Iso8859_1Esc is the one character only the live check refuses).
    if (encoded.has_value() && !unencodable.empty() &&
        !(cs.kind == CharsetKind::Iso8859_1Esc && unencodable.size() == 1 && unencodable[0] == 0x1B)) {
      std::abort();
    }
    if (!encoded.has_value() && unencodable.empty()) std::abort();
    if (encoded && cs.is_two_byte() &&
        !std::holds_alternative<table_check::AllInTable>(first_code_outside_table(cs, *encoded))) {
      std::abort();
    }
  }
  (void)decode_utf8_or_latin1(bytes);
  return 0;
}

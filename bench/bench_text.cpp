// Disc text: the live check, encoding and decoding over 100 000 characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "sacd/base/utf8.h"
#include "sacd/text/disc_text.h"
#include "sacd/text/legacy_encoding.h"

namespace {

using namespace sacd;

// 100 000 characters: ASCII words, Latin-1 letters, kana, hanzi/kanji, hangul,
// symbols and a few emoji, drawn by a fixed generator.
const std::string& mixed_text() {
  static const std::string text = [] {
    std::string s;
    std::uint32_t x = 12345;
    // Steps the generator, with unsigned wraparound, and drops the low eight bits, which repeat
    // with short periods in a generator of this kind.
    auto next = [&] { return x = x * 1664525u + 1013904223u, x >> 8; };
    for (int i = 0; i < 100000; ++i) {
      // Two separate draws, so the choice of character class does not fix the character within it.
      const std::uint32_t r = next(), pick = r % 100, v = next();
      char32_t c;
      // The limits are cumulative percentages: 45 in 100 are ASCII, 10 Latin-1, and only a pick of
      // 99 gives an emoji. A pick of 72, for example, lands in the range from U+4E00 to U+9FA5.
      if (pick < 45) c = v % 6 == 0 ? U' ' : char32_t(U'a' + v % 26);
      else if (pick < 55) c = char32_t(0xC0 + v % 64);
      else if (pick < 65) c = char32_t(0x3041 + v % 83);
      else if (pick < 80) c = char32_t(0x4E00 + v % 0x51A6);
      else if (pick < 90) c = char32_t(0xAC00 + v % 11172);
      else if (pick < 99) c = char32_t(0x2000 + v % 0x600);
      else c = char32_t(0x1F600 + v % 80);
      append_utf8(s, c);
    }
    return s;
  }();
  return text;
}

// The characters of the mixed text that a set holds, as one text.
std::string fitting_text(CharacterSet cs) {
  std::string s;
  for_each_char(mixed_text(), [&](char32_t c) {
    std::string one = to_utf8(c);
    // Each character is checked alone, and an empty report means the set holds it.
    if (find_unencodable_chars(cs, one).empty()) s += one;
  });
  return s;
}

void BM_FindUnencodableChars(benchmark::State& state) {
  const CharacterSet cs = CharacterSet::from_code(std::uint8_t(state.range(0)));
  const std::string& text = mixed_text();
  benchmark::DoNotOptimize(find_unencodable_chars(cs, "x"));  // builds the set's tables
  // The text is not filtered here, so the time includes reporting the characters that the set
  // lacks.
  for (auto _ : state) benchmark::DoNotOptimize(find_unencodable_chars(cs, text));
  state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
  state.SetLabel(std::string(cs.variant_name()));
}
BENCHMARK(BM_FindUnencodableChars)->DenseRange(1, 7);

void BM_EncodeTextCharset(benchmark::State& state) {
  const CharacterSet cs = CharacterSet::from_code(std::uint8_t(state.range(0)));
  // Filtered before the loop, so the timed calls meet no character outside the set.
  const std::string text = fitting_text(cs);
  for (auto _ : state) benchmark::DoNotOptimize(encode_text_charset(cs, text, "bench"));
  state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
  state.SetLabel(std::string(cs.variant_name()));
}
BENCHMARK(BM_EncodeTextCharset)->DenseRange(3, 6);

void BM_DecodeTextField(benchmark::State& state) {
  const CharacterSet cs = CharacterSet::from_code(std::uint8_t(state.range(0)));
  // Encoded once ahead of the timing; filtering first matters because the result is dereferenced
  // straight away.
  const Bytes bytes = *encode_text_charset(cs, fitting_text(cs), "bench");
  for (auto _ : state) benchmark::DoNotOptimize(decode_text_field(bytes, 0, cs));
  // Counts encoded bytes, while the encoding benchmark counts UTF-8 bytes, so the two rates are
  // not directly comparable.
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
  state.SetLabel(std::string(cs.variant_name()));
}
BENCHMARK(BM_DecodeTextField)->DenseRange(3, 6);

}  // namespace

BENCHMARK_MAIN();

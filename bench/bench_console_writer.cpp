// The console's terminal-safe writer over mixed UTF-8 with 1% bad bytes,
// written in pieces onto /dev/null. It carries disc-doc's long reports.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sacd/base/utf8.h"
#include "velnomar/cli/console.h"

namespace {

// 8 MiB of text in words of 2 to 9 characters, each word in one script
// (ASCII 60%, Cyrillic 25%, CJK 14%, emoji 1%), separated by blanks, with a line
// feed or tab now and then; 1% of the bytes are bad (0xFF, 0xC3 without a
// follower, or a lone continuation byte) and 0.2% are CR or ESC. With
// `per_character` set every character draws its script anew, the worst case
// for a decoder's branches.
std::string make_text(bool per_character) {
  std::string s;
  std::uint32_t x = 2718281;
  auto next = [&] { return x = x * 1664525u + 1013904223u, x >> 8; };
  std::uint32_t script = 0;
  while (s.size() < (8u << 20)) {
    const std::uint32_t word = 2 + next() % 8;
    for (std::uint32_t i = 0; i < word; ++i) {
      if (per_character || i == 0) script = next() % 100;
      const std::uint32_t v = next();
      if (v % 1000 < 10) {
        const char bad[] = {'\xff', '\xc3', '\x80'};
        s.push_back(bad[v % 3]);
      } else if (v % 1000 < 12) {
        s.push_back(v % 2 ? '\r' : '\x1b');
      } else if (script < 60) {
        s.push_back(char('a' + v % 26));
      } else if (script < 85) {
        sacd::append_utf8(s, char32_t(0x430 + v % 32));
      } else if (script < 99) {
        sacd::append_utf8(s, char32_t(0x4E00 + v % 0x51A6));
      } else {
        sacd::append_utf8(s, char32_t(0x1F600 + v % 80));
      }
    }
    const std::uint32_t sep = next() % 20;
    s.push_back(sep == 0 ? '\n' : sep == 1 ? '\t' : ' ');
  }
  return s;
}

const std::string& text_for(bool per_character) {
  static const std::string words = make_text(false);
  static const std::string characters = make_text(true);
  return per_character ? characters : words;
}

void BM_ConsoleWriter(benchmark::State& state) {
  const std::string& text = text_for(state.range(1) != 0);
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) {
    state.SkipWithError("/dev/null cannot be opened");
    return;
  }
  const std::size_t piece = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    velnomar::cli::ConsoleWriter writer(sink);
    for (std::size_t at = 0; at < text.size(); at += piece)
      benchmark::DoNotOptimize(writer.write(std::string_view(text).substr(at, piece)));
    benchmark::DoNotOptimize(writer.flush());
  }
  std::fclose(sink);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
// Arguments: bytes per write, and 1 for the per-character script mix.
BENCHMARK(BM_ConsoleWriter)->Args({4096, 0})->Args({80, 0})->Args({4096, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

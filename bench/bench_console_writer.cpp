// The console's terminal-safe writer over a report-like text: mixed UTF-8
// (ASCII lines, Cyrillic, CJK, tabs, a few controls) with 1% bad bytes, written
// in 4 KiB pieces onto /dev/null. It carries disc-doc's long reports.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "sacd/base/utf8.h"
#include "velnomar/cli/console.h"

namespace {

// 8 MiB of text; one byte in a hundred is 0xFF, 0xC3 without a follower, or a
// lone continuation byte.
const std::string& report_text() {
  static const std::string text = [] {
    std::string s;
    std::uint32_t x = 2718281;
    auto next = [&] { return x = x * 1664525u + 1013904223u, x >> 8; };
    while (s.size() < (8u << 20)) {
      const std::uint32_t pick = next() % 1000, v = next();
      if (pick < 10) {
        const char bad[] = {'\xff', '\xc3', '\x80'};
        s.push_back(bad[v % 3]);
      } else if (pick < 600) {
        s.push_back(v % 40 == 0 ? '\n' : v % 7 == 0 ? ' ' : char('a' + v % 26));
      } else if (pick < 850) {
        sacd::append_utf8(s, char32_t(0x430 + v % 32));
      } else if (pick < 990) {
        sacd::append_utf8(s, char32_t(0x4E00 + v % 0x51A6));
      } else if (pick < 996) {
        s.push_back('\t');
      } else {
        s.push_back(v % 2 ? '\r' : '\x1b');
      }
    }
    return s;
  }();
  return text;
}

void BM_ConsoleWriter(benchmark::State& state) {
  const std::string& text = report_text();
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
BENCHMARK(BM_ConsoleWriter)->Arg(4096)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

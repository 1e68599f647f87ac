// The console's terminal-safe writer on arbitrary bytes cut at arbitrary
// points: the output equals the one-write output, is valid UTF-8, and holds no
// control character but tab and line feed and no bidirectional control; on
// valid UTF-8 it is the library's own escaping.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"
#include "velnomar/cli/console.h"

namespace {

namespace cli = velnomar::cli;

void require(bool ok) {
  if (!ok) std::abort();
}

// Writes `text` through a ConsoleWriter in pieces whose lengths come from `cuts`.
std::string through_writer(std::string_view text, std::string_view cuts) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  require(f != nullptr);
  {
    cli::ConsoleWriter writer(f);
    std::size_t at = 0;
    for (std::size_t i = 0; at < text.size(); ++i) {
      const std::size_t piece = cuts.empty() ? text.size() : 1 + static_cast<unsigned char>(cuts[i % cuts.size()]) % 13;
      require(writer.write(text.substr(at, piece)).has_value());
      at += std::min(piece, text.size() - at);
    }
    require(writer.flush().has_value());
  }
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first bytes (up to 8, as many as the first byte says) choose the cuts.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t n_cuts = size == 0 ? 0 : std::min<std::size_t>(size - 1, data[0] % 9);
  const std::string_view cuts = input.substr(size == 0 ? 0 : 1, n_cuts);
  const std::string_view text = input.substr(size == 0 ? 0 : 1 + n_cuts);

  const std::string whole = through_writer(text, {});
  require(through_writer(text, cuts) == whole);
  require(cli::terminal_safe(text) == whole);
  require(sacd::is_valid_utf8(whole));
  // On valid UTF-8 the writer escapes exactly as the library's escaping does.
  if (sacd::is_valid_utf8(text)) require(whole == sacd::escape_for_terminal(text).view());
  sacd::for_each_char(whole, [](char32_t c) {
    require(c == 0x09 || c == 0x0A || !sacd::is_terminal_escaped(c));
  });
  return 0;
}

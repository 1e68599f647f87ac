// velnomar-devtool structure: parses a file's bytes as one on-disc structure and
// writes the structure emitted again to standard output, so outside checks can
// compare the two byte for byte.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "devtool.h"
#include "sacd/structures/area_toc.h"
#include "sacd/text/charset.h"
#include "sacd/structures/master_text.h"
#include "sacd/structures/master_toc.h"
#include "sacd/structures/track_lists.h"
#include "sacd/structures/track_text.h"

namespace velnomar::devtool {
namespace {

// Runs as one pass: options and the two positional arguments are collected, the kind is checked
// against a fixed list, the file is read, and the branch for that kind hands the bytes to its
// parser. Each branch goes through the same template, which emits the parsed value again or passes
// the parse error on, so a single result variable feeds the error print and the output. The number
// and character set helpers turn bad option text into an empty optional, which the caller reports
// as a usage error.
constexpr const char* kStructureName = "structure";

// Accepts decimal digits only, over the whole string: empty text, a sign, a blank, trailing
// characters such as "12x", overflow of unsigned and values above max all give nullopt.
std::optional<unsigned> parse_uint(const std::string& s, unsigned max) {
  unsigned v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// A variant name ("Iso646" ... "Iso8859_1Esc") or a decimal Character_Set_Code.
std::optional<sacd::CharacterSet> parse_charset(const std::string& s) {
  // The name is tried first, so digits are read as a code only when no set has that name.
  if (auto cs = sacd::charset_from_name(s)) return cs;
  if (auto code = parse_uint(s, 255)) return sacd::CharacterSet::from_code(std::uint8_t(*code));
  return std::nullopt;
}

template <typename T>
std::expected<sacd::Bytes, sacd::ImageReadError> reemit(const std::expected<T, sacd::ImageReadError>& parsed) {
  // A failed parse has to return here, because the next line dereferences the value.
  VN_TRY(parsed);
  return sacd::emit_bytes(*parsed);
}

int run_structure(const Args& args) {
  std::optional<std::string> kind, path;
  unsigned tracks = 0, channel = 0;
  std::optional<unsigned> text_channels;
  std::vector<sacd::CharacterSet> charsets;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--tracks" || a == "--text-channels" || a == "--channel") {
      if (!has_value) return usage_error(kStructureName, a + " needs a value");
      // The lists take any count so that their own refusal of more than 255 can be seen.
      const unsigned max = a == "--tracks" ? 65535 : 255;
      // The increment consumes the value, so the loop does not see it again as a positional
      // argument, while a still names the option for the message.
      auto v = parse_uint(args[++i], max);
      if (!v) return usage_error(kStructureName, a + " takes a number 0.." + std::to_string(max));
      if (a == "--tracks") tracks = *v;
      else if (a == "--text-channels") text_channels = *v;
      else channel = *v;
    } else if (a == "--charset") {
      if (!has_value) return usage_error(kStructureName, "--charset needs a value");
      auto cs = parse_charset(args[++i]);
      if (!cs) return usage_error(kStructureName, "unknown character set " + args[i]);
      // The option may be repeated; the sets keep their command-line order.
      charsets.push_back(*cs);
    } else if (a.starts_with("--")) {
      return usage_error(kStructureName, "unknown option " + a);
    } else if (!kind) {
      kind = a;
    } else if (!path) {
      path = a;
    } else {
      return usage_error(kStructureName, "too many arguments");
    }
  }
  if (!kind || !path) return usage_error(kStructureName, "a kind and an input file are needed");
  static constexpr std::string_view kKinds[] = {"master-toc", "master-text", "area-toc", "track-text",
                                                "trl1",       "trl2",        "igl"};
  // Checked before the file is read. Options that the chosen kind does not use are accepted and
  // ignored.
  if (std::find(std::begin(kKinds), std::end(kKinds), *kind) == std::end(kKinds))
    return usage_error(kStructureName, "unknown kind " + *kind);

  std::string data;
  if (!read_file(*path, data)) return 1;
  const sacd::ByteView bytes = sacd::as_bytes_view(data);

  // A placeholder, as each branch below assigns out. The last branch takes whatever kind is left,
  // so a name added to kKinds without its own branch would be parsed as "igl".
  std::expected<sacd::Bytes, sacd::ImageReadError> out = std::unexpected(sacd::ImageReadError::malformed(""));
  if (*kind == "master-toc") {
    out = reemit(sacd::MasterToc::parse(bytes));
  } else if (*kind == "master-text") {
    out = reemit(sacd::MasterText::parse(bytes, std::uint8_t(text_channels.value_or(0)), std::uint8_t(channel)));
  } else if (*kind == "area-toc") {
    out = reemit(sacd::AreaToc::parse(bytes));
  } else if (*kind == "track-text") {
    // Without --text-channels the count follows the sets given: two --charset options make n 2. An
    // explicit count wins, even 0.
    const unsigned n = text_channels.value_or(unsigned(charsets.size()));
    // Keeps the narrowing casts below exact: --tracks 256 passes the option parser but would
    // become 0 as a uint8_t.
    if (tracks > 255 || n > 255) return usage_error(kStructureName, "track-text takes at most 255 tracks and text channels");
    out = reemit(sacd::TrackText::parse(bytes, std::uint8_t(n), std::uint8_t(tracks), charsets));
  } else if (*kind == "trl1") {
    out = reemit(sacd::Trl1::parse(bytes, tracks));
  } else if (*kind == "trl2") {
    out = reemit(sacd::Trl2::parse(bytes, tracks));
  } else {  // "igl"
    out = reemit(sacd::IsrcGenreList::parse(bytes, tracks));
  }
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().text().c_str());
    return 1;
  }
  // Output is buffered, so a write error may show only at the flush; without that test a cut-off
  // structure could still exit 0.
  if (std::fwrite(out->data(), 1, out->size(), stdout) != out->size() || std::fflush(stdout) != 0) return 1;
  return 0;
}

}  // namespace

VELNOMAR_DEVTOOL_COMMAND(kStructureName,
                         "<master-toc|master-text|area-toc|track-text|trl1|trl2|igl> [--tracks N] "
                         "[--text-channels N] [--channel K] [--charset NAME ...] <in-file>",
                         run_structure);

}  // namespace velnomar::devtool

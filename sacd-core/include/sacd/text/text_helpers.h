// Small text and path helpers for file names and for text shown to the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/debug_quote.h"

namespace sacd {

// The scratch name of an image under construction: the destination's full
// text with ".partial" appended (disc.iso -> disc.iso.partial, same folder).
std::filesystem::path partial_scratch_path(const std::filesystem::path& destination);

// True for the Unicode White_Space characters: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// The text without Unicode white space at either end (a view into `text`).
// Malformed UTF-8 bytes count as text, never as white space.
std::string_view trim_white_space(std::string_view text);
// The text without Unicode white space at its end.
std::string_view trim_end_white_space(std::string_view text);

// Unicode's full lower-case mapping, independent of any locale (so "Straße"
// stays, "ΑΣ" becomes "ας" and "İ" becomes "i̇"); none for text that is not
// UTF-8.
std::optional<std::string> unicode_lower_case(std::string_view text);

// Appends `text` to `sink` with every run of Unicode white space folded to one
// blank and leading and trailing white space removed; white space only appends
// nothing. Bytes that are not valid UTF-8 are copied as they stand.
void collapse_whitespace(std::string_view text, std::string& sink);

// The result of escape_for_terminal: either the caller's text itself (borrowed,
// no copy made; it must not outlive that text) or a new escaped text.
class TerminalText {
 public:
  static TerminalText borrowed(std::string_view text) { return TerminalText(text, std::nullopt); }
  static TerminalText owned(std::string text) { return TerminalText({}, std::move(text)); }

  // True when nothing needed escaping and the caller's text is returned as is.
  bool is_borrowed() const noexcept { return !owned_.has_value(); }
  std::string_view view() const noexcept { return owned_ ? std::string_view(*owned_) : borrowed_; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

 private:
  TerminalText(std::string_view b, std::optional<std::string> o) : borrowed_(b), owned_(std::move(o)) {}
  std::string_view borrowed_;
  std::optional<std::string> owned_;
};

// True for the bidirectional controls, Unicode's Bidi_Control characters: the
// marks U+061C, U+200E, U+200F and the embedding, override and isolate controls
// U+202A..U+202E, U+2066..U+2069. Printed raw, they make a terminal show the
// text after them in another order, so a name could read reversed, and none of
// them shows itself.
constexpr bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The one table of what the console never prints raw: the control characters
// (common::is_control_character), the bidirectional controls, and the line and
// paragraph separators U+2028, U+2029 (invisible, and a terminal may break the
// line at them). Tab and line feed are control characters; a text keeps them
// where they lay it out (escape_for_terminal).
constexpr bool is_terminal_escaped(char32_t c) {
  return common::is_control_character(c) || is_bidi_control(c) || c == 0x2028 || c == 0x2029;
}

// Makes a text safe to print on a terminal: carriage return becomes "[CR]",
// escape "[ESC]", every other character of the table above but tab and line feed
// "[U+XXXX]" (upper-case hex, at least four digits). Everything else, including
// malformed UTF-8 bytes, stays as it is. When nothing needs escaping the result
// borrows `text` without copying.
TerminalText escape_for_terminal(std::string_view text);
// A path or a name as it stands inside a printed line: escaped as above, and
// tab and line feed too ("[U+0009]", "[U+000A]"), which in a name would break
// the line or its columns.
std::string escape_name_for_terminal(std::string_view text);

// An audio range of an image: first and last LSN.
using LsnPair = std::pair<std::uint64_t, std::uint64_t>;

// Appends disc-doc's note for a requested --from/--to range that holds no audio
// sector; with audio ranges it lists them as "first..last" joined by ", ".
void format_pairs_joined(std::string& sink, std::uint64_t from, std::uint64_t to,
                         std::span<const LsnPair> audio_ranges);

}  // namespace sacd

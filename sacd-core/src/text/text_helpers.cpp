/*
 * Helpers that trim, lower-case, collapse and escape UTF-8 text, and that build a scratch path and
 * a range message. The white-space functions and the escaper share one pattern: utf8_next decodes
 * a character and moves the position on, a test classifies it, and malformed bytes count as
 * ordinary content. Lower-casing instead goes through ICU in UTF-16 and refuses malformed input.
 * No state is kept between calls.
 */
#include "sacd/text/text_helpers.h"

#include <fmt/format.h>
#include <unicode/ustring.h>

#include "sacd/base/utf8.h"

namespace sacd {

std::filesystem::path partial_scratch_path(const std::filesystem::path& destination) {
  // Appended to the native text, not via replace_extension: the extension stays.
  return std::filesystem::path(destination.native() + ".partial");
}

bool is_unicode_white_space(char32_t c) {
  // VT (0x0B) counts as white space here, unlike in the ISRC rules of language.cpp. U+200B lies
  // just past the 2000..200A range and does not count.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // first == text.size() means no content seen yet. For two spaces, "ab" and a space, first
  // becomes 2 and end 4; a text of white space alone leaves end at 0 and yields an empty view.
  std::size_t first = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = pos;
    auto c = utf8_next(text, pos);
    if (c && is_unicode_white_space(*c)) continue;
    if (first == text.size()) first = at;
    end = pos;
  }
  return first < end ? text.substr(first, end - first) : std::string_view{};
}

// Scans forward and remembers where the last content character ended, so leading and inner white
// space stays. The result is a view into the caller's text, which must outlive it.
std::string_view trim_end_white_space(std::string_view text) {
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = utf8_next(text, pos);
    if (!c || !is_unicode_white_space(*c)) end = pos;
  }
  return text.substr(0, end);
}

std::optional<std::string> unicode_lower_case(std::string_view text) {
  // The size limit keeps the two UTF-16 buffer sizes below, at most three units per input byte
  // plus one, within the int32_t that ICU takes.
  if (!is_valid_utf8(text) || text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 needs bytes, so this holds the whole text and a
  // terminator.
  std::u16string in(text.size() + 1, u'\0');
  int32_t in_len = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(in.data()), static_cast<int32_t>(in.size()), &in_len, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A full mapping may lengthen a text (U+0130 becomes two code units).
  std::u16string out(static_cast<std::size_t>(in_len) * 3 + 1, u'\0');
  const int32_t out_len = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                       reinterpret_cast<const UChar*>(in.data()), in_len, "", &status);
  if (U_FAILURE(status)) return std::nullopt;
  // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two
  // units.
  std::string result(static_cast<std::size_t>(out_len) * 3 + 1, '\0');
  int32_t result_len = 0;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &result_len,
              reinterpret_cast<const UChar*>(out.data()), out_len, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Drops the unused worst-case space: a lone U+00C9 gets a buffer of 4 bytes, of which 2 remain.
  result.resize(static_cast<std::size_t>(result_len));
  return result;
}

// Appends to the sink without clearing it. Spaces go only between pieces of this call, so leading
// and trailing white space vanishes and nothing separates the first piece from what the sink
// already held.
void collapse_whitespace(std::string_view text, std::string& sink) {
  bool wrote_piece = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Skip a run of white space.
    while (pos < text.size()) {
      // Decodes from a copy of the position, so that pos still stands before the character that
      // ends the run.
      std::size_t at = pos;
      auto c = utf8_next(text, at);
      if (!c || !is_unicode_white_space(*c)) break;
      pos = at;
    }
    const std::size_t piece_start = pos;
    // Take the piece up to the next white space (malformed bytes belong to it).
    while (pos < text.size()) {
      std::size_t at = pos;
      auto c = utf8_next(text, at);
      if (c && is_unicode_white_space(*c)) break;
      pos = at;
    }
    if (pos > piece_start) {
      if (wrote_piece) sink.push_back(' ');
      sink.append(text.substr(piece_start, pos - piece_start));
      wrote_piece = true;
    }
  }
}

namespace {

// The escape for one character, or nullopt when it stays; tab and line feed
// stay only where they lay out the text.
std::optional<std::string> terminal_escape(char32_t c, bool keep_layout) {
  if (!is_terminal_escaped(c) || (keep_layout && (c == 0x09 || c == 0x0A))) return std::nullopt;
  if (c == 0x0D) return std::string("[CR]");
  if (c == 0x1B) return std::string("[ESC]");
  return fmt::format("[U+{:04X}]", static_cast<std::uint32_t>(c));
}

TerminalText escape_control_characters(std::string_view text, bool keep_layout) {
  // Stays empty until the first escape, so a text that needs none is never copied.
  std::optional<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = utf8_next(text, pos);
    std::optional<std::string> esc = c ? terminal_escape(*c, keep_layout) : std::nullopt;
    if (esc) {
      // The first escape copies all that came before it. For "ab", ESC, "c" this starts with "ab",
      // then "[ESC]" and "c" are appended.
      if (!out) out.emplace(text.substr(0, start));
      out->append(*esc);
    } else if (out) {
      out->append(text.substr(start, pos - start));
    }
  }
  if (!out) return TerminalText::borrowed(text);
  return TerminalText::owned(std::move(*out));
}

}  // namespace

TerminalText escape_for_terminal(std::string_view text) { return escape_control_characters(text, true); }

// Escapes tab and line feed as well, so a name cannot break the line it is printed in.
std::string escape_name_for_terminal(std::string_view text) { return escape_control_characters(text, false).str(); }

// Only words the message: the caller must already know that the range touches no audio. Pairs (0,
// 9) and (20, 29) are written as "0..9, 20..29".
void format_pairs_joined(std::string& sink, std::uint64_t from, std::uint64_t to,
                         std::span<const LsnPair> audio_ranges) {
  if (audio_ranges.empty()) {
    sink += fmt::format("disc-doc: the range --from {} --to {} touches no audio sector: this image has none.",
                        from, to);
    return;
  }
  std::string joined;
  for (std::size_t i = 0; i < audio_ranges.size(); ++i) {
    if (i != 0) joined += ", ";
    joined += fmt::format("{}..{}", audio_ranges[i].first, audio_ranges[i].second);
  }
  sink += fmt::format(
      "disc-doc: the range --from {} --to {} touches no audio sector, so the map would come out the "
      "same as without it. Audio is at LSN {}.",
      from, to, joined);
}

}  // namespace sacd

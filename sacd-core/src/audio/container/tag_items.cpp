/*
 * Collects all ID3 tags from a DSDIFF file's top-level chunks, and offers helpers to look up a tag
 * item, parse a language list and build a numbered key. The chunk walk reads at explicit offsets
 * and stops quietly at damage, whereas the language list is accepted whole or not at all.
 */
#include "sacd/audio/container/tag_items.h"

#include <algorithm>
#include <cstring>

#include "chunk_math.h"
#include "sacd/base/utf8.h"
#include "sacd/text/text_helpers.h"

namespace sacd::audio {
namespace {


// Leading and trailing Unicode white space removed.
std::string_view trim_item_text(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const auto c = utf8_next(s, next);
    if (!c || !is_unicode_white_space(*c)) break;
    begin = next;
  }
  std::size_t at = begin, end = begin;
  while (at < s.size()) {
    const auto c = utf8_next(s, at);
    if (!c || !is_unicode_white_space(*c)) end = at;
  }
  return s.substr(begin, end - begin);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Only failing to open or measure the file is an error; a short or damaged file gives the tags
// found up to that point, possibly none.
DffResult<std::vector<Id3Tag>> read_audio_tags(const std::string& path) {
  auto file = File::open_regular(path);
  if (!file) return std::unexpected(dff_error::Io{file.error().io_class()});
  auto length = file->size();
  if (!length) return std::unexpected(dff_error::Io{length.error().io_class()});

  // A tolerant walk over the top-level chunk headers: any read that fails ends
  // it, keeping the tags found so far. Each kept "ID3 " chunk is read and parsed
  // where it is found, so one chunk at most is held.
  std::vector<Id3Tag> tags;
  std::uint8_t head[16];
  if (auto got = file->pread(head, 0); !got || *got < sizeof head) return tags;
  // The form size leaves out its own 12-byte id and size. Saturating keeps a huge size from
  // wrapping to a small end.
  const std::uint64_t form_end = saturating_add(raw::u64be(head + 4), 12);
  const std::uint64_t limit = std::min(form_end, *length);
  // The first chunk follows 12 bytes of form header and a 4-byte form type.
  std::uint64_t at = 16;
  for (std::uint64_t visited = 0; visited < kAudioTagMaxChunks && at < form_end && saturating_add(at, 12) <= limit;
       ++visited) {
    std::uint8_t ch[12];
    if (auto got = file->pread(ch, at); !got || *got < sizeof ch) break;
    const std::uint64_t size = raw::u64be(ch + 4);
    const std::uint64_t body = at + 12;
    // An empty or oversized chunk is passed over like any other, and so is one that does not
    // parse.
    if (std::memcmp(ch, "ID3 ", 4) == 0 && size >= 1 && size <= kAudioTagChunkCap) {
      Bytes bytes(static_cast<std::size_t>(size));
      if (auto got = file->pread(bytes, body); got && *got == bytes.size()) {
        if (auto tag = parse_id3_tag(bytes); tag) tags.push_back(std::move(*tag));
      }
    }
    // Passing over the body (and its pad byte) must stay inside the file.
    const std::uint64_t end = saturating_add(body, size);
    if (end > *length) break;
    if (size & 1) {
      std::uint8_t pad[1];
      if (auto got = file->pread(pad, end); !got || *got < 1) break;
    }
    // A body of 5 bytes at 28 ends at 33, so with its pad byte the next header is at 34.
    at = saturating_add(end, size & 1);
  }
  return tags;
}

// Case matters, and the first item of that name wins.
std::optional<std::string> find_tag_value(std::span<const AudioTag> items, std::string_view key) {
  for (const AudioTag& item : items) {
    if (item.name == key) return item.value;
  }
  return std::nullopt;
}

// Entries look like "EN/charset" and are separated by semicolons. Blank text is an empty list, but
// one bad entry, including the empty one after a trailing semicolon, gives none.
std::optional<std::vector<LanguageEntry>> parse_language_list(std::string_view text) {
  std::vector<LanguageEntry> out;
  const std::string_view all = trim_item_text(text);
  if (all.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t semi = all.find(';', from);
    const std::string_view piece = trim_item_text(all.substr(from, semi == std::string_view::npos ? all.npos : semi - from));
    if (piece.size() < 3 || piece[2] != '/' || !is_ascii_letter(piece[0]) || !is_ascii_letter(piece[1])) {
      return std::nullopt;
    }
    // What follows the slash must be a charset name known to charset_from_name.
    const auto charset = charset_from_name(piece.substr(3));
    if (!charset) return std::nullopt;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    out.push_back(LanguageEntry{std::string{lower(piece[0]), lower(piece[1])}, *charset});
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  return out;
}

// For example, "KEY" and 2 give "KEY_2".
std::string language_tag_key(std::string_view key, std::uint32_t n) {
  return std::string(key) + "_" + std::to_string(n);
}

}  // namespace sacd::audio

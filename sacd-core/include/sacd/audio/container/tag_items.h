// The tag items a project's tag import draws on: the per-track ID3 tags of a
// DSDIFF file (an Edited Master's "ID3 " chunks), key look-up among user text
// items, language list values and the numbered form of a text key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sacd/audio/container/dff_read.h"
#include "sacd/audio/container/id3.h"
#include "sacd/text/charset.h"

namespace sacd::audio {

inline constexpr std::uint64_t kAudioTagChunkCap = 8u << 20;  // larger "ID3 " chunks are ignored
inline constexpr std::uint64_t kAudioTagMaxChunks = 2000000;  // chunks visited by the walk

// One item of a language list value: two lower-case ASCII letters and a character set.
struct LanguageEntry {
  std::string code;
  CharacterSet charset;
  bool operator==(const LanguageEntry&) const = default;
};

// The parsed "ID3 " chunks of a DSDIFF file in file order; chunks that are empty,
// above 8 MiB, cut short or unparsable are left out, and the walk stops quietly
// at the first chunk it cannot pass. Only an open or length failure is an error
// (Io). One chunk at a time is held.
DffResult<std::vector<Id3Tag>> read_audio_tags(const std::string& path);

// The value of the first item whose name equals the key byte for byte.
std::optional<std::string> find_tag_value(std::span<const AudioTag> items, std::string_view key);

// "en/Iso8859_1;ja/RisShiftJis": none when any piece breaks the form.
std::optional<std::vector<LanguageEntry>> parse_language_list(std::string_view text);

// The key, "_" and n in decimal: SACD_ALBUM_TITLE, 2 -> SACD_ALBUM_TITLE_2.
std::string language_tag_key(std::string_view key, std::uint32_t n);

}  // namespace sacd::audio

// ID3v2 tags for fixtures: any version, flags, frame sizes, encodings and
// padding, so that the product's tag reader can be shown every shape.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velnomar/testkit/dsd_files.h"

namespace velnomar::testkit {

struct Id3KitFrame {
  std::string id;                     // four characters
  Bytes body;
  // Four raw size bytes in place of the true size (plain in v2.3, syncsafe in v2.4).
  std::optional<std::array<std::uint8_t, 4>> size_bytes;
};

struct Id3KitTag {
  std::uint8_t major = 3;
  std::uint8_t revision = 0;
  std::uint8_t flags = 0;
  std::vector<Id3KitFrame> frames;
  std::size_t padding = 0;  // zero bytes after the frames, inside the tag
  std::optional<std::array<std::uint8_t, 4>> size_bytes;  // raw tag size bytes
};

Bytes id3_tag_bytes(const Id3KitTag& tag);

// A text in one of the four encodings: 0 ISO-8859-1 (characters above U+00FF
// become '?'), 1 UTF-16 with the mark FF FE (`big_endian_bom`: FE FF), 2 UTF-16
// big-endian, 3 UTF-8. `text` is UTF-8.
Bytes id3_encode(std::uint8_t encoding, std::string_view text, bool big_endian_bom = false);
// A text frame body: the encoding byte, then the text.
Bytes id3_text_body(std::uint8_t encoding, std::string_view text, bool big_endian_bom = false);
// A TXXX body: encoding, description, terminator, value.
Bytes id3_txxx_body(std::uint8_t encoding, std::string_view description, std::string_view value);
Id3KitFrame id3_text_frame(std::string_view id, std::uint8_t encoding, std::string_view text);

}  // namespace velnomar::testkit

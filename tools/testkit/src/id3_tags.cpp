// ID3v2 fixture tags.
#include "velnomar/testkit/id3_tags.h"

#include "sacd/base/bytes.h"
#include "sacd/base/utf8.h"

namespace velnomar::testkit {
namespace {

// Syncsafe puts 7 bits in each byte, so sizes must stay below 2^28. A size of 300 becomes 00 00 02
// 2C, against 00 00 01 2C in plain big-endian form.
std::array<std::uint8_t, 4> size_field(std::size_t size, bool syncsafe) {
  if (syncsafe) {
    return {std::uint8_t(size >> 21 & 0x7F), std::uint8_t(size >> 14 & 0x7F), std::uint8_t(size >> 7 & 0x7F),
            std::uint8_t(size & 0x7F)};
  }
  return {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)};
}

}  // namespace

Bytes id3_tag_bytes(const Id3KitTag& tag) {
  sacd::ByteBuilder frames;
  for (const Id3KitFrame& f : tag.frames) {
    frames.append(f.id);
    // Only major version 4 has syncsafe frame sizes; a size_bytes override is written as it is,
    // even when it contradicts the body.
    const auto size = f.size_bytes.value_or(size_field(f.body.size(), tag.major == 4));
    frames.append(sacd::ByteView(size)).u16be(0).append(sacd::ByteView(f.body));
  }
  frames.zeros(tag.padding);
  sacd::ByteBuilder out;
  out.append("ID3").u8(tag.major).u8(tag.revision).u8(tag.flags);
  // The tag size is syncsafe in every version and counts frames and padding, but not the ten
  // header bytes before them.
  const auto size = tag.size_bytes.value_or(size_field(frames.size(), true));
  out.append(sacd::ByteView(size)).append(sacd::ByteView(frames.bytes()));
  return out.take();
}

Bytes id3_encode(std::uint8_t encoding, std::string_view text, bool big_endian_bom) {
  Bytes out;
  auto unit = [&](char32_t u, bool be) {
    const auto hi = std::uint8_t(u >> 8), lo = std::uint8_t(u & 0xFF);
    out.push_back(be ? hi : lo);
    out.push_back(be ? lo : hi);
  };
  auto utf16 = [&](bool be) {
    sacd::for_each_char(text, [&](char32_t c) {
      // Characters above U+FFFF take a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives
      // D83D and DE00.
      if (c > 0xFFFF) {
        unit(0xD800 + ((c - 0x10000) >> 10), be);
        unit(0xDC00 + ((c - 0x10000) & 0x3FF), be);
      } else {
        unit(c, be);
      }
    });
  };
  switch (encoding) {
    case 0: sacd::for_each_char(text, [&](char32_t c) { out.push_back(c <= 0xFF ? std::uint8_t(c) : '?'); }); break;
    case 1:
      unit(0xFEFF, big_endian_bom);
      utf16(big_endian_bom);
      break;
    case 2: utf16(true); break;
    // Any other encoding value, 3 for UTF-8 included, copies the text bytes unchanged.
    default: out.assign(text.begin(), text.end()); break;
  }
  return out;
}

Bytes id3_text_body(std::uint8_t encoding, std::string_view text, bool big_endian_bom) {
  Bytes out{encoding};
  const Bytes t = id3_encode(encoding, text, big_endian_bom);
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

Bytes id3_txxx_body(std::uint8_t encoding, std::string_view description, std::string_view value) {
  Bytes out = id3_text_body(encoding, description);
  out.push_back(0);
  // The terminator is one code unit wide, so the two UTF-16 encodings need a second zero byte.
  if (encoding == 1 || encoding == 2) out.push_back(0);
  // The value is encoded on its own, so with encoding 1 it carries its own byte order mark after
  // the separator.
  const Bytes v = id3_encode(encoding, value);
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

Id3KitFrame id3_text_frame(std::string_view id, std::uint8_t encoding, std::string_view text) {
  return Id3KitFrame{std::string(id), id3_text_body(encoding, text), std::nullopt};
}

}  // namespace velnomar::testkit

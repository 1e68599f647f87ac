/*
 * Parses ID3 version 3 and 4 tags into an Id3Tag and writes version 3 tags from a list of frames.
 * Parsing checks the ten-byte header, walks the frames and hands those whose id starts with "T" to
 * read_frame, which decodes the text to UTF-8 and stores it in the matching field. An error in any
 * step discards the whole tag. For writing, push_id3_text_frame encodes each text into a frame,
 * and write_id3_frames then joins the frames behind a header.
 */
#include "sacd/audio/container/id3.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "sacd/base/debug_fmt.h"
#include "sacd/base/utf8.h"

namespace sacd::audio {
namespace {

template <typename T>
using Id3Result = std::expected<T, Id3Error>;

// The largest value four 7-bit bytes can hold, 2^28 - 1; it limits the size of a written tag.
constexpr std::uint32_t kMaxSyncsafe = 0x0FFFFFFF;

// A syncsafe number: 7 bits per byte, most significant first; none when a byte has its top bit set.
std::optional<std::uint32_t> syncsafe(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] & 0x80) return std::nullopt;
    // Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
    v = v << 7 | p[i];
  }
  return v;
}

// Includes the no-break space U+00A0, but not the zero-width space U+200B, which therefore
// survives trimming.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Leading and trailing Unicode white space removed; `s` is valid UTF-8.
std::string_view trim_frame_text(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const auto c = utf8_next(s, next);
    if (!c || !is_white_space(*c)) break;
    begin = next;
  }
  // Walks forward to the end, since UTF-8 is decoded front to back, and moves last_kept past each
  // character that is not white space. Inner spaces are thus kept, and text of white space alone
  // gives an empty view. The result points into `s`.
  std::size_t end = begin, last_kept = begin;
  while (end < s.size()) {
    const auto c = utf8_next(s, end);
    if (!c || !is_white_space(*c)) last_kept = end;
  }
  return s.substr(begin, last_kept - begin);
}

// An unsigned decimal number: an optional leading "+", digits only, no overflow.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
  // from_chars accepts no plus sign, so it is removed first. A lone "+" then fails as empty, and
  // "-1" fails because T is unsigned.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Comparing `end` turns down trailing characters such as "12a"; `ec` catches overflow, such as
  // 65536 for a 16-bit T.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// `units` must have an even length, because unit_at reads two bytes; decode_text checks this
// beforehand. On bad surrogates `ok` turns false and `out` may hold part of the text, which the
// caller throws away.
void append_utf16(ByteView units, bool big_endian, std::string& out, bool& ok) {
  for (std::size_t i = 0; i < units.size(); i += 2) {
    auto unit_at = [&](std::size_t k) {
      return static_cast<char32_t>(big_endian ? (units[k] << 8 | units[k + 1]) : (units[k + 1] << 8 | units[k]));
    };
    const char32_t u = unit_at(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate needs the two bytes of a second unit after its own.
      if (i + 3 >= units.size()) return void(ok = false);
      const char32_t lo = unit_at(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) return void(ok = false);
      // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      // Steps over the low surrogate; the loop adds the other two bytes.
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return void(ok = false);
    } else {
      append_utf8(out, u);
    }
  }
}

// The text of `bytes` in encoding `enc` (0 to 3), trailing U+0000 removed.
Id3Result<std::string> decode_text(std::uint8_t enc, ByteView bytes) {
  std::string out;
  switch (enc) {
    case 0:
      // Each byte is taken as the code point of the same number, so E9 becomes the UTF-8 bytes C3
      // A9.
      for (std::uint8_t b : bytes) append_utf8(out, b);
      break;
    case 1:
    case 2: {
      bool big_endian = true;
      // Encoding 1 must open with a byte order mark unless it is empty; encoding 2 is read as
      // big-endian without looking for one.
      if (enc == 1) {
        if (bytes.empty()) break;
        if (bytes.size() < 2) return std::unexpected(id3_error::BadUtf16{});
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
          big_endian = true;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
          big_endian = false;
        } else {
          return std::unexpected(id3_error::BadUtf16{});
        }
        bytes = bytes.subspan(2);
      }
      if (bytes.size() % 2 != 0) return std::unexpected(id3_error::BadUtf16{});
      bool ok = true;
      append_utf16(bytes, big_endian, out, ok);
      if (!ok) return std::unexpected(id3_error::BadUtf16{});
      break;
    }
    case 3:
      // A leading UTF-8 byte order mark is dropped so that it does not become part of the text.
      if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
      if (!is_valid_utf8(bytes)) return std::unexpected(id3_error::BadUtf8{});
      out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      break;
    default: return std::unexpected(id3_error::UnknownEncoding{enc});
  }
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// A text frame's body: its text, or none for an empty body or an empty text.
Id3Result<std::optional<std::string>> frame_text(ByteView body) {
  // The first byte is the encoding, so a body of one byte also ends up as no text.
  if (body.empty()) return std::optional<std::string>{};
  VN_TRY_ASSIGN(std::string text, decode_text(body[0], body.subspan(1)));
  if (text.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(text)};
}

// Splits the body into encoding, name, terminator and value. The named fields are stored apart,
// and other names go to user_texts. Both parts are decoded on their own, so under encoding 1 each
// non-empty part needs its own byte order mark.
Id3Result<void> read_txxx(ByteView body, Id3Tag& tag) {
  if (body.empty()) return {};
  const std::uint8_t enc = body[0];
  // Checked before the split, because the encoding decides how wide the terminator is.
  if (enc >= 4) return std::unexpected(id3_error::UnknownEncoding{enc});
  const ByteView rest = body.subspan(1);
  // Without a terminator all of the rest is the name and the value is empty, so the frame is
  // ignored below.
  std::size_t desc_len = rest.size(), value_at = rest.size();
  if (enc == 0 || enc == 3) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == 0) {
        desc_len = i;
        value_at = i + 1;
        break;
      }
    }
  } else {
    // Steps by whole units: in 01 00 00 41 the two zeros belong to different characters and are no
    // terminator.
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
      if (rest[i] == 0 && rest[i + 1] == 0) {
        desc_len = i;
        value_at = i + 2;
        break;
      }
    }
  }
  VN_TRY_ASSIGN(const std::string name, decode_text(enc, rest.first(desc_len)));
  VN_TRY_ASSIGN(std::string value, decode_text(enc, rest.subspan(value_at)));
  if (name.empty() || value.empty()) return {};
  // Names are compared with case. A repeated PERFORMER, SONGWRITER or CATALOGNUMBER replaces the
  // earlier value, while a repeated user item is dropped in favour of the first.
  if (name == "PERFORMER") {
    tag.performer = std::move(value);
  } else if (name == "SONGWRITER") {
    tag.songwriter = std::move(value);
  } else if (name == "CATALOGNUMBER") {
    tag.catalog_number = std::move(value);
  } else {
    for (const AudioTag& t : tag.user_texts) {
      if (t.name == name) return {};
    }
    tag.user_texts.push_back(AudioTag{name, std::move(value)});
  }
  return {};
}

// "n" or "n/total": the total is looked at only when the number parses.
template <typename T>
void read_pair(std::string_view text, std::optional<T>& number, std::optional<T>& total) {
  const std::string_view s = trim_frame_text(text);
  const std::size_t slash = s.find('/');
  // Both sides are trimmed, so "3 / 12" gives 3 and 12. "3/" sets the number and leaves the total
  // as it was; "/12" changes nothing.
  const auto n = parse_unsigned<T>(trim_frame_text(s.substr(0, slash)));
  if (!n) return;
  number = n;
  if (slash == std::string_view::npos) return;
  if (const auto t = parse_unsigned<T>(trim_frame_text(s.substr(slash + 1)))) total = t;
}

// Four ASCII digits, day before month: "2512" is day 25, month 12. Day and month are range-checked
// separately.
std::optional<Id3Date> read_date(std::string_view text) {
  const std::string_view s = trim_frame_text(text);
  if (s.size() != 4) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const auto day = static_cast<std::uint8_t>((s[0] - '0') * 10 + (s[1] - '0'));
  const auto month = static_cast<std::uint8_t>((s[2] - '0') * 10 + (s[3] - '0'));
  if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
  return Id3Date{day, month};
}

// Returns a pointer into `tag`, valid only as long as the tag stays in place, or null for ids that
// are not plain text fields.
std::optional<std::string>* text_field(Id3Tag& tag, std::string_view id) {
  if (id == "TIT2") return &tag.title;
  if (id == "TPE1") return &tag.artist;
  if (id == "TALB") return &tag.album;
  if (id == "TPE2") return &tag.album_artist;
  if (id == "TCON") return &tag.genre;
  if (id == "TCOM") return &tag.composer;
  if (id == "TPUB") return &tag.publisher;
  if (id == "TCOP") return &tag.copyright;
  if (id == "TSRC") return &tag.isrc;
  return nullptr;
}

Id3Result<void> read_frame(std::string_view id, ByteView body, Id3Tag& tag) {
  if (id == "TXXX") return read_txxx(body, tag);
  std::optional<std::string>* field = text_field(tag, id);
  const bool known = field || id == "TRCK" || id == "TPOS" || id == "TYER" || id == "TDAT";
  // Because of this, a bad encoding in a frame nobody uses cannot fail the tag, whereas one in a
  // known frame does.
  if (!known) return {};  // passed over without being decoded
  VN_TRY_ASSIGN(const std::optional<std::string> text, frame_text(body));
  // An empty frame leaves what an earlier frame stored; a non-empty repeat of a plain text frame
  // replaces it.
  if (!text) return {};
  if (field) {
    *field = *text;
  } else if (id == "TRCK") {
    read_pair(*text, tag.track, tag.track_total);
  } else if (id == "TPOS") {
    read_pair(*text, tag.disc, tag.disc_total);
  } else if (id == "TYER") {
    if (const auto y = parse_unsigned<std::uint16_t>(trim_frame_text(*text))) tag.year = y;
  } else {
    tag.date = read_date(*text);
  }
  return {};
}

}  // namespace

// `bytes` must start at the header; anything after the declared tag size is ignored.
std::expected<Id3Tag, Id3Error> parse_id3_tag(ByteView bytes) {
  if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0) return std::unexpected(id3_error::NotId3{});
  const std::uint8_t major = bytes[3], revision = bytes[4], flags = bytes[5];
  if (major != 3 && major != 4) return std::unexpected(id3_error::UnsupportedVersion{major, revision});
  if (flags != 0) return std::unexpected(id3_error::UnsupportedFlags{flags});
  const auto size = syncsafe(bytes.data() + 6);
  // The stored size leaves out the ten header bytes, hence the + 10.
  if (!size || std::uint64_t{*size} + 10 > bytes.size()) return std::unexpected(id3_error::BadTagSize{});
  const ByteView area = bytes.subspan(10, *size);

  Id3Tag tag;
  std::uint64_t at = 0;
  while (at < area.size()) {
    if (area[at] == 0) break;  // padding
    // Non-zero data too short for a frame header is an error, not padding.
    if (at + 10 > area.size()) return std::unexpected(id3_error::FrameOverrun{});
    const std::uint8_t* h = area.data() + at;
    std::uint32_t frame_size = raw::u32be(h + 4);
    // Version 4 stores frame sizes as syncsafe numbers, version 3 as plain big-endian: 00 00 01 00
    // means 128 in the former and 256 in the latter.
    if (major == 4) {
      const auto s = syncsafe(h + 4);
      if (!s) return std::unexpected(id3_error::BadFrameSize{});
      frame_size = *s;
    }
    // `at` is 64 bits wide, so a frame size near 2^32 cannot wrap the sum and slip past this
    // check.
    if (at + 10 + frame_size > area.size()) return std::unexpected(id3_error::FrameOverrun{});
    const std::string_view id(reinterpret_cast<const char*>(h), 4);
    const ByteView body = area.subspan(static_cast<std::size_t>(at) + 10, frame_size);
    // Advanced before the skip below, so every pass moves on by at least ten bytes, even for an
    // empty frame.
    at += 10 + std::uint64_t{frame_size};
    if (id[0] != 'T') continue;
    VN_TRY(read_frame(id, body, tag));
  }
  return tag;
}

// Uses one byte per character when all fit in U+00FF, otherwise UTF-16 in little-endian order with
// a byte order mark. No terminator is written. Empty text gives a body holding only the encoding
// byte, which frame_text reads back as no text.
void push_id3_text_frame(std::vector<Id3Frame>& frames, std::array<std::uint8_t, 4> id, std::string_view text) {
  std::u32string chars;
  for_each_char(text, [&](char32_t c) { chars.push_back(c); });
  Id3Frame f{id, {}};
  bool latin1 = true;
  for (char32_t c : chars) latin1 = latin1 && c <= 0xFF;
  if (latin1) {
    f.body.reserve(chars.size() + 1);
    f.body.push_back(0x00);
    for (char32_t c : chars) f.body.push_back(static_cast<std::uint8_t>(c));
  } else {
    f.body = {0x01, 0xFF, 0xFE};
    auto unit = [&](char32_t u) {
      f.body.push_back(static_cast<std::uint8_t>(u & 0xFF));
      f.body.push_back(static_cast<std::uint8_t>(u >> 8));
    };
    for (char32_t c : chars) {
      if (c > 0xFFFF) {
        // The reverse of append_utf16: 0x1F600 becomes D83D DE00.
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      } else {
        unit(c);
      }
    }
  }
  frames.push_back(std::move(f));
}

// Returns the complete tag, or nothing when there is no frame to write or the frames outgrow what
// the header can state. It never returns a tag cut short for size.
Bytes write_id3_frames(const std::vector<Id3Frame>& frames) {
  if (frames.empty()) return {};
  ByteBuilder body;
  for (const Id3Frame& f : frames) {
    if (f.body.size() > std::numeric_limits<std::uint32_t>::max()) continue;  // cannot be described
    if (body.size() + 10 + f.body.size() > kMaxSyncsafe) return {};
    // Frame sizes are plain big-endian, which matches the version 3 written in the header below.
    body.append(ByteView(f.id)).u32be(static_cast<std::uint32_t>(f.body.size())).u16be(0).append(ByteView(f.body));
  }
  const std::size_t total = body.size();
  // Reached when every frame was passed over above.
  if (total == 0) return {};
  ByteBuilder out;
  out.append("ID3").u8(3).u8(0).u8(0);
  // Writes the size as a syncsafe number, seven bits at a time: 257 becomes 00 00 02 01.
  for (int shift : {21, 14, 7, 0}) out.u8(static_cast<std::uint8_t>((total >> shift) & 0x7F));
  out.append(ByteView(body.bytes()));
  return out.take();
}

// There is no separate wording for users; both forms are the same.
std::string Id3Error::text() const { return debug(); }

std::string Id3Error::debug() const {
  return visit(common::overloaded{
      [](const id3_error::NotId3&) { return std::string("NotId3"); },
      [](const id3_error::UnsupportedVersion& v) {
        return DebugStruct("UnsupportedVersion").num("major", v.major).num("revision", v.revision).finish();
      },
      [](const id3_error::BadTagSize&) { return std::string("BadTagSize"); },
      [](const id3_error::FrameOverrun&) { return std::string("FrameOverrun"); },
      [](const id3_error::BadFrameSize&) { return std::string("BadFrameSize"); },
      [](const id3_error::UnsupportedFlags& f) { return DebugStruct("UnsupportedFlags").num("flags", f.flags).finish(); },
      [](const id3_error::UnknownEncoding& e) { return DebugStruct("UnknownEncoding").num("encoding", e.encoding).finish(); },
      [](const id3_error::BadUtf16&) { return std::string("BadUtf16"); },
      [](const id3_error::BadUtf8&) { return std::string("BadUtf8"); },
  });
}

}  // namespace sacd::audio

// ID3v2 tags: the reader of v2.3 and v2.4 tags into an Id3Tag, and the writer of
// v2.3 tags from a list of text frames. The reader never looks past the bytes it
// is given: every frame is checked against the tag size, and the tag size
// against the bytes, before it is touched.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "sacd/base/bytes.h"

namespace sacd::audio {

// One user text item: a TXXX frame's description and value.
struct AudioTag {
  std::string name;
  std::string value;
  bool operator==(const AudioTag&) const = default;
};

struct Id3Date {
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  bool operator==(const Id3Date&) const = default;
};

// Texts are UTF-8. Every field is absent until a frame sets it.
struct Id3Tag {
  std::optional<std::string> title;           // TIT2
  std::optional<std::string> artist;          // TPE1
  std::optional<std::string> album;           // TALB
  std::optional<std::string> album_artist;    // TPE2
  std::optional<std::string> genre;           // TCON, as written
  std::optional<std::string> composer;        // TCOM
  std::optional<std::string> publisher;       // TPUB
  std::optional<std::string> copyright;       // TCOP
  std::optional<std::string> isrc;            // TSRC
  std::optional<std::string> performer;       // TXXX "PERFORMER"
  std::optional<std::string> songwriter;      // TXXX "SONGWRITER"
  std::optional<std::string> catalog_number;  // TXXX "CATALOGNUMBER"
  std::optional<std::uint32_t> track;         // TRCK before "/"
  std::optional<std::uint32_t> track_total;   // TRCK after "/"
  std::optional<std::uint16_t> disc;          // TPOS before "/"
  std::optional<std::uint16_t> disc_total;    // TPOS after "/"
  std::optional<std::uint16_t> year;          // TYER
  std::optional<Id3Date> date;                // TDAT, DDMM
  std::vector<AudioTag> user_texts;           // every other TXXX, first of a description wins
  bool operator==(const Id3Tag&) const = default;
};

namespace id3_error {
struct NotId3 { bool operator==(const NotId3&) const = default; };
struct UnsupportedVersion {
  std::uint8_t major, revision;
  bool operator==(const UnsupportedVersion&) const = default;
};
struct BadTagSize { bool operator==(const BadTagSize&) const = default; };
struct FrameOverrun { bool operator==(const FrameOverrun&) const = default; };
struct BadFrameSize { bool operator==(const BadFrameSize&) const = default; };
struct UnsupportedFlags { std::uint8_t flags; bool operator==(const UnsupportedFlags&) const = default; };
struct UnknownEncoding { std::uint8_t encoding; bool operator==(const UnknownEncoding&) const = default; };
struct BadUtf16 { bool operator==(const BadUtf16&) const = default; };
struct BadUtf8 { bool operator==(const BadUtf8&) const = default; };
}  // namespace id3_error

class Id3Error
    : public common::VariantError<id3_error::NotId3, id3_error::UnsupportedVersion, id3_error::BadTagSize,
                                  id3_error::FrameOverrun, id3_error::BadFrameSize, id3_error::UnsupportedFlags,
                                  id3_error::UnknownEncoding, id3_error::BadUtf16, id3_error::BadUtf8> {
 public:
  using VariantError::VariantError;

  // A short English description of the failure.
  std::string text() const;
  // `Name { field: value }`, e.g. `UnsupportedVersion { major: 2, revision: 0 }`.
  std::string debug() const;
};

// One frame for the writer: its id and its encoded body.
struct Id3Frame {
  std::array<std::uint8_t, 4> id{};
  Bytes body;
  bool operator==(const Id3Frame&) const = default;
};

// Reads the tag that starts at the first byte; the bytes may run on past its end.
std::expected<Id3Tag, Id3Error> parse_id3_tag(ByteView bytes);
// Appends a text frame: ISO-8859-1 (encoding 0) when every character is at most
// U+00FF, else UTF-16 with the mark FF FE (encoding 1). No terminator is added.
// `text` is UTF-8; malformed sequences are written as U+FFFD.
void push_id3_text_frame(std::vector<Id3Frame>& frames, std::array<std::uint8_t, 4> id, std::string_view text);
// A complete ID3v2.3 tag, no padding; empty when there is nothing to write or
// the frames do not fit a syncsafe size.
Bytes write_id3_frames(const std::vector<Id3Frame>& frames);

}  // namespace sacd::audio

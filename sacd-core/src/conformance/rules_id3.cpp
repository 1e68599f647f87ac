// The family `id3`: one ID3v2 tag against ID3v2.3.0 (its header, its frame
// walk, text encodings, TXXX layout), and the agreement of the system's own ID3
// writer and reader, probed with small tags and checked on the tag under test.
#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <vector>

#include "rules_source.h"
#include "sacd/audio/container/id3.h"
#include "sacd/base/debug_fmt.h"

namespace sacd::conformance::rules {

namespace {

// Reasons for an inconclusive result in mapping_rule: the probe went well, but the tag under test
// could not be read far enough to judge it. The defect itself is reported by the header and frame
// rules.
constexpr const char* kMapLocate = "the tag's frame area could not be located, so its field<->frame mapping could not be read";
constexpr const char* kMapWalk = "the tag's frames could not be walked, so its field<->frame mapping could not be read";
constexpr const char* kMapParse = "the tag under test did not parse, so its field<->frame mapping could not be read";

// Two digits with the prefix, so 3 prints as 0x03.
std::string hex_byte(std::uint8_t b) { return fmt::format("{:#04x}", b); }

// walk_frames accepts any id whose first byte is not zero, so an id may hold bytes unfit for a
// message. That is why it is quoted before it is shown.
std::string quoted_id(ByteView id) { return debug_quote(id_text(id)); }

// The header's size field, when the tag holds it and it is a synchsafe number.
std::optional<std::uint64_t> tag_size(ByteView t) {
  // A set high bit in any of the four bytes rules the number out, since a synchsafe byte carries 7
  // bits. A result therefore also promises at least 10 bytes, and callers rely on that when they
  // compute t.size() - 10.
  if (t.size() < 10 || ((t[6] | t[7] | t[8] | t[9]) & 0x80) != 0) return std::nullopt;
  // Each byte is worth 128 times the next: 00 00 02 01 is 2 * 128 + 1 = 257. The 10 header bytes
  // are not part of the number.
  return std::uint64_t{t[6]} << 21 | std::uint64_t{t[7]} << 14 | std::uint64_t{t[8]} << 7 | t[9];
}

// Both views point into the tag's bytes and own nothing, so a Frame must not outlive the tag. The
// id is exactly 4 bytes long, which frame_id_is depends on.
struct Frame {
  ByteView id;
  ByteView body;
};

// Why a walk stopped early: fewer than 10 bytes left for a frame header, a frame size larger than
// what remains, or a non-zero byte after padding began.
enum class WalkError : std::uint8_t { None, Header, Overrun, Padding };

// After an error, frames still holds those read before it, so a caller has to look at error before
// it treats the list as complete.
struct FrameWalk {
  std::vector<Frame> frames;
  WalkError error = WalkError::None;
};

// Lists the frames of a frame area: frames until the area ends or padding
// (zero bytes to the end) begins.
FrameWalk walk_frames(ByteView area) {
  FrameWalk w;
  std::size_t pos = 0;
  while (pos < area.size()) {
    // A zero where an id should begin marks the padding. From there the rest must be zero as well,
    // or data would be hidden behind it.
    if (area[pos] == 0) {
      for (std::size_t i = pos; i < area.size(); ++i) {
        if (area[i] != 0) {
          w.error = WalkError::Padding;
          return w;
        }
      }
      return w;
    }
    // Has to come before the size is read, as that takes bytes 4 to 7 of the header, and it keeps
    // the subtraction of 10 below from wrapping.
    if (area.size() - pos < 10) {
      w.error = WalkError::Header;
      return w;
    }
    // Frame sizes are plain 32-bit big-endian numbers here, unlike the synchsafe size in the tag
    // header, so tag_size cannot be reused for them.
    const std::uint64_t size = raw::u32be(area.data() + pos + 4);
    // Compared by subtraction with what is left after the header. In a 30-byte area a first frame
    // of size 20 just fits, and one of 21 is an overrun.
    if (size > area.size() - pos - 10) {
      w.error = WalkError::Overrun;
      return w;
    }
    w.frames.push_back({area.subspan(pos, 4), area.subspan(pos + 10, static_cast<std::size_t>(size))});
    // Moves on by at least 10 bytes even for a frame with an empty body, so the loop ends.
    pos += 10 + static_cast<std::size_t>(size);
  }
  return w;
}

// The frame area of the tag under test when the tag holds all of it.
std::optional<ByteView> frame_area(ByteView t) {
  const auto size = tag_size(t);
  // A tag cut short gives no area. Bytes beyond the declared size are left out of it, and
  // id3_size_synchsafe reports that difference in length.
  if (!size || t.size() - 10 < *size) return std::nullopt;
  return t.subspan(10, static_cast<std::size_t>(*size));
}

// Compares 4 bytes without a length check, so both sides must hold at least that many.
bool frame_id_is(ByteView id, const char* text) { return std::memcmp(id.data(), text, 4) == 0; }

// The frame rules that need a walk without error: the walk, or the outcome.
std::expected<FrameWalk, RuleOutcome> clean_walk(const CheckSubject& s) {
  if (!s.id3_tag) return std::unexpected(RuleOutcome::not_applicable());
  const auto area = frame_area(*s.id3_tag);
  if (!area) return std::unexpected(RuleOutcome::not_applicable());
  FrameWalk w = walk_frames(*area);
  // Not a failure, because id3_frame_area_bounds reports each kind of walk error. The rules that
  // use this function can then judge frame contents knowing that the list is complete.
  if (w.error != WalkError::None) return std::unexpected(RuleOutcome::not_applicable());
  return w;
}

// One text frame written by the system's writer and read back by its reader.
std::expected<audio::Id3Tag, audio::Id3Error> round_trip(std::span<const std::pair<const char*, const char*>> frames) {
  // All the pairs given go into a single tag: mapping_rule passes one, id3_round_trip_all_tags
  // passes nine.
  std::vector<audio::Id3Frame> list;
  for (const auto& [id, text] : frames) {
    std::array<std::uint8_t, 4> fid{};
    // Copies the four id characters without the terminating zero, so each id must be at least 4
    // characters long.
    std::memcpy(fid.data(), id, 4);
    audio::push_id3_text_frame(list, fid, text);
  }
  const Bytes tag = audio::write_id3_frames(list);
  return audio::parse_id3_tag(tag);
}

using Field = std::function<std::optional<std::string>(const audio::Id3Tag&)>;

template <typename T>
std::optional<std::string> text_of(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  // The choice is made at compile time because std::to_string does not accept a std::string.
  // Numbers become decimal text, so a track of 7 can be compared with the probe "7".
  if constexpr (std::is_same_v<T, std::string>) {
    return *v;
  } else {
    return std::to_string(*v);
  }
}

// Works in two stages. It first writes a tag with just this frame and expects the reader to return
// the probe in the field. It then turns to the tag under test, where a field with a value must
// have its frame present. A failed probe is a fail, since it concerns the system's own writer and
// reader; a tag that cannot be read is inconclusive.
RuleOutcome mapping_rule(const CheckSubject& s, const char* frame, const char* probe, const Field& field) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const std::string fid = debug_quote(frame);
  const std::pair<const char*, const char*> one[] = {{frame, probe}};
  const auto probed = round_trip(one);
  if (!probed) return RuleOutcome::fail(fmt::format("round-trip of frame {} failed to parse (ID3v2.3.0)", fid));
  const std::optional<std::string> back = field(*probed);
  // A missing value and a changed one both fail, so a reader that puts the text into another field
  // is caught here.
  if (!back || *back != probe)
    return RuleOutcome::fail(
        fmt::format("value placed in frame {} did not round-trip to its mapped SACD field (ID3v2.3.0 §4.2)", fid));

  const auto area = frame_area(*s.id3_tag);
  if (!area) return RuleOutcome::inconclusive(kMapLocate);
  const FrameWalk w = walk_frames(*area);
  if (w.error != WalkError::None) return RuleOutcome::inconclusive(kMapWalk);
  const auto read = audio::parse_id3_tag(*s.id3_tag);
  if (!read) return RuleOutcome::inconclusive(kMapParse);
  const std::optional<std::string> value = field(*read);
  // Without a value there is nothing whose source needs checking, so the rule passes even if the
  // frame is there.
  if (!value) return RuleOutcome::pass();
  for (const Frame& f : w.frames) {
    // Presence is enough: the frame's text is not compared with the value, and one match settles
    // it however many such frames the tag has.
    if (frame_id_is(f.id, frame)) return RuleOutcome::pass();
  }
  return RuleOutcome::fail(fmt::format(
      "the tag carries no {} frame, yet the reader produced a value ({}) for the field that frame is the only source "
      "of (ID3v2.3.0 §4.2)",
      fid, debug_quote(*value)));
}

}  // namespace

RuleOutcome id3_header_magic(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const ByteView t = *s.id3_tag;
  // The length is tested first, so a tag of under 3 bytes fails instead of being read past its
  // end.
  if (t.size() >= 3 && t[0] == 'I' && t[1] == 'D' && t[2] == '3') return RuleOutcome::pass();
  return RuleOutcome::fail("ID3v2 tag does not begin with the \"ID3\" identifier (ID3v2.3.0 §3.1)");
}

RuleOutcome id3_version_2_3(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const ByteView t = *s.id3_tag;
  if (t.size() < 5) return RuleOutcome::fail("truncated ID3v2 header: no version bytes (ID3v2.3.0 §3.1)");
  if (t[3] == 3 && t[4] == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("ID3v2 version bytes = {} {}, expected 03 00 (ID3v2.3.0 §3.1)", hex_byte(t[3]), hex_byte(t[4])));
}

RuleOutcome id3_header_flags_zero(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const ByteView t = *s.id3_tag;
  if (t.size() < 6) return RuleOutcome::fail("truncated ID3v2 header: no flags byte (ID3v2.3.0 §3.1)");
  // frame_area takes the frames to start right after the 10 header bytes. An extended header,
  // which one of these flags announces, would break that assumption.
  if (t[5] == 0) return RuleOutcome::pass();
  return RuleOutcome::fail(fmt::format("ID3v2 header flags byte = {}, expected 0x00 (ID3v2.3.0 §3.1)", hex_byte(t[5])));
}

RuleOutcome id3_size_synchsafe(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const ByteView t = *s.id3_tag;
  // Handled apart from the test below, so that an empty result from tag_size can mean just one
  // thing there: a high bit is set.
  if (t.size() < 10) return RuleOutcome::fail("truncated ID3v2 header: no size field (ID3v2.3.0 §3.1)");
  const auto size = tag_size(t);
  if (!size)
    return RuleOutcome::fail(
        "ID3v2 tag size byte has its high bit set (not a valid synchsafe integer) (ID3v2.3.0 §3.1)");
  // The length must match exactly. A declared size of 257 needs a tag of 267 bytes, and both a
  // shorter and a longer one fail.
  if (*size + 10 == t.size()) return RuleOutcome::pass();
  return RuleOutcome::fail(
      fmt::format("ID3v2 declared synchsafe tag size {} != frame-area length {} (ID3v2.3.0 §3.1)", *size, t.size() - 10));
}

RuleOutcome id3_frame_id_charset(const CheckSubject& s) {
  const auto w = clean_walk(s);
  if (!w) return w.error();
  for (const Frame& f : w->frames) {
    for (std::uint8_t b : f.id) {
      // Lower case is refused too, so "Tit2" fails. The first bad byte ends the check, and the
      // message shows the whole id.
      if (!((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')))
        return RuleOutcome::fail(fmt::format("frame id {} is not 4 chars in A-Z 0-9 (ID3v2.3.0 §3.3)", quoted_id(f.id)));
    }
  }
  return RuleOutcome::pass();
}

RuleOutcome id3_frame_size_plain_be(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const auto area = frame_area(*s.id3_tag);
  if (!area) return RuleOutcome::not_applicable();
  switch (walk_frames(*area).error) {
    case WalkError::None: return RuleOutcome::pass();
    // The sign of a size written in the wrong form. A body of 200 bytes stored as a synchsafe 00
    // 00 01 48 reads here as 328, which runs past the end if the frame is the last one and no long
    // padding follows.
    case WalkError::Overrun:
      return RuleOutcome::fail("a frame's plain-BE size field exceeds the bytes remaining in the tag (ID3v2.3.0 §3.3)");
    case WalkError::Header:
    // These say nothing about the size field as such and are left to id3_frame_area_bounds.
    case WalkError::Padding: return RuleOutcome::not_applicable();
  }
  return RuleOutcome::not_applicable();
}

RuleOutcome id3_frame_area_bounds(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  const ByteView t = *s.id3_tag;
  const auto size = tag_size(t);
  if (!size) return RuleOutcome::not_applicable();
  // Subtracting 10 cannot wrap, because tag_size gave a number and so the tag has at least 10
  // bytes. This case is reported here since frame_area would just return nothing for it.
  if (t.size() - 10 < *size)
    return RuleOutcome::fail(fmt::format("ID3v2 declared tag size {} exceeds the {} frame-area bytes present (ID3v2.3.0 §3.3)",
                                         *size, t.size() - 10));
  // Gives each walk error its own message. An area with no frames, or with padding alone, passes.
  switch (walk_frames(t.subspan(10, static_cast<std::size_t>(*size))).error) {
    case WalkError::None: return RuleOutcome::pass();
    case WalkError::Header: return RuleOutcome::fail("the ID3v2 frame area ends inside a frame header (ID3v2.3.0 §3.3)");
    case WalkError::Overrun: return RuleOutcome::fail("a frame overruns the ID3v2 frame area (ID3v2.3.0 §3.3)");
    case WalkError::Padding:
      return RuleOutcome::fail("non-zero bytes follow the last frame where only padding is allowed (ID3v2.3.0 §3.3)");
  }
  return RuleOutcome::pass();
}

RuleOutcome id3_text_frame_encoding(const CheckSubject& s) {
  const auto w = clean_walk(s);
  if (!w) return w.error();
  for (const Frame& f : w->frames) {
    // Goes by the first letter of the id, so TXXX frames are checked here as well as in
    // id3_txxx_layout.
    if (f.id[0] != 'T') continue;
    if (f.body.empty())
      return RuleOutcome::fail(fmt::format("text frame {} body is empty (no encoding byte) (ID3v2.3.0 §4.2)", quoted_id(f.id)));
    // Narrower than id3_txxx_layout, which also knows encodings 2 and 3: a TXXX frame with either
    // can pass there and still fails here.
    if (f.body[0] >= 2)
      return RuleOutcome::fail(fmt::format("text frame {} encoding byte = {}, expected 0x00 or 0x01 (ID3v2.3.0 §4.2, our output)",
                                           quoted_id(f.id), hex_byte(f.body[0])));
  }
  return RuleOutcome::pass();
}

RuleOutcome id3_txxx_layout(const CheckSubject& s) {
  const auto w = clean_walk(s);
  if (!w) return w.error();
  // Tells a tag whose TXXX frames are all in order from one that has none, for which the rule is
  // not applicable.
  bool any = false;
  constexpr const char* kNoTerminator =
      "TXXX frame has no description terminator (layout is encoding + description + terminator + value) (ID3v2.3.0 "
      "§4.2.2)";
  for (const Frame& f : w->frames) {
    if (!frame_id_is(f.id, "TXXX")) continue;
    any = true;
    const ByteView b = f.body;
    if (b.empty()) return RuleOutcome::fail("TXXX frame body is empty (no encoding byte) (ID3v2.3.0 §4.2.2)");
    const std::uint8_t enc = b[0];
    if (enc == 0 || enc == 3) {
      bool found = false;
      // Starts at 1 to skip the encoding byte, which is itself zero for encoding 0 and would pass
      // for the terminator.
      for (std::size_t i = 1; i < b.size() && !found; ++i) found = b[i] == 0;
      if (!found) return RuleOutcome::fail(kNoTerminator);
    } else if (enc == 1 || enc == 2) {
      bool found = false;
      // Steps by two to stay on whole 16-bit units. In the body 01 FF FE 41 00 00 00 the
      // terminator is the pair at index 5; a byte-wise search would stop at index 4, halfway
      // through the letter. The bound i + 1 keeps an odd last byte from being read as a pair.
      for (std::size_t i = 1; i + 1 < b.size() && !found; i += 2) found = b[i] == 0 && b[i + 1] == 0;
      if (!found) return RuleOutcome::fail(kNoTerminator);
    } else {
      return RuleOutcome::fail(
          fmt::format("TXXX encoding byte {} is not a known ID3v2 text encoding (ID3v2.3.0 §4.2.2)", hex_byte(enc)));
    }
  }
  return any ? RuleOutcome::pass() : RuleOutcome::not_applicable();
}

// The text mappings share one probe word. That is enough because each probe tag holds a single
// frame, so a value that lands in the wrong field leaves the expected one empty.
RuleOutcome id3_map_title_tit2(const CheckSubject& s) {
  return mapping_rule(s, "TIT2", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.title); });
}
RuleOutcome id3_map_artist_tpe1(const CheckSubject& s) {
  return mapping_rule(s, "TPE1", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.artist); });
}
RuleOutcome id3_map_album_talb(const CheckSubject& s) {
  return mapping_rule(s, "TALB", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.album); });
}
RuleOutcome id3_map_album_artist_tpe2(const CheckSubject& s) {
  return mapping_rule(s, "TPE2", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.album_artist); });
}
RuleOutcome id3_map_genre_tcon(const CheckSubject& s) {
  return mapping_rule(s, "TCON", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.genre); });
}
RuleOutcome id3_map_publisher_tpub(const CheckSubject& s) {
  return mapping_rule(s, "TPUB", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.publisher); });
}
RuleOutcome id3_map_copyright_tcop(const CheckSubject& s) {
  return mapping_rule(s, "TCOP", "MAPCHK", [](const audio::Id3Tag& t) { return text_of(t.copyright); });
}
// The track field is compared as a number turned back into text, so the probe must be plain
// decimal without leading zeros: "07" would come back as "7" and fail.
RuleOutcome id3_map_track_trck(const CheckSubject& s) {
  return mapping_rule(s, "TRCK", "7", [](const audio::Id3Tag& t) { return text_of(t.track); });
}
// As for the track, the probe is a number that reads the same after conversion.
RuleOutcome id3_map_year_tyer(const CheckSubject& s) {
  return mapping_rule(s, "TYER", "1999", [](const audio::Id3Tag& t) { return text_of(t.year); });
}

// Puts all nine mapped frames into one tag, which the single-frame probes cannot do, to show that
// the frames do not disturb each other. The tag under test merely decides whether the rule
// applies; its bytes are not looked at.
RuleOutcome id3_round_trip_all_tags(const CheckSubject& s) {
  if (!s.id3_tag) return RuleOutcome::not_applicable();
  // Each text differs from the others, so two swapped fields, such as artist and album artist,
  // show up as mismatches.
  static constexpr std::pair<const char*, const char*> kFrames[] = {
      {"TIT2", "T-title"},     {"TPE1", "T-artist"},    {"TALB", "T-album"}, {"TPE2", "T-albumartist"},
      {"TCON", "T-genre"},     {"TPUB", "T-publisher"}, {"TCOP", "T-copyright"}, {"TRCK", "7"},
      {"TYER", "1999"}};
  const auto read = round_trip(kFrames);
  if (!read) return RuleOutcome::fail("all-tags round-trip failed to parse (ID3v2.3.0)");
  const audio::Id3Tag& t = *read;
  // Comparing an optional with a value is false when it is empty, so each check covers both a lost
  // field and a wrong one. The first failed entry in this order is the one named.
  const struct {
    bool ok;
    const char* name;
  } checks[] = {
      {t.title == "T-title", "title/TIT2"},
      {t.artist == "T-artist", "artist/TPE1"},
      {t.album == "T-album", "album/TALB"},
      {t.album_artist == "T-albumartist", "album_artist/TPE2"},
      {t.genre == "T-genre", "genre/TCON"},
      {t.publisher == "T-publisher", "publisher/TPUB"},
      {t.copyright == "T-copyright", "copyright/TCOP"},
      {t.track == 7u, "track/TRCK"},
      {t.year == 1999, "year/TYER"},
  };
  for (const auto& c : checks) {
    if (!c.ok) return RuleOutcome::fail(fmt::format("all-tags round-trip dropped the {} field (ID3v2.3.0 §4.2)", c.name));
  }
  return RuleOutcome::pass();
}

}  // namespace sacd::conformance::rules
